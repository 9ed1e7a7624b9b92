/*
 * These tests check how libraries are loaded from the program folder, how exports are bound, and
 * how failures come back as null handles with last-error values. They also show that
 * SetProgramFolder moves the folder that ProgramFolder and ProgramPath report, and that an empty
 * string restores it. The remaining tests cover GetLocaleInfoA taking the language from LC_ALL,
 * GetCaretBlinkTime reading a settings file in the program folder, and MessageBeep reporting each
 * kind to an observer.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/win32/win32.h"
#include "test_util.h"

using namespace win32;

namespace {

// ProgramFolder ends in '/', as the seating test shows, so appending a file name gives a full path
// in the file system's form.
std::string TestBin() { return FileSystemName(ProgramFolder()); }

TEST(Libraries, LoadsBindsAndFrees) {
  HMODULE with = LoadLibraryA((TestBin() + "win32_testlib_with.so").c_str());
  HMODULE without = LoadLibraryA((TestBin() + "win32_testlib_without.so").c_str());
  ASSERT_NE(with, nullptr);
  ASSERT_NE(without, nullptr);
  // Each export is cast to its known signature: TestValue returns 42, and OptionalExport doubles
  // its argument, so 21 gives 42.
  auto value = reinterpret_cast<int (*)()>(GetProcAddress(without, "TestValue"));
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value(), 42);
  auto optional = reinterpret_cast<int (*)(int)>(GetProcAddress(with, "OptionalExport"));
  ASSERT_NE(optional, nullptr);
  EXPECT_EQ(optional(21), 42);
  // A library without the export yields null and sets ERROR_PROC_NOT_FOUND.
  EXPECT_EQ(GetProcAddress(without, "OptionalExport"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);

  char path[512];
  // The returned count is the length of the path written, and it bounds the string that is
  // searched.
  DWORD n = GetModuleFileNameA(with, path, sizeof path);
  EXPECT_NE(std::string(path, n).find("win32_testlib_with.so"), std::string::npos);
  EXPECT_TRUE(FreeLibrary(with));
  EXPECT_TRUE(FreeLibrary(without));
}

TEST(Libraries, BareNamesComeFromTheProgramFolder) {
  // A name with no folder is looked for in the program folder.
  HMODULE m = LoadLibraryA("win32_testlib_with.so");
  ASSERT_NE(m, nullptr);
  FreeLibrary(m);
}

TEST(Libraries, FailuresAreNullHandles) {
  EXPECT_EQ(LoadLibraryA(""), nullptr);  // never the program itself
  EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
  EXPECT_EQ(LoadLibraryA("no-such-library.so"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_EQ(GetProcAddress(nullptr, "TestValue"), nullptr);
}

TEST(ProgramFolder, CanBeSeatedElsewhere) {
  AnsiString real = ProgramFolder();
  // The folder given gets a trailing '/', and ProgramPath is that folder followed by the program's
  // file name.
  SetProgramFolder("/tmp/seat");
  EXPECT_EQ(ProgramFolder(), "/tmp/seat/");
  EXPECT_EQ(ProgramPath(), "/tmp/seat/win32_test");
  SetProgramFolder("");
  EXPECT_EQ(ProgramFolder(), real);
}

TEST(Locale, LanguageNameFromTheProcessLocale) {
  char buf[16];
  const char* saved = std::getenv("LC_ALL");
  // The value is copied, because setenv may overwrite the string that getenv returned.
  std::string keep = saved ? saved : "";
  setenv("LC_ALL", "ja_JP.UTF-8", 1);
  // The count includes the terminating zero: "ja" gives 3.
  ASSERT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SISO639LANGNAME, buf, sizeof buf), 3);
  EXPECT_STREQ(buf, "ja");
  setenv("LC_ALL", "C", 1);
  GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SISO639LANGNAME, buf, sizeof buf);
  // The "C" locale reports "en".
  EXPECT_STREQ(buf, "en");
  // A one-byte buffer cannot hold two letters and a zero, so the call returns 0.
  EXPECT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SISO639LANGNAME, buf, 1), 0);
  if (saved) setenv("LC_ALL", keep.c_str(), 1);
  else unsetenv("LC_ALL");
}

TEST(CaretBlink, RateFromThePlatformSettings) {
  TempDir dir;
  // The settings file is looked for in the program folder, which is seated in an empty temporary
  // folder here.
  SetProgramFolder(dir.Path().c_str());
  EXPECT_EQ(GetCaretBlinkTime(), 530u);  // no settings file
  struct Case {
    const char* value;
    UINT ms;
  };
  // Only a positive count up to some bound, and -1 for INFINITE, are taken. Zero, other negatives,
  // trailing text, words, 60001 and a number too large for any integer all fall back to the 530
  // that applies when there is no file.
  const Case cases[] = {{"250", 250},     {"-1", INFINITE}, {"0", 530},     {"-2", 530},
                        {"250ms", 530},   {"fast", 530},    {"60001", 530}, {"99999999999999999999", 530}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // Each case rewrites the file, and GetCaretBlinkTime picks up each new value.
    WriteText(dir.File("KltPlatform.ini"), std::string("[Desktop]\nCursorBlinkRate=") + c.value + "\n");
    EXPECT_EQ(GetCaretBlinkTime(), c.ms);
  }
  SetProgramFolder("");
}

// The variable starts at a value that none of the tested kinds has, so the first check shows that
// the observer ran.
UINT lastBeep = 12345;
TEST(Beeps, EveryKindIsReportedAndNeverFails) {
  SetBeepObserver([](UINT t) { lastBeep = t; });
  for (UINT t : {MB_OK, MB_ICONHAND, MB_ICONQUESTION, MB_ICONEXCLAMATION, MB_ICONASTERISK, MB_SIMPLEBEEP}) {
    EXPECT_TRUE(MessageBeep(t));
    EXPECT_EQ(lastBeep, t);
  }
  // The observer is cleared so that later beeps no longer write lastBeep.
  SetBeepObserver(nullptr);
}

}  // namespace
