// The device INI reader over arbitrary file content: every section of the
// file is listed, loaded with its parent chain and packed, by the SPI and the
// Microwire schemas, and a few keys are read on demand.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz/common/ScratchFolder.h"
#include "plugin/DeviceIni.h"

using namespace plugin;

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

void Exercise(const DeviceSchema& schema, const std::string& path) {
  DeviceIni ini(schema);
  Check(ini.Init(path.c_str()));
  const std::size_t count = std::min<std::size_t>(ini.Names().size(), 24);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& name = ini.Names()[i];
    stDeviceParam d;
    if (ini.LoadDeviceParam(name, d)) {
      Check(schema.usable(d));
      Check(d.index >= 0 && static_cast<std::size_t>(d.index) < ini.Names().size());
      const stDeviceList r = PackDeviceRecord(d);
      Check(std::memchr(r.name, 0, sizeof r.name) != nullptr);
      Check(std::memchr(r.MakerName, 0, sizeof r.MakerName) != nullptr);
    }
    ini.ReadDeviceString(name, "ChipEraseTime", "10");
    ini.ReadDeviceInt(name, "A8Bit", -1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ScratchFolder scratch;
  static unsigned serial = 0;
  const std::string name = "dev" + std::to_string(serial++ % 64) + ".ini";
  if (!scratch.Write(name, data, size)) return 0;
  const std::string path = scratch.Path(name);
  Exercise(kSpiSchema, path);
  Exercise(kMcwSchema, path);
  std::remove(path.c_str());
  return 0;
}
