// The adapters: the list by name, the current adapter and its LED, the
// supply word of every power-on, the write mode by firmware version, and
// the notes on firmware and fast-write mode.
#include "app/MainFrm.h"
#include "app/NickNameFrm.h"
#include "app/PluginSlots.h"
#include "app/ProgSetFrm.h"

using namespace win32;

namespace {

constexpr int kMaxAdapters = 10;
constexpr int kMinVoltageDllVersion = 0x200;
constexpr int kMinFastFirmware = 0x300;

bool Checked(TCheckBox* box) { return box && box->Checked(); }

}  // namespace

void TMainForm::RefreshAdapters() {
  // The scan and the LEDs would go to adapters an operation is using.
  if (OperationBusy()) return;
  const AnsiString previous = ComboSelectedText(cbNickName);
  cbNickName->Items()->Clear();
  if (PluginBound()) SetLED(CurAdapter, 0);
  AdapterCount = 0;
  CurAdapter = 0;
  if (!PluginBound()) return;
  if (!InitNickName || !GetNickName) {
    SetLED(0, 1);
    return;
  }
  InitNickName();
  for (int i = 0; i < kMaxAdapters; ++i) {
    char name[16] = {};
    if (GetNickName(i, name) == 0) {
      // No adapter there (any more): one plugged in later starts normal.
      if (WriteModes[i] != 0) {
        WriteModes[i] = 0;
        WriteModeUnsure[i] = true;
      }
      continue;
    }
    name[sizeof name - 1] = '\0';
    cbNickName->Items()->Add(name);
    NickNames[AdapterCount] = name;
    AdapterIds[AdapterCount] = i;
    ++AdapterCount;
  }
  int selected = AdapterCount > 0 ? 0 : -1;
  if (!previous.empty())
    for (int i = 0; i < AdapterCount; ++i)
      if (NickNames[i] == previous) {
        selected = i;
        break;
      }
  cbNickName->SetItemIndex(selected);
  CurAdapter = selected >= 0 ? AdapterIds[selected] : 0;
  SetLED(CurAdapter, 1);
}

void TMainForm::cbNickNameChange(TObject*) {
  if (OperationBusy()) return;  // one operation at a time
  if (PluginBound()) SetLED(CurAdapter, 0);
  const int i = cbNickName->ItemIndex();
  CurAdapter = i >= 0 && i < AdapterCount ? AdapterIds[i] : 0;
  if (PluginBound()) SetLED(CurAdapter, 1);
}

void TMainForm::cbNickNameDropDown(TObject*) {
  if (OperationBusy()) return;  // one operation at a time
  RefreshAdapters();
}

void TMainForm::mnNickNameClick(TObject*) {
  if (OperationBusy()) return;  // one operation at a time
  if (NickNameForm) {
    NickNameForm->Busy = [this] { return OperationBusy(); };
    NickNameForm->ShowModal();
  }
  RefreshAdapters();
}

void TMainForm::chkBtnClick(TObject*) {
  if (OperationBusy()) return;  // one operation at a time
  RefreshAdapters();
  if (PluginBound()) SetLED(CurAdapter, 2);
  CheckFirmwareVersion();
}

bool TMainForm::VoltageSelectable() {
  return !chExtPower->Checked() && PluginBound() && GetDllVersion() >= kMinVoltageDllVersion;
}

void TMainForm::chExtPowerClick(TObject*) {
  cbVoltage->SetEnabled(ComboSelectedText(cbPort) != "Qel-10" && VoltageSelectable());
}

int TMainForm::MainPowerWord() {
  if (chExtPower->Checked()) return 2;
  if (!PluginBound() || GetDllVersion() < kMinVoltageDllVersion) return 1;
  static constexpr int kVoltages[4] = {180, 250, 330, 500};
  const int item = cbVoltage->ItemIndex();
  return item >= 0 && item < 4 ? kVoltages[item] : 1;
}

int TMainForm::SetAdapterPower(int adapter, int power, bool forErase) {
  if (!PluginBound()) return 0;
  // A Microwire chip learns its organisation from the high half, also on
  // power-off; an erase of a chip whose organisation the operator chooses
  // goes without it.
  if (ComboSelectedText(cbInterface) == "MCW" && !(forErase && cbDataMode->Enabled()))
    power += (cbDataMode->ItemIndex() + 1) * 65536;
  const int result = MultiSetPower(adapter, power);
  if (result != 0) Sleep(50);
  return result;
}

bool TMainForm::DevicePowerOn() { return SetAdapterPower(CurAdapter, MainPowerWord(), false) != 0; }

int TMainForm::DevicePowerOff() { return SetAdapterPower(CurAdapter, 0, false); }

int TMainForm::ApplyWriteMode(int adapter, int mode) {
  if (adapter < 0 || adapter >= kMaxAdapters) return 0;
  if (mode < 0 || mode > 2) return WriteModes[adapter];
  int& recorded = WriteModes[adapter];
  bool& unsure = WriteModeUnsure[adapter];
  if (mode == recorded && !unsure) return recorded;
  bool confirmed = false;
  if (PluginBound() && FastWrite && SetWriteMode && ProgSetForm && Checked(ProgSetForm->chFastWrite) &&
      GetFrmVersion() >= kMinFastFirmware) {
    if (mode == 2 && !Checked(ProgSetForm->chUseAAI)) mode = 1;
    if (SetWriteMode(adapter, mode) != 0) {
      recorded = mode;
      confirmed = true;
    }
  }
  if (confirmed) {
    unsure = false;
  } else if (mode == 0) {
    // The way back to normal failed: the adapter is gone (and normal again
    // once plugged back and powered) or did not answer. Recorded as normal,
    // so the next fast write switches it again instead of trusting a mode
    // the adapter may no longer have.
    recorded = 0;
    unsure = true;
  }
  return recorded;
}

void TMainForm::CheckFirmwareVersion() {
  AnsiString note;
  const AnsiString required = GetDeviceIniParam("FirmVersion");
  if (!required.empty() && PluginBound()) {
    const int need = ParseIniHex(required);
    if (GetFrmVersion() < need) {
      note = Utf8ToAnsi("※ファームウェアバージョン ") + Format("%X.%02X", need >> 8, need & 0xFF) +
             Utf8ToAnsi(" 以上が必要です");
    } else {
      bool fastMode = false;
      try {
        fastMode = TIniFile(ProgramIniPath()).ReadBool("ProgramSetting", "FastWriteMode", false);
      } catch (...) {
      }
      if (!fastMode) note = Utf8ToAnsi("高速書き込みモードを有効にしてください");
    }
  }
  ShowStatus(note, false);
}

void TMainForm::UpdateFastModeIndicator(bool fast) {
  FastModeSt->SetCaption(fast ? "F" : "N");
  FastModeSt->Font()->SetColor(fast ? clRed : clBlack);
}
