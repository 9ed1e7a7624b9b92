// Talks to a simulated adapter with the requests and line moves the
// plug-ins make (vendor requests, port word, bulk bytes), either straight
// to its USB device or through the whole stack: CreateFileA on
// "\\.\KltUsb2Device<unit>", DeviceIoControl, WriteFile and ReadFile.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "platform/sim/sim.h"
#include "platform/usb/usb_host.h"
#include "platform/win32/clock.h"
#include "platform/win32/win32.h"

namespace simtest {

using sim::Bytes;

enum class Via { Usb, Win32 };

// The ways the chip tests reach the adapter: straight to USB, and through
// the whole stack where the driver is built.
inline std::vector<Via> Transports() {
#ifdef KLT_WHOLE_STACK
  return {Via::Usb, Via::Win32};
#else
  return {Via::Usb};
#endif
}
template <class ParamInfo>
std::string ViaName(const ParamInfo& info) {
  return info.param == Via::Usb ? "Usb" : "Win32";
}
inline void PrintTo(Via via, std::ostream* os) { *os << (via == Via::Usb ? "Usb" : "Win32"); }

// The control code of a vendor request (0 when none carries it).
inline win32::DWORD ControlCode(std::uint8_t request, bool in, std::uint16_t index) {
  struct Entry {
    std::uint8_t request;
    bool in;
    win32::DWORD code;
  };
  static const Entry kTable[] = {
      {0xB0, false, 0x222000}, {0xB2, true, 0x222004},  {0xB1, false, 0x222008}, {0xB3, true, 0x22200C},
      {0xB4, false, 0x222010}, {0xB5, false, 0x222014}, {0xB6, false, 0x222018}, {0xB7, false, 0x22201C},
      {0xB8, false, 0x222020}, {0xB9, false, 0x222024}, {0xBA, true, 0x222028},  {0xBB, false, 0x22202C},
      {0xBC, true, 0x222030},  {0xBE, false, 0x222038}, {0xBF, false, 0x22203C}, {0xC0, true, 0x222040},
      {0xC1, true, 0x222044},  {0xBD, true, 0x222048},  {0x00, false, 0x22204C}, {0x00, true, 0x222050},
      {0xC2, false, 0x222054}, {0xC3, false, 0x222058}, {0xC4, false, 0x22205C}, {0xC5, false, 0x222060},
      {0xC6, true, 0x222064},  {0xC7, true, 0x222068},  {0xC8, true, 0x22206C},  {0xC9, false, 0x222070},
      {0xCA, false, 0x222074}, {0xCB, true, 0x22207C},
  };
  if (request == 0xB6 && index == 1) return 0x222034;
  for (const Entry& e : kTable)
    if (e.request == request && e.in == in) return e.code;
  return 0;
}

class Adapter {
 public:
  explicit Adapter(const std::string& id, Via via = Via::Usb, int unit = 0) : id_(id), via_(via) {
    if (via == Via::Usb) {
      dev_ = sim::Device(id);
      if (dev_) dev_->SetConfiguration(1);
    } else {
      const std::string path = "\\\\.\\KltUsb2Device" + std::to_string(unit);
      handle_ = win32::CreateFileA(path.c_str(), win32::GENERIC_READ | win32::GENERIC_WRITE, win32::FILE_SHARE_READ,
                                   nullptr, win32::OPEN_EXISTING, 0, nullptr);
    }
  }
  ~Adapter() {
    if (handle_ != win32::INVALID_HANDLE_VALUE) win32::CloseHandle(handle_);
  }
  Adapter(const Adapter&) = delete;
  Adapter& operator=(const Adapter&) = delete;
  bool ok() const { return via_ == Via::Usb ? dev_ != nullptr : handle_ != win32::INVALID_HANDLE_VALUE; }
  win32::HANDLE handle() const { return handle_; }

  usb::Status Out(std::uint8_t request, std::uint16_t value, std::uint16_t index = 0, Bytes data = {}) {
    if (via_ == Via::Win32) {
      const win32::DWORD code = ControlCode(request, false, index);
      if (!code) return usb::Status::Stall;
      std::uint8_t word[2] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
      win32::DWORD n = 0;
      const bool withData = request == 0xCA || request == 0x00;
      return win32::DeviceIoControl(handle_, code, withData ? data.data() : word,
                                    withData ? static_cast<win32::DWORD>(data.size()) : 2, nullptr, 0, &n, nullptr)
                 ? usb::Status::Ok
                 : usb::Status::Error;
    }
    usb::SetupPacket s{0x40, request, value, index, static_cast<std::uint16_t>(data.size())};
    std::uint32_t n = 0;
    return dev_->Control(s, data.empty() ? nullptr : data.data(), &n);
  }
  // The answer of an IN request, or empty when it failed.
  Bytes In(std::uint8_t request, std::uint16_t length) {
    Bytes b(length);
    if (via_ == Via::Win32) {
      const win32::DWORD code = ControlCode(request, true, 0);
      win32::DWORD n = 0;
      if (!code || !win32::DeviceIoControl(handle_, code, nullptr, 0, b.data(), length, &n, nullptr)) return {};
      b.resize(n);
      return b;
    }
    usb::SetupPacket s{0xC0, request, 0, 0, length};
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
    if (via_ == Via::Win32) {
      win32::DWORD done = 0;
      return win32::WriteFile(handle_, copy.data(), static_cast<win32::DWORD>(copy.size()), &done, nullptr) ? done : 0;
    }
    dev_->Transfer(0x01, copy.data(), static_cast<std::uint32_t>(copy.size()), &n);
    return n;
  }
  Bytes BulkIn(std::uint32_t asked) {
    Bytes b(asked);
    std::uint32_t n = 0;
    if (via_ == Via::Win32) {
      win32::DWORD done = 0;
      if (!win32::ReadFile(handle_, b.data(), asked, &done, nullptr)) done = 0;
      n = done;
    } else {
      dev_->Transfer(0x82, b.data(), asked, &n);
    }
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
  Via via_;
  usb::DevicePtr dev_;
  win32::HANDLE handle_ = win32::INVALID_HANDLE_VALUE;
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

// Runs sim_peer, the second process of the shared-image tests, on config.
int RunPeer(const std::string& config, const std::vector<std::string>& args);

// The packets of a FastWrite payload as the plug-ins cut it: 60 bytes a
// packet, flags first for the first one, middle for the others, and the
// close bits added to the last one's flags.
inline std::vector<Bytes> FastWritePackets(const Bytes& payload, std::uint8_t first, std::uint8_t middle,
                                           std::uint8_t close) {
  std::vector<Bytes> packets;
  for (std::size_t at = 0; at < payload.size(); at += 60) {
    const std::size_t n = std::min<std::size_t>(60, payload.size() - at);
    std::uint8_t flags = at == 0 ? first : middle;
    if (at + n == payload.size()) flags = static_cast<std::uint8_t>(flags | close);
    packets.push_back(Packet1(flags, Bytes(payload.begin() + static_cast<long>(at),
                                           payload.begin() + static_cast<long>(at + n))));
  }
  return packets;
}

inline Bytes Pattern(std::size_t n, std::uint8_t seed = 0) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7 + 1);
  return b;
}

}  // namespace simtest
