// Writing and applying language files on the program's windows: what is
// written, what a file may change and what it may not, the start-up file,
// the language menu, files that cannot be written and files that make no
// sense.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tests/app/language/lang_fixture.h"

using namespace langtest;
using vcltest::A;
using vcltest::U8;

namespace {

// Marker files: each sets the main window's caption to its own name.
const char kJaMarker[] = "[MainForm]\r\nCaption=JA-file\r\n";
const char kEnMarker[] = "[MainForm]\r\nCaption=EN-file\r\n";

// Builds the program INI text for one case: a value gives a [Localize] section with LangFile set
// to it, while null gives only an unrelated section, so the key is absent. That is not the same as
// "", which writes LangFile with an empty value.
std::string LangIni(const char* value) {
  return value ? std::string("[Localize]\r\nLangFile=") + value + "\r\n" : std::string("[Other]\r\nx=1\r\n");
}

// --- Writing -----------------------------------------------------------------

TEST_F(LanguageTest, WritesCaptionsHintsItemsAndDialogsUnderTheirKeys) {
  // No INI text is given, so the windows start with the built-in texts.
  Start();
  // A non-ASCII hint, an empty window caption and an empty message are set first, so the table can
  // show that each is written as it stands.
  form->tbRead->SetHint(A("読込ヒント"));
  CancelForm->SetCaption("");
  MF_stm_FileSaveErr = "";
  // Writing into an existing file keeps what the program does not write.
  Put("out.lng", "[Other]\r\nkeep=1\r\n[MainForm]\r\nExtra=2\r\n");
  // The file already exists, so the rows can check both the keys the program writes and the
  // foreign keys it must keep.
  form->WriteLanguageFile(Path("out.lng"));
  TIniFile ini(Path("out.lng"));
  // One expectation per key. A null value means ValueExists must be false; any other value must
  // also read back equal, compared as UTF-8.
  struct Row {
    const char* section;
    const char* key;
    const char* value;  // null: the key is absent
  };
  const Row rows[] = {
      {"MainForm", "Caption", "Kaltover20"},
      {"MainForm", "FontName", "ＭＳ Ｐゴシック"},
      {"MainForm", "FontCharset", "128"},
      {"MainForm", "tbRead", "読み込み"},
      {"MainForm", "tbRead_Hint", "読込ヒント"},
      {"MainForm", "cbDataMode_Item0", "ﾊﾞｲﾄ"},
      {"MainForm", "cbDataMode_Item1", "ﾜｰﾄﾞ"},
      {"MainForm", "SaveLangDlg_Title", "言語ファイルの保存"},
      {"MainForm", "SaveLangDlg", "言語ファイル(*.lng)|*.lng"},
      {"MainForm", "OpenLangDlg_Title", nullptr},  // empty title
      {"MainForm", "mnOption", nullptr},           // menu items have their own section
      {"MainForm_MenuItem", "mnOption", "オプション設定(&O)"},
      {"MainForm_MenuItem", "mnRead_Hint", nullptr},  // empty hint
      {"MainForm_MenuItem", "N1", nullptr},           // separator
      {"MainForm", "Extra", "2"},
      {"Other", "keep", "1"},
      {"Messages", "MF_VERIFY_ERR", "比較"},
      {"Messages", "MF_stm_FileSaveErr", ""},  // empty texts are written too
      {"CancelForm", "Caption", ""},           // so is an empty window caption
  };
  for (const Row& r : rows) {
    // Names the section and key in each failure, since every row runs the same checks.
    SCOPED_TRACE(std::string(r.section) + " " + r.key);
    EXPECT_EQ(ini.ValueExists(r.section, r.key), r.value != nullptr);
    if (r.value) {
      EXPECT_EQ(U8(ini.ReadString(r.section, r.key, "<none>")), r.value);
    }
  }
  // Texts the selection chain, the fast-write indicator and the macro
  // buttons own never appear.
  TStringList keys;
  // rfind(name, 0) == 0 is a prefix test, so no MainForm key may begin with any of these names.
  // For example, both "MBtn1" and "MBtn1_Hint" would fail.
  ini.ReadSection("MainForm", &keys);
  for (int i = 0; i < keys.Count(); ++i)
    for (const char* name : {"cbInterface", "cbPort", "cbVendor", "cbDevice", "FastModeSt", "MBtn"})
      EXPECT_NE(keys[i].rfind(name, 0), 0u) << keys[i];
  TStringList messages;
  ini.ReadSection("Messages", &messages);
  // The Messages section must hold exactly kMessageTextCount keys, compared index by index with
  // MessageTextTable's keys.
  ASSERT_EQ(messages.Count(), kMessageTextCount);
  for (int i = 0; i < kMessageTextCount; ++i) EXPECT_EQ(messages[i], MessageTextTable[i].key);
}

// The profile functions trim blanks and drop enclosing quotes on reading;
// such texts still come back as they were written.
TEST_F(LanguageTest, TextsWithOuterBlanksOrQuotesComeBackUnchanged) {
  Start();
  // Index i ties one text to one button caption, one menu hint and the message at
  // MessageTextTable[i]. All eight entries are needed because the loops run to 8.
  const AnsiString texts[] = {"  Open  ", " lead", "tail\t", "\"quoted\"", "'single'", "\"", "a \"b\" c", "x"};
  TToolButton* const buttons[] = {form->tbOpen, form->tbSave,      form->tbRead,  form->tbWrite,
                                  form->tbProgram, form->tbComp, form->tbChipErase, form->tbClear};
  TMenuItem* const items[] = {form->mnOpen, form->mnSave, form->mnRead,  form->mnWrite,
                              form->mnVerify, form->mnProgram, form->mnExit, form->mnSearch};
  for (int i = 0; i < 8; ++i) {
    buttons[i]->SetCaption(texts[i]);
    items[i]->SetHint(texts[i]);
    *MessageTextTable[i].text = texts[i];
  }
  // Written once from the odd texts, then every slot is overwritten with "other", so a passing
  // check can only come from the file.
  form->WriteLanguageFile(Path("q.lng"));
  for (int i = 0; i < 8; ++i) {
    buttons[i]->SetCaption("other");
    items[i]->SetHint("other");
    *MessageTextTable[i].text = "other";
  }
  // Reading the file back must undo the trimming and unquoting that the profile functions would
  // otherwise apply.
  form->LoadLanguageFile(Path("q.lng"));
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(texts[i]);
    EXPECT_EQ(buttons[i]->Caption(), texts[i]);
    EXPECT_EQ(items[i]->Hint(), texts[i]);
    EXPECT_EQ(*MessageTextTable[i].text, texts[i]);
  }
}

// --- Applying -------------------------------------------------------------------

TEST_F(LanguageTest, AFileReplacesTextsButNeverBlanksOrAddsAny) {
  Start();
  // Item 1 is chosen so the check afterwards shows that replacing item texts keeps the choice.
  form->cbDataMode->SetItemIndex(1);
  // cbDevice gets one item so that cbDevice_Item0 in the file has something it could replace. The
  // test expects that it does not.
  form->cbDevice->Items()->Add("chip");
  // These captions are saved because the file gives FastModeSt and MBtn1 keys the value NEVER,
  // which must not be taken.
  const AnsiString fast = form->FastModeSt->Caption(), mbtn = form->MBtn1->Caption();
  // mnRead appears in the MainForm section below, where menu keys are ignored. ErrorNameTable[5]
  // has no key in the file.
  const AnsiString readCaption = form->mnRead->Caption(), readErr = ErrorNameTable[5];
  CompForm->BufCntrl->SetItemIndex(1);
  int groupClicks = 0;
  // Counts any OnClick the load raises, for example through a changed ItemIndex. It must stay
  // zero.
  CompForm->BufCntrl->OnClick = [&groupClicks](TObject*) { ++groupClicks; };
  // Each NEVER value targets a key the load must skip: an item index past the list, a list it may
  // not touch, an excluded control or a menu key in the wrong section. The empty Caption= and N1=
  // values must leave their texts.
  Put("x.lng",
      "[MainForm]\r\nCaption=\r\ncbDataMode_Item1=WORD-X\r\ncbDataMode_Item5=NEVER\r\n"
      "cbDevice_Item0=NEVER\r\nFastModeSt=NEVER\r\nMBtn1=NEVER\r\nMBtn1_Hint=NEVER\r\n"
      "mnRead=NEVER\r\ntbRead=Read-X\r\ntbRead_Hint=Hint-X\r\nSaveLangDlg_Title=Title-X\r\n"
      "[MainForm_MenuItem]\r\nmnWrite=Write-X\r\nmnWrite_Hint=WHint-X\r\nN1=\r\n"
      "[Messages]\r\nMF_ErrMsgBody=\r\nMF_VERIFY_ERR=Verify-X\r\n"
      "[CompForm]\r\nBufCntrl=Group-X\r\nBufCntrl_Item0=Edit-X\r\nBufCntrl_Item1=Chip-X\r\nBufCntrl_Item2=NEVER\r\n");
  form->LoadLanguageFile(Path("x.lng"));
  EXPECT_EQ(form->Caption(), "Kaltover20") << "an empty value leaves the text";
  // ASSERT, because the item reads below would index past a shorter list.
  ASSERT_EQ(form->cbDataMode->Items()->Count(), 2) << "a list keeps its number of items";
  EXPECT_EQ(form->cbDataMode->Items()->Get(1), "WORD-X");
  EXPECT_EQ(form->cbDataMode->ItemIndex(), 1);
  EXPECT_EQ(form->cbDevice->Items()->Get(0), "chip");
  EXPECT_EQ(form->FastModeSt->Caption(), fast);
  EXPECT_EQ(form->MBtn1->Caption(), mbtn);
  // MBtn1 had no hint, and the file's MBtn1_Hint must not give it one.
  EXPECT_EQ(form->MBtn1->Hint(), "");
  EXPECT_EQ(form->mnRead->Caption(), readCaption) << "menu keys belong in the _MenuItem section";
  EXPECT_EQ(form->tbRead->Caption(), "Read-X");
  EXPECT_EQ(form->tbRead->Hint(), "Hint-X");
  EXPECT_EQ(form->SaveLangDlg->Title(), "Title-X");
  EXPECT_EQ(form->mnWrite->Caption(), "Write-X");
  EXPECT_EQ(form->mnWrite->Hint(), "WHint-X");
  // N1= is empty, so the separator keeps its line caption.
  EXPECT_TRUE(form->N1->IsLine());
  // A radio group keeps its items and its choice, and nothing is clicked.
  EXPECT_EQ(CompForm->BufCntrl->Caption(), "Group-X");
  // The file names a third item, BufCntrl_Item2, but the group must still have two.
  ASSERT_EQ(CompForm->BufCntrl->Items()->Count(), 2);
  EXPECT_EQ(CompForm->BufCntrl->Items()->Get(0), "Edit-X");
  EXPECT_EQ(CompForm->BufCntrl->Items()->Get(1), "Chip-X");
  EXPECT_EQ(CompForm->BufCntrl->ItemIndex(), 1);
  EXPECT_EQ(groupClicks, 0);
  // An empty message key empties the message; a missing one leaves it.
  EXPECT_EQ(MF_ErrMsgBody, "");
  // ErrorNameTable[7] now holds the file's MF_VERIFY_ERR text, and ResultReportText(7) puts it in
  // parentheses.
  EXPECT_EQ(ErrorNameTable[7], "Verify-X");
  EXPECT_EQ(ErrorNameTable[5], readErr);
  EXPECT_EQ(ResultReportText(7), "(Verify-X)");
}

// Sizes 12 and 100 are taken; 101, 1000000, -5, text and empty are not. Each charset expectation
// is given per row, and -1 in either column means the base value set before loading stays.
TEST_F(LanguageTest, WindowFontValuesOutOfRangeOrNotNumbersCountAsMissing) {
  Start();
  struct Row {
    const char* size;
    const char* charset;
    int wantSize;  // -1: unchanged
    int wantCharset;
  };
  const Row rows[] = {
      {"12", "0", 12, 0},        {"100", "128", 100, 128}, {"101", "-1", -1, -1},
      {"1000000", "x", -1, -1},  {"abc", "384", -1, 128},  {"", "", -1, -1},
      {"-5", "2147483647", -1, 255},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.size) + " / " + r.charset);
    // Font size and charset are reset to 9 and SHIFTJIS_CHARSET before every row, so "unchanged"
    // means those values and no earlier row carries over.
    TFont* font = AreaForm->Font();
    font->SetSize(9);
    font->SetCharset(SHIFTJIS_CHARSET);
    Put("f.lng", std::string("[AreaForm]\r\nFontSize=") + r.size + "\r\nFontCharset=" + r.charset +
                     "\r\nFontName=Courier New\r\n");
    form->LoadLanguageFile(Path("f.lng"));
    EXPECT_EQ(font->Size(), r.wantSize < 0 ? 9 : r.wantSize);
    EXPECT_EQ(font->Charset(), r.wantCharset < 0 ? SHIFTJIS_CHARSET : r.wantCharset);
    // The face name is applied in every row, whether or not the size and charset were taken.
    EXPECT_EQ(font->Name(), "Courier New");
  }
}

TEST_F(LanguageTest, HostileFilesApplySafely) {
  Start();
  // A 100000-byte caption; the caption afterwards must be no longer than 2047 bytes.
  const std::string longValue(100000, 'x');
  std::string binary;
  // 37 is odd, so (i * 37) & 0xFF runs through all 256 byte values every 256 steps, including NUL,
  // CR, LF, '[' and '='.
  for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 37) & 0xFF);
  // In order: an over-long value and a lone high byte; an embedded NUL in a key and a format
  // holding %s%s%n; broken headers, empty keys and a binary tail; a UTF-8 BOM, bare LF line ends
  // and a lone quote.
  const std::string files[] = {
      "[MainForm]\r\nCaption=" + longValue + "\r\ncbDataMode_Item0=\x81\r\n",
      "[MainForm_MenuItem]\r\nmnRead=\x82\x00\x83=\r\n[Messages]\r\nMWF_pfm_Err=%s%s%n\r\n",
      "[MainForm\r\n=\r\n==\r\n[]\r\nCaption\r\n" + binary,
      std::string("\xEF\xBB\xBF[Messages]\nMF_ErrMsgBody=\"\n"),
  };
  // All files are loaded one after another over the same windows, so each check also covers what
  // the earlier files left behind.
  for (const std::string& text : files) {
    Put("h.lng", text);
    form->LoadLanguageFile(Path("h.lng"));
    EXPECT_EQ(form->cbDataMode->Items()->Count(), 2);
    EXPECT_LE(form->Caption().size(), 2047u);
    // The format a file replaced is shown as it stands, never formatted.
    EXPECT_FALSE(FormatMessageInt(MWF_pfm_Err, 1).empty());
  }
  // After all the loads, a snapshot must still write, and boxes must still be empty.
  EXPECT_FALSE(Snapshot().empty());
  EXPECT_TRUE(boxes.empty());
}

// --- Files that cannot be written -----------------------------------------------

TEST_F(LanguageTest, AnUnwritableTargetGivesNoMessageAndChangesNothing) {
  Start();
  // A folder named like a language file is one target. A read-only file with known content is
  // another.
  std::filesystem::create_directory(folder / "dir.lng");
  Put("ro.lng", "[Other]\r\nx=1\r\n");
  ::chmod((folder / "ro.lng").c_str(), 0444);
  for (const char* name : {"missing/out.lng", "dir.lng", "ro.lng"}) {
    SCOPED_TRACE(name);
    // ReadBytes gives "" for anything that is not a regular file. So for the missing path and the
    // folder, "before" and "after" are both "", and only the read-only file compares real content.
    const std::string before = ReadBytes(folder / name);
    form->WriteLanguageFile(Path(name));
    EXPECT_EQ(ReadBytes(folder / name), before);
  }
  // The write must not create the missing folder on its way.
  EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
  EXPECT_TRUE(std::filesystem::is_directory(folder / "dir.lng"));
  EXPECT_TRUE(boxes.empty());
}

// --- The start-up file ---------------------------------------------------------------

TEST_F(LanguageTest, StartUpFileFollowsLangFileAndTheLocale) {
  struct Row {
    const char* langFile;  // null: no key
    const char* locale;
    const char* checked;  // mnAutoLang, mnJapanese or mnEnglish
    const char* caption;  // the main window's caption afterwards
  };
  // AUTO follows the locale: ja keeps the built-in texts, while en and C read English.lng. Any
  // other name checks mnEnglish except Japanese.lng in either case, yet the file is always read
  // under its exact name. Empty, absent, folder and missing names read nothing.
  const Row rows[] = {
      {"AUTO", "ja_JP.UTF-8", "mnAutoLang", "Kaltover20"},
      {"AUTO", "en_US.UTF-8", "mnAutoLang", "EN-file"},
      {"AUTO", "C", "mnAutoLang", "EN-file"},
      {"auto", "ja_JP.UTF-8", "mnEnglish", "Kaltover20"},  // AUTO is case-sensitive; no file "auto"
      {"Japanese.lng", "en_US.UTF-8", "mnJapanese", "JA-file"},
      {"JAPANESE.LNG", "ja_JP.UTF-8", "mnJapanese", "UPPER-file"},  // exactly that name
      {"English.lng", "ja_JP.UTF-8", "mnEnglish", "EN-file"},
      {"Other.lng", "ja_JP.UTF-8", "mnEnglish", "OTHER-file"},
      {"", "en_US.UTF-8", "mnEnglish", "Kaltover20"},
      {nullptr, "en_US.UTF-8", "mnEnglish", "Kaltover20"},
      {"Dir.lng", "en_US.UTF-8", "mnEnglish", "Kaltover20"},  // a folder
      {"Gone.lng", "en_US.UTF-8", "mnEnglish", "Kaltover20"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.langFile ? r.langFile : "(none)") + " under " + r.locale);
    // The locale holds for this row only; the destructor puts LC_ALL back at the end of the loop
    // body.
    ScopedLocale locale(r.locale);
    // The files are rewritten on every row, so no row depends on what an earlier one left.
    Put("Japanese.lng", kJaMarker);
    Put("English.lng", kEnMarker);
    Put("JAPANESE.LNG", "[MainForm]\r\nCaption=UPPER-file\r\n");
    Put("Other.lng", "[MainForm]\r\nCaption=OTHER-file\r\n");
    std::filesystem::create_directories(folder / "Dir.lng");
    Start(LangIni(r.langFile));
    // InitLanguage is what applies the start-up file. Start alone only creates the windows.
    form->InitLanguage();
    EXPECT_TRUE(static_cast<TMenuItem*>(form->FindComponent(r.checked))->Checked());
    EXPECT_EQ(form->Caption(), r.caption);
    // Destroys the windows, so the next row's Start begins from the built-in texts again.
    CloseForms();
  }
}

// --- The language menu --------------------------------------------------------------

TEST_F(LanguageTest, LanguageMenuStoresTheChoiceAndReadsAFileOnlyWhenTheLanguageChanges) {
  struct Row {
    const char* locale;
    const char* startWith;  // LangFile at start-up
    const char* click;
    const char* stored;   // LangFile afterwards
    const char* caption;  // the main window's caption afterwards
  };
  // InitLanguage is never called here, so the caption afterwards shows only what the click loaded.
  // A click reads a file only when the resulting language differs from the current one, with AUTO
  // resolved by the locale and C counting as English.
  const Row rows[] = {
      {"ja_JP.UTF-8", "AUTO", "mnJapanese", "Japanese.lng", "Kaltover20"},
      {"ja_JP.UTF-8", "AUTO", "mnEnglish", "English.lng", "EN-file"},
      {"en_US.UTF-8", "AUTO", "mnEnglish", "English.lng", "Kaltover20"},
      {"en_US.UTF-8", "English.lng", "mnAutoLang", "AUTO", "Kaltover20"},
      {"en_US.UTF-8", "English.lng", "mnJapanese", "Japanese.lng", "JA-file"},
      {"ja_JP.UTF-8", "English.lng", "mnAutoLang", "AUTO", "JA-file"},
      {"ja_JP.UTF-8", "Japanese.lng", "mnAutoLang", "AUTO", "Kaltover20"},
      {"C", "Japanese.lng", "mnAutoLang", "AUTO", "EN-file"},
      {"C", "Japanese.lng", "mnJapanese", "Japanese.lng", "Kaltover20"},  // already checked: nothing
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.startWith) + " -> " + r.click + " under " + r.locale);
    ScopedLocale locale(r.locale);
    Put("Japanese.lng", kJaMarker);
    Put("English.lng", kEnMarker);
    Start(LangIni(r.startWith));
    // The item is looked up by its component name and cast to TMenuItem, so each row's click value
    // must name a menu item.
    auto* item = static_cast<TMenuItem*>(form->FindComponent(r.click));
    item->Click();
    EXPECT_TRUE(item->Checked());
    EXPECT_EQ(StoredLangFile(), r.stored);
    EXPECT_EQ(form->Caption(), r.caption);
    CloseForms();
  }
}

TEST_F(LanguageTest, ClickingTheCheckedItemWritesNothing) {
  // This INI has no LangFile key, so mnEnglish starts checked.
  Start("[Other]\r\nx=1\r\n");
  ASSERT_TRUE(form->mnEnglish->Checked());
  form->mnEnglish->Click();
  EXPECT_EQ(StoredLangFile(), "<none>");
}

// English.lng is present but Japanese.lng is not, so the switch has no file to read.
TEST_F(LanguageTest, JapaneseWithoutItsFileKeepsTheEnglishTextsButIsStored) {
  ScopedLocale locale("en_US.UTF-8");
  Put("English.lng", kEnMarker);
  Start(LangIni("English.lng"));
  form->InitLanguage();
  ASSERT_EQ(form->Caption(), "EN-file");
  form->mnJapanese->Click();
  EXPECT_TRUE(form->mnJapanese->Checked());
  EXPECT_FALSE(form->mnEnglish->Checked());
  EXPECT_EQ(StoredLangFile(), "Japanese.lng");
  // The check and the stored name move to Japanese, while the texts stay as English.lng left them.
  EXPECT_EQ(form->Caption(), "EN-file");
  EXPECT_TRUE(boxes.empty());
}

}  // namespace
