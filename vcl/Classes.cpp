/*
 * Implements the class library's byte streams and string lists. TStream builds size queries,
 * all-or-nothing buffer moves and copying on three virtual primitives: Read, Write and Seek. The
 * memory stream keeps its bytes in a vector. The file stream either wraps a descriptor or, when
 * made with fmCreate, buffers everything in a memory stream until Commit replaces the file through
 * win32::ReplacingFile. TStrings builds text, name=value and comma-text handling on virtual list
 * primitives, with nested BeginUpdate/EndUpdate around bulk changes, and TStringList adds sorting,
 * binary search and duplicate rules over a vector of text/object pairs.
 */
#include "vcl/Classes.h"

#include "platform/win32/ansi.h"
#include "platform/win32/replacing_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>

// ---------------------------------------------------------------- TStream

std::int64_t TStream::GetSize() {
  // Relies on Seek returning the new position: it notes where the stream is, jumps to the end to
  // learn the size, then goes back.
  const std::int64_t pos = Seek(0, soCurrent);
  const std::int64_t size = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return size;
}

// A stream that cannot change size does nothing here; resizable streams override this.
void TStream::SetSize(std::int64_t) {}

void TStream::ReadBuffer(void* buffer, int count) {
  // A zero count never calls Read, and any short read raises instead of returning a partial count.
  if (count != 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
}

std::int64_t TStream::CopyFrom(TStream* source, std::int64_t count) {
  // Count 0 means the whole source: it rewinds the source and takes its full size.
  if (count == 0) {
    source->SetPosition(0);
    count = source->GetSize();
  }
  const std::int64_t total = count;
  char buf[61440];
  while (count > 0) {
    // Copies in chunks of the buffer size; for example, a count of 100000 copies 61440 bytes and
    // then 38560.
    const int n = static_cast<int>(std::min<std::int64_t>(count, sizeof buf));
    source->ReadBuffer(buf, n);
    WriteBuffer(buf, n);
    count -= n;
  }
  return total;
}

// ---------------------------------------------------------- TMemoryStream

int TMemoryStream::Read(void* buffer, int count) {
  // Seek does not clamp the position, so a negative position reads nothing.
  if (count <= 0 || pos_ < 0) return 0;
  const std::int64_t left = static_cast<std::int64_t>(data_.size()) - pos_;
  if (left <= 0) return 0;
  const int n = static_cast<int>(std::min<std::int64_t>(left, count));
  std::memcpy(buffer, data_.data() + pos_, static_cast<std::size_t>(n));
  pos_ += n;
  return n;
}

int TMemoryStream::Write(const void* buffer, int count) {
  if (count <= 0 || pos_ < 0) return 0;
  const std::int64_t end = pos_ + count;
  // Writing past the end grows the vector, and the gap is zero-filled: writing 2 bytes at position
  // 10 of a 4-byte stream gives 12 bytes, with bytes 4 to 9 set to zero.
  if (end > static_cast<std::int64_t>(data_.size())) data_.resize(static_cast<std::size_t>(end));
  std::memcpy(data_.data() + pos_, buffer, static_cast<std::size_t>(count));
  pos_ = end;
  return count;
}

// Positions are not checked here; an unknown origin leaves the position as it was and returns it.
std::int64_t TMemoryStream::Seek(std::int64_t offset, int origin) {
  switch (origin) {
    case soBeginning: pos_ = offset; break;
    case soCurrent: pos_ += offset; break;
    case soEnd: pos_ = static_cast<std::int64_t>(data_.size()) + offset; break;
    default: break;
  }
  return pos_;
}

void TMemoryStream::SetSize(std::int64_t size) {
  // A negative size empties the stream, and the position is pulled back to the new end if it lay
  // beyond it.
  if (size < 0) size = 0;
  data_.resize(static_cast<std::size_t>(size));
  if (pos_ > size) pos_ = size;
}

void TMemoryStream::Clear() {
  data_.clear();
  pos_ = 0;
}

void TMemoryStream::LoadFromStream(TStream* stream) {
  stream->SetPosition(0);
  const std::int64_t size = stream->GetSize();
  SetSize(size);
  // Reads the whole source from its start, and ReadBuffer raises if fewer bytes arrive. The
  // position of this stream is then reset to 0.
  if (size > 0) stream->ReadBuffer(data_.data(), static_cast<int>(size));
  pos_ = 0;
}

void TMemoryStream::SaveToStream(TStream* stream) {
  // Writes at the target's current position, not at its start.
  if (!data_.empty()) stream->WriteBuffer(data_.data(), static_cast<int>(data_.size()));
}

void TMemoryStream::LoadFromFile(const AnsiString& fileName) {
  TFileStream f(fileName, fmOpenRead);
  LoadFromStream(&f);
}

void TMemoryStream::SaveToFile(const AnsiString& fileName) { SaveFileWhole(fileName, data_.data(), data_.size()); }

// ------------------------------------------------------------ TFileStream

namespace {

// Every file the class library writes is written this way: beside the old
// one, which it replaces only when complete. What is not a plain file is
// refused before anything opens it, so a FIFO never blocks the caller.
void OpenReplacing(win32::ReplacingFile& file, const AnsiString& fileName) {
  if (!file.Open(win32::FileSystemName(fileName))) throw EFCreateError("Cannot create file " + fileName);
}

void CommitReplacing(win32::ReplacingFile& file, const void* data, std::size_t size) {
  // Commit is tried only after the whole write succeeded; a failure in either step raises
  // EWriteError.
  if (!file.Write(data, size) || !file.Commit()) throw EWriteError("Stream write error");
}

}  // namespace

void SaveFileWhole(const AnsiString& fileName, const void* data, std::size_t size) {
  win32::ReplacingFile file;
  OpenReplacing(file, fileName);
  CommitReplacing(file, data, size);
}

// The new content of a file made with fmCreate, held until it replaces the
// old one.
struct TFileStream::Creating {
  win32::ReplacingFile file;
  TMemoryStream bytes;
  // Lets the destructor tell whether it runs because of an exception thrown after this object was
  // made.
  int unwinding = std::uncaught_exceptions();  // exceptions in flight when made
  // Set once a commit is attempted, so a later Commit or the destructor does nothing and later
  // writes are refused.
  bool done = false;
};

TFileStream::TFileStream(const AnsiString& fileName, unsigned short mode) {
  // fmCreate is all ones, so it must be tested before masking the low bits; masked, it would give
  // 3, which matches no mode and would open the file read-only.
  if (mode == fmCreate) {
    creating_ = std::make_unique<Creating>();
    OpenReplacing(creating_->file, fileName);
    return;
  }
  const std::string path = win32::FileSystemName(fileName);
  int flags = O_RDONLY;
  if ((mode & 3) == fmOpenWrite) flags = O_WRONLY;
  if ((mode & 3) == fmOpenReadWrite) flags = O_RDWR;
  // O_CLOEXEC keeps the descriptor from passing to child processes.
  fd_ = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd_ < 0) throw EFOpenError("Cannot open file " + fileName);
}

TFileStream::~TFileStream() {
  if (fd_ >= 0) ::close(fd_);
  if (!creating_ || creating_->done) return;
  // Freed on the way out of a failed write: the old file stays.
  if (std::uncaught_exceptions() > creating_->unwinding) return;
  // A destructor cannot raise; a caller that must know commits first.
  try {
    Commit();
  } catch (const Exception&) {
  }
}

void TFileStream::Commit() {
  if (!creating_ || creating_->done) return;
  // Marked done before the write, so a commit that raises is not tried again by the destructor.
  creating_->done = true;
  TMemoryStream& bytes = creating_->bytes;
  CommitReplacing(creating_->file, bytes.Memory(), static_cast<std::size_t>(bytes.GetSize()));
}

int TFileStream::Read(void* buffer, int count) {
  // A created stream reads back from its own buffered bytes.
  if (creating_) return creating_->bytes.Read(buffer, count);
  if (count <= 0) return 0;
  const ssize_t n = ::read(fd_, buffer, static_cast<std::size_t>(count));
  return n < 0 ? 0 : static_cast<int>(n);
}

int TFileStream::Write(const void* buffer, int count) {
  // After commit, writes return 0, so WriteBuffer raises EWriteError.
  if (creating_) return creating_->done ? 0 : creating_->bytes.Write(buffer, count);
  if (count <= 0) return 0;
  const ssize_t n = ::write(fd_, buffer, static_cast<std::size_t>(count));
  return n < 0 ? 0 : static_cast<int>(n);
}

std::int64_t TFileStream::Seek(std::int64_t offset, int origin) {
  if (creating_) return creating_->bytes.Seek(offset, origin);
  // soBeginning and any unknown origin both map to SEEK_SET; a failed lseek returns -1.
  const int whence = origin == soCurrent ? SEEK_CUR : origin == soEnd ? SEEK_END : SEEK_SET;
  const off_t r = ::lseek(fd_, static_cast<off_t>(offset), whence);
  return r < 0 ? -1 : static_cast<std::int64_t>(r);
}

void TFileStream::SetSize(std::int64_t size) {
  if (creating_) {
    creating_->bytes.SetSize(size);
    return;
  }
  // After truncating, a position past the new end is pulled back to it.
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) throw EStreamError("Stream write error");
  if (GetPosition() > size) SetPosition(size);
}

// --------------------------------------------------------------- TStrings

void TStrings::ListError(int index) { throw EListError(Format(SListIndexError, index)); }

void TStrings::Put(int index, const AnsiString& s) {
  // The base version keeps the line's object by deleting the line and reinserting the text with
  // the same object.
  TObject* obj = GetObject(index);
  Delete(index);
  InsertObject(index, s, obj);
}

TObject* TStrings::GetObject(int) const { return nullptr; }
void TStrings::PutObject(int, TObject*) {}

void TStrings::InsertObject(int index, const AnsiString& s, TObject* obj) {
  Insert(index, s);
  PutObject(index, obj);
}

// Appends by inserting at index Count and returns that index.
int TStrings::Add(const AnsiString& s) {
  const int i = GetCount();
  Insert(i, s);
  return i;
}

int TStrings::AddObject(const AnsiString& s, TObject* obj) {
  const int i = Add(s);
  PutObject(i, obj);
  return i;
}

// Returns the first match, using CompareStrings, so the list decides whether case matters.
int TStrings::IndexOf(const AnsiString& s) const {
  for (int i = 0; i < GetCount(); ++i)
    if (CompareStrings(Get(i), s) == 0) return i;
  return -1;
}

int TStrings::IndexOfObject(TObject* obj) const {
  for (int i = 0; i < GetCount(); ++i)
    if (GetObject(i) == obj) return i;
  return -1;
}

void TStrings::Exchange(int a, int b) {
  const AnsiString sa = Get(a), sb = Get(b);
  TObject* oa = GetObject(a);
  TObject* ob = GetObject(b);
  Put(a, sb);
  PutObject(a, ob);
  Put(b, sa);
  PutObject(b, oa);
}

// The target index counts positions after the removal: Move(0, 2) on A,B,C deletes A to give B,C,
// then inserts at 2 to give B,C,A.
void TStrings::Move(int from, int to) {
  if (from == to) return;
  const AnsiString s = Get(from);
  TObject* obj = GetObject(from);
  Delete(from);
  InsertObject(to, s, obj);
}

// Every line ends with CR LF, including the last one; an empty list gives empty text.
AnsiString TStrings::GetText() const {
  AnsiString r;
  for (int i = 0; i < GetCount(); ++i) {
    r += Get(i);
    r += "\r\n";
  }
  return r;
}

void TStrings::SetText(const AnsiString& text) {
  BeginUpdate();
  Clear();
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    std::size_t j = i;
    while (j < n && text[j] != '\r' && text[j] != '\n') ++j;
    Add(text.substr(i, j - i));
    if (j < n && text[j] == '\r') ++j;
    if (j < n && text[j] == '\n') ++j;
    i = j;
  }
  EndUpdate();
}

void TStrings::BeginUpdate() {
  // A counter makes these calls nest: only the outermost Begin and End call SetUpdateState, and an
  // End without a Begin is ignored.
  if (updateCount_++ == 0) SetUpdateState(true);
}

void TStrings::EndUpdate() {
  if (updateCount_ > 0 && --updateCount_ == 0) SetUpdateState(false);
}

void TStrings::Assign(const TStrings& other) {
  // Without this guard, Clear would wipe the source before it is copied.
  if (&other == this) return;
  BeginUpdate();
  Clear();
  AddStrings(other);
  EndUpdate();
}

void TStrings::AddStrings(const TStrings& other) {
  BeginUpdate();
  const int n = other.GetCount();
  // The same object pointers are stored, so both lists point at the same objects.
  for (int i = 0; i < n; ++i) AddObject(other.Get(i), other.GetObject(i));
  EndUpdate();
}

AnsiString TStrings::GetName(int index) const {
  const AnsiString s = Get(index);
  const std::size_t p = s.find('=');
  // The name is the text before the first '='; a line without '=' has an empty name.
  return p == AnsiString::npos ? AnsiString() : s.substr(0, p);
}

int TStrings::IndexOfName(const AnsiString& name) const {
  for (int i = 0; i < GetCount(); ++i) {
    const AnsiString s = Get(i);
    const std::size_t p = s.find('=');
    if (p != AnsiString::npos && CompareStrings(s.substr(0, p), name) == 0) return i;
  }
  return -1;
}

AnsiString TStrings::GetValue(const AnsiString& name) const {
  const int i = IndexOfName(name);
  if (i < 0) return AnsiString();
  const AnsiString s = Get(i);
  // The value is everything after the first '=': "a=b=c" has the name "a" and the value "b=c".
  return s.substr(s.find('=') + 1);
}

void TStrings::SetValue(const AnsiString& name, const AnsiString& value) {
  const int i = IndexOfName(name);
  if (value.empty()) {
    if (i >= 0) Delete(i);
  } else if (i < 0) {
    Add(name + "=" + value);
  } else {
    // The line is rewritten with the name as passed here.
    Put(i, name + "=" + value);
  }
}

AnsiString TStrings::GetCommaText() const {
  AnsiString r;
  for (int i = 0; i < GetCount(); ++i) {
    if (i) r += ',';
    const AnsiString s = Get(i);
    // An empty item is quoted only when there are several items, so that it still shows as an item
    // between commas.
    bool quote = s.empty() && GetCount() > 1;
    for (char c : s)
      if (static_cast<unsigned char>(c) <= ' ' || c == ',' || c == '"') quote = true;
    if (!quote) {
      r += s;
      continue;
    }
    r += '"';
    for (char c : s) {
      if (c == '"') r += '"';
      r += c;
    }
    r += '"';
  }
  return r;
}

void TStrings::SetCommaText(const AnsiString& text) {
  BeginUpdate();
  Clear();
  std::size_t i = 0;
  const std::size_t n = text.size();
  auto skipBlanks = [&] {
    while (i < n && static_cast<unsigned char>(text[i]) <= ' ') ++i;
  };
  skipBlanks();
  while (i < n) {
    AnsiString item;
    // A quoted item ends at a single quote, and a doubled quote inside it gives one quote. An
    // unquoted item ends at a blank or a comma, so "a b" gives two items.
    if (text[i] == '"') {
      ++i;
      while (i < n) {
        if (text[i] == '"') {
          if (i + 1 < n && text[i + 1] == '"') {
            item += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item += text[i++];
      }
    } else {
      while (i < n && static_cast<unsigned char>(text[i]) > ' ' && text[i] != ',') item += text[i++];
    }
    Add(item);
    skipBlanks();
    if (i < n && text[i] == ',') {
      ++i;
      skipBlanks();
      // A trailing comma adds an empty last item, and "a,,b" gives "a", "" and "b".
      if (i >= n) Add(AnsiString());
    }
  }
  EndUpdate();
}

void TStrings::LoadFromStream(TStream* stream) {
  AnsiString text;
  char buf[4096];
  for (;;) {
    // Reads until Read returns 0 or less, so the stream's size need not be known.
    const int n = stream->Read(buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  SetText(text);
}

void TStrings::SaveToStream(TStream* stream) const {
  const AnsiString text = GetText();
  stream->WriteBuffer(text.data(), static_cast<int>(text.size()));
}

void TStrings::LoadFromFile(const AnsiString& fileName) {
  TFileStream f(fileName, fmOpenRead);
  LoadFromStream(&f);
}

void TStrings::SaveToFile(const AnsiString& fileName) const { SaveFileWhole(fileName, GetText()); }

// ------------------------------------------------------------ TStringList

void TStringList::CheckIndex(int index) const {
  // Valid indexes run from 0 to Count-1; any other index raises through ListError.
  if (index < 0 || index >= GetCount()) ListError(index);
}

AnsiString TStringList::Get(int index) const {
  CheckIndex(index);
  return items_[static_cast<std::size_t>(index)].text;
}

// The reference points into the vector, so an insert or delete may invalidate it.
const AnsiString& TStringList::Ref(int index) const {
  CheckIndex(index);
  return items_[static_cast<std::size_t>(index)].text;
}

AnsiString& TStringList::Ref(int index) {
  CheckIndex(index);
  return items_[static_cast<std::size_t>(index)].text;
}

void TStringList::Put(int index, const AnsiString& s) {
  // Writing a line in place could break the order of a sorted list, so a sorted list refuses it;
  // Add places items in order.
  if (sorted_) throw EListError("Operation not allowed on sorted string list");
  CheckIndex(index);
  items_[static_cast<std::size_t>(index)].text = s;
}

TObject* TStringList::GetObject(int index) const {
  CheckIndex(index);
  return items_[static_cast<std::size_t>(index)].obj;
}

void TStringList::PutObject(int index, TObject* obj) {
  CheckIndex(index);
  items_[static_cast<std::size_t>(index)].obj = obj;
}

void TStringList::Insert(int index, const AnsiString& s) { InsertObject(index, s, nullptr); }

void TStringList::InsertObject(int index, const AnsiString& s, TObject* obj) {
  if (sorted_) throw EListError("Operation not allowed on sorted string list");
  // The index may equal Count, which appends.
  if (index < 0 || index > GetCount()) ListError(index);
  items_.insert(items_.begin() + index, Item{s, obj});
}

void TStringList::Delete(int index) {
  CheckIndex(index);
  items_.erase(items_.begin() + index);
}

void TStringList::Clear() { items_.clear(); }

int TStringList::Add(const AnsiString& s) { return AddObject(s, nullptr); }

int TStringList::AddObject(const AnsiString& s, TObject* obj) {
  if (!sorted_) {
    items_.push_back(Item{s, obj});
    return GetCount() - 1;
  }
  int index;
  // Find gives the sorted position. dupIgnore returns the existing index without storing the new
  // text or object, dupError raises, and dupAccept inserts at the position Find gives.
  if (Find(s, index)) {
    if (duplicates_ == dupIgnore) return index;
    if (duplicates_ == dupError) throw EListError("String list does not allow duplicates");
  }
  items_.insert(items_.begin() + index, Item{s, obj});
  return index;
}

int TStringList::IndexOf(const AnsiString& s) const {
  if (!sorted_) {
    for (int i = 0; i < GetCount(); ++i)
      if (CompareStrings(items_[static_cast<std::size_t>(i)].text, s) == 0) return i;
    return -1;
  }
  int index;
  return Find(s, index) ? index : -1;
}

void TStringList::Exchange(int a, int b) {
  CheckIndex(a);
  CheckIndex(b);
  std::swap(items_[static_cast<std::size_t>(a)], items_[static_cast<std::size_t>(b)]);
}

bool TStringList::Find(const AnsiString& s, int& index) const {
  int lo = 0, hi = GetCount() - 1;
  bool found = false;
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    // On a match, hi moves left. Under dupAccept the search continues to the first equal item, so
    // "b" in a,b,b,c gives 1; otherwise setting lo = mid ends the loop at once. A miss leaves lo
    // at the insertion point, so "bb" in a,c gives 1.
    const int c = CompareStrings(items_[static_cast<std::size_t>(mid)].text, s);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        if (duplicates_ != dupAccept) lo = mid;
      }
    }
  }
  index = lo;
  return found;
}

void TStringList::Sort() {
  // The stable sort keeps equal items in their existing relative order.
  std::stable_sort(items_.begin(), items_.end(),
                   [this](const Item& a, const Item& b) { return CompareStrings(a.text, b.text) < 0; });
}

void TStringList::SetSorted(bool sorted) {
  // Turning sorting on sorts the list at once; turning it off keeps the current order.
  if (sorted && !sorted_) Sort();
  sorted_ = sorted;
}

void TStringList::SetCaseSensitive(bool cs) {
  if (cs == caseSensitive_) return;
  caseSensitive_ = cs;
  // Changing case sensitivity changes the order, so a sorted list is sorted again.
  if (sorted_) Sort();
}

int TStringList::CompareStrings(const AnsiString& a, const AnsiString& b) const {
  return caseSensitive_ ? AnsiCompareStr(a, b) : AnsiCompareText(a, b);
}
