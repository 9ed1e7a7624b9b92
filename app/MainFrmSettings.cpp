// The main window's settings in the program INI file: restored once while
// the window is created (the restore selects model and type, so it binds
// the plug-in), written once when it is destroyed.
#include <algorithm>

#include "app/MainFrm.h"
#include "app/PluginSlots.h"

namespace {

// Each entry pairs an INI key with a pointer to a bool member of stOption, so loading and saving
// walk the same tables and a key can never drift apart from its member.
struct FlagKey {
  const char* key;
  bool stOption::*flag;
};

// The enable flags in the order the file keeps them (Password comes after
// the first two).
constexpr FlagKey kFirstFlags[] = {{"FileOpenEnable", &stOption::FileOpenEnable},
                                   {"FileSaveEnable", &stOption::FileSaveEnable}};
// Load and save both go through kFirstFlags, then Password, then this table, in that order; a key
// missing from the file reads as true.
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
// Index i here matches DlgModes[i]; both loops over these keys take the count 6 as fixed.
constexpr const char* kDlgModeKeys[6] = {"ReadDlgMode", "WriteDlgMode", "ProgDlgMode",
                                         "CompDlgMode", "BlankDlgMode", "EraseDlgMode"};
// RestoreMacroButtons always sets all of these slots, emptying the ones without a macro.
constexpr int kMacroButtons = 8;

}  // namespace

// The saved type is only chosen after cbPortChange has refilled cbInterface from the section named
// by the model, because the type list depends on the model. An exception from any step skips every
// later step.
void TMainForm::LoadMainSettings() {
  AnsiString type;
  try {
    LoadShortCuts();
    const TIniFile ini(ProgramIniPath());
    mnByteAccess->SetVisible(ini.ReadBool("ProgramSetting", "DebugMode", false));
    cbPort->Items()->Clear();
    // The key names of the Interface section become the model list.
    ini.ReadSection("Interface", cbPort->Items());
    const AnsiString model = ini.ReadString("Setting", "Interface", "");
    type = ini.ReadString("Setting", "TypeName", "");
    ComboSelectText(cbPort, model);
    cbPortChange(nullptr);
    ComboSelectText(cbInterface, type);
    cbInterfaceChange(nullptr);
    LogOutput = ini.ReadBool("Debug", "LogOutput", false);
    RestoreMacroButtons(ini);
    mnStandard->SetChecked(ini.ReadBool("ToolBars", "Standard", true));
    mnInterface->SetChecked(ini.ReadBool("ToolBars", "Interface", true));
    mnDevice->SetChecked(ini.ReadBool("ToolBars", "Device", true));
    mnMacroBtn->SetChecked(ini.ReadBool("ToolBars", "MacroButton", true));
    mnMacroSet->SetChecked(ini.ReadBool("ToolBars", "MacroSetting", false));
    for (const FlagKey& f : kFirstFlags) Options.*f.flag = ini.ReadBool("Option", f.key, true);
    Options.Password = ini.ReadString("Option", "Password", "");
    for (const FlagKey& f : kOtherFlags) Options.*f.flag = ini.ReadBool("Option", f.key, true);
    ApplyOptions();
    const AnsiString lang = ini.ReadString("Localize", "LangFile", "");
    // AUTO must match exactly, Japanese.lng in any letter case, and anything else, empty included,
    // checks English.
    if (lang == "AUTO")
      mnAutoLang->SetChecked(true);
    else if (SameText(lang, "Japanese.lng"))
      mnJapanese->SetChecked(true);
    else
      mnEnglish->SetChecked(true);
    // For example, AUTO on a Japanese locale leaves the path empty, AUTO elsewhere gives
    // ProgramFolder()+"English.lng", and a named file such as "Japanese.lng" is taken from the
    // program folder.
    if (lang == "AUTO" && GetLocaleLanguage() == "ja")
      LangFilePath = "";
    else
      LangFilePath = win32::ProgramFolder() + (lang == "AUTO" ? AnsiString("English.lng") : lang);
    for (int i = 0; i < 6; ++i) DlgModes[i] = ini.ReadInteger("Option", kDlgModeKeys[i], 0);
    EditEnable = ini.ReadBool("Option", "EditEnable", true);
  } catch (...) {
    // The selection, buffers and lists are wiped, and the voltage and maker restore below does not
    // run.
    ResetDeviceState();
    return;
  }
  cbVoltage->SetEnabled(VoltageSelectable());
  // This runs cbVendorChange, which loads the maker's device INI and reselects the last chip saved
  // for this type and maker.
  RestoreVendorForInterface(type);
}

// HasMacros ends up true only if some slot received a non-empty file.
void TMainForm::RestoreMacroButtons(const TIniFile& ini) {
  TStringList keys;
  ini.ReadSection("Macros", &keys);
  HasMacros = false;
  const int macroType = ini.ReadInteger("Setting", "MacroType", 0);
  ShowMacroLabel = ini.ReadBool("Setting", "ShowMacroLabel", false);
  // With MacroType 2 the names and files come from the keys "1".."8" of two sections, and all
  // eight slots are read. Otherwise each key of Macros is a name and its value a file. For
  // example, 3 keys give n=3, and slots 3..7 are cleared below.
  const int n = macroType == 2 ? kMacroButtons : std::min(keys.Count(), kMacroButtons);
  for (int i = 0; i < n; ++i) {
    AnsiString name, file;
    if (macroType == 2) {
      name = ini.ReadString("MacroNames", IntToStr(i + 1), "");
      file = ini.ReadString("MacroFiles", IntToStr(i + 1), "");
    } else {
      name = keys[i];
      file = ini.ReadString("Macros", name, "");
    }
    SetMacroButton(i, name, file, ShowMacroLabel);
    if (!file.empty()) HasMacros = true;
  }
  for (int i = n; i < kMacroButtons; ++i) SetMacroButton(i, "", "", false);
}

// The type is read before the try block so that SaveVendorForInterface below still runs when a
// write throws.
void TMainForm::SaveMainSettings() {
  const AnsiString type = ComboSelectedText(cbInterface);
  try {
    TIniFile ini(ProgramIniPath());
    ini.WriteString("Setting", "Interface", ComboSelectedText(cbPort));
    ini.WriteString("Setting", "TypeName", type);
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
  SaveVendorForInterface(type);
}

// Writes the maker on show and the data-mode index under a section named after the type. An empty
// type is skipped, so no section with an empty name is made. Errors are dropped.
void TMainForm::SaveVendorForInterface(const AnsiString& type) {
  if (type.empty()) return;
  try {
    TIniFile ini(ProgramIniPath());
    ini.WriteString(type, "VendorName", ComboSelectedText(cbVendor));
    ini.WriteInteger(type, "AccessMode", cbDataMode->ItemIndex());
  } catch (...) {
  }
}

// If the saved maker is not in the list, ComboSelectText falls back to the first item, or to none
// on an empty list. The maker handler then runs before the data-mode handler.
void TMainForm::RestoreVendorForInterface(const AnsiString& type) {
  if (type.empty()) return;
  try {
    ComboSelectText(cbVendor, TIniFile(ProgramIniPath()).ReadString(type, "VendorName", ""));
    cbVendorChange(nullptr);
    cbDataModeChange(nullptr);
  } catch (...) {
  }
}
