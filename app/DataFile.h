// Data files of the edit buffer: Intel HEX, Motorola S-record and raw binary,
// chosen by the file name's extension. Paths are ANSI (Shift-JIS) texts.
#pragma once

#include <functional>

#include "platform/win32/ansi.h"

// Value of the n hex digits at text, most significant first. A character that
// is not a hex digit counts as 0; the readers check every digit themselves.
unsigned HexValue(const char* text, int n);

// One load or save, built on the stack around the edit buffer.
class cDataFile {
 public:
  unsigned char* buffer = nullptr;  // the edit buffer
  int size = 0;                     // its size in bytes
  int highest = 0;                  // end address (last + 1) of the data the loader placed
  long long beyond = 0;             // bytes of the file at or past the buffer's end: dropped

  // ".hex" Intel HEX, ".s"/".mot" S-record, anything else binary. opened runs
  // once the file is open and before any byte is placed, so a caller can clear
  // the buffer only when the load really starts.
  bool LoadFileByExt(const AnsiString& path, const std::function<void()>& opened = {});
  // The whole buffer; ".txt" goes to the text-dump saver.
  bool SaveFileByExt(const AnsiString& path) const;

  bool ReadIntelHex(const AnsiString& path);
  bool ReadSRecord(const AnsiString& path);
  bool ReadBinary(const AnsiString& path);

  // Writers replace the target only once the whole file is written: a failed
  // save leaves an existing file as it was.
  static bool WriteIntelHex(const AnsiString& path, const unsigned char* buffer, int size);
  static bool WriteSRecord(const AnsiString& path, const unsigned char* buffer, int size);
  static bool WriteBinary(const AnsiString& path, const unsigned char* buffer, int size);

  // The ".txt" save writes the hex dump that the print preview builds; the
  // preview registers its saver here. Without one a ".txt" save fails.
  using TextDumpSaver = std::function<bool(const AnsiString& path)>;
  static void SetTextDumpSaver(TextDumpSaver saver);
};

// The file name without its folder ('\' and '/' both end a folder; Shift-JIS
// trail bytes are not taken for separators).
AnsiString DataFileName(const AnsiString& path);
