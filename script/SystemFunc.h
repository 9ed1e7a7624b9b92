// The system script library: output to the script window, message and input
// boxes, media, variables kept in the program INI file, text functions, a
// file chooser, text files, date and time, random numbers and delays.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "script/ExtFunc.h"

class cSystemFunc : public cExtFunc {
 public:
  explicit cSystemFunc(sEquation* owner);
  // Closes every file scripts left open.
  ~cSystemFunc() override;

  AnsiString Execute(int func, const AnsiString& args, int argc) override;

  // The text of SPrintf, also shown by Printf, MsgBox, ShowMsg and Exit.
  AnsiString SPrintf(const AnsiString& args);
  // Next value 0..32767 of the library's generator.
  int Rand();
  // Open files (for tests and the program's end).
  int OpenFileCount() const { return static_cast<int>(files_.size()); }

  // Longest line piece Gets returns, line end included.
  static constexpr std::size_t kMaxLine = 1023;
  // Room of the formatted text, terminator included.
  static constexpr std::size_t kFormatArea = 256;
  // Arguments the formatter takes at most.
  static constexpr std::size_t kMaxFormatArgs = 100;

  class TextFile;

 private:
  // Items of an argument list, cut at commas outside quotes; an empty last
  // item is dropped.
  static std::vector<AnsiString> Items(const AnsiString& args);
  // A string value: the text in double quotes, always closed.
  static AnsiString StringValue(const AnsiString& text);
  void SetTextVariable(const AnsiString& name, const AnsiString& text);
  AnsiString TextArg(const AnsiString& args, int n);

  AnsiString Store(const AnsiString& args);
  AnsiString Restore(const AnsiString& args);
  AnsiString Open(const AnsiString& path, bool write);
  TextFile* Find(int handle);
  AnsiString Gets(const AnsiString& args);
  AnsiString Getc(const AnsiString& args);
  AnsiString Put(const AnsiString& args, bool oneByte);
  AnsiString MediaPlay(const AnsiString& args);
  AnsiString MediaStop();
  AnsiString SelectFile(const AnsiString& args);
  static void Sleep64(std::int64_t ms);

  std::map<int, std::unique_ptr<TextFile>> files_;
  int nextHandle_ = 1;  // handles are never used twice
  std::uint32_t seed_ = 1;
};

extern cSystemFunc SystemFunc;
