/*
 * Hex entry helpers for edit fields: a key filter, a strict parser of the whole text and a lenient
 * field reader.
 */
#include "app/HexEdit.h"

namespace {

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

void HexKeyFilter(char& Key) {
  if (Key >= 'a' && Key <= 'z') Key = static_cast<char>(Key - 'a' + 'A');
  if (static_cast<unsigned char>(Key) >= 0x20 && HexDigitValue(Key) < 0) Key = 0;
}

bool HexText(const AnsiString& text, long long& value) {
  if (text.empty()) return false;
  unsigned long long v = 0;
  for (char c : text) {
    const int d = HexDigitValue(c);
    // Stopping once v exceeds 0x7FFFFFFFFFFFFFFF >> 4 keeps the result a non-negative long long.
    if (d < 0 || v > (0x7FFFFFFFFFFFFFFFull >> 4)) return false;
    v = v << 4 | static_cast<unsigned>(d);
  }
  value = static_cast<long long>(v);
  return true;
}

// "$" marks the text as hex for StrToInt64Def, and bad text gives 0.
long long HexFieldValue(const TEdit* edit) { return StrToInt64Def("$" + edit->Text(), 0); }
