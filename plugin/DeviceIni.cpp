#include "plugin/DeviceIni.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>

#include "platform/win32/profile_view.h"
#include "platform/win32/win32.h"

namespace plugin {

namespace {

bool IsBlank(unsigned char c) { return c <= ' ' || c == 0x7F; }

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && IsBlank(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

bool FitsInt(long long v) { return v >= INT_MIN && v <= INT_MAX; }

// Leading hex digits, as a "%X" scan reads them. False when there are none or
// they overflow.
bool ParseHexPrefix(std::string_view s, long long* value) {
  long long v = 0;
  std::size_t i = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else break;
    v = v * 16 + d;
    if (v > 0xFFFFFFFFLL) return false;
  }
  if (i == 0) return false;
  *value = v;
  return true;
}

// An integer the way the INI class reads one: decimal, or "0x"/"$" hex.
bool ParsePlainInt(std::string_view s, int* value) {
  if (ParseDecimal(s, value)) return true;
  std::string_view h;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) h = s.substr(2);
  else if (s.size() > 1 && s[0] == '$') h = s.substr(1);
  else return false;
  long long v;
  if (!ParseHexPrefix(h, &v)) return false;
  for (char c : h)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  *value = static_cast<int>(static_cast<std::uint32_t>(v));
  return true;
}

}  // namespace

std::string CleanIniValue(std::string_view text) {
  const auto semi = text.find(';');
  if (semi != std::string_view::npos) text = text.substr(0, semi);
  return std::string(Trim(text));
}

bool ParseDecimal(std::string_view s, int* value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i == s.size()) return false;
  long long v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
    if (v > static_cast<long long>(INT_MAX) + 1) return false;
  }
  if (negative) v = -v;
  if (!FitsInt(v)) return false;
  *value = static_cast<int>(v);
  return true;
}

int ParseSizeValue(std::string_view text) {
  std::string s = Lower(CleanIniValue(text));
  bool bits = false;
  if (auto p = s.find("byte"); p != std::string::npos) {
    s.resize(p);
  } else if (auto q = s.find("bit"); q != std::string::npos) {
    s.resize(q);
    bits = true;
  }
  long long multiplier = 1;
  if (auto p = s.find('k'); p != std::string::npos) {
    s.resize(p);
    multiplier = 1024;
  } else if (auto q = s.find('m'); q != std::string::npos) {
    s.resize(q);
    multiplier = 0x100000;
  }
  long long value = 0;
  if (auto p = s.find("0x"); p != std::string::npos) {
    // 32 bits in two's complement, as a "%X" scan into an int gives them:
    // 0xFFFFFFFF is -1 (all bits, the usual mask), not a number too large.
    if (ParseHexPrefix(std::string_view(s).substr(p + 2), &value))
      value = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    else
      value = 0;
  } else {
    int d;
    value = ParseDecimal(Trim(s), &d) ? d : 0;
  }
  long long result = value * multiplier;
  if (bits) result /= 8;
  return FitsInt(result) ? static_cast<int>(result) : 0;
}

stDeviceList PackDeviceRecord(const stDeviceParam& d) {
  stDeviceList r;
  std::memset(&r, 0, sizeof r);
  r.index = d.index;
  std::memcpy(r.name, d.name.data(), std::min<std::size_t>(d.name.size(), sizeof r.name - 1));
  std::memcpy(r.MakerName, d.MakerName.data(), std::min<std::size_t>(d.MakerName.size(), sizeof r.MakerName - 1));
  r.RomSize = d.RomSize;
  r.PageSize = d.PageSize;
  r.ReadSize = d.ReadSize;
  r.DevMode = d.DevMode;
  r.WriteTime = d.WriteTime;
  r.DeviceType = d.DeviceType;
  r.Vcc1 = d.Vcc1;
  r.Vcc2 = d.Vcc2;
  r.SecurityType = d.SecurityType;
  r.MaxClock = d.MaxClock;
  return r;
}

bool CommonValuesUsable(const stDeviceParam& d) {
  return d.RomSize >= 0 && d.PageSize >= 0 && d.ReadSize >= 0 && d.AdrBitLen >= 0 && d.AdrBitLen <= 32;
}

// ---- the schemas of the three libraries ----

namespace {

using P = stDeviceParam;

// Keys every library reads, in file-table order, up to MaxClock.
#define KLT_COMMON_HEAD(extDefault, typeDefault)                                                       \
  {"MakerName", nullptr, 0, KeyKind::Text}, {"RomSize", &P::RomSize, 0, KeyKind::Size},                \
      {"PageSize", &P::PageSize, 1, KeyKind::Size}, {"ReadSize", &P::ReadSize, 1, KeyKind::Size},     \
      {"DevMode", &P::DevMode, 1, KeyKind::Size}, {"WriteTime", &P::WriteTime, 20, KeyKind::Size},    \
      {"AdrBitLen", &P::AdrBitLen, 8, KeyKind::Size}, {"AdrMask", &P::AdrMask, -1, KeyKind::Size},    \
      {"A0Bit", &P::A0Bit, -1, KeyKind::Size}, {"A1Bit", &P::A1Bit, -1, KeyKind::Size},               \
      {"A2Bit", &P::A2Bit, -1, KeyKind::Size}, {"PinMask", &P::PinMask, 0, KeyKind::Size},            \
      {"ExtDevType", &P::ExtDevType, extDefault, KeyKind::Size},                                      \
      {"DeviceType", &P::DeviceType, typeDefault, KeyKind::Size}
#define KLT_SUPPLY_CLOCK                                                                                 \
  {"Vcc1", &P::Vcc1, 500, KeyKind::Size}, {"Vcc2", &P::Vcc2, 500, KeyKind::Size},                       \
      {"SecurityType", &P::SecurityType, 0, KeyKind::Size}, {"MaxClock", &P::MaxClock, 400, KeyKind::Size}
#define KLT_ERASE_ID                                                                                     \
  {"ChipErase", &P::ChipErase, 0, KeyKind::Size}, {"SectorErase", &P::SectorErase, 0, KeyKind::Size},   \
      {"ReadId", &P::ReadId, 0, KeyKind::Size}, {"IdLen", &P::IdLen, 0, KeyKind::Size}

const DeviceKey kSpiKeys[] = {
    KLT_COMMON_HEAD(2, 2),
    KLT_SUPPLY_CLOCK,
    KLT_ERASE_ID,
    {"AAICommand", &P::AAICommand, 0, KeyKind::Size},
    {"AAIPageSize", &P::AAIPageSize, 0, KeyKind::Size},
    {"AAIWriteTime", &P::AAIWriteTime, 0, KeyKind::Size},
    {"StatusRegType", &P::StatusRegType, 0, KeyKind::PlainInt},
    {"EWSR", &P::EWSR, 0, KeyKind::Size},
};

const DeviceKey kI2cKeys[] = {
    KLT_COMMON_HEAD(0, -1),
    KLT_SUPPLY_CLOCK,
    KLT_ERASE_ID,
    {"WriteCommand", &P::WriteCommand, 0, KeyKind::Size},
    {"SegmentReg", &P::SegmentReg, 0, KeyKind::Size},
    {"ConfigReg", &P::ConfigReg, 0, KeyKind::Size},
};

const DeviceKey kMcwKeys[] = {
    KLT_COMMON_HEAD(0, -1),
    KLT_SUPPLY_CLOCK,
    {"SubType", &P::SubType, 0, KeyKind::Size},
    KLT_ERASE_ID,
    {"Endian", &P::Endian, 1, KeyKind::Endian},
};

#undef KLT_COMMON_HEAD
#undef KLT_SUPPLY_CLOCK
#undef KLT_ERASE_ID

// Values the SPI bus code turns into shifts, packet headers and buffers.
bool SpiValuesUsable(const P& d) {
  if (!CommonValuesUsable(d)) return false;
  if (d.IdLen < 0 || d.IdLen > 16) return false;  // callers pass 16-byte ID buffers
  if (d.DeviceType == 4) {
    int bits = 0;
    for (int n = d.RomSize / 4; n != 0; n >>= 1) ++bits;
    if (bits > 16) return false;  // the word address must fit the 16-bit command word
  }
  // The auto-increment header holds bytes per step and bytes of the leading
  // frame in one nibble each.
  const int addressBytes = (d.AdrBitLen + 7) / 8;
  if (d.AAIPageSize < 0 || d.AAIPageSize > 15 || (d.AAIPageSize > 0 && d.AAIPageSize + addressBytes > 15))
    return false;
  return true;
}

// Microwire: the longer (x8) frame of leading 0, start bit, opcode and
// AdrBitLen + 1 address bits must fit its 16-bit word, and RomSize must not
// reach past what those address bits can select (addresses would alias).
bool McwValuesUsable(const P& d) {
  if (!CommonValuesUsable(d)) return false;
  return d.AdrBitLen <= 11 && d.RomSize <= (2 << d.AdrBitLen);
}

}  // namespace

const DeviceSchema kSpiSchema{kSpiKeys, false, SpiValuesUsable};
const DeviceSchema kI2cSchema{kI2cKeys, true, CommonValuesUsable};
const DeviceSchema kMcwSchema{kMcwKeys, true, McwValuesUsable};

// ---- the reader ----

bool DeviceIni::Init(const char* path) {
  if (path == nullptr || std::strlen(path) > kMaxPath) return false;
  path_ = path;
  const win32::ProfileView file(path_.c_str());
  std::vector<char> buffer(4096);
  for (;;) {
    const win32::DWORD n =
        file.GetString(nullptr, nullptr, nullptr, buffer.data(), static_cast<win32::DWORD>(buffer.size()));
    if (n + 2 < buffer.size() || buffer.size() >= (1u << 26)) {
      std::vector<std::string> names;
      for (std::size_t i = 0; i < n && i < buffer.size() && buffer[i] != '\0';) {
        const std::size_t len = strnlen(&buffer[i], buffer.size() - i);
        names.emplace_back(&buffer[i], len);
        i += len + 1;
      }
      names_ = std::move(names);
      indexOf_.clear();
      for (std::size_t i = 0; i < names_.size(); ++i) indexOf_.emplace(Lower(names_[i]), static_cast<int>(i));
      return true;
    }
    buffer.resize(buffer.size() * 4);
  }
}

int DeviceIni::IndexOf(std::string_view section) const {
  const auto it = indexOf_.find(Lower(section));
  return it == indexOf_.end() ? -1 : it->second;
}

namespace {

// A value of any length: read into a buffer on the stack, which holds
// nearly every value, and again into a larger one while it is cut.
std::string Raw(const win32::ProfileView& file, const std::string& section, const char* key, const char* def) {
  char first[1024];
  std::vector<char> larger;
  char* buffer = first;
  std::size_t size = sizeof first;
  for (;;) {
    const win32::DWORD n = file.GetString(section.c_str(), key, def, buffer, static_cast<win32::DWORD>(size));
    if (n + 1 < size || size >= (1u << 24)) return std::string(buffer, std::min<std::size_t>(n, size));
    larger.resize(size * 4);
    buffer = larger.data();
    size = larger.size();
  }
}

}  // namespace

std::string DeviceIni::ReadDeviceString(const std::string& section, const char* key, const std::string& def,
                                        int depth) const {
  return ReadString(win32::ProfileView(path_.c_str()), section, key, def, depth);
}

std::string DeviceIni::ReadString(const win32::ProfileView& file, const std::string& section, const char* key,
                                  const std::string& def, int depth) const {
  if (depth > kMaxDepth) return def;
  std::string value = CleanIniValue(Raw(file, section, key, schema_.iniDefaultFirst ? def.c_str() : ""));
  const std::string parent = CleanIniValue(Raw(file, section, "Default", ""));
  if (value.empty()) {
    if (!parent.empty()) value = ReadString(file, parent, key, std::string(), depth + 1);
    else value = def;
  }
  return value;
}

int DeviceIni::ReadDeviceInt(const std::string& section, const char* key, int def) const {
  const std::string s = ReadDeviceString(section, key, std::string(), 0);
  int v;
  if (s.empty() || !ParseDecimal(s, &v)) return def;
  return v;
}

void DeviceIni::ApplyDefaults(stDeviceParam& record) const {
  record = stDeviceParam{};
  for (const DeviceKey& k : schema_.keys)
    if (k.field != nullptr) record.*k.field = k.defaultValue;
}

bool DeviceIni::LoadDeviceParam(const std::string& section, stDeviceParam& record) const {
  const int index = IndexOf(section);
  if (index < 0) return false;
  ApplyDefaults(record);
  record.index = index;
  record.name = section;
  if (!LoadLevel(win32::ProfileView(path_.c_str()), section, record, 0)) return false;
  return schema_.usable(record);
}

bool DeviceIni::LoadLevel(const win32::ProfileView& file, const std::string& section, stDeviceParam& record,
                          int depth) const {
  if (depth > kMaxDepth || IndexOf(section) < 0) return false;
  const std::string parent = CleanIniValue(Raw(file, section, "Default", ""));
  if (!parent.empty() && !LoadLevel(file, parent, record, depth + 1)) return false;
  for (const DeviceKey& k : schema_.keys) {
    switch (k.kind) {
      case KeyKind::Text:
        record.MakerName = CleanIniValue(Raw(file, section, k.key, record.MakerName.c_str()));
        break;
      case KeyKind::Size: {
        const std::string current = std::to_string(record.*k.field);
        record.*k.field = ParseSizeValue(Raw(file, section, k.key, current.c_str()));
        break;
      }
      case KeyKind::PlainInt: {
        const std::string current = std::to_string(record.*k.field);
        int v;
        if (ParsePlainInt(Raw(file, section, k.key, current.c_str()), &v)) record.*k.field = v;
        break;
      }
      case KeyKind::Endian:
        record.*k.field = Lower(Raw(file, section, k.key, "Big")) == "little" ? 0 : 1;
        break;
    }
  }
  return true;
}

}  // namespace plugin
