/*
 * Reads and writes an INI file through the Win32 private-profile calls, using the file name as the
 * only state. Integer and boolean values are stored as text on top of ReadString and WriteString.
 * Section and key listings share ReadList, which grows its buffer until the whole list fits.
 * Existence checks and "key=value" listings are built from those listings and per-key reads, so
 * each one reads the file again. Writes that the API reports as failed raise EIniFileException.
 */
#include "vcl/IniFiles.h"

#include <vector>

#include "platform/win32/win32.h"

using namespace win32;

// GetPrivateProfileStringA copies the value, or def when the key is missing, and returns the count
// copied without the terminator. The result is built from that count, so a longer value comes back
// cut to fit the 2048-byte buffer.
AnsiString TIniFile::ReadString(const AnsiString& section, const AnsiString& key, const AnsiString& def) const {
  char buffer[2048];
  const DWORD n = GetPrivateProfileStringA(section.c_str(), key.c_str(), def.c_str(), buffer, sizeof buffer,
                                           fileName_.c_str());
  return AnsiString(buffer, n);
}

int TIniFile::ReadInteger(const AnsiString& section, const AnsiString& key, int def) const {
  AnsiString s = ReadString(section, key, "");
  // "0x1F" is rewritten to "$1F", the hex form StrToIntDef reads. A bare "0x" has size 2, is left
  // as it is and gives def.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s = "$" + s.substr(2);
  return StrToIntDef(s, def);
}

bool TIniFile::ReadBool(const AnsiString& section, const AnsiString& key, bool def) const {
  // The default goes in as 1 or 0, so a missing or non-numeric key yields def. Any other integer,
  // such as "-1" or "2", reads as true.
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void TIniFile::WriteFailed() const { throw EIniFileException("Unable to write to " + fileName_); }

void TIniFile::WriteString(const AnsiString& section, const AnsiString& key, const AnsiString& value) {
  if (!WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), fileName_.c_str())) WriteFailed();
}

void TIniFile::UpdateFile() {
  // Passing null for section, key and value makes the API flush its cached writes to the file.
  if (!WritePrivateProfileStringA(nullptr, nullptr, nullptr, fileName_.c_str())) WriteFailed();
}

void TIniFile::WriteInteger(const AnsiString& section, const AnsiString& key, int value) {
  WriteString(section, key, IntToStr(value));
}

void TIniFile::WriteBool(const AnsiString& section, const AnsiString& key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

void TIniFile::ReadList(const char* section, TStrings* out) const {
  // The list comes back as names each ending in '\0'; grow until it fits.
  std::vector<char> buffer(16384);
  for (;;) {
    // With a null key the API lists key names, and with a null section it lists section names.
    // Each name ends in '\0' and a final '\0' closes the list.
    const DWORD n = GetPrivateProfileStringA(section, nullptr, nullptr, buffer.data(),
                                             static_cast<DWORD>(buffer.size()), fileName_.c_str());
    // When the list does not fit, the API returns the buffer size minus 2, so a smaller count
    // means the list is complete. Past 64 MiB the buffer stops growing and the truncated list is
    // parsed.
    if (n + 2 < buffer.size() || buffer.size() > (64u << 20)) {
      out->BeginUpdate();
      out->Clear();
      size_t i = 0;
      // Each name is taken up to its terminator. An empty name ends the walk.
      while (i < n && buffer[i]) {
        const AnsiString name(&buffer[i]);
        out->Add(name);
        i += name.size() + 1;
      }
      out->EndUpdate();
      return;
    }
    // The buffer grows 16 KiB, then 64 KiB, 256 KiB and so on, and the read is repeated.
    buffer.resize(buffer.size() * 4);
  }
}

void TIniFile::ReadSection(const AnsiString& section, TStrings* keys) const { ReadList(section.c_str(), keys); }

void TIniFile::ReadSections(TStrings* sections) const { ReadList(nullptr, sections); }

void TIniFile::ReadSectionValues(const AnsiString& section, TStrings* values) const {
  TStringList keys;
  ReadSection(section, &keys);
  values->BeginUpdate();
  values->Clear();
  // Each value is read with its own ReadString, so it is cut at 2047 characters. A value that
  // vanished between the two reads shows as empty.
  for (int i = 0; i < keys.Count(); ++i) values->Add(keys[i] + "=" + ReadString(section, keys[i], ""));
  values->EndUpdate();
}

void TIniFile::EraseSection(const AnsiString& section) {
  // A null key deletes the whole section.
  if (!WritePrivateProfileStringA(section.c_str(), nullptr, nullptr, fileName_.c_str())) WriteFailed();
}

void TIniFile::DeleteKey(const AnsiString& section, const AnsiString& key) {
  // A null value deletes the key. The result is not checked, so this never raises.
  WritePrivateProfileStringA(section.c_str(), key.c_str(), nullptr, fileName_.c_str());
}

bool TIniFile::SectionExists(const AnsiString& section) const {
  TStringList keys;
  ReadSection(section, &keys);
  // A section that exists but holds no keys reports false.
  return keys.Count() > 0;
}

bool TIniFile::ValueExists(const AnsiString& section, const AnsiString& key) const {
  TStringList keys;
  ReadSection(section, &keys);
  return keys.IndexOf(key) >= 0;
}
