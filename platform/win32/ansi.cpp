/*
 * Converts text between code page 932 and UTF-8 or UTF-16 through iconv, and walks code page 932
 * bytes one character at a time. Each direction has its own per-thread Converter. Run resets the
 * shift state and converts through a 4096-byte buffer; on bytes it cannot convert it appends a
 * replacement and skips ahead by a rule set per direction. Pure ASCII input bypasses iconv, and
 * AnsiToUtf16 decodes AnsiToUtf8's output itself.
 */
#include "ansi.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

namespace win32 {
namespace {

// One iconv descriptor per thread and direction: they carry shift state.
class Converter {
 public:
  // When iconv_open fails it yields (iconv_t)-1. The destructor skips closing it then, and Run
  // returns an empty string.
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts in; on a byte sequence that cannot be converted, appends
  // `replacement` and skips `skip(rest)` input bytes.
  template <class Skip>
  std::string Run(std::string_view in, std::string_view replacement, Skip skip) {
    std::string out;
    if (cd_ == reinterpret_cast<iconv_t>(-1)) return out;
    // This clears any shift state left by an earlier call on this thread.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    out.reserve(in.size() * 2 + 16);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char buf[4096];
    while (srcLeft > 0) {
      char* dst = buf;
      size_t dstLeft = sizeof buf;
      size_t r = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
      out.append(buf, dst - buf);
      if (r == static_cast<size_t>(-1)) {
        // E2BIG only means the buffer filled. Its bytes are already appended, so the loop simply
        // goes on.
        if (errno == E2BIG) continue;
        // EILSEQ or EINVAL (truncated sequence at the end)
        out.append(replacement);
        size_t n = skip(std::string_view(src, srcLeft));
        // The skip is at least 1, so the loop always advances, and at most the bytes left.
        if (n == 0) n = 1;
        if (n > srcLeft) n = srcLeft;
        src += n;
        srcLeft -= n;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
      }
    }
    char* dst = buf;
    size_t dstLeft = sizeof buf;
    // A flush call with no input writes any closing shift sequence the target needs.
    iconv(cd_, nullptr, nullptr, &dst, &dstLeft);
    out.append(buf, dst - buf);
    return out;
  }

 private:
  iconv_t cd_;
};

size_t SkipAnsi(std::string_view rest) {
  // A lead byte with a bad trail: drop the lead only, so the trail (which
  // may be ASCII such as a quote) survives.
  (void)rest;
  return 1;
}

size_t SkipUtf8(std::string_view rest) {
  unsigned char c = static_cast<unsigned char>(rest[0]);
  // This skips the length the lead byte announces, but stops at the first byte that is not a
  // continuation byte. For E3 41, n is 3 but 0x41 stops the count at 1, so 'A' is still converted.
  size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  // Only skip continuation bytes that are really there.
  size_t i = 1;
  while (i < n && i < rest.size() && (static_cast<unsigned char>(rest[i]) & 0xC0) == 0x80) ++i;
  return i;
}

// A UTF-16LE unit is 2 bytes; a lone trailing byte is skipped as it is.
size_t SkipUtf16(std::string_view rest) { return rest.size() >= 2 ? 2 : rest.size(); }

Converter& ToUtf8() {
  thread_local Converter c("UTF-8", "CP932");
  return c;
}
Converter& FromUtf8() {
  thread_local Converter c("CP932", "UTF-8");
  return c;
}
Converter& FromUtf16() {
  thread_local Converter c("CP932", "UTF-16LE");
  return c;
}

bool IsAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace

std::string AnsiToUtf8(std::string_view ansi) {
  if (IsAscii(ansi)) return std::string(ansi);
  return ToUtf8().Run(ansi, "\xEF\xBF\xBD", SkipAnsi);
}

AnsiString Utf8ToAnsi(std::string_view utf8) {
  if (IsAscii(utf8)) return std::string(utf8);
  return FromUtf8().Run(utf8, "?", SkipUtf8);
}

std::u16string AnsiToUtf16(std::string_view ansi) {
  // Through UTF-8: one converter fewer, and the UTF-8 step never fails.
  std::string u8 = AnsiToUtf8(ansi);
  std::u16string out;
  out.reserve(u8.size());
  for (size_t i = 0; i < u8.size();) {
    unsigned char c = static_cast<unsigned char>(u8[i]);
    char32_t cp;
    size_t n;
    if (c < 0x80) { cp = c; n = 1; }
    else if (c >= 0xF0) { cp = c & 0x07; n = 4; }
    else if (c >= 0xE0) { cp = c & 0x0F; n = 3; }
    else { cp = c & 0x1F; n = 2; }
    for (size_t k = 1; k < n && i + k < u8.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(u8[i + k]) & 0x3F);
    i += n;
    // Code points above the BMP become a surrogate pair. For U+20B9F, 0x10B9F gives a high unit of
    // D800+0x42 = D842 and a low unit of DC00+0x39F = DF9F.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

AnsiString Utf16ToAnsi(std::u16string_view utf16) {
  // This is a byte view of the code units, two bytes per unit, handed to the UTF-16LE converter.
  std::string bytes(reinterpret_cast<const char*>(utf16.data()), utf16.size() * 2);
  return FromUtf16().Run(bytes, "?", SkipUtf16);
}

std::size_t FindAnsiChar(std::string_view s, char c, std::size_t from) {
  // Stepping by AnsiCharBytes means a trail byte equal to c is never matched. A from at or past
  // the end gives npos.
  for (std::size_t i = from; i < s.size(); i += AnsiCharBytes(s, i))
    if (s[i] == c) return i;
  return std::string_view::npos;
}

std::size_t FoldedNameHash(std::string_view s) {
  std::size_t h = 14695981039346656037ull;  // FNV-1a
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // Both bytes of a double-byte character are hashed unchanged, so only single-byte ASCII
    // letters fold. "Ab" and "aB" share a hash.
    if (AnsiCharBytes(s, i) == 2) {
      h = (h ^ c) * 1099511628211ull;
      c = static_cast<unsigned char>(s[++i]);  // a trail byte is no letter
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<unsigned char>(c + 32);
    }
    h = (h ^ c) * 1099511628211ull;
  }
  return h;
}

std::string FileSystemName(std::string_view ansiPath) {
  std::string path = AnsiToUtf8(ansiPath);
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

}  // namespace win32
