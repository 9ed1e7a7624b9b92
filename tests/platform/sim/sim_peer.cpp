// A second process for the simulator's tests: it loads the same
// configuration and works on the same adapter through its own USB device.
//   sim_peer <config> usb|win32 write <id> <address> <hex bytes>   SPI 25xx page write
//   sim_peer <config> usb|win32 nickname <id> <name>
// usb talks to the simulated device itself, win32 goes through the driver
// (unit 0).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/win32/clock.h"
#include "adapter.h"

int main(int argc, char** argv) {
  if (argc < 6) return 2;
  std::string error;
  if (!sim::LoadConfig(argv[1], &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 3;
  }
  const simtest::Via via = std::string(argv[2]) == "win32" ? simtest::Via::Win32 : simtest::Via::Usb;
  argv += 1;
  argc -= 1;
  const std::string op = argv[2], id = argv[3];
  simtest::Adapter a(id, via);
  if (!a.ok()) return 4;
  if (op == "write") {
    const unsigned address = static_cast<unsigned>(std::strtoul(argv[4], nullptr, 0));
    const std::string hex = argc > 5 ? argv[5] : "";
    sim::Bytes frame{0x02, static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address)};
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
      frame.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    a.PowerOn(sim::Bus::SPI, 0x1D);
    a.SpiFrame({0x06});
    a.SpiFrame(frame);
    win32::clock::SleepMs(6);
    return a.Rdsr() == 0 ? 0 : 5;
  }
  if (op == "nickname") {
    sim::Bytes name(8, 0);
    for (std::size_t i = 0; i < 8 && argv[4][i]; ++i) name[i] = static_cast<std::uint8_t>(argv[4][i]);
    return a.Out(0xCA, 0, 0, name) == usb::Status::Ok ? 0 : 5;
  }
  return 2;
}
