// The INI file class on the private-profile functions: every call reads or
// writes the file at once; nothing is held between calls.
#pragma once

#include "platform/win32/ansi.h"
#include "vcl/Classes.h"
#include "vcl/SysUtils.h"

class EIniFileException : public Exception {
 public:
  using Exception::Exception;
};

class TIniFile : public TObject {
 public:
  explicit TIniFile(const AnsiString& fileName) : fileName_(fileName) {}
  const AnsiString& FileName() const { return fileName_; }

  // Text values are read up to 2047 characters.
  AnsiString ReadString(const AnsiString& section, const AnsiString& key, const AnsiString& def) const;
  // The class library's text-to-integer conversion; "0x" hex is accepted;
  // anything else that is not an integer gives the default.
  int ReadInteger(const AnsiString& section, const AnsiString& key, int def) const;
  // Non-zero is true.
  bool ReadBool(const AnsiString& section, const AnsiString& key, bool def) const;
  // Writes raise EIniFileException when the file cannot be written.
  void WriteString(const AnsiString& section, const AnsiString& key, const AnsiString& value);
  void WriteInteger(const AnsiString& section, const AnsiString& key, int value);
  // Written as 1 and 0.
  void WriteBool(const AnsiString& section, const AnsiString& key, bool value);

  // Key names of a section, in file order.
  void ReadSection(const AnsiString& section, TStrings* keys) const;
  void ReadSections(TStrings* sections) const;
  // "key=value" lines of a section.
  void ReadSectionValues(const AnsiString& section, TStrings* values) const;
  void EraseSection(const AnsiString& section);
  void DeleteKey(const AnsiString& section, const AnsiString& key);
  bool SectionExists(const AnsiString& section) const;
  bool ValueExists(const AnsiString& section, const AnsiString& key) const;
  // Puts what was written on the disk (raises when it cannot).
  void UpdateFile();

 private:
  void ReadList(const char* section, TStrings* out) const;
  [[noreturn]] void WriteFailed() const;
  AnsiString fileName_;
};
