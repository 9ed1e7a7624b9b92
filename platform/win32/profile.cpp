// The private-profile (INI) functions. Files are bytes (Shift-JIS); names
// match regardless of ASCII case. A parsed copy of each file, with an index
// of its sections and keys, is kept while the file does not change, since
// program and language files are read key by key; a reader of many keys at
// once (the device INI files) takes a ProfileView and checks the file once.
// A write reads the file anew under a lock that the writers of other
// processes respect, changes it and replaces it whole; reads take no lock.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "plain_file.h"
#include "profile_batch.h"
#include "profile_view.h"
#include "replacing_file.h"
#include "win32.h"

namespace win32 {
namespace {

// Far larger than any INI file: a file beyond it is refused, not read.
constexpr std::size_t kMaxFileBytes = std::size_t{64} << 20;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

unsigned char FoldAscii(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

// Names are equal with ASCII case folded; the trail bytes of double-byte
// characters compare as they are. Nothing folded is ever stored.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (AnsiCharBytes(a, i) == 2) {
      if (x != y || a[i + 1] != b[i + 1]) return false;
      ++i;
    } else if (FoldAscii(x) != FoldAscii(y)) {
      return false;
    }
  }
  return true;
}

std::uint64_t Mix(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return h;
}

enum class Kind : std::uint8_t { Other, Section, Entry };

// What one line says, as views into its text.
struct LineView {
  Kind kind = Kind::Other;
  std::string_view name;   // section or key name as written
  std::string_view value;  // entry value, trimmed, quotes removed
};

LineView ParseLine(std::string_view text) {
  LineView line;
  const std::string_view t = Trim(text);
  if (t.empty() || t.front() == ';') return line;
  // A ']' or '=' is found as a character: a trail byte never ends a name.
  if (t.front() == '[') {
    const std::size_t close = FindAnsiChar(t, ']');
    line.kind = Kind::Section;
    line.name = Trim(t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
  } else {
    const std::size_t eq = FindAnsiChar(t, '=');
    line.kind = Kind::Entry;
    line.name = Trim(t.substr(0, eq));
    if (eq != std::string_view::npos) {
      std::string_view v = Trim(t.substr(eq + 1));
      if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
      line.value = v;
    }
  }
  return line;
}

// One call of WritePrivateProfileStringA: no key erases the section, no
// value erases the key.
struct Write {
  std::string section;
  std::optional<std::string> key, value;
};

// A file as line records over its bytes. The bytes are kept once; a line
// is an offset and a length; the index holds line numbers and compares
// names folded as it goes, so a parse costs a few bytes a line beyond the
// file itself.
class Parsed {
 public:
  Parsed() = default;
  // Lines only; reads need BuildIndex too.
  explicit Parsed(std::string content);

  bool tooLarge = false;  // the file was refused unread

  // Index of sections and keys. First match wins for duplicates, as a walk
  // through the lines would find them; sections of one name merge.
  void BuildIndex();
  static constexpr std::uint32_t kNone = UINT32_MAX;
  std::uint32_t FindSection(std::string_view name) const;
  std::optional<std::string_view> Find(std::uint32_t section, std::string_view key) const;
  // Sections in file order, each once, as its first line spells it.
  std::vector<std::string_view> SectionNames() const;
  // f(line number, line) for every entry of a section, in file order.
  template <class F>
  void ForEachEntry(std::uint32_t section, F f) const;
  bool IsFirstKey(std::uint32_t section, std::uint32_t line) const;

  void Apply(const Write& w);
  std::string Serialize() const;

 private:
  struct Line {
    std::uint32_t start;
    std::uint32_t length : 30;
    std::uint32_t kind : 2;
  };
  struct Header {
    std::uint32_t line;
    std::uint32_t next;  // next header of a section of the same name
  };
  struct KeySlot {
    std::uint32_t line = kNone;
    std::uint32_t section = kNone;
  };

  std::string_view Text(std::size_t i) const { return std::string_view(bytes_).substr(lines_[i].start, lines_[i].length); }
  Kind KindOf(std::size_t i) const { return static_cast<Kind>(lines_[i].kind); }
  LineView View(std::size_t i) const { return ParseLine(Text(i)); }
  std::string_view SectionName(std::uint32_t section) const { return View(headers_[sections_[section]].line).name; }
  std::size_t KeySlotOf(std::uint32_t section, std::string_view key) const;
  Line NewLine(std::string_view text);

  std::string bytes_;  // the file's bytes, then the texts of lines written since
  std::vector<Line> lines_;
  std::string eol_ = "\r\n";
  bool endsWithEol_ = true;
  std::vector<Header> headers_;         // section lines in file order
  std::vector<std::uint32_t> sections_;  // first header of each section name
  std::vector<std::uint32_t> sectionSlots_;
  std::vector<KeySlot> keySlots_;
};

Parsed::Parsed(std::string content) : bytes_(std::move(content)) {
  const std::string_view all(bytes_);
  const std::size_t firstNl = all.find('\n');
  if (firstNl != std::string_view::npos && (firstNl == 0 || all[firstNl - 1] != '\r')) eol_ = "\n";
  lines_.reserve(static_cast<std::size_t>(std::count(all.begin(), all.end(), '\n')) + 1);
  std::size_t start = 0;
  while (start < all.size()) {
    const std::size_t nl = all.find('\n', start);
    std::size_t end = nl == std::string_view::npos ? all.size() : nl;
    if (end > start && all[end - 1] == '\r') --end;
    const std::string_view text = all.substr(start, end - start);
    lines_.push_back({static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(text.size()),
                      static_cast<std::uint32_t>(ParseLine(text).kind)});
    if (nl == std::string_view::npos) {
      endsWithEol_ = false;
      break;
    }
    start = nl + 1;
  }
}

std::size_t PowerOfTwoAbove(std::size_t n) {
  std::size_t size = 16;
  while (size < n + n / 3 + 1) size *= 2;
  return size;
}

void Parsed::BuildIndex() {
  headers_.clear();
  sections_.clear();
  std::size_t entries = 0;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (KindOf(i) == Kind::Section) headers_.push_back({static_cast<std::uint32_t>(i), kNone});
    entries += KindOf(i) == Kind::Entry;
  }
  sectionSlots_.assign(PowerOfTwoAbove(headers_.size()), kNone);
  std::vector<std::uint32_t> sectionOf(headers_.size()), lastHeader;
  const std::size_t sectionMask = sectionSlots_.size() - 1;
  for (std::uint32_t h = 0; h < headers_.size(); ++h) {
    const std::string_view name = View(headers_[h].line).name;
    std::size_t slot = Mix(FoldedNameHash(name)) & sectionMask;
    while (sectionSlots_[slot] != kNone && !SameName(SectionName(sectionSlots_[slot]), name)) slot = (slot + 1) & sectionMask;
    if (sectionSlots_[slot] == kNone) {
      sectionSlots_[slot] = static_cast<std::uint32_t>(sections_.size());
      sections_.push_back(h);
      lastHeader.push_back(h);
    } else {
      headers_[lastHeader[sectionSlots_[slot]]].next = h;
      lastHeader[sectionSlots_[slot]] = h;
    }
    sectionOf[h] = sectionSlots_[slot];
  }
  keySlots_.assign(PowerOfTwoAbove(entries), KeySlot{});
  for (std::uint32_t h = 0; h < headers_.size(); ++h) {
    const std::size_t end = h + 1 < headers_.size() ? headers_[h + 1].line : lines_.size();
    for (std::size_t i = headers_[h].line + 1; i < end; ++i) {
      if (KindOf(i) != Kind::Entry) continue;
      KeySlot& slot = keySlots_[KeySlotOf(sectionOf[h], View(i).name)];
      if (slot.line == kNone) slot = {static_cast<std::uint32_t>(i), sectionOf[h]};
    }
  }
}

// The slot that holds the key's first entry in the section, or the free
// slot where it would go.
std::size_t Parsed::KeySlotOf(std::uint32_t section, std::string_view key) const {
  const std::size_t mask = keySlots_.size() - 1;
  std::size_t slot = Mix(FoldedNameHash(key) + section * 0x9E3779B97F4A7C15ull) & mask;
  while (keySlots_[slot].line != kNone &&
         (keySlots_[slot].section != section || !SameName(View(keySlots_[slot].line).name, key)))
    slot = (slot + 1) & mask;
  return slot;
}

std::uint32_t Parsed::FindSection(std::string_view name) const {
  if (sectionSlots_.empty()) return kNone;
  const std::size_t mask = sectionSlots_.size() - 1;
  for (std::size_t slot = Mix(FoldedNameHash(name)) & mask; sectionSlots_[slot] != kNone; slot = (slot + 1) & mask)
    if (SameName(SectionName(sectionSlots_[slot]), name)) return sectionSlots_[slot];
  return kNone;
}

std::optional<std::string_view> Parsed::Find(std::uint32_t section, std::string_view key) const {
  if (section == kNone) return std::nullopt;
  const KeySlot& slot = keySlots_[KeySlotOf(section, key)];
  if (slot.line == kNone) return std::nullopt;
  return View(slot.line).value;
}

bool Parsed::IsFirstKey(std::uint32_t section, std::uint32_t line) const {
  return keySlots_[KeySlotOf(section, View(line).name)].line == line;
}

std::vector<std::string_view> Parsed::SectionNames() const {
  std::vector<std::string_view> names;
  names.reserve(sections_.size());
  for (std::uint32_t s = 0; s < sections_.size(); ++s) names.push_back(SectionName(s));
  return names;
}

template <class F>
void Parsed::ForEachEntry(std::uint32_t section, F f) const {
  if (section == kNone) return;
  for (std::uint32_t h = sections_[section]; h != kNone; h = headers_[h].next) {
    const std::size_t end = h + 1 < headers_.size() ? headers_[h + 1].line : lines_.size();
    for (std::size_t i = headers_[h].line + 1; i < end; ++i)
      if (KindOf(i) == Kind::Entry) f(static_cast<std::uint32_t>(i), View(i));
  }
}

Parsed::Line Parsed::NewLine(std::string_view text) {
  // Lines replaced in memory leave their old text behind; a file that
  // collects too much of it is packed again.
  if (bytes_.size() + text.size() > 2 * kMaxFileBytes) {
    std::string packed;
    for (Line& line : lines_) {
      const std::size_t start = packed.size();
      packed += std::string_view(bytes_).substr(line.start, line.length);
      line.start = static_cast<std::uint32_t>(start);
    }
    bytes_.swap(packed);
  }
  const Line line{static_cast<std::uint32_t>(bytes_.size()), static_cast<std::uint32_t>(text.size()),
                  static_cast<std::uint32_t>(ParseLine(text).kind)};
  bytes_ += text;
  return line;
}

// A write with the rules of WritePrivateProfileStringA: a new key goes after
// the last line of its section, a new section at the end of the file. The
// index is stale afterwards.
void Parsed::Apply(const Write& w) {
  const std::string_view section = w.section;
  if (!w.key) {
    // Erase every occurrence of the section with its lines.
    std::size_t kept = 0;
    bool in = false;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      if (KindOf(i) == Kind::Section) in = SameName(View(i).name, section);
      if (!in) lines_[kept++] = lines_[i];
    }
    lines_.resize(kept);
  } else {
    const std::string_view key = *w.key;
    std::ptrdiff_t found = -1, sectionAt = -1, lastInSection = -1;
    bool in = false;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      if (KindOf(i) == Kind::Section) {
        in = SameName(View(i).name, section);
        if (in && sectionAt < 0) sectionAt = lastInSection = static_cast<std::ptrdiff_t>(i);
        continue;
      }
      if (!in) continue;
      if (KindOf(i) == Kind::Entry && found < 0 && SameName(View(i).name, key)) found = static_cast<std::ptrdiff_t>(i);
      if (!Trim(Text(i)).empty()) lastInSection = static_cast<std::ptrdiff_t>(i);
    }
    if (!w.value) {
      if (found >= 0) lines_.erase(lines_.begin() + found);
    } else if (found >= 0) {
      const std::string text = std::string(View(static_cast<std::size_t>(found)).name) + "=" + *w.value;
      lines_[static_cast<std::size_t>(found)] = NewLine(text);
    } else if (sectionAt >= 0) {
      lines_.insert(lines_.begin() + lastInSection + 1, NewLine(std::string(key) + "=" + *w.value));
    } else {
      if (!lines_.empty() && !Trim(Text(lines_.size() - 1)).empty()) lines_.push_back(NewLine(""));
      lines_.push_back(NewLine("[" + w.section + "]"));
      lines_.push_back(NewLine(std::string(key) + "=" + *w.value));
    }
  }
  endsWithEol_ = true;
  headers_.clear();
  sections_.clear();
  sectionSlots_.clear();
  keySlots_.clear();
}

std::string Parsed::Serialize() const {
  std::size_t size = 0;
  for (const Line& line : lines_) size += line.length + eol_.size();
  std::string out;
  out.reserve(size);
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    out += Text(i);
    if (i + 1 < lines_.size() || endsWithEol_) out += eol_;
  }
  return out;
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
  if (const int error = ReadPlainFile(path, content, kMaxFileBytes); error != 0 && error != ENOENT) {
    SetLastError(ErrorFromErrno(error));
    return std::nullopt;
  }
  return Parsed(std::move(content));
}

std::shared_ptr<const Parsed> Indexed(Parsed parsed) {
  parsed.BuildIndex();
  return std::make_shared<const Parsed>(std::move(parsed));
}

class ProfileCache {
 public:
  std::shared_ptr<const Parsed> Load(const std::string& path) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (auto it = batches_.find(path); it != batches_.end()) {
        // Indexed when first read after a write: a batch of many writes
        // and no reads pays for one index, not one a write.
        Batch& batch = it->second;
        if (!batch.view) batch.view = Indexed(batch.file);
        return batch.view;
      }
    }
    Signature sig;
    bool isDir = false;
    if (!Stat(path, &sig, &isDir) || isDir) return Empty();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = files_.find(path);
      if (it != files_.end() && it->second.sig == sig) return it->second.parsed;
    }
    std::string content;
    // A file that cannot be read gives every default.
    const bool tooLarge = ReadPlainFile(path, content, kMaxFileBytes) == EFBIG;
    Parsed parsed(std::move(content));
    parsed.tooLarge = tooLarge;
    std::shared_ptr<const Parsed> indexed = Indexed(std::move(parsed));
    std::lock_guard<std::mutex> lock(mutex_);
    if (files_.size() > 64) files_.clear();
    files_[path] = {sig, indexed};
    return indexed;
  }
  void Forget(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    files_.erase(path);
  }
  // Writes of this process go one at a time; the lock on the file orders
  // them with other processes.
  std::mutex& WriteMutex() { return writeMutex_; }

  // The rest is called with the write mutex held.
  bool InBatch(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    return batches_.count(path) != 0;
  }
  // False (and the last error set) when the file is there but cannot be
  // read: no batch then, so each write fails as it would alone.
  bool BeginBatch(const std::string& path) {
    std::optional<Parsed> p = ReadForWrite(path);
    if (!p) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    batches_.emplace(path, Batch{std::move(*p), nullptr, {}});
    return true;
  }
  // Keeps w for the batch's commit and shows it to the reads meanwhile;
  // false when no batch is open for path.
  bool AddToBatch(const std::string& path, const Write& w) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = batches_.find(path);
    if (it == batches_.end()) return false;
    Batch& batch = it->second;
    batch.file.Apply(w);
    batch.view.reset();  // readers may still hold it; the next read makes another
    batch.writes.push_back(w);
    return true;
  }
  // The batch's writes; its view stays for the reads until DropBatch, so
  // none sees the old file while the commit replaces it.
  std::vector<Write> TakeBatchWrites(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = batches_.find(path);
    return it == batches_.end() ? std::vector<Write>() : std::move(it->second.writes);
  }
  void DropBatch(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    batches_.erase(path);
    files_.erase(path);
  }

 private:
  static std::shared_ptr<const Parsed> Empty() {
    static const std::shared_ptr<const Parsed> empty = Indexed(Parsed());
    return empty;
  }
  struct Entry {
    Signature sig;
    std::shared_ptr<const Parsed> parsed;
  };
  struct Batch {
    Parsed file;                         // the file as the batch's writes left it
    std::shared_ptr<const Parsed> view;  // file, indexed for the reads; null until one reads it
    std::vector<Write> writes;
  };
  std::mutex mutex_;
  std::mutex writeMutex_;
  std::unordered_map<std::string, Entry> files_;
  std::unordered_map<std::string, Batch> batches_;
};

ProfileCache& Cache() {
  static ProfileCache* cache = new ProfileCache;  // kept through exit: plug-ins read INI files while unloading
  return *cache;
}

// Copies a list of names, each ending in '\0', plus a final '\0'; Windows
// rules for a buffer that is too small (return size - 2).
template <class Names>
DWORD CopyList(const Names& names, LPSTR out, DWORD size) {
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
  if (n > 0) std::memcpy(out, value.data(), n);  // an empty view may have no data at all
  out[n] = '\0';
  return n;
}

std::vector<std::string_view> KeyNames(const Parsed& p, std::uint32_t section) {
  std::vector<std::string_view> names;
  p.ForEachEntry(section, [&](std::uint32_t line, const LineView& view) {
    if (p.IsFirstKey(section, line)) names.push_back(view.name);
  });
  return names;
}

std::string NoLineBreaks(std::string s) {
  for (char& c : s)
    if (c == '\r' || c == '\n') c = ' ';
  return s;
}

// Whether a name written into a file reads back as itself: the reader
// itself is asked about the line the name would make. Control bytes (line
// breaks among them) never go into a file.
bool ReadsBack(std::string_view name, Kind kind) {
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F) return false;
  const std::string line = kind == Kind::Section ? "[" + std::string(name) + "]" : std::string(name) + "=";
  const LineView read = ParseLine(line);
  return read.kind == kind && read.name == name;
}

// Replaces the file whole, so it is never seen half-written; the system
// cache keeps it until a flush.
bool ReplaceFile(const std::string& path, const std::string& content) {
  ReplacingFile file;
  if (!file.Open(path) || !file.Write(content.data(), content.size()) || !file.Commit(ReplacingFile::Sync::Cached)) {
    SetLastError(ReplaceErrorCode(file.Error()));
    return false;
  }
  return true;
}

// What is not a plain file (a folder, a device node, a FIFO), or a file the
// writer may not write, stays as it is: the file is replaced whole, which
// the folder alone would allow.
bool MayReplace(const std::string& path) {
  if (const int error = CheckReplace(path); error != 0) {
    SetLastError(ReplaceErrorCode(error));
    return false;
  }
  return true;
}

// Applies writes, in order, to the newest file: read under the lock, so a
// writer of another process that replaced it meanwhile loses nothing. The
// file a link leads to is replaced, and the link stays.
BOOL WriteThrough(const std::string& path, std::span<const Write> writes) {
  std::string target;
  if (const int error = FinalTarget(path, target); error != 0) {
    SetLastError(ReplaceErrorCode(error));
    return FALSE;
  }
  ReplaceLock lock;
  if (const int error = lock.Lock(target); error != 0) {
    SetLastError(ReplaceErrorCode(error));
    return FALSE;
  }
  std::optional<Parsed> p = ReadForWrite(target);
  if (!p) return FALSE;
  for (const Write& w : writes) p->Apply(w);
  const std::string content = p->Serialize();
  if (content.size() > kMaxFileBytes) {
    SetLastError(ERROR_FILE_TOO_LARGE);
    return FALSE;
  }
  if (!ReplaceFile(target, content)) return FALSE;
  Cache().Forget(path);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

}  // namespace

ProfileView::ProfileView(LPCSTR fileName) {
  if (fileName) file_ = Cache().Load(FileSystemName(fileName));
}

// The one place that answers a key: the profile function reads through a
// view made for the call.
DWORD ProfileView::GetString(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR returned, DWORD size) const {
  if (!file_) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const auto* parsed = static_cast<const Parsed*>(file_.get());
  DWORD n;
  if (!section) {
    n = CopyList(parsed->SectionNames(), returned, size);
  } else if (!key) {
    n = CopyList(KeyNames(*parsed, parsed->FindSection(Trim(section))), returned, size);
  } else if (const auto found = parsed->Find(parsed->FindSection(Trim(section)), Trim(key))) {
    return CopyValue(*found, returned, size);
  } else {
    SetLastError(ERROR_FILE_NOT_FOUND);
    n = CopyValue(Trim(defaultValue ? defaultValue : ""), returned, size);
  }
  if (parsed->tooLarge) SetLastError(ERROR_FILE_TOO_LARGE);
  return n;
}

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR returned, DWORD size,
                               LPCSTR fileName) {
  return ProfileView(fileName).GetString(section, key, defaultValue, returned, size);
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
  parsed->ForEachEntry(parsed->FindSection(Trim(section)), [&](std::uint32_t, const LineView& line) {
    lines.push_back(std::string(line.name) + "=" + std::string(line.value));
  });
  const DWORD n = CopyList(lines, returned, size);
  if (parsed->tooLarge) SetLastError(ERROR_FILE_TOO_LARGE);
  return n;
}

BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName) {
  // No section, key or value: flush the file. Writes replace the file whole
  // but leave it to the system cache; a caller whose setting must survive a
  // power cut (a serial-number counter) flushes after writing. Each write
  // has replaced the file before it returned, so the flush takes no write
  // lock of the process: writes to other files go on while it waits for
  // the disk, and it is done only when the file the name holds was synced.
  if (!section && !key && !value && fileName) {
    std::string target;
    int error = FinalTarget(FileSystemName(fileName), target);
    if (error == 0) error = SyncToDisk(target);
    if (error != 0) {
      SetLastError(error == ENOENT ? ERROR_FILE_NOT_FOUND
                   : error == EACCES || error == EISDIR ? ERROR_ACCESS_DENIED
                                                        : ERROR_WRITE_FAULT);
      return FALSE;
    }
    return TRUE;
  }
  if (!section || !fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A name that would read back as another (or as none) is refused, not bent.
  if (!ReadsBack(section, Kind::Section) || (key && !ReadsBack(key, Kind::Entry))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (value && std::strlen(value) > kMaxFileBytes) {
    SetLastError(ERROR_FILE_TOO_LARGE);
    return FALSE;
  }
  Write w{section, key ? std::optional<std::string>(key) : std::nullopt,
          value ? std::optional<std::string>(NoLineBreaks(value)) : std::nullopt};
  const std::string path = FileSystemName(fileName);
  std::lock_guard<std::mutex> writeLock(Cache().WriteMutex());
  if (!MayReplace(path)) return FALSE;
  if (Cache().AddToBatch(path, w)) {
    SetLastError(ERROR_SUCCESS);
    return TRUE;
  }
  return WriteThrough(path, std::span<const Write>(&w, 1));
}

ProfileBatch::ProfileBatch(LPCSTR fileName) : path_(FileSystemName(fileName ? fileName : "")) {
  if (!fileName) return;
  std::lock_guard<std::mutex> writeLock(Cache().WriteMutex());
  if (Cache().InBatch(path_)) return;
  open_ = Cache().BeginBatch(path_);
}

ProfileBatch::~ProfileBatch() { Commit(); }

BOOL ProfileBatch::Commit() {
  if (!open_) return TRUE;
  open_ = false;
  std::lock_guard<std::mutex> writeLock(Cache().WriteMutex());
  const std::vector<Write> writes = Cache().TakeBatchWrites(path_);
  const BOOL done = writes.empty() || (MayReplace(path_) && WriteThrough(path_, writes));
  Cache().DropBatch(path_);
  return done;
}

}  // namespace win32
