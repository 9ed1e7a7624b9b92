/*
 * Serial port functions for scripts, each run through `Execute` by its number and acting on the
 * one `Comm` port. Settings calls store a field in `Comm` and then call `ApplySettings`.
 * `LastChar` is shared between `SioPutc` calls, so a backslash given in one call escapes the
 * character of the next. `SioWait` reads byte by byte until one of its texts has just arrived, the
 * read fails or a clock deadline passes.
 */
#include "script/SioFunc.h"

#include <algorithm>
#include <vector>

#include "platform/win32/clock.h"
#include "script/Equation.h"
#include "script/ScrFrm.h"
#include "vcl/SysUtils.h"

namespace {

// Function numbers given to `Execute` are positions in this table, which ends with an empty name.
const char* const kNames[] = {"SioOpen",    "SioClose", "StatusMsg",   "SioPutc",    "SioPuts",   "SioWait",
                              "SetTimeOut", "SetSpeed", "SetDataBits", "SetStopBit", "SetParity", "SetFlowType",
                              "GetDSR",     "GetCTS",   "SetDTR",      "SetRTS",     "SetBreak",  ""};

const AnsiString kOne = "1";
const AnsiString kZero = "0";
const AnsiString kQuotedEmpty = "\"\"";

// The "1" or "0" scripts get back as a success flag.
AnsiString Flag(bool on) { return on ? kOne : kZero; }

// A waiting script must come back even when the peer never stops talking:
// this many time-outs of clock time, and never less than a second.
constexpr int kWaitBoundTimeOuts = 10;
constexpr int kWaitBoundMinMs = 1000;

}  // namespace

cSioFunc::cSioFunc(sEquation* owner) {
  Names = kNames;
  Owner = owner;
}

cSioFunc::~cSioFunc() = default;

// An escape letter e, g, n, r or t gives ESC, BEL, LF, CR or TAB. Any other byte, a backslash
// included, stands for itself.
char cSioFunc::EscapeChar(char c) {
  switch (c) {
    case 'e': return '\x1B';
    case 'g': return '\x07';
    case 'n': return '\x0A';
    case 'r': return '\x0D';
    case 't': return '\x09';
    default: return c;
  }
}

AnsiString cSioFunc::EscapeText(const AnsiString& text) {
  AnsiString out;
  out.reserve(text.size());
  bool escaped = false;  // the byte before was a backslash
  for (std::size_t i = 0; i < text.size();) {
    // A double-byte character goes out whole: its trail byte may be 0x5C
    // and is no backslash.
    if (sjis::CharLen(text, i) == 2) {
      out.append(text, i, 2);
      escaped = false;
      i += 2;
      continue;
    }
    // For example "ab\r" goes out as a, b, CR. A backslash that ends the text sends nothing.
    const char c = text[i++];
    if (escaped)
      out += EscapeChar(c);
    else if (c != '\\')
      out += c;
    // The raw byte decides, so the second of a doubled backslash is sent
    // and escapes the byte after it too.
    escaped = c == '\\';
  }
  return out;
}

// "0" when the port is closed or fewer than all n bytes were written.
AnsiString cSioFunc::send(const AnsiString& text) {
  if (!Comm.IsOpen()) return kZero;
  const int n = static_cast<int>(text.size());
  return Flag(Comm.WriteBytes(text.data(), n) == n);
}

AnsiString cSioFunc::sioOpen(const AnsiString& args) {
  const int port = GetArgInt(args, 0);
  // Port numbers below 1 are refused; 3 opens "COM3".
  if (port < 1) return kZero;
  return Flag(Comm.OpenPort("COM" + IntToStr(port)));
}

AnsiString cSioFunc::sioPutc(const AnsiString& args) {
  const AnsiString written = GetArgText(args, 0);
  AnsiString text;
  char c;
  if (IsQuoted(written)) {
    text = Unquote(written);
    if (text.empty()) return kZero;
    c = text[0];
  } else {
    // An unquoted argument is a number cut to its low byte, so 321 sends 0x41.
    c = static_cast<char>(GetArgInt(args, 0) & 0xFF);
  }
  // Checked before `LastChar` changes, so on a closed port a pending backslash stays pending.
  if (!Comm.IsOpen()) return kZero;
  AnsiString out;
  // A backslash left by the previous call escapes this character. The raw byte is kept, so an
  // escaped backslash escapes the next one again, as in `EscapeText`.
  if (LastChar == '\\') {
    LastChar = static_cast<unsigned char>(c);
    out = EscapeChar(c);
  } else if (c == '\\') {
    // A quoted "\n" holds its escape letter and is resolved in this one call. A lone backslash
    // sends an empty text and waits for the next call.
    if (text.size() > 1) {
      out = EscapeChar(text[1]);
      LastChar = static_cast<unsigned char>(out[0]);
    } else {
      LastChar = '\\';  // the next character is escaped
    }
  } else {
    LastChar = static_cast<unsigned char>(c);
    out = c;
  }
  return send(out);
}

AnsiString cSioFunc::sioPuts(const AnsiString& args) { return send(EscapeText(Unquote(GetArgString(args, 0)))); }

AnsiString cSioFunc::sioWait(const AnsiString& args, int argc) {
  // With no arguments the result is empty. A closed port, or texts that are all empty, give an
  // empty string value.
  if (argc <= 0) return AnsiString();
  if (!Comm.IsOpen()) return kQuotedEmpty;
  std::vector<AnsiString> texts;
  std::size_t longest = 0;
  for (int i = 0; i < argc; ++i) {
    AnsiString t = Unquote(GetArgString(args, i));
    if (t.empty()) continue;
    longest = std::max(longest, t.size());
    texts.push_back(std::move(t));
  }
  if (texts.empty()) return kQuotedEmpty;

  // With a `TimeOut` of 300 the wait lasts at most 3000 ms. With 50 it would be 500, raised to
  // 1000.
  const std::int64_t deadline =
      win32::clock::NowMs() + std::max<std::int64_t>(std::int64_t{kWaitBoundTimeOuts} * Comm.TimeOut, kWaitBoundMinMs);
  AnsiString received;
  for (;;) {
    const int c = Comm.ReadChar();
    if (c < 0) return AnsiString();
    received += static_cast<char>(c);
    // Only the last `longest` bytes are kept, enough to hold any target. For "OK" and "ERROR" that
    // is 5 bytes.
    if (received.size() > longest) received.erase(0, received.size() - longest);
    // When several texts end at the same byte, the first in argument order wins.
    for (const AnsiString& t : texts)
      if (received.size() >= t.size() && received.compare(received.size() - t.size(), t.size(), t) == 0)
        return "\"" + t + "\"";
    // The deadline is looked at only after a byte has been read.
    if (win32::clock::NowMs() >= deadline) return AnsiString();
  }
}

// Words match as upper-case substrings, the first word tried first: "Even" gives `secondCode` for
// "EVEN". A quoted text matching neither gives 0.
int cSioFunc::codeArg(const AnsiString& args, const char* first, int firstCode, const char* second, int secondCode) {
  const AnsiString value = GetArgValue(args, 0);
  if (!IsQuoted(value)) return GetArgInt(args, 0);
  const AnsiString upper = UpperCase(Unquote(value));
  if (upper.find(first) != AnsiString::npos) return firstCode;
  if (upper.find(second) != AnsiString::npos) return secondCode;
  return 0;
}

AnsiString cSioFunc::Execute(int func, const AnsiString& args, int argc) {
  switch (func) {
    case 0: return sioOpen(args);
    case 1: Comm.ClosePort(); return AnsiString();
    case 2: {
      // Shown as the value reads, quotes and all.
      const AnsiString text = GetArgString(args, 0);
      if (ScrForm) ScrForm->SetStatusText(text, 0);
      return AnsiString();
    }
    case 3: return sioPutc(args);
    case 4: return sioPuts(args);
    case 5: return sioWait(args, argc);
    case 6: Comm.ApplyTimeouts(GetArgInt(args, 0)); return AnsiString();
    case 7:
      Comm.BaudRate = GetArgInt(args, 0);
      Comm.ApplySettings();
      return AnsiString();
    case 8:
      Comm.DataBits = GetArgInt(args, 0);
      Comm.ApplySettings();
      return AnsiString();
    case 9: {
      const double bits = GetArgFloat(args, 0);
      // Any value other than 1.5 or 2 gives one stop bit.
      Comm.StopBits = bits == 1.5 ? win32::ONE5STOPBITS : bits == 2.0 ? win32::TWOSTOPBITS : win32::ONESTOPBIT;
      Comm.ApplySettings();
      return AnsiString();
    }
    case 10:
      Comm.Parity = codeArg(args, "ODD", win32::ODDPARITY, "EVEN", win32::EVENPARITY);
      Comm.ApplySettings();
      return AnsiString();
    case 11:
      // `FlowType` is 1 for a text containing RTS, 2 for DTR, 0 otherwise.
      Comm.FlowType = codeArg(args, "RTS", 1, "DTR", 2);
      Comm.ApplySettings();
      return AnsiString();
    case 12: return Flag(Comm.IsDsrOn());
    case 13: return Flag(Comm.IsCtsOn());
    case 14: Comm.SetDtrLine(GetArgInt(args, 0) != 0); return AnsiString();
    case 15: Comm.SetRtsLine(GetArgInt(args, 0) != 0); return AnsiString();
    case 16: Comm.SetBreakState(GetArgInt(args, 0) != 0); return AnsiString();
    // Unknown function numbers do nothing and return an empty result.
    default: return AnsiString();
  }
}
