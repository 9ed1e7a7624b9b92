// The data-file codec on real files: readers, writers, the choice by
// extension and what a failed load or save leaves behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <thread>

#include "app/DataFile.h"
#include "testutil.h"
#include "tests/common/Deadline.h"

using dftest::Bytes;
using dftest::TempDir;

namespace {

// Masking with 0xFF lets callers pass a whole address or a running sum: Hex2(0x1234) gives "34",
// always two upper-case digits.
std::string Hex2(unsigned v) {
  char s[3];
  std::snprintf(s, sizeof s, "%02X", v & 0xFF);
  return s;
}

// One Intel HEX record with a correct checksum (add adds to it to spoil it).
std::string IHex(unsigned type, unsigned address, const Bytes& data, int add = 0) {
  std::string s = ":" + Hex2(data.size()) + Hex2(address >> 8) + Hex2(address) + Hex2(type);
  // The sum counts the count byte, both address bytes, the type and the data; Hex2 keeps only each
  // address byte's low eight bits in the text.
  unsigned sum = data.size() + (address >> 8) + address + type;
  for (auto b : data) {
    s += Hex2(b);
    sum += b;
  }
  // The checksum is the two's complement of the sum's low byte: for count 04, address 0010 and
  // data 41 42 43 44 the sum is 0x11E, and 0x100 - 0x1E gives E2; add=1 would give E3. A low byte
  // of 0 gives 0x100, which Hex2 turns into "00".
  return s + Hex2(0x100 - (sum & 0xFF) + add) + "\n";
}

// One S-record of type t with an address of the type's width.
std::string SRec(char t, unsigned address, const Bytes& data, int add = 0) {
  // Types 0, 1, 5 and 9 take 2 address bytes, 2 and 8 take 3, and every other type takes 4; the
  // count covers the address, the data and one checksum byte.
  const int ab = t == '1' || t == '9' || t == '0' || t == '5' ? 2 : t == '2' || t == '8' ? 3 : 4;
  const unsigned count = data.size() + ab + 1;
  std::string s = std::string("S") + t + Hex2(count);
  unsigned sum = count;
  // Address bytes are written most significant first, each masked into the sum.
  for (int i = ab - 1; i >= 0; --i) {
    s += Hex2(address >> (8 * i));
    sum += (address >> (8 * i)) & 0xFF;
  }
  for (auto b : data) {
    s += Hex2(b);
    sum += b;
  }
  // The checksum is the one's complement of the sum's low byte: one byte 0x10 at address 0x10
  // gives count 4 and sum 0x24, so the record ends in DB.
  return s + Hex2(~sum + add) + "\n";
}

// The edit buffer with guard bytes behind it, so a write past its end shows.
struct Buffer {
  // The first n bytes start at 0xFF, the blank value Expect assumes; the 64 bytes behind them hold
  // 0x5A as a guard.
  explicit Buffer(int n) : size(n), mem(n + 64, 0x5A) { std::fill(mem.begin(), mem.begin() + n, 0xFF); }
  // The record is given only size bytes, so any byte it writes at or past size overwrites a 0x5A
  // and fails GuardIntact.
  cDataFile Rec() { return cDataFile{mem.data(), size, 0}; }
  bool GuardIntact() const {
    return std::all_of(mem.begin() + size, mem.end(), [](std::uint8_t b) { return b == 0x5A; });
  }
  Bytes Image() const { return Bytes(mem.begin(), mem.begin() + size); }
  int size;
  Bytes mem;
};

// Expected image: 0xFF with runs placed at their addresses.
Bytes Expect(int size, const std::map<unsigned, Bytes>& runs) {
  // A run that reaches past size is cut at the end of the image, and every byte that no run covers
  // stays 0xFF.
  Bytes b(size, 0xFF);
  for (auto& [at, run] : runs)
    for (std::size_t i = 0; i < run.size() && at + i < b.size(); ++i) b[at + i] = run[i];
  return b;
}

// Replaces the final character, the "\n" that IHex and SRec end with, by CR LF.
std::string CrLf(std::string s) { return s.substr(0, s.size() - 1) + "\r\n"; }
// Only A to F are folded, so an S-record keeps its upper-case S and its type digit while its hex
// digits become lower case.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

const Bytes kABCD = {0x41, 0x42, 0x43, 0x44};

// A highest of -1 means the case does not check it; placed lists the runs that must differ from
// 0xFF, and every other byte must stay blank.
struct LoadCase {
  const char* what;
  std::string name;  // decides the reader
  std::string text;
  int size;
  bool ok;
  std::map<unsigned, Bytes> placed;
  int highest;
};

// GoogleTest prints a parameter through this overload, so a failure shows the case's description
// instead of its whole text.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.what; }

class LoadTable : public ::testing::TestWithParam<LoadCase> {};

// Each case checks the result, the exact image and the guard; comparing the image in full shows
// bytes of failed lines that were still placed, and any byte placed where none was expected.
TEST_P(LoadTable, PlacesBytesAndGivesResult) {
  const LoadCase& c = GetParam();
  TempDir dir;
  dftest::WriteFile(dir / c.name, c.text);
  Buffer buf(c.size);
  cDataFile rec = buf.Rec();
  EXPECT_EQ(rec.LoadFileByExt(dir / c.name), c.ok) << c.what;
  EXPECT_EQ(buf.Image(), Expect(c.size, c.placed)) << c.what;
  EXPECT_TRUE(buf.GuardIntact()) << c.what;
  if (c.highest >= 0) {
    EXPECT_EQ(rec.highest, c.highest) << c.what;
  }
}

// The cast wraps past 255, and Seq(255) holds 0 to 254.
Bytes Seq(int n, int from = 0) {
  Bytes b(n);
  for (int i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(from + i);
  return b;
}

// The end record: count 0, address 0, type 01, and checksum 0x100 - 1 = FF.
const std::string kEof = ":00000001FF\n";

// A case's highest is one past the last byte placed: 0x10 + 4 gives 0x14. In the last-base case
// the type 02 record 1000 sets the base to 0x10000 right after the type 04 record, so {1} lands
// there; then 02 0000 and 04 0001 set it to 0x10000 again, {2} overwrites {1}, and only {2} is
// expected. In the beyond-the-buffer case only 0xFE and 0xFF fit in 0x100 bytes, the type 04 FFFF
// record sends the 255-byte run far outside, and highest stays 0x100.
INSTANTIATE_TEST_SUITE_P(
    IntelHex, LoadTable,
    ::testing::Values(
        LoadCase{"the documented line", "a.hex", ":0400100041424344E2\n" + kEof, 256, true, {{0x10, kABCD}}, 0x14},
        LoadCase{"a bad checksum fails, yet every line's bytes stay", "a.hex",
                 ":0400100041424344E3\n" + IHex(0, 0x20, {1, 2}) + kEof, 256, false,
                 {{0x10, kABCD}, {0x20, {1, 2}}}, -1},
        LoadCase{"lower-case digits and CR LF; a blank inside a record is a bad line", "a.HEX",
                 ":0400100041424344e2\r\n:0200200001 02db", 256, false, {{0x10, kABCD}}, -1},
        LoadCase{"CR LF and a final line without its end", "a.hex",
                 ":0400100041424344e2\r\n" + IHex(0, 0x20, {1, 2}).substr(0, 15), 256, true,
                 {{0x10, kABCD}, {0x20, {1, 2}}}, 0x22},
        LoadCase{"lines without the record mark are skipped", "a.hex",
                 "; comment\n\n  " + IHex(0, 0x30, {9}) + IHex(0, 0x10, kABCD) + kEof, 256, true,
                 {{0x10, kABCD}}, 0x14},
        LoadCase{"the end record stops reading", "a.hex", IHex(0, 0, {1}) + kEof + IHex(0, 1, {2}), 256, true,
                 {{0, {1}}}, 1},
        LoadCase{"type 02 moves by segment x 16", "a.hex",
                 IHex(2, 0, {0x10, 0x00}) + IHex(0, 0x0004, kABCD) + kEof, 0x20000, true, {{0x10004, kABCD}},
                 0x10008},
        LoadCase{"type 04 moves by 64 KiB units", "a.hex",
                 IHex(4, 0, {0x00, 0x12}) + IHex(0, 0x0004, kABCD) + kEof, 0x200000, true, {{0x120004, kABCD}},
                 0x120008},
        LoadCase{"the last extended address record sets the base", "a.hex",
                 IHex(4, 0, {0x00, 0x12}) + IHex(2, 0, {0x10, 0x00}) + IHex(0, 0, {1}) + IHex(2, 0, {0, 0}) +
                     IHex(4, 0, {0x00, 0x01}) + IHex(0, 0, {2}) + kEof,
                 0x200000, true, {{0x10000, {2}}}, -1},
        LoadCase{"a record runs on past 64 KiB without wrapping", "a.hex", IHex(0, 0xFFFE, kABCD) + kEof, 0x20000,
                 true, {{0xFFFE, kABCD}}, 0x10002},
        LoadCase{"bytes beyond the buffer are dropped without error", "a.hex",
                 IHex(0, 0x00FE, kABCD) + IHex(4, 0, {0xFF, 0xFF}) + IHex(0, 0xFFFF, Seq(255)) + kEof, 0x100,
                 true, {{0xFE, {0x41, 0x42}}}, 0x100},
        LoadCase{"a 255-byte record loads", "a.hex", IHex(0, 0x0001, Seq(255)) + kEof, 0x200, true,
                 {{1, Seq(255)}}, 256},
        LoadCase{"start address records are ignored", "a.hex",
                 IHex(3, 0, {0, 0, 1, 0}) + IHex(5, 0, {0, 0, 1, 0}) + IHex(0, 0, {7}) + kEof, 16, true,
                 {{0, {7}}}, 1},
        LoadCase{"truncated record", "a.hex", ":04001000414243\n" + IHex(0, 0, {7}) + kEof, 256, false, {{0, {7}}},
                 -1},
        LoadCase{"count larger than the line", "a.hex", ":FF00100041424344E2\n" + kEof, 256, false, {}, -1},
        LoadCase{"characters after the checksum", "a.hex", ":0400100041424344E200\n" + kEof, 256, false, {}, -1},
        LoadCase{"a digit that is not hex", "a.hex", ":04001000414G4344E2\n" + kEof, 256, false, {}, -1},
        LoadCase{"an address record of the wrong length", "a.hex",
                 IHex(4, 0, {0x01}) + IHex(0, 0, {7}) + kEof, 0x20000, false, {{0, {7}}}, -1},
        LoadCase{"only the end record", "a.hex", kEof, 16, true, {}, 0},
        LoadCase{"an empty file", "a.hex", "", 16, false, {}, 0},
        LoadCase{"binary garbage", "a.hex", std::string("\x00\xFF\x13\n\x80zz", 7), 16, false, {}, 0}));

// Unlike Intel HEX, a line with a bad checksum places none of its bytes, a byte past the end fails
// the load, S9 does not stop reading, and a file with no data record fails. SRec('3', 0x100,
// Seq(250)) has count 250 + 4 + 1 = 255.
INSTANTIATE_TEST_SUITE_P(
    SRecord, LoadTable,
    ::testing::Values(
        LoadCase{"S1 with header and end", "a.s",
                 SRec('0', 0, {'h', 'd', 'r'}) + SRec('1', 0x0010, kABCD) + SRec('9', 0, {}), 256, true,
                 {{0x10, kABCD}}, 0x14},
        LoadCase{"S2 and S3 addresses, lower case, CR LF", "a.MOT",
                 "s2 is not a record mark\n" + CrLf(Lower(SRec('2', 0x012345, {1, 0xAB}))) +
                     CrLf(SRec('3', 0x00020000, {3})) + SRec('8', 0, {}),
                 0x20001, true, {{0x12345, {1, 0xAB}}, {0x20000, {3}}}, 0x20001},
        LoadCase{"a bad checksum fails and its line is skipped", "a.mot",
                 SRec('1', 0x10, kABCD, 1) + SRec('1', 0x20, {5}), 256, false, {{0x20, {5}}}, 0x21},
        LoadCase{"a byte beyond the buffer fails the load, the others stay", "a.s", SRec('1', 0x00FE, kABCD), 0x100,
                 false, {{0xFE, {0x41, 0x42}}}, 0x100},
        LoadCase{"a record far beyond the buffer", "a.s", SRec('3', 0xFFFFFFFF, Seq(250)) + SRec('1', 0, {1}), 16,
                 false, {{0, {1}}}, 1},
        LoadCase{"only S0 and S9", "a.s", SRec('0', 0, {'x'}) + SRec('9', 0, {}), 256, false, {}, 0},
        LoadCase{"a count below the address size", "a.s", "S10200FD\n" + SRec('1', 0, {1}), 256, false,
                 {{0, {1}}}, -1},
        LoadCase{"a count that does not match the line", "a.s",
                 "S1070010414243\n" + SRec('1', 0x10, kABCD).substr(0, 12) + "\n" + SRec('1', 0, {1}), 256, false,
                 {{0, {1}}}, -1},
        LoadCase{"a digit that is not hex", "a.s", "S107001041424Z44EA\n" + SRec('1', 0, {1}), 256, false,
                 {{0, {1}}}, -1},
        LoadCase{"a 255-byte count loads", "a.s", SRec('3', 0x100, Seq(250)), 0x200, true, {{0x100, Seq(250)}},
                 0x100 + 250},
        LoadCase{"S5 count records are ignored", "a.s", SRec('5', 1, {}) + SRec('1', 0, {1}), 8, true, {{0, {1}}},
                 1},
        LoadCase{"records do not end the file", "a.s", SRec('9', 0, {}) + SRec('1', 0, {1}), 8, true, {{0, {1}}},
                 1},
        LoadCase{"an empty file", "a.s", "", 8, false, {}, 0}));

// Binary loads fill from offset 0 and keep only the bytes that fit, highest being the number of
// bytes placed; .txt and names without an extension read as binary, and only an empty file fails.
INSTANTIATE_TEST_SUITE_P(
    Binary, LoadTable,
    ::testing::Values(LoadCase{"longer than the buffer: its first bytes", "a.bin", "ABCDEFGH", 4, true, {{0, kABCD}}, 4},
                      LoadCase{"shorter than the buffer", "a.dat", "AB", 4, true, {{0, {0x41, 0x42}}}, 2},
                      LoadCase{"no extension", "image", "AB", 4, true, {{0, {0x41, 0x42}}}, 2},
                      LoadCase{"a .txt file loads as binary", "a.txt", ":0400100041424344E2", 2, true,
                               {{0, {':', '0'}}}, 2},
                      LoadCase{"an empty file fails", "a.bin", "", 4, false, {}, 0}));

TEST(Load, CountsTheBytesBeyondTheBuffer) {
  // Every byte at or past the end counts once, however far out it lies.
  struct Case {
    const char* what;
    std::string name, text;
    int size;
    long long beyond;
  };
  // Worked counts: 0x00FE with four bytes puts 0x100 and 0x101 past the end, 2, plus 255 for the
  // run far out; the same byte at 0x100 given twice counts 2; an eight-byte binary in four bytes
  // counts 4.
  const Case cases[] = {
      {"hex inside", "a.hex", IHex(0, 0x00FC, kABCD) + kEof, 0x100, 0},
      {"hex across the end and far out", "a.hex",
       IHex(0, 0x00FE, kABCD) + IHex(4, 0, {0xFF, 0xFF}) + IHex(0, 0xFFFF, Seq(255)) + kEof, 0x100, 2 + 255},
      {"hex at the end, twice", "a.hex", IHex(0, 0x0100, {1}) + IHex(0, 0x0100, {1}) + kEof, 0x100, 2},
      {"s-record across the end", "a.s", SRec('1', 0x00FE, kABCD) + SRec('3', 0x10000, Seq(16)), 0x100, 2 + 16},
      {"s-record inside", "a.mot", SRec('1', 0x00FC, kABCD), 0x100, 0},
      {"binary longer", "a.bin", "ABCDEFGH", 4, 4},
      {"binary of the buffer's size", "a.bin", "ABCD", 4, 0},
      {"binary shorter", "a.bin", "AB", 4, 0},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dftest::WriteFile(dir / c.name, c.text);
    Buffer buf(c.size);
    cDataFile rec = buf.Rec();
    // The result is ignored here; only the count and the guard matter.
    rec.LoadFileByExt(dir / c.name);
    EXPECT_EQ(rec.beyond, c.beyond) << c.what;
    EXPECT_TRUE(buf.GuardIntact()) << c.what;
  }
}

TEST(HexValue, ReadsDigitsMostSignificantFirst) {
  EXPECT_EQ(HexValue("1A", 2), 0x1Au);
  EXPECT_EQ(HexValue("fF", 2), 0xFFu);
  // Only the given number of characters is read, so the "zz" after four digits is never seen.
  EXPECT_EQ(HexValue("0010zz", 4), 0x10u);
  EXPECT_EQ(HexValue("FFFFFFFF", 8), 0xFFFFFFFFu);
  EXPECT_EQ(HexValue("1G", 2), 0x10u);  // not a digit: 0
  EXPECT_EQ(HexValue("", 0), 0u);
}

TEST(DataFileName, WalksShiftJisCharactersWhole) {
  // "表" is 0x95 0x5C in Shift-JIS: its trail byte is a backslash.
  EXPECT_EQ(DataFileName("C:\\data\\\x95\x5C.hex"), "\x95\x5C.hex");
  EXPECT_EQ(DataFileName("/tmp/x/a.bin"), "a.bin");
  // The colon after a drive letter also ends the folder part.
  EXPECT_EQ(DataFileName("C:a.s"), "a.s");
  EXPECT_EQ(DataFileName("plain"), "plain");
}

TEST(ChoiceByExtension, ShiftJisNamesAndFoldersDoNotMislead) {
  TempDir dir;
  const Bytes img = Seq(32);
  // A Shift-JIS name whose trail byte is a backslash, in a folder with an
  // extension: the name converts whole and its own extension decides.
  std::filesystem::create_directory(dir / "d.hex");
  // The expectation below needs the file inside d.hex under its converted name, so the backslash
  // separates folders while the 0x5C inside the character does not split the name.
  const std::string sjis = dir / "d.hex\\\x95\x5C.mot";
  ASSERT_TRUE(cDataFile::WriteSRecord(sjis, img.data(), 32));
  EXPECT_TRUE(std::filesystem::exists(dir / "d.hex/表.mot"));
  Buffer buf(32);
  cDataFile rec = buf.Rec();
  // The loader takes S-record from the name's own .mot, not from the .hex of its folder.
  EXPECT_TRUE(rec.LoadFileByExt(sjis));
  EXPECT_EQ(buf.Image(), img);

  struct {
    const char* name;
    char first;
  } saves[] = {{"a.HEX", ':'}, {"b.Mot", 'S'}, {"c.s", 'S'}, {"d.bin", 0}, {"e", 0}, {"f.hex.bin", 0}, {"g.sx", 0}, {"d.hex\\image", 0}};
  for (auto& s : saves) {
    // const_cast because cDataFile takes a non-const pointer.
    cDataFile out{const_cast<unsigned char*>(img.data()), 32, 0};
    ASSERT_TRUE(out.SaveFileByExt(dir / s.name)) << s.name;
    EXPECT_EQ(dftest::ReadText(dir / s.name)[0], s.first) << s.name;
  }
}

TEST(OpenFailure, LeavesBufferUntouchedAndNeverStartsTheLoad) {
  TempDir dir;
  dftest::WriteFile(dir / "file.bin", "x");
  // Only plain files are read: a FIFO has no writer, /dev/zero no end.
  std::vector<std::string> paths = dftest::NotPlainFiles(dir);
  // Besides what NotPlainFiles gives, a missing file, a path below a plain file and an empty path
  // must all fail to open.
  paths.insert(paths.end(), {dir / "missing.hex", dir / "file.bin/x.s", std::string()});
  for (const std::string& path : paths) {
    Buffer buf(16);
    // One byte differs from the 0xFF fill, so a failed open that still blanked the buffer would
    // show in the comparison below.
    buf.mem[3] = 0x12;
    const Bytes before = buf.mem;
    cDataFile rec = buf.Rec();
    bool started = false;
    klt_test::Deadline bound("the load of " + path);
    // The lambda is the hook run once the file is open; started staying false shows it never runs
    // for a path that fails to open.
    EXPECT_FALSE(rec.LoadFileByExt(path, [&] { started = true; })) << path;
    EXPECT_FALSE(started) << path;
    EXPECT_EQ(buf.mem, before) << path;
    // The three readers are also called on their own, so each one rejects these paths, not only
    // the choice by extension.
    EXPECT_FALSE(rec.ReadIntelHex(path));
    EXPECT_FALSE(rec.ReadSRecord(path));
    EXPECT_FALSE(rec.ReadBinary(path));
  }
}

TEST(OpenedHook, RunsOnceBeforeTheFirstByte) {
  TempDir dir;
  // The second line places 3 at address 2, but its sum is 6, which needs FA, so it fails; as with
  // other bad lines its byte still lands.
  dftest::WriteFile(dir / "a.hex", IHex(0, 0, {1, 2}) + ":0100020003FB\n" + kEof);  // second line bad
  Buffer buf(8);
  cDataFile rec = buf.Rec();
  int calls = 0;
  EXPECT_FALSE(rec.LoadFileByExt(dir / "a.hex", [&] {
    ++calls;
    // When the hook runs the buffer is still all 0xFF, so it comes before any byte; the hook's
    // clearing is why bytes 3 to 7 end as 0 instead of 0xFF.
    EXPECT_EQ(buf.mem[0], 0xFF);
    std::fill(buf.mem.begin(), buf.mem.begin() + 8, 0x00);  // the caller clears here
  }));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(buf.Image(), (Bytes{1, 2, 3, 0, 0, 0, 0, 0}));
}

// --- writers ---------------------------------------------------------------

std::vector<std::string> Lines(const std::string& text) {
  // Splits only on CR LF, so a bare LF stays inside a line; a tail without CR LF is tagged so a
  // missing final line end shows in comparisons, and text ending in CR LF adds no empty last line.
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t nl = text.find("\r\n", at);
    if (nl == std::string::npos) {
      lines.push_back(text.substr(at) + "<no CR LF>");
      break;
    }
    lines.push_back(text.substr(at, nl - at));
    at = nl + 2;
  }
  return lines;
}

TEST(WriteIntelHex, RecordsSegmentsAndLineEnds) {
  TempDir dir;
  Bytes img(0x20000, 0xFF);
  img[0] = 0xAB;
  ASSERT_TRUE(cDataFile::WriteIntelHex(dir / "a.hex", img.data(), img.size()));
  const std::string text = dftest::ReadText(dir / "a.hex");
  EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1);  // every line ends CR LF
  const auto lines = Lines(text);
  // 0x2000 data lines of 16 bytes, blank ones included, plus one segment record at 64 KiB and the
  // end record.
  ASSERT_EQ(lines.size(), 0x20000 / 16 + 2);
  // Checksum: 0x10 + 0xAB + 15 * 0xFF = 0xFAC, and 0x100 - 0xAC = 0x54.
  EXPECT_EQ(lines[0], ":10000000ABFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF54");
  EXPECT_EQ(lines[4095], ":10FFF000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF11");
  // Segment 0x1000 times 16 is 0x10000, so the next line restarts at address 0000.
  EXPECT_EQ(lines[4096], ":020000021000EC");
  EXPECT_EQ(lines[4097].substr(0, 9), ":10000000");
  EXPECT_EQ(lines.back(), ":00000001FF");
  // Digits are only ever written upper-case.
  for (const auto& l : lines) EXPECT_EQ(l.find_first_of("abcdef"), std::string::npos) << l;
}

TEST(WriteIntelHex, LinearAddressRecordsAboveOneMiB) {
  TempDir dir;
  const Bytes img = dftest::RandomImage(0x200000, 1);
  ASSERT_TRUE(cDataFile::WriteIntelHex(dir / "a.hex", img.data(), img.size()));
  const std::string text = dftest::ReadText(dir / "a.hex");
  EXPECT_EQ(text.find(":02000002"), std::string::npos);
  // Checksum of the 0001 record: 2 + 4 + 1 = 7, and 0x100 - 7 = 0xF9.
  EXPECT_NE(text.find(":020000040001F9\r\n"), std::string::npos);
  EXPECT_NE(text.find(":020000040010EA\r\n"), std::string::npos);  // 1 MiB, where segments end
  EXPECT_NE(text.find(":02000004001FDB\r\n"), std::string::npos);
}

TEST(WriteIntelHex, OddSizesAndEmptyBuffer) {
  TempDir dir;
  const Bytes img = Seq(20);
  ASSERT_TRUE(cDataFile::WriteIntelHex(dir / "a.hex", img.data(), 20));
  // Twenty bytes give one full line and a four-byte line at 0x10; below 64 KiB no address record
  // is written.
  EXPECT_EQ(Lines(dftest::ReadText(dir / "a.hex")),
            (std::vector<std::string>{":10000000000102030405060708090A0B0C0D0E0F78", ":0400100010111213A6",
                                      ":00000001FF"}));
  ASSERT_TRUE(cDataFile::WriteIntelHex(dir / "e.hex", nullptr, 0));
  EXPECT_EQ(dftest::ReadText(dir / "e.hex"), ":00000001FF\r\n");
  // An empty buffer writes only the end record, while a null pointer with a non-zero size fails.
  EXPECT_FALSE(cDataFile::WriteIntelHex(dir / "n.hex", nullptr, 16));
}

TEST(WriteSRecord, TypeAndEndRecordFollowTheSize) {
  TempDir dir;
  struct {
    int size;
    const char* first;
    const char* end;
  } cases[] = {
      {256, "S113000000", "S9030100FB"},
      {0x10000, "S113000000", "S9030000FC"},
      {0x20000, "S21400000000", "S804020000F9"},
      {0x100000, "S21400000000", "S804100000EB"},
      {0x100001, "S3150000000000", "S70500100001E9"},
  };
  for (auto& c : cases) {
    const Bytes img(c.size, 0);
    ASSERT_TRUE(cDataFile::WriteSRecord(dir / "a.s", img.data(), c.size));
    const auto lines = Lines(dftest::ReadText(dir / "a.s"));
    // Data lines of 16 bytes plus the end record, so no S0 header is written.
    EXPECT_EQ(lines.size(), static_cast<std::size_t>((c.size + 15) / 16 + 1)) << c.size;
    EXPECT_EQ(lines.front().substr(0, std::string(c.first).size()), c.first) << c.size;
    EXPECT_EQ(lines.back(), c.end) << c.size;
  }
  const Bytes img = Seq(17);
  ASSERT_TRUE(cDataFile::WriteSRecord(dir / "b.s", img.data(), 17));
  // The seventeenth byte gets its own line at 0x10, and the S9 address 0011 is the size 17.
  EXPECT_EQ(Lines(dftest::ReadText(dir / "b.s")),
            (std::vector<std::string>{"S1130000000102030405060708090A0B0C0D0E0F74", "S104001010DB", "S9030011EB"}));
}

TEST(RoundTrip, RandomImagesThroughEveryFormat) {
  TempDir dir;
  // The sizes cross 64 KiB, 1 MiB and 16 MiB, so every kind of address record is written and read
  // back; the seed follows the size, so each image differs.
  for (int size : {1000, 0x10000, 0x20000, 0x200000, 0x1000000}) {
    const Bytes img = dftest::RandomImage(size, size);
    for (const char* name : {"r.hex", "r.mot", "r.bin"}) {
      cDataFile out{const_cast<unsigned char*>(img.data()), size, 0};
      ASSERT_TRUE(out.SaveFileByExt(dir / name)) << name << " " << size;
      Buffer buf(size);
      cDataFile in = buf.Rec();
      ASSERT_TRUE(in.LoadFileByExt(dir / name)) << name << " " << size;
      EXPECT_TRUE(buf.Image() == img) << name << " " << size;
      EXPECT_EQ(in.highest, size) << name;
    }
  }
}

TEST(Save, ReplacesTheTargetKeepingItsMode) {
  TempDir dir;
  dftest::WriteFile(dir / "a.hex", "old contents");
  ::chmod((dir / "a.hex").c_str(), 0640);
  const Bytes img = Seq(16);
  ASSERT_TRUE(cDataFile::WriteIntelHex(dir / "a.hex", img.data(), 16));
  EXPECT_EQ(dftest::ReadText(dir / "a.hex").substr(0, 9), ":10000000");
  struct stat st;
  ASSERT_EQ(::stat((dir / "a.hex").c_str(), &st), 0);
  // The replacement keeps the old file's mode 0640, and the listing shows no temporary file left
  // beside it.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(dir.List(), std::vector<std::string>{"a.hex"});
}

TEST(Save, FailuresReportFalseAndKeepTheOldFile) {
  TempDir dir;
  const Bytes img = dftest::RandomImage(64 * 1024, 3);
  std::filesystem::create_directory(dir / "folder.bin");
  // A missing folder, a target that is a folder, and an empty path each fail in all three writers.
  for (const std::string& path : {dir / "no/such/dir/a.hex", dir / "folder.bin", std::string()}) {
    EXPECT_FALSE(cDataFile::WriteIntelHex(path, img.data(), img.size())) << path;
    EXPECT_FALSE(cDataFile::WriteSRecord(path, img.data(), img.size())) << path;
    EXPECT_FALSE(cDataFile::WriteBinary(path, img.data(), img.size())) << path;
  }

  // A write that fails part-way (the file-size limit stands in for a full
  // disk) leaves the earlier file whole and no temporary file behind.
  for (const char* name : {"old.hex", "old.s", "old.bin"}) {
    dftest::WriteFile(dir / name, "previous save");
    struct rlimit old;
    ::getrlimit(RLIMIT_FSIZE, &old);
    // With SIGXFSZ ignored, a write past the limit returns an error instead of killing the test
    // process.
    auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // 4096 bytes is well below the 64 KiB image in any of the three formats, so the save always
    // fails part-way.
    small.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &small);
    cDataFile rec{const_cast<unsigned char*>(img.data()), static_cast<int>(img.size()), 0};
    const bool saved = rec.SaveFileByExt(dir / name);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(saved) << name;
    EXPECT_EQ(dftest::ReadText(dir / name), "previous save") << name;
  }
  auto names = dir.List();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"folder.bin", "old.bin", "old.hex", "old.s"}));
}

// Saves of one large image killed at moments spread over a whole save: the
// target is always one whole save, and after the next save nothing else is
// left in the folder.
TEST(Save, KilledSavesLeaveNoTemporaryFileAndTheOldFileWhole) {
  // Each child keeps saving image b over a save of image a, and the parent kills it after 0 to
  // 99/80 of the measured save time; 40 sleeps half a save.
  TempDir dir, refs;
  const Bytes a = dftest::RandomImage(4 << 20, 1), b = dftest::RandomImage(4 << 20, 2);
  const std::string target = dir / "big.hex";
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(cDataFile::WriteIntelHex(target, a.data(), a.size()));
  const auto saveTime = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(cDataFile::WriteIntelHex(refs / "b.hex", b.data(), b.size()));
  const std::string wholeA = dftest::ReadText(target), wholeB = dftest::ReadText(refs / "b.hex");
  std::mt19937 rng(5);
  for (int round = 0; round < 6; ++round) {
    int started[2];
    ASSERT_EQ(::pipe(started), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      for (;;) {
        const char c = 's';
        // One byte goes out before each save; once the parent has closed its read end the write
        // fails and the child exits.
        if (::write(started[1], &c, 1) != 1) ::_exit(1);
        cDataFile::WriteIntelHex(target, b.data(), b.size());
      }
    }
    ::close(started[1]);
    char c;
    const bool running = ::read(started[0], &c, 1) == 1;
    std::this_thread::sleep_for(saveTime * (rng() % 100) / 80);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(started[0]);
    EXPECT_TRUE(running);
    const std::string now = dftest::ReadText(target);
    // The target may hold a or any finished save of b, but never a partial one.
    EXPECT_TRUE(now == wholeA || now == wholeB) << "round " << round << ": " << now.size() << " bytes";
  }
  ASSERT_TRUE(cDataFile::WriteIntelHex(target, a.data(), a.size()));
  EXPECT_EQ(dir.List(), std::vector<std::string>{"big.hex"});
  EXPECT_EQ(dftest::ReadText(target), wholeA);
}

// A save removes what saves of the same file left when they were killed,
// and nothing else: not a running save's file, not another file's, not a
// file of another user or one with a second name that looks like one.
TEST(Save, RemovesOnlyTheTemporaryFilesThatKilledSavesOfThatFileLeft) {
  TempDir dir;
  const struct {
    const char* name;
    bool stays;
  } cases[] = {
      {"a.hex.tmpAb12Cd", false},  // its save was killed
      {"a.hex.tmpRun123", true},   // its save is still running (held below)
      {"b.hex.tmpAb12Cd", true},   // another file's
      {"a.hex.tmpAb12Cde", true},
      {"a.hex.tmpAb-2Cd", true},
      {"a.hex.bak", true},
      {"a.hex.tmpLinked", true},  // has another name too (made below)
      {"a.hex.tmpOther1", true},  // another user's (made below, as root)
  };
  for (const auto& c : cases) dftest::WriteFile(dir / c.name, "left");
  std::filesystem::create_hard_link(dir / "a.hex.tmpLinked", dir / "kept.txt");
  // Handing a file to another user needs root; without root its case is skipped below.
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown((dir / "a.hex.tmpOther1").c_str(), 65534, 65534), 0);
  }
  // An exclusive flock on this temporary file stands for a save still running; closing the
  // descriptor after the save releases it.
  const int running = ::open((dir / "a.hex.tmpRun123").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(running, LOCK_EX), 0);
  const Bytes img = Seq(16);
  EXPECT_TRUE(cDataFile::WriteIntelHex(dir / "a.hex", img.data(), img.size()));
  ::close(running);
  for (const auto& c : cases) {
    if (root || std::string(c.name) != "a.hex.tmpOther1") {
      EXPECT_EQ(std::filesystem::exists(dir / c.name), c.stays) << c.name;
    }
  }
}

// Two processes saving one file at once: every save succeeds, and the file
// is always one whole save.
TEST(Save, SavesOfTwoProcessesToOneFileAllSucceed) {
  TempDir dir, refs;
  const Bytes a = dftest::RandomImage(8192, 1), b = dftest::RandomImage(8192, 2);
  ASSERT_TRUE(cDataFile::WriteIntelHex(refs / "a.hex", a.data(), a.size()));
  ASSERT_TRUE(cDataFile::WriteIntelHex(refs / "b.hex", b.data(), b.size()));
  const std::string wholeA = dftest::ReadText(refs / "a.hex"), wholeB = dftest::ReadText(refs / "b.hex");
  const std::string target = dir / "image.hex";
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  std::vector<pid_t> children;
  for (const Bytes* image : {&a, &b}) {
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(go[1]);
      char c;
      // The read returns 0 only once every write end is closed, so both children start together
      // after the parent closes its end; any byte read exits with 100, set apart from the failure
      // counts.
      if (::read(go[0], &c, 1) != 0) ::_exit(100);
      int failures = 0;
      for (int i = 0; i < 150; ++i) failures += !cDataFile::WriteIntelHex(target, image->data(), image->size());
      ::_exit(std::min(failures, 99));
    }
    children.push_back(child);
  }
  ::close(go[1]);
  int wholeReads = 0, reads = 0;
  for (; reads < 200; ++reads) {
    const std::string now = dftest::ReadText(target);
    wholeReads += now.empty() || now == wholeA || now == wholeB;  // empty: none in place yet
  }
  for (pid_t child : children) {
    int status = -1;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "failed saves: " << WEXITSTATUS(status);
  }
  ::close(go[0]);
  EXPECT_EQ(wholeReads, reads);
  const std::string last = dftest::ReadText(target);
  EXPECT_TRUE(last == wholeA || last == wholeB);
  EXPECT_EQ(dir.List(), std::vector<std::string>{"image.hex"});
}

// A save through a symbolic link (a chain; relative links read from their
// own folder) replaces the file it leads to and leaves the links; the new
// file is made in its target's folder; a dangling link gets its target.
TEST(Save, ThroughALinkReplacesItsTargetAndKeepsTheLink) {
  TempDir dir;
  std::filesystem::create_directories(dir / "release/v1");
  dftest::WriteFile(dir / "release/v1/release.hex", "old image");
  // The middle link is relative, so it is read from release/, not from the folder of current.hex.
  std::filesystem::create_symlink("v1/release.hex", dir / "release/latest.hex");
  std::filesystem::create_symlink("release/latest.hex", dir / "current.hex");
  const Bytes img = Seq(16);
  ASSERT_TRUE(cDataFile::WriteIntelHex(dir / "current.hex", img.data(), img.size()));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "current.hex"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "release/latest.hex"));
  ASSERT_TRUE(cDataFile::WriteIntelHex(dir / "direct.hex", img.data(), img.size()));
  EXPECT_EQ(dftest::ReadText(dir / "release/v1/release.hex"), dftest::ReadText(dir / "direct.hex"));
  // Only one entry in v1 shows the new file was made and renamed there, next to its target, with
  // nothing left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "release/v1"), {}), 1);

  std::filesystem::create_symlink("release/new.bin", dir / "next.bin");
  // The dangling link points to release/new.bin, and the save creates that file while the link
  // stays a link.
  ASSERT_TRUE(cDataFile::WriteBinary(dir / "next.bin", img.data(), img.size()));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "next.bin"));
  EXPECT_EQ(dftest::ReadText(dir / "release/new.bin"), std::string(img.begin(), img.end()));
}

TEST(Save, TextDumpGoesToTheRegisteredSaver) {
  TempDir dir;
  Bytes img = Seq(16);
  cDataFile rec{img.data(), 16, 0};
  // With no saver registered, a .txt save fails.
  cDataFile::SetTextDumpSaver(nullptr);
  EXPECT_FALSE(rec.SaveFileByExt(dir / "a.txt"));
  std::string seen;
  cDataFile::SetTextDumpSaver([&](const AnsiString& path) {
    seen = path;
    return true;
  });
  EXPECT_TRUE(rec.SaveFileByExt(dir / "a.TXT"));
  EXPECT_EQ(seen, dir / "a.TXT");
  // Reset so the lambda, which holds a reference to the local seen, is not left registered after
  // the test; the empty folder shows the save wrote no file of its own.
  cDataFile::SetTextDumpSaver(nullptr);
  EXPECT_TRUE(dir.List().empty());
}

}  // namespace
