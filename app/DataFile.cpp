#include "app/DataFile.h"

#include "platform/win32/plain_file.h"
#include "platform/win32/replacing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// -1 for a character that is not a hex digit.
struct HexTable {
  signed char v[256];
  constexpr HexTable() : v() {
    for (int i = 0; i < 256; ++i) v[i] = -1;
    for (int i = 0; i < 10; ++i) v['0' + i] = static_cast<signed char>(i);
    for (int i = 0; i < 6; ++i) {
      v['A' + i] = static_cast<signed char>(10 + i);
      v['a' + i] = static_cast<signed char>(10 + i);
    }
  }
};
constexpr HexTable kHex;
constexpr char kDigits[] = "0123456789ABCDEF";

inline int HexPair(const char* p) {
  const int hi = kHex.v[static_cast<unsigned char>(p[0])];
  const int lo = kHex.v[static_cast<unsigned char>(p[1])];
  return (hi | lo) < 0 ? -1 : (hi << 4) | lo;
}

// n bytes from 2n hex digits; false on any other character.
bool DecodeHex(const char* text, std::size_t n, std::uint8_t* out) {
  for (std::size_t i = 0; i < n; ++i) {
    const int b = HexPair(text + 2 * i);
    if (b < 0) return false;
    out[i] = static_cast<std::uint8_t>(b);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Reading

// Only a plain file is read: a FIFO would wait for a writer and a device
// such as /dev/zero never ends.
int OpenForRead(const AnsiString& path) {
  const std::string name = win32::FileSystemName(path);
  return name.empty() ? -1 : win32::OpenPlainFile(name, O_RDONLY);
}

class InFile {
 public:
  explicit InFile(int fd) : fd_(fd) {}
  ~InFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  InFile(const InFile&) = delete;
  InFile& operator=(const InFile&) = delete;
  bool IsOpen() const { return fd_ >= 0; }
  // Length in bytes, 0 when unknown.
  std::size_t Size() const {
    struct stat st;
    return ::fstat(fd_, &st) == 0 && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
  }
  // Bytes read, 0 at the end, -1 on an error.
  long Read(void* to, std::size_t n) {
    for (;;) {
      const ssize_t got = ::read(fd_, to, n);
      if (got >= 0 || errno != EINTR) return static_cast<long>(got);
    }
  }

 private:
  int fd_;
};

// Lines of a text file, with LF or CR LF ends and trailing blanks removed.
// A line never needs more than a record's worth of characters; longer lines
// are cut, which no record survives.
class LineReader {
 public:
  explicit LineReader(InFile& file) : file_(file), buf_(std::clamp<std::size_t>(file.Size() + 1, 4096, kChunk)) {}

  bool Next(std::string_view& line) {
    carry_.clear();
    for (;;) {
      if (pos_ == end_) {
        if (eof_) {
          if (carry_.empty() && !pending_) return false;
          pending_ = false;
          line = Trim(carry_);
          return true;
        }
        const long got = file_.Read(buf_.data(), buf_.size());
        if (got <= 0) {
          eof_ = true;
          if (got < 0) error_ = true;
          continue;
        }
        pos_ = 0;
        end_ = static_cast<std::size_t>(got);
      }
      const char* start = buf_.data() + pos_;
      const std::size_t avail = end_ - pos_;
      const void* nl = std::memchr(start, '\n', avail);
      if (nl) {
        const std::size_t len = static_cast<const char*>(nl) - start;
        pos_ += len + 1;
        if (carry_.empty() && !pending_) {
          line = Trim(std::string_view(start, len));
        } else {
          Keep(start, len);
          pending_ = false;
          line = Trim(carry_);
        }
        return true;
      }
      Keep(start, avail);
      pending_ = true;
      pos_ = end_;
    }
  }

  bool Failed() const { return error_; }

 private:
  static constexpr std::size_t kChunk = 1 << 20;
  static constexpr std::size_t kMaxLine = 1024;

  void Keep(const char* p, std::size_t n) {
    const std::size_t room = kMaxLine - std::min(kMaxLine, carry_.size());
    carry_.append(p, std::min(n, room));
  }
  static std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
  }

  InFile& file_;
  std::vector<char> buf_;
  std::string carry_;
  std::size_t pos_ = 0, end_ = 0;
  bool eof_ = false, error_ = false;
  bool pending_ = false;  // carry_ holds the start of a line not yet returned
};

// Copies the bytes of [address, address + n) that lie inside the buffer,
// counts those that do not, and returns whether any lay outside.
bool Place(cDataFile& rec, std::uint64_t address, const std::uint8_t* data, std::size_t n) {
  const std::uint64_t size = rec.size > 0 && rec.buffer ? static_cast<std::uint64_t>(rec.size) : 0;
  const std::size_t fit = address >= size ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(n, size - address));
  if (fit > 0) {
    std::memcpy(rec.buffer + address, data, fit);
    rec.highest = std::max(rec.highest, static_cast<int>(address + fit));
  }
  rec.beyond += static_cast<long long>(n - fit);
  return fit < n;
}

bool ReadIntelHexFrom(cDataFile& rec, InFile& file) {
  LineReader lines(file);
  std::string_view line;
  std::uint8_t rb[5 + 255];
  std::uint64_t base = 0;  // from the last extended address record
  bool bad = false, anyRecord = false;
  while (lines.Next(line)) {
    if (line.empty() || line[0] != ':') continue;
    anyRecord = true;
    // The byte count must match the line, and every digit must be hex.
    const int n = line.size() >= 3 ? HexPair(line.data() + 1) : -1;
    if (n < 0 || line.size() != 11 + 2 * static_cast<std::size_t>(n) || !DecodeHex(line.data() + 1, n + 5, rb)) {
      bad = true;
      continue;
    }
    unsigned sum = 0;
    for (int i = 0; i < n + 5; ++i) sum += rb[i];
    if ((sum & 0xFF) != 0) bad = true;  // fails the load, yet the record is still used
    const unsigned offset = (rb[1] << 8) | rb[2];
    switch (rb[3]) {
      case 0x00:
        Place(rec, base + offset, rb + 4, n);  // beyond the buffer: dropped
        break;
      case 0x01:
        return !bad && !lines.Failed();
      case 0x02:
      case 0x04:
        if (n != 2) {
          bad = true;
          break;
        }
        base = static_cast<std::uint64_t>((rb[4] << 8) | rb[5]) << (rb[3] == 0x02 ? 4 : 16);
        break;
      default:
        break;
    }
  }
  return !bad && anyRecord && !lines.Failed();
}

bool ReadSRecordFrom(cDataFile& rec, InFile& file) {
  LineReader lines(file);
  std::string_view line;
  std::uint8_t rb[255];
  bool bad = false, overflow = false;
  while (lines.Next(line)) {
    if (line.empty() || line[0] != 'S') continue;
    const int n = line.size() >= 4 ? HexPair(line.data() + 2) : -1;
    if (n < 0 || line.size() != 4 + 2 * static_cast<std::size_t>(n) || !DecodeHex(line.data() + 4, n, rb)) {
      bad = true;
      continue;
    }
    unsigned sum = n;
    for (int i = 0; i < n; ++i) sum += rb[i];
    if ((sum & 0xFF) != 0xFF) {
      bad = true;
      continue;
    }
    int addressBytes;
    switch (line[1]) {
      case '1': addressBytes = 2; break;
      case '2': addressBytes = 3; break;
      case '3': addressBytes = 4; break;
      default: continue;
    }
    if (n < addressBytes + 1) {
      bad = true;
      continue;
    }
    std::uint64_t address = 0;
    for (int i = 0; i < addressBytes; ++i) address = (address << 8) | rb[i];
    if (Place(rec, address, rb + addressBytes, n - addressBytes - 1)) overflow = true;
  }
  return !bad && !overflow && rec.highest > 0 && !lines.Failed();
}

bool ReadBinaryFrom(cDataFile& rec, InFile& file) {
  std::size_t done = 0;
  const std::size_t want = rec.size > 0 && rec.buffer ? static_cast<std::size_t>(rec.size) : 0;
  while (done < want) {
    const long got = file.Read(rec.buffer + done, want - done);
    if (got < 0) {
      rec.highest = static_cast<int>(done);
      return false;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  rec.highest = static_cast<int>(done);
  // A buffer filled to its end leaves the rest of the file unread.
  const std::size_t length = file.Size();
  if (done == want && length > done) rec.beyond += static_cast<long long>(length - done);
  return done > 0;
}

// ---------------------------------------------------------------------------
// Writing

// The data file is written through a replacing file, buffered.
class OutFile {
 public:
  bool Open(const AnsiString& path) {
    const std::string target = win32::FileSystemName(path);
    // The replacing file refuses what may not be replaced.
    if (target.empty() || !file_.Open(target)) return false;
    buf_.reserve(kFlushAt + 1024);
    return true;
  }

  void Put(const char* p, std::size_t n) {
    buf_.append(p, n);
    if (buf_.size() >= kFlushAt) Flush();
  }
  void PutDirect(const unsigned char* p, std::size_t n) {
    Flush();
    file_.Write(p, n);
  }

  bool Commit() {
    Flush();
    return file_.Commit();
  }

 private:
  static constexpr std::size_t kFlushAt = 1 << 20;

  void Flush() {
    file_.Write(buf_.data(), buf_.size());
    buf_.clear();
  }

  win32::ReplacingFile file_;
  std::string buf_;
};

inline char* PutHex2(char* p, unsigned v) {
  *p++ = kDigits[(v >> 4) & 0xF];
  *p++ = kDigits[v & 0xF];
  return p;
}

// Address field of `bytes` bytes, most significant first; adds them to sum.
inline char* PutAddress(char* p, std::uint32_t a, int bytes, unsigned& sum) {
  for (int i = bytes - 1; i >= 0; --i) {
    const unsigned b = (a >> (8 * i)) & 0xFF;
    sum += b;
    p = PutHex2(p, b);
  }
  return p;
}

inline char* PutData(char* p, const unsigned char* data, unsigned n, unsigned& sum) {
  for (unsigned i = 0; i < n; ++i) {
    sum += data[i];
    p = PutHex2(p, data[i]);
  }
  return p;
}

inline char* PutEnd(char* p) {
  *p++ = '\r';
  *p++ = '\n';
  return p;
}

// ":02" "0000" type value, for the extended address records.
void PutIntelAddressRecord(OutFile& out, unsigned type, unsigned value) {
  char line[32];
  char* p = line;
  *p++ = ':';
  unsigned sum = 2 + type;
  p = PutHex2(p, 2);
  p = PutHex2(p, 0);
  p = PutHex2(p, 0);
  p = PutHex2(p, type);
  p = PutAddress(p, value, 2, sum);
  p = PutHex2(p, (0x100 - (sum & 0xFF)) & 0xFF);
  p = PutEnd(p);
  out.Put(line, p - line);
}

bool ValidImage(const unsigned char* buffer, int size) { return size >= 0 && (buffer != nullptr || size == 0); }

// Case-blind ASCII compare of the extension (with its dot) to a lower-case text.
bool ExtIs(std::string_view ext, std::string_view lower) {
  if (ext.size() != lower.size()) return false;
  for (std::size_t i = 0; i < ext.size(); ++i) {
    char c = ext[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// Positions of the start of the file name and of its extension's dot
// (npos when there is none), walking Shift-JIS characters whole.
void SplitName(const AnsiString& path, std::size_t& nameStart, std::size_t& dot) {
  nameStart = 0;
  dot = std::string::npos;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(path[i]);
    if (win32::IsDBCSLeadByte(c) && i + 1 < path.size()) {
      ++i;
    } else if (c == '\\' || c == '/' || c == ':') {
      nameStart = i + 1;
      dot = std::string::npos;
    } else if (c == '.') {
      dot = i;
    }
  }
}

std::string_view Extension(const AnsiString& path) {
  std::size_t nameStart, dot;
  SplitName(path, nameStart, dot);
  return dot == std::string::npos ? std::string_view() : std::string_view(path).substr(dot);
}

enum class Kind { IntelHex, SRecord, Binary, TextDump };

Kind KindOf(const AnsiString& path) {
  const std::string_view ext = Extension(path);
  if (ExtIs(ext, ".hex")) return Kind::IntelHex;
  if (ExtIs(ext, ".s") || ExtIs(ext, ".mot")) return Kind::SRecord;
  if (ExtIs(ext, ".txt")) return Kind::TextDump;
  return Kind::Binary;
}

cDataFile::TextDumpSaver& DumpSaver() {
  static cDataFile::TextDumpSaver saver;
  return saver;
}

}  // namespace

unsigned HexValue(const char* text, int n) {
  unsigned v = 0;
  for (int i = 0; i < n; ++i) {
    const int d = kHex.v[static_cast<unsigned char>(text[i])];
    v = (v << 4) | static_cast<unsigned>(d < 0 ? 0 : d);
  }
  return v;
}

AnsiString DataFileName(const AnsiString& path) {
  std::size_t nameStart, dot;
  SplitName(path, nameStart, dot);
  return path.substr(nameStart);
}

bool cDataFile::LoadFileByExt(const AnsiString& path, const std::function<void()>& opened) {
  InFile file(OpenForRead(path));
  if (!file.IsOpen()) return false;
  if (opened) opened();
  switch (KindOf(path)) {
    case Kind::IntelHex: return ReadIntelHexFrom(*this, file);
    case Kind::SRecord: return ReadSRecordFrom(*this, file);
    default: return ReadBinaryFrom(*this, file);
  }
}

bool cDataFile::SaveFileByExt(const AnsiString& path) const {
  switch (KindOf(path)) {
    case Kind::IntelHex: return WriteIntelHex(path, buffer, size);
    case Kind::SRecord: return WriteSRecord(path, buffer, size);
    case Kind::TextDump: return DumpSaver() ? DumpSaver()(path) : false;
    default: return WriteBinary(path, buffer, size);
  }
}

void cDataFile::SetTextDumpSaver(TextDumpSaver saver) { DumpSaver() = std::move(saver); }

bool cDataFile::ReadIntelHex(const AnsiString& path) {
  InFile file(OpenForRead(path));
  return file.IsOpen() && ReadIntelHexFrom(*this, file);
}

bool cDataFile::ReadSRecord(const AnsiString& path) {
  InFile file(OpenForRead(path));
  return file.IsOpen() && ReadSRecordFrom(*this, file);
}

bool cDataFile::ReadBinary(const AnsiString& path) {
  InFile file(OpenForRead(path));
  return file.IsOpen() && ReadBinaryFrom(*this, file);
}

bool cDataFile::WriteIntelHex(const AnsiString& path, const unsigned char* buffer, int size) {
  if (!ValidImage(buffer, size)) return false;
  OutFile out;
  if (!out.Open(path)) return false;
  // Segment records reach 1 MiB; larger images take linear address records.
  const bool linear = size > 0x100000;
  const std::uint32_t total = static_cast<std::uint32_t>(size);
  std::uint32_t a = 0;
  unsigned lastBase = 0;
  char line[64];
  while (a < total) {
    const std::uint32_t n = std::min<std::uint32_t>({16, 0x10000 - (a & 0xFFFF), total - a});
    char* p = line;
    *p++ = ':';
    unsigned sum = n;
    p = PutHex2(p, n);
    p = PutAddress(p, a & 0xFFFF, 2, sum);
    *p++ = '0';
    *p++ = '0';
    p = PutData(p, buffer + a, n, sum);
    p = PutHex2(p, (0x100 - (sum & 0xFF)) & 0xFF);
    p = PutEnd(p);
    out.Put(line, p - line);
    a += n;
    if (a < total) {
      const unsigned base = linear ? a >> 16 : (a & 0xF0000) >> 4;
      if (base != lastBase) {
        PutIntelAddressRecord(out, linear ? 0x04 : 0x02, base);
        lastBase = base;
      }
    }
  }
  static const char kEnd[] = ":00000001FF\r\n";
  out.Put(kEnd, sizeof kEnd - 1);
  return out.Commit();
}

bool cDataFile::WriteSRecord(const AnsiString& path, const unsigned char* buffer, int size) {
  if (!ValidImage(buffer, size)) return false;
  OutFile out;
  if (!out.Open(path)) return false;
  const std::uint32_t total = static_cast<std::uint32_t>(size);
  // S1, S2 or S3 by the image size; the end record (S9, S8, S7) carries the size.
  const int addressBytes = total <= 0x10000 ? 2 : total <= 0x100000 ? 3 : 4;
  const char type = static_cast<char>('0' + addressBytes - 1);
  const char endType = static_cast<char>('0' + 11 - addressBytes);
  const std::uint32_t mask = addressBytes == 4 ? 0xFFFFFFFFu : (1u << (8 * addressBytes)) - 1;
  char line[64];
  auto record = [&](char t, std::uint32_t a, const unsigned char* data, unsigned n) {
    char* p = line;
    *p++ = 'S';
    *p++ = t;
    const unsigned count = n + addressBytes + 1;
    unsigned sum = count;
    p = PutHex2(p, count);
    p = PutAddress(p, a, addressBytes, sum);
    p = PutData(p, data, n, sum);
    p = PutHex2(p, ~sum & 0xFF);
    p = PutEnd(p);
    out.Put(line, p - line);
  };
  for (std::uint32_t a = 0; a < total;) {
    // 16 bytes a record, never across a 64 KiB boundary.
    const std::uint32_t n = std::min<std::uint32_t>({16, 0x10000 - (a & 0xFFFF), total - a});
    record(type, a, buffer + a, n);
    a += n;
  }
  record(endType, total & mask, nullptr, 0);
  return out.Commit();
}

bool cDataFile::WriteBinary(const AnsiString& path, const unsigned char* buffer, int size) {
  if (!ValidImage(buffer, size)) return false;
  OutFile out;
  if (!out.Open(path)) return false;
  out.PutDirect(buffer, static_cast<std::size_t>(size));
  return out.Commit();
}
