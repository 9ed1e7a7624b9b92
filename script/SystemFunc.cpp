#include "script/SystemFunc.h"

#include <algorithm>
#include <cctype>
#include <ctime>

#include "app/MainFrm.h"
#include "platform/win32/ansi.h"
#include "platform/win32/replacing_file.h"
#include "platform/win32/win32.h"
#include "script/Equation.h"
#include "script/ScrFrm.h"
#include "script/Scriptunit.h"
#include "vcl/Dialogs.h"
#include "vcl/IniFiles.h"
#include "vcl/MPlayer.h"
#include "vcl/StdCtrls.h"

namespace {

// Function numbers are positions in this table.
const char* const kNames[] = {
    "Printf", "InputBox", "MsgBox", "ShowMsg", "StopOnError", "MediaPlay", "MediaStop", "Exit",     // 0-7
    "Store", "Restore", "ClearData", "ClearVariable", "Left", "Right", "Mid", "Len",               // 8-15
    "Trim", "SPrintf", "Value", "Ascii", "Chr", "SelectFile", "ReadOpen", "WriteOpen",             // 16-23
    "Close", "Gets", "Getc", "Puts", "Putc", "GetDateTime", "Rand", "Delay_s",                     // 24-31
    "Delay_ms", "",                                                                                // 32
};

const char* const kSection = "Variable";
const char* const kInvalidHandle = "Invalid file handle.";
// Close of a file whose text did not reach the disk.
const char* const kWriteError = "File write error.";
const char* const kStoreError = "Store Error.";
const char* const kAllFiles = "All Files(*.*)|*.*";
// TIniFile reads text values up to this many bytes.
constexpr std::size_t kIniValueMax = 2047;

// A byte count or position from a script, clamped into [0, size].
std::size_t Clamp(std::int64_t v, std::size_t size) {
  if (v <= 0) return 0;
  return static_cast<std::uint64_t>(v) >= size ? size : static_cast<std::size_t>(v);
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// What the profile functions give back for a value written as it stands:
// blanks around it trimmed, then one pair of matching quotes removed.
AnsiString ProfileReadBack(const AnsiString& v) {
  std::size_t b = 0, e = v.size();
  while (b < e && IsBlank(v[b])) ++b;
  while (e > b && (IsBlank(v[e - 1]) || v[e - 1] == '\r')) --e;
  if (e - b >= 2 && (v[b] == '"' || v[b] == '\'') && v[e - 1] == v[b]) ++b, --e;
  return v.substr(b, e - b);
}

// A key the INI file keeps as one key of that name: nothing that starts a
// section or a comment, no "=", no control byte, no blanks at the ends.
bool StorableName(const AnsiString& name) {
  if (name.empty() || name[0] == '[' || name[0] == ';' || IsBlank(name.front()) || IsBlank(name.back()))
    return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F || c == '=') return false;
  return true;
}

// A value text that comes back from the INI file as the same text (a string
// without its quotes, as Restore expects).
bool StorableValue(const AnsiString& value) {
  if (value.find_first_of(std::string_view("\r\n\0", 3)) != AnsiString::npos) return false;
  const bool closed = value.size() >= 2 && value.front() == '"' && value.back() == '"';
  const AnsiString expected = closed ? value.substr(1, value.size() - 2) : value;
  return expected.size() <= kIniValueMax && ProfileReadBack(value) == expected;
}

// "\\.\" and "\\?\" in front, either slash.
bool IsDeviceName(const AnsiString& path) {
  auto sep = [](char c) { return c == '\\' || c == '/'; };
  return path.size() >= 4 && sep(path[0]) && sep(path[1]) && (path[2] == '.' || path[2] == '?') && sep(path[3]);
}

AnsiString DateTimeText() {
  const std::time_t t = static_cast<std::time_t>(win32::clock::CalendarSeconds());
  std::tm tm{};
  localtime_r(&t, &tm);
  // Short date and long time as a Japanese system writes them.
  return Format("%04d/%02d/%02d %d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                tm.tm_sec);
}

}  // namespace

// ------------------------------------------------------------ text files

// One open file in text mode: CR LF reads as LF (also where a read buffer
// ends between the two), LF is written as CR LF, a lone CR stays. A file
// opened for writing is the whole new content of its name: it is written
// beside the old file and replaces it at Close, so a write that fails (a
// full disk) leaves the old file whole and Close can say so.
class cSystemFunc::TextFile {
 public:
  // Reading through h.
  explicit TextFile(win32::HANDLE h) : h_(h), buf_(kBuffer) {}
  // Writing; Create makes the file.
  TextFile() : write_(true), buf_(kBuffer) {}
  ~TextFile() { Close(); }
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  // Refuses at once what is not a plain file (a FIFO, a device, a folder,
  // a link to one).
  bool Create(const std::string& path) { return open_ = out_.Open(path); }

  bool Writing() const { return write_; }

  // The next character, -1 at the end or after a read error.
  int GetChar() {
    if (pos_ == end_ && !Fill()) return -1;
    const unsigned char c = static_cast<unsigned char>(buf_[pos_++]);
    if (c == '\r' && (pos_ < end_ || Fill()) && buf_[pos_] == '\n') {
      ++pos_;
      return '\n';
    }
    return c;
  }

  // The next line or piece of one, at most max bytes with its LF; false at
  // the end with nothing read or on a read error.
  bool ReadLine(AnsiString& out, std::size_t max) {
    out.clear();
    while (out.size() < max) {
      if (pos_ == end_ && !Fill()) break;
      const std::size_t room = std::min(end_ - pos_, max - out.size());
      const char* from = buf_.data() + pos_;
      std::size_t n = 0;
      while (n < room && from[n] != '\n' && from[n] != '\r') ++n;
      out.append(from, n);
      pos_ += n;
      if (n == room) continue;
      const int c = GetChar();
      if (c < 0) break;
      out += static_cast<char>(c);
      if (c == '\n') break;
    }
    return !error_ && !out.empty();
  }

  bool Write(std::string_view s) {
    if (error_) return false;
    for (char c : s) {
      if (c == '\n') Put('\r');
      Put(c);
    }
    return !error_;
  }

  // False when what was written has not reached the file.
  bool Close() {
    if (!write_) {
      if (h_ != nullptr) win32::CloseHandle(h_);
      h_ = nullptr;
      return true;
    }
    if (open_) {
      open_ = false;
      Flush();
      if (error_ || !out_.Commit()) {
        error_ = true;
        out_.Abandon();
      }
    }
    return !error_;
  }

 private:
  static constexpr std::size_t kBuffer = 64 * 1024;

  bool Fill() {
    pos_ = end_ = 0;
    if (error_ || eof_ || write_) return false;
    win32::DWORD n = 0;
    if (!win32::ReadFile(h_, buf_.data(), static_cast<win32::DWORD>(buf_.size()), &n, nullptr)) {
      error_ = true;
      return false;
    }
    if (n == 0) {
      eof_ = true;
      return false;
    }
    end_ = n;
    return true;
  }

  void Put(char c) {
    if (end_ == buf_.size()) Flush();
    buf_[end_++] = c;
  }

  void Flush() {
    if (!error_ && end_ > 0 && !out_.Write(buf_.data(), end_)) error_ = true;
    end_ = 0;
  }

  win32::HANDLE h_ = nullptr;
  win32::ReplacingFile out_;
  bool write_ = false, open_ = false;
  std::vector<char> buf_;
  std::size_t pos_ = 0, end_ = 0;  // reading: unread bytes; writing: end_ bytes waiting
  bool eof_ = false, error_ = false;
};

// ------------------------------------------------------------ library

cSystemFunc::cSystemFunc(sEquation* owner) {
  Names = kNames;
  Owner = owner;
  // Every program start gives another sequence.
  seed_ = static_cast<std::uint32_t>(win32::clock::CalendarSeconds());
}

cSystemFunc::~cSystemFunc() { files_.clear(); }

int cSystemFunc::Rand() {
  // The 15-bit linear congruential generator of the C runtime the scripts
  // were written for.
  seed_ = seed_ * 214013u + 2531011u;
  return static_cast<int>((seed_ >> 16) & 0x7FFF);
}

std::vector<AnsiString> cSystemFunc::Items(const AnsiString& args) {
  std::vector<AnsiString> items;
  if (args.empty()) return items;
  // Each item keeps all its characters and one comma separates two, so the
  // items end where their lengths and commas use up the list.
  std::size_t used = 0;
  for (int i = 0;; ++i) {
    items.push_back(GetArgText(args, i));
    used += items.back().size();
    if (used >= args.size()) break;
    ++used;
  }
  if (items.back().empty()) items.pop_back();
  return items;
}

AnsiString cSystemFunc::StringValue(const AnsiString& text) { return "\"" + text + "\""; }

void cSystemFunc::SetTextVariable(const AnsiString& name, const AnsiString& text) {
  // Quoted whatever the text begins with, so a text starting with a double
  // quote still is one closed string; never evaluated.
  if (Owner && !name.empty()) Owner->SetValue(Owner->ResolveIndexedName(name), StringValue(text));
}

AnsiString cSystemFunc::TextArg(const AnsiString& args, int n) { return Unquote(GetArgString(args, n)); }

AnsiString cSystemFunc::SPrintf(const AnsiString& args) {
  const std::vector<AnsiString> items = Items(args);
  if (items.size() >= 2 && IsQuoted(items[0])) {
    const std::size_t last = std::min(items.size(), kMaxFormatArgs + 1);
    return FormatText(kFormatArea, Unquote(items[0]), std::vector<AnsiString>(items.begin() + 1, items.begin() + last));
  }
  AnsiString out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    out += IsQuoted(items[i]) ? Unquote(items[i]) : (Owner ? Owner->Evaluate(items[i]) : items[i]);
  }
  return out;
}

void cSystemFunc::Sleep64(std::int64_t ms) {
  // The clock's Sleep takes 32 bits and reads its largest value as
  // INFINITE; a long delay goes in pieces below that.
  constexpr std::int64_t kPiece = 0x7FFFFFFF;
  while (ms > 0) {
    const std::int64_t piece = std::min(ms, kPiece);
    win32::Sleep(static_cast<win32::DWORD>(piece));
    ms -= piece;
  }
}

AnsiString cSystemFunc::Execute(int func, const AnsiString& args, int) {
  switch (func) {
    case 0:  // Printf
    {
      const AnsiString text = SPrintf(args);
      if (ScrForm && ScrForm->Dout) ScrForm->Dout->Lines()->Add(text);
      return AnsiString();
    }
    case 1:  // InputBox
    {
      const AnsiString caption = TextArg(args, 0), prompt = TextArg(args, 1), def = TextArg(args, 2);
      return StringValue(InputBox(caption, prompt, def));
    }
    case 2:  // MsgBox
      return MessageDlg(Unquote(SPrintf(args)), mtConfirmation, TMsgDlgButtons{mbOK, mbCancel}, 0) == mrOk ? "1"
                                                                                                          : "0";
    case 3:  // ShowMsg
      ShowMessage(Unquote(SPrintf(args)));
      return AnsiString();
    case 4:  // StopOnError
      TheScrEng.StopOnError = GetArgInt(args, 0) != 0;
      return AnsiString();
    case 5: return MediaPlay(args);
    case 6: return MediaStop();
    case 7:  // Exit
    {
      const AnsiString text = Unquote(SPrintf(args));
      if (ScrForm) {
        if (!text.empty() && ScrForm->Dout) ScrForm->Dout->Lines()->Add(text);
        ScrForm->SetRunMode(false);
      }
      return AnsiString();
    }
    case 8: return Store(args);
    case 9: return Restore(args);
    case 10:  // ClearData
      TIniFile(TMainForm::ProgramIniPath()).EraseSection(kSection);
      return AnsiString();
    case 11:  // ClearVariable
      if (Owner) Owner->ClearVariables();
      return AnsiString();
    case 12:  // Left
    {
      const AnsiString s = TextArg(args, 0);
      return StringValue(s.substr(0, Clamp(GetArgInt(args, 1), s.size())));
    }
    case 13:  // Right
    {
      const AnsiString s = TextArg(args, 0);
      const std::size_t n = Clamp(GetArgInt(args, 1), s.size());
      return StringValue(s.substr(s.size() - n));
    }
    case 14:  // Mid
    {
      const AnsiString s = TextArg(args, 0);
      std::int64_t start = GetArgInt(args, 1);
      const std::int64_t count = GetArgInt(args, 2);
      if (start < 1) start = 1;
      if (count < 1 || start > static_cast<std::int64_t>(s.size())) return StringValue(AnsiString());
      const std::size_t from = static_cast<std::size_t>(start - 1);
      return StringValue(s.substr(from, Clamp(count, s.size() - from)));
    }
    case 15: return IntToStr(static_cast<std::int64_t>(TextArg(args, 0).size()));  // Len
    case 16: return StringValue(::Trim(TextArg(args, 0)));                         // Trim
    case 17:  // SPrintf: a string value, so a text result stays text
      return StringValue(SPrintf(args));
    case 18:  // Value
    {
      const AnsiString s = TextArg(args, 0);
      std::size_t i = 0;
      while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
      return FloatToStr(sEquation::NumericValue(std::string_view(s).substr(i)) + 0.0);
    }
    case 19:  // Ascii
    {
      const AnsiString s = TextArg(args, 0);
      return IntToStr(s.empty() ? 0 : static_cast<unsigned char>(s[0]));
    }
    case 20: return StringValue(AnsiString(1, static_cast<char>(GetArgInt(args, 0) & 0xFF)));  // Chr
    case 21: return SelectFile(args);
    case 22: return Open(TextArg(args, 0), false);
    case 23: return Open(TextArg(args, 0), true);
    case 24:  // Close
    {
      const int handle = GetArgInt(args, 0);
      auto it = files_.find(handle);
      if (handle == 0 || it == files_.end()) {
        SetError(kInvalidHandle);
        return AnsiString();
      }
      const bool written = it->second->Close();
      files_.erase(it);
      if (!written) SetError(kWriteError);
      return AnsiString();
    }
    case 25: return Gets(args);
    case 26: return Getc(args);
    case 27: return Put(args, false);
    case 28: return Put(args, true);
    case 29: return StringValue(DateTimeText());
    case 30: return IntToStr(Rand());
    case 31: Sleep64(static_cast<std::int64_t>(GetArgInt(args, 0)) * 1000); return AnsiString();  // Delay_s
    case 32: Sleep64(GetArgInt(args, 0)); return AnsiString();                                   // Delay_ms
    default:
      if (Owner) Owner->ErrorText = "Undefind function call.";
      return AnsiString();
  }
}

// ------------------------------------------------------------ variables

AnsiString cSystemFunc::Store(const AnsiString& args) {
  if (!Owner) return AnsiString();
  TIniFile ini(TMainForm::ProgramIniPath());
  bool refused = false;
  for (const AnsiString& name : Items(args)) {
    if (name.empty()) continue;
    const AnsiString value = Owner->GetValue(name);
    // A name or value the INI file would not give back as it stands would
    // add or change other keys, or come back altered: not written.
    if (!StorableName(name) || !StorableValue(value)) {
      refused = true;
      continue;
    }
    ini.WriteString(kSection, name, value);
  }
  if (refused) SetError(kStoreError);
  return AnsiString();
}

AnsiString cSystemFunc::Restore(const AnsiString& args) {
  const TIniFile ini(TMainForm::ProgramIniPath());
  for (const AnsiString& name : Items(args))
    if (!name.empty()) SetTextVariable(name, ini.ReadString(kSection, name, "0"));
  return AnsiString();
}

// ------------------------------------------------------------ files

AnsiString cSystemFunc::Open(const AnsiString& path, bool write) {
  // Plain files only: no device names and nothing a NUL would cut short;
  // the open itself refuses whatever is not a plain file.
  if (path.empty() || path.find('\0') != AnsiString::npos || IsDeviceName(path)) return "0";
  if (nextHandle_ == INT32_MAX) return "0";
  std::unique_ptr<TextFile> file;
  if (write) {
    file = std::make_unique<TextFile>();
    if (!file->Create(win32::FileSystemName(path))) return "0";
  } else {
    const win32::HANDLE h = win32::CreateFileA(path.c_str(), win32::GENERIC_READ, win32::FILE_SHARE_READ, nullptr,
                                               win32::OPEN_EXISTING, win32::FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == win32::INVALID_HANDLE_VALUE) return "0";
    file = std::make_unique<TextFile>(h);
  }
  const int handle = nextHandle_++;
  files_[handle] = std::move(file);
  return IntToStr(handle);
}

cSystemFunc::TextFile* cSystemFunc::Find(int handle) {
  auto it = files_.find(handle);
  return it == files_.end() ? nullptr : it->second.get();
}

AnsiString cSystemFunc::Gets(const AnsiString& args) {
  TextFile* f = Find(GetArgInt(args, 0));
  const AnsiString name = GetArgText(args, 1);
  AnsiString line;
  if (!f || f->Writing() || !f->ReadLine(line, kMaxLine)) {
    SetTextVariable(name, AnsiString());
    return "1";
  }
  SetTextVariable(name, line);
  return "0";
}

AnsiString cSystemFunc::Getc(const AnsiString& args) {
  TextFile* f = Find(GetArgInt(args, 0));
  const AnsiString name = GetArgText(args, 1);
  if (!f || f->Writing()) {
    SetTextVariable(name, AnsiString());
    return "1";
  }
  const int c = f->GetChar();
  SetTextVariable(name, AnsiString(1, static_cast<char>(c < 0 ? 0xFF : c)));
  return c < 0 ? "1" : "0";
}

AnsiString cSystemFunc::Put(const AnsiString& args, bool oneByte) {
  TextFile* f = Find(GetArgInt(args, 0));
  AnsiString s = TextArg(args, 1);
  if (oneByte && s.size() > 1) s.resize(1);
  return f && f->Writing() && f->Write(s) ? "0" : "1";
}

// ------------------------------------------------------------ window

AnsiString cSystemFunc::MediaPlay(const AnsiString& args) {
  const AnsiString file = TextArg(args, 0);
  try {
    TMediaPlayer* p = ScrForm ? ScrForm->MPlay : nullptr;
    if (!p) throw EMCIDeviceError("no media player");
    if (p->Mode() == mpPlaying) p->Stop();
    p->SetFileName(file);
    p->Open();
    p->Play();
  } catch (const Exception&) {
    // The statement fails; @LastError stays as it was.
    if (Owner) Owner->ErrorText = "Media Play Error.";
  }
  return AnsiString();
}

AnsiString cSystemFunc::MediaStop() {
  try {
    TMediaPlayer* p = ScrForm ? ScrForm->MPlay : nullptr;
    if (!p) throw EMCIDeviceError("no media player");
    if (p->Mode() == mpPlaying) p->Stop();
    p->Close();
  } catch (const Exception&) {
    if (Owner) Owner->ErrorText = "Media Stop Error.";
  }
  return AnsiString();
}

AnsiString cSystemFunc::SelectFile(const AnsiString& args) {
  const AnsiString title = TextArg(args, 0), filter = TextArg(args, 1);
  TOpenDialog* d = ScrForm ? ScrForm->OpenDialog : nullptr;
  if (!d) return StringValue(AnsiString());
  d->SetTitle(title);
  d->SetFilter(filter.empty() ? AnsiString(kAllFiles) : filter);
  return StringValue(d->Execute() ? d->FileName() : AnsiString());
}
