/*
 * Lists every chip for the adapter model chosen in the main window by walking three levels of INI
 * files: the program INI's "<model>_INI" section names plug-in types, each type's plug-in INI
 * names makers in its IniFiles section, and each maker's device INI has one section per chip. The
 * walk appends to lines_, and the memo receives the whole text in one step at the end. The list is
 * rebuilt each time the menu item opens the window, so it follows the current model.
 */
#include "app/DevListFrm.h"

#include "app/MainFrm.h"
#include "vcl/IniFiles.h"

using namespace win32;

TDevListForm* DevListForm = nullptr;

namespace {

AnsiString J(const char* utf8) { return Utf8ToAnsi(utf8); }

}  // namespace

// lines_ is created here and owned by the form, which deletes it in the destructor.
TDevListForm::TDevListForm(TComponent* owner) : TForm(owner), lines_(new TStringList()) {
  SetName("DevListForm");
  SetCaption(J("Device List"));
  SetBorderStyle(bsSizeable);
  SetBounds(0, 0, 663, 719);

  MainMenu1 = new TMainMenu(this);
  MainMenu1->SetName("MainMenu1");
  mnFile = AddMenuItem(this, MainMenu1->Items(), "mnFile", J("ファイル(&F)"));
  mnSaveAs = AddMenuItem(this, mnFile, "mnSaveAs", J("名前を付けて保存(&S)"), Bind(this, &TDevListForm::mnSaveAsClick));
  mnClose = AddMenuItem(this, mnFile, "mnClose", J("閉じる(&C)"), Bind(this, &TDevListForm::mnCloseClick));
  SetMenu(MainMenu1);

  StatusBar1 = new TStatusBar(this);
  StatusBar1->SetName("StatusBar1");
  StatusBar1->SetParent(this);
  StatusBar1->SetAlign(alBottom);
  Memo = new TMemo(this);
  Memo->SetName("Memo");
  Memo->SetParent(this);
  Memo->SetAlign(alClient);
  Memo->SetReadOnly(true);
  Memo->SetWordWrap(false);
  Memo->SetScrollBars(ssBoth);
  Memo->Lines()->Clear();
  SaveDialog = new TSaveDialog(this);
  SaveDialog->SetName("SaveDialog");
  SaveDialog->SetDefaultExt("txt");
  SaveDialog->SetFilter(J("テキストファイル(*.txt)|*.txt"));
}

TDevListForm::~TDevListForm() { delete lines_; }

void TDevListForm::BuildDeviceList() {
  Memo->Lines()->Clear();
  lines_->Clear();
  // Without a main window the model is empty and the section read is "_INI".
  const AnsiString model = MainForm ? MainForm->cbPort->Text() : AnsiString();
  try {
    const TIniFile ini(TMainForm::ProgramIniPath());
    TStringList types;
    ini.ReadSection(model + "_INI", &types);
    for (int i = 0; i < types.Count(); ++i) {
      const AnsiString value = ini.ReadString(model + "_INI", types[i], "");
      if (value.empty()) continue;
      lines_->Add("");
      // A type heading: 41 '=' signs, the type name in brackets, then 41 more.
      lines_->Add(AnsiString(41, '=') + "[" + types[i] + "]" + AnsiString(41, '='));
      AppendPluginDevices(TMainForm::PluginIniFileOf(value));
    }
  } catch (...) {
    // A file that cannot be read ends the list there; what was found stays.
  }
  // One change of the memo for the whole list.
  Memo->Lines()->SetText(lines_->GetText());
  // The list's storage is released until the next build; the memo already holds the text.
  lines_->Clear();
}

void TDevListForm::AppendPluginDevices(const AnsiString& path) {
  const TIniFile ini(path);
  TStringList makers;
  ini.ReadSection("IniFiles", &makers);
  for (int i = 0; i < makers.Count(); ++i) {
    const AnsiString value = ini.ReadString("IniFiles", makers[i], "");
    if (value.empty()) continue;
    lines_->Add("");
    lines_->Add("[" + makers[i] + "]");
    AppendDeviceNames(TMainForm::DeviceIniFileOf(path, value));
  }
}

void TDevListForm::AppendDeviceNames(const AnsiString& path) {
  TStringList names;
  TIniFile(path).ReadSections(&names);
  AnsiString line;
  int n = 0;
  // Example: seven names give one line of five and then one of two; a tab goes between names but
  // none after the last.
  for (int i = 0; i < names.Count(); ++i) {
    if (names[i].empty()) continue;
    line += names[i];
    if (++n == 5) {
      lines_->Add(line);
      line.clear();
      n = 0;
    } else if (i != names.Count() - 1) {
      line += "\t";
    }
  }
  // Also when empty: a file with a multiple of five sections (or none)
  // ends with an empty line.
  lines_->Add(line);
}

void TDevListForm::mnSaveAsClick(TObject*) {
  // A cancelled dialog saves nothing.
  if (!SaveDialog->Execute()) return;
  const AnsiString name = SaveDialog->FileName();
  // The memo's bytes as they stand (Shift-JIS, CR LF), written beside the
  // old file and renamed over it only when complete.
  SaveFileWhole(name, Memo->Lines()->GetText());
}

void TDevListForm::mnCloseClick(TObject*) { Hide(); }

void TMainForm::mnDevListClick(TObject*) {
  if (!DevListForm) return;
  // Rebuilt before each show so the list follows any port selection made since the last one.
  DevListForm->BuildDeviceList();
  DevListForm->Show();
}
