// Reading and writing a 16 MiB W25Q128FV image through the whole stack
// (win32 calls, the driver, the simulated adapter and its flash model) at
// clock scale 0, beside flashrom's dummy programmer emulating the same chip
// on the same image, in the same run.
//   bench_flash16m [rounds]
// The stack writes as FastWrite does (write mode 1: a write-enable packet,
// then the page in packets of at most 60 payload bytes, the adapter waiting
// out each page program) and reads as MultiRead does (select, 03 + address,
// read length and 4096-byte ReadFile calls, 64 KiB per frame).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/common/Flashrom.h"
#include "driver/sys/AdapterIoctl.h"
#include "platform/sim/sim.h"
#include "platform/win32/win32.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace win32;

constexpr std::size_t kSize = 16u << 20;
constexpr std::size_t kPage = 256;
constexpr std::size_t kFrame = 65536;

[[noreturn]] void Die(const char* what) {
  std::fprintf(stderr, "failed: %s (error %u)\n", what, static_cast<unsigned>(GetLastError()));
  std::exit(1);
}

class Stack {
 public:
  Stack() {
    h_ = CreateFileA("\\\\.\\KltUsb2Device0", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                     nullptr);
    if (h_ == INVALID_HANDLE_VALUE) Die("open \\\\.\\KltUsb2Device0");
  }
  ~Stack() { CloseHandle(h_); }
  void Set(DWORD code, unsigned value) {
    WORD w = static_cast<WORD>(value);
    DWORD n = 0;
    if (!DeviceIoControl(h_, code, &w, 2, nullptr, 0, &n, nullptr)) Die("DeviceIoControl");
  }
  void Port(unsigned word) { Set(kltusb::IOCTL_ADAPTER_SET_PORT, word); }
  void Write(const std::uint8_t* p, std::size_t n) {
    DWORD done = 0;
    if (!WriteFile(h_, p, static_cast<DWORD>(n), &done, nullptr) || done != n) Die("WriteFile");
  }
  void Read(std::uint8_t* p, std::size_t n) {
    Set(kltusb::IOCTL_ADAPTER_SET_READ_LENGTH, static_cast<unsigned>(n));
    std::size_t got = 0;
    while (got < n) {
      DWORD done = 0;
      if (!ReadFile(h_, p + got, static_cast<DWORD>(n - got), &done, nullptr) || done == 0) Die("ReadFile");
      got += done;
    }
  }
  int Status() {
    std::uint8_t b = 0xFF;
    Port(0x15);
    Write(&(b = 0x05), 1);
    Read(&b, 1);
    Port(0x1D);
    return b;
  }
  int LastError() {
    std::uint8_t e = 0;
    DWORD n = 0;
    if (!DeviceIoControl(h_, kltusb::IOCTL_ADAPTER_GET_LAST_ERROR, nullptr, 0, &e, 1, &n, nullptr)) Die("last error");
    return e;
  }
  void PowerOn() {
    Set(kltusb::IOCTL_ADAPTER_SET_LED, 0x09);
    Set(kltusb::IOCTL_ADAPTER_SET_OUTPUT_ENABLE, 0);
    Set(kltusb::IOCTL_ADAPTER_SET_WRITE_MODE, 0);
    Port(0xFFFF);
    Set(kltusb::IOCTL_ADAPTER_SET_BUS_MODE, 1);
    Set(kltusb::IOCTL_ADAPTER_SET_CLOCK, 2);
    Port(0x1D);
    Set(kltusb::IOCTL_ADAPTER_SET_VOLTAGE, 3);
    Set(kltusb::IOCTL_ADAPTER_SET_OUTPUT_ENABLE, 1);
  }
  void ChipErase() {
    std::uint8_t op = 0x06;
    Port(0x15), Write(&op, 1), Port(0x1D);
    op = 0xC7;
    Port(0x15), Write(&op, 1), Port(0x1D);
    while (Status() & 0x01) win32::Sleep(50);
  }
  void WriteAll(const Bytes& data) {
    Set(kltusb::IOCTL_ADAPTER_SET_WRITE_MODE, 0x0101);
    const std::uint8_t wren[5] = {0x05, 0x03, 0x01, 0x00, 0x06};
    std::uint8_t packet[64];
    for (std::size_t a = 0; a < kSize; a += kPage) {
      Write(wren, sizeof wren);
      std::uint8_t head[4] = {0x02, static_cast<std::uint8_t>(a >> 16), static_cast<std::uint8_t>(a >> 8),
                              static_cast<std::uint8_t>(a)};
      std::size_t sent = 0;  // data bytes of the page already in packets
      bool first = true;
      while (sent < kPage) {
        std::size_t payload = 0;
        if (first) {
          std::memcpy(packet + 4, head, 4);
          payload = 4;
        }
        const std::size_t take = std::min<std::size_t>(60 - payload, kPage - sent);
        std::memcpy(packet + 4 + payload, data.data() + a + sent, take);
        payload += take;
        sent += take;
        const bool last = sent == kPage;
        packet[0] = static_cast<std::uint8_t>(payload + 4);
        packet[1] = static_cast<std::uint8_t>((first ? 0x01 : 0x00) | (last ? 0x06 : 0x00));
        packet[2] = static_cast<std::uint8_t>(payload);
        packet[3] = 0;
        Write(packet, payload + 4);
        first = false;
      }
    }
    Set(kltusb::IOCTL_ADAPTER_SET_WRITE_MODE, 0x0100);
  }
  void ReadAll(Bytes* out) {
    out->assign(kSize, 0);
    for (std::size_t a = 0; a < kSize; a += kFrame) {
      const std::uint8_t cmd[4] = {0x03, static_cast<std::uint8_t>(a >> 16), static_cast<std::uint8_t>(a >> 8),
                                   static_cast<std::uint8_t>(a)};
      Port(0x15);
      Write(cmd, 4);
      for (std::size_t part = 0; part < kFrame; part += 32768) Read(out->data() + a + part, 32768);
      Port(0x1D);
    }
  }

 private:
  HANDLE h_;
};

double Seconds(const std::function<void()>& work) {
  const auto t0 = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void Report(const char* what, double seconds, bool rate = true) {
  if (rate)
    std::printf("  %-44s %8.3f s  %8.2f MiB/s\n", what, seconds, 16.0 / seconds);
  else
    std::printf("  %-44s %8.3f s\n", what, seconds);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  win32::clock::SetScale(0.0);
  win32::SetProgramFolder(KLT_BIN_DIR);

  Bytes data(kSize);
  std::uint32_t x = 0x12345678;
  for (auto& b : data) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(x >> 24);
  }

  sim::TestRig rig;
  rig.Add({.id = "bench", .spi = "W25Q128FV"});
  std::string error;
  if (!rig.Load(&error)) Die(error.c_str());

  double bestErase = 1e30, bestWrite = 1e30, bestRead = 1e30;
  {
    Stack s;
    s.PowerOn();
    for (int r = 0; r < rounds; ++r) {
      bestErase = std::min(bestErase, Seconds([&] { s.ChipErase(); }));
      bestWrite = std::min(bestWrite, Seconds([&] { s.WriteAll(data); }));
      if (s.LastError() != 0) Die("adapter error after the write");
      Bytes back;
      bestRead = std::min(bestRead, Seconds([&] { s.ReadAll(&back); }));
      if (back != data) Die("read back differs");
    }
  }
  if (sim::ReadImage("bench", sim::Bus::SPI) != data) Die("chip image differs");

  // flashrom on an erased image file of the same chip: write without
  // verify (it reads the old contents first, as it always does), then read.
  const flashrom::Times fr = flashrom::Time(rig.Folder(), data, 0xFF, false, rounds);

  std::printf("16 MiB W25Q128FV image, best of %d rounds, clock scale 0\n", rounds);
  std::printf(" whole stack (win32 -> KltUsbDrv -> simulated adapter):\n");
  Report("chip erase (40 s on the clock)", bestErase, false);
  Report("write, FastWrite packets, 65536 pages", bestWrite);
  Report("read, 64 KiB frames of 4096-byte ReadFile", bestRead);
  if (fr.ok) {
    std::printf(" flashrom -p dummy:emulate=W25Q128FV (same data, process start included):\n");
    Report("write (-n, from an erased image)", fr.write);
    Report("read (-r)", fr.read);
  } else {
    std::printf(" flashrom: not available or failed\n");
  }
  return 0;
}
