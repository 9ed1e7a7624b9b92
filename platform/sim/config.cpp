// KltUsbSim.ini: which simulated adapters are plugged and what sits on
// their buses. Everything that ends up in a file name is checked here, so
// a configuration can choose the image folder but never another file.
#include <cstdlib>
#include <set>

#include "platform/sim/chip.h"
#include "platform/sim/sim.h"
#include "platform/win32/win32.h"

namespace sim {
namespace {

constexpr std::size_t kMaxAdapters = 32;
constexpr std::size_t kMaxIdLength = 32;

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

bool ValidId(const std::string& id) {
  if (id.empty() || id.size() > kMaxIdLength) return false;
  for (char c : id)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
      return false;
  return true;
}

// Decimal or 0x hexadecimal, the whole text.
bool ParseNumber(const std::string& text, long max, long* value) {
  if (text.empty()) return false;
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const char* begin = text.c_str() + (hex ? 2 : 0);
  if (*begin == '\0' || *begin == '-' || *begin == '+' || *begin == ' ') return false;
  char* end = nullptr;
  const long v = std::strtol(begin, &end, hex ? 16 : 10);
  if (*end != '\0' || v < 0 || v > max) return false;
  *value = v;
  return true;
}

class Reader {
 public:
  explicit Reader(const std::string& path) : ansiPath_(win32::Utf8ToAnsi(path)) {}
  std::string Get(const std::string& section, const char* key) const {
    std::string buffer(4096, '\0');
    const win32::DWORD n = win32::GetPrivateProfileStringA(section.c_str(), key, "", buffer.data(),
                                                           static_cast<win32::DWORD>(buffer.size()),
                                                           ansiPath_.c_str());
    buffer.resize(n);
    return buffer;
  }
  std::vector<std::string> Sections() const {
    std::string buffer(65536, '\0');
    const win32::DWORD n = win32::GetPrivateProfileSectionNamesA(buffer.data(), static_cast<win32::DWORD>(buffer.size()),
                                                                 ansiPath_.c_str());
    std::vector<std::string> names;
    std::size_t pos = 0;
    while (pos < n && pos < buffer.size()) {
      std::size_t end = buffer.find('\0', pos);
      if (end == std::string::npos || end > n) end = n;
      if (end > pos) names.push_back(buffer.substr(pos, end - pos));
      pos = end + 1;
    }
    return names;
  }

 private:
  std::string ansiPath_;
};

bool ParseBool(const std::string& text, bool fallback, bool* value) {
  if (text.empty()) {
    *value = fallback;
    return true;
  }
  if (text == "1") *value = true;
  else if (text == "0") *value = false;
  else return false;
  return true;
}

// "Typical" or "Max", in any case.
bool ParseTiming(const std::string& text, Timing* timing) {
  const std::string t = Lower(text);
  if (t == "typical") *timing = Timing::Typical;
  else if (t == "max") *timing = Timing::Max;
  else return false;
  return true;
}

}  // namespace

std::string DefaultConfigPath() {
  if (const char* env = std::getenv("KLT_SIM_CONFIG"); env && *env) return env;
  return win32::FileSystemName(win32::ProgramFolder()) + "KltUsbSim.ini";
}

bool ParseConfig(const std::string& path, Config* config, std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  Config c;
  c.path = path;
  const std::string where = path + ": ";
  auto fail = [&](const std::string& message) {
    *error = where + message;
    return false;
  };
  Reader ini(path);

  const std::string folder = path.find('/') == std::string::npos ? "." : path.substr(0, path.rfind('/'));
  std::string images = ini.Get("Simulator", "ImageFolder");
  if (images.empty()) images = "SimImages";
  images = win32::FileSystemName(images);
  c.imageFolder = images[0] == '/' ? images : folder + "/" + images;
  long number = 0;
  if (std::string v = ini.Get("Simulator", "VendorId"); !v.empty()) {
    if (!ParseNumber(v, 0xFFFF, &number)) return fail("[Simulator] VendorId \"" + v + "\" is not a 16-bit number");
    c.vendorId = static_cast<std::uint16_t>(number);
  }
  if (std::string v = ini.Get("Simulator", "ProductId"); !v.empty()) {
    if (!ParseNumber(v, 0xFFFF, &number)) return fail("[Simulator] ProductId \"" + v + "\" is not a 16-bit number");
    c.productId = static_cast<std::uint16_t>(number);
  }

  Timing timing = Timing::Typical;
  if (const char* env = std::getenv("KLT_SIM_TIMING"); env && *env && !ParseTiming(env, &timing)) {
    *error = std::string("KLT_SIM_TIMING \"") + env + "\" is not typical or max";
    return false;
  }
  if (std::string v = ini.Get("Simulator", "Timing"); !v.empty() && !ParseTiming(v, &timing))
    return fail("[Simulator] Timing \"" + v + "\" is not Typical or Max");

  std::set<std::string> ids;
  for (const std::string& section : ini.Sections()) {
    if (Lower(section).rfind("adapter", 0) != 0) continue;
    const std::string at = "[" + section + "] ";
    if (c.adapters.size() == kMaxAdapters)
      return fail("more than " + std::to_string(kMaxAdapters) + " adapters");
    AdapterConfig a;
    a.id = ini.Get(section, "Id");
    if (a.id.empty()) a.id = section;
    if (!ValidId(a.id))
      return fail(at + "Id \"" + a.id + "\" is not a valid adapter id (1 to " + std::to_string(kMaxIdLength) +
                  " letters, digits, '-' or '_')");
    if (!ids.insert(Lower(a.id)).second) return fail(at + "Id \"" + a.id + "\" is used twice");
    std::string v = ini.Get(section, "Plugged");
    if (!ParseBool(v, true, &a.plugged)) return fail(at + "Plugged \"" + v + "\" is not 0 or 1");
    v = ini.Get(section, "ExternalSupply");
    if (!ParseBool(v, false, &a.externalSupply)) return fail(at + "ExternalSupply \"" + v + "\" is not 0 or 1");
    a.nickname = ini.Get(section, "Nickname");
    if (a.nickname.size() > 8) return fail(at + "Nickname \"" + a.nickname + "\" is longer than 8 bytes");
    a.timing = timing;
    v = ini.Get(section, "Timing");
    if (!v.empty() && !ParseTiming(v, &a.timing)) return fail(at + "Timing \"" + v + "\" is not Typical or Max");
    v = ini.Get(section, "Firmware");
    if (!v.empty()) {
      if (!ParseNumber(v, 0xFFFF, &number)) return fail(at + "Firmware \"" + v + "\" is not a 16-bit number");
      a.firmware = static_cast<int>(number);
    }
    static const char* const kKeys[3] = {"I2C", "SPI", "MCW"};
    for (int bus = 0; bus < 3; ++bus) {
      v = ini.Get(section, kKeys[bus]);
      if (v.empty()) continue;
      const ChipModel* model = FindChipModel(static_cast<Bus>(bus), v);
      if (!model) {
        std::string known;
        for (const std::string& name : ChipModelNames(static_cast<Bus>(bus))) known += (known.empty() ? "" : ", ") + name;
        return fail(at + kKeys[bus] + " \"" + v + "\" is not a known chip (" + known + ")");
      }
      a.chip[bus] = model->name;
    }
    c.adapters.push_back(std::move(a));
  }
  *config = std::move(c);
  return true;
}

}  // namespace sim
