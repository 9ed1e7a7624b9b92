#include "app/Preview.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/CancelFrm.h"
#include "app/DataFile.h"
#include "app/MainFrm.h"

TPreviewForm* PreviewForm = nullptr;

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

inline char* PutHex(char* p, unsigned value, int digits) {
  for (int i = digits - 1; i >= 0; --i) p[i] = kHex[value & 15], value >>= 4;
  return p + digits;
}

}  // namespace

AnsiString DumpText(const unsigned char* data, int size, bool wordMode, const AnsiString& firstLine) {
  if (!data || size < 0) size = 0;
  const int units = wordMode ? size / 2 : size;
  int digits = 1;  // digits of units - 1 as "%X" writes it
  for (unsigned v = units > 0 ? static_cast<unsigned>(units - 1) >> 4 : 0; v != 0; v >>= 4) ++digits;
  const int lines = (units + 15) / 16;
  // Byte lines: label, 16 x "XX ", "- ", 16 text bytes, "- "; word lines:
  // label, 16 x "XXXX ".
  const std::size_t perLine = static_cast<std::size_t>(digits) + 2 + (wordMode ? 80 : 48 + 2 + 16 + 2) + 2;
  AnsiString out;
  out.reserve(firstLine.size() + 2 + perLine * static_cast<std::size_t>(lines));
  out += firstLine;
  out += "\r\n";
  std::string line(perLine, ' ');
  for (int l = 0; l < lines; ++l) {
    const int first = 16 * l;
    const int count = std::min(16, units - first);
    char* p = PutHex(line.data(), static_cast<unsigned>(first), digits);
    *p++ = ':';
    *p++ = ' ';
    if (wordMode) {
      for (int i = 0; i < count; ++i) {
        const int at = 2 * (first + i);
        p = PutHex(p, data[at] | (data[at + 1] << 8), 4);
        *p++ = ' ';
      }
    } else {
      // A partial line keeps its text column under the others.
      char text[18];
      int t = 0;
      for (int i = 0; i < 16; ++i) {
        if (i < count) {
          const unsigned char b = data[first + i];
          p = PutHex(p, b, 2);
          text[t++] = b >= 0x20 && b < 0x80 ? static_cast<char>(b) : '.';
        } else {
          *p++ = ' ';
          *p++ = ' ';
        }
        *p++ = ' ';
        if (i == 7) {
          *p++ = i < count ? '-' : ' ';
          *p++ = ' ';
          if (i < count) text[t++] = '-', text[t++] = ' ';
        }
      }
      std::memcpy(p, text, static_cast<std::size_t>(t));
      p += t;
    }
    out.append(line.data(), static_cast<std::size_t>(p - line.data()));
    out += "\r\n";
  }
  return out;
}

void BuildDumpText(TPreviewForm* form) {
  if (!form || !MainForm) return;
  TRichEdit* edit = form->RichEdit;
  edit->SetVisible(false);
  edit->Clear();
  {
    const AnsiString dump = DumpText(MainForm->EditBuffer(), MainForm->DataBufSize, MainForm->WordMode(),
                                     MainForm->StatusBar->Panels()->Items(0)->Text());
    edit->Lines()->SetText(dump);
  }
  edit->SetSelStart(0);
  edit->SetVisible(true);
  // The window grows to show whole lines (a translation's face may be
  // wider than the one the dump was laid out for), within the screen.
  const int grow = edit->WidthForLines() - edit->Width();
  if (grow > 0 && Screen) form->SetWidth(std::min(form->Width() + grow, std::max(form->Width(), Screen->Width())));
}

TPreviewForm::TPreviewForm(TComponent* owner) : TForm(owner) {
  SetName("PreviewForm");
  SetCaption(win32::Utf8ToAnsi("印刷プレビュー"));
  SetBorderStyle(bsSizeable);
  SetBounds(0, 0, 640, 560);
  Panel1 = new TPanel(this);
  Panel1->SetName("Panel1");
  Panel1->SetParent(this);
  Panel1->SetAlign(alTop);
  Panel1->SetHeight(40);
  Panel1->SetCaption("");
  PrintBtn = new TBitBtn(this);
  PrintBtn->SetName("PrintBtn");
  PrintBtn->SetParent(Panel1);
  PrintBtn->SetBounds(8, 6, 92, 28);
  PrintBtn->SetCaption(win32::Utf8ToAnsi("印刷"));
  CloseBtn = new TBitBtn(this);
  CloseBtn->SetName("CloseBtn");
  CloseBtn->SetParent(Panel1);
  CloseBtn->SetBounds(108, 6, 92, 28);
  CloseBtn->SetCaption(win32::Utf8ToAnsi("閉じる(&C)"));
  StatusBar1 = new TStatusBar(this);
  StatusBar1->SetName("StatusBar1");
  StatusBar1->SetParent(this);
  StatusBar1->SetAlign(alBottom);
  RichEdit = new TRichEdit(this);
  RichEdit->SetName("RichEdit");
  RichEdit->SetParent(this);
  RichEdit->SetAlign(alClient);
  RichEdit->SetReadOnly(true);
  RichEdit->SetWordWrap(false);
  RichEdit->SetScrollBars(ssVertical);
  RichEdit->Font()->SetName(win32::Utf8ToAnsi("ＭＳ ゴシック"));
  RichEdit->Font()->SetHeight(-13);
  RichEdit->Font()->SetCharset(SHIFTJIS_CHARSET);
  PrintDialog = new TPrintDialog(this);
  PrintDialog->SetName("PrintDialog");
  PrintBtn->OnClick = Bind(this, &TPreviewForm::PrintBtnClick);
  CloseBtn->OnClick = Bind(this, &TPreviewForm::CloseBtnClick);
  // The ".txt" save is this dump, saved by the text control.
  cDataFile::SetTextDumpSaver([this](const AnsiString& path) {
    BuildDumpText(this);
    try {
      RichEdit->SaveToFile(path);
    } catch (const Exception&) {
      return false;
    }
    return true;
  });
}

TPreviewForm::~TPreviewForm() {
  if (PreviewForm == this) {
    cDataFile::SetTextDumpSaver(nullptr);
    PreviewForm = nullptr;
  }
}

namespace {

// Printing holds the main window as a device operation does: the window
// disabled, the cancel window up, the bar moving by page, and the windows
// painted between pages while nothing else may start.
class PrintFrame {
 public:
  explicit PrintFrame(TMainForm* form) : form_(form), enabled_(form->Enabled()) { form_->SetIdle(false); }
  // Not SetIdle(true): the preview may still be up, so the main window goes
  // back to how it was and leaves the focus where it is.
  ~PrintFrame() {
    if (CancelForm) CancelForm->Close();
    TCancelForm::CancelRequest = false;
    form_->ProgBar->SetPosition(0);
    form_->SetEnabled(enabled_);
    if (PreviewForm) {
      PreviewForm->StatusBar1->SetSimpleText("");
      PreviewForm->StatusBar1->SetSimplePanel(false);
    }
  }
  PrintFrame(const PrintFrame&) = delete;
  PrintFrame& operator=(const PrintFrame&) = delete;

  // Before each page: the bar at the pages done, the page beside the text
  // when the preview shows, then the window messages. Page 0 of 0: the
  // pages are being counted.
  bool Page(int page, int pages) {
    if (pages > 0) {
      form_->ProgBar->SetMax(pages);
      form_->ProgBar->SetPosition(page - 1);
      if (PreviewForm && PreviewForm->Visible()) {
        PreviewForm->StatusBar1->SetSimplePanel(true);
        PreviewForm->StatusBar1->SetSimpleText(IntToStr(page) + " / " + IntToStr(pages));
      }
    }
    form_->OperationPump();
    return !TCancelForm::CancelRequest;
  }

 private:
  TMainForm* form_;
  bool enabled_;
};

}  // namespace

void TPreviewForm::PrintBtnClick(TObject*) {
  if (MainForm && MainForm->OperationBusy()) return;  // one operation at a time
  if (!PrintDialog->Execute()) return;
  try {
    if (!MainForm) {
      RichEdit->Print(Application->Title());
      return;
    }
    PrintFrame frame(MainForm);
    RichEdit->Print(Application->Title(), [&frame](int page, int pages) { return frame.Page(page, pages); });
  } catch (const std::exception&) {
    ShowMessage(PF_msg_Print);
  }
}

void TPreviewForm::CloseBtnClick(TObject*) { Close(); }

// --- Main-window commands ---------------------------------------------------------

void TMainForm::ShowPrintSetup() { PrinterSetupDlg->Execute(); }

void TMainForm::PrintBuffer() {
  BuildDumpText(PreviewForm);
  if (PreviewForm) PreviewForm->PrintBtnClick(nullptr);
}

void TMainForm::PrintSettingClick(TObject*) {
  MacroRecord("PrintSetting", "", false);
  try {
    ShowPrintSetup();
  } catch (const std::exception&) {
    ShowMessage(PF_msg_Print);
  }
}

void TMainForm::PrintClick(TObject*) {
  MacroRecord("PrintData", "", false);
  try {
    PrintBuffer();
  } catch (const std::exception&) {
    ShowMessage(PF_msg_Print);
  }
}

void TMainForm::PreviewClick(TObject*) {
  MacroRecord("PrintPreview", "", false);
  if (!PreviewForm) return;
  BuildDumpText(PreviewForm);
  PreviewForm->ShowModal();
}
