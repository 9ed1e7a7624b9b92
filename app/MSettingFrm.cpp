/*
 * Edits the eight macro buttons: for each group, a display name, a script file chosen through a
 * file dialog, and a panel that shows the file while it exists. FormShow copies the names, paths
 * and label flag from the main window, and the browse and clear buttons work on the form's own
 * MacroFiles copy. OK hands everything back to the main window, rebuilds its toolbars and writes
 * the settings to the program's INI file. The named member fields and the private arrays point to
 * the same controls; the arrays let one handler serve all eight groups.
 */
#include "app/MSettingFrm.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "app/MainFrm.h"
#include "vcl/IniFiles.h"

TMSettingForm* MSettingForm = nullptr;

namespace {

// Converts a UTF-8 literal to the program's ANSI encoding for captions and filters.
AnsiString J(const char* utf8) { return win32::Utf8ToAnsi(utf8); }

// What the panel shows for a path: the path while the file can be found,
// nothing otherwise (an empty panel means "no file" to OK).
AnsiString FileDisplay(const AnsiString& path) {
  if (path.empty()) return AnsiString();
  std::error_code ec;
  // The error_code overload keeps an unreadable or badly encoded path from throwing; it just
  // yields an empty panel.
  if (!std::filesystem::is_regular_file(win32::AnsiToUtf8(path), ec)) return AnsiString();
  return path;
}

// The file name without folder and extension.
AnsiString BareName(const AnsiString& path) {
  // The cut is at the last backslash, colon or slash. C:\m\init.scp gives init, and a.b.scp gives
  // a.b because only the last dot is dropped.
  const std::size_t cut = path.find_last_of("\\:/");
  AnsiString name = cut == AnsiString::npos ? path : path.substr(cut + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != AnsiString::npos) name.erase(dot);
  return name;
}

}  // namespace

TMSettingForm::TMSettingForm(TComponent* owner) : TForm(owner) {
  SetName("MSettingForm");
  SetCaption(J("マクロボタンの設定"));
  SetBorderStyle(bsDialog);
  SetPosition(poMainFormCenter);
  SetBounds(0, 0, 480, 430);

  // Pointers to the named fields let the loop fill them and the private arrays with the same
  // control.
  TGroupBox** groups[] = {&Macro1, &Macro2, &Macro3, &Macro4, &Macro5, &Macro6, &Macro7, &Macro8};
  TEdit** edits[] = {&Edit1, &Edit2, &Edit3, &Edit4, &Edit5, &Edit6, &Edit7, &Edit8};
  TButton** browse[] = {&Button1, &Button2, &Button3, &Button4, &Button5, &Button6, &Button7, &Button8};
  TButton** clear[] = {&Button9, &Button10, &Button11, &Button12, &Button13, &Button14, &Button15, &Button16};
  TPanel** panels[] = {&Panel1, &Panel2, &Panel3, &Panel4, &Panel5, &Panel6, &Panel7, &Panel8};
  for (int i = 0; i < 8; ++i) {
    const std::string n = std::to_string(i + 1);
    // Groups are 44 high and step by 46 from top 4, so the eighth ends at 370, above the check box
    // at 376.
    TGroupBox* g = MakeControl<TGroupBox>(this, this, "Macro" + n, 8, 4 + i * 46, 372, 44);
    g->SetCaption(("Macro" + n).c_str());
    *groups[i] = g;
    edits_[i] = *edits[i] = MakeControl<TEdit>(this, g, "Edit" + n, 8, 16, 100, 21);
    browse_[i] = *browse[i] = MakeControl<TButton>(this, g, "Button" + n, 112, 15, 56, 23);
    browse_[i]->SetCaption(J("参照..."));
    browse_[i]->OnClick = Bind(this, &TMSettingForm::RefBtnClick);
    // Clear buttons are numbered 9 to 16, after the eight browse buttons.
    clear_[i] = *clear[i] = MakeControl<TButton>(this, g, "Button" + std::to_string(i + 9), 172, 15, 36, 23);
    clear_[i]->SetCaption("CLR");
    clear_[i]->OnClick = Bind(this, &TMSettingForm::ClearClick);
    panels_[i] = *panels[i] = MakeControl<TPanel>(this, g, "Panel" + n, 212, 16, 152, 21);
    panels_[i]->SetBevelOuter(bvLowered);
    panels_[i]->SetAlignment(taLeftJustify);
    panels_[i]->SetCaption("");
  }
  ShowMacroLabel = MakeControl<TCheckBox>(this, this, "ShowMacroLabel", 12, 376, 300, 17);
  ShowMacroLabel->SetCaption(J("ボタンにマクロ名を表示"));
  OkBtn = MakeControl<TButton>(this, this, "OkBtn", 392, 12, 75, 25);
  OkBtn->SetCaption("OK");
  OkBtn->SetDefault(true);
  OkBtn->OnClick = Bind(this, &TMSettingForm::OkBtnClick);
  CancelBtn = MakeControl<TButton>(this, this, "CancelBtn", 392, 44, 75, 25);
  CancelBtn->SetCaption("&Cancel");
  CancelBtn->SetCancel(true);
  CancelBtn->SetModalResult(mrCancel);
  OpenDlg = new TOpenDialog(this);
  OpenDlg->SetName("OpenDlg");
  OpenDlg->SetDefaultExt("scp");
  OpenDlg->SetFilter(J("マクロスクリプトファイル(*.scp)|*.scp"));
  OnShow = Bind(this, &TMSettingForm::FormShow);
}

int TMSettingForm::GroupOf(TObject* sender, TButton* const (&buttons)[8]) const {
  for (int i = 0; i < 8; ++i)
    if (buttons[i] == sender) return i;
  return -1;
}

void TMSettingForm::FormShow(TObject*) {
  if (!MainForm) return;
  for (int i = 0; i < 8; ++i) {
    // The form's paths are refreshed from the main window on every show, so a cancelled session
    // leaves no trace. A path whose file is gone shows an empty panel.
    edits_[i]->SetText(MainForm->MacroNames[i]);
    MacroFiles[i] = MainForm->MacroFiles[i];
    panels_[i]->SetCaption(FileDisplay(MacroFiles[i]));
  }
  ShowMacroLabel->SetChecked(MainForm->ShowMacroLabel);
}

void TMSettingForm::RefBtnClick(TObject* Sender) {
  // The sender is looked up among the browse buttons; any other sender gets -1 and is ignored.
  const int i = GroupOf(Sender, browse_);
  if (i < 0) return;
  // The dialog opens on the current path. If it is cancelled, nothing changes.
  OpenDlg->SetFileName(MacroFiles[i]);
  if (!OpenDlg->Execute()) return;
  MacroFiles[i] = OpenDlg->FileName();
  // A name the user already typed is kept; only an empty name is filled from the file's bare name.
  if (edits_[i]->Text().empty()) edits_[i]->SetText(BareName(MacroFiles[i]));
  panels_[i]->SetCaption(FileDisplay(MacroFiles[i]));
}

void TMSettingForm::ClearClick(TObject* Sender) {
  const int i = GroupOf(Sender, clear_);
  if (i < 0) return;
  edits_[i]->SetText("");
  // MacroFiles keeps its path here; OK drops it because the panel is empty.
  panels_[i]->SetCaption("");
}

void TMSettingForm::OkBtnClick(TObject*) {
  if (MainForm) {
    const bool label = ShowMacroLabel->Checked();
    MainForm->ShowMacroLabel = label;
    int named = 0;
    for (int i = 0; i < 8; ++i) {
      // An empty panel means no usable file, either cleared or missing, so that group's path and
      // name are both dropped before the main window gets them.
      if (panels_[i]->Caption().empty()) {
        MacroFiles[i] = "";
        edits_[i]->SetText("");
      }
      MainForm->SetMacroButton(i, edits_[i]->Text(), MacroFiles[i], label);
      // Only names that are non-blank after trimming count. The menu checks are set when any
      // exists but are never cleared here.
      if (!Trim(edits_[i]->Text()).empty()) ++named;
    }
    MainForm->HasMacros = named > 0;
    if (named > 0) {
      MainForm->mnMacroBtn->SetChecked(true);
      MainForm->pmMacroBtn->SetChecked(true);
    }
    MainForm->ApplyToolBars();
  }
  try {
    // The INI is written even when there is no main window, and failures here still reach
    // SetModalResult below.
    TIniFile ini(TMainForm::ProgramIniPath());
    try {
      // Erasing in its own try block lets a failed erase leave the old entries in place without
      // stopping the writes that follow.
      ini.EraseSection("MacroNames");
      ini.EraseSection("MacroFiles");
    } catch (...) {
    }
    ini.WriteBool("Setting", "ShowMacroLabel", ShowMacroLabel->Checked());
    ini.WriteInteger("Setting", "MacroType", 2);
    for (int i = 0; i < 8; ++i) {
      const AnsiString name = edits_[i]->Text();
      const AnsiString key = IntToStr(i + 1);
      // The profile writer refuses a name that would not read back as a key
      // ("[1] Erase", ";old", "a=b"); such a name lives on in MacroNames,
      // which is what the restore reads. A file that cannot be written at
      // all fails again on the next line.
      if (!name.empty()) {
        try {
          ini.WriteString("Macros", name, MacroFiles[i]);
        } catch (const EIniFileException&) {
        }
      }
      // Every group writes both numbered keys, starting at 1, so a cleared group is stored with
      // empty values rather than left with old ones.
      ini.WriteString("MacroNames", key, name);
      ini.WriteString("MacroFiles", key, MacroFiles[i]);
    }
  } catch (...) {
    // The buttons are set already; a refused write leaves the file as far
    // as it got.
  }
  SetModalResult(mrOk);
}
