/*
 * Turns a serial number into buffer bytes according to the layout chosen in the serial-number
 * window, and checks beforehand whether that layout can hold the number. EncodeSerial takes the
 * binary path or the text path by dataType. SerialFits repeats the same digit formatting to find
 * any digits that would be dropped. HexTextToInt stands apart and parses hex text into an int.
 */
#include "app/SerialCode.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kSizeBytes[4] = {1, 2, 4, 8};

int HexDigit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The last 8 characters of a formatted number (all of it when shorter).
std::string Last8(const char* format, int number) {
  char text[32];
  std::snprintf(text, sizeof text, format, number);
  const std::string s = text;
  // With %08d, 123456789 gives 23456789, and -5 gives -0000005, which is already 8 characters.
  return s.size() > 8 ? s.substr(s.size() - 8) : s;
}

}  // namespace

int SerialSizeBytes(int dataSize) { return dataSize >= 0 && dataSize < 4 ? kSizeBytes[dataSize] : 2; }

int SerialToBcd(int number) {
  const std::string digits = Last8("%08d", number);
  std::uint32_t bcd = 0;
  // A non-digit, such as the minus sign, packs as 0.
  for (char c : digits) bcd = (bcd << 4) | static_cast<std::uint32_t>(c >= '0' && c <= '9' ? c - '0' : 0);
  return static_cast<int>(bcd);
}

int EncodeSerial(const SerialLayout& layout, int number, unsigned char* out) {
  std::memset(out, 0, 8);
  const int size = SerialSizeBytes(layout.dataSize);
  const bool big = layout.endianMode == 1;

  if (layout.dataType != 1 && layout.dataType != 2) {
    const auto v = static_cast<std::uint32_t>(layout.dataStyle == 1 ? SerialToBcd(number) : number);
    if (!big) {
      // Little-endian output always fills four bytes, even when the returned size is smaller: size
      // 2 with 0x12345 writes 45 23 01 00 and returns 2.
      for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(v >> (8 * i));
    } else if (size == 1) {
      out[0] = static_cast<unsigned char>(v);
    } else if (size == 2) {
      out[0] = static_cast<unsigned char>(v >> 8);
      out[1] = static_cast<unsigned char>(v);
    } else {
      for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(v >> (8 * (3 - i)));
    }
    // A binary number has at most 4 bytes, whatever the size says.
    return std::min(size, 4);
  }

  std::string digits = Last8(layout.dataStyle == 1 ? "%08d" : "%08X", number);
  const bool words = layout.wordMode == 1;
  // Example: size 4 in word mode keeps two digits, so decimal 1234 keeps 34. Type 2 reverses them
  // to 43, and big-endian words put '4' at byte 1 and '3' at byte 3.
  const int count = words ? size / 2 : size;
  if (count < static_cast<int>(digits.size())) digits.erase(0, digits.size() - static_cast<std::size_t>(count));
  if (layout.dataType == 2) std::reverse(digits.begin(), digits.end());
  for (std::size_t i = 0; i < digits.size(); ++i) {
    const std::size_t at = !words ? i : big ? 2 * i + 1 : 2 * i;
    out[at] = static_cast<unsigned char>(digits[i]);
  }
  return size;
}

bool SerialFits(const SerialLayout& layout, int number) {
  const int size = SerialSizeBytes(layout.dataSize);
  const bool binary = layout.dataType != 1 && layout.dataType != 2;
  // Binary with size 1 holds 255 but not 300, since 300 >> 8 is 1.
  if (binary && layout.dataStyle != 1) return size >= 4 || static_cast<std::uint32_t>(number) >> (8 * size) == 0;
  // Digits: two per byte in BCD, one per byte or word in text. The
  // digits the field drops must be leading zeros; BCD holds digits only.
  const int kept = binary ? 2 * std::min(size, 4) : layout.wordMode == 1 ? size / 2 : size;
  char text[32];
  std::snprintf(text, sizeof text, layout.dataStyle == 1 ? "%08d" : "%08X", number);
  const std::string digits = text;
  const std::size_t cut = digits.size() > static_cast<std::size_t>(kept) ? digits.size() - kept : 0;
  // With four digits kept, 00012345 drops 0001, whose first non-zero digit lies inside the cut, so
  // the number does not fit.
  if (digits.find_first_not_of('0') < cut) return false;
  return !binary || digits.find_first_not_of("0123456789") == std::string::npos;
}

int HexTextToInt(const AnsiString& text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  auto blank = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (i < n && blank(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  // " -0x1F" parses as 0x1F and is then negated to -31.
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // "0x" is a prefix only when a digit follows; "0x" alone is the 0 before it.
  if (i + 2 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
      HexDigit(static_cast<unsigned char>(text[i + 2])) >= 0)
    i += 2;
  std::uint64_t v = 0;
  for (; i < n; ++i) {
    const int d = HexDigit(static_cast<unsigned char>(text[i]));
    if (d < 0) break;
    // Clamping at each step stops a long input from overflowing the 64-bit value.
    v = std::min<std::uint64_t>((v << 4) | static_cast<unsigned>(d), 0xFFFFFFFFu);
  }
  auto u = static_cast<std::uint32_t>(v);
  if (negative) u = 0u - u;
  return static_cast<int>(u);
}
