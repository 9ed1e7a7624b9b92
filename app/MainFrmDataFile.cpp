// Loading data files into the edit buffer and saving it.
#include "app/DataFile.h"
#include "app/MainFrm.h"

namespace {

// The result report of a failed load (result code 1), in the status panel
// and a message box.
void ReportLoadFailure(TMainForm* form) { form->ShowStatus(ResultReportText(1), true); }

}  // namespace

bool TMainForm::LoadDataFile(const AnsiString& path) {
  TStatusPanel* filePanel = StatusBar->Panels()->Items(0);
  if (!DataBuf || DataBufSize <= 0) {  // no chip selected: nowhere to load to
    ReportLoadFailure(this);
    return false;
  }
  cDataFile rec{DataBuf.get(), DataBufSize, 0};
  // The buffer is cleared only once the file is open, so a file that cannot
  // be opened leaves the buffer and its name as they were.
  const bool ok = rec.LoadFileByExt(path, [&] {
    ClearBuffer();
    filePanel->SetText("");
  });
  RefreshGrid();
  if (ok) {
    filePanel->SetText("File:" + DataFileName(path));
  } else {
    ReportLoadFailure(this);
  }
  return ok;
}

bool TMainForm::SaveDataFile(const AnsiString& path) {
  // Without a chip there is no image, and an empty one must not replace a file.
  const cDataFile rec{DataBuf.get(), DataBuf ? DataBufSize : 0, 0};
  const bool ok = DataBuf && DataBufSize > 0 && rec.SaveFileByExt(path);
  if (!ok) ShowStatus(MF_stm_FileSaveErr, true);
  return ok;
}
