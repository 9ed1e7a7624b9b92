#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/win32/profile_batch.h"
#include "platform/win32/profile_view.h"
#include "platform/win32/win32.h"
#include "test_util.h"
#include "trace_util.h"
#include "tests/common/Deadline.h"
#include "tests/common/Nodes.h"

using namespace win32;

namespace {

std::string Get(const std::string& file, const char* section, const char* key, const char* def = "<def>",
                DWORD size = 256) {
  std::vector<char> buf(size + 1, '#');
  DWORD n = GetPrivateProfileStringA(section, key, def, buf.data(), size, file.c_str());
  return std::string(buf.data(), n);
}

// The double-zero-terminated list as a vector.
std::vector<std::string> List(const std::string& file, const char* section, DWORD size = 4096) {
  std::vector<char> buf(size, '#');
  DWORD n = GetPrivateProfileStringA(section, nullptr, "", buf.data(), size, file.c_str());
  std::vector<std::string> out;
  for (DWORD i = 0; i < n;) {
    std::string s(buf.data() + i);
    out.push_back(s);
    i += static_cast<DWORD>(s.size()) + 1;
  }
  return out;
}

struct LookupCase {
  const char* content;
  const char* section;
  const char* key;
  const char* expected;
};

class ProfileLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(ProfileLookup, ReadsAsWindowsDoes) {
  TempDir dir;
  const auto& c = GetParam();
  WriteText(dir.File("a.ini"), c.content);
  EXPECT_EQ(Get(dir.File("a.ini"), c.section, c.key), c.expected) << c.content;
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ProfileLookup,
    ::testing::Values(
        LookupCase{"[Sec]\r\nKey=Value\r\n", "Sec", "Key", "Value"},
        LookupCase{"[Sec]\r\nKey=Value\r\n", "sEC", "kEY", "Value"},              // names fold case
        LookupCase{"[Sec]\nKey=Value\n", "Sec", "Key", "Value"},                  // LF only
        LookupCase{"  [ Sec ]  \r\n  Key  =   Value  \r\n", "Sec", "Key", "Value"},  // blanks around
        LookupCase{"[Sec]\r\nKey=0x100 ; bytes\r\n", "Sec", "Key", "0x100 ; bytes"},  // ';' stays in a value
        LookupCase{"[Sec]\r\nKey=first\r\nKey=second\r\n", "Sec", "Key", "first"},    // first duplicate wins
        LookupCase{"[Sec]\r\nKey=\"quoted text\"\r\n", "Sec", "Key", "quoted text"},  // quotes removed
        LookupCase{"[Sec]\r\nKey=\"half\r\n", "Sec", "Key", "\"half"},
        LookupCase{"[Sec]\r\n;Key=commented\r\n", "Sec", "Key", "<def>"},
        LookupCase{"[Other]\r\nKey=x\r\n", "Sec", "Key", "<def>"},
        LookupCase{"[Sec]\r\nKey\r\n", "Sec", "Key", ""},           // a line without '=' is a key with no value
        LookupCase{"[Sec]\r\nKey=\r\n", "Sec", "Key", ""},
        LookupCase{"Key=outside\r\n[Sec]\r\n", "Sec", "Key", "<def>"},
        LookupCase{"[Sec]\r\nA=1\r\n[Sec2]\r\nB=2\r\n[sec]\r\nB=3\r\n", "Sec", "B", "3"},  // sections merge
        LookupCase{"[S]\r\nK=1\r\n[T]\r\nK=9\r\n[s]\r\nK=2\r\n", "S", "K", "1"},  // first across merged sections
        LookupCase{"[\x83\x41]\r\nKey=katakana a\r\n", "\x83\x61", "Key", "<def>"},  // trail bytes do not fold
        LookupCase{"[\x83\x41]\r\nKey=katakana a\r\n", "\x83\x41", "Key", "katakana a"},
        LookupCase{"", "Sec", "Key", "<def>"}),
    [](const ::testing::TestParamInfo<LookupCase>& info) { return "layout" + std::to_string(info.index); });

TEST(Profile, MissingFileReadsAsEmptyAndDefaultIsTrimmed) {
  TempDir dir;
  EXPECT_EQ(Get(dir.File("none.ini"), "S", "K", "  dflt  "), "dflt");
  EXPECT_EQ(Get(dir.Path(), "S", "K", "d"), "d");  // a folder is no INI file
  EXPECT_TRUE(List(dir.File("none.ini"), nullptr).empty());
  EXPECT_EQ(GetPrivateProfileIntA("S", "K", -7, dir.File("none.ini").c_str()), static_cast<UINT>(-7));
}

TEST(Profile, ValueIsCutToTheCallersSize) {
  TempDir dir;
  WriteText(dir.File("a.ini"), "[S]\r\nK=abcdefgh\r\n");
  EXPECT_EQ(Get(dir.File("a.ini"), "S", "K", "", 5), "abcd");
  EXPECT_EQ(Get(dir.File("a.ini"), "S", "K", "", 1), "");
}

TEST(Profile, EnumeratesSectionsAndKeysInFileOrder) {
  TempDir dir;
  const std::string f = dir.File("a.ini");
  WriteText(f, "[Zeta]\r\nb=1\r\na=2\r\nB=3\r\n\r\n[alpha]\r\nx=1\r\n[ZETA]\r\nc=4\r\n");
  EXPECT_EQ(List(f, nullptr), (std::vector<std::string>{"Zeta", "alpha"}));
  EXPECT_EQ(List(f, "zeta"), (std::vector<std::string>{"b", "a", "c"}));
  std::vector<char> names(64);
  DWORD n = GetPrivateProfileSectionNamesA(names.data(), 64, f.c_str());
  EXPECT_EQ(std::string(names.data(), n), std::string("Zeta\0alpha\0", 11));
  // A list that does not fit ends in two zeros and reports size - 2.
  std::vector<char> small(8, '#');
  EXPECT_EQ(GetPrivateProfileStringA(nullptr, nullptr, "", small.data(), 8, f.c_str()), 6u);
  EXPECT_EQ(small[6], '\0');
  EXPECT_EQ(small[7], '\0');
}

TEST(Profile, ReadsIntegers) {
  TempDir dir;
  const std::string f = dir.File("a.ini");
  WriteText(f, "[S]\r\na=42\r\nb=-5\r\nc=12abc\r\nd=abc\r\ne=\r\nf=99999999999\r\ng= 7 ; note\r\n");
  struct {
    const char* key;
    int expected;
  } cases[] = {{"a", 42}, {"b", -5}, {"c", 12}, {"d", 0}, {"e", 99}, {"f", 0x7FFFFFFF}, {"g", 7}, {"none", 99}};
  for (auto& c : cases) EXPECT_EQ(static_cast<int>(GetPrivateProfileIntA("S", c.key, 99, f.c_str())), c.expected) << c.key;
}

TEST(Profile, WritesKeepEveryOtherLine) {
  TempDir dir;
  const std::string f = dir.File("a.ini");
  WriteText(f, "; comment\r\n[A]\r\nx=1\r\ny=2\r\n\r\n[B]\r\nz=3\r\n");
  ASSERT_TRUE(WritePrivateProfileStringA("a", "X", "10", f.c_str()));  // replace, keep the key's spelling
  ASSERT_TRUE(WritePrivateProfileStringA("A", "w", "new", f.c_str()));  // append within the section
  ASSERT_TRUE(WritePrivateProfileStringA("C", "k", "v", f.c_str()));    // new section at the end
  EXPECT_EQ(ReadText(f), "; comment\r\n[A]\r\nx=10\r\ny=2\r\nw=new\r\n\r\n[B]\r\nz=3\r\n\r\n[C]\r\nk=v\r\n");
  ASSERT_TRUE(WritePrivateProfileStringA("A", "y", nullptr, f.c_str()));  // delete a key
  ASSERT_TRUE(WritePrivateProfileStringA("B", nullptr, nullptr, f.c_str()));  // erase a section
  EXPECT_EQ(ReadText(f), "; comment\r\n[A]\r\nx=10\r\nw=new\r\n\r\n[C]\r\nk=v\r\n");
  EXPECT_EQ(Get(f, "A", "x"), "10");  // the cache sees our own writes
}

TEST(Profile, WriteCreatesTheFileAndKeepsLfFiles) {
  TempDir dir;
  const std::string f = dir.File("new.ini");
  ASSERT_TRUE(WritePrivateProfileStringA("S", "K", "V", f.c_str()));
  EXPECT_EQ(ReadText(f), "[S]\r\nK=V\r\n");
  const std::string lf = dir.File("lf.ini");
  WriteText(lf, "[S]\nK=V");
  ASSERT_TRUE(WritePrivateProfileStringA("S", "L", "W", lf.c_str()));
  EXPECT_EQ(ReadText(lf), "[S]\nK=V\nL=W\n");
  // A line break in a value cannot smuggle in another key.
  ASSERT_TRUE(WritePrivateProfileStringA("S", "K", "a\r\n[T]\r\nb=c", f.c_str()));
  EXPECT_EQ(List(f, nullptr), std::vector<std::string>{"S"});
  // No temporary file is left behind.
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.Path())) files += e.is_regular_file();
  EXPECT_EQ(files, 2);
}

TEST(Profile, AFlushPutsTheFileAndItsFolderOnTheDisk) {
  // No section, key or value: the flush. A bare name's folder is the
  // current one; a file that is not there cannot be flushed.
  TempDir dir;
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(dir.Path());
  const bool written = WritePrivateProfileStringA("S", "K", "V", "bare.ini");
  const bool flushed = WritePrivateProfileStringA(nullptr, nullptr, nullptr, "bare.ini");
  const bool missing = WritePrivateProfileStringA(nullptr, nullptr, nullptr, "none.ini");
  std::filesystem::current_path(before);
  ASSERT_TRUE(written);
  EXPECT_TRUE(flushed);
  EXPECT_FALSE(missing);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(ReadText(dir.File("bare.ini")), "[S]\r\nK=V\r\n");
  EXPECT_FALSE(std::filesystem::exists(dir.File("none.ini")));
}

TEST(Profile, WriteIntoMissingFolderFails) {
  TempDir dir;
  EXPECT_FALSE(WritePrivateProfileStringA("S", "K", "V", dir.File("no/such/a.ini").c_str()));
  EXPECT_FALSE(WritePrivateProfileStringA("S", "K", "V", dir.Path().c_str()));
}

TEST(Profile, AReadOnlyFileIsNotReplaced) {
  TempDir dir;
  const std::string f = dir.File("ro.ini");
  WriteText(f, "[S]\r\nK=V\r\n");
  std::filesystem::permissions(f, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  EXPECT_FALSE(WritePrivateProfileStringA("S", "K", "W", f.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(ReadText(f), "[S]\r\nK=V\r\n");
}

// A file that is there but cannot be read is left whole: a write would keep
// only its own key. The writer runs as a user who may write the file but not
// read it (root reads anything, so a root run drops to nobody).
TEST(Profile, AFileThatCannotBeReadIsLeftWhole) {
  TempDir dir;
  const std::string f = dir.File("locked.ini");
  const std::string before = "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n";
  WriteText(f, before);
  const passwd* nobody = ::getpwnam("nobody");
  const uid_t uid = nobody ? nobody->pw_uid : 65534;
  const gid_t gid = nobody ? nobody->pw_gid : 65534;
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(f.c_str(), uid, gid), 0);
  }
  ASSERT_EQ(::chmod(f.c_str(), 0200), 0);
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0);  // the folder would let the file be replaced
  int answer[2];
  ASSERT_EQ(::pipe(answer), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    if (root && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)) ::_exit(2);
    const DWORD result[2] = {static_cast<DWORD>(WritePrivateProfileStringA("A", "x", "2", f.c_str())), GetLastError()};
    ::_exit(::write(answer[1], result, sizeof result) == sizeof result ? 0 : 1);
  }
  ::close(answer[1]);
  DWORD result[2] = {};
  const bool answered = ::read(answer[0], result, sizeof result) == sizeof result;
  ::close(answer[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 2) GTEST_SKIP() << "cannot run as an unprivileged user";
  ASSERT_TRUE(answered);
  EXPECT_EQ(result[0], static_cast<DWORD>(FALSE));
  EXPECT_EQ(result[1], static_cast<DWORD>(ERROR_ACCESS_DENIED));
  ASSERT_EQ(::chmod(f.c_str(), 0600), 0);
  EXPECT_EQ(ReadText(f), before);
  EXPECT_EQ(dir.List(), std::vector<std::string>{"locked.ini"});
}

TEST(Profile, SeesChangesMadeBehindItsBack) {
  TempDir dir;
  const std::string f = dir.File("a.ini");
  WriteText(f, "[S]\r\nK=one\r\n");
  EXPECT_EQ(Get(f, "S", "K"), "one");
  WriteText(f, "[S]\r\nK=three\r\n");  // same size differs in content only when mtime/size change
  EXPECT_EQ(Get(f, "S", "K"), "three");
}

// A view answers for the file as it was when the view was made, an open
// batch's kept writes included; the next view sees what changed since.
TEST(ProfileView, ReadsTheFileAsItWasWhenMade) {
  TempDir dir;
  const std::string f = dir.File("a.ini");
  WriteText(f, "[S]\r\nK=one\r\n");
  auto get = [](const ProfileView& view, const char* key) {
    char buf[16] = "#";
    const DWORD n = view.GetString("s", key, " dflt ", buf, sizeof buf);
    return std::string(buf, n);
  };
  const ProfileView before(f.c_str());
  WriteText(f, "[S]\r\nK=two\r\nNew=x\r\n");
  EXPECT_EQ(get(before, "K"), "one");
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(get(before, "New"), "dflt");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  const ProfileView after(f.c_str());
  EXPECT_EQ(get(after, "K"), "two");
  EXPECT_EQ(get(after, "New"), "x");
  {
    ProfileBatch batch(f.c_str());
    ASSERT_TRUE(WritePrivateProfileStringA("S", "K", "kept", f.c_str()));
    EXPECT_EQ(get(ProfileView(f.c_str()), "K"), "kept");
    EXPECT_EQ(get(after, "K"), "two");
  }
  EXPECT_EQ(get(ProfileView(f.c_str()), "K"), "kept");

  char buf[4] = "#";
  EXPECT_EQ(ProfileView(nullptr).GetString("S", "K", "d", buf, sizeof buf), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(buf[0], '#');
}

TEST(Profile, SectionEntries) {
  TempDir dir;
  const std::string f = dir.File("a.ini");
  WriteText(f, "[S]\r\na = 1\r\nb=\"two\"\r\n");
  std::vector<char> buf(64);
  DWORD n = GetPrivateProfileSectionA("s", buf.data(), 64, f.c_str());
  EXPECT_EQ(std::string(buf.data(), n), std::string("a=1\0b=two\0", 10));
}

// A batch gives the bytes the same writes give one by one, on any file it
// starts from; reads inside it see its writes; nothing reaches the disk
// before the commit.
TEST(Profile, ABatchWritesWhatSingleWritesWriteInOneReplace) {
  struct Write {
    const char *section, *key, *value;
  };
  const Write writes[] = {{"A", "X", "10"},  {"a", "w", "new"}, {"C", "k", "v"},     {"A", "y", nullptr},
                          {"B", nullptr, nullptr}, {"C", "k", "v2"}, {"D", "q", " spaced "}, {"d", "r", "line\r\nbreak"}};
  const char* starts[] = {nullptr, "", "; comment\r\n[A]\r\nx=1\r\ny=2\r\n\r\n[B]\r\nz=3\r\n", "[S]\nK=V",
                          "[A]\r\nx=1\r\n[A]\r\ny=2"};
  for (const char* start : starts) {
    SCOPED_TRACE(start ? start : "(no file)");
    TempDir dir;
    const std::string single = dir.File("single.ini"), batched = dir.File("batched.ini");
    if (start) {
      WriteText(single, start);
      WriteText(batched, start);
    }
    for (const Write& w : writes) ASSERT_TRUE(WritePrivateProfileStringA(w.section, w.key, w.value, single.c_str()));
    {
      ProfileBatch batch(batched.c_str());
      for (const Write& w : writes) ASSERT_TRUE(WritePrivateProfileStringA(w.section, w.key, w.value, batched.c_str()));
      EXPECT_EQ(Get(batched, "C", "k"), "v2");
      EXPECT_EQ(std::filesystem::exists(batched), start != nullptr);
      if (start) {
        EXPECT_EQ(ReadText(batched), start);
      }
      EXPECT_TRUE(batch.Commit());
    }
    EXPECT_EQ(ReadText(batched), ReadText(single));
    EXPECT_EQ(Get(batched, "D", "r"), "line  break");
  }
}

TEST(Profile, ABatchThatCannotReplaceItsFileFailsAndLeavesIt) {
  TempDir dir;
  const std::string ro = dir.File("ro.ini"), missing = dir.File("no/a.ini");
  WriteText(ro, "[S]\r\nK=V\r\n");
  std::filesystem::permissions(ro, std::filesystem::perms::owner_read);
  {
    ProfileBatch batch(ro.c_str());
    EXPECT_FALSE(WritePrivateProfileStringA("S", "K", "W", ro.c_str()));
    EXPECT_TRUE(batch.Commit());  // nothing was written
  }
  EXPECT_EQ(ReadText(ro), "[S]\r\nK=V\r\n");
  ProfileBatch batch(missing.c_str());
  EXPECT_TRUE(WritePrivateProfileStringA("S", "K", "V", missing.c_str()));
  EXPECT_FALSE(batch.Commit());
  EXPECT_FALSE(std::filesystem::exists(dir.File("no")));
}

// A name that would read back as another name, or as a line of another
// kind, is refused and nothing is written; names that read back as
// themselves go in as they are.
TEST(Profile, NamesThatWouldNotReadBackAreRefused) {
  const struct {
    const char *section, *key;
  } refused[] = {
      {"S", "[K"},      {"S", ";K"},     {"S", "K=V"},    {"S", "K\r\nL"}, {"S", "K\n"},  {"S", "K\tL"},
      {"S", "\x01K"},   {"S", "K\x7F"},  {"S", " K"},     {"S", "K "},     {"S]", "K"},  {"S]T", "K"},
      {"S\r\n[T", "K"}, {"S\x1F", "K"},  {" S", "K"},     {"S ", "K"},     {"S ", nullptr}, {"S\n", nullptr},
      {"\x83\x5D]", "K"},     // a ']' of its own after a double-byte character ends the name
      {"S\x83", "K"},          // a lone lead byte would take the closing ']' for its trail
      {"\x83\x5D", "\x83\x5D=K"}, {"\x83\x5D", "[\x83\x5D"}, {"\x83\x5D", ";\x83\x5D"}, {"\x83\x5D", "\x83\x5D "},
  };
  for (const auto& c : refused) {
    TempDir dir;
    const std::string f = dir.File("a.ini");
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(WritePrivateProfileStringA(c.section, c.key, "V", f.c_str())) << c.section << "|" << c.key;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << c.section << "|" << c.key;
    EXPECT_FALSE(std::filesystem::exists(f)) << c.section << "|" << c.key;
  }
  const struct {
    const char *section, *key;
  } accepted[] = {{"S", "a;b"}, {"S", "K]"}, {"[S", "K"}, {";S", "K"}, {"S=T", "K"}, {"A B", "C D"},
                  {"\x83\x41", "\x83\x5B"},  // Shift-JIS: trail bytes stay as they are
                  {"\x83\x5D", "K"},           // a trail byte that is ']' is part of its character
                  {"S", "K\x83"},               // '=' is never a trail byte
                  {"S", ""}};
  for (const auto& c : accepted) {
    TempDir dir;
    const std::string f = dir.File("a.ini");
    ASSERT_TRUE(WritePrivateProfileStringA(c.section, c.key, "V", f.c_str())) << c.section << "|" << c.key;
    EXPECT_EQ(List(f, nullptr), std::vector<std::string>{c.section}) << c.section;
    EXPECT_EQ(List(f, c.section), std::vector<std::string>{c.key}) << c.key;
    EXPECT_EQ(Get(f, c.section, c.key), "V") << c.section << "|" << c.key;
  }
}

// Section and key names of double-byte characters whose trail bytes are
// ']', '[' or '\', and half-width kana (single bytes, no lead bytes), go
// through every profile function as they are: written, read back, listed,
// looked up with the ASCII case of their letters changed, erased.
TEST(Profile, ShiftJisNamesWithBracketAndBackslashTrailBytesReadBackAsThemselves) {
  const struct {
    const char *what, *section, *key, *otherCase;  // otherCase: the section with its ASCII letters flipped
  } names[] = {
      {"zone", "\x83\x5D\x81\x5B\x83\x93", "\x83\x5D\x81\x5B\x83\x93", "\x83\x5D\x81\x5B\x83\x93"},  // ゾーン
      {"ends in a ']' trail", "Area\x83\x5D", "k\x83\x5D", "aREA\x83\x5D"},                          // ...ゾ
      {"table", "\x95\x5C", "\x95\x5C" "A", "\x95\x5C"},                                             // 表, 表A
      {"long bar", "\x81\x5B" "ab", "\x81\x5B", "\x81\x5B" "AB"},                                    // ー
      {"half-width kana", "\xB1\xBF\xDE\xB0\xDD", "\xB1" "b", "\xB1\xBF\xDE\xB0\xDD"},              // ｱｿﾞｰﾝ, ｱb
      {"kana before a bracket", "\xDD[x", "\xDD]", "\xDD[X"},
  };
  TempDir dir;
  const std::string f = dir.File("sjis.ini");
  for (const auto& n : names) {
    SCOPED_TRACE(n.what);
    const std::string value = std::string("v-") + n.what;
    ASSERT_TRUE(WritePrivateProfileStringA(n.section, n.key, value.c_str(), f.c_str()));
    EXPECT_EQ(Get(f, n.section, n.key), value);
    EXPECT_EQ(Get(f, n.otherCase, n.key), value);
    EXPECT_EQ(List(f, n.section), std::vector<std::string>{n.key});
    const std::vector<std::string> sections = List(f, nullptr);
    EXPECT_EQ(std::count(sections.begin(), sections.end(), std::string(n.section)), 1);
    std::vector<char> entries(256);
    const DWORD got = GetPrivateProfileSectionA(n.section, entries.data(), 256, f.c_str());
    EXPECT_EQ(std::string(entries.data(), got), std::string(n.key) + "=" + value + std::string(1, '\0'));
  }
  // The file holds the names as they were given, each section once.
  std::string expected;
  for (const auto& n : names)
    expected += std::string(expected.empty() ? "" : "\r\n") + "[" + n.section + "]\r\n" + n.key + "=v-" + n.what + "\r\n";
  EXPECT_EQ(ReadText(f), expected);
  for (const auto& n : names) {
    SCOPED_TRACE(n.what);
    ASSERT_TRUE(WritePrivateProfileStringA(n.section, n.key, nullptr, f.c_str()));
    EXPECT_EQ(Get(f, n.section, n.key), "<def>");
    EXPECT_TRUE(List(f, n.section).empty());
    ASSERT_TRUE(WritePrivateProfileStringA(n.otherCase, nullptr, nullptr, f.c_str()));
    const std::vector<std::string> sections = List(f, nullptr);
    EXPECT_EQ(std::count(sections.begin(), sections.end(), std::string(n.section)), 0);
  }
  EXPECT_EQ(ReadText(f), "");
}

// A file written by hand or by another program: a section line ends at
// the first ']' that is a character of its own, a key at the first '='.
TEST(Profile, StoredShiftJisSectionsAreFoundWhole) {
  TempDir dir;
  const std::string f = dir.File("stored.ini");
  WriteText(f, "[\x83\x5D\x81\x5B\x83\x93] ; zone\r\nk=1\r\n[\x83\x5D]x]\r\nk=2\r\n[\x95\x5C\r\nk=3\r\n"
               "[S]\r\n\x83\x5D\x81\x5B\x83\x93=4\r\n;\x83\x5D=5\r\n");
  EXPECT_EQ(List(f, nullptr), (std::vector<std::string>{"\x83\x5D\x81\x5B\x83\x93", "\x83\x5D", "\x95\x5C", "S"}));
  EXPECT_EQ(Get(f, "\x83\x5D\x81\x5B\x83\x93", "k"), "1");
  EXPECT_EQ(Get(f, "\x83\x5D", "k"), "2");
  EXPECT_EQ(Get(f, "\x95\x5C", "k"), "3");  // no ']' at all: the rest of the line
  EXPECT_EQ(List(f, "S"), std::vector<std::string>{"\x83\x5D\x81\x5B\x83\x93"});
  EXPECT_EQ(Get(f, "S", "\x83\x5D\x81\x5B\x83\x93"), "4");
  EXPECT_EQ(Get(f, "\x83", "k"), "<def>");
}

// What is not a plain file, named directly or through a link, is left as
// it is by writes, batches and flushes, which say so and never wait on a
// FIFO that has no writer.
TEST(Profile, WritesAndFlushesLeaveWhatIsNotAPlainFile) {
  const klt_test::Node kinds[] = {klt_test::Node::CharDevice, klt_test::Node::Fifo, klt_test::Node::Socket};
  for (const klt_test::Node kind : kinds) {
    TempDir dir;
    const std::string node = dir.File("node.ini"), link = dir.File("link.ini");
    if (const int error = klt_test::MakeNode(kind, node); error != 0) {
      if (klt_test::MayNotMakeNode(kind, error)) {
        std::printf("skipped the character device: making one is not permitted here (%s)\n", std::strerror(error));
        continue;
      }
      FAIL() << std::strerror(error);
    }
    std::filesystem::create_symlink("node.ini", link);
    std::filesystem::create_directory(dir.File("folder.ini"));
    const auto before = klt_test::FolderState(dir.Path());
    for (const std::string& path : {node, link, dir.File("folder.ini")}) {
      SCOPED_TRACE(path);
      klt_test::Deadline bound("the profile calls on " + path);
      SetLastError(ERROR_SUCCESS);
      EXPECT_FALSE(WritePrivateProfileStringA("S", "K", "V", path.c_str()));
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
      {
        ProfileBatch batch(path.c_str());
        EXPECT_FALSE(WritePrivateProfileStringA("S", "K", "V", path.c_str()));
      }
      SetLastError(ERROR_SUCCESS);
      EXPECT_FALSE(WritePrivateProfileStringA(nullptr, nullptr, nullptr, path.c_str()));
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
      EXPECT_EQ(Get(path, "S", "K"), "<def>");
    }
    EXPECT_EQ(klt_test::FolderState(dir.Path()), before);
  }
}

// A flush through a link to a FIFO returns at once, and a write to another
// file on another thread meanwhile goes its way: the flush holds no lock
// of the writers. Should the flush hang, a writer opened on the FIFO lets
// it go so the test can end.
TEST(Profile, AFlushOfAFifoReturnsAtOnceAndHoldsNoWriteUp) {
  TempDir dir;
  const std::string fifo = dir.File("p"), link = dir.File("s.ini"), other = dir.File("other.ini");
  ASSERT_EQ(klt_test::MakeNode(klt_test::Node::Fifo, fifo), 0);
  std::filesystem::create_symlink("p", link);
  std::promise<std::pair<BOOL, DWORD>> flushed, written;
  std::thread flusher([&] {
    const BOOL done = WritePrivateProfileStringA(nullptr, nullptr, nullptr, link.c_str());
    flushed.set_value({done, GetLastError()});
  });
  std::thread writer([&] {
    const BOOL done = WritePrivateProfileStringA("S", "K", "V", other.c_str());
    written.set_value({done, GetLastError()});
  });
  auto flush = flushed.get_future(), write = written.get_future();
  const auto bound = std::chrono::seconds(30);  // only a hang reaches it
  const bool flushEnded = flush.wait_for(bound) == std::future_status::ready;
  const bool writeEnded = write.wait_for(flushEnded ? bound : std::chrono::seconds(0)) == std::future_status::ready;
  if (!flushEnded) {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
  }
  flusher.join();
  writer.join();
  ASSERT_TRUE(flushEnded) << "the flush waited on the FIFO";
  ASSERT_TRUE(writeEnded) << "the write waited for the flush";
  EXPECT_EQ(flush.get(), (std::pair<BOOL, DWORD>{FALSE, static_cast<DWORD>(ERROR_ACCESS_DENIED)}));
  EXPECT_EQ(write.get().first, TRUE);
  EXPECT_EQ(ReadText(other), "[S]\r\nK=V\r\n");
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
}

// A write replaces the file while a flush of it runs, at a known point: the
// flush, traced in a process of its own, is stopped just after it synced
// the file, before it syncs the folder. It is done only once the file that
// the name then holds was synced: its trace shows a sync of the new file at
// the name after the stop, not only one of the file that the write replaced.
TEST(Profile, AFlushOvertakenByAWriteSyncsTheFileTheNameHolds) {
  if (!trace::Available()) GTEST_SKIP() << "strace is not installed or may not trace here";
  TempDir dir;
  const std::string f = dir.File("Kaltover20.ini"), log = dir.File("trace");
  ASSERT_TRUE(WritePrivateProfileStringA("SerialNumber", "StartNo", "1", f.c_str()));
  ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  // strace starts and several fsyncs run: a loaded machine with a slow disk
  // needs more than the usual bound.
  klt_test::Deadline bound("the traced flush", 60);
  const pid_t strace = trace::Start({"strace", "-qq", "-y", "-o", log, "-e", "trace=fsync", "-e",
                                     "inject=fsync:signal=SIGSTOP:when=1", trace::Probe(), "flush", f},
                                    out[1]);
  ::close(out[1]);
  FILE* probeOut = ::fdopen(out[0], "r");
  FILE* lines = std::fopen(log.c_str(), "r");  // waits for strace to open it
  ASSERT_TRUE(probeOut && lines);
  int probe = 0;
  ASSERT_EQ(std::fscanf(probeOut, "%d", &probe), 1);
  std::vector<std::string> before, after;
  char* line = nullptr;
  std::size_t size = 0;
  bool stopped = false;
  while (!stopped && ::getline(&line, &size, lines) > 0) {
    before.push_back(line);
    stopped = before.back().rfind("--- stopped by SIGSTOP", 0) == 0;
  }
  ASSERT_TRUE(stopped);
  ASSERT_TRUE(WritePrivateProfileStringA("SerialNumber", "StartNo", "2", f.c_str()));
  ::kill(probe, SIGCONT);
  while (::getline(&line, &size, lines) > 0) after.push_back(line);
  std::free(line);
  std::fclose(lines);
  std::fclose(probeOut);
  const int status = trace::Wait(strace);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the flush failed";
  const auto syncedAtName = [&](const std::vector<std::string>& trace) {
    return std::any_of(trace.begin(), trace.end(), [&](const std::string& l) {
      return l.rfind("fsync(", 0) == 0 && l.find("<" + f + ">)") != std::string::npos && l.find("= 0") != std::string::npos;
    });
  };
  EXPECT_TRUE(syncedAtName(before)) << "the stop is not where the test means it to be";
  EXPECT_TRUE(syncedAtName(after)) << "the file at the name was never synced";
  EXPECT_EQ(Get(f, "SerialNumber", "StartNo"), "2");
}

// The flush of a device node, named or through a link, opens nothing: each
// open of it in the trace only holds the name (O_PATH). It fails with
// ERROR_ACCESS_DENIED.
TEST(Profile, AFlushOfADeviceNodeOpensNothing) {
  if (!trace::Available()) GTEST_SKIP() << "strace is not installed or may not trace here";
  TempDir dir;
  const std::string node = dir.File("node.ini"), link = dir.File("link.ini"), log = dir.Path() + ".trace";
  if (const int error = klt_test::MakeNode(klt_test::Node::CharDevice, node); error != 0) {
    if (klt_test::MayNotMakeNode(klt_test::Node::CharDevice, error)) GTEST_SKIP() << "making a device is not permitted";
    FAIL() << std::strerror(error);
  }
  std::filesystem::create_symlink("node.ini", link);
  for (const std::string& path : {node, link}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(trace::RunProbe({"flush", path}, nullptr, {"-y", "-o", log, "-e", "trace=open,openat"}), 1);
    int opens = 0;
    for (const std::string& l : trace::Lines(log)) {
      if (l.find("node.ini") == std::string::npos) continue;
      ++opens;
      EXPECT_NE(l.find("O_PATH"), std::string::npos) << l;
    }
    EXPECT_GT(opens, 0);
  }
  std::filesystem::remove(log);
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(WritePrivateProfileStringA(nullptr, nullptr, nullptr, node.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

// A file far larger than an INI file is refused unread: reads give their
// defaults and say why, writes fail and leave it.
TEST(Profile, AFileTooLargeForAnIniFileIsRefused) {
  TempDir dir;
  const std::string f = dir.File("huge.ini");
  WriteText(f, "[S]\r\nK=V\r\n");
  std::filesystem::resize_file(f, (std::uintmax_t{64} << 20) + 1);  // sparse: costs no disk
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(Get(f, "S", "K", "dflt"), "dflt");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_TOO_LARGE));
  EXPECT_TRUE(List(f, nullptr).empty());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_TOO_LARGE));
  EXPECT_FALSE(WritePrivateProfileStringA("S", "K", "W", f.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_TOO_LARGE));
  EXPECT_EQ(std::filesystem::file_size(f), (std::uintmax_t{64} << 20) + 1);
  std::filesystem::resize_file(f, 10);  // at the limit and below it is read again
  EXPECT_EQ(Get(f, "S", "K"), "V");
}

// Writes through a symbolic link change the file it leads to (through a
// chain of relative links, each read from its own folder) and leave the
// links as they are; a dangling link makes its target.
TEST(Profile, WritesThroughALinkChangeItsTargetAndKeepTheLink) {
  TempDir dir;
  std::filesystem::create_directories(dir.File("conf/real"));
  WriteText(dir.File("conf/real/Kaltover20.ini"), "[A]\r\nx=1\r\n");
  std::filesystem::create_symlink("real/Kaltover20.ini", dir.File("conf/step.ini"));
  std::filesystem::create_symlink("conf/step.ini", dir.File("Kaltover20.ini"));
  const std::string link = dir.File("Kaltover20.ini");
  ASSERT_TRUE(WritePrivateProfileStringA("A", "y", "2", link.c_str()));
  {
    ProfileBatch batch(link.c_str());
    ASSERT_TRUE(WritePrivateProfileStringA("B", "z", "3", link.c_str()));
    ASSERT_TRUE(batch.Commit());
  }
  ASSERT_TRUE(WritePrivateProfileStringA(nullptr, nullptr, nullptr, link.c_str()));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("conf/step.ini")));
  EXPECT_EQ(ReadText(dir.File("conf/real/Kaltover20.ini")), "[A]\r\nx=1\r\ny=2\r\n\r\n[B]\r\nz=3\r\n");
  // No temporary file beside a link or the target.
  EXPECT_EQ(dir.List().size(), 2u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.File("conf")), {}), 2);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.File("conf/real")), {}), 1);

  std::filesystem::create_symlink("made.ini", dir.File("dangling.ini"));
  ASSERT_TRUE(WritePrivateProfileStringA("S", "K", "V", dir.File("dangling.ini").c_str()));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("dangling.ini")));
  EXPECT_EQ(ReadText(dir.File("made.ini")), "[S]\r\nK=V\r\n");

  std::filesystem::create_symlink("loop2.ini", dir.File("loop1.ini"));
  std::filesystem::create_symlink("loop1.ini", dir.File("loop2.ini"));
  EXPECT_FALSE(WritePrivateProfileStringA("S", "K", "V", dir.File("loop1.ini").c_str()));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("loop1.ini")));
}

// Readers on other threads while one thread writes, in a batch and then
// alone: each read sees one whole state of the file, never an older one
// than a read before it.
TEST(Profile, ReadsOnOtherThreadsWhileWritesRunSeeTheCounterOnlyRise) {
  TempDir dir;
  const std::string f = dir.File("a.ini");
  WriteText(f, "[S]\r\nK=0\r\n");
  std::atomic<bool> done{false};
  std::atomic<int> wentBack{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 2; ++r)
    readers.emplace_back([&] {
      int last = 0;
      while (!done.load()) {
        const int now = static_cast<int>(GetPrivateProfileIntA("S", "K", -1, f.c_str()));
        if (now < last) ++wentBack;
        last = std::max(last, now);
      }
    });
  {
    ProfileBatch batch(f.c_str());
    for (int i = 1; i <= 100; ++i) EXPECT_TRUE(WritePrivateProfileStringA("S", "K", std::to_string(i).c_str(), f.c_str()));
    EXPECT_TRUE(batch.Commit());
  }
  for (int i = 101; i <= 150; ++i) EXPECT_TRUE(WritePrivateProfileStringA("S", "K", std::to_string(i).c_str(), f.c_str()));
  done = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(wentBack.load(), 0);
  EXPECT_EQ(Get(f, "S", "K"), "150");
}

// Children of this test that run at once: each waits for the start, does
// its work and exits with the number of its failures.
class Processes {
 public:
  Processes() { ok_ = ::pipe(go_) == 0; }
  ~Processes() { Wait(); }
  void Run(const std::function<int()>& work) {
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(go_[1]);
      char c;
      while (::read(go_[0], &c, 1) < 0 && errno == EINTR) {
      }
      ::_exit(std::min(work(), 100));
    }
    children_.push_back(child);
  }
  void Start() {
    if (go_[1] >= 0) ::close(go_[1]);
    go_[1] = -1;
  }
  // The children's failures, summed.
  int Wait() {
    Start();
    int failures = ok_ ? 0 : 1;
    for (pid_t child : children_) {
      int status = 0;
      failures += ::waitpid(child, &status, 0) == child && WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    }
    children_.clear();
    if (go_[0] >= 0) ::close(go_[0]);
    go_[0] = -1;
    return failures;
  }

 private:
  int go_[2] = {-1, -1};
  bool ok_ = false;
  std::vector<pid_t> children_;
};

// Two processes writing one INI file at once: every write succeeds, none
// is lost, and the file ends whole with no temporary file beside it.
TEST(ProfileProcesses, WritesOfTwoProcessesAllSucceedAndAllStay) {
  TempDir dir;
  const std::string f = dir.File("Kaltover20.ini");
  WriteText(f, "[Keep]\r\nk=1\r\n");
  constexpr int kKeys = 300;
  Processes processes;
  for (const char* section : {"First", "Second"}) {
    processes.Run([&, section] {
      int failures = 0;
      for (int i = 0; i < kKeys; ++i) {
        const std::string key = "Key" + std::to_string(i), value = std::string(section) + std::to_string(i);
        failures += !WritePrivateProfileStringA(section, key.c_str(), value.c_str(), f.c_str());
      }
      return failures;
    });
  }
  EXPECT_EQ(processes.Wait(), 0);
  for (const char* section : {"First", "Second"}) {
    int present = 0;
    for (int i = 0; i < kKeys; ++i)
      present += Get(f, section, ("Key" + std::to_string(i)).c_str()) == section + std::to_string(i);
    EXPECT_EQ(present, kKeys) << section;
  }
  EXPECT_EQ(Get(f, "Keep", "k"), "1");
  EXPECT_EQ(dir.List(), std::vector<std::string>{"Kaltover20.ini"});
}

// The serial counter counts up with a flush after each step while another
// process stores options: a reader never sees it go back.
TEST(ProfileProcesses, TheSerialCounterNeverGoesBackWhileOptionsAreWritten) {
  TempDir dir;
  const std::string f = dir.File("Kaltover20.ini");
  ASSERT_TRUE(WritePrivateProfileStringA("SerialNumber", "StartNo", "0", f.c_str()));
  constexpr int kSteps = 200;
  Processes processes;
  processes.Run([&] {
    int failures = 0;
    for (int i = 1; i <= kSteps; ++i) {
      failures += !WritePrivateProfileStringA("SerialNumber", "StartNo", std::to_string(i).c_str(), f.c_str());
      failures += !WritePrivateProfileStringA(nullptr, nullptr, nullptr, f.c_str());
    }
    return failures;
  });
  processes.Run([&] {
    int failures = 0;
    for (int i = 0; i < 2 * kSteps; ++i)
      failures += !WritePrivateProfileStringA("Option", ("Flag" + std::to_string(i % 7)).c_str(),
                                              std::to_string(i).c_str(), f.c_str());
    return failures;
  });
  processes.Start();
  int last = 0, wentBack = 0;
  for (int reads = 0; reads < 100000 && last < kSteps; ++reads) {
    const int now = static_cast<int>(GetPrivateProfileIntA("SerialNumber", "StartNo", -1, f.c_str()));
    wentBack += now < last;
    last = std::max(last, now);
  }
  EXPECT_EQ(processes.Wait(), 0);
  EXPECT_EQ(wentBack, 0);
  EXPECT_EQ(static_cast<int>(GetPrivateProfileIntA("SerialNumber", "StartNo", -1, f.c_str())), kSteps);
}

// A batch commits its writes onto what another process wrote while it was
// open, not onto the file as it was when it began.
TEST(ProfileProcesses, ABatchKeepsWhatAnotherProcessWroteMeanwhile) {
  TempDir dir;
  const std::string f = dir.File("English.lng");
  WriteText(f, "[Messages]\r\nold=1\r\n");
  Processes other;  // started before the batch, which is this process's own
  other.Run([&] { return WritePrivateProfileStringA("Options", "theirs", "3", f.c_str()) ? 0 : 1; });
  ProfileBatch batch(f.c_str());
  ASSERT_TRUE(WritePrivateProfileStringA("Messages", "mine", "2", f.c_str()));
  ASSERT_EQ(other.Wait(), 0);
  EXPECT_EQ(Get(f, "Options", "theirs"), "<def>");  // the batch's view until it commits
  ASSERT_TRUE(WritePrivateProfileStringA("Messages", "old", nullptr, f.c_str()));
  ASSERT_TRUE(batch.Commit());
  EXPECT_EQ(ReadText(f), "[Messages]\r\nmine=2\r\n\r\n[Options]\r\ntheirs=3\r\n");
}

}  // namespace
