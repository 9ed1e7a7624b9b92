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
