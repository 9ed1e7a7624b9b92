// The main window's settings in the program INI file: restored once while
// the window is created, written once when it is destroyed.
#include "app/MainFrm.h"

namespace {

struct FlagKey {
  const char* key;
  bool stOption::*flag;
};

// The enable flags in the order the file keeps them (Password comes after
// the first two).
constexpr FlagKey kFirstFlags[] = {{"FileOpenEnable", &stOption::FileOpenEnable},
                                   {"FileSaveEnable", &stOption::FileSaveEnable}};
constexpr FlagKey kOtherFlags[] = {
    {"ReadEnable", &stOption::ReadEnable},
    {"WriteEnable", &stOption::WriteEnable},
    {"ProgramEnable", &stOption::ProgramEnable},
    {"CompareEnable", &stOption::CompareEnable},
    {"DeviceEraseEnable", &stOption::DeviceEraseEnable},
    {"BlankCheckEnable", &stOption::BlankCheckEnable},
    {"BufferClearEnable", &stOption::BufferClearEnable},
    {"SetupEnable", &stOption::SetupEnable},
    {"MacroButtonEnable", &stOption::MacroButtonEnable},
    {"ScriptEnable", &stOption::ScriptEnable},
    {"ProgramSettingEnable", &stOption::ProgramSettingEnable},
    {"AreaAccessEnable", &stOption::AreaAccessEnable},
    {"SecurityCtrlEnable", &stOption::SecurityCtrlEnable},
    {"SerialSettingEnable", &stOption::SerialSettingEnable},
    {"NickNameEnable", &stOption::NickNameEnable},
    {"MWriteEnable", &stOption::MWriteEnable},
    {"ShortCutEnable", &stOption::ShortCutEnable},
};
constexpr const char* kDlgModeKeys[6] = {"ReadDlgMode", "WriteDlgMode", "ProgDlgMode",
                                         "CompDlgMode", "BlankDlgMode", "EraseDlgMode"};

AnsiString SelectedText(TComboBox* combo) {
  const int i = combo->ItemIndex();
  return i >= 0 && i < combo->Items()->Count() ? combo->Items()->Get(i) : AnsiString();
}

}  // namespace

void TMainForm::LoadMainSettings() {
  try {
    TIniFile ini(ProgramIniPath());
    mnByteAccess->SetVisible(ini.ReadBool("ProgramSetting", "DebugMode", false));
    LogOutput = ini.ReadBool("Debug", "LogOutput", false);
    mnStandard->SetChecked(ini.ReadBool("ToolBars", "Standard", true));
    mnInterface->SetChecked(ini.ReadBool("ToolBars", "Interface", true));
    mnDevice->SetChecked(ini.ReadBool("ToolBars", "Device", true));
    mnMacroBtn->SetChecked(ini.ReadBool("ToolBars", "MacroButton", true));
    mnMacroSet->SetChecked(ini.ReadBool("ToolBars", "MacroSetting", false));
    for (const FlagKey& f : kFirstFlags) Options.*f.flag = ini.ReadBool("Option", f.key, true);
    Options.Password = ini.ReadString("Option", "Password", "");
    for (const FlagKey& f : kOtherFlags) Options.*f.flag = ini.ReadBool("Option", f.key, true);
    const AnsiString lang = ini.ReadString("Localize", "LangFile", "");
    if (lang == "AUTO")
      mnAutoLang->SetChecked(true);
    else if (SameText(lang, "Japanese.lng"))
      mnJapanese->SetChecked(true);
    else
      mnEnglish->SetChecked(true);
    if (lang == "AUTO" && GetLocaleLanguage() == "ja")
      LangFilePath = "";
    else
      LangFilePath = win32::ProgramFolder() + (lang == "AUTO" ? AnsiString("English.lng") : lang);
    for (int i = 0; i < 6; ++i) DlgModes[i] = ini.ReadInteger("Option", kDlgModeKeys[i], 0);
    EditEnable = ini.ReadBool("Option", "EditEnable", true);
  } catch (...) {
    ResetDeviceState();
  }
}

void TMainForm::SaveMainSettings() {
  try {
    TIniFile ini(ProgramIniPath());
    ini.WriteString("Setting", "Interface", SelectedText(cbPort));
    ini.WriteString("Setting", "TypeName", SelectedText(cbInterface));
    ini.WriteBool("ToolBars", "Standard", mnStandard->Checked());
    ini.WriteBool("ToolBars", "Interface", mnInterface->Checked());
    ini.WriteBool("ToolBars", "Device", mnDevice->Checked());
    ini.WriteBool("ToolBars", "MacroButton", mnMacroBtn->Checked());
    ini.WriteBool("ToolBars", "MacroSetting", mnMacroSet->Checked());
    for (const FlagKey& f : kFirstFlags) ini.WriteBool("Option", f.key, Options.*f.flag);
    ini.WriteString("Option", "Password", Options.Password);
    for (const FlagKey& f : kOtherFlags) ini.WriteBool("Option", f.key, Options.*f.flag);
    for (int i = 0; i < 6; ++i) ini.WriteInteger("Option", kDlgModeKeys[i], DlgModes[i]);
    ini.WriteBool("Option", "EditEnable", EditEnable);
  } catch (...) {
    // A refused write ends the saving; what was written stays.
  }
}
