/*
 * Maps forms, the application object, the screen and a scroll box onto Qt widgets. Each form owns
 * a top-level FormWidget holding an optional menu bar and a FormClient for its client area; the
 * form's bounds include a fixed frame size and the menu height, converted to and from the Qt
 * window's size, and applyingGeometry_ keeps the resize and move events those conversions cause
 * from being taken as the operator's. The application records each nested event loop so that
 * Terminate and modal results can exit them, installs an input filter that holds back input to
 * disabled forms, and routes exceptions from callbacks through Guard to HandleException. Message
 * boxes go to an installable responder first and otherwise to a QMessageBox.
 */
#include "vcl/Forms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFont>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <exception>

#include "platform/win32/win32.h"
#include "vcl/Menus.h"
#include "vcl/QtText.h"
#include "vcl/StdCtrls.h"

using namespace win32;
using vcl::FromQt;
using vcl::ToQt;

TApplication* Application = nullptr;
TScreen* Screen = nullptr;

namespace vcl {

namespace {
// A function-local static, so the responder exists on first use whatever order the program
// initialises in.
DialogResponder& Responder() {
  static DialogResponder responder;
  return responder;
}
// Set only when InitApplication created the QApplication itself; DoneApplication deletes only that
// one.
QApplication* ownedQtApp = nullptr;
// QApplication keeps references to argc and argv for its whole life, so the fallback arguments are
// statics, not locals.
int fallbackArgc = 1;
char fallbackArg0[] = "vcl";
char* fallbackArgv[] = {fallbackArg0, nullptr};
}  // namespace

void SetDialogResponder(DialogResponder responder) { Responder() = std::move(responder); }

// Returns false, leaving answer untouched, when no responder is installed.
bool AskResponder(DialogRequest& request, int& answer) {
  if (!Responder()) return false;
  DialogResponder r = Responder();  // the responder may replace itself
  answer = r(request);
  return true;
}

// HandleException finds the exception through a bare rethrow, so it is called from inside this
// catch; without an Application the exception is dropped.
void Guard(const std::function<void()>& code) {
  try {
    code();
  } catch (...) {
    if (Application) Application->HandleException(nullptr);
  }
}

// The top-level window of a form: its menu bar and its client area.
class FormWidget : public QWidget {
 public:
  // Closing must not delete the window: the form owns it, and close requests go through
  // WindowCloseRequested.
  explicit FormWidget(TCustomForm* form) : form_(form) { setAttribute(Qt::WA_DeleteOnClose, false); }
  // Called from the form's destructor, so Qt events arriving afterwards reach no freed form.
  void Detach() { form_ = nullptr; }
  TCustomForm* Form() const { return form_; }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    if (form_ && !form_->Destroying()) Guard([&] { form_->WindowResized(width(), height()); });
  }
  void moveEvent(QMoveEvent* e) override {
    QWidget::moveEvent(e);
    // Only the window system's moves (the operator dragging the window) are
    // news; the frame settles while a window is shown.
    if (e->spontaneous() && form_ && !form_->Destroying()) form_->WindowMoved(frameGeometry().x(), frameGeometry().y());
  }
  void closeEvent(QCloseEvent* e) override {
    // Every close is refused here; the form decides through WM_CLOSE whether to hide, minimise or
    // free itself.
    e->ignore();
    if (form_ && !form_->Destroying()) Guard([&] { form_->WindowCloseRequested(); });
  }
  bool event(QEvent* e) override {
    if (e->type() == QEvent::WindowActivate && !isVisible()) {
      // The window manager activated a window that is gone again: a quick
      // operation's window hidden before it was mapped. Qt would send the
      // keys to it; they belong to the window that was active before.
      HandBackActivation();
      return QWidget::event(e);
    }
    // Remembered for HandBackActivation.
    if (e->type() == QEvent::WindowActivate) lastActive_ = this;
    if (form_ && !form_->Destroying()) {
      if (e->type() == QEvent::WindowActivate) Guard([&] { form_->WindowActivated(true); });
      if (e->type() == QEvent::WindowDeactivate) Guard([&] { form_->WindowActivated(false); });
    }
    return QWidget::event(e);
  }
  void changeEvent(QEvent* e) override {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized) && form_ &&
        !form_->Destroying())
      Guard([&] { form_->WindowMinimized(); });
  }
  void keyPressEvent(QKeyEvent* e) override {
    bool handled = false;
    // Only unmodified keys are offered to DefaultKey, which maps Enter and Escape to the default
    // and cancel buttons; keys it leaves go on to Qt.
    if (form_ && !form_->Destroying() && e->modifiers() == Qt::NoModifier)
      Guard([&] { handled = form_->DefaultKey(e->key()); });
    if (!handled) QWidget::keyPressEvent(e);
  }

 private:
  // A modal window keeps the activation; else the window shown that had it
  // last, else the main window.
  static void HandBackActivation() {
    QWidget* main = Application && Application->MainForm() ? Application->MainForm()->Widget() : nullptr;
    for (QWidget* target : {QApplication::activeModalWidget(), lastActive_.data(), main}) {
      if (target && target->isVisible()) {
        target->activateWindow();
        return;
      }
    }
  }

  TCustomForm* form_;
  // A QPointer, which becomes null when that window is deleted.
  static inline QPointer<QWidget> lastActive_;
};

// The client area of a form; paints the form's OnPaint. The form paints for
// its own area only: a child that repaints over it (a label, a status bar,
// a frame) makes Qt paint the parent beneath, which is no paint of the form.
// A resize or a show repaints the whole form.
class FormClient : public QWidget {
 public:
  explicit FormClient(TCustomForm* form, QWidget* parent) : QWidget(parent), form_(form) {
    // Auto-fill paints the palette's Window colour, which ColorChanged sets to the form's Color.
    setAutoFillBackground(true);
  }
  void Detach() { form_ = nullptr; }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    // A resize or show forces the next paint to run OnPaint whatever region Qt asks for.
    whole_ = true;
  }
  void showEvent(QShowEvent* e) override {
    QWidget::showEvent(e);
    whole_ = true;
  }
  void paintEvent(QPaintEvent* e) override {
    QWidget::paintEvent(e);
    if (!form_ || form_->Destroying() || !form_->OnPaint) return;
    // Visible child rectangles are taken out of the damaged region; if none of the form's own area
    // is left, OnPaint is skipped.
    if (!whole_) {
      QRegion own = e->region();
      for (QObject* o : children()) {
        auto* child = qobject_cast<QWidget*>(o);
        if (child && child->isVisible() && !child->isWindow()) own -= child->geometry();
      }
      if (own.isEmpty()) return;
    }
    whole_ = false;
    QPainter p(this);
    TCanvas* canvas = form_->Canvas();
    // The canvas draws through this stack painter only during OnPaint, starting with the form's
    // font and colour; it is unbound before the painter goes out of scope.
    canvas->BindPainter(&p);
    canvas->Font()->Assign(*form_->Font());
    canvas->Brush()->SetColor(form_->Color());
    Guard([&] { form_->OnPaint(form_); });
    canvas->BindPainter(nullptr);
  }

 private:
  TCustomForm* form_;
  bool whole_ = true;
};

// Keeps the operator's input away from disabled forms.
class InputGate : public QObject {
 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    switch (e->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::Wheel:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ContextMenu:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::TabletPress:
        // Returning true swallows the event; it applies only to receivers that belong to a
        // disabled form.
        return Application && Application->IsInputBlocked(o);
      case QEvent::ShortcutOverride:
        if (Application && Application->IsInputBlocked(o)) {
          e->accept();  // taken here, so no shortcut of a disabled form runs
          return true;
        }
        return false;
      default:
        return false;
    }
  }
};

void InitApplication(int& argc, char** argv) {
  if (!QApplication::instance()) {
    if (argc <= 0 || !argv) {
      ownedQtApp = new QApplication(fallbackArgc, fallbackArgv);
    } else {
      ownedQtApp = new QApplication(argc, argv);
    }
  }
  // Closing the last window does not quit Qt; the program ends through Terminate and Run.
  QApplication::setQuitOnLastWindowClosed(false);
  if (QStyle* fusion = QStyleFactory::create("Fusion")) QApplication::setStyle(fusion);
  // The faces the forms name map to the installed fonts; Japanese text
  // falls back to the Japanese font wherever a face has no such glyphs.
  const QStringList gothic = {"IPAPGothic", "IPAGothic", "Noto Sans CJK JP", "VL PGothic"};
  const QStringList gothicMono = {"IPAGothic", "Noto Sans Mono CJK JP", "VL Gothic"};
  const QStringList mincho = {"IPAPMincho", "IPAMincho"};
  // Each listed substitute is tried in order when the named face is not installed.
  QFont::insertSubstitutions(ToQt(TFont::DefaultName()), gothic);
  QFont::insertSubstitutions(ToQt(win32::Utf8ToAnsi("ＭＳ ゴシック")), gothicMono);
  QFont::insertSubstitutions(ToQt(win32::Utf8ToAnsi("ＭＳ 明朝")), mincho);
  QFont::insertSubstitutions(ToQt(win32::Utf8ToAnsi("ＭＳ Ｐ明朝")), mincho);
  QFont::insertSubstitutions("MS UI Gothic", gothic);
  for (const char* latin : {"Arial", "MS Sans Serif", "Tahoma", "MS Shell Dlg", "System"})
    QFont::insertSubstitutions(latin, QStringList{"Liberation Sans", "DejaVu Sans"} + gothic);
  QFont::insertSubstitutions("Courier New", QStringList{"Liberation Mono", "DejaVu Sans Mono"} + gothicMono);
  QFont appFont(ToQt(TFont::DefaultName()));
  // A pixel size rather than a point size, so text measures the same whatever the screen's
  // resolution.
  appFont.setPixelSize(12);
  QApplication::setFont(appFont);
  // Qt counts a whole blink, on and off; 0 keeps the caret on.
  const UINT blink = win32::GetCaretBlinkTime();
  // For example, a caret blink time of 530 ms gives a flash time of 1060 ms.
  QApplication::setCursorFlashTime(blink == win32::INFINITE ? 0 : static_cast<int>(2 * blink));
  // Existing objects are kept, so repeated calls do not replace them.
  if (!Application) Application = new TApplication();
  if (!Screen) Screen = new TScreen();
}

void DoneApplication() {
  if (Application) {
    // Components go first, then Screen, and the QApplication last, so forms tear down their
    // widgets while Qt still exists.
    Application->DestroyComponents();
    delete Application;
    Application = nullptr;
  }
  delete Screen;
  Screen = nullptr;
  if (ownedQtApp) {
    delete ownedQtApp;
    ownedQtApp = nullptr;
  }
}

}  // namespace vcl

// --- TCustomForm -------------------------------------------------------------

namespace {

struct FrameMetrics {
  int x;
  int y;
};

// Brings a window to the front and activates it (the offscreen platform has
// no stacking to change).
void RaiseWindow(QWidget* w) {
  if (QGuiApplication::platformName() != "offscreen") w->raise();
  w->activateWindow();
}

// x is the total width of the frame and y its total height, title bar included, both added to the
// Qt window's size; a 320x240 sizeable form has a 312x213 Qt window.
FrameMetrics FrameOf(TFormBorderStyle style) {
  switch (style) {
    case bsNone: return {0, 0};
    case bsDialog:
    case bsSingle: return {6, 25};
    case bsToolWindow: return {6, 21};
    case bsSizeToolWin: return {8, 23};
    case bsSizeable:
    default: return {8, 27};
  }
}

}  // namespace

TCustomForm::TCustomForm(TComponent* owner) : TWinControl(owner) {
  form_ = new vcl::FormWidget(this);
  // The client widget sits inside the top-level window under any menu bar, where LayoutClient
  // places it.
  client_ = new vcl::FormClient(this, form_);
  AttachWidget(form_);
  AttachSubWidget(client_);
  SetVisible(false);
  SetColor(clBtnFace);
  Font()->SetCharset(SHIFTJIS_CHARSET);
  SetParentFont(false);
  SetParentShowHint(false);
  ApplyWindowFlags();
  SetBounds(0, 0, 320, 240);
}

TCustomForm::~TCustomForm() {
  if (form_) form_->Detach();
  if (auto* c = static_cast<vcl::FormClient*>(client_)) c->Detach();
  // A form destroyed while its ShowModal runs ends that loop.
  if (modalLoop_) modalLoop_->exit();
}

void TCustomForm::AfterConstruction() {
  // created_ makes OnCreate run only once, even when AfterConstruction is called again.
  if (created_) return;
  created_ = true;
  DoCreate();
}

void TCustomForm::DoCreate() {
  if (!OnCreate) return;
  try {
    OnCreate(this);
  } catch (...) {
    // An exception from OnCreate is reported, not passed to the caller.
    if (Application) Application->HandleException(this);
  }
}

void TCustomForm::BeforeDestruction() {
  DoDestroy();
  TWinControl::BeforeDestruction();
}

void TCustomForm::DoDestroy() {
  if (!OnDestroy) return;
  try {
    OnDestroy(this);
  } catch (...) {
    if (Application) Application->HandleException(this);
  }
}

QWidget* TCustomForm::ClientWidget() const { return client_; }

int TCustomForm::FrameWidth() const { return FrameOf(borderStyle_).x; }

int TCustomForm::FrameHeight() const {
  int h = FrameOf(borderStyle_).y;
  // The menu bar counts as frame, so the client area never includes it.
  if (menu_ && menu_->MenuBar()) h += menu_->MenuBar()->sizeHint().height();
  return h;
}

int TCustomForm::ClientWidth() const { return std::max(0, Width() - FrameWidth()); }
int TCustomForm::ClientHeight() const { return std::max(0, Height() - FrameHeight()); }

win32::MINMAXINFO TCustomForm::UpdateSizeLimits() {
  const int sw = GetSystemMetrics(SM_CXSCREEN);
  const int sh = GetSystemMetrics(SM_CYSCREEN);
  const FrameMetrics f = FrameOf(borderStyle_);
  MINMAXINFO mmi;
  mmi.ptMaxSize.x = sw + f.x;
  mmi.ptMaxSize.y = sh + f.x;
  mmi.ptMaxPosition.x = -f.x / 2;
  mmi.ptMaxPosition.y = -f.x / 2;
  mmi.ptMinTrackSize.x = GetSystemMetrics(SM_CXMINTRACK);
  mmi.ptMinTrackSize.y = GetSystemMetrics(SM_CYMINTRACK);
  mmi.ptMaxTrackSize.x = GetSystemMetrics(SM_CXMAXTRACK);
  mmi.ptMaxTrackSize.y = GetSystemMetrics(SM_CYMAXTRACK);
  // The form's WM_GETMINMAXINFO handler may change the defaults; only sizeable styles pass the
  // track limits, less the frame, on to the Qt window.
  Perform(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
  if (form_ && (borderStyle_ == bsSizeable || borderStyle_ == bsSizeToolWin)) {
    const int fx = f.x, fy = f.y;
    form_->setMinimumSize(std::max(0, mmi.ptMinTrackSize.x - fx), std::max(0, mmi.ptMinTrackSize.y - fy));
    form_->setMaximumSize(std::clamp(mmi.ptMaxTrackSize.x - fx, 0, QWIDGETSIZE_MAX),
                          std::clamp(mmi.ptMaxTrackSize.y - fy, 0, QWIDGETSIZE_MAX));
  }
  return mmi;
}

void TCustomForm::SetBounds(int left, int top, int width, int height) {
  if (borderStyle_ == bsSizeable || borderStyle_ == bsSizeToolWin) {
    const MINMAXINFO mmi = UpdateSizeLimits();
    // The upper bound is raised to the lower one so std::clamp's precondition holds if a handler
    // sets the maximum below the minimum.
    width = std::clamp(width, static_cast<int>(mmi.ptMinTrackSize.x), std::max<int>(mmi.ptMinTrackSize.x, mmi.ptMaxTrackSize.x));
    height = std::clamp(height, static_cast<int>(mmi.ptMinTrackSize.y), std::max<int>(mmi.ptMinTrackSize.y, mmi.ptMaxTrackSize.y));
  }
  TWinControl::SetBounds(left, top, width, height);
}

void TCustomForm::ApplyGeometry() {
  // applyingGeometry_ guards against re-entry from the resize and move events that resize and move
  // send.
  if (!form_ || applyingGeometry_) return;
  applyingGeometry_ = true;
  const FrameMetrics f = FrameOf(borderStyle_);
  const int qw = std::max(1, Width() - f.x), qh = std::max(1, Height() - f.y);
  const bool fixed = borderStyle_ == bsDialog || borderStyle_ == bsSingle || borderStyle_ == bsToolWindow ||
                     borderStyle_ == bsNone;
  // Fixed styles get a fixed Qt size, so the window manager offers no resizing.
  if (fixed) form_->setFixedSize(qw, qh);
  else form_->resize(qw, qh);
  // move places the window's frame, the same point WindowMoved reads back from frameGeometry.
  form_->move(Left(), Top());
  applyingGeometry_ = false;
  LayoutClient();
}

void TCustomForm::LayoutClient() {
  if (!form_) return;
  int menuH = 0;
  if (menu_ && menu_->MenuBar()) {
    menuH = menu_->MenuBar()->sizeHint().height();
    menu_->MenuBar()->setGeometry(0, 0, form_->width(), menuH);
  }
  client_->setGeometry(0, menuH, form_->width(), std::max(0, form_->height() - menuH));
  AlignControls();
}

void TCustomForm::WindowResized(int qtWidth, int qtHeight) {
  const FrameMetrics f = FrameOf(borderStyle_);
  // A Qt size that doesn't match the bounds, less the frame, comes from the operator or the window
  // manager and updates the bounds; sizes set by ApplyGeometry are skipped.
  if (!applyingGeometry_ && (qtWidth + f.x != Width() || qtHeight + f.y != Height())) {
    applyingGeometry_ = true;
    TWinControl::SetBounds(Left(), Top(), qtWidth + f.x, qtHeight + f.y);
    applyingGeometry_ = false;
  }
  LayoutClient();
}

void TCustomForm::WindowMoved(int x, int y) {
  if (applyingGeometry_ || (x == Left() && y == Top())) return;
  applyingGeometry_ = true;
  TWinControl::SetBounds(x, y, Width(), Height());
  applyingGeometry_ = false;
}

void TCustomForm::SetBorderStyle(TFormBorderStyle style) {
  if (style == borderStyle_) return;
  const int cw = ClientWidth(), ch = ClientHeight();
  borderStyle_ = style;
  if (form_) {
    // Size limits are cleared first, so the new style's sizing starts unconstrained.
    form_->setMinimumSize(0, 0);
    form_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  }
  ApplyWindowFlags();
  // The client area keeps its size, as the border is outside it.
  TWinControl::SetBounds(Left(), Top(), cw + FrameWidth(), ch + FrameHeight());
  ApplyGeometry();
}

void TCustomForm::SetBorderIcons(TBorderIcons icons) {
  borderIcons_ = icons;
  ApplyWindowFlags();
}

void TCustomForm::SetFormStyle(TFormStyle style) {
  formStyle_ = style;
  ApplyWindowFlags();
}

void TCustomForm::ApplyWindowFlags() {
  if (!form_) return;
  Qt::WindowFlags flags;
  switch (borderStyle_) {
    case bsNone: flags = Qt::Window | Qt::FramelessWindowHint; break;
    case bsDialog: flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint; break;
    case bsToolWindow:
    case bsSizeToolWin: flags = Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint; break;
    default: flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint; break;
  }
  // Dialogs and tool windows get only the close button; minimise and maximise buttons need the
  // system menu icon as well.
  if (borderStyle_ != bsNone && borderIcons_.Contains(biSystemMenu)) {
    flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (borderStyle_ != bsDialog && borderStyle_ != bsToolWindow && borderStyle_ != bsSizeToolWin) {
      if (borderIcons_.Contains(biMinimize)) flags |= Qt::WindowMinimizeButtonHint;
      if (borderIcons_.Contains(biMaximize)) flags |= Qt::WindowMaximizeButtonHint;
    }
  }
  if (formStyle_ == fsStayOnTop) flags |= Qt::WindowStaysOnTopHint;
  const bool shown = form_->isVisible();
  form_->setWindowFlags(flags);
  // setWindowFlags hides a visible window, so it is shown again.
  if (shown) form_->show();
}

void TCustomForm::SetMenu(TMainMenu* menu) {
  if (menu == menu_) return;
  if (menu_ && menu_->MenuBar()) {
    menu_->MenuBar()->hide();
    menu_->MenuBar()->setParent(nullptr);
  }
  // The client height is kept across the change; the form's height grows or shrinks by the menu
  // bar's height.
  const int ch = ClientHeight();
  menu_ = menu;
  if (menu_ && menu_->MenuBar()) {
    menu_->MenuBar()->setParent(form_);
    menu_->MenuBar()->show();
  }
  // The menu bar sits outside the client area.
  TWinControl::SetBounds(Left(), Top(), Width(), ch + FrameHeight());
  ApplyGeometry();
}

void TCustomForm::TextChanged() {
  if (form_) form_->setWindowTitle(ToQt(Caption()));
}

void TCustomForm::ColorChanged() {
  QPalette pal = client_->palette();
  pal.setColor(QPalette::Window, vcl::ToQColor(Color()));
  client_->setPalette(pal);
  TWinControl::ColorChanged();
}

void TCustomForm::PlaceOnFirstShow() {
  // Placement happens on the first show only; later shows keep wherever the form is.
  if (placed_) return;
  placed_ = true;
  TCustomForm* ref = nullptr;
  switch (position_) {
    case poScreenCenter:
    case poDesktopCenter: break;
    case poMainFormCenter: ref = Application ? Application->MainForm() : nullptr; break;
    case poOwnerFormCenter:
      // A form the application owns centres on the main form.
      ref = dynamic_cast<TCustomForm*>(Owner());
      if (!ref && Application) ref = Application->MainForm();
      break;
    // Any other position keeps the form's own bounds.
    default: return;
  }
  // A reference that is this form or is hidden falls back to the screen centre.
  if (ref == this || (ref && !ref->Visible())) ref = nullptr;
  int cx, cy;
  if (ref) {
    cx = ref->Left() + ref->Width() / 2;
    cy = ref->Top() + ref->Height() / 2;
  } else {
    cx = GetSystemMetrics(SM_CXSCREEN) / 2;
    cy = GetSystemMetrics(SM_CYSCREEN) / 2;
  }
  // Example: a 320x240 form centred on a 1024x768 screen gets left 352, top 264; the max keeps it
  // off negative coordinates.
  SetBounds(std::max(0, cx - Width() / 2), std::max(0, cy - Height() / 2), Width(), Height());
}

void TCustomForm::SetVisible(bool visible) {
  if (visible == Visible()) return;
  if (visible) {
    // Placement and size limits come before OnShow, and OnShow runs before the form becomes
    // visible.
    PlaceOnFirstShow();
    UpdateSizeLimits();
    DoShow();
  } else {
    DoHide();
  }
  TWinControl::SetVisible(visible);
}

void TCustomForm::ShowingChanged() {
  if (!form_) return;
  if (Visible()) {
    ApplyGeometry();
    // A window shown while a modal one runs takes input as on Windows, where
    // only the windows open when the modal one began are held: Qt holds
    // every window that does not belong to the modal one.
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != form_ && !modal_) {
      // winId creates the native window, so windowHandle is not null.
      form_->winId();
      if (form_->windowHandle() && modal->windowHandle()) form_->windowHandle()->setTransientParent(modal->windowHandle());
    }
    // The resize from show is not taken as a resize by the operator.
    applyingGeometry_ = true;
    form_->show();
    applyingGeometry_ = false;
    RaiseWindow(form_);
  } else {
    form_->hide();
    if (!modal_ && form_->windowHandle()) form_->windowHandle()->setTransientParent(nullptr);
    // A form hidden while active reports its deactivation itself.
    if (active_) WindowActivated(false);
  }
}

void TCustomForm::DoShow() {
  if (OnShow) OnShow(this);
}

void TCustomForm::DoHide() {
  if (OnHide) OnHide(this);
}

void TCustomForm::Show() {
  SetVisible(true);
  BringToFront();
}

void TCustomForm::BringToFront() {
  if (form_ && Visible()) RaiseWindow(form_);
}

bool TCustomForm::Active() const { return active_; }

void TCustomForm::SetFocus() {
  if (!Visible() || !Enabled()) throw EInvalidOperation("Cannot focus a disabled or invisible window");
  BringToFront();
}

void TCustomForm::SetEnabled(bool enabled) { TWinControl::SetEnabled(enabled); }

void TCustomForm::WindowActivated(bool active) {
  // Repeated notices of the same state fire nothing.
  if (active == active_) return;
  active_ = active;
  if (active) {
    if (OnActivate) OnActivate(this);
  } else {
    if (OnDeactivate) OnDeactivate(this);
  }
}

void TCustomForm::SetModalResult(TModalResult result) {
  modalResult_ = result;
  // mrNone never ends the loop; any other result exits it, and ShowModal then runs the close
  // checks.
  if (modal_ && modalLoop_ && result != mrNone) modalLoop_->exit();
}

int TCustomForm::ShowModal() {
  if (Visible() || !Enabled() || modal_) throw EInvalidOperation("Cannot make a visible window modal");
  modal_ = true;
  modalResult_ = mrNone;
  if (form_) form_->setWindowModality(Qt::ApplicationModal);
  QEventLoop loop;
  // The previous value of modalLoop_ is restored on every way out.
  QEventLoop* outer = modalLoop_;
  modalLoop_ = &loop;
  // Recorded in loops_ so Terminate exits this loop too.
  if (Application) Application->loops_.push_back(&loop);
  try {
    Show();
    while (true) {
      // Termination forces mrCancel and below overrides a caNone from OnClose, so the loop always
      // ends; a result set during Show ends it without waiting.
      if (Application && Application->Terminated()) modalResult_ = mrCancel;
      if (modalResult_ == mrNone) loop.exec();
      if (Application && Application->Terminated()) modalResult_ = mrCancel;
      if (modalResult_ == mrNone) continue;
      // A result closes the form, unless OnCloseQuery or OnClose keep it.
      TCloseAction action = caHide;
      if (!CloseQuery()) action = caNone;
      DoClose(action);
      if (action == caNone && !(Application && Application->Terminated())) {
        modalResult_ = mrNone;
        continue;
      }
      break;
    }
  } catch (...) {
    modalLoop_ = outer;
    if (Application) std::erase(Application->loops_, &loop);
    modal_ = false;
    Hide();
    if (form_) form_->setWindowModality(Qt::NonModal);
    throw;
  }
  modalLoop_ = outer;
  if (Application) std::erase(Application->loops_, &loop);
  Hide();
  modal_ = false;
  if (form_) form_->setWindowModality(Qt::NonModal);
  return modalResult_;
}

bool TCustomForm::CloseQuery() {
  bool canClose = true;
  if (OnCloseQuery) OnCloseQuery(this, canClose);
  return canClose;
}

void TCustomForm::DoClose(TCloseAction& action) {
  if (OnClose) OnClose(this, action);
}

void TCustomForm::Close() {
  if (modal_) {
    // A modal form closes through its loop: mrCancel ends ShowModal's wait, which then runs
    // CloseQuery and OnClose.
    SetModalResult(mrCancel);
    return;
  }
  if (!CloseQuery()) return;
  TCloseAction action = caHide;
  DoClose(action);
  if (action == caNone) return;
  // Closing the main form ends the application whatever the action, unless it is caNone.
  if (Application && Application->MainForm() == this) {
    Application->Terminate();
    return;
  }
  switch (action) {
    case caHide: Hide(); break;
    case caMinimize:
      if (form_) form_->showMinimized();
      break;
    case caFree: Release(); break;
    default: break;
  }
}

void TCustomForm::Release() {
  Hide();
  // Freed from the message loop, once the handler that asked has returned.
  QPointer<QWidget> alive = form_;
  // alive is null if the window was deleted meanwhile, and Destroying skips a destruction already
  // under way.
  QTimer::singleShot(0, QApplication::instance(), [this, alive] {
    if (alive && !Destroying()) Free();
  });
}

void TCustomForm::WindowMinimized() {
  if (windowState_ == wsMinimized) return;  // the program asked for it
  const bool canMinimize = borderIcons_.Contains(biSystemMenu) && borderIcons_.Contains(biMinimize) &&
                           (borderStyle_ == bsSingle || borderStyle_ == bsSizeable);
  if (canMinimize) return;
  // A window without a minimise icon that the window manager minimised
  // anyway (some give every window the button) comes straight back: it may
  // be the only way to stop what runs.
  QTimer::singleShot(0, form_, [w = form_] { w->showNormal(); });
}

void TCustomForm::WindowCloseRequested() {
  // A disabled form ignores the window's close button.
  if (!Enabled()) return;
  Perform(WM_CLOSE, 0, 0);
}

void TCustomForm::DefaultHandler(TMessage& message) {
  if (message.Msg == WM_CLOSE) {
    Close();
    return;
  }
  TWinControl::DefaultHandler(message);
}

void TCustomForm::SetWindowState(TWindowState state) {
  if (state == windowState_) return;
  if (!form_) return;
  if (state == wsMaximized) {
    // normalBounds_ is saved only when leaving the normal state, so it holds the last normal
    // bounds.
    if (windowState_ == wsNormal) normalBounds_ = BoundsRect();
    windowState_ = state;
    // The maximised place and size are what the form's size message says.
    const MINMAXINFO mmi = UpdateSizeLimits();
    applyingGeometry_ = false;
    TWinControl::SetBounds(mmi.ptMaxPosition.x, mmi.ptMaxPosition.y, mmi.ptMaxSize.x, mmi.ptMaxSize.y);
    ApplyGeometry();
  } else if (state == wsNormal) {
    const TWindowState old = windowState_;
    windowState_ = state;
    if (old == wsMinimized) form_->showNormal();
    // A zero width means no normal bounds were saved, and the bounds stay as they are.
    if (old == wsMaximized && normalBounds_.Width() > 0)
      SetBounds(normalBounds_.Left, normalBounds_.Top, normalBounds_.Width(), normalBounds_.Height());
  } else {
    if (windowState_ == wsNormal) normalBounds_ = BoundsRect();
    windowState_ = state;
    if (Visible()) form_->showMinimized();
  }
}

void TCustomForm::SetActiveControl(TWinControl* control) {
  // A control that cannot take focus now is only recorded; a focusable one gets SetFocus and is
  // not recorded here.
  if (control && control->Visible() && control->Enabled()) control->SetFocus();
  else activeControl_ = control;
}

void TCustomForm::FocusEntered(TWinControl* control) {
  if (control == activeControl_ || Destroying()) return;
  TWinControl* old = activeControl_;
  // activeControl_ is set before OnExit runs; if that handler moves focus elsewhere, the check
  // skips the now outdated OnEnter.
  activeControl_ = control;
  if (old && !old->Destroying()) old->DoExit();
  if (control && activeControl_ == control && !control->Destroying()) control->DoEnter();
}

void TCustomForm::ControlDestroyed(TWinControl* control) {
  if (activeControl_ == control) activeControl_ = nullptr;
}

TButton* TCustomForm::FindButton(bool defaultButton) const {
  // A depth-first search with an explicit stack over visible windowed controls; hidden containers
  // are not searched, and the first visible, enabled button with Default (or Cancel) set wins.
  std::vector<const TWinControl*> stack{this};
  while (!stack.empty()) {
    const TWinControl* w = stack.back();
    stack.pop_back();
    for (int i = 0; i < w->ControlCount(); ++i) {
      TControl* c = w->Controls(i);
      if (auto* b = dynamic_cast<TButton*>(c)) {
        if ((defaultButton ? b->Default() : b->Cancel()) && b->Visible() && b->Enabled()) return b;
      }
      if (auto* wc = dynamic_cast<TWinControl*>(c); wc && wc->Visible()) stack.push_back(wc);
    }
  }
  return nullptr;
}

bool TCustomForm::DefaultKey(int qtKey) {
  if (!Enabled()) return false;
  if (qtKey == Qt::Key_Return || qtKey == Qt::Key_Enter) {
    // A focused button takes Enter for itself.
    if (auto* b = dynamic_cast<TButton*>(activeControl_); b && b->Focused()) {
      b->Click();
      return true;
    }
    if (TButton* b = FindButton(true)) {
      b->Click();
      return true;
    }
  } else if (qtKey == Qt::Key_Escape) {
    if (TButton* b = FindButton(false)) {
      b->Click();
      return true;
    }
  }
  return false;
}

TForm::TForm(TComponent* owner) : TCustomForm(owner) {}

// --- TApplication ------------------------------------------------------------

TApplication::TApplication() : TComponent(nullptr) {
  AnsiString exe = ExeName();
  const size_t slash = exe.find_last_of("/\\");
  if (slash != AnsiString::npos) exe = exe.substr(slash + 1);
  const size_t dot = exe.rfind('.');
  // The directory and extension are removed; bin/game.exe gives game, while a name that starts
  // with its only dot keeps it whole.
  if (dot != AnsiString::npos && dot > 0) exe = exe.substr(0, dot);
  title_ = exe;
  inputGate_ = new vcl::InputGate();
  // Filtering the whole application lets the filter see every event; with no QApplication yet,
  // none is installed.
  if (QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(inputGate_);
}

TApplication::~TApplication() {
  if (inputGate_) {
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(inputGate_);
    delete inputGate_;
  }
  if (Application == this) Application = nullptr;
}

AnsiString TApplication::ExeName() const { return win32::ProgramPath(); }

void TApplication::Notification(TComponent* component, TOperation operation) {
  if (operation == opRemove && component == mainForm_) mainForm_ = nullptr;
}

void TApplication::FormCreated(TCustomForm* form) {
  // The first form created becomes the main form.
  if (!mainForm_) mainForm_ = form;
  form->AfterConstruction();
}

void TApplication::Run() {
  // Terminate before Run makes it return at once without showing the main form.
  if (terminated_) return;
  if (mainForm_ && showMainForm_) mainForm_->Show();
  QEventLoop loop;
  runLoop_ = &loop;
  loops_.push_back(&loop);
  while (!terminated_) loop.exec();
  std::erase(loops_, &loop);
  runLoop_ = nullptr;
}

void TApplication::ExitLoops() {
  for (QEventLoop* l : loops_) l->exit();
}

void TApplication::Terminate() {
  terminated_ = true;
  ExitLoops();
}

void TApplication::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void TApplication::HandleMessage() {
  // Blocks until at least one event arrives.
  QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

std::vector<TCustomForm*> TApplication::Forms() const {
  std::vector<TCustomForm*> forms;
  for (int i = 0; i < ComponentCount(); ++i)
    if (auto* f = dynamic_cast<TCustomForm*>(Components(i))) forms.push_back(f);
  return forms;
}

bool TApplication::IsInputBlocked(const QObject* receiver) const {
  const QWidget* top = nullptr;
  const QWindow* window = nullptr;
  if (receiver->isWidgetType())
    top = static_cast<const QWidget*>(receiver)->window();
  else if (receiver->isWindowType())
    window = static_cast<const QWindow*>(receiver);
  else
    return false;
  for (int i = 0; i < ComponentCount(); ++i) {
    auto* f = dynamic_cast<TCustomForm*>(Components(i));
    // Only disabled forms with a widget hold input back; the receiver matches by its top-level
    // widget or its QWindow.
    if (!f || f->Enabled() || !f->Widget()) continue;
    if (top && top == f->Widget()) return true;
    if (window && window == f->Widget()->windowHandle()) return true;
  }
  return false;
}

int TApplication::MessageBox(const AnsiString& text, const AnsiString& caption, UINT flags) {
  vcl::DialogRequest request;
  request.kind = vcl::DialogRequest::MessageBox;
  request.text = text;
  request.caption = caption;
  request.flags = flags;
  int answer = 0;
  // An installed responder answers instead of the dialog.
  if (vcl::AskResponder(request, answer)) return answer;

  QMessageBox box;
  box.setWindowTitle(ToQt(caption));
  box.setText(ToQt(text));
  box.setWindowModality(Qt::ApplicationModal);
  switch (flags & MB_ICONMASK) {
    case MB_ICONSTOP: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONEXCLAMATION: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
  }
  struct Choice {
    QMessageBox::StandardButton button;
    int id;
  };
  std::vector<Choice> choices;
  switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL: choices = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}}; break;
    case MB_ABORTRETRYIGNORE:
      choices = {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
      break;
    case MB_YESNOCANCEL:
      choices = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
      break;
    case MB_YESNO: choices = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}}; break;
    case MB_RETRYCANCEL: choices = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}}; break;
    default: choices = {{QMessageBox::Ok, IDOK}}; break;
  }
  QMessageBox::StandardButtons buttons;
  for (const Choice& c : choices) buttons |= c.button;
  box.setStandardButtons(buttons);
  // The default-button bits shifted by 8 give a zero-based index, out of range meaning the first
  // button; MB_DEFBUTTON2 with MB_YESNO makes No the default.
  const size_t def = (flags & MB_DEFMASK) >> 8;
  box.setDefaultButton(choices[def < choices.size() ? def : 0].button);
  // Escape answers Cancel where there is one, else the only button.
  for (const Choice& c : choices)
    if (c.id == IDCANCEL) box.setEscapeButton(c.button);
  if (choices.size() == 1) box.setEscapeButton(choices[0].button);
  const int r = box.exec();
  for (const Choice& c : choices)
    if (c.button == r) return c.id;
  // Closed without a button: Cancel when offered, else the first button.
  for (const Choice& c : choices)
    if (c.id == IDCANCEL) return IDCANCEL;
  // Without a Cancel, this gives the only button's id or IDCANCEL.
  return choices.size() == 1 ? choices[0].id : IDCANCEL;
}

void TApplication::ShowException(const Exception& e) {
  AnsiString msg = e.Message;
  // The message ends with a full stop unless its last character is one.
  if (!msg.empty()) {
    size_t last = 0;
    for (size_t i = 0; i < msg.size(); ++i) {
      last = i;
      if (IsDBCSLeadByte(static_cast<unsigned char>(msg[i])) && i + 1 < msg.size()) ++i;
    }
    if (static_cast<unsigned char>(msg[last]) > '.') msg += '.';
  }
  MessageBox(msg, title_, MB_OK | MB_ICONSTOP);
}

void TApplication::HandleException(TObject* sender) {
  try {
    try {
      // Rethrows the exception in flight, so this is called only from inside a catch; each kind
      // reaches OnException, or the message box when none is set.
      throw;
    } catch (Exception& e) {
      if (OnException)
        OnException(sender, e);
      else
        ShowException(e);
    } catch (std::exception& e) {
      Exception wrapped(e.what());
      if (OnException)
        OnException(sender, wrapped);
      else
        ShowException(wrapped);
    } catch (...) {
      // An exception of unknown type is reported with an empty message.
      Exception wrapped("");
      if (OnException)
        OnException(sender, wrapped);
      else
        ShowException(wrapped);
    }
  } catch (...) {
    // The display itself failed; the loop goes on regardless.
  }
}

// --- TScreen -------------------------------------------------------------------

int TScreen::Width() const { return GetSystemMetrics(SM_CXSCREEN); }
int TScreen::Height() const { return GetSystemMetrics(SM_CYSCREEN); }

// Forms are collected afresh on every call, from the application's components.
int TScreen::FormCount() const { return Application ? static_cast<int>(Application->Forms().size()) : 0; }

TCustomForm* TScreen::Forms(int index) const {
  if (!Application) return nullptr;
  auto forms = Application->Forms();
  return index >= 0 && index < static_cast<int>(forms.size()) ? forms[static_cast<size_t>(index)] : nullptr;
}

TCustomForm* TScreen::ActiveForm() const {
  if (!Application) return nullptr;
  for (TCustomForm* f : Application->Forms())
    if (f->Active()) return f;
  return nullptr;
}

void TScreen::SetCursor(TCursor cursor) {
  if (cursor == cursor_) return;
  // The previous override is removed before a new one is set, so at most one is pushed; crDefault
  // and unlisted cursors set none.
  if (cursor_ != crDefault) QApplication::restoreOverrideCursor();
  cursor_ = cursor;
  switch (cursor) {
    case crHourGlass: QApplication::setOverrideCursor(Qt::WaitCursor); break;
    case crIBeam: QApplication::setOverrideCursor(Qt::IBeamCursor); break;
    case crCross: QApplication::setOverrideCursor(Qt::CrossCursor); break;
    case crArrow: QApplication::setOverrideCursor(Qt::ArrowCursor); break;
    default: break;
  }
}

// --- Window-side platform calls ------------------------------------------------

namespace win32 {

int GetSystemMetrics(int index) {
  QScreen* screen = QGuiApplication::primaryScreen();
  // Without a screen, sizes are measured as 1024x768.
  const QRect g = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
  switch (index) {
    case SM_CXSCREEN: return g.width();
    case SM_CYSCREEN: return g.height();
    // The largest track size is 12 pixels beyond the screen, so a frame can sit past its edges.
    case SM_CXMAXTRACK: return g.width() + 12;
    case SM_CYMAXTRACK: return g.height() + 12;
    case SM_CXMINTRACK: return 112;
    case SM_CYMINTRACK: return 27;
    default: return 0;
  }
}

}  // namespace win32

// --- TScrollBox ----------------------------------------------------------------

int TControlScrollBar::Range() const { return horizontal_ ? box_->rangeX_ : box_->rangeY_; }

int TControlScrollBar::Position() const {
  const QScrollBar* bar = horizontal_ ? box_->area_->horizontalScrollBar() : box_->area_->verticalScrollBar();
  return bar->value();
}

void TControlScrollBar::SetPosition(int position) {
  QScrollBar* bar = horizontal_ ? box_->area_->horizontalScrollBar() : box_->area_->verticalScrollBar();
  // Out-of-range positions are held within the bar's range.
  bar->setValue(std::clamp(position, 0, bar->maximum()));
}

bool TControlScrollBar::IsScrollBarVisible() const { return horizontal_ ? box_->barX_ : box_->barY_; }

TScrollBox::TScrollBox(TComponent* owner) : TWinControl(owner) {
  area_ = new QScrollArea();
  area_->setWidgetResizable(false);
  area_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // The bars are switched on and off only by UpdateScrolling, never by Qt's automatic policy.
  area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area_->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  content_ = new QWidget();
  area_->setWidget(content_);
  AttachWidget(area_);
  AttachSubWidget(area_->viewport());
  AttachSubWidget(content_);
  SetBounds(0, 0, 185, 41);
}

QWidget* TScrollBox::ClientWidget() const { return content_; }

namespace {
int ScrollBarExtent() { return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent); }
}  // namespace

int TScrollBox::ClientWidth() const {
  return std::max(0, Width() - 2 * area_->frameWidth() - (barY_ ? ScrollBarExtent() : 0));
}

int TScrollBox::ClientHeight() const {
  return std::max(0, Height() - 2 * area_->frameWidth() - (barX_ ? ScrollBarExtent() : 0));
}

void TScrollBox::SetBorderStyle(TBorderStyle style) {
  if (style == borderStyle_) return;
  borderStyle_ = style;
  area_->setFrameStyle(style == bsNone ? QFrame::NoFrame : (QFrame::StyledPanel | QFrame::Sunken));
  UpdateScrolling();
}

void TScrollBox::InsertControl(TControl* control) {
  TWinControl::InsertControl(control);
  UpdateScrolling();
}

void TScrollBox::RemoveControl(TControl* control) {
  TWinControl::RemoveControl(control);
  UpdateScrolling();
}

void TScrollBox::ControlChanged(TControl* control) {
  TWinControl::ControlChanged(control);
  UpdateScrolling();
}

void TScrollBox::BoundsChanged() {
  TWinControl::BoundsChanged();
  UpdateScrolling();
}

void TScrollBox::UpdateScrolling() {
  // updating_ blocks re-entry, since resizing the content and AlignControls can lead back here
  // through BoundsChanged and ControlChanged.
  if (updating_ || Destroying()) return;
  updating_ = true;
  // Summed in long long so left plus width cannot overflow int.
  long long farRight = 0, farBottom = 0;
  for (int i = 0; i < ControlCount(); ++i) {
    const TControl* c = Controls(i);
    // Aligned children share the visible area and never scroll.
    if (!c->Visible() || c->Align() != alNone) continue;
    farRight = std::max(farRight, static_cast<long long>(c->Left()) + c->Width());
    farBottom = std::max(farBottom, static_cast<long long>(c->Top()) + c->Height());
  }
  // No widget is larger than this.
  const int right = static_cast<int>(std::min<long long>(farRight, QWIDGETSIZE_MAX));
  const int bottom = static_cast<int>(std::min<long long>(farBottom, QWIDGETSIZE_MAX));
  rangeX_ = right;
  rangeY_ = bottom;
  // A bar is needed when the children do not fit; one bar takes room from
  // the other direction, which may then need its bar too.
  const int f = 2 * area_->frameWidth(), bar = ScrollBarExtent();
  const int w = std::max(0, Width() - f), h = std::max(0, Height() - f);
  // Example: a 200x200 box with a 2-pixel frame (w = h = 196) and 16-pixel bars; children reaching
  // 190 right and 250 down need the vertical bar, then 190 > 196-16 = 180 turns on the horizontal
  // bar too.
  bool x = right > w, y = bottom > h;
  if (x && !y) y = bottom > h - bar;
  if (y && !x) x = right > w - bar;
  const bool changed = x != barX_ || y != barY_;
  barX_ = x;
  barY_ = y;
  area_->setHorizontalScrollBarPolicy(x ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  area_->setVerticalScrollBarPolicy(y ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  // The content is at least the client size, so the area has no empty margin.
  content_->resize(std::max(right, ClientWidth()), std::max(bottom, ClientHeight()));
  // Realigns only when a bar appears or goes, as that changes the client width or height aligned
  // children fill.
  if (changed) AlignControls();
  updating_ = false;
}
