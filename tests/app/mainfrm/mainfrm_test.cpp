// The main window frame: the windows the program creates, the main window's
// components, start-up and shut-down, dropped files, the size limits, the
// view toggles and the about box.
#include <gtest/gtest.h>

#include <QAction>
#include <QDropEvent>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "tests/app/mainfrm/app_env.h"

using namespace apptest;
using namespace vcltest;
using namespace win32;

namespace {

// Adds nothing to AppTest; it only gives these tests their own suite name.
class MainFrmTest : public AppTest {};

TEST_F(MainFrmTest, TheProgramCreatesItsWindowsInOrderEachThroughItsPointer) {
  CreateForms();
  // Exactly 25 components, one per kForms entry, and the component at index i is the window that
  // kForms[i] points to, which proves the creation order.
  ASSERT_EQ(Application->ComponentCount(), 25);
  EXPECT_EQ(Application->MainForm(), MainForm);
  for (int i = 0; i < 25; ++i) {
    SCOPED_TRACE(kForms[i].name);
    TCustomForm* f = kForms[i].get();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(Application->Components(i), f);
    EXPECT_EQ(f->Name(), kForms[i].name);
    EXPECT_STREQ(f->ClassName(), kForms[i].className);
    EXPECT_FALSE(f->Visible()) << "created hidden";
    EXPECT_FALSE(f->Caption().empty());
    EXPECT_GT(f->Width(), 0);
    // Index 0 is the main window; every other window must be top-level rather than a child of it.
    if (i > 0) {
      EXPECT_EQ(f->Widget()->parentWidget(), nullptr) << "not a child of the main window";
    }
  }
  EXPECT_EQ(U8(ScrForm->Caption()), "スクリプト");
  EXPECT_EQ(InfoForm->Width(), 386);
  EXPECT_EQ(DevInfoForm->Height(), 238);
}

TEST_F(MainFrmTest, FormCreateRunsWithItsOwnPointerSetAndEveryOtherEmpty) {
  // The main window is built by hand so that OnCreate can be observed: its global pointer is set
  // before AfterConstruction fires OnCreate, and the wrapper checks the globals at that moment and
  // then calls the original handler so that creation still runs.
  auto* f = new TMainForm(Application);
  MainForm = f;
  bool ownSet = false, othersEmpty = false;
  const TNotifyEvent create = f->OnCreate;
  f->OnCreate = [&](TObject* s) {
    ownSet = MainForm == f;
    othersEmpty = true;
    // The loop starts at 1 because kForms[0] is the main window itself.
    for (int i = 1; i < 25; ++i) othersEmpty = othersEmpty && kForms[i].get() == nullptr;
    create(s);
  };
  f->AfterConstruction();
  EXPECT_TRUE(ownSet);
  EXPECT_TRUE(othersEmpty);
  // What the creation leaves behind.
  EXPECT_EQ(f->hDll, nullptr);
  EXPECT_EQ(f->DataBufSize, 0);
  EXPECT_EQ(f->DataBuf, nullptr);
  EXPECT_EQ(f->CompBuf, nullptr);
  EXPECT_EQ(f->DeviceIndex, -1);
  EXPECT_TRUE(f->CellEntered);
  EXPECT_TRUE(f->EditEnable);
  EXPECT_FALSE(f->Recording || f->HasMacros || f->CompareView || f->HighlightOn || f->ViewCompBuf);
  EXPECT_TRUE(f->Options.Password.empty());
  EXPECT_TRUE(f->Options.FileOpenEnable && f->Options.ScriptEnable && f->Options.ShortCutEnable);
  EXPECT_TRUE(f->Widget()->acceptDrops());
  EXPECT_FALSE(f->DebugLbl->Visible());
  EXPECT_FALSE(f->mnCreateLangFile->Visible());
  EXPECT_FALSE(f->mnLoadLangFile->Visible());
  // The help library and the help procedure are either both loaded or both null.
  EXPECT_EQ(f->HelpLibrary == nullptr, f->HtmlHelpProc == nullptr);
}

TEST_F(MainFrmTest, MainWindowComponentsByNameClassAndCaption) {
  CreateForms();
  struct Row {
    const char* name;
    const char* cls;
    const char* caption;
  };
  // Each row gives a component name, its class and, where not null, its caption; a null caption
  // skips the caption check.
  const Row rows[] = {
      {"MainMenu", "TMainMenu", nullptr},
      {"CoolBar", "TCoolBar", nullptr},
      {"StandardBar", "TToolBar", nullptr},
      {"tbOpen", "TToolButton", "  開く  "},
      {"tbSave", "TToolButton", "保存"},
      {"tbRead", "TToolButton", "読み込み"},
      {"tbWrite", "TToolButton", "書き込み"},
      {"tbProgram", "TToolButton", "ﾌﾟﾛｸﾞﾗﾑ"},
      {"tbComp", "TToolButton", "比較"},
      {"tbChipErase", "TToolButton", "ﾃﾞﾊﾞｲｽ消去"},
      {"BlankChkBtn", "TToolButton", "ﾌﾞﾗﾝｸﾁｪｯｸ"},
      {"tbClear", "TToolButton", "ﾊﾞｯﾌｧｸﾘｱ"},
      {"tbSetup", "TToolButton", "詳細設定"},
      {"DebugLbl", "TLabel", "DEB"},
      {"InterfaceBar", "TPanel", nullptr},
      {"cbInterface", "TComboBox", nullptr},
      {"cbPort", "TComboBox", nullptr},
      {"cbNickName", "TComboBox", nullptr},
      {"chkBtn", "TButton", "ﾁｪｯｸ"},
      {"ProgBar", "TProgressBar", nullptr},
      {"lbElapsedTime", "TLabel", nullptr},
      {"FastModeSt", "TPanel", "N"},  // the program settings say: fast write off
      {"DeviceBar", "TPanel", nullptr},
      {"cbVendor", "TComboBox", nullptr},
      {"cbDevice", "TComboBox", nullptr},
      {"cbDataMode", "TComboBox", nullptr},
      {"cbVoltage", "TComboBox", nullptr},
      {"chExtPower", "TCheckBox", "外部電源を使用する"},
      {"MacroBtnBar", "TToolBar", nullptr},
      {"MBtn1", "TToolButton", "M1"},
      {"MBtn8", "TToolButton", "M8"},
      {"MacroSetBar", "TToolBar", nullptr},
      {"MacPlayBtn", "TToolButton", nullptr},
      {"DGrid", "TStringGrid", nullptr},
      {"StatusBar", "TStatusBar", nullptr},
      {"Timer1", "TTimer", nullptr},
      {"OpenDlg", "TOpenDialog", nullptr},
      {"SaveDlg", "TSaveDialog", nullptr},
      {"PrinterSetupDlg", "TPrinterSetupDialog", nullptr},
      {"PrintDlg", "TPrintDialog", nullptr},
      {"SaveLangDlg", "TSaveDialog", nullptr},
      {"OpenLangDlg", "TOpenDialog", nullptr},
      {"PopupMenu", "TPopupMenu", nullptr},
      {"mnOpen", "TMenuItem", "ファイルを開く(&O)"},
      {"mnPrintSetting", "TMenuItem", "印刷設定(&R)..."},
      {"mnClear", "TMenuItem", "バッファクリア"},
      {"mnMacroBtn", "TMenuItem", "マクロボタン･バー(&B)"},
      {"pmDevice", "TMenuItem", "デバイス・バー(&D)"},
      {"mnRead", "TMenuItem", "デバイスからの読み込み(&R)"},
      {"mnByteAccess", "TMenuItem", "Byte/Wordアクセス(&X)"},
      {"mnMWrite", "TMenuItem", "ギャングプログラマ(&G)"},
      {"mnDisplayLang", "TMenuItem", "表示言語(&L)"},
      {"mnEnglish", "TMenuItem", "英語(&E)"},
      {"mnOption", "TMenuItem", "オプション設定(&O)"},
      {"mHelp", "TMenuItem", "Kaltover20ヘルプ(&H)"},
      {"mnAbout", "TMenuItem", "Kaltoverの情報表示(&A)"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TComponent* c = MainForm->FindComponent(r.name);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Name(), r.name);
    EXPECT_STREQ(c->ClassName(), r.cls);
    if (!r.caption) continue;
    // Menu items are not controls, so their caption is read through TMenuItem; every other
    // component with a caption is read as a TControl.
    if (auto* m = dynamic_cast<TMenuItem*>(c))
      EXPECT_EQ(U8(m->Caption()), r.caption);
    else
      EXPECT_EQ(U8(static_cast<TControl*>(c)->Caption()), r.caption);
  }
  EXPECT_EQ(MainForm->Caption(), "Kaltover20");
  EXPECT_EQ(MainForm->Width(), 756);
  EXPECT_EQ(MainForm->Height(), 566);
  EXPECT_EQ(MainForm->Menu(), MainForm->MainMenu);
  EXPECT_EQ(MainForm->CoolBar->PopupMenu(), MainForm->PopupMenu);
  EXPECT_EQ(U8(MainForm->chkBtn->Hint()), "選択ポートのLEDを点滅させます");
  EXPECT_EQ(MainForm->MacRecBtn->Hint(), "MacroRecord");
  EXPECT_EQ(MainForm->StandardBar->ButtonWidth(), 67);
  EXPECT_EQ(MainForm->StandardBar->ButtonHeight(), 35);
  EXPECT_EQ(MainForm->DGrid->Tag(), 1);
  EXPECT_EQ(MainForm->DGrid->DefaultRowHeight(), 18);
  EXPECT_TRUE(MainForm->DGrid->Options().Contains(goEditing));
  EXPECT_EQ(MainForm->DGrid->Align(), alClient);
  ASSERT_EQ(MainForm->StatusBar->Panels()->Count(), 6);
  // Widths of the six status-bar panels, from left to right.
  const int widths[] = {150, 170, 240, 44, 60, 50};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(MainForm->StatusBar->Panels()->Items(i)->Width(), widths[i]);
  EXPECT_EQ(MainForm->StatusBar->Panels()->Items(3)->Style(), psOwnerDraw);
  EXPECT_EQ(MainForm->Timer1->Interval(), 100u);
  EXPECT_FALSE(MainForm->Timer1->Enabled());
  EXPECT_EQ(MainForm->ProgBar->Max(), 100);
  EXPECT_EQ(MainForm->cbDataMode->Items()->Count(), 2);
  EXPECT_EQ(U8(MainForm->cbDataMode->Items()->Get(1)), "ﾜｰﾄﾞ");
  EXPECT_EQ(MainForm->cbVoltage->Style(), csOwnerDrawFixed);
  EXPECT_EQ(MainForm->cbVoltage->Items()->Get(3), "5.0V");
  EXPECT_EQ(U8(MainForm->SaveLangDlg->Title()), "言語ファイルの保存");
  EXPECT_EQ(U8(MainForm->SaveLangDlg->Filter()), "言語ファイル(*.lng)|*.lng");
  EXPECT_EQ(MainForm->SaveLangDlg->FileName(), "default.lng");
  EXPECT_EQ(MainForm->SaveDlg->DefaultExt(), "HEX");
  EXPECT_NE(U8(MainForm->SaveDlg->Filter()).find("テキストファイル(*.TXT)"), std::string::npos);
  // The save filter offers text files, while the open filter does not.
  EXPECT_EQ(U8(MainForm->OpenDlg->Filter()).find("テキストファイル"), std::string::npos);
  // The bands, in their order.
  ASSERT_EQ(MainForm->CoolBar->BandCount(), 5);
  // The five bands must hold these five controls in this order.
  const TWinControl* bands[] = {MainForm->StandardBar, MainForm->InterfaceBar, MainForm->DeviceBar,
                                MainForm->MacroBtnBar, MainForm->MacroSetBar};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(MainForm->CoolBar->Bands(i)->Control(), bands[i]);
  // Without a program INI file the restore leaves no shortcut of the
  // form's design (the shipped file carries them).
  EXPECT_EQ(MainForm->mnRead->ShortCut(), 0);
  EXPECT_EQ(MainForm->mnMWrite->ShortCut(), 0);
  EXPECT_EQ(MainForm->mnShortCut->ShortCut(), 0);
  EXPECT_FALSE(MainForm->mnCopy->Visible());
  EXPECT_FALSE(MainForm->mnSecurityCtrl->Visible());
}

TEST_F(MainFrmTest, ViewTogglesKeepTheirPairsTogether) {
  CreateForms();
  ShowActive(MainForm);
  ASSERT_TRUE(MainForm->mnDevice->Checked());
  // The popup item and the menu item form one pair: triggering either one flips both checks and
  // the bar's visibility.
  MainForm->pmDevice->Action()->trigger();
  EXPECT_FALSE(MainForm->pmDevice->Checked());
  EXPECT_FALSE(MainForm->mnDevice->Checked());
  EXPECT_FALSE(MainForm->DeviceBar->Visible());
  EXPECT_FALSE(MainForm->DeviceBar->Widget()->isVisible());
  MainForm->mnDevice->Action()->trigger();
  EXPECT_TRUE(MainForm->pmDevice->Checked());
  EXPECT_TRUE(MainForm->DeviceBar->Visible());
  // Each pair has its own bar.
  MainForm->pmStandard->Action()->trigger();
  EXPECT_FALSE(MainForm->StandardBar->Visible());
  EXPECT_TRUE(MainForm->InterfaceBar->Visible());
  // The grid's top is taken before the interface bar is hidden, so the comparison shows the grid
  // moving up into the freed room.
  const int grid = MainForm->DGrid->Top();
  MainForm->mnInterface->Action()->trigger();
  EXPECT_LT(MainForm->DGrid->Top(), grid) << "the grid takes the room of a hidden bar";
  // Senders other than the ten items change nothing.
  MainForm->ViewMenuClick(nullptr);
  MainForm->ViewMenuClick(MainForm->mnAbout);
  EXPECT_FALSE(MainForm->mnInterface->Checked());
  EXPECT_TRUE(MainForm->mnDevice->Checked());
}

TEST_F(MainFrmTest, MacroBarsFollowTheirItemAndTheRules) {
  CreateForms();
  struct Case {
    bool checked, hasMacros, option, shown;
  };
  // The macro button bar shows only when its item is checked, macros exist and the option allows
  // them; each row with any of the three false is hidden.
  for (const Case& c : {Case{true, true, true, true}, Case{false, true, true, false}, Case{true, false, true, false},
                        Case{true, true, false, false}, Case{false, false, false, false}}) {
    MainForm->mnMacroBtn->SetChecked(c.checked);
    MainForm->HasMacros = c.hasMacros;
    MainForm->Options.MacroButtonEnable = c.option;
    MainForm->ApplyToolBars();
    EXPECT_EQ(MainForm->MacroBtnBar->Visible(), c.shown)
        << c.checked << c.hasMacros << c.option;
  }
  // The script bar follows its own item and the script option only; the first row shows it
  // although HasMacros is false.
  for (const Case& c : {Case{true, false, true, true}, Case{true, false, false, false}, Case{false, false, true, false}}) {
    MainForm->mnMacroSet->SetChecked(c.checked);
    MainForm->Options.ScriptEnable = c.option;
    MainForm->ApplyToolBars();
    EXPECT_EQ(MainForm->MacroSetBar->Visible(), c.shown);
  }
  // Unchecking through the popup hides the buttons although macros exist.
  MainForm->mnMacroBtn->SetChecked(true);
  MainForm->pmMacroBtn->SetChecked(true);
  MainForm->HasMacros = true;
  MainForm->Options.MacroButtonEnable = true;
  MainForm->ApplyToolBars();
  ASSERT_TRUE(MainForm->MacroBtnBar->Visible());
  // Triggering the popup item unchecks it and hides the bar, even with macros present and the
  // option on.
  MainForm->pmMacroBtn->Action()->trigger();
  EXPECT_FALSE(MainForm->MacroBtnBar->Visible());
}

TEST_F(MainFrmTest, SizeLimitsOfTheMainWindow) {
  CreateForms();
  ShowActive(MainForm);
  // The window is placed at 30,40 and a MINMAXINFO with a preset maximum tracking size is sent, to
  // see which fields the handler overwrites and which it leaves as the system set them.
  MainForm->SetBounds(30, 40, 700, 500);
  MINMAXINFO info;
  info.ptMaxTrackSize = {1111, 2222};
  MainForm->Perform(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(info.ptMaxSize.x, 756);
  // The maximum height is the screen height minus 32, and the maximised position keeps the current
  // left edge of 30 but moves the top to 0.
  EXPECT_EQ(info.ptMaxSize.y, GetSystemMetrics(SM_CYSCREEN) - 32);
  EXPECT_EQ(info.ptMaxPosition.x, 30);
  EXPECT_EQ(info.ptMaxPosition.y, 0);
  EXPECT_EQ(info.ptMinTrackSize.x, 470);
  EXPECT_EQ(info.ptMinTrackSize.y, 180);
  EXPECT_EQ(info.ptMaxTrackSize.x, 756);
  EXPECT_EQ(info.ptMaxTrackSize.y, 2222) << "the tracking height keeps the system's value";

  // SetBounds clamps to the limits: a width of 900 becomes 756, and 300 by 100 becomes 470 by 180.
  MainForm->SetBounds(30, 40, 900, 500);
  EXPECT_EQ(MainForm->Width(), 756) << "never wider than 756";
  MainForm->SetBounds(30, 40, 300, 100);
  EXPECT_EQ(MainForm->Width(), 470);
  EXPECT_EQ(MainForm->Height(), 180);
  // The widget's own maximum is 756 less the frame width, so the 756 limit includes the frame.
  EXPECT_EQ(MainForm->Widget()->maximumWidth(), 756 - MainForm->FrameWidth());
  // Maximising gives the same left edge, top, width and height that the MINMAXINFO handler
  // reported.
  MainForm->SetWindowState(wsMaximized);
  EXPECT_EQ(MainForm->Left(), 30) << "maximising keeps the left edge";
  EXPECT_EQ(MainForm->Top(), 0);
  EXPECT_EQ(MainForm->Width(), 756);
  EXPECT_EQ(MainForm->Height(), GetSystemMetrics(SM_CYSCREEN) - 32);
}

TEST_F(MainFrmTest, DroppingFilesRecordsAndLoadsOnlyTheFirst) {
  CreateForms();
  std::vector<std::string> recorded;
  // Formats each recorded call the way the script line would look, so the test can compare whole
  // lines.
  MainForm->OnMacroRecord = [&](const AnsiString& name, const AnsiString& arg, bool quote) {
    recorded.push_back(name + "(" + (quote ? "\"" : "") + U8(arg) + (quote ? "\"" : "") + ");");
  };
  // Two files are dropped, the first with a non-ASCII name; only that first one may be loaded and
  // recorded.
  const std::string first = (folder / "データ.hex").string(), second = (folder / "b.bin").string();
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(first)), QUrl::fromLocalFile(QString::fromStdString(second))});
  ShowActive(MainForm);
  QDragEnterEvent enter(QPoint(100, 200), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(MainForm->Widget(), &enter);
  EXPECT_TRUE(enter.isAccepted()) << "the window takes dropped files";
  QDropEvent drop(QPointF(100, 200), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(MainForm->Widget(), &drop);
  EXPECT_EQ(recorded, (std::vector<std::string>{"Load(\"" + first + "\");"}));

  // A name of 255 characters is taken; a longer one is refused, not cut.
  recorded.clear();
  // The first name is 255 characters with its leading slash and the second 256; each drop also
  // lists "/other", which must be ignored as a second file.
  const std::string fits = "/" + std::string(254, 'a'), tooLong = "/" + std::string(255, 'a');
  for (const std::string& name : {fits, tooLong}) {
    HDROP h = CreateDropHandle({name, "/other"});
    MainForm->Perform(WM_DROPFILES, reinterpret_cast<WPARAM>(h), 0);
  }
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0], "Load(\"" + fits + "\");");
  // An empty drop does nothing.
  MainForm->Perform(WM_DROPFILES, reinterpret_cast<WPARAM>(CreateDropHandle({})), 0);
  EXPECT_EQ(recorded.size(), 1u);
  MainForm->OnMacroRecord = nullptr;  // the shut-down records too, after `recorded` is gone
}

TEST_F(MainFrmTest, AboutBoxWithoutAPlugin) {
  CreateForms();
  ASSERT_EQ(MainForm->hDll, nullptr);
  AnsiString app, dll, frm, lang;
  bool modal = false;
  // The single-shot timer runs once the about box's modal loop has started; it reads the captions
  // and clicks the close button, so trigger returns only after the box is closed.
  QTimer::singleShot(0, [&] {
    modal = InfoForm->Modal() && InfoForm->Visible();
    app = InfoForm->AppVersion->Caption();
    dll = InfoForm->DllVersion->Caption();
    frm = InfoForm->FrmVersion->Caption();
    lang = InfoForm->DisplayLanguage->Caption();
    QTest::mouseClick(InfoForm->BitBtn1->Widget(), Qt::LeftButton);
  });
  MainForm->mnAbout->Action()->trigger();
  EXPECT_TRUE(modal);
  EXPECT_EQ(app, "3.14-000");
  // Without a plug-in loaded, both the plug-in and firmware versions show as "---".
  EXPECT_EQ(dll, "---");
  EXPECT_EQ(frm, "---");
  EXPECT_EQ(lang, "English") << "no language setting checks the English item";
  EXPECT_FALSE(InfoForm->Visible());
  struct Case {
    TMenuItem* item;
    const char* shown;
  };
  // Checking a language item changes the language shown in the about box; qWait(0) handles pending
  // events before the next modal show, and the timer closes each box with mrOk.
  for (const Case& c : {Case{MainForm->mnAutoLang, "AUTO"}, Case{MainForm->mnJapanese, "Japanese"}}) {
    c.item->SetChecked(true);
    QTest::qWait(0);
    QTimer::singleShot(0, [] { InfoForm->SetModalResult(mrOk); });
    MainForm->ShowAbout();
    EXPECT_EQ(InfoForm->DisplayLanguage->Caption(), c.shown);
  }
  EXPECT_EQ(InfoForm->BorderStyle(), bsDialog);
  EXPECT_TRUE(InfoForm->BorderIcons().Empty());
  EXPECT_EQ(InfoForm->Caption(), "Information");
}

TEST_F(MainFrmTest, DoubleClickOnTheLanguagePanelOffersToWriteALanguageFile) {
  CreateForms();
  InfoForm->Show();
  // A double-click on the language panel asks for the language-file save dialog; the request shows
  // up in boxes, where the test reads the dialog asked for.
  QTest::mouseDClick(InfoForm->DisplayLanguage->Widget(), Qt::LeftButton, {}, QPoint(5, 5));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].kind, vcl::DialogRequest::SaveFile);
  EXPECT_EQ(boxes[0].dialog, MainForm->SaveLangDlg);
}

TEST_F(MainFrmTest, ShutDownDestroysTheMainWindowLastAndWritesItsSettings) {
  CreateForms();
  // Both settings are changed before shut-down so that the INI file proves they were written: the
  // unchecked interface item becomes Interface=false, and DlgModes[3] becomes CompDlgMode.
  MainForm->mnInterface->SetChecked(false);
  MainForm->DlgModes[3] = 2;
  int formsLeft = -1;
  bool pointersAlive = true;
  const TNotifyEvent destroy = MainForm->OnDestroy;
  // The wrapper counts the components still owned by Application when the main window's destroy
  // handler runs, then calls the original handler.
  MainForm->OnDestroy = [&](TObject* s) {
    formsLeft = Application->ComponentCount();
    destroy(s);
  };
  // The state is partly built: no plug-in, no chip, no buffers.
  Application->DestroyComponents();
  EXPECT_EQ(formsLeft, 0) << "every other window was gone before the main window";
  EXPECT_EQ(MainForm, nullptr);
  (void)pointersAlive;
  TIniFile ini(IniPath());
  EXPECT_FALSE(ini.ReadBool("ToolBars", "Interface", true));
  EXPECT_TRUE(ini.ReadBool("ToolBars", "Standard", false));
  EXPECT_FALSE(ini.ReadBool("ToolBars", "MacroSetting", true));
  // With no interface or chip chosen these keys are written empty; the default "x" tells an empty
  // value from a missing key.
  EXPECT_EQ(ini.ReadString("Setting", "Interface", "x"), "");
  EXPECT_EQ(ini.ReadString("Setting", "TypeName", "x"), "");
  EXPECT_EQ(ini.ReadInteger("Option", "CompDlgMode", 0), 2);
  EXPECT_TRUE(ini.ReadBool("Option", "EditEnable", false));
  EXPECT_TRUE(ini.ReadBool("Option", "ShortCutEnable", false));
}

TEST_F(MainFrmTest, ARestartRestoresTheViewFlagsAndTheLanguageChoice) {
  {
    // The settings are written and the TIniFile is closed at the end of this scope, before
    // CreateForms reads them.
    TIniFile ini(IniPath());
    ini.WriteBool("ToolBars", "Device", false);
    ini.WriteBool("ToolBars", "MacroSetting", true);
    ini.WriteString("Localize", "LangFile", "japanese.LNG");
    // The mode is stored as a hex string, and "0x2" is read back as 2 into DlgModes[0].
    ini.WriteString("Option", "ReadDlgMode", "0x2");
    ini.WriteBool("Option", "ScriptEnable", false);
    ini.WriteBool("ProgramSetting", "DebugMode", true);
  }
  CreateForms();
  EXPECT_FALSE(MainForm->mnDevice->Checked());
  EXPECT_FALSE(MainForm->DeviceBar->Visible());
  EXPECT_TRUE(MainForm->mnMacroSet->Checked());
  // The script option, turned off here, hides the script bar even though its item was restored as
  // checked.
  EXPECT_FALSE(MainForm->MacroSetBar->Visible()) << "the option keeps the script bar away";
  EXPECT_TRUE(MainForm->mnJapanese->Checked());
  EXPECT_EQ(MainForm->LangFilePath, ProgramFolder() + "japanese.LNG");
  EXPECT_EQ(MainForm->DlgModes[0], 2);
  // DebugMode on makes the byte/word access item visible.
  EXPECT_TRUE(MainForm->mnByteAccess->Visible());
}

TEST_F(MainFrmTest, LocaleLanguageIsTheTwoLetterName) {
  // LC_ALL is saved and restored afterwards, so later tests see the environment unchanged; the
  // result is the two letters before the underscore, e.g. "ja" from "ja_JP.UTF-8".
  const char* saved = std::getenv("LC_ALL");
  const std::string keep = saved ? saved : "";
  setenv("LC_ALL", "ja_JP.UTF-8", 1);
  EXPECT_EQ(TMainForm::GetLocaleLanguage(), "ja");
  setenv("LC_ALL", "de_DE", 1);
  EXPECT_EQ(TMainForm::GetLocaleLanguage(), "de");
  if (saved)
    setenv("LC_ALL", keep.c_str(), 1);
  else
    unsetenv("LC_ALL");
}

TEST_F(MainFrmTest, ExitAndClosingTheMainWindowEndTheProgram) {
  CreateForms();
  ShowActive(MainForm);
  // Exit is triggered from inside the running loop; Run returns once the application is
  // terminated, while the main window stays visible.
  QTimer::singleShot(0, [] { MainForm->mnExit->Action()->trigger(); });
  Application->Run();
  EXPECT_TRUE(Application->Terminated());
  EXPECT_TRUE(MainForm->Visible()) << "the main window is not hidden, the program ends";
}

TEST_F(MainFrmTest, WinMainRunsTheLoopAndShowsWhatReachesIt) {
  // Once the loop runs, the timer closes the main window; WinMain then returns 0 with all 25
  // windows still created, and they are destroyed before the next part.
  QTimer::singleShot(0, [] { MainForm->Close(); });
  EXPECT_EQ(WinMain(), 0);
  EXPECT_NE(MainForm, nullptr);
  EXPECT_EQ(Application->ComponentCount(), 25);
  Application->DestroyComponents();

  struct Case {
    std::function<void()> body;
    const char* shown;
  };
  // Each body runs as the program: an EConvertError shows its message with a period added, while
  // other exceptions show an empty text; every case gives one stop box and an exit code of 0.
  const Case cases[] = {
      {[] { throw EConvertError("'q' is not a valid integer value"); }, "'q' is not a valid integer value."},
      {[] { throw std::runtime_error("not ours"); }, ""},
      {[] { throw 7; }, ""},
  };
  for (const Case& c : cases) {
    boxes.clear();
    EXPECT_EQ(RunProgram(c.body), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.shown);
    EXPECT_EQ(boxes[0].flags, MB_OK | MB_ICONSTOP);
  }
}

}  // namespace

TEST_F(MainFrmTest, TheScriptEditorItemShowsAndHidesTheScriptWindowAndCarriesItsMark) {
  CreateForms();
  ShowActive(MainForm);
  ASSERT_FALSE(ScrForm->Visible());
  // The menu item and the MacEditBtn button toggle the same state: the first shows the script
  // window and checks the item, the second hides it and unchecks it.
  MainForm->mnScrEdit->Action()->trigger();
  EXPECT_TRUE(MainForm->mnScrEdit->Checked());
  EXPECT_TRUE(ScrForm->Visible());
  EXPECT_TRUE(ScrForm->Widget()->isVisible());
  MainForm->MacEditBtn->Click();
  EXPECT_FALSE(MainForm->mnScrEdit->Checked());
  EXPECT_FALSE(ScrForm->Visible());
}
