// Talks to a simulated adapter at the USB level, with the requests and
// line moves the plug-ins make (vendor requests, port word, bulk bytes).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sim/sim.h"
#include "platform/usb/usb_host.h"
#include "platform/win32/clock.h"

namespace simtest {

using sim::Bytes;

class UsbAdapter {
 public:
  explicit UsbAdapter(const std::string& id) : id_(id), dev_(sim::Device(id)) {
    if (dev_) dev_->SetConfiguration(1);
  }
  usb::DevicePtr dev() const { return dev_; }
  bool ok() const { return dev_ != nullptr; }

  usb::Status Out(std::uint8_t request, std::uint16_t value, std::uint16_t index = 0, Bytes data = {}) {
    usb::SetupPacket s{0x40, request, value, index, static_cast<std::uint16_t>(data.size())};
    std::uint32_t n = 0;
    return dev_->Control(s, data.empty() ? nullptr : data.data(), &n);
  }
  // The answer of an IN request, or empty when it failed.
  Bytes In(std::uint8_t request, std::uint16_t length) {
    usb::SetupPacket s{0xC0, request, 0, 0, length};
    Bytes b(length);
    std::uint32_t n = 0;
    if (dev_->Control(s, b.data(), &n) != usb::Status::Ok) return {};
    b.resize(n);
    return b;
  }
  int Word(std::uint8_t request) {
    Bytes b = In(request, 2);
    return b.size() == 2 ? b[0] | b[1] << 8 : -1;
  }
  int Status() {
    Bytes b = In(0xC6, 3);
    return b.empty() ? -1 : b[0];
  }
  int LastError() {
    Bytes b = In(0xC8, 1);
    return b.empty() ? -1 : b[0];
  }
  int Ack() { return Word(0xBA); }

  void Port(std::uint16_t word) {
    port_ = word;
    Out(0xC5, word);
  }
  void OrPort(std::uint16_t mask) { Port(static_cast<std::uint16_t>(port_ | mask)); }
  void ClearPort(std::uint16_t mask) { Port(static_cast<std::uint16_t>(port_ & ~mask)); }
  std::uint16_t port() const { return port_; }
  void WriteMode(std::uint16_t word) { Out(0xC4, word); }
  void Start() { Out(0xB8, 0); }
  void Stop() { Out(0xB9, 0); }

  std::uint32_t Write(const Bytes& bytes) {
    std::uint32_t n = 0;
    Bytes copy = bytes;
    dev_->Transfer(0x01, copy.data(), static_cast<std::uint32_t>(copy.size()), &n);
    return n;
  }
  Bytes BulkIn(std::uint32_t asked) {
    Bytes b(asked);
    std::uint32_t n = 0;
    dev_->Transfer(0x82, b.data(), asked, &n);
    b.resize(n);
    return b;
  }
  // Read length, then bulk IN until everything came (4096 at a time, as the driver).
  Bytes Read(std::uint16_t count) {
    Out(0xB6, count);
    Bytes all;
    while (all.size() < count) {
      Bytes part = BulkIn(std::min<std::uint32_t>(4096, count - static_cast<std::uint32_t>(all.size())));
      if (part.empty()) break;
      all.insert(all.end(), part.begin(), part.end());
    }
    return all;
  }

  // Power-on as the plug-ins do it: LED, outputs off, port reset, bus
  // mode, clock, port word, supply, outputs on.
  void PowerOn(sim::Bus bus, std::uint16_t port, int voltage = 3) {
    Out(0xC9, 0x09);
    Out(0xC3, 0);
    WriteMode(0);
    Port(0xFFFF);
    Out(0xB4, static_cast<std::uint16_t>(bus));
    Out(0xB5, 0);
    Port(port);
    Out(0xC2, static_cast<std::uint16_t>(voltage));
    Out(0xC3, 1);
  }
  void PowerOff() {
    Out(0xC3, 0);
    WriteMode(0);
    Port(0xFFFF);
    Out(0xC2, 0);
  }

  // SPI frames (chip select 0x08, active low).
  void SpiSelect() { ClearPort(0x08); }
  void SpiDeselect() { OrPort(0x08); }
  Bytes SpiFrame(const Bytes& out, std::uint16_t readCount = 0) {
    SpiSelect();
    Write(out);
    Bytes in = readCount ? Read(readCount) : Bytes();
    SpiDeselect();
    return in;
  }
  int Rdsr() {
    Bytes b = SpiFrame({0x05}, 1);
    return b.size() == 1 ? b[0] : -1;
  }

  // Microwire frames (chip select 0x08, active high).
  void McwSelect(bool x16) {
    if (x16)
      OrPort(0x10);
    else
      ClearPort(0x10);
    OrPort(0x08);
  }
  void McwDeselect() { ClearPort(0x08); }
  // The 16-bit command word sent shifted so the frame ends in the last bit.
  void McwFrame(std::uint16_t word, int bits) {
    std::uint16_t w = bits < 16 ? static_cast<std::uint16_t>(word >> (16 - bits)) : word;
    Write({static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w)});
  }
  // The plug-in's ready wait: outputs off, chip select raised, poll status bit 0x01.
  bool McwWaitReady(int polls) {
    Out(0xC3, 0);
    const std::uint16_t saved = port_;
    const bool raise = !(port_ & 0x08);
    if (raise) OrPort(0x29);
    bool ready = false;
    for (int i = 0; i < polls && !ready; ++i) {
      win32::clock::SleepMs(1);
      ready = Status() & 0x01;
    }
    if (raise) {
      port_ = saved;
      ClearPort(0x08);
    }
    Out(0xC3, 1);
    return ready;
  }

 private:
  std::string id_;
  usb::DevicePtr dev_;
  std::uint16_t port_ = 0xFFFF;
};

// A packet of write modes 1 and 2: [length][flags][b2][b3] + payload.
inline Bytes Packet(std::uint8_t flags, std::uint8_t b2, std::uint8_t b3, const Bytes& payload) {
  Bytes p{static_cast<std::uint8_t>(payload.size() + 4), flags, b2, b3};
  p.insert(p.end(), payload.begin(), payload.end());
  return p;
}
inline Bytes Packet1(std::uint8_t flags, const Bytes& payload) {
  return Packet(flags, static_cast<std::uint8_t>(payload.size()), 0, payload);
}

inline Bytes Pattern(std::size_t n, std::uint8_t seed = 0) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7 + 1);
  return b;
}

}  // namespace simtest
