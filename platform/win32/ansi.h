// Program text: bytes in code page 932 (Shift-JIS), converted to Unicode only
// at the edges (Qt, file-system names).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

using AnsiString = std::string;

namespace win32 {

// Shift-JIS lead byte of a double-byte character.
inline bool IsDBCSLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
// A byte that can follow a lead byte in one character. No control byte,
// blank, digit or ASCII sign below '@' is one, so '=', ';' and quotes always
// stand for themselves; '[', '\\' and ']' can be trail bytes.
inline bool IsDBCSTrailByte(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }

// Bytes of the character at s[i]: 2 for a lead byte and its trail, else 1.
inline std::size_t AnsiCharBytes(std::string_view s, std::size_t i) {
  return i + 1 < s.size() && IsDBCSLeadByte(static_cast<unsigned char>(s[i])) &&
                 IsDBCSTrailByte(static_cast<unsigned char>(s[i + 1]))
             ? 2
             : 1;
}

// Position of the first character c at or after from, stepping over
// double-byte characters, so a trail byte is never taken for c; npos when
// there is none.
std::size_t FindAnsiChar(std::string_view s, char c, std::size_t from = 0);

// A hash that texts equal but for the case of ASCII letters outside
// double-byte characters share (the names of INI files and scripts).
std::size_t FoldedNameHash(std::string_view s);

// Code page 932 <-> UTF-8 / UTF-16. Bytes that cannot be converted become
// U+FFFD (towards Unicode) or '?' (towards code page 932); nothing throws.
std::string AnsiToUtf8(std::string_view ansi);
AnsiString Utf8ToAnsi(std::string_view utf8);
std::u16string AnsiToUtf16(std::string_view ansi);
AnsiString Utf16ToAnsi(std::u16string_view utf16);

// An ANSI file name as the Linux file system wants it: UTF-8, and the
// Windows separator '\' turned into '/'.
std::string FileSystemName(std::string_view ansiPath);

}  // namespace win32
