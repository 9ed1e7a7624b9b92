// The device operations of the main window: read, compare, blank check,
// write, erase and the program sequence on the current adapter, the frame
// they share (power, status, worker, polling, result) and the commands that
// run them.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

#include "app/CancelFrm.h"
#include "app/MainFrm.h"
#include "app/PluginSlots.h"
#include "app/ProgSetFrm.h"
#include "app/SerialSetFrm.h"
#include "app/thCRead.h"
#include "app/thCWrite.h"

using namespace win32;

namespace {

// Result codes.
constexpr int kOk = 0;
constexpr int kHardwareError = 3;
constexpr int kOtherError = 4;
constexpr int kReadError = 5;
constexpr int kWriteError = 6;
constexpr int kVerifyError = 7;
constexpr int kProgramError = 8;
constexpr int kCancelled = 9;
constexpr int kEraseError = 10;
constexpr int kBlankCheckError = 11;

// Operation kinds of ReportResult.
constexpr int kKindRead = 1;
constexpr int kKindWrite = 2;
constexpr int kKindProgram = 3;
constexpr int kKindCompare = 4;
constexpr int kKindErase = 5;
constexpr int kKindBlankCheck = 6;

constexpr int kMaxReadChunk = 4096;
constexpr int kVerifyChunk = 4096;
constexpr int kMaxAaiChunk = 2048;
constexpr int kDefaultEraseLimit = 10;  // seconds

// Between two looks at a worker the GUI thread gives the processor away for
// a moment: the worker's progress comes in chunks of milliseconds, and a
// loop that never yields would take a core from it.
void YieldToWorker() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

bool Checked(const TCheckBox* box) { return box != nullptr && box->Checked(); }

}  // namespace

void TMainForm::SwapBufferBytes(unsigned char* buffer, int length) {
  if (buffer == nullptr) return;
  for (int i = 0; i + 1 < length; i += 2) std::swap(buffer[i], buffer[i + 1]);
}

void TMainForm::OperationPump() {
  OperationWait wait(this);
  Application->ProcessMessages();
}

// --- The shared frame --------------------------------------------------------------

namespace {

// The window's chip: selected, with its buffer. The plug-in keeps the last
// chip it was given also when the window has none (a maker without chips,
// a refused chip, a buffer that could not be had), so nothing may reach it
// then. Otherwise status panel 2 says that no chip is selected.
bool ChipReady(TMainForm* form) {
  if (form->DeviceIndex >= 0 && form->DataBuf && form->DataBufSize > 0) return true;
  form->ShowStatus(SF_DSEL_ERR, false);
  return false;
}

// The range of an operation in the edit buffer; size 0 is the whole chip.
// False for a range that leaves the buffer (or no buffer at all).
bool ResolveRange(const TMainForm* form, int start, int size, int& address, int& length) {
  if (!form->DataBuf || form->DataBufSize <= 0) return false;
  if (size == 0) {
    address = 0;
    length = form->DataBufSize;
    return true;
  }
  if (start < 0 || size < 0 || start > form->DataBufSize - size) return false;
  address = start;
  length = size;
  return true;
}

// Starts a worker created suspended. A thread that cannot be started never
// sets its done flag, so the caller must not wait for it.
template <class Worker>
bool StartWorker(Worker* worker) {
  try {
    worker->Resume();
    return true;
  } catch (...) {
    delete worker;
    return false;
  }
}

// Waits on the GUI thread for the worker's done flag, moving the bar with
// its progress. Every pass runs the elapsed-time tick and the message pump
// (so Cancel and the windows stay alive) and then yields. onProgress sees
// each new progress value with the one shown before.
template <class OnProgress>
void PollWorker(TMainForm* form, const std::atomic<bool>& done, const std::atomic<int>& progress,
                OnProgress onProgress) {
  int shown = 0;
  while (!done.load(std::memory_order_acquire)) {
    // Acquire: onProgress may read the bytes the worker stored up to now.
    const int now = progress.load(std::memory_order_acquire);
    if (now != shown) {
      form->ProgBar->SetPosition(now);
      onProgress(shown, now);
      shown = now;
    }
    form->UpdateElapsedTime(1);
    form->OperationPump();
    YieldToWorker();
  }
  const int last = progress.load(std::memory_order_acquire);
  if (last != shown) onProgress(shown, last);
}

// The bar for a new operation: normal colour, max, at 0.
void StartBar(TMainForm* form, int max) {
  form->SetProgressColor(false);
  form->ProgBar->SetMax(max);
  form->ProgBar->SetPosition(0);
}

// After a write worker ended: the bar at its progress, then the adapter
// back in normal mode, write disabled and powered off.
void EndWrite(TMainForm* form, int progress) {
  form->ProgBar->SetPosition(progress);
  Sleep(100);
  form->ApplyWriteMode(form->CurAdapter, 0);
  MultiWriteControl(form->CurAdapter, 0);
  form->SetAdapterPower(form->CurAdapter, 0, false);
}

int ReadChunkSize(TMainForm* form) {
  int chunk = form->SelDevice.ReadSize * (form->WordMode() ? 2 : 1);
  if (chunk == 0) chunk = std::min(form->DataBufSize / 16, kMaxReadChunk);
  return form->ClampChunk(chunk);
}

}  // namespace

int TMainForm::DeviceRead(int mode, int start, int size) {
  if (mode < 0 || mode > 2) return kOtherError;
  const int failure = mode == 2 ? kBlankCheckError : kReadError;
  if (OperationBusy()) return kOtherError;
  if (!PluginBound()) return kHardwareError;
  if (!ChipReady(this)) return kOtherError;
  int address = 0, length = 0;
  if (!ResolveRange(this, start, size, address, length)) return failure;
  if (SetAdapterPower(CurAdapter, MainPowerWord(), false) == 0) return kHardwareError;

  ShowStatus(ReadStatusTexts[mode], false);
  UpdateElapsedTime(0);
  Sleep(10);
  const int chunk = ReadChunkSize(this);
  StartBar(this, length);

  std::atomic<bool> done{false};
  std::atomic<int> progress{0};
  auto* worker = new thCRead(true, CurAdapter, address, EditBuffer() + address, length, &progress, chunk, &done);
  worker->Mode = mode;
  worker->SwapBytes = WordMode() && BufLEndian;
  if (StartWorker(worker)) PollWorker(this, done, progress, [](int, int) {});

  SetAdapterPower(CurAdapter, 0, false);
  RefreshGrid();
  ShowStatus("", false);
  UpdateElapsedTime(2);
  if (progress == length) return kOk;
  if (TCancelForm::CancelRequest) return kCancelled;
  SetProgressColor(true);
  return failure;
}

int TMainForm::DeviceWrite(int mode, int start, int size) {
  if (mode < 0 || mode > 2) return kOtherError;
  if (OperationBusy()) return kOtherError;
  if (!PluginBound()) return kHardwareError;
  if (!ChipReady(this)) return kOtherError;
  int address = 0, length = 0;
  if (!ResolveRange(this, start, size, address, length)) return kWriteError;
  ShowStatus("", false);
  if (SetAdapterPower(CurAdapter, MainPowerWord(), false) == 0) return kHardwareError;

  ShowStatus(WriteStatusTexts[mode], false);
  MultiWriteControl(CurAdapter, 1);
  Sleep(100);
  if (QelGetLastError) QelGetLastError(CurAdapter);  // clears the adapter's error byte
  const bool aai = SelDevice.DeviceType == 2 && GetDeviceIniInt("ExtDevType", 0) == 3 && ProgSetForm &&
                   Checked(ProgSetForm->chUseAAI);
  UpdateElapsedTime(0);
  int chunk = aai ? std::min(SelDevice.RomSize / 16, kMaxAaiChunk) : SelDevice.PageSize;
  chunk = ClampChunk(std::max(chunk, 1) * (WordMode() ? 2 : 1));
  StartBar(this, length);

  std::atomic<bool> done{false};
  std::atomic<int> progress{0};
  auto* worker = new thCWrite(true, CurAdapter, address, EditBuffer() + address, length, &progress, chunk, &done,
                              SelDevice.WriteTime);
  worker->Mode = mode;
  const int fast = ApplyWriteMode(CurAdapter, aai ? 2 : 1);
  worker->UseFastWrite = fast;
  worker->SwapBytes = WordMode() && BufLEndian;
  if (mode == 2) worker->ChipEraseTime = ReadChipEraseTime();
  Sleep(100);
  if (StartWorker(worker)) PollWorker(this, done, progress, [](int, int) {});

  EndWrite(this, progress);
  ShowStatus("", false);
  UpdateElapsedTime(2);
  const int lastError = QelGetLastError ? QelGetLastError(CurAdapter) : 0;
  if (progress == length && (fast == 0 || lastError == 0)) return kOk;
  if (TCancelForm::CancelRequest) return kCancelled;
  SetProgressColor(true);
  return kWriteError;
}

int TMainForm::DeviceVerify() {
  if (OperationBusy()) return kOtherError;
  if (!PluginBound()) return kHardwareError;
  if (!ChipReady(this)) return kOtherError;
  if (SetAdapterPower(CurAdapter, MainPowerWord(), false) == 0) return kHardwareError;
  if (!AllocateCompBuf()) {
    SetAdapterPower(CurAdapter, 0, false);
    return kVerifyError;
  }

  ShowStatus(ReadStatusTexts[1], false);
  UpdateElapsedTime(0);
  int chunk = SelDevice.ReadSize * (WordMode() ? 2 : 1);
  if (chunk == 0) chunk = kVerifyChunk;
  chunk = ClampChunk(chunk);
  StartBar(this, DataBufSize);

  const bool stopMode = ProgSetForm && Checked(ProgSetForm->chVerifyStop);
  unsigned char* const edit = EditBuffer();
  std::atomic<bool> done{false};
  std::atomic<int> progress{0};
  auto* worker =
      new thCRead(true, CurAdapter, 0, stopMode ? edit : CompBuf.get(), DataBufSize, &progress, chunk, &done);
  worker->Mode = stopMode ? 1 : 0;
  worker->SwapBytes = WordMode() && BufLEndian;
  bool differs = false;
  if (StartWorker(worker)) {
    PollWorker(this, done, progress, [&](int from, int to) {
      // A full verify shows a difference as soon as the bytes holding it came in.
      if (stopMode || differs || to <= from) return;
      if (!std::equal(edit + from, edit + to, CompBuf.get() + from)) {
        differs = true;
        SetProgressColor(true);
      }
    });
  }

  SetAdapterPower(CurAdapter, 0, false);
  ShowStatus("", false);
  UpdateElapsedTime(2);
  if (progress == DataBufSize) {
    if (stopMode || std::equal(edit, edit + DataBufSize, CompBuf.get())) return kOk;
    SetProgressColor(true);
    return kVerifyError;
  }
  if (TCancelForm::CancelRequest) return kCancelled;
  SetProgressColor(true);
  return stopMode ? kVerifyError : kReadError;
}

int TMainForm::DeviceEraseByWrite() {
  if (OperationBusy()) return kOtherError;
  if (!PluginBound()) return kHardwareError;
  if (!ChipReady(this)) return kOtherError;
  ShowStatus("", false);
  if (SetAdapterPower(CurAdapter, MainPowerWord(), false) == 0) return kHardwareError;

  ShowStatus(WriteStatusTexts[2], false);
  UpdateElapsedTime(0);
  MultiWriteControl(CurAdapter, 1);
  const int chunk = ClampChunk(std::max(SelDevice.PageSize * (WordMode() ? 2 : 1), 1));
  StartBar(this, DataBufSize);

  std::atomic<bool> done{false};
  std::atomic<int> progress{0};
  auto* worker =
      new thCWrite(true, CurAdapter, 0, EditBuffer(), DataBufSize, &progress, chunk, &done, SelDevice.WriteTime);
  worker->Mode = 2;
  worker->UseFastWrite = ApplyWriteMode(CurAdapter, 1);
  worker->ChipEraseTime = ReadChipEraseTime();
  if (StartWorker(worker)) PollWorker(this, done, progress, [](int, int) {});

  EndWrite(this, progress);
  UpdateElapsedTime(2);
  if (progress == DataBufSize) return kOk;
  if (TCancelForm::CancelRequest) return kCancelled;
  SetProgressColor(true);
  return kWriteError;
}

int TMainForm::DeviceErase(int adapter) {
  if (OperationBusy()) return kOtherError;
  if (!PluginBound()) return kHardwareError;
  if (!ChipReady(this)) return kOtherError;
  const int word = MainPowerWord();
  ShowStatus(WriteStatusTexts[2], false);
  if (SetAdapterPower(adapter, word, true) == 0) return kHardwareError;

  if (!MultiChipErase || MultiChipErase(adapter) == 0) {
    // No erase command: erase by writing 0xFF.
    SetAdapterPower(adapter, 0, false);
    const int result = DeviceEraseByWrite();
    ApplyWriteMode(CurAdapter, 0);
    return result;
  }

  const int limit = GetDeviceIniInt("ChipEraseTime", kDefaultEraseLimit);
  // Whole seconds since the start, not calendar seconds: a start late in
  // a calendar second would cut the first second of the wait short.
  const std::int64_t start = clock::NowMs();
  StartBar(this, limit);
  UpdateElapsedTime(0);
  int ready = 0;
  do {
    if (limit != 0) ProgBar->SetPosition(static_cast<int>((clock::NowMs() - start) / 1000));
    OperationPump();
    ready = MultiWaitDone(adapter, 1);
    if (TCancelForm::CancelRequest) break;
    UpdateElapsedTime(1);
    if (ready != 0) break;
  } while (ProgBar->Position() < ProgBar->Max());

  SetAdapterPower(adapter, 0, false);
  ProgBar->SetPosition(ProgBar->Max());
  UpdateElapsedTime(2);
  if (ready != 0) return kOk;
  if (TCancelForm::CancelRequest) return kCancelled;
  return kEraseError;
}

int TMainForm::DeviceProgram() {
  if (OperationBusy()) return kOtherError;
  if (!ProgSetForm) return kOtherError;
  if (!PluginBound()) return kHardwareError;
  if (!ChipReady(this)) return kOtherError;
  const int pauseMs = (ProgSetForm->Inteval ? ProgSetForm->Inteval->Position() : 0) * 1000;
  int result = kOk;
  for (int step = 0; step <= 7 && result == kOk; ++step) {
    if (!ProgSetForm->IsStepEnabled(step)) continue;
    switch (step) {
      case 0: continue;  // power on: each step powers the adapter itself
      case 1:
        // The number is used once it is counted up, before the chip is
        // touched; a number that does not fit or a count-up that was not
        // stored stops the sequence here.
        if (!SerialSetForm || !SerialSetForm->ApplySerialNumber(EditBuffer(), DataBufSize) ||
            !SerialSetForm->IncrementSerialNumber())
          result = kProgramError;
        RefreshGrid();
        break;
      case 2: result = DeviceErase(CurAdapter); break;
      case 3: result = DeviceRead(2, 0, 0); break;
      case 4: result = DeviceWrite(0, 0, 0); break;
      case 5: result = DeviceWrite(1, 0, 0); break;
      case 6: result = DeviceVerify(); break;
      case 7: {
        const int level = ProgSetForm->cbProtect ? ProgSetForm->cbProtect->ItemIndex() : -1;
        if (level >= 0 && PluginBound()) MultiWriteControl(CurAdapter, -level);
        break;
      }
    }
    // The pause between steps keeps the window still: nothing can slip in
    // between two steps of one sequence.
    Sleep(static_cast<DWORD>(pauseMs));
  }
  return result;
}

// --- Commands ----------------------------------------------------------------------

namespace {

struct Command {
  const char* macro;
  int kind;
  bool clearStatus;
  bool reportBeforeIdle;  // report, then idle; else idle, then report
};

// One command: the idle frame, the macro line, the operation and its report.
template <class Operation>
int RunCommand(TMainForm* form, const Command& command, Operation operation) {
  // Without a chip the command neither runs nor is recorded.
  if (form->PluginBound() && !ChipReady(form)) return kOtherError;
  form->SetIdle(false);
  form->MacroRecord(command.macro, "", false);
  if (command.clearStatus) form->ShowStatus("", false);
  const int code = operation();
  // A modal message window of the report is part of the operation: the
  // interlock holds while it is open.
  TMainForm::OperationWait wait(form);
  if (command.reportBeforeIdle) {
    form->ReportResult(code, false, command.kind);
    form->SetIdle(true);
  } else {
    form->SetIdle(true);
    form->ReportResult(code, false, command.kind);
  }
  return code;
}

}  // namespace

void TMainForm::ReadClick(TObject*) {
  if (OperationBusy()) return;
  RunCommand(this, {"Read", kKindRead, true, true}, [this] { return DeviceRead(0, 0, 0); });
}

void TMainForm::WriteClick(TObject*) {
  if (OperationBusy()) return;
  RunCommand(this, {"Write", kKindWrite, true, true}, [this] { return DeviceWrite(0, 0, 0); });
}

void TMainForm::VerifyClick(TObject*) {
  if (OperationBusy()) return;
  const int code = RunCommand(this, {"Verify", kKindCompare, true, false}, [this] { return DeviceVerify(); });
  OpenCompareWindow(code, true);
}

void TMainForm::ProgramClick(TObject*) {
  if (OperationBusy()) return;
  const int code = RunCommand(this, {"Program", kKindProgram, true, false}, [this] { return DeviceProgram(); });
  OpenCompareWindow(code, false);
}

void TMainForm::mnClearDeviceClick(TObject*) {
  if (OperationBusy()) return;
  RunCommand(this, {"ChipErase", kKindErase, false, true}, [this] { return DeviceErase(CurAdapter); });
}

void TMainForm::BlankChkBtnClick(TObject*) {
  if (OperationBusy()) return;
  RunCommand(this, {"BlankCheck", kKindBlankCheck, true, true}, [this] { return DeviceRead(2, 0, 0); });
}
