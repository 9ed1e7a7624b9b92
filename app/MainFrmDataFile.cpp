// Loading data files into the edit buffer and saving it.
#include <string>

#include "app/DataFile.h"
#include "app/MainFrm.h"

bool TMainForm::LoadDataFile(const AnsiString& path) {
  if (OperationBusy()) return false;  // one operation at a time
  if (!RequireBuffer()) return false;  // no chip selected: nowhere to load to
  TStatusPanel* filePanel = StatusBar->Panels()->Items(0);
  cDataFile rec{EditBuffer(), DataBufSize, 0};
  // The buffer is cleared only once the file is open, so a file that cannot
  // be opened leaves the buffer and its name as they were.
  const bool ok = rec.LoadFileByExt(path, [&] {
    ClearBuffer();
    filePanel->SetText("");
  });
  RefreshGrid();
  // What lay beyond the chip was dropped: the operator hears of it, so a
  // larger image is not mistaken for a whole one.
  const AnsiString dropped =
      rec.beyond > 0 ? win32::Utf8ToAnsi("※容量外の ") + std::to_string(rec.beyond) + win32::Utf8ToAnsi(" バイトを破棄しました")
                     : AnsiString();
  TStatusPanel* statusPanel = StatusBar->Panels()->Items(2);
  if (ok) {
    filePanel->SetText("File:" + DataFileName(path));
    // An earlier load's error or note is stale now; another text stays.
    if (!dropped.empty() || statusPanel->Text() == LoadStatusText) ShowStatus(dropped, false);
  } else {
    // A file error has no operation window of its own (kind 0); the text
    // also goes to a message box, as a failed save's does.
    ReportResult(1, true, 0);
    if (!dropped.empty()) ShowStatus(statusPanel->Text() + " " + dropped, false);
  }
  LoadStatusText = statusPanel->Text();
  return ok;
}

bool TMainForm::SaveDataFile(const AnsiString& path) {
  // An operation may be reading into the buffer: its image is not whole yet.
  if (OperationBusy()) return false;
  // Without a chip there is no image, and an empty one must not replace a file.
  if (!RequireBuffer()) return false;
  const cDataFile rec{EditBuffer(), DataBufSize, 0};
  const bool ok = rec.SaveFileByExt(path);
  if (!ok) ShowStatus(MF_stm_FileSaveErr, true);
  return ok;
}
