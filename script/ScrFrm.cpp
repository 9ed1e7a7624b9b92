#include "script/ScrFrm.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <algorithm>
#include <utility>

#include "app/MainFrm.h"
#include "script/ExtFunc.h"
#include "script/GraphFrm.h"
#include "script/GraphFunc.h"
#include "script/MathFunc.h"
#include "script/QelFunc.h"
#include "script/ScrColorSetFrm.h"
#include "script/Scriptunit.h"
#include "script/SioFunc.h"
#include "script/SystemFunc.h"
#include "script/ValueFrm.h"
#include "vcl/MPlayer.h"

using namespace win32;

// --- The engine and its libraries --------------------------------------------------
// All in this one unit and in this order: C++ orders the construction of
// static objects only within a unit, and the libraries point into the engine,
// so the engine is built first and destroyed last.
ScrEng TheScrEng;
cSystemFunc SystemFunc{&TheScrEng.Equation};
cMathFunc MathFunc{&TheScrEng.Equation};
cGraphFunc GraphFunc{&TheScrEng.Equation};
cSioFunc SioFunc{&TheScrEng.Equation};
cQelFunc QelFunc{&TheScrEng.Equation};
TTokenColor TokenColors[4] = {{0x000000, 0}, {0x808000, 1}, {0x000080, 1}, {0x800000, 1}};

TScrForm* ScrForm = nullptr;

namespace {

// The libraries in lookup order: the first that knows a name serves it.
// A library not built yet leaves its slot empty.
cExtFunc* const kLibraries[] = {
    &SystemFunc,
    &MathFunc,
    &GraphFunc,
    &SioFunc,
    &QelFunc,
};

// Program texts are written here in UTF-8 and kept as Shift-JIS.
AnsiString J(const char* utf8) { return Utf8ToAnsi(utf8); }

template <class T>
T* Named(T* component, const char* name) {
  component->SetName(name);
  return component;
}

constexpr int kMarkerSize = 15;
// The dialog base unit of the system font (GetDialogBaseUnits at 96 dpi).
constexpr int kDialogBaseUnit = 8;

const char kNoSource[] = "ソースがありません。";
const char kScriptEnd[] = "スクリプト終了";
const char kOperationBusy[] = "デバイス操作の実行中です。";
const char kAlreadyRunning[] = "Script aleady running!";
const char kInvalidFile[] = "Invalid script file.";

// Sets a flag for a scope and restores it, also when an exception leaves.
class FlagScope {
 public:
  explicit FlagScope(bool& flag) : flag_(flag), old_(flag) { flag_ = true; }
  ~FlagScope() { flag_ = old_; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& flag_;
  bool old_;
};

// The four marker pictures, drawn on a transparent 15 x 15 image.
enum class Marker { Breakpoint, BadBreakpoint, CurrentLine, ErrorLine };

void DrawMarker(TImage* image, Marker kind) {
  QImage pic(kMarkerSize, kMarkerSize, QImage::Format_ARGB32_Premultiplied);
  pic.fill(Qt::transparent);
  QPainter p(&pic);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF disc(1.5, 1.5, kMarkerSize - 3, kMarkerSize - 3);
  switch (kind) {
    case Marker::Breakpoint:
      p.setPen(QPen(QColor(128, 0, 0), 1));
      p.setBrush(QColor(220, 0, 0));
      p.drawEllipse(disc);
      break;
    case Marker::BadBreakpoint:
      p.setPen(QPen(QColor(96, 96, 96), 1));
      p.setBrush(QColor(176, 176, 176));
      p.drawEllipse(disc);
      break;
    case Marker::CurrentLine: {
      QPainterPath arrow;
      arrow.moveTo(1, 4.5);
      arrow.lineTo(7, 4.5);
      arrow.lineTo(7, 1);
      arrow.lineTo(14, 7.5);
      arrow.lineTo(7, 14);
      arrow.lineTo(7, 10.5);
      arrow.lineTo(1, 10.5);
      arrow.closeSubpath();
      p.setPen(QPen(QColor(128, 96, 0), 1));
      p.setBrush(QColor(255, 220, 0));
      p.drawPath(arrow);
      break;
    }
    case Marker::ErrorLine:
      p.setPen(QPen(QColor(220, 0, 0), 3, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(3, 3), QPointF(12, 12));
      p.drawLine(QPointF(12, 3), QPointF(3, 12));
      break;
  }
  p.end();
  image->Picture()->Bitmap()->Image() = pic;
  image->SetTransparent(true);
  image->Invalidate();
}

// A 1-based line number: decimal digits only.
bool LineNumber(const AnsiString& text, int& value) {
  if (text.empty() || text.size() > 9) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

void ClearErrors() {
  TheScrEng.Equation.ErrorText.clear();
  TheScrEng.LoadError.clear();
}

}  // namespace

// Counts the statements of this window that are running; the outermost one,
// as it ends, carries out a Stop that arrived while it ran.
class TScrForm::StatementScope {
 public:
  explicit StatementScope(TScrForm* form) : form_(form) { ++form_->statementDepth_; }
  ~StatementScope() {
    if (--form_->statementDepth_ != 0 || !form_->stopped_ || !form_->inRunMode_ || form_->RunState != 0) return;
    try {
      form_->SetRunMode(false);
    } catch (...) {
      // Also runs while an exception leaves the statement; that one is shown.
    }
  }
  StatementScope(const StatementScope&) = delete;
  StatementScope& operator=(const StatementScope&) = delete;

 private:
  TScrForm* form_;
};

TScrForm::TScrForm(TComponent* owner) : TForm(owner) {
  SetName("ScrForm");
  SetCaption(J("スクリプト"));
  SetBorderStyle(bsSizeable);
  SetBounds(0, 0, 640, 520);
  Font()->SetName(J("ＭＳ ゴシック"));
  Font()->SetHeight(-12);
  Font()->SetCharset(SHIFTJIS_CHARSET);
  SetShowHint(true);

  MainMenu = Named(new TMainMenu(this), "MainMenu");
  auto item = [this](TMenuItem* parent, const char* name, const char* caption, TNotifyEvent onClick,
                     const char* shortcut = nullptr) {
    return AddMenuItem(this, parent, name, J(caption), std::move(onClick), shortcut);
  };
  TMenuItem* root = MainMenu->Items();
  mnFile = item(root, "mnFile", "ファイル(&F)", nullptr);
  mnOpen = item(mnFile, "mnOpen", "スクリプトファイルを開く(&O)", Bind(this, &TScrForm::mnOpenClick));
  mnSave = item(mnFile, "mnSave", "スクリプトファイルの保存(&S)", Bind(this, &TScrForm::mnSaveClick));
  mnExit = item(mnFile, "mnExit", "終了(&X)", Bind(this, &TScrForm::mnExitClick));
  mnEdit = item(root, "mnEdit", "編集(&E)", nullptr);
  mnCut = item(mnEdit, "mnCut", "切り取り(&T)", Bind(this, &TScrForm::mnCutClick), "Ctrl+X");
  mnCopy = item(mnEdit, "mnCopy", "コピー(&C)", Bind(this, &TScrForm::mnCopyClick), "Ctrl+C");
  mnPaste = item(mnEdit, "mnPaste", "貼り付け(&P)", Bind(this, &TScrForm::mnPasteClick), "Ctrl+V");
  mnSelAll = item(mnEdit, "mnSelAll", "すべて選択(&A)", Bind(this, &TScrForm::mnSelAllClick), "Ctrl+A");
  mnClear = item(mnEdit, "mnClear", "出力ウィンドウのクリア(&E)", Bind(this, &TScrForm::mnClearClick));
  mnRun = item(root, "mnRun", "実行(&R)", nullptr);
  mnPlay = item(mnRun, "mnPlay", "実行(&R)", Bind(this, &TScrForm::PlayBtnClick), "F9");
  mnStep = item(mnRun, "mnStep", "ステップ(&P)", Bind(this, &TScrForm::PauseBtnClick), "F8");
  nmTrace = item(mnRun, "nmTrace", "トレース(&T)", Bind(this, &TScrForm::PauseBtnClick), "F7");
  mnStop = item(mnRun, "mnStop", "停止(&S)", Bind(this, &TScrForm::StopBtnClick), "F5");
  mnWin = item(root, "mnWin", "ウィンドウ(&W)", nullptr);
  mnVWin = item(mnWin, "mnVWin", "変数ウィンドウ(&V)", Bind(this, &TScrForm::mnWinClick));
  G1 = item(mnWin, "G1", "グラフウィンドウ(&G)", Bind(this, &TScrForm::G1Click));
  mnColSet = item(mnWin, "mnColSet", "色の設定(&C)", Bind(this, &TScrForm::mnColSetClick));
  SetMenu(MainMenu);

  ToolImages = Named(new TImageList(this), "ToolImages");
  ToolImages->SetSize(16, 16);
  QStyle* style = QApplication::style();
  for (QStyle::StandardPixmap p : {QStyle::SP_MediaPlay, QStyle::SP_MediaPause, QStyle::SP_MediaSeekForward,
                                   QStyle::SP_MediaStop, QStyle::SP_DialogResetButton})
    ToolImages->AddIcon(style->standardIcon(p));

  ToolBar1 = Named(new TToolBar(this), "ToolBar1");
  ToolBar1->SetParent(this);
  ToolBar1->SetAlign(alTop);
  ToolBar1->SetBounds(0, 0, 640, 26);
  ToolBar1->SetImages(ToolImages);
  ToolBar1->SetFlat(true);
  auto button = [this](const char* name, const char* hint, int image, TNotifyEvent onClick) {
    auto* b = Named(new TToolButton(this), name);
    b->SetParent(ToolBar1);
    b->SetImageIndex(image);
    b->SetHint(hint);
    b->OnClick = std::move(onClick);
    return b;
  };
  PlayBtn = button("PlayBtn", "RUN", 0, Bind(this, &TScrForm::PlayBtnClick));
  PauseBtn = button("PauseBtn", "PAUSE/STEP", 1, Bind(this, &TScrForm::PauseBtnClick));
  TraceBtn = button("TraceBtn", "PAUSE/TRACE", 2, Bind(this, &TScrForm::PauseBtnClick));
  StopBtn = button("StopBtn", "STOP", 3, Bind(this, &TScrForm::StopBtnClick));
  ClearBtn = button("ClearBtn", "", 4, Bind(this, &TScrForm::ClearBtnClick));

  // Bottom up: the status bar, the panes, the splitter above them.
  StatusBar = Named(new TStatusBar(this), "StatusBar");
  StatusBar->SetParent(this);
  StatusBar->SetBounds(0, 480, 640, 19);
  StatusBar->SetAlign(alBottom);
  for (int w : {350, 60, 60, 50}) StatusBar->Panels()->Add()->SetWidth(w);

  OutTab = Named(new TPageControl(this), "OutTab");
  OutTab->SetParent(this);
  OutTab->SetBounds(0, 330, 640, 150);
  OutTab->SetAlign(alBottom);
  OutTab->SetTabPosition(tpBottom);
  auto page = [this](const char* name, const char* caption) {
    auto* p = Named(new TTabSheet(this), name);
    p->SetPageControl(OutTab);
    p->SetCaption(caption);
    return p;
  };
  OutPage = page("OutPage", "output");
  ErrPage = page("ErrPage", "Error");
  OutTab->SetActivePage(OutPage);
  auto pane = [this](TTabSheet* parent, const char* name) {
    auto* m = Named(new TMemo(this), name);
    m->SetParent(parent);
    m->SetAlign(alClient);
    m->SetWordWrap(false);
    m->OnChange = Bind(this, &TScrForm::DoutChange);
    m->OnKeyPress = Bind(this, &TScrForm::DoutKeyPress);
    return m;
  };
  Dout = pane(OutPage, "Dout");
  Dout->Font()->SetHeight(-13);
  Eout = pane(ErrPage, "Eout");
  Eout->SetReadOnly(true);
  Eout->OnDblClick = Bind(this, &TScrForm::EoutDblClick);

  Splitter1 = Named(new TSplitter(this), "Splitter1");
  Splitter1->SetParent(this);
  Splitter1->SetAlign(alBottom);
  Splitter1->SetBounds(0, 327, 640, 3);
  Splitter1->OnMoved = Bind(this, &TScrForm::FormResize);

  ScrLinePnl = Named(new TPanel(this), "ScrLinePnl");
  ScrLinePnl->SetParent(this);
  ScrLinePnl->SetBounds(0, 26, 18, 301);
  ScrLinePnl->SetAlign(alLeft);
  ScrLinePnl->SetBevelOuter(bvNone);
  ScrLinePnl->OnMouseDown = Bind(this, &TScrForm::ScrLinePnlMouseDown);
  auto marker = [this](const char* name, Marker kind) {
    auto* m = Named(new TImage(this), name);
    m->SetParent(ScrLinePnl);
    m->SetBounds(0, 0, kMarkerSize, kMarkerSize);
    DrawMarker(m, kind);
    m->Hide();
    return m;
  };
  BPImage = marker("BPImage", Marker::Breakpoint);
  BPImage->OnClick = Bind(this, &TScrForm::BPImageClick);
  BDImg = marker("BDImg", Marker::BadBreakpoint);
  CLine = marker("CLine", Marker::CurrentLine);
  ErrLinePt = marker("ErrLinePt", Marker::ErrorLine);

  Scr = Named(new TRichEdit(this), "Scr");
  Scr->SetParent(this);
  Scr->SetAlign(alClient);
  Scr->SetPlainText(true);
  Scr->SetScrollBars(ssBoth);
  Scr->SetWantTabs(true);
  Scr->SetWordWrap(false);
  Scr->OnChange = Bind(this, &TScrForm::ScrChange);
  Scr->OnMouseDown = Bind(this, &TScrForm::ScrMouseDown);
  // The editor's own handling comes first; the window follows its key
  // releases and scrolls.
  Scr->OnKeyUp = [this](TObject*, WORD&, TShiftState) { ScrWndProc(ScrEvent::KeyUp); };
  Scr->OnVScroll = [this](TObject*) { ScrWndProc(ScrEvent::VScroll); };

  auto dialog = [this](TOpenDialog* d, const char* name) {
    d->SetName(name);
    d->SetFilter(J("スクリプトファイル(*.scp)|*.scp"));
    d->SetDefaultExt("scp");
    return d;
  };
  OpenDlg = dialog(new TOpenDialog(this), "OpenDlg");
  SaveDlg = static_cast<TSaveDialog*>(dialog(new TSaveDialog(this), "SaveDlg"));
  OpenDialog = Named(new TOpenDialog(this), "OpenDialog");
  MPlay = Named(new TMediaPlayer(this), "MPlay");

  OnCreate = Bind(this, &TScrForm::FormCreate);
  OnActivate = Bind(this, &TScrForm::FormActivate);
  OnResize = Bind(this, &TScrForm::FormResize);
  OnClose = Bind(this, &TScrForm::FormClose);
  OnHide = Bind(this, &TScrForm::FormHide);
  OnDestroy = Bind(this, &TScrForm::FormDestroy);
}

TScrForm::~TScrForm() = default;

// --- Start and end -------------------------------------------------------------------

void TScrForm::FormCreate(TObject*) {
  TheScrEng.Equation.Libraries.clear();
  for (cExtFunc* library : kLibraries)
    if (library) TheScrEng.Equation.AddLibrary(library);
  Dout->Clear();
  Eout->Clear();
  TheScrEng.RunTag = 0;
  TheScrEng.StopOnError = true;
  TheScrEng.Reset();
  CurStatement = 0;
  RunState = 0;
  ClearErrors();
  CurLineMark = 0;
  ErrorLine = -1;
  LoadColorSetting();
  SavedEditorColor = Scr->Color();
  CurLineMark = std::max(0, TheScrEng.GetSourceLine(0));
}

void TScrForm::FormClose(TObject*, TCloseAction&) {
  if (ValueForm) ValueForm->Close();
  if (GraphForm) GraphForm->Close();
  if (MainForm) MainForm->mnScrEdit->SetChecked(false);
}

void TScrForm::FormHide(TObject*) {
  StopBtnClick(nullptr);
  StopBtnClick(nullptr);
}

void TScrForm::FormDestroy(TObject*) {
  SaveColorSetting();
  StopBtnClick(nullptr);
  StopBtnClick(nullptr);
  for (cBPoint& bp : Breakpoints) FreeAndNil(bp.Marker);
  Breakpoints.clear();
}

void TScrForm::mnExitClick(TObject*) {
  if (ValueForm) ValueForm->Close();
  if (GraphForm) GraphForm->Close();
  Close();
}

// --- Entry points --------------------------------------------------------------------

bool TScrForm::ClearScript() {
  if (RunState != 0 || StatementRunning()) return false;
  SetStatusText("", 0);
  Scr->Clear();
  Dout->Clear();
  return true;
}

bool TScrForm::AddScriptLine(const AnsiString& line) {
  if (RunState != 0 || StatementRunning()) return false;
  Scr->Lines()->Add(line);
  return true;
}

AnsiString TScrForm::RunScriptFile(const AnsiString& path) {
  if (RunState != 0 || StatementRunning() || runLoop_) return kAlreadyRunning;
  if (!OperationAllowed()) return StatusBar->Panels()->Items(0)->Text();
  SetStatusText("", 0);
  ClearScript();
  bool loaded = true;
  try {
    Scr->Lines()->LoadFromFile(path);
    Scr->SetTabStops(EditorTabStop());
    ColorizeText(Scr, TokenColors, true);
  } catch (...) {
    loaded = false;
    Scr->Clear();
  }
  Scr->SetTabStops(EditorTabStop());
  PlayBtnClick(PlayBtn);
  return loaded ? TheScrEng.GetErrorText() : AnsiString(kInvalidFile);
}

AnsiString TScrForm::RunScript() {
  if (StatementRunning() || runLoop_) return kAlreadyRunning;
  if (!OperationAllowed()) return StatusBar->Panels()->Items(0)->Text();
  PlayBtnClick(PlayBtn);
  return TheScrEng.GetErrorText();
}

void TScrForm::SetStatusText(const AnsiString& text, int panel) {
  if (panel < 0 || panel >= StatusBar->Panels()->Count()) return;
  StatusBar->Panels()->Items(panel)->SetText(text);
}

void TScrForm::AddErrorLine(const AnsiString& text) {
  Show();
  BringToFront();
  Eout->Lines()->Add(text);
}

bool TScrForm::OperationAllowed() {
  if (!MainForm || !MainForm->OperationBusy()) return true;
  SetStatusText(J(kOperationBusy), 0);
  return false;
}

// --- Run mode ------------------------------------------------------------------------

bool TScrForm::SetRunMode(bool on) {
  if (!on) {
    mnFile->SetEnabled(true);
    mnEdit->SetEnabled(true);
    mnColSet->SetEnabled(true);
    CLine->Hide();
    Scr->SetReadOnly(false);
    Scr->SetColor(SavedEditorColor);
    RunState = 0;
    inRunMode_ = false;
    return false;
  }
  SetStatusText("", 0);
  if (Scr->Lines()->Count() == 0) {
    SetStatusText(J(kNoSource), 0);
    return false;
  }
  mnFile->SetEnabled(false);
  mnEdit->SetEnabled(false);
  mnColSet->SetEnabled(false);
  TheScrEng.RunTag = 0;
  TheScrEng.StopOnError = true;
  TheScrEng.Reset();
  CurStatement = 0;
  ErrorLine = -1;
  ErrLinePt->Hide();
  stopped_ = false;

  TMemoryStream text;
  Scr->Lines()->SaveToStream(&text);
  text.SetPosition(0);
  StatementCount = TheScrEng.LoadScript(&text);
  if (StatementCount < 1) {
    // Nothing runs: the menus stay usable.
    mnFile->SetEnabled(true);
    mnEdit->SetEnabled(true);
    mnColSet->SetEnabled(true);
    const AnsiString error = TheScrEng.GetErrorText();
    if (error.empty()) {
      // Comments and blanks only.
      SetStatusText(J(kNoSource), 0);
      return false;
    }
    // The last statement the load compiled (a failing load keeps the one it
    // stopped at); an error at the end of the text stands on its last line.
    const int last = static_cast<int>(TheScrEng.Program.size()) - 1;
    ErrorLine = std::clamp(TheScrEng.GetSourceLine(last), 0, std::max(0, Scr->Lines()->Count() - 1));
    SetStatusText(Format(J("%d行目付近にエラーが見つかりました。").c_str(), ErrorLine + 1) + error, 0);
    ShowErrorMarker();
    return false;
  }
  ShowCurrentLine(TheScrEng.GetSourceLine(TheScrEng.ProgramCounter));
  CLine->Show();
  Scr->SetReadOnly(true);
  SavedEditorColor = Scr->Color();
  Scr->SetColor(clInactiveBorder);
  Dout->Clear();
  Eout->Clear();
  inRunMode_ = true;
  return true;
}

void TScrForm::EndRun(bool announce) {
  const bool stopped = stopped_;
  SetRunMode(false);
  if (announce && !stopped && TheScrEng.GetErrorText().empty()) SetStatusText(J(kScriptEnd), 0);
}

int TScrForm::StepScript() {
  StatementScope running(this);
  const int current = CurStatement;
  Application->ProcessMessages();
  // Lines entered in the output pane meanwhile run between two statements.
  RunPendingLines();
  // Stopped from the messages: the statement does not run.
  if (StepLeftRunMode()) return CurStatement = -1;
  int next = -1;
  bool unfinished = false;
  try {
    next = TheScrEng.Step();
  } catch (const std::exception& e) {
    // A failure of the class library (a conversion, a missing argument)
    // left the statement half done: it is reported at its line, and the run
    // cannot go on from there.
    unfinished = true;
    TheScrEng.Equation.ErrorText = *e.what() ? AnsiString(e.what()) : AnsiString("Exception");
  } catch (...) {
    unfinished = true;
    TheScrEng.Equation.ErrorText = "Exception";
  }
  const AnsiString error = TheScrEng.GetErrorText();
  if (!error.empty()) {
    SetStatusText(error, 0);
    ErrorLine = TheScrEng.GetSourceLine(current);
    Eout->Lines()->Add(error + "(" + IntToStr(ErrorLine + 1) + ")");
    if (TheScrEng.StopOnError || unfinished) {
      OutTab->SetActivePage(ErrPage);
      ShowErrorMarker();
      RunState = 0;
      next = -1;
    } else {
      ClearErrors();
    }
  }
  // The statement left run mode (the script's Exit, or Stop pressed twice
  // while it ran): the run is over.
  if (StepLeftRunMode()) return CurStatement = -1;
  CurStatement = next;
  if (next >= 0) {
    const int line = TheScrEng.GetSourceLine(next);
    for (const cBPoint& bp : Breakpoints) {
      if (bp.Line != line || !bp.Marker->Visible()) continue;
      SetStatusText(Format(J("***ブレーク***(lineNo=%d)").c_str(), line), 0);
      RunState = 1;
      break;
    }
  }
  return CurStatement;
}

bool TScrForm::IsCallStatement(int index) const {
  return index >= 0 && index < static_cast<int>(TheScrEng.Program.size()) &&
         TheScrEng.Program[static_cast<std::size_t>(index)].Kind == 4;
}

void TScrForm::PlayBtnClick(TObject*) {
  // Run chosen again from the messages a running script pumps, or while a
  // statement of this window runs: nothing starts under it.
  if (runLoop_ || StatementRunning()) return;
  if (!OperationAllowed()) return;
  {
    FlagScope loop(runLoop_);
    // What panel 0 said of an earlier run (a break, its end) is over.
    SetStatusText("", 0);
    if (RunState != 1 && !SetRunMode(true)) return;
    RunState = 2;
    ValidateBreakpoints();
    ClearErrors();
    while (CurStatement >= 0 && CurStatement < StatementCount && RunState == 2) StepScript();
    if (RunState == 1)
      ShowCurrentLine(TheScrEng.GetSourceLine(TheScrEng.ProgramCounter));
    else
      EndRun(true);
  }
  // Lines entered while the last statement ran.
  RunPendingLines();
}

void TScrForm::PauseBtnClick(TObject* Sender) {
  if (RunState == 2) {
    RunState = 1;  // the run loop stops after the current step
    return;
  }
  if (StatementRunning() || runLoop_) return;
  if (!OperationAllowed()) return;
  if (RunState == 0) {
    ClearErrors();
    if (SetRunMode(true)) {
      RunState = 1;
      ValidateBreakpoints();
    }
    return;
  }
  if (CurStatement >= StatementCount) {
    EndRun(true);
    return;
  }
  {
    StatementScope running(this);
    if ((Sender == PauseBtn || Sender == mnStep) && IsCallStatement(CurStatement)) {
      // Step over: until the statement after the call is next at the same
      // call depth (a recursive call passes it deeper first).
      const int after = CurStatement + 1;
      const std::size_t depth = TheScrEng.CallStack.size();
      do {
        StepScript();
      } while (CurStatement >= 0 && CurStatement < StatementCount && RunState == 1 &&
               !(CurStatement == after && TheScrEng.CallStack.size() <= depth));
    } else {
      StepScript();
    }
  }
  if (CurStatement >= 0 && inRunMode_) ShowCurrentLine(TheScrEng.GetSourceLine(TheScrEng.ProgramCounter));
  if (CurStatement < 0 || CurStatement >= StatementCount || !inRunMode_) EndRun(true);
  RunPendingLines();
}

void TScrForm::StopBtnClick(TObject*) {
  if (RunState <= 0) return;
  --RunState;
  if (RunState > 0) return;
  if (StatementRunning())
    stopped_ = true;  // run mode ends when the statement returns
  else
    SetRunMode(false);
}

// --- Markers -------------------------------------------------------------------------

int TScrForm::GutterTop(int line) const {
  QWidget* view = Scr->Memo()->viewport();
  QWidget* top = view->window();
  const QPoint at = view->mapTo(top, QPoint(0, Scr->LineTop(line)));
  return ScrLinePnl->ClientWidget()->mapFrom(top, at).y();
}

int TScrForm::GutterLine(int y) const {
  QWidget* view = Scr->Memo()->viewport();
  QWidget* top = view->window();
  const QPoint at = ScrLinePnl->ClientWidget()->mapTo(top, QPoint(0, y));
  return Scr->LineAtY(view->mapFrom(top, at).y());
}

void TScrForm::PlaceMarker(TImage* marker, int line) {
  if (!marker) return;
  marker->SetTop(GutterTop(line) + (Scr->LinePitch() - marker->Height()) / 2);
}

void TScrForm::MoveMarkers() {
  PlaceMarker(CLine, CurLineMark);
  if (ErrorLine >= 0) PlaceMarker(ErrLinePt, ErrorLine);
  for (auto it = Breakpoints.begin(); it != Breakpoints.end();) {
    if (!it->Marker->Visible()) {
      // Clicked away since the last pass.
      FreeAndNil(it->Marker);
      it = Breakpoints.erase(it);
      continue;
    }
    PlaceMarker(it->Marker, it->Line);
    ++it;
  }
}

void TScrForm::ShowCurrentLine(int line) {
  const int start = Scr->LineIndex(line);
  if (line >= 0 && start >= 0) {
    Scr->SetSelStart(start);
    Scr->SetSelLength(0);
    Scr->ScrollCaret();
    ShowCaretPosition();
  }
  CurLineMark = line;
  MoveMarkers();
  // Paused at a breakpoint the arrow shares its line with the breakpoint's disc.
  CLine->BringToFront();
  if (AutoShowVariables && ValueForm) ValueForm->ShowVariables();
}

void TScrForm::ShowErrorMarker() {
  if (ErrorLine < 0) {
    ErrLinePt->Hide();
    return;
  }
  ErrLinePt->Show();
  const int start = Scr->LineIndex(ErrorLine);
  if (start >= 0) {
    Scr->SetSelStart(start);
    Scr->SetSelLength(0);
    Scr->ScrollCaret();
    ShowCaretPosition();
  }
  MoveMarkers();
}

TImage* TScrForm::NewMarker(int line) {
  auto* m = new TImage(this);
  m->SetParent(ScrLinePnl);
  m->SetBounds(0, 0, BPImage->Width(), BPImage->Height());
  m->Picture()->Bitmap()->Image() = BPImage->Picture()->Bitmap()->Image();
  m->SetTransparent(true);
  m->OnClick = Bind(this, &TScrForm::BPImageClick);
  PlaceMarker(m, line);
  m->Show();
  return m;
}

void TScrForm::ScrLinePnlMouseDown(TObject*, TMouseButton Button, TShiftState, int X, int Y) {
  if (Button != mbLeft) return;
  // A press on a marker reaches the gutter too; the marker answers it.
  for (const cBPoint& bp : Breakpoints)
    if (bp.Marker->Visible() && bp.Marker->BoundsRect().Contains(TPoint(X, Y))) return;
  const int line = GutterLine(Y);
  if (line < 0 || line >= Scr->Lines()->Count()) return;
  for (auto it = Breakpoints.begin(); it != Breakpoints.end(); ++it) {
    if (it->Line != line) continue;
    FreeAndNil(it->Marker);
    Breakpoints.erase(it);
    return;
  }
  Breakpoints.push_back(cBPoint{line, false, NewMarker(line)});
}

void TScrForm::BPImageClick(TObject* Sender) {
  // Removed at the next repositioning, not under its own click.
  if (auto* marker = dynamic_cast<TImage*>(Sender); marker && marker != BPImage) marker->Hide();
}

void TScrForm::ValidateBreakpoints() {
  for (cBPoint& bp : Breakpoints) {
    bp.Valid = TheScrEng.FindLineObject(bp.Line) >= 0;
    bp.Marker->Picture()->Bitmap()->Image() = (bp.Valid ? BPImage : BDImg)->Picture()->Bitmap()->Image();
    bp.Marker->Invalidate();
  }
}

// --- The editor ----------------------------------------------------------------------

void TScrForm::ShowCaretPosition() {
  const TPoint caret = Scr->CaretPos();
  SetStatusText(Format("Line %d", caret.y + 1), 1);
  SetStatusText(Format("Col %d", caret.x + 1), 2);
}

void TScrForm::ScrWndProc(ScrEvent event) {
  if (event == ScrEvent::KeyUp) ShowCaretPosition();
  MoveMarkers();
}

void TScrForm::ScrMouseDown(TObject*, TMouseButton, TShiftState, int X, int Y) {
  // The caret moves after this event: take the position under the click.
  QWidget* view = Scr->Memo()->viewport();
  const QPoint at = view->mapFrom(view->window(), Scr->ClientWidget()->mapTo(view->window(), QPoint(X, Y)));
  const int pos = Scr->CharFromPos(at.x(), at.y());
  const int line = Scr->LineFromChar(pos);
  SetStatusText(Format("Line %d", line + 1), 1);
  SetStatusText(Format("Col %d", pos - Scr->LineIndex(line) + 1), 2);
}

int TScrForm::EditorTabStop() const {
  // (base unit x 4) / 2 dialog units; a dialog unit is a quarter base unit.
  return (kDialogBaseUnit * 4 / 2) * kDialogBaseUnit / 4;
}

void TScrForm::SetPaneTabStops() {
  Scr->SetTabStops(EditorTabStop());
  Dout->Memo()->setTabStopDistance(EditorTabStop());
}

void TScrForm::FormActivate(TObject*) { SetPaneTabStops(); }

void TScrForm::DoutChange(TObject*) {
  SetPaneTabStops();
  FormResize(this);
}

void TScrForm::ScrChange(TObject*) {
  if (inScrChange_) return;
  FlagScope guard(inScrChange_);
  Scr->SetTabStops(EditorTabStop());
  // The text may have outgrown the editor or shrunk into it.
  FormResize(this);
  if (!Colorizing) {
    // The operator's edit stands at the caret, and the editor brings it into
    // view once the change is through: the lines to colour are those of that
    // view, not of the one before (a paste ends far below it).
    if (Scr->Focused()) Scr->ScrollCaret();
    ColorizeText(Scr, TokenColors, false);
  }
  MoveMarkers();
}

void TScrForm::FormResize(TObject*) {
  if (inResize_) return;
  FlagScope guard(inResize_);
  auto fit = [](TCustomMemo* memo, int lineHeight) {
    QPlainTextEdit* m = memo->Memo();
    const int start = memo->SelStart(), length = memo->SelLength();
    const QWidget* view = m->viewport();
    const int count = memo->Lines()->Count();
    const bool vertical = (count + 1) * std::max(1, lineHeight) >= view->height();
    bool horizontal = false;
    const QFontMetrics metrics(memo->Font()->ToQFont());
    const int first = m->verticalScrollBar()->value();
    const int shown = view->height() / std::max(1, lineHeight) + 1;
    for (QTextBlock b = m->document()->findBlockByNumber(first); b.isValid() && b.blockNumber() < first + shown;
         b = b.next()) {
      if (metrics.horizontalAdvance(b.text()) > view->width()) {
        horizontal = true;
        break;
      }
    }
    memo->SetScrollBars(vertical ? (horizontal ? ssBoth : ssVertical) : (horizontal ? ssHorizontal : ssNone));
    memo->SetSelStart(start);
    memo->SetSelLength(length);
  };
  fit(Scr, Scr->LinePitch());
  fit(Dout, std::abs(Dout->Font()->Height()));
  fit(Eout, std::abs(Eout->Font()->Height()));
}

// --- Panes ---------------------------------------------------------------------------

void TScrForm::DoutKeyPress(TObject*, char& Key) {
  if (Key != '\r') return;
  SetStatusText("", 0);
  // Nothing goes to the engine while a device operation is under way.
  if (!OperationAllowed()) return;
  const QTextCursor caret = Dout->Memo()->textCursor();
  const int index = caret.blockNumber();
  if (index < 0 || index >= Dout->Lines()->Count()) return;
  AnsiString text = Trim(Dout->Lines()->Get(index));
  while (!text.empty() && (text.back() == ';' || static_cast<unsigned char>(text.back()) <= ' ')) text.pop_back();
  text = Trim(text);
  if (text.empty()) return;
  pendingLines_.push_back(text);
  // A statement of this window is running (the key came from the messages it
  // pumps): the line runs before the next statement, not inside this one.
  if (!StatementRunning()) RunPendingLines();
}

void TScrForm::RunPendingLines() {
  while (!pendingLines_.empty()) {
    const AnsiString text = pendingLines_.front();
    pendingLines_.pop_front();
    // A device operation started meanwhile: the lines are refused, as at Enter.
    if (!OperationAllowed()) {
      pendingLines_.clear();
      return;
    }
    ClearErrors();
    try {
      StatementScope running(this);
      TheScrEng.ExecImmediate(text);
    } catch (...) {
      // Shown as the class library shows a failure of any handler.
      Application->HandleException(this);
    }
    if (ValueForm) ValueForm->ShowVariables();
    const AnsiString error = TheScrEng.GetErrorText();
    if (!error.empty()) SetStatusText(error, 0);
    // Between two statements of a run: the next one starts without it.
    if (inRunMode_) ClearErrors();
  }
}

void TScrForm::EoutDblClick(TObject*) {
  const int index = Eout->Memo()->textCursor().blockNumber();
  if (index < 0 || index >= Eout->Lines()->Count()) return;
  const AnsiString text = Eout->Lines()->Get(index);
  const std::size_t close = text.rfind(')');
  if (close == AnsiString::npos) return;
  const std::size_t open = text.rfind('(', close);
  if (open == AnsiString::npos) return;
  int number = 0;
  if (!LineNumber(text.substr(open + 1, close - open - 1), number)) return;
  if (number < 1 || number > Scr->Lines()->Count()) return;
  ErrorLine = number - 1;
  ShowErrorMarker();
}

void TScrForm::mnClearClick(TObject*) {
  Dout->Clear();
  Eout->Clear();
}

void TScrForm::ClearBtnClick(TObject*) {
  Dout->Clear();
  Eout->Clear();
}

// --- Files ---------------------------------------------------------------------------

void TScrForm::mnOpenClick(TObject*) {
  if (!OpenDlg->Execute()) return;
  SetStatusText("", 0);
  Scr->Clear();
  Scr->SelectAll();
  Scr->SelAttributes()->SetColorAndStyle(TokenColors[0].Color, TokenStyles(TokenColors[0].Style));
  Scr->Lines()->LoadFromFile(OpenDlg->FileName());
  Scr->SetTabStops(EditorTabStop());
  FormResize(this);
  ColorizeText(Scr, TokenColors, true);
  Scr->SetFocus();
}

void TScrForm::mnSaveClick(TObject*) {
  if (!SaveDlg->Execute()) return;
  const AnsiString name = SaveDlg->FileName();
  Scr->Lines()->SaveToFile(name);
}

// --- Edit commands -------------------------------------------------------------------

void TScrForm::mnCutClick(TObject*) {
  if (Scr->Focused())
    Scr->CutToClipboard();
  else if (Dout->Focused())
    Dout->Memo()->cut();
}

void TScrForm::mnCopyClick(TObject*) {
  if (Scr->Focused())
    Scr->CopyToClipboard();
  else if (Dout->Focused())
    Dout->Memo()->copy();
}

void TScrForm::mnPasteClick(TObject*) {
  if (Scr->Focused())
    Scr->PasteFromClipboard();
  else if (Dout->Focused())
    Dout->Memo()->paste();
}

void TScrForm::mnSelAllClick(TObject*) {
  if (Scr->Focused())
    Scr->SelectAll();
  else if (Dout->Focused())
    Dout->Memo()->selectAll();
}

// --- Windows -------------------------------------------------------------------------

void TScrForm::mnWinClick(TObject*) {
  if (!ValueForm) return;
  ValueForm->Show();
  AutoShowVariables = true;
}

void TScrForm::G1Click(TObject*) {
  if (GraphForm) GraphForm->Show();
}

void TScrForm::mnColSetClick(TObject*) {
  if (!ColorSettingForm || ColorSettingForm->ShowModal() != mrOk) return;
  for (int i = 0; i < 4; ++i) TokenColors[i] = ColorSettingForm->WorkColors[i];
  Scr->SetColor(ColorSettingForm->WorkBackColor);
  SavedEditorColor = ColorSettingForm->WorkBackColor;
  Scr->SetParentFont(false);  // the operator's, whatever the window's font becomes
  ApplyEditorFont(Scr, ColorSettingForm->WorkFont());
  ColorizeText(Scr, TokenColors, true);
  SaveColorSetting();
}
