// The gang operations of the mass-production window: erase, verify and
// write on every ticked slot at once, and the program sequence in which
// each slot walks its own steps with its own copy of the buffer. The GUI
// thread starts one worker per slot and visits the slots in turn until all
// have finished.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

#include "app/CancelFrm.h"
#include "app/MWriteFrm.h"
#include "app/MainFrm.h"
#include "app/PluginSlots.h"
#include "app/ProgSetFrm.h"
#include "app/SerialSetFrm.h"
#include "app/thCErase.h"
#include "app/thCRead.h"
#include "app/thCWrite.h"
#include "vcl/NumberText.h"

using namespace win32;

namespace {

constexpr int kSlots = TMWriteForm::kSlots;

// Result codes of a slot.
constexpr int kHardwareError = 3;
constexpr int kOtherError = 4;
constexpr int kWriteError = 6;
constexpr int kVerifyError = 7;
constexpr int kProgramError = 8;
constexpr int kCancelled = 9;
constexpr int kEraseError = 10;
constexpr int kBlankCheckError = 11;

constexpr int kDefaultEraseSeconds = 10;

// Program states.
enum {
  kPowerOn = 0,
  kSerial,
  kErase,
  kBlank,
  kWrite,
  kSkipWrite,
  kVerify,
  kProtect,
  kPowerOff,
  kFinished,
  kDone,
};

// The cells of one slot for one operation. They live in the operation's
// frame, which returns only after every worker it started set its done
// flag.
struct SlotRun {
  std::atomic<bool> done{false};
  std::atomic<int> progress{0};
  std::atomic<int> sum{0};
  std::atomic<int> elapsed{0};
  bool active = false;
  bool running = false;
  int shown = 0;
  int writeMode = 0;
  int captioned = -1;  // the Program state whose caption the box shows
  std::unique_ptr<unsigned char[]> buffer;

  // The bar follows the worker, set only when the count moved.
  void ShowProgress(TProgressBar* bar) {
    const int now = progress.load(std::memory_order_relaxed);
    if (now == shown) return;
    bar->SetPosition(now);
    shown = now;
  }

  void Reset() {
    done.store(false);
    progress.store(0);
    shown = 0;
  }
};

// Starts a worker created suspended; a thread that cannot start never sets
// its done flag, so the slot's cells are set as if it had ended at once.
template <class Worker>
void StartWorker(Worker* worker, SlotRun& run) {
  try {
    worker->Resume();
  } catch (...) {
    delete worker;
    run.progress.store(0);
    run.done.store(true);
  }
}

// Between two passes over the slots the GUI thread gives the processor
// away for a moment, so the workers are not starved of a core.
void YieldPass() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

// Polls the workers of the active slots until each has ended: ended(i,
// cancelled) runs once for a slot as its worker ends (cancelled: Cancel was
// pressed by then), the bars of the others follow their progress, and the
// message pump runs after every slot.
template <class Ended>
void PollSlotWorkers(TMWriteForm* gang, SlotRun (&runs)[TMWriteForm::kSlots], int count, Ended ended) {
  bool cancelled = false;
  for (int finished = 0; finished < count;) {
    for (int i = 0; i < TMWriteForm::kSlots; ++i) {
      SlotRun& run = runs[i];
      if (!run.active || slotState[i] != 1) continue;
      if (run.done.load(std::memory_order_acquire)) {
        ++finished;
        run.active = false;
        ended(i, cancelled);
      } else {
        run.ShowProgress(gang->ProgressBar[i]);
      }
      MainForm->OperationPump();
      if (TCancelForm::CancelRequest) cancelled = true;
    }
    YieldPass();
  }
}

// The chip the operation writes is the main window's: selected, with its buffer.
bool ChipReady(const TMainForm* form) {
  return form->PluginBound() && form->DeviceIndex >= 0 && form->DataBuf && form->DataBufSize > 0;
}

// Write mode 2 (auto address increment) for the chips that have it.
bool SpecialWriteMode(TMainForm* form) {
  return form->SelDevice.DeviceType == 2 && form->GetDeviceIniInt("ExtDevType", 0) == 3;
}

bool SwapWords(const TMainForm* form) { return form->WordMode() && form->BufLEndian; }

// The device file's chip-erase command through the plug-in; without the
// plug-in's ReadParam or MultiChipErase the chip is erased by writing.
bool HasChipErase() {
  if (ReadParam == nullptr || MultiChipErase == nullptr) return false;
  const char* text = ReadParam("ChipErase");
  return text != nullptr && text[0] != '\0';
}

// ChipEraseTime in seconds, 10 when the device file gives none.
int EraseSeconds() {
  const int seconds = ReadChipEraseTime();
  return seconds > 0 ? seconds : kDefaultEraseSeconds;
}

bool Checked(const TCheckBox* box) { return box != nullptr && box->Checked(); }

const AnsiString& StepCaption(int state) {
  static const AnsiString kNone;
  switch (state) {
    case kPowerOn: return MWF_PWE_ON;
    case kSerial: return MWF_SNO_WRITE;
    case kErase: return MWF_DEVICE_DEL;
    case kBlank: return MWF_BRK_CHK;
    case kWrite: return MWF_DATA_WRITE;
    case kSkipWrite: return MWF_HI_SPEED;
    case kVerify: return MWF_VERIFY;
    case kProtect: return MWF_PROTECT;
    case kPowerOff: return MWF_PWE_OFF;
    default: return kNone;
  }
}

AnsiString SlotText(int n) { return Format("%d", n); }

}  // namespace

// --- Frame ---------------------------------------------------------------------------

void TMWriteForm::EnableControls(bool flag) {
  TMainForm* form = MainForm;
  if (form) {
    TControl* const controls[] = {form->CoolBar, form->cbInterface, form->cbPort,    form->chkBtn,
                                  form->cbVendor, form->cbDevice,   form->cbDataMode, form->tbChipErase,
                                  form->tbClear,  form->tbComp,     form->tbOpen,     form->tbProgram,
                                  form->tbRead,   form->tbSave,     form->tbSetup,    form->tbWrite,
                                  form->DGrid};
    TMenuItem* const menus[] = {form->mnEdit, form->mnTool, form->mnFile};
    constexpr int kControls = sizeof controls / sizeof controls[0];
    static_assert(kControls + 3 <= sizeof savedEnabled_);
    if (!flag && !controlsLocked_) {
      for (int i = 0; i < kControls; ++i) savedEnabled_[i] = controls[i]->Enabled();
      for (int i = 0; i < 3; ++i) savedEnabled_[kControls + i] = menus[i]->Enabled();
      controlsLocked_ = true;
    }
    // Unlocking gives each control back the state it had: the operator
    // options may have disabled some of them.
    for (int i = 0; i < kControls; ++i) controls[i]->SetEnabled(flag ? savedEnabled_[i] : false);
    for (int i = 0; i < 3; ++i) menus[i]->SetEnabled(flag ? savedEnabled_[kControls + i] : false);
    if (flag) controlsLocked_ = false;
  }
  SetEnabled(flag);
  IsIdle = flag;
  TCancelForm::CancelRequest = false;
  if (flag) {
    if (CancelForm) CancelForm->Close();
    if (Visible()) SetFocus();
  } else if (CancelForm) {
    CancelForm->Show();
  }
}

int TMWriteForm::GetReadBlockSize() {
  const TMainForm* form = MainForm;
  const int size = form ? form->SelDevice.ReadSize * (form->WordMode() ? 2 : 1) : 0;
  return size > 0 ? size : 0x1000;
}

int TMWriteForm::GetPageSize() {
  const TMainForm* form = MainForm;
  const int size = form ? form->SelDevice.PageSize * (form->WordMode() ? 2 : 1) : 0;
  return size > 0 ? size : 1;
}

bool TMWriteForm::PlayErrorSound() {
  if (!AnyFailed || !ProgSetForm || !Checked(ProgSetForm->chErrorSound) || !MainForm) return false;
  MainForm->BeepNG();
  return true;
}

void TMWriteForm::PlayCompleteSound() {
  if (ProgSetForm && Checked(ProgSetForm->chCompSound) && MainForm) MainForm->BeepOK();
}

// --- Erase, verify, write ----------------------------------------------------------------

void TMWriteForm::ControlClick(TObject* Sender) {
  TMainForm* form = MainForm;
  if (form == nullptr || form->OperationBusy() || !IsIdle) return;
  if (Sender != EraseBtn && Sender != VerifyBtn && Sender != WriteBtn) return;
  if (RefuseDuplicateBinding() || !ChipReady(form)) return;
  EnableControls(false);
  ResetSlotDisplays();
  const int power = GetSupplyVoltage();
  const int readChunk = GetReadBlockSize();
  const int pageChunk = GetPageSize();
  int count = 0;
  for (int i = 0; i < kSlots; ++i) {
    slotState[i] = CheckBox[i]->Checked() ? 0 : -1;
    if (slotState[i] == 0) ++count;
  }
  if (count == 0) {
    EnableControls(true);
    return;
  }
  const AnsiString& step = Sender == VerifyBtn ? MWF_VERIFY : Sender == EraseBtn ? MWF_DEVICE_DEL : MWF_DATA_WRITE;
  for (int i = 0; i < kSlots; ++i) {
    if (slotState[i] != 0) continue;
    if (form->SetAdapterPower(slotAdapter[i], power, false) == 0) {
      SetSlotResult(i, ErrorNameTable[kHardwareError] + WMF_shm_PSError, 1);
      // A slot that never ran is a failure the script sees as well.
      LastErrorText = "Hardware Error";
      continue;
    }
    slotState[i] = 1;
    SetSlotCaption(i, step);
  }
  if (Sender == VerifyBtn) {
    form->MacroRecord("GangVerify", "", false);
    GangCompare(readChunk);
  } else if (Sender == EraseBtn) {
    form->MacroRecord("GangErase", "", false);
    if (HasChipErase()) {
      GangChipErase();
    } else {
      GangEraseWrite(pageChunk, true);
    }
  } else {
    form->MacroRecord("GangWrite", "", false);
    GangEraseWrite(pageChunk, false);
  }
  EnableControls(true);
}

void TMWriteForm::GangCompare(int chunk) {
  TMainForm* form = MainForm;
  const int size = form->DataBufSize;
  unsigned char* const data = form->EditBuffer();
  const int expected = TMainForm::Checksum16(data, size);
  SlotRun runs[kSlots];
  OpenLog(true);
  WriteLog("[--- Begin GangVerify ---]\r\n");
  int count = 0;
  for (int i = 0; i < kSlots; ++i) {
    if (slotState[i] != 1) continue;
    SlotRun& run = runs[i];
    run.active = true;
    ++count;
    WriteLog("Call:DllWriteControl(1)\r\n");
    MultiWriteControl(slotAdapter[i], 1);
    WriteLog("OK  :DllWriteControl(1)\r\n");
    run.Reset();
    run.sum.store(0);
    ProgressBar[i]->SetMax(size);
    ProgressBar[i]->SetPosition(0);
    auto* worker = new thCRead(true, slotAdapter[i], 0, data, size, &run.progress, chunk, &run.done);
    worker->Mode = 1;
    worker->Sum = &run.sum;
    worker->SwapBytes = SwapWords(form);
    StartWorker(worker, run);
  }
  PollSlotWorkers(this, runs, count, [&](int i, bool cancelled) {
    SlotRun& run = runs[i];
    slotState[i] = 0;
    const int progress = run.progress.load();
    ProgressBar[i]->SetPosition(progress);
    WriteLog("Call:DllMultiSetPower(" + SlotText(i) + ",false)\r\n");
    form->SetAdapterPower(slotAdapter[i], 0, false);
    WriteLog("OK  :DllMultiSetPower(" + SlotText(i) + ",false)\r\n");
    const int sum = run.sum.load();
    // A chip that was not read to its end says nothing by its sum.
    if (progress == size && sum == expected) {
      SetSlotResult(i, FormatMessageInt(MWF_pfm_Comp, sum), 0);
    } else if (cancelled || TCancelForm::CancelRequest) {
      SetSlotResult(i, WMF_shm_Cancell, 2);
    } else {
      SetSlotResult(i, FormatMessageInt(MWF_pfm_Err, sum), 1);
      LastErrorText = "Verify Error";
    }
  });
  if (!PlayErrorSound()) PlayCompleteSound();
  AnyFailed = false;
  WriteLog("[--- Exit GangVerify ---]");
  OpenLog(false);
}

void TMWriteForm::GangEraseWrite(int chunk, bool erase) {
  TMainForm* form = MainForm;
  const int size = form->DataBufSize;
  unsigned char* const data = form->EditBuffer();
  const bool special = SpecialWriteMode(form);
  const int eraseTime = erase ? ReadChipEraseTime() : 0;
  SlotRun runs[kSlots];
  TCancelForm::CancelRequest = false;
  OpenLog(true);
  int count = 0;
  for (int i = 0; i < kSlots; ++i) {
    if (slotState[i] != 1) continue;
    SlotRun& run = runs[i];
    const int adapter = slotAdapter[i];
    run.active = true;
    ++count;
    ProgressBar[i]->SetMax(size);
    ProgressBar[i]->SetPosition(0);
    if (QelGetLastError) QelGetLastError(adapter);  // clears the adapter's error byte
    MultiWriteControl(adapter, 1);
    run.Reset();
    auto* worker =
        new thCWrite(true, adapter, 0, data, size, &run.progress, chunk, &run.done, form->SelDevice.WriteTime);
    worker->Mode = erase ? 2 : 0;
    worker->SwapBytes = SwapWords(form);
    worker->ChipEraseTime = eraseTime;
    run.writeMode = form->ApplyWriteMode(adapter, special ? 2 : 1);
    worker->UseFastWrite = run.writeMode;
    StartWorker(worker, run);
  }
  PollSlotWorkers(this, runs, count, [&](int i, bool cancelled) {
    SlotRun& run = runs[i];
    const int adapter = slotAdapter[i];
    form->ApplyWriteMode(adapter, 0);
    MultiWriteControl(adapter, 0);
    const int progress = run.progress.load();
    ProgressBar[i]->SetPosition(progress);
    int lastError = QelGetLastError ? QelGetLastError(adapter) : 0;
    if (run.writeMode == 0) lastError = 0;
    form->SetAdapterPower(adapter, 0, false);
    if (progress == size && lastError == 0) {
      slotState[i] = 0;
      SetSlotResult(i, WMF_shm_Completion, 0);
    } else {
      slotState[i] = -1;
      if (cancelled || TCancelForm::CancelRequest) {
        SetSlotResult(i, WMF_shm_Cancell, 2);
      } else if (erase) {
        SetSlotResult(i, WMF_shm_Deletionerror, 1);
        LastErrorText = "Erase Error";
      } else {
        SetSlotResult(i, WMF_shm_Writingerror, 1);
        LastErrorText = "Write Error";
      }
    }
  });
  if (!PlayErrorSound()) PlayCompleteSound();
  AnyFailed = false;
  WriteLog(erase ? "[--- Exit GangErase ---]\r\n" : "[--- Exit GangWrite ---]\r\n");
  OpenLog(false);
}

void TMWriteForm::GangChipErase() {
  TMainForm* form = MainForm;
  const int eraseTime = EraseSeconds();
  TCancelForm::CancelRequest = false;
  bool taken[kSlots] = {};
  bool active[kSlots] = {};
  int count = 0;
  for (int i = 0; i < kSlots; ++i) {
    if (slotState[i] != 1) continue;
    ++count;
    active[i] = true;
    ProgressBar[i]->SetMax(eraseTime);
    ProgressBar[i]->SetPosition(0);
    taken[i] = MultiChipErase(slotAdapter[i]) != 0;
    SetSlotCaption(i, MWF_DEVICE_DEL);
  }
  // Milliseconds: whole seconds would end a one-second limit at once when
  // the erase starts just before a second turns.
  const std::int64_t t0 = clock::NowMs();
  const std::int64_t limitMs = static_cast<std::int64_t>(eraseTime) * 1000;
  bool cancelled = false;
  for (int finished = 0; finished < count;) {
    const std::int64_t elapsedMs = clock::NowMs() - t0;
    const int elapsed = static_cast<int>(elapsedMs / 1000);
    form->OperationPump();
    if (TCancelForm::CancelRequest) cancelled = true;
    for (int i = 0; i < kSlots; ++i) {
      if (!active[i] || slotState[i] != 1) continue;
      const int adapter = slotAdapter[i];
      ProgressBar[i]->SetPosition(elapsed);
      // Done only when the chip took the command and reported ready in
      // time; running out of time is a failed erase, not a finished one.
      const bool ready = taken[i] && MultiWaitDone(adapter, 1) != 0;
      if (ready || !taken[i] || cancelled || elapsedMs >= limitMs) {
        ++finished;
        active[i] = false;
        ProgressBar[i]->SetPosition(eraseTime);
        form->SetAdapterPower(adapter, 0, false);
        if (ready) {
          slotState[i] = 0;
          SetSlotResult(i, WMF_shm_Completion, 0);
        } else if (cancelled) {
          slotState[i] = -1;
          SetSlotResult(i, WMF_shm_Cancell, 2);
        } else {
          slotState[i] = -1;
          SetSlotResult(i, WMF_shm_Deletionerror, 1);
          LastErrorText = "Erase Error";
        }
      }
      form->OperationPump();
      if (TCancelForm::CancelRequest) cancelled = true;
    }
    YieldPass();
  }
  if (!PlayErrorSound()) PlayCompleteSound();
  AnyFailed = false;
}

// --- Program -----------------------------------------------------------------------------

void TMWriteForm::ProgBtnClick(TObject*) {
  TMainForm* form = MainForm;
  if (form == nullptr || form->OperationBusy() || !IsIdle || !ProgSetForm) return;
  if (RefuseDuplicateBinding() || !ChipReady(form)) return;
  const bool special = SpecialWriteMode(form);
  const int power = GetSupplyVoltage();
  EnableControls(false);
  ResetSlotDisplays();
  form->MacroRecord("GangProgram", "", false);
  const int readChunk = GetReadBlockSize();
  const int pageChunk = GetPageSize();
  const int size = form->DataBufSize;
  const unsigned char* const data = form->EditBuffer();
  const bool swap = SwapWords(form);
  SlotRun runs[kSlots];
  int ticked = 0;
  for (int i = 0; i < kSlots; ++i) {
    slotError[i] = 0;
    ProgressBar[i]->SetPosition(0);
    ProgressBar[i]->SetMax(size);
    if (CheckBox[i]->Checked()) {
      slotState[i] = kPowerOn;
      ++ticked;
    } else {
      slotState[i] = kFinished;
    }
  }
  if (ticked == 0) {
    EnableControls(true);
    return;
  }
  OpenLog(true);
  // The plug-in's parameters are read here, on this thread, once for all
  // slots.
  const bool chipErase = HasChipErase();
  const int eraseTime = EraseSeconds();
  const int writeEraseTime = ReadChipEraseTime();
  const int level = ProgSetForm->cbProtect ? ProgSetForm->cbProtect->ItemIndex() : -1;

  // Once a cancel was seen no slot starts another step: a new worker would
  // clear the request before the running ones saw it.
  bool cancelled = false;
  auto fail = [&](int slot, int code) {
    if (slotError[slot] == 0) slotError[slot] = code;
    slotState[slot] = kPowerOff;
  };

  int doneCount = 0;
  while (doneCount < kSlots) {
    for (int i = 0; i < kSlots; ++i) {
      int& state = slotState[i];
      if (state == kDone) continue;
      SlotRun& run = runs[i];
      const int adapter = slotAdapter[i];
      const bool stepOn = state == kPowerOn || state >= kPowerOff || ProgSetForm->IsStepEnabled(state);
      if (stepOn && slotError[i] == 0 && run.captioned != state) {
        SetSlotCaption(i, StepCaption(state));
        run.captioned = state;
      }
      if (cancelled) TCancelForm::CancelRequest = true;
      if (cancelled && !run.running && state < kPowerOff) {
        fail(i, kCancelled);
      } else {
        switch (state) {
          case kPowerOn:
            if (form->SetAdapterPower(adapter, power, false) == 0) {
              fail(i, kHardwareError);
              break;
            }
            run.buffer.reset(new (std::nothrow) unsigned char[static_cast<std::size_t>(size)]);
            if (!run.buffer) {
              fail(i, kOtherError);
              break;
            }
            std::memcpy(run.buffer.get(), data, static_cast<std::size_t>(size));
            state = kSerial;
            break;
          case kSerial:
            if (stepOn && SerialSetForm) {
              // A number that does not fit, or a count-up that was not
              // stored, fails the slot before its chip is touched.
              if (!SerialSetForm->ApplySerialNumber(run.buffer.get(), size) ||
                  !SerialSetForm->IncrementSerialNumber()) {
                fail(i, kProgramError);
                break;
              }
            }
            state = kErase;
            break;
          case kErase:
            if (chipErase) {
              if (!stepOn) {
                state = kBlank;
              } else if (!run.running) {
                run.done.store(false);
                run.elapsed.store(0);
                ProgressBar[i]->SetPosition(0);
                // The worker counts whole seconds: one more keeps a started second
                // from cutting the limit short.
                auto* worker = new thCErase(true, adapter, &run.done, &run.elapsed, eraseTime + 1);
                run.running = true;
                StartWorker(worker, run);
              } else if (!run.done.load(std::memory_order_acquire)) {
                ProgressBar[i]->SetPosition(static_cast<int>(
                    std::min<long long>(size, static_cast<long long>(run.elapsed.load()) * size / eraseTime)));
              } else {
                run.running = false;
                run.done.store(false);
                if (cancelled || TCancelForm::CancelRequest) {
                  fail(i, kCancelled);
                } else if (MultiWaitDone(adapter, 1) == 0) {
                  // The wait ended and the chip is still busy: not erased.
                  fail(i, kEraseError);
                } else {
                  state = kBlank;
                }
              }
              break;
            }
            [[fallthrough]];
          case kWrite:
          case kSkipWrite:
            if (!stepOn) {
              ++state;
            } else if (!run.running) {
              if (QelGetLastError) QelGetLastError(adapter);
              MultiWriteControl(adapter, 1);
              run.Reset();
              ProgressBar[i]->SetPosition(0);
              auto* worker = new thCWrite(true, adapter, 0, run.buffer.get(), size, &run.progress, pageChunk,
                                          &run.done, form->SelDevice.WriteTime);
              worker->Mode = state == kErase ? 2 : state == kSkipWrite ? 1 : 0;
              worker->SwapBytes = swap;
              worker->ChipEraseTime = writeEraseTime;
              run.running = true;
              run.writeMode = form->ApplyWriteMode(adapter, special ? 2 : 1);
              worker->UseFastWrite = run.writeMode;
              StartWorker(worker, run);
            } else if (!run.done.load(std::memory_order_acquire)) {
              run.ShowProgress(ProgressBar[i]);
            } else {
              form->ApplyWriteMode(adapter, 0);
              MultiWriteControl(adapter, 0);
              int lastError = QelGetLastError ? QelGetLastError(adapter) : 0;
              if (run.writeMode == 0) lastError = 0;
              run.running = false;
              const int progress = run.progress.load();
              ProgressBar[i]->SetPosition(progress);
              if (progress == size && lastError == 0) {
                ++state;
              } else if (cancelled || TCancelForm::CancelRequest) {
                fail(i, kCancelled);
              } else {
                fail(i, state == kErase ? kEraseError : kWriteError);
              }
            }
            break;
          case kBlank:
          case kVerify:
            if (!stepOn) {
              ++state;
            } else if (!run.running) {
              run.Reset();
              run.sum.store(0);
              ProgressBar[i]->SetPosition(0);
              auto* worker =
                  new thCRead(true, adapter, 0, run.buffer.get(), size, &run.progress, readChunk, &run.done);
              worker->Mode = state == kBlank ? 2 : 1;
              worker->Sum = &run.sum;
              worker->SwapBytes = swap;
              run.running = true;
              StartWorker(worker, run);
            } else if (!run.done.load(std::memory_order_acquire)) {
              run.ShowProgress(ProgressBar[i]);
            } else {
              run.running = false;
              const int progress = run.progress.load();
              ProgressBar[i]->SetPosition(progress);
              if (progress == size) {
                ++state;
              } else if (cancelled || TCancelForm::CancelRequest) {
                fail(i, kCancelled);
              } else {
                fail(i, state == kBlank ? kBlankCheckError : kVerifyError);
              }
            }
            break;
          case kProtect:
            if (stepOn && level >= 0) {
              const AnsiString args = SlotText(i) + "," + SlotText(-level) + ")\r\n";
              WriteLog("Call:DllMultiWriteControl(" + args);
              MultiWriteControl(adapter, -level);
              WriteLog("OK  :DllMultiWriteControl(" + args);
            }
            state = kPowerOff;
            break;
          case kPowerOff: {
            run.buffer.reset();
            WriteLog("Call:DllMultiSetPower(" + SlotText(i) + ",false)\r\n");
            form->SetAdapterPower(adapter, 0, false);
            WriteLog("OK  :DllMultiSetPower(" + SlotText(i) + ",false)\r\n");
            const int sum = run.sum.load() & 0xFFFF;
            if (slotError[i] == 0) {
              SetSlotResult(i, FormatMessageInt(MWF_pfm_Comp, sum), 0);
            } else if (slotError[i] == kCancelled) {
              SetSlotResult(i, WMF_shm_Cancell, 2);
            } else {
              SetSlotResult(i, ErrorNameTable[kHardwareError] + WMF_shm_Error, 1);
              LastErrorText = "Hardware Error";
            }
            state = kFinished;
            break;
          }
          case kFinished:
            state = kDone;
            ++doneCount;
            break;
          default: break;
        }
      }
      form->OperationPump();
      if (TCancelForm::CancelRequest) cancelled = true;
    }
    YieldPass();
  }
  if (!PlayErrorSound()) PlayCompleteSound();
  AnyFailed = false;
  EnableControls(true);
  WriteLog("[--- Exit GangProgram ---]");
  OpenLog(false);
}
