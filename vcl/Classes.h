// Streams and string lists of the class library. No Qt here: the script
// engine, the INI and data-file code and the tests use them bare.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/win32/ansi.h"
#include "vcl/SysUtils.h"

// Root of the class library's objects (string lists carry one per line).
class TObject {
 public:
  virtual ~TObject() = default;
};

enum TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };
// The older spelling of the same origins.
constexpr int soFromBeginning = 0;
constexpr int soFromCurrent = 1;
constexpr int soFromEnd = 2;

class TStream : public TObject {
 public:
  // Moves up to count bytes; returns how many moved (0 at the end).
  virtual int Read(void* buffer, int count) = 0;
  virtual int Write(const void* buffer, int count) = 0;
  // Returns the new position.
  virtual std::int64_t Seek(std::int64_t offset, int origin) = 0;

  std::int64_t GetPosition() { return Seek(0, soCurrent); }
  void SetPosition(std::int64_t pos) { Seek(pos, soBeginning); }
  virtual std::int64_t GetSize();
  virtual void SetSize(std::int64_t size);

  // All or nothing: EReadError "Stream read error" / EWriteError
  // "Stream write error" when fewer bytes move.
  void ReadBuffer(void* buffer, int count);
  void WriteBuffer(const void* buffer, int count);
  // Copies count bytes from source's position; count 0 copies the whole of
  // source from its start. Returns the bytes copied.
  std::int64_t CopyFrom(TStream* source, std::int64_t count);
};

class TMemoryStream : public TStream {
 public:
  int Read(void* buffer, int count) override;
  int Write(const void* buffer, int count) override;
  std::int64_t Seek(std::int64_t offset, int origin) override;
  std::int64_t GetSize() override { return static_cast<std::int64_t>(data_.size()); }
  void SetSize(std::int64_t size) override;

  void Clear();
  void* Memory() { return data_.data(); }
  const void* Memory() const { return data_.data(); }
  void LoadFromStream(TStream* stream);
  void SaveToStream(TStream* stream);
  void LoadFromFile(const AnsiString& fileName);
  void SaveToFile(const AnsiString& fileName);

 private:
  std::vector<unsigned char> data_;
  std::int64_t pos_ = 0;
};

// Writes bytes as the whole new content of a file by its ANSI name, beside
// the old file and renamed over it only when complete, so a failed save
// leaves the old file whole. Raises EFCreateError "Cannot create file
// <name>" (also at once for a target that is not a plain file: a FIFO, a
// device node, a folder) or EWriteError "Stream write error".
void SaveFileWhole(const AnsiString& fileName, const void* data, std::size_t size);
inline void SaveFileWhole(const AnsiString& fileName, const AnsiString& bytes) {
  SaveFileWhole(fileName, bytes.data(), bytes.size());
}

// File open modes (the low bits) as the class library numbers them.
constexpr unsigned short fmCreate = 0xFFFF;
constexpr unsigned short fmOpenRead = 0x0000;
constexpr unsigned short fmOpenWrite = 0x0001;
constexpr unsigned short fmOpenReadWrite = 0x0002;

// A file by its ANSI name. Raises EFOpenError "Cannot open file <name>" or
// EFCreateError "Cannot create file <name>".
//
// Made with fmCreate, the stream is the whole new content of the file: it
// is kept until Commit puts it in the old file's place as SaveFileWhole
// does, raising what that raises. A stream freed without Commit commits
// silently, unless it is freed while an exception unwinds, which leaves
// the old file as it was.
class TFileStream : public TStream {
 public:
  TFileStream(const AnsiString& fileName, unsigned short mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  int Read(void* buffer, int count) override;
  int Write(const void* buffer, int count) override;
  std::int64_t Seek(std::int64_t offset, int origin) override;
  void SetSize(std::int64_t size) override;
  // Of a stream made with fmCreate; nothing for the others.
  void Commit();

 private:
  struct Creating;
  int fd_ = -1;
  std::unique_ptr<Creating> creating_;
};

// An ordered list of texts, each with an optional object. Lines of Text are
// ended by CR LF; reading splits at CR LF, LF or CR.
class TStrings : public TObject {
 public:
  virtual int GetCount() const = 0;
  virtual AnsiString Get(int index) const = 0;
  virtual void Put(int index, const AnsiString& s);
  virtual TObject* GetObject(int index) const;
  virtual void PutObject(int index, TObject* obj);
  virtual void Insert(int index, const AnsiString& s) = 0;
  virtual void InsertObject(int index, const AnsiString& s, TObject* obj);
  virtual void Delete(int index) = 0;
  virtual void Clear() = 0;
  virtual int Add(const AnsiString& s);
  virtual int AddObject(const AnsiString& s, TObject* obj);
  virtual int IndexOf(const AnsiString& s) const;
  virtual void Exchange(int a, int b);
  virtual void Move(int from, int to);
  virtual AnsiString GetText() const;
  virtual void SetText(const AnsiString& text);
  // Called when an update run starts (true) and ends (false).
  virtual void SetUpdateState(bool /*updating*/) {}

  int Count() const { return GetCount(); }
  AnsiString operator[](int index) const { return Get(index); }
  void BeginUpdate();
  void EndUpdate();
  void Assign(const TStrings& other);
  void AddStrings(const TStrings& other);
  int IndexOfObject(TObject* obj) const;

  // "name=value" lines.
  AnsiString GetName(int index) const;
  int IndexOfName(const AnsiString& name) const;
  AnsiString GetValue(const AnsiString& name) const;
  // An empty value deletes the line.
  void SetValue(const AnsiString& name, const AnsiString& value);

  // Comma text: items separated by commas, an item holding a blank, comma or
  // quote written in double quotes with inner quotes doubled.
  AnsiString GetCommaText() const;
  void SetCommaText(const AnsiString& text);

  void LoadFromStream(TStream* stream);
  void SaveToStream(TStream* stream) const;
  void LoadFromFile(const AnsiString& fileName);
  void SaveToFile(const AnsiString& fileName) const;

 protected:
  // Equality and order of two items; the list classes decide case.
  virtual int CompareStrings(const AnsiString& a, const AnsiString& b) const { return AnsiCompareText(a, b); }
  [[noreturn]] static void ListError(int index);

 private:
  int updateCount_ = 0;
};

enum TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList : public TStrings {
 public:
  int GetCount() const override { return static_cast<int>(items_.size()); }
  AnsiString Get(int index) const override;
  void Put(int index, const AnsiString& s) override;
  TObject* GetObject(int index) const override;
  void PutObject(int index, TObject* obj) override;
  void Insert(int index, const AnsiString& s) override;
  void InsertObject(int index, const AnsiString& s, TObject* obj) override;
  void Delete(int index) override;
  void Clear() override;
  int Add(const AnsiString& s) override;
  int AddObject(const AnsiString& s, TObject* obj) override;
  int IndexOf(const AnsiString& s) const override;
  void Exchange(int a, int b) override;

  // Binary search of a sorted list: true when found; index is where s is or
  // would be inserted.
  bool Find(const AnsiString& s, int& index) const;
  void Sort();

  bool Sorted() const { return sorted_; }
  void SetSorted(bool sorted);
  TDuplicates Duplicates() const { return duplicates_; }
  void SetDuplicates(TDuplicates d) { duplicates_ = d; }
  bool CaseSensitive() const { return caseSensitive_; }
  void SetCaseSensitive(bool cs);

  // Direct access without a copy (for hot loops over the list).
  const AnsiString& Ref(int index) const;
  AnsiString& Ref(int index);

 protected:
  int CompareStrings(const AnsiString& a, const AnsiString& b) const override;

 private:
  struct Item {
    AnsiString text;
    TObject* obj = nullptr;
  };
  void CheckIndex(int index) const;
  std::vector<Item> items_;
  bool sorted_ = false;
  bool caseSensitive_ = false;
  TDuplicates duplicates_ = dupIgnore;
};
