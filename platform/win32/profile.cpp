// The private-profile (INI) functions. Files are bytes (Shift-JIS); names
// match regardless of ASCII case; a parsed copy of each file is kept while
// the file does not change, since device INI files are read key by key.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "plain_file.h"
#include "profile_batch.h"
#include "replacing_file.h"
#include "win32.h"

namespace win32 {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// ASCII case folding that leaves the trail bytes of double-byte characters alone.
std::string Fold(std::string_view s) {
  std::string out(s);
  for (size_t i = 0; i < out.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(out[i]);
    if (IsDBCSLeadByte(c)) {
      ++i;
      continue;
    }
    if (c >= 'A' && c <= 'Z') out[i] = static_cast<char>(c + 32);
  }
  return out;
}

struct Line {
  enum Kind { Other, Section, Entry } kind = Other;
  std::string text;   // the line as it stands, without its line end
  std::string name;   // section or key name as written
  std::string folded;
  std::string value;  // entry value, trimmed, quotes removed
};

struct Parsed {
  std::vector<Line> lines;
  std::string eol = "\r\n";
  bool endsWithEol = true;
  bool dirty = false;  // written since it was read
};

Line ParseLine(std::string text) {
  Line line;
  line.text = std::move(text);
  std::string_view t = Trim(line.text);
  if (t.empty() || t.front() == ';') return line;
  if (t.front() == '[') {
    size_t close = t.find(']');
    std::string_view name = Trim(t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    line.kind = Line::Section;
    line.name = std::string(name);
  } else {
    size_t eq = t.find('=');
    line.kind = Line::Entry;
    line.name = std::string(Trim(t.substr(0, eq)));
    if (eq != std::string_view::npos) {
      std::string_view v = Trim(t.substr(eq + 1));
      if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
      line.value = std::string(v);
    }
  }
  line.folded = Fold(line.name);
  return line;
}

std::shared_ptr<Parsed> Parse(const std::string& content) {
  auto p = std::make_shared<Parsed>();
  size_t firstNl = content.find('\n');
  if (firstNl != std::string::npos && (firstNl == 0 || content[firstNl - 1] != '\r')) p->eol = "\n";
  size_t start = 0;
  while (start < content.size()) {
    size_t nl = content.find('\n', start);
    std::string text = content.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (!text.empty() && text.back() == '\r') text.pop_back();
    p->lines.push_back(ParseLine(std::move(text)));
    if (nl == std::string::npos) {
      p->endsWithEol = false;
      break;
    }
    start = nl + 1;
  }
  return p;
}

struct Signature {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = -1;
  std::int64_t mtimeNs = 0;
  bool operator==(const Signature&) const = default;
};

bool Stat(const std::string& path, Signature* sig, bool* isDir) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  sig->dev = st.st_dev;
  sig->ino = st.st_ino;
  sig->size = st.st_size;
  sig->mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  *isDir = S_ISDIR(st.st_mode);
  return true;
}

// The file a write starts from. The new file holds every other key of the
// old one, so a file that is there but cannot be read is left as it is
// (nullopt, the last error set); a missing one starts empty.
std::optional<Parsed> ReadForWrite(const std::string& path) {
  std::string content;
  if (const int error = ReadPlainFile(path, content); error != 0 && error != ENOENT) {
    SetLastError(ErrorFromErrno(error));
    return std::nullopt;
  }
  return *Parse(content);
}

class ProfileCache {
 public:
  std::shared_ptr<const Parsed> Load(const std::string& path) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (auto it = batches_.find(path); it != batches_.end()) return std::make_shared<Parsed>(it->second);
    }
    Signature sig;
    bool isDir = false;
    if (!Stat(path, &sig, &isDir) || isDir) return std::make_shared<Parsed>();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = files_.find(path);
      if (it != files_.end() && it->second.sig == sig) return it->second.parsed;
    }
    std::string content;
    ReadPlainFile(path, content);  // a file that cannot be read gives every default
    auto parsed = Parse(content);
    std::lock_guard<std::mutex> lock(mutex_);
    if (files_.size() > 64) files_.clear();
    files_[path] = {sig, parsed};
    return parsed;
  }
  void Forget(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    files_.erase(path);
  }
  // Read-modify-write of one file by this process goes one at a time.
  std::mutex& WriteMutex() { return writeMutex_; }

  // A file's copy that writes change in memory until the batch ends; reads
  // see it. Called with the write mutex held.
  Parsed* Batch(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = batches_.find(path);
    return it == batches_.end() ? nullptr : &it->second;
  }
  // False (and the last error set) when the file is there but cannot be
  // read: no batch then, so each write fails as it would alone.
  bool BeginBatch(const std::string& path) {
    Forget(path);
    std::optional<Parsed> p = ReadForWrite(path);
    if (!p) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    batches_.emplace(path, std::move(*p));
    return true;
  }
  std::optional<Parsed> EndBatch(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = batches_.find(path);
    if (it == batches_.end()) return std::nullopt;
    std::optional<Parsed> p(std::move(it->second));
    batches_.erase(it);
    files_.erase(path);
    return p;
  }

 private:
  struct Entry {
    Signature sig;
    std::shared_ptr<const Parsed> parsed;
  };
  std::mutex mutex_;
  std::mutex writeMutex_;
  std::unordered_map<std::string, Entry> files_;
  std::unordered_map<std::string, Parsed> batches_;
};

ProfileCache& Cache() {
  static ProfileCache* cache = new ProfileCache;  // kept through exit: plug-ins read INI files while unloading
  return *cache;
}

// Calls f(line) for every entry of every section named section (folded).
template <class F>
void ForEachEntry(const Parsed& p, const std::string& section, F f) {
  bool in = false;
  for (const Line& line : p.lines) {
    if (line.kind == Line::Section) in = line.folded == section;
    else if (in && line.kind == Line::Entry && f(line)) return;
  }
}

// Copies a list of names, each ending in '\0', plus a final '\0'; Windows
// rules for a buffer that is too small (return size - 2).
DWORD CopyList(const std::vector<std::string>& names, LPSTR out, DWORD size) {
  if (!out || size == 0) return 0;
  std::string all;
  for (const auto& name : names) {
    all += name;
    all += '\0';
  }
  if (all.size() + 1 <= size) {
    std::memcpy(out, all.data(), all.size());
    out[all.size()] = '\0';
    if (all.empty() && size > 1) out[1] = '\0';
    return static_cast<DWORD>(all.size());
  }
  if (size == 1) {
    out[0] = '\0';
    return 0;
  }
  std::memcpy(out, all.data(), size - 2);
  out[size - 2] = '\0';
  out[size - 1] = '\0';
  return size - 2;
}

DWORD CopyValue(std::string_view value, LPSTR out, DWORD size) {
  if (!out || size == 0) return 0;
  DWORD n = static_cast<DWORD>(std::min<size_t>(value.size(), size - 1));
  std::memcpy(out, value.data(), n);
  out[n] = '\0';
  return n;
}

std::vector<std::string> SectionNames(const Parsed& p) {
  std::vector<std::string> names, seen;
  for (const Line& line : p.lines) {
    if (line.kind != Line::Section) continue;
    if (std::find(seen.begin(), seen.end(), line.folded) != seen.end()) continue;
    seen.push_back(line.folded);
    names.push_back(line.name);
  }
  return names;
}

std::vector<std::string> KeyNames(const Parsed& p, const std::string& section) {
  std::vector<std::string> names, seen;
  ForEachEntry(p, section, [&](const Line& line) {
    if (std::find(seen.begin(), seen.end(), line.folded) == seen.end()) {
      seen.push_back(line.folded);
      names.push_back(line.name);
    }
    return false;
  });
  return names;
}

std::string NoLineBreaks(std::string s) {
  for (char& c : s)
    if (c == '\r' || c == '\n') c = ' ';
  return s;
}

// Replaces the file whole, so it is never seen half-written; the system
// cache keeps it until a flush.
bool ReplaceFile(const std::string& path, const std::string& content) {
  ReplacingFile file;
  if (!file.Open(path)) {
    SetLastError(file.Error() == ENOENT ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED);
    return false;
  }
  if (!file.Write(content.data(), content.size()) || !file.Commit(ReplacingFile::Sync::Cached)) {
    SetLastError(ERROR_WRITE_FAULT);
    return false;
  }
  return true;
}

std::string Serialize(const Parsed& p) {
  std::string out;
  for (size_t i = 0; i < p.lines.size(); ++i) {
    out += p.lines[i].text;
    if (i + 1 < p.lines.size() || p.endsWithEol) out += p.eol;
  }
  return out;
}

// A folder, or a file without write permission (read-only, whoever runs
// us), stays as it is: the file is replaced whole, which the folder alone
// would allow.
bool MayReplace(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return true;
  if (S_ISDIR(st.st_mode) || (st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return true;
}

// One write with the rules of WritePrivateProfileStringA: no key erases the
// section, no value erases the key, a new key goes after the last line of
// its section, a new section at the end of the file.
void ApplyWrite(Parsed& p, LPCSTR section, LPCSTR key, LPCSTR value) {
  const std::string sectionName = NoLineBreaks(std::string(Trim(section)));
  const std::string folded = Fold(sectionName);
  if (!key) {
    // Erase every occurrence of the section with its lines.
    std::vector<Line> kept;
    bool in = false;
    for (Line& line : p.lines) {
      if (line.kind == Line::Section) in = line.folded == folded;
      if (!in) kept.push_back(std::move(line));
    }
    p.lines = std::move(kept);
  } else {
    const std::string keyName = NoLineBreaks(std::string(Trim(key)));
    const std::string foldedKey = Fold(keyName);
    ptrdiff_t found = -1, sectionAt = -1, lastInSection = -1;
    bool in = false;
    for (size_t i = 0; i < p.lines.size(); ++i) {
      const Line& line = p.lines[i];
      if (line.kind == Line::Section) {
        in = line.folded == folded;
        if (in && sectionAt < 0) sectionAt = lastInSection = static_cast<ptrdiff_t>(i);
        continue;
      }
      if (!in) continue;
      if (line.kind == Line::Entry && line.folded == foldedKey && found < 0) found = static_cast<ptrdiff_t>(i);
      if (!Trim(line.text).empty() && sectionAt >= 0 && lastInSection >= sectionAt) lastInSection = static_cast<ptrdiff_t>(i);
    }
    if (!value) {
      if (found >= 0) p.lines.erase(p.lines.begin() + found);
    } else {
      const std::string v = NoLineBreaks(value);
      if (found >= 0) {
        Line& line = p.lines[static_cast<size_t>(found)];
        line = ParseLine(line.name + "=" + v);
      } else if (sectionAt >= 0) {
        p.lines.insert(p.lines.begin() + lastInSection + 1, ParseLine(keyName + "=" + v));
      } else {
        if (!p.lines.empty() && !Trim(p.lines.back().text).empty()) p.lines.push_back(ParseLine(""));
        p.lines.push_back(ParseLine("[" + sectionName + "]"));
        p.lines.push_back(ParseLine(keyName + "=" + v));
      }
    }
  }
  p.endsWithEol = true;
  p.dirty = true;
}

}  // namespace

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR returned, DWORD size,
                               LPCSTR fileName) {
  if (!fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto parsed = Cache().Load(FileSystemName(fileName));
  if (!section) return CopyList(SectionNames(*parsed), returned, size);
  const std::string folded = Fold(Trim(section));
  if (!key) return CopyList(KeyNames(*parsed, folded), returned, size);
  const std::string foldedKey = Fold(Trim(key));
  const std::string* found = nullptr;
  ForEachEntry(*parsed, folded, [&](const Line& line) {
    if (line.folded != foldedKey) return false;
    found = &line.value;
    return true;
  });
  if (found) return CopyValue(*found, returned, size);
  SetLastError(ERROR_FILE_NOT_FOUND);
  return CopyValue(Trim(defaultValue ? defaultValue : ""), returned, size);
}

UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, int defaultValue, LPCSTR fileName) {
  char buf[64];
  if (GetPrivateProfileStringA(section, key, "", buf, sizeof buf, fileName) == 0) return static_cast<UINT>(defaultValue);
  // Decimal with an optional sign; what follows the digits is ignored.
  const char* s = buf;
  bool negative = false;
  if (*s == '-' || *s == '+') negative = *s++ == '-';
  long long v = 0;
  while (*s >= '0' && *s <= '9') {
    v = v * 10 + (*s++ - '0');
    if (v > 0x7FFFFFFFLL) {
      v = 0x7FFFFFFFLL + (negative ? 1 : 0);
      break;
    }
  }
  return static_cast<UINT>(static_cast<int>(negative ? -v : v));
}

DWORD GetPrivateProfileSectionNamesA(LPSTR returned, DWORD size, LPCSTR fileName) {
  return GetPrivateProfileStringA(nullptr, nullptr, nullptr, returned, size, fileName);
}

DWORD GetPrivateProfileSectionA(LPCSTR section, LPSTR returned, DWORD size, LPCSTR fileName) {
  if (!section || !fileName) return 0;
  auto parsed = Cache().Load(FileSystemName(fileName));
  std::vector<std::string> lines;
  ForEachEntry(*parsed, Fold(Trim(section)), [&](const Line& line) {
    lines.push_back(line.name + "=" + line.value);
    return false;
  });
  return CopyList(lines, returned, size);
}

BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName) {
  // No section, key or value: flush the file. Writes replace the file whole
  // but leave it to the system cache; a caller whose setting must survive a
  // power cut (a serial-number counter) flushes after writing.
  if (!section && !key && !value && fileName) {
    const std::string path = FileSystemName(fileName);
    std::lock_guard<std::mutex> writeLock(Cache().WriteMutex());
    if (const int error = SyncToDisk(path); error != 0) {
      SetLastError(error == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_WRITE_FAULT);
      return FALSE;
    }
    return TRUE;
  }
  if (!section || !fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string path = FileSystemName(fileName);
  std::lock_guard<std::mutex> writeLock(Cache().WriteMutex());
  if (!MayReplace(path)) return FALSE;
  if (Parsed* batch = Cache().Batch(path)) {
    ApplyWrite(*batch, section, key, value);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
  }
  Cache().Forget(path);
  std::optional<Parsed> p = ReadForWrite(path);
  if (!p) return FALSE;
  ApplyWrite(*p, section, key, value);
  if (!ReplaceFile(path, Serialize(*p))) return FALSE;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

ProfileBatch::ProfileBatch(LPCSTR fileName) : path_(FileSystemName(fileName ? fileName : "")) {
  if (!fileName) return;
  std::lock_guard<std::mutex> writeLock(Cache().WriteMutex());
  if (Cache().Batch(path_)) return;
  open_ = Cache().BeginBatch(path_);
}

ProfileBatch::~ProfileBatch() { Commit(); }

BOOL ProfileBatch::Commit() {
  if (!open_) return TRUE;
  open_ = false;
  std::lock_guard<std::mutex> writeLock(Cache().WriteMutex());
  std::optional<Parsed> p = Cache().EndBatch(path_);
  if (!p || !p->dirty) return TRUE;
  if (!MayReplace(path_) || !ReplaceFile(path_, Serialize(*p))) return FALSE;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

}  // namespace win32
