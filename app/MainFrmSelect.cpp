// The device selection chain: model -> type (binds the plug-in) -> maker
// (hands its device INI file to the plug-in) -> chip (the edit buffer). Each
// change handler runs the next one, so a change at the top carries through
// to a selected chip and a laid-out grid.
#include <QApplication>
#include <QStyle>
#include <algorithm>

#include "app/DevInfoFrm.h"
#include "app/MainFrm.h"
#include "app/PluginSlots.h"

using namespace win32;

namespace {

// The folder of a file, with its trailing separator ("" for a bare name).
AnsiString FolderOf(const AnsiString& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == AnsiString::npos ? AnsiString() : path.substr(0, slash + 1);
}

AnsiString ReadProgramIni(const AnsiString& section, const AnsiString& key) {
  try {
    return TIniFile(TMainForm::ProgramIniPath()).ReadString(section, key, "");
  } catch (...) {
    return AnsiString();
  }
}

// cbVoltage item of a supply class (items 1.8V, 2.5V, 3.3V, 5.0V).
int VoltageItem(int vcc) { return vcc < 240 ? 0 : vcc < 310 ? 1 : vcc < 450 ? 2 : 3; }

AnsiString SizeText(int romSize) {
  if (romSize < 0x400) return Format("%dBytes", romSize);
  if (romSize < 0x100000) return Format("%dKbytes", romSize / 1024);
  return Format("%dMbytes", romSize / 1024 / 1024);
}

// Longest page wait a device file may ask for, in ms (in 1 ms acknowledge
// polls on I2C). Page and byte write cycles of serial EEPROMs and flash
// take at most a few tens of ms (the slowest shipped chip asks for 10); a
// second leaves ample margin, while a chip stuck busy still fails within
// seconds instead of days.
constexpr int kMaxWriteTimeMs = 1000;

// The transfer fields of a chip record kept within what the buffer and the
// workers take: chunks never past the buffer (a ReadSize of 0 leaves the
// read chunk to the operation), page waits bounded.
void ClampTransfer(stDeviceList& record, int bufferSize) {
  record.PageSize = std::clamp(record.PageSize, 1, bufferSize);
  record.ReadSize = std::clamp(record.ReadSize, 0, bufferSize);
  record.WriteTime = std::clamp(record.WriteTime, 0, kMaxWriteTimeMs);
}

// A name field of the record as text, however it was terminated.
AnsiString FieldText(const char (&field)[20]) { return AnsiString(field, strnlen(field, sizeof field)); }

}  // namespace

void TMainForm::ComboSelectText(TComboBox* combo, const AnsiString& text) {
  try {
    const TStrings* items = combo->Items();
    int index = 0;
    for (int i = 0; i < items->Count(); ++i)
      if (items->Get(i) == text) {
        index = i;
        break;
      }
    combo->SetItemIndex(items->Count() > 0 ? index : -1);
  } catch (...) {
    combo->SetItemIndex(-1);
  }
}

AnsiString TMainForm::ComboSelectedText(const TComboBox* combo) {
  const int i = combo->ItemIndex();
  return i >= 0 && i < combo->Items()->Count() ? combo->Items()->Get(i) : AnsiString();
}

void TMainForm::cbPortChange(TObject*) {
  if (OperationBusy()) return;  // one operation at a time
  const AnsiString model = ComboSelectedText(cbPort);
  const AnsiString type = ComboSelectedText(cbInterface);
  if (model == LastModel) return;
  LastModel = model;
  if (PluginBound()) SetLED(CurAdapter, 0);
  cbInterface->Items()->Clear();
  try {
    TIniFile(ProgramIniPath()).ReadSection(model, cbInterface->Items());
  } catch (...) {
  }
  ComboSelectText(cbInterface, type);
  cbInterfaceChange(nullptr);
  MacroRecord("SelectInterface", model, true);
  if (PluginBound()) SetLED(CurAdapter, 1);
  const bool qel20 = ComboSelectedText(cbPort) == "Qel-20";
  mnNickName->SetEnabled(qel20);
  cbVoltage->SetEnabled(qel20);
  cbNickName->SetEnabled(qel20);
}

void TMainForm::cbInterfaceChange(TObject*) {
  if (OperationBusy()) return;  // one operation at a time
  const int index = cbInterface->ItemIndex();
  const AnsiString type = ComboSelectedText(cbInterface);
  // The maker of the type being left is kept under that type's own name: a
  // model change may have rebuilt the list under it.
  if (LastTypeIndex >= 0 && (index != LastTypeIndex || type != LastTypeName)) SaveVendorForInterface(LastTypeName);
  LastTypeIndex = index;
  LastTypeName = type;
  if (index < 0) return;

  const AnsiString model = ComboSelectedText(cbPort);
  const AnsiString library = ReadProgramIni(model, type);
  const AnsiString pluginIni = ReadProgramIni(model + "_INI", type);
  CurType = type;
  if (library.empty()) return;
  PluginPath = ProgramFolder() + library;
  PluginIniPath = PluginIniFileOf(pluginIni);
  LoadPlugin(PluginPath, PluginIniPath);
  MacroRecord("SelectDLL", CurType, true);
  RestoreVendorForInterface(type);
  RefreshAdapters();
  cbVoltage->SetEnabled(VoltageSelectable());
}

void TMainForm::cbVendorChange(TObject*) {
  if (OperationBusy()) return;  // one operation at a time
  const int vindex = cbVendor->ItemIndex();
  if (vindex < 0 || vindex >= cbVendor->Items()->Count()) return;
  const AnsiString maker = cbVendor->Items()->Get(vindex);
  CurVendor = maker;
  MacroRecord("SelectMaker", maker, true);
  AnsiString file;
  try {
    file = TIniFile(PluginIniPath).ReadString("IniFiles", maker, "");
  } catch (...) {
  }
  // The device INI path changes only together with the chip list, so the
  // chip still selected is always looked up in its own maker's file.
  if (file.empty() || !PluginBound()) return;
  DeviceIniPath = DeviceIniFileOf(PluginIniPath, file);
  Init(DeviceIniPath.c_str());
  FillDeviceList();
  RestoreLastSelection(ComboSelectedText(cbInterface), maker);
}

AnsiString TMainForm::PluginIniFileOf(const AnsiString& value) { return ProgramFolder() + value; }

AnsiString TMainForm::DeviceIniFileOf(const AnsiString& pluginIni, const AnsiString& value) {
  return FolderOf(pluginIni) + value;
}

void TMainForm::FillDeviceList() {
  if (!PluginBound()) return;
  const int count = GetDeviceList(-1, nullptr, 0);
  // The list that the selected chip came from is gone.
  ClearChipSelection();
  DeviceList.clear();
  cbDevice->Items()->Clear();
  for (int i = 0; i < count; ++i) {
    stDeviceList record{};
    if (GetDeviceList(i, &record, sizeof record) == 0) continue;
    record.name[sizeof record.name - 1] = '\0';
    record.MakerName[sizeof record.MakerName - 1] = '\0';
    DeviceList.push_back(record);
    cbDevice->Items()->Add(FieldText(record.name));
  }
}

void TMainForm::cbDeviceChange(TObject*) {
  if (OperationBusy()) return;  // one operation at a time
  const int dindex = cbDevice->ItemIndex();
  DeviceIndex = -1;
  // Nothing chosen (a maker without chips), no plug-in, or an entry the
  // buffer cannot hold: no chip.
  if (dindex < 0 || dindex >= static_cast<int>(DeviceList.size()) || !PluginBound()) {
    ClearChipSelection();
    return;
  }
  const stDeviceList record = DeviceList[dindex];
  const AnsiString name = cbDevice->Items()->Get(dindex);
  if (record.RomSize < 1 || record.RomSize > kMaxBufferSize || SelectDevice(name.c_str()) == 0) {
    ClearChipSelection();
    return;
  }
  CurDevice = name;
  DeviceIndex = dindex;
  SelDevice = record;
  ClampTransfer(SelDevice, SelDevice.RomSize);

  // Asked by the chip's own device index: the list position differs once
  // a chip the plug-in could not load was left out.
  stDeviceList again{};
  VoltageIndex = GetDeviceList(record.index, &again, sizeof again) != 0 ? VoltageItem(again.Vcc1) : -1;
  cbVoltage->SetItemIndex(VoltageIndex);

  MacroRecord("SelectDevice", name, true);

  if (!AllocateBuffers(SelDevice.RomSize)) {
    ClearChipSelection();
    return;
  }
  StatusBar->Panels()->Items(1)->SetText(FieldText(SelDevice.MakerName) + " " + FieldText(SelDevice.name) + "(" +
                                         SizeText(SelDevice.RomSize) + ")");

  // DevMode 1 and 2 fix byte or word mode; otherwise the operator chooses.
  if (SelDevice.DevMode == 1 || SelDevice.DevMode == 2) {
    cbDataMode->SetItemIndex(SelDevice.DevMode - 1);
    cbDataMode->SetEnabled(false);
  } else {
    cbDataMode->SetEnabled(true);
    if (cbDataMode->ItemIndex() < 0) cbDataMode->SetItemIndex(0);
  }

  SaveLastSelection(ComboSelectedText(cbInterface), ComboSelectedText(cbVendor), name);
  cbDataModeChange(nullptr);
  CheckFirmwareVersion();

  const bool protect = GetDeviceIniInt("SecurityType", 0) == 1;
  mnSecurityCtrl->SetTag(protect ? 1 : 0);
  UpdateSecurityMenu();
  tbChipErase->SetImageIndex(ParseIniNumber(GetDeviceIniParam("ChipErase")) != 0 ? 7 : 8);

  if (DevInfoForm && DevInfoForm->Visible()) DevInfoForm->FillDeviceInfo();
  SetLED(CurAdapter, 1);
}

void TMainForm::ClearChipSelection() {
  DeviceIndex = -1;
  SelDevice = stDeviceList{};
  CurDevice = "";
  cbDevice->SetItemIndex(-1);
  ReleaseBuffers();
  StatusBar->Panels()->Items(1)->SetText("");
  mnSecurityCtrl->SetTag(0);
  UpdateSecurityMenu();
  RefreshGrid();
  // An open information window shows the empty record, not the chip gone.
  if (DevInfoForm && DevInfoForm->Visible()) DevInfoForm->FillDeviceInfo();
}

void TMainForm::SaveLastSelection(const AnsiString& type, const AnsiString& maker, const AnsiString& chip) {
  if (type.empty() || maker.empty()) return;
  try {
    TIniFile(ProgramIniPath()).WriteString(type, maker, chip);
  } catch (...) {
  }
}

void TMainForm::RestoreLastSelection(const AnsiString& type, const AnsiString& maker) {
  if (type.empty() || maker.empty()) return;
  ComboSelectText(cbDevice, ReadProgramIni(type, maker));
  cbDeviceChange(nullptr);
}

void TMainForm::SettingClick(TObject* Sender) {
  if (OperationBusy()) return;  // one operation at a time
  if (Sender) MacroRecord("Setting", "", false);
  if (!PluginBound()) return;
  if (Setting(Handle()) != 1) return;
  if (GetDeviceParam && DeviceIndex >= 0) {
    stDeviceList record{};
    if (GetDeviceParam(&record, sizeof record) > 0) {
      record.name[sizeof record.name - 1] = '\0';
      record.MakerName[sizeof record.MakerName - 1] = '\0';
      // The buffer keeps its size; the chunks stay within it.
      record.RomSize = DataBufSize;
      ClampTransfer(record, DataBufSize);
      SelDevice = record;
    }
  }
  char text[256] = {};
  GetSetting(text, sizeof text);
  text[sizeof text - 1] = '\0';
  if (text[0] != '\0' && Sender) MacroRecord("DeviceSetting", text, true);
}

void TMainForm::ResetDeviceState() {
  // Also runs at shut-down, when the other windows are gone: only this
  // window's own state is touched.
  DeviceIndex = -1;
  SelDevice = stDeviceList{};
  CompareView = false;
  ViewCompBuf = false;
  DataBuf.reset();
  CompBuf.reset();
  DataBufSize = 0;
  cbInterface->SetItemIndex(-1);
  cbPort->Items()->Clear();
  cbVendor->Items()->Clear();
  cbDevice->Items()->Clear();
  DeviceList.clear();
  cbDataMode->SetItemIndex(0);
  cbDataModeChange(nullptr);
}

void TMainForm::cbVendorDropDown(TObject*) {
  TCanvas* canvas = cbVendor->Canvas();
  canvas->Font()->Assign(*cbVendor->Font());
  int width = 0;
  for (int i = 0; i < cbVendor->Items()->Count(); ++i)
    width = std::max(width, canvas->TextWidth(cbVendor->Items()->Get(i)));
  width += 6;
  if (cbVendor->Items()->Count() > cbVendor->DropDownCount())
    width += QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  cbVendor->Perform(CB_SETDROPPEDWIDTH, static_cast<WPARAM>(width), 0);
}
