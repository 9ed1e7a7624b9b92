// The main program's own reader of the selected chip's device INI section:
// the few keys it needs beyond the plug-in's record, Default parents
// followed, values as the profile functions deliver them (a trailing ";"
// comment stays part of the value).
#include <climits>

#include "app/MainFrm.h"

namespace {

constexpr int kMaxDefaultDepth = 20;

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return (c | 0x20) - 'a' + 10;
}

// Leading hex digits from pos; a value past INT_MAX stays INT_MAX.
int ScanHex(const AnsiString& text, std::size_t pos) {
  long long value = 0;
  for (; pos < text.size() && IsHexDigit(text[pos]); ++pos) {
    value = value * 16 + HexValue(text[pos]);
    if (value > INT_MAX) return INT_MAX;
  }
  return static_cast<int>(value);
}

}  // namespace

AnsiString TMainForm::ReadDeviceIniValue(const AnsiString& section, const AnsiString& key, int depth) {
  if (DeviceIniPath.empty() || section.empty() || key.empty()) return AnsiString();
  AnsiString value, parent;
  try {
    const TIniFile ini(DeviceIniPath);
    value = ini.ReadString(section, key, "");
    parent = ini.ReadString(section, "Default", "");
  } catch (...) {
    // What was read so far counts.
  }
  if (depth < kMaxDefaultDepth && value.empty() && !parent.empty()) return ReadDeviceIniValue(parent, key, depth + 1);
  return value;
}

AnsiString TMainForm::GetDeviceIniParam(const AnsiString& key) {
  return ReadDeviceIniValue(ComboSelectedText(cbDevice), key, 0);
}

int TMainForm::GetDeviceIniInt(const AnsiString& key, int def) { return StrToIntDef(GetDeviceIniParam(key), def); }

int TMainForm::ParseIniNumber(const AnsiString& text) {
  if (text.empty()) return 0;
  const std::size_t hex = text.find("0x");
  if (hex != AnsiString::npos) return ScanHex(text, hex + 2);
  // As "%d": blanks, a sign, leading digits; saturated at the int range.
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > static_cast<long long>(INT_MAX) + 1) break;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

int TMainForm::ParseIniHex(const AnsiString& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) i += 2;
  return ScanHex(text, i);
}
