// The shipped language files.
//
// dist/bin/Japanese.lng is exactly what the program writes from a fresh
// start (no program INI file, no chip). After adding or renaming window
// components, regenerate it with
//     KLT_UPDATE_LNG=1 build/tests/bin/language_tests --gtest_filter='Shipped*'
// (the test then rewrites the file instead of comparing), and add the new
// keys to dist/bin/English.lng: its test lists the keys that are missing or
// extra, each as "[Section] key".
#include <gtest/gtest.h>
#include <QPlainTextEdit>

#include <map>
#include <set>
#include <vector>

#include "tests/app/language/lang_fixture.h"
#include "tests/app/ops/ops_fixture.h"

using namespace langtest;

namespace {

struct Entry {
  std::string section, key, value;
};

// Lines of an INI text as the profile functions see them (sections and
// keys without regard to case).
std::vector<Entry> Entries(const std::string& text) {
  std::vector<Entry> out;
  std::istringstream in(text);
  std::string line, section;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      section = line.substr(1, line.find(']') - 1);
      continue;
    }
    const auto eq = line.find('=');
    out.push_back({section, line.substr(0, eq), eq == std::string::npos ? "" : line.substr(eq + 1)});
  }
  return out;
}

std::string Fold(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::set<std::string> KeySet(const std::vector<Entry>& entries) {
  std::set<std::string> keys;
  for (const Entry& e : entries) keys.insert(Fold("[" + e.section + "] " + e.key));
  return keys;
}

std::string Listing(const std::set<std::string>& keys) {
  std::string out;
  for (const auto& k : keys) out += "  " + k + "\n";
  return out;
}

class ShippedTest : public LanguageTest {};

TEST_F(ShippedTest, JapaneseIsWhatAFreshStartWrites) {
  Start();
  const std::string fresh = Snapshot();
  ASSERT_FALSE(fresh.empty());
  if (const char* update = std::getenv("KLT_UPDATE_LNG"); update && std::string(update) == "1") {
    WriteBytes(Shipped("Japanese.lng"), fresh);
    GTEST_SKIP() << "rewrote " << Shipped("Japanese.lng");
  }
  const std::string shipped = ReadBytes(Shipped("Japanese.lng"));
  EXPECT_TRUE(shipped == fresh) << "dist/bin/Japanese.lng is out of date; regenerate it with KLT_UPDATE_LNG=1";
  // The built-in texts are Japanese, the messages too.
  EXPECT_NE(fresh.find("[Messages]"), std::string::npos);
}

TEST_F(ShippedTest, EnglishHasExactlyTheKeysOfJapaneseAndOnlyEnglishValues) {
  const auto japanese = Entries(ReadBytes(Shipped("Japanese.lng")));
  const auto english = Entries(ReadBytes(Shipped("English.lng")));
  ASSERT_FALSE(japanese.empty());
  const std::set<std::string> ja = KeySet(japanese), en = KeySet(english);
  std::set<std::string> missing, extra;
  std::set_difference(ja.begin(), ja.end(), en.begin(), en.end(), std::inserter(missing, missing.end()));
  std::set_difference(en.begin(), en.end(), ja.begin(), ja.end(), std::inserter(extra, extra.end()));
  EXPECT_TRUE(missing.empty()) << "missing from English.lng:\n" << Listing(missing);
  EXPECT_TRUE(extra.empty()) << "not in Japanese.lng:\n" << Listing(extra);
  EXPECT_EQ(english.size(), KeySet(english).size()) << "a key appears twice";
  for (const Entry& e : english) {
    EXPECT_TRUE(AllAscii(e.value)) << "[" << e.section << "] " << e.key << " is not English";
    if (e.key == "FontCharset") {
      EXPECT_EQ(e.value, "0") << e.section;
    }
  }
}

// Switching to English and back walks every text of the 20 windows, by
// writing them all out.
TEST_F(ShippedTest, EnglishReplacesEveryJapaneseTextAndJapaneseBringsTheBuiltInTextsBack) {
  ScopedLocale locale("en_US.UTF-8");
  CopyShipped("Japanese.lng");
  CopyShipped("English.lng");
  Start("[Localize]\r\nLangFile=Japanese.lng\r\n");
  ASSERT_TRUE(form->mnJapanese->Checked());
  const std::string builtIn = Snapshot();
  // A file written from the built-in state and read back changes nothing.
  form->LoadLanguageFile(Path("Japanese.lng"));
  EXPECT_TRUE(Snapshot() == builtIn);

  form->mnEnglish->Click();
  EXPECT_TRUE(form->mnEnglish->Checked());
  EXPECT_EQ(StoredLangFile(), "English.lng");
  const std::string english = Snapshot();
  for (const Entry& e : Entries(english))
    EXPECT_TRUE(AllAscii(e.value)) << "[" << e.section << "] " << e.key << " still reads " << vcltest::U8(e.value);
  EXPECT_EQ(form->mnRead->Caption(), TIniFile(Path("English.lng")).ReadString("MainForm_MenuItem", "mnRead", ""));

  form->mnJapanese->Click();
  EXPECT_EQ(StoredLangFile(), "Japanese.lng");
  EXPECT_TRUE(Snapshot() == builtIn);
  EXPECT_EQ(vcltest::U8(form->mnRead->Caption()), "デバイスからの読み込み(&R)");
  EXPECT_EQ(vcltest::U8(ErrorNameTable[3]), "ハードウェア");
  EXPECT_TRUE(boxes.empty());
}

// The editor font is the operator's (colour settings), whichever language
// the program starts in or switches to: a switch at run time keeps it, and
// so does the program INI file when the window goes.
TEST_F(ShippedTest, TheEditorFontChosenInTheColourSettingsSurvivesALanguageSwitch) {
  ScopedLocale locale("en_US.UTF-8");
  CopyShipped("Japanese.lng");
  CopyShipped("English.lng");
  struct Row {
    const char* startWith;  // LangFile at start-up
    const char* click;
    const char* face;  // chosen in the colour settings (UTF-8)
    int size;
  };
  const Row rows[] = {
      {"Japanese.lng", "mnEnglish", "DejaVu Sans Mono", 14},
      {"English.lng", "mnJapanese", "DejaVu Sans Mono", 14},
      // The face the window has in Japanese, in another size.
      {"Japanese.lng", "mnEnglish", "ＭＳ ゴシック", 11},
      // The face and size the window already has: the operator chose them all the same.
      {"Japanese.lng", "mnEnglish", "ＭＳ ゴシック", 9},
      {"English.lng", "mnJapanese", "ＭＳ ゴシック", 9},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.startWith) + " -> " + r.click + ", " + r.face + " " + std::to_string(r.size));
    Start(std::string("[Localize]\r\nLangFile=") + r.startWith + "\r\n[ColorSetting]\r\nFontName=" +
          std::string(win32::Utf8ToAnsi(r.face)) + "\r\nFontSize=" + std::to_string(r.size) + "\r\n");
    form->InitLanguage();
    TRichEdit* editor = ScrForm->Scr;
    ASSERT_EQ(vcltest::U8(editor->Font()->Name()), r.face) << "at start-up";
    ASSERT_EQ(editor->Font()->Size(), r.size) << "at start-up";
    const AnsiString windowFace = ScrForm->Font()->Name();
    static_cast<TMenuItem*>(form->FindComponent(r.click))->Click();
    ASSERT_NE(ScrForm->Font()->Name(), windowFace) << "the window took the other language's font";
    EXPECT_EQ(vcltest::U8(editor->Font()->Name()), r.face);
    EXPECT_EQ(editor->Font()->Size(), r.size);
    editor->SetText("a = 1;");
    EXPECT_EQ(editor->Memo()->font().family().toStdString(), r.face) << "the text shows it";
    CloseForms();
    const TIniFile ini(IniPath());
    EXPECT_EQ(vcltest::U8(ini.ReadString("ColorSetting", "FontName", "")), r.face);
    EXPECT_EQ(ini.ReadInteger("ColorSetting", "FontSize", 0), r.size);
  }
}

// A power-on that fails under English is reported with the English texts.
class ShippedOpsTest : public opstest::OpsTest {};

TEST_F(ShippedOpsTest, AFailedPowerOnReportsInEnglish) {
  ScopedLocale locale("de_DE.UTF-8");
  std::filesystem::copy_file(Shipped("English.lng"), folder / "English.lng");
  sim::AdapterSpec spec;
  spec.id = "a";
  spec.spi = "25LC640A";
  Start({spec});
  Select("SPI", "Microchip", "25LC640A");
  // The shipped program INI file follows the locale.
  ASSERT_TRUE(form->mnAutoLang->Checked());
  form->InitLanguage();
  EXPECT_EQ(form->mnRead->Caption(), "&Read from device");
  sim::FailRequests("a", 100000);
  form->ReadClick(form->tbRead);
  sim::ClearFaults("a");
  EXPECT_EQ(form->StatusBar->Panels()->Items(2)->Text(), "An error occurred(Hardware)");
}

}  // namespace
