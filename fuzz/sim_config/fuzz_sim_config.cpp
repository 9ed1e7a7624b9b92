// KltUsbSim.ini over arbitrary content: the reader never crashes, and what
// it accepts can only name image files inside the image folder.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/sim/sim.h"

namespace {

bool SafeId(const std::string& id) {
  if (id.empty() || id.size() > 32) return false;
  for (char c : id)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
      return false;
  return true;
}

bool KnownChip(sim::Bus bus, const std::string& name) {
  if (name.empty()) return true;
  for (const std::string& n : sim::ChipNames(bus))
    if (n == name) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = "/tmp/klt-fuzz-sim-config-" + std::to_string(::getpid()) + ".ini";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  sim::Config config;
  std::string error;
  if (sim::ParseConfig(path, &config, &error)) {
    if (!error.empty()) __builtin_trap();
    for (const sim::AdapterConfig& a : config.adapters) {
      if (!SafeId(a.id) || a.nickname.size() > 8 || a.firmware > 0xFFFF) __builtin_trap();
      for (int bus = 0; bus < 3; ++bus)
        if (!KnownChip(static_cast<sim::Bus>(bus), a.chip[bus])) __builtin_trap();
    }
  } else if (error.empty()) {
    __builtin_trap();  // a refusal always says why
  }
  std::remove(path.c_str());
  return 0;
}
