/*
 * Carries out the device functions of the script language by driving the main window: its
 * selection boxes, its device read, write, verify and program operations, the plug-in's
 * direct-access exports, the edit buffer and its dialogs. Each call is refused while a main-window
 * operation is busy and is then dispatched on its function number. Shared helpers bracket long
 * operations with the idle switches, power the current adapter around direct access and check the
 * optional exports. Results reach the script through variables set with SetIntVariable, and in
 * most cases the return value is the quoted error text.
 */
#include "script/QelFunc.h"

#include <cstdint>
#include <cstring>

#include "app/MWriteFrm.h"
#include "app/MainFrm.h"
#include "app/PluginSlots.h"
#include "app/ProgSetFrm.h"
#include "platform/win32/win32.h"
#include "script/Equation.h"
#include "script/ScrFrm.h"
#include "vcl/SysUtils.h"

namespace {

// The position of each name is its function number in the enum below, so both lists must keep the
// same order; the empty name ends the list.
const char* const kNames[] = {
    "SelectDLL",     "SelectInterface", "SelectMaker",  "SelectDevice",   "DeviceSetting", "PowerOn",
    "PowerOff",      "SetLED",          "DataMode",     "WriteControl",   "Read",          "Write",
    "Verify",        "Program",         "BlankCheck",   "ReadByte",       "WriteByte",     "ReadWord",
    "WriteWord",     "GangWrite",       "GangVerify",   "GangProgram",    "SecurityControl", "ChipErase",
    "SectorErase",   "ReadId",          "GangErase",    "Fill",           "MemClear",      "MemReadByte",
    "MemWriteByte",  "MemReadWord",     "MemWriteWord", "ClearVariable",  "PrintPreview",  "PrintData",
    "PrintSetting",  "About",           "Setting",      "OpenGangProgram", "SerialSetting", "ProgramSetting",
    "Load",          "Save",            "Beep",         ""};

enum Func {
  kSelectDLL, kSelectInterface, kSelectMaker, kSelectDevice, kDeviceSetting, kPowerOn, kPowerOff, kSetLED,
  kDataMode, kWriteControl, kRead, kWrite, kVerify, kProgram, kBlankCheck, kReadByte, kWriteByte, kReadWord,
  kWriteWord, kGangWrite, kGangVerify, kGangProgram, kSecurityControl, kChipErase, kSectorErase, kReadId,
  kGangErase, kFill, kMemClear, kMemReadByte, kMemWriteByte, kMemReadWord, kMemWriteWord, kClearVariable,
  kPrintPreview, kPrintData, kPrintSetting, kAbout, kSetting, kOpenGangProgram, kSerialSetting,
  kProgramSetting, kLoad, kSave, kBeep,
};

// Error texts passed to SetError; the script sees them in the returned text and in @LastError.
const char* const kNoDll = "NO DLL ERROR!";
const char* const kSelectInterfaceError = "Select Interface Error";
const char* const kSelectDeviceError = "Select Device Error";
const char* const kPowerOnError = "Power On Error";
const char* const kPowerOffError = "Power Off Error";
const char* const kStatementError = "Statement Error";
const char* const kReadError = "Read Error";
const char* const kWriteError = "Write Error";
const char* const kVerifyError = "Verify Error";
const char* const kProgramError = "Program Error";
const char* const kBlankCheckError = "Blank Check Error";

// How long a byte or word write or a sector erase may keep the chip busy.
constexpr int kWriteWaitMs = 3000;
// The plug-in writes at most the chip's ID length; no chip has more.
constexpr int kIdBufferSize = 16;

// A name a result can be stored under.
bool ValidVarName(const AnsiString& name) { return !name.empty() && !(name[0] >= '0' && name[0] <= '9'); }

// The name of a var argument; blanks around it (a typed line) belong to no
// name a script could read back.
AnsiString VarName(const AnsiString& args, int n) { return Trim(cExtFunc::GetArgText(args, n)); }

// Selects the item equal to text (case ignored, otherwise exact).
bool SelectItem(TComboBox* combo, const AnsiString& text) {
  // The first item equal to text is selected; with no match the selection is left as it was, and
  // false tells the caller to report an error.
  TStrings* items = combo->Items();
  for (int i = 0; i < items->Count(); ++i) {
    if (SameText(items->Get(i), text)) {
      combo->SetItemIndex(i);
      return true;
    }
  }
  return false;
}

void ScriptStatus(const AnsiString& text) {
  // Nothing is shown while the script window does not exist.
  if (ScrForm) ScrForm->SetStatusText(text, 0);
}

// A range of the edit buffer, computed so that no sum or product wraps.
bool InBuffer(std::int64_t offset, std::int64_t length) {
  // Both values are 64-bit, so a word offset of 2 * 2147483647, or an offset near the end plus its
  // length, cannot wrap; a missing buffer counts as out of range.
  return MainForm->DataBuf && offset >= 0 && length >= 1 && offset + length <= MainForm->DataBufSize;
}

}  // namespace

const char* const cQelFunc::BusyErrorText = "Device Busy Error";
const char* const cQelFunc::NotSupportedErrorText = "Function Not Supported Error";

cQelFunc::cQelFunc(sEquation* owner) {
  Names = kNames;
  Owner = owner;
}

cQelFunc::~cQelFunc() = default;

AnsiString cQelFunc::Execute(int func, const AnsiString& args, int argc) {
  TMainForm* const form = MainForm;
  // No function can run without the main window, so the error is returned at once.
  if (!form) {
    SetError(kNoDll);
    return ResultText(GetError());
  }
  // One operation at a time: a call that reaches us while one runs (from a
  // window that pumps its messages) changes nothing. A beep and the about
  // box touch neither the chip nor the window's state.
  if (func != kBeep && func != kAbout && form->OperationBusy()) {
    SetError(BusyErrorText);
    return ResultText(GetError());
  }
  // The functions from SelectInterface through WriteWord need the bound plug-in and return empty
  // text without one; SelectDLL lies outside that range, so it runs with no plug-in bound.
  if (func >= kSelectInterface && func <= kWriteWord && !form->PluginBound()) {
    SetError(kNoDll);
    return "";
  }

  // A text argument: a name is evaluated and the quotes are taken off, so a quoted device name
  // reaches the combo box as bare text.
  auto text = [&](int n) { return Unquote(GetArgString(args, n)); };

  // A main-window operation between the idle switches, with its status text
  // in the script window.
  auto bracket = [&](const AnsiString& status, const char* error, auto operation) {
    // The status text shows only while the operation runs; a non-zero result sets the given error
    // before the idle switch is turned back on.
    ScriptStatus(status);
    form->SetIdle(false);
    const int code = operation();
    if (code != 0) SetError(error);
    form->SetIdle(true);
    ScriptStatus("");
  };
  // The range of Read, Write and Verify; false when there is none (the
  // whole chip). In word mode the range must hold whole words, as in the
  // range-access window; else the function fails before anything is sent.
  int start = 0, size = 0;
  // Returns true for a ranged call and sets ok to false when word mode rejects the range. Example:
  // in word mode Read(3, 4) fails because the start is odd, while Read(4, 0) reads the whole chip
  // because a zero size means no range.
  auto range = [&](const char* error, bool& ok) {
    ok = true;
    if (argc < 2) return false;
    start = GetArgInt(args, 0);
    size = GetArgInt(args, 1);
    if (size == 0) return false;
    if (form->cbDataMode->ItemIndex() != 0 && ((start & 1) != 0 || (size & 1) != 0)) {
      SetError(error);
      ok = false;
    }
    return true;
  };
  // Power for direct access on the current adapter; power-off follows only
  // a power-on that worked.
  auto powered = [&](auto access) {
    // If power-on fails, the access is skipped and no power-off is sent.
    if (!form->DevicePowerOn()) {
      SetError(kPowerOnError);
      return;
    }
    access();
    form->DevicePowerOff();
  };
  // The optional exports: nothing is sent without them.
  auto optional = [&](bool bound) {
    // The binding is checked before the export because these functions lie outside the range
    // tested at the top; an unbound plug-in gives the no-DLL error, not the not-supported one.
    if (!form->PluginBound()) {
      SetError(kNoDll);
      return false;
    }
    if (!bound) {
      SetError(NotSupportedErrorText);
      return false;
    }
    return true;
  };
  // Read once, so every direct-access call below uses this adapter.
  const int adapter = form->CurAdapter;

  switch (func) {
    case kSelectDLL:
      // Each Select function picks a combo-box item and then calls that box's change handler, as a
      // choice made in the window would; a name not in the list reports an error and changes
      // nothing.
      if (SelectItem(form->cbInterface, text(0)))
        form->cbInterfaceChange(nullptr);
      else
        SetError(kSelectInterfaceError);
      break;
    case kSelectInterface:
      if (SelectItem(form->cbPort, text(0)))
        form->cbPortChange(nullptr);
      else
        SetError(kSelectInterfaceError);
      break;
    case kSelectMaker:
      if (SelectItem(form->cbVendor, text(0)))
        form->cbVendorChange(nullptr);
      else
        SetError(kSelectDeviceError);
      break;
    case kSelectDevice:
      if (SelectItem(form->cbDevice, text(0)))
        form->cbDeviceChange(nullptr);
      else
        SetError(kSelectDeviceError);
      break;
    case kDeviceSetting: {
      const AnsiString settings = text(0);
      // Without the SetSetting export the text is dropped with no error.
      if (::SetSetting) ::SetSetting(settings.c_str());
      break;
    }
    case kPowerOn:
      if (!form->DevicePowerOn()) SetError(kPowerOnError);
      break;
    case kPowerOff:
      if (form->DevicePowerOff() == 0) SetError(kPowerOffError);
      break;
    case kSetLED: {
      const int mode = GetArgInt(args, 0);
      // Only modes 0 to 3 are passed on, and the first argument to SetLED is fixed at 0.
      if (mode < 0 || mode > 3)
        SetError(kStatementError);
      else if (::SetLED)
        ::SetLED(0, mode);
      break;
    }
    case kDataMode: {
      const int mode = GetArgInt(args, 0);
      // Mode 1 selects item 1 of the data-mode box, the word mode that range tests; the box
      // changes only while the device's DevMode is 0, and otherwise the call does nothing.
      if (mode < 0 || mode > 1) {
        SetError(kStatementError);
      } else if (form->SelDevice.DevMode == 0) {
        form->cbDataMode->SetItemIndex(mode);
        form->cbDataModeChange(nullptr);
      }
      break;
    }
    case kWriteControl: {
      const int type = GetArgInt(args, 0);
      if (::WriteControl) ::WriteControl(type);
      break;
    }
    case kRead: {
      bool ok = true;
      // When ranged is false (Read() or a zero size), DeviceRead(0, 0, 0) reads the whole chip.
      const bool ranged = range(kReadError, ok);
      if (!ok) break;
      bracket(SF_stm_DvcRead, kReadError,
              [&] { return ranged ? form->DeviceRead(0, start, size) : form->DeviceRead(0, 0, 0); });
      break;
    }
    case kWrite: {
      bool ok = true;
      const bool ranged = range(kWriteError, ok);
      if (!ok) break;
      bracket(SF_stm_DvcWrite, kWriteError,
              [&] { return ranged ? form->DeviceWrite(0, start, size) : form->DeviceWrite(0, 0, 0); });
      break;
    }
    case kVerify: {
      bool ok = true;
      const bool ranged = range(kVerifyError, ok);
      if (!ok) break;
      bracket(SF_stm_DvcVerfy, kVerifyError,
              [&] { return ranged ? form->DeviceRead(1, start, size) : form->DeviceVerify(); });
      break;
    }
    case kProgram:
      bracket(SF_stm_DvcPrgm, kProgramError, [&] { return form->DeviceProgram(); });
      break;
    case kBlankCheck:
      // Blank check always covers the whole chip and reads no arguments.
      bracket("Blank Check...", kBlankCheckError, [&] { return form->DeviceRead(2, 0, 0); });
      break;
    case kReadByte:
    case kReadWord: {
      const int address = GetArgInt(args, 0);
      const AnsiString name = VarName(args, 1);
      // The name is checked before power is applied, so a bad name sends nothing to the chip.
      if (!ValidVarName(name)) {
        SetError(kStatementError);
        break;
      }
      // The powered adapter is the one read, also when it is not adapter 0.
      powered([&] {
        unsigned char b[2] = {};
        const int length = func == kReadByte ? 1 : 2;
        int value = -1;
        // A missing export or a failed read leaves -1; a word is built low byte first, so bytes
        // 0x34, 0x12 give 0x1234 (4660).
        if (::MultiRead && ::MultiRead(adapter, address, b, length) != 0) value = length == 1 ? b[0] : b[0] | b[1] << 8;
        SetIntVariable(name, value);
        // The variable is set even on failure, so the script can test it for -1.
        if (value < 0) SetError(kReadError);
      });
      break;
    }
    case kWriteByte:
    case kWriteWord: {
      const int address = GetArgInt(args, 0);
      const int value = GetArgInt(args, 1);
      powered([&] {
        // Low byte first: value 0x1234 gives 0x34, 0x12, and a byte write sends only 0x34.
        const unsigned char b[2] = {static_cast<unsigned char>(value & 0xFF),
                                    static_cast<unsigned char>((value >> 8) & 0xFF)};
        const int length = func == kWriteByte ? 1 : 2;
        // Write control is switched on before the write and off after the wait, whether or not the
        // write worked.
        if (::MultiWriteControl) ::MultiWriteControl(adapter, 1);
        const bool written = ::MultiWrite && ::MultiWrite(adapter, address, b, length) != 0;
        // A chip still busy after the wait has not taken the value.
        const bool ready = ::MultiWaitDone && ::MultiWaitDone(adapter, kWriteWaitMs) != 0;
        if (::MultiWriteControl) ::MultiWriteControl(adapter, 0);
        if (!written || !ready) SetError(kWriteError);
      });
      break;
    }
    case kOpenGangProgram:
      form->mnMWriteClick(nullptr);
      break;
    case kGangWrite:
    case kGangProgram:
    case kGangErase:
    case kGangVerify: {
      // Verify only shows an existing gang window, while the other functions first open it through
      // the main window's menu handler; with no gang window nothing runs.
      if (func == kGangVerify) {
        if (MWriteForm) MWriteForm->Show();
      } else {
        form->mnMWriteClick(nullptr);
      }
      TMWriteForm* gang = MWriteForm;
      if (!gang) break;
      if (func == kGangProgram) {
        gang->ProgBtnClick(nullptr);
      } else {
        // The button passed as sender tells ControlClick which gang operation to run.
        gang->ControlClick(func == kGangWrite ? gang->WriteBtn : func == kGangErase ? gang->EraseBtn : gang->VerifyBtn);
      }
      // Every gang function fails as the slots did.
      if (!gang->LastErrorText.empty()) SetError(gang->LastErrorText);
      break;
    }
    case kSecurityControl: {
      if (!optional(::MultiSecurityControl != nullptr)) break;
      const int type = GetArgInt(args, 0);
      const int value = GetArgInt(args, 1);
      const AnsiString name = VarName(args, 2);
      if (!ValidVarName(name)) {
        SetError(kStatementError);
        break;
      }
      // The variable receives the export's return value as it is.
      powered([&] { SetIntVariable(name, ::MultiSecurityControl(adapter, type, value)); });
      break;
    }
    case kChipErase:
      // Inside the idle switches like every operation: the cancel window
      // can stop it and the main window cannot start another meanwhile.
      form->SetIdle(false);
      // The erase goes through DeviceErase for the current adapter, with no power helper here, and
      // any non-zero result is reported as a write error.
      if (form->DeviceErase(adapter) != 0) SetError(kWriteError);
      form->SetIdle(true);
      break;
    case kSectorErase: {
      if (!optional(::MultiSectorErase != nullptr)) break;
      const int address = GetArgInt(args, 0);
      powered([&] {
        // The erase counts only if the export succeeds and the chip finishes within kWriteWaitMs;
        // without the wait export the chip counts as not ready.
        const bool erased = ::MultiSectorErase(adapter, address) != 0;
        const bool ready = ::MultiWaitDone && ::MultiWaitDone(adapter, kWriteWaitMs) != 0;
        if (!erased || !ready) SetError(kWriteError);
      });
      break;
    }
    case kReadId: {
      if (!optional(::MultiReadId != nullptr)) break;
      // The variable name comes from the first argument's value, with quotes removed and blanks
      // trimmed, so ReadId("id") stores into id; the other var arguments are taken as written.
      const AnsiString name = Trim(text(0));
      if (!ValidVarName(name)) {
        SetError(kStatementError);
        break;
      }
      powered([&] {
        unsigned char id[kIdBufferSize] = {};
        const bool read = ::MultiReadId(adapter, id) != 0;
        std::uint32_t value = 0;
        // The first four ID bytes form the value with id[0] lowest: 0x12, 0x34, 0x56, 0x78 give
        // 0x78563412. The buffer starts zeroed, so any byte the plug-in leaves unwritten reads as
        // 0.
        for (int i = 3; i >= 0; --i) value = value << 8 | id[i];
        SetIntVariable(name, static_cast<int>(value));
        if (!read) SetError(kReadError);
      });
      break;
    }
    case kFill: {
      const std::int64_t from = GetArgInt(args, 0);
      std::int64_t length = GetArgInt(args, 1);
      const int value = GetArgInt(args, 2);
      // A bad start or length fills nothing and reports no error.
      if (!MainForm->DataBuf || from < 0 || from >= form->DataBufSize || length < 1) break;
      // The length is clipped at the buffer end: with 0x10000 bytes, a start of 0xFFF0 and a
      // length of 0x100 fill 0x10 bytes.
      if (from + length > form->DataBufSize) length = form->DataBufSize - from;
      // Only the low byte of value is used, so 0x1FF fills with 0xFF.
      std::memset(form->EditBuffer() + from, value & 0xFF, static_cast<std::size_t>(length));
      form->RefreshGrid();
      break;
    }
    case kMemClear:
      form->ClearBuffer();
      form->RefreshGrid();
      break;
    case kMemReadByte:
    case kMemReadWord: {
      const std::int64_t address = GetArgInt(args, 0);
      const AnsiString name = VarName(args, 1);
      if (!ValidVarName(name)) {
        SetError(kStatementError);
        break;
      }
      const unsigned char* buf = form->EditBuffer();
      int value = -1;  // outside the buffer
      if (func == kMemReadByte) {
        if (InBuffer(address, 1)) value = buf[address];
      } else if (InBuffer(2 * address, 2)) {
        value = buf[2 * address] | buf[2 * address + 1] << 8;
      }
      // Outside the buffer the variable gets -1 and no error is reported.
      SetIntVariable(name, value);
      break;
    }
    case kMemWriteByte: {
      const std::int64_t address = GetArgInt(args, 0);
      const int value = GetArgInt(args, 1);
      // An address outside the buffer writes nothing and reports no error.
      if (!InBuffer(address, 1)) break;
      form->EditBuffer()[address] = static_cast<unsigned char>(value & 0xFF);
      form->RefreshGrid();
      break;
    }
    case kMemWriteWord: {
      // The word address is doubled in 64 bits, so a large address fails the range check instead
      // of wrapping.
      const std::int64_t offset = 2 * static_cast<std::int64_t>(GetArgInt(args, 0));
      const int value = GetArgInt(args, 1);
      if (!InBuffer(offset, 2)) break;
      // Low byte first, whatever the grid's word order.
      unsigned char* const buf = form->EditBuffer();
      buf[offset] = static_cast<unsigned char>(value & 0xFF);
      buf[offset + 1] = static_cast<unsigned char>((value >> 8) & 0xFF);
      form->RefreshGrid();
      break;
    }
    case kClearVariable:
      // Without an evaluator there are no variables to clear.
      if (Owner) Owner->ClearVariables();
      break;
    case kPrintPreview: form->PreviewClick(nullptr); break;
    case kPrintData: form->PrintBuffer(); break;
    case kPrintSetting: form->ShowPrintSetup(); break;
    case kAbout: form->ShowAbout(); break;
    case kSetting: form->SettingClick(nullptr); break;
    case kSerialSetting: form->mnSerialSettingClick(nullptr); break;
    case kProgramSetting:
      // With no arguments the program settings dialog opens; with any, the whole argument text
      // goes to that window's steps when the window exists.
      if (argc == 0)
        form->mnProgSettingClick(nullptr);
      else if (ProgSetForm)
        ProgSetForm->SetStepsText(args);
      break;
    case kLoad:
    case kSave: {
      // With no path, Load and Save return empty text at once and touch nothing.
      if (argc == 0) return "";
      const AnsiString path = text(0);
      if (func == kLoad)
        form->LoadDataFile(path);
      else
        form->SaveDataFile(path);
      break;
    }
    case kBeep: {
      const int kind = GetArgInt(args, 0);
      // Kinds 0 to 3 pick a fixed sound type, and any other kind keeps the all-ones value; Beep
      // also runs while an operation is busy.
      win32::UINT type = 0xFFFFFFFF;
      switch (kind) {
        case 0: type = 0; break;
        case 1: type = 0x10; break;
        case 2: type = 0x30; break;
        case 3: type = 0x40; break;
        default: break;
      }
      win32::MessageBeep(type);
      break;
    }
    default:
      break;
  }
  // Returns the evaluator's error text in quotes, read after the function has run.
  return ResultText(GetError());
}
