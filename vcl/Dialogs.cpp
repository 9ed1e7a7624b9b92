/*
 * Each dialog first fills a vcl::DialogRequest and offers it to vcl::AskResponder, passing itself
 * as request.dialog. If the responder answers, its answer decides the result, and nonzero means
 * confirmed. Otherwise a modal Qt dialog runs, and only an accepted choice is copied back into the
 * component's fields. The print dialogs share one printer object through SharedPrinter. The
 * message functions go through Application->MessageBox, turning button sets into win32 flags and
 * the returned IDs into modal results.
 */
#include "vcl/Dialogs.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QInputDialog>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>

#include "platform/win32/ansi.h"
#include "vcl/Forms.h"
#include "vcl/QtText.h"

using namespace win32;
using vcl::FromQt;
using vcl::ToQt;

namespace {

// Splits "description|patterns|..." into Qt name filters. The patterns go
// in parentheses at the end (where Qt reads them), each also in the other
// letter case, as the file system here tells cases apart.
QStringList NameFilters(const AnsiString& filter) {
  // Entries pair up as description then patterns: "Text|*.txt;*.log|All|*.*" gives pairs (0,1) and
  // (2,3), and a trailing description without patterns is dropped by the i + 1 test.
  const QStringList parts = ToQt(filter).split('|');
  QStringList out;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns;
    for (const QString& p : parts[i + 1].split(';', Qt::SkipEmptyParts)) {
      const QString t = p.trimmed();
      // Repeats are skipped, so "*.*" appears once and "*.Txt" becomes "*.Txt *.txt *.TXT".
      for (const QString& v : {t, t.toLower(), t.toUpper()})
        if (!patterns.contains(v)) patterns << v;
    }
    // For example "Text (*.txt *.TXT *.log *.LOG)"; the same strings are later searched to map the
    // chosen filter back to an index.
    out << parts[i] + " (" + patterns.join(' ') + ")";
  }
  return out;
}

}  // namespace

TOpenDialog::TOpenDialog(TComponent* owner) : TCommonDialog(owner), files_(std::make_unique<TStringList>()) {}
TOpenDialog::~TOpenDialog() = default;

bool TOpenDialog::Execute() {
  vcl::DialogRequest request;
  request.kind = Saving() ? vcl::DialogRequest::SaveFile : vcl::DialogRequest::OpenFile;
  request.caption = title_;
  request.dialog = this;
  int answer = 0;
  // After a responder, Files is emptied, and on confirmation it holds only FileName as it stands
  // once the responder has returned.
  if (vcl::AskResponder(request, answer)) {
    files_->Clear();
    if (answer) files_->Add(fileName_);
    return answer != 0;
  }

  QFileDialog dlg;
  dlg.setOption(QFileDialog::DontUseNativeDialog, true);
  dlg.setOption(QFileDialog::HideNameFilterDetails, true);
  dlg.setAcceptMode(Saving() ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  if (Saving()) {
    dlg.setFileMode(QFileDialog::AnyFile);
    // The overwrite question is asked only when ofOverwritePrompt is in Options.
    dlg.setOption(QFileDialog::DontConfirmOverwrite, !options_.Contains(ofOverwritePrompt));
  } else {
    dlg.setFileMode(options_.Contains(ofAllowMultiSelect) ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  }
  if (!title_.empty()) dlg.setWindowTitle(ToQt(title_));
  const QStringList filters = NameFilters(filter_);
  if (!filters.isEmpty()) {
    dlg.setNameFilters(filters);
    // FilterIndex is 1-based and out-of-range values are clamped: with two filters, 0 selects the
    // first and 5 the second.
    const int index = std::clamp(filterIndex_ - 1, 0, static_cast<int>(filters.size()) - 1);
    dlg.selectNameFilter(filters[index]);
  }
  if (!defaultExt_.empty()) dlg.setDefaultSuffix(ToQt(defaultExt_));
  // Paths go to Qt through FileSystemName, and chosen paths come back through Utf8ToAnsi.
  const QString initial = QString::fromStdString(FileSystemName(initialDir_));
  if (!initialDir_.empty()) dlg.setDirectory(initial);
  if (!fileName_.empty()) dlg.selectFile(QString::fromStdString(FileSystemName(fileName_)));
  if (dlg.exec() != QDialog::Accepted) return false;
  const QStringList chosen = dlg.selectedFiles();
  // An empty selection counts as a cancel and leaves Files and FileName untouched.
  if (chosen.isEmpty()) return false;
  files_->Clear();
  for (const QString& f : chosen) files_->Add(Utf8ToAnsi(f.toStdString()));
  fileName_ = files_->Get(0);
  // FilterIndex is written back only when the selected filter is one of the built list; otherwise
  // it keeps its value.
  const int selected = static_cast<int>(filters.indexOf(dlg.selectedNameFilter()));
  if (selected >= 0) filterIndex_ = selected + 1;
  return true;
}

QPrinter* SharedPrinter() {
  // Built on first call and never deleted, so settings made in one print or setup dialog carry
  // over to later ones and to printing.
  static QPrinter* printer = new QPrinter(QPrinter::HighResolution);
  return printer;
}

bool TPrintDialog::Execute() {
  vcl::DialogRequest request;
  request.kind = vcl::DialogRequest::Print;
  request.dialog = this;
  int answer = 0;
  if (vcl::AskResponder(request, answer)) return answer != 0;
  QPrintDialog dlg(SharedPrinter());
  if (dlg.exec() != QDialog::Accepted) return false;
  // Copies is read back only after the dialog was accepted.
  copies_ = SharedPrinter()->copyCount();
  return true;
}

bool TPrinterSetupDialog::Execute() {
  // This check comes before the responder, so it throws even when a responder would have answered.
  if (!SharedPrinter()->isValid()) throw EPrinter("There is no default printer currently selected");
  vcl::DialogRequest request;
  request.kind = vcl::DialogRequest::PrinterSetup;
  request.dialog = this;
  int answer = 0;
  if (vcl::AskResponder(request, answer)) return answer != 0;
  QPageSetupDialog dlg(SharedPrinter());
  return dlg.exec() == QDialog::Accepted;
}

// A cancelled choice leaves the font or colour as it was, also when a
// responder changed it before cancelling.
bool TFontDialog::Execute() {
  vcl::DialogRequest request;
  request.kind = vcl::DialogRequest::Font;
  request.dialog = this;
  TFont before;
  // A snapshot to restore if a responder changes the font and then cancels.
  before.Assign(font_);
  int answer = 0;
  if (vcl::AskResponder(request, answer)) {
    if (!answer) font_.Assign(before);
    return answer != 0;
  }
  QFontDialog dlg(font_.ToQFont());
  if (dlg.exec() != QDialog::Accepted) return false;
  const QFont f = dlg.selectedFont();
  TFont chosen;
  chosen.Assign(font_);
  // The face stays as named while the operator kept the one it maps to.
  if (f.family() != font_.ToQFont().family()) chosen.SetName(FromQt(f.family()));
  // A pixel size becomes a negative Height; otherwise the point size is rounded, so 10.5 points
  // gives Size 11.
  if (f.pixelSize() > 0)
    chosen.SetHeight(-f.pixelSize());
  else
    chosen.SetSize(qRound(f.pointSizeF()));
  // The style is built from scratch, so any style the operator cleared is removed.
  TFontStyles style;
  if (f.bold()) style << fsBold;
  if (f.italic()) style << fsItalic;
  if (f.underline()) style << fsUnderline;
  if (f.strikeOut()) style << fsStrikeOut;
  chosen.SetStyle(style);
  font_.Assign(chosen);
  return true;
}

bool TColorDialog::Execute() {
  vcl::DialogRequest request;
  request.kind = vcl::DialogRequest::Color;
  request.dialog = this;
  const TColor before = color_;
  int answer = 0;
  if (vcl::AskResponder(request, answer)) {
    if (!answer) color_ = before;
    return answer != 0;
  }
  QColorDialog dlg(vcl::ToQColor(color_));
  if (dlg.exec() != QDialog::Accepted) return false;
  color_ = vcl::FromQColor(dlg.selectedColor());
  return true;
}

void ShowMessage(const AnsiString& text) {
  if (Application) Application->MessageBox(text, Application->Title(), MB_OK);
}

int MessageDlg(const AnsiString& text, TMsgDlgType type, TMsgDlgButtons buttons, int) {
  UINT flags = 0;
  AnsiString caption;
  switch (type) {
    case mtWarning:
      flags |= MB_ICONWARNING;
      caption = "Warning";
      break;
    case mtError:
      flags |= MB_ICONSTOP;
      caption = "Error";
      break;
    case mtInformation:
      flags |= MB_ICONINFORMATION;
      caption = "Information";
      break;
    case mtConfirmation:
      flags |= MB_ICONQUESTION;
      caption = "Confirm";
      break;
    // mtCustom and any other type use the application title and no icon.
    default: caption = Application ? Application->Title() : AnsiString(); break;
  }
  const bool yes = buttons.Contains(mbYes), no = buttons.Contains(mbNo), cancel = buttons.Contains(mbCancel);
  // The first matching rule wins. {mbAbort, mbRetry, mbIgnore} gives MB_ABORTRETRYIGNORE because
  // abort is tested before retry. {mbOK} alone adds no button flag, and buttons such as mbAll are
  // ignored.
  if (yes && no && cancel) flags |= MB_YESNOCANCEL;
  else if (yes && no) flags |= MB_YESNO;
  else if (buttons.Contains(mbAbort)) flags |= MB_ABORTRETRYIGNORE;
  else if (buttons.Contains(mbRetry)) flags |= MB_RETRYCANCEL;
  else if (buttons.Contains(mbOK) && cancel) flags |= MB_OKCANCEL;
  // Without an Application no box is shown, and the result is mrCancel.
  const int id = Application ? Application->MessageBox(text, caption, flags) : IDCANCEL;
  switch (id) {
    case IDOK: return mrOk;
    case IDYES: return mrYes;
    case IDNO: return mrNo;
    case IDABORT: return mrAbort;
    case IDRETRY: return mrRetry;
    case IDIGNORE: return mrIgnore;
    // IDCANCEL and any unlisted ID both map to mrCancel.
    default: return mrCancel;
  }
}

void WipeText(AnsiString& text) {
  // Writing through a volatile pointer keeps the compiler from dropping the zeroing as dead stores
  // before clear().
  volatile char* p = text.data();
  for (std::size_t i = 0; i < text.size(); ++i) p[i] = 0;
  text.clear();
}

bool InputQuery(const AnsiString& caption, const AnsiString& prompt, AnsiString& value, bool masked) {
  vcl::DialogRequest request;
  request.kind = vcl::DialogRequest::InputQuery;
  request.caption = caption;
  request.text = prompt;
  request.value = value;
  request.masked = masked;
  int answer = 0;
  if (vcl::AskResponder(request, answer)) {
    // value changes only on confirmation, but a masked request.value is wiped whether or not the
    // responder confirmed.
    if (answer) value = request.value;
    if (masked) WipeText(request.value);
    return answer != 0;
  }
  bool ok = false;
  QString text = QInputDialog::getText(nullptr, ToQt(caption), ToQt(prompt),
                                       masked ? QLineEdit::Password : QLineEdit::Normal, ToQt(value), &ok);
  if (ok) value = FromQt(text);
  // Overwrites the Qt copy of the typed text, whether or not the dialog was accepted.
  if (masked) text.fill(QChar(0));
  return ok;
}

AnsiString InputBox(const AnsiString& caption, const AnsiString& prompt, const AnsiString& defaultValue,
                    bool masked) {
  AnsiString value = defaultValue;
  // On cancel the default comes back, never a partly edited value.
  if (!InputQuery(caption, prompt, value, masked)) return defaultValue;
  return value;
}
