// Forms, the application object and the screen.
#pragma once

#include <functional>
#include <vector>

#include "vcl/Controls.h"
#include "vcl/SysUtils.h"

class TMainMenu;
class TButton;
class QEventLoop;

enum TBorderIcon { biSystemMenu, biMinimize, biMaximize, biHelp };
using TBorderIcons = TSet<TBorderIcon>;
enum TPosition {
  poDesigned,
  poDefault,
  poDefaultPosOnly,
  poDefaultSizeOnly,
  poScreenCenter,
  poDesktopCenter,
  poMainFormCenter,
  poOwnerFormCenter
};
enum TFormStyle { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop };
enum TWindowState { wsNormal, wsMinimized, wsMaximized };
enum TCloseAction { caNone, caHide, caFree, caMinimize };

using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;
using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;

// Raised for an operation the object's state does not allow.
class EInvalidOperation : public Exception {
 public:
  using Exception::Exception;
};

namespace vcl {
class FormWidget;

// One modal dialog the program asks the operator to answer.
struct DialogRequest {
  enum Kind { MessageBox, OpenFile, SaveFile, Print, PrinterSetup, InputQuery, Font, Color };
  Kind kind = MessageBox;
  AnsiString text;     // message or prompt
  AnsiString caption;  // title
  win32::UINT flags = 0;
  // The dialog component; a file dialog's FileName, a font dialog's Font and
  // a colour dialog's Color may be set.
  TComponent* dialog = nullptr;
  AnsiString value;              // the text of an input query, in and out
  bool masked = false;           // an input query that shows placeholders, not the text
};
// Answers modal dialogs in place of the operator (automation and tests).
// Returns the button id for a message box, non-zero for OK otherwise.
using DialogResponder = std::function<int(DialogRequest& request)>;
void SetDialogResponder(DialogResponder responder);
// Asks the responder; false when none is installed.
bool AskResponder(DialogRequest& request, int& answer);

// Creates the Qt application (when none exists) and the application object,
// with the style, fonts and palette the forms were laid out for.
void InitApplication(int& argc, char** argv);
// Destroys every form (the last created first), the application object and
// the Qt application that InitApplication created.
void DoneApplication();
}  // namespace vcl

class TCustomForm : public TWinControl {
  VCL_CLASS(TCustomForm)

 public:
  explicit TCustomForm(TComponent* owner);
  ~TCustomForm() override;

  // Runs OnCreate; the application object calls it once the constructor has
  // finished and the form's global pointer is set.
  void AfterConstruction();

  QWidget* ClientWidget() const override;
  int ClientWidth() const override;
  int ClientHeight() const override;
  void SetBounds(int left, int top, int width, int height) override;
  void SetVisible(bool visible) override;
  bool Showing() const override { return Visible(); }
  // A disabled form ignores the operator's input but still paints; its
  // focus stays where it was.
  void SetEnabled(bool enabled) override;
  void SetParent(TWinControl*) override {}
  void SetFocus() override;

  void Show();
  void Hide() { SetVisible(false); }
  // Shows the form modally and returns its ModalResult.
  int ShowModal();
  // Closing hides a form; closing the main form ends the program.
  void Close();
  bool CloseQuery();
  // Frees the form once the current event has been handled.
  void Release();
  bool Active() const;
  void BringToFront();

  TFormBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TFormBorderStyle style);
  TBorderIcons BorderIcons() const { return borderIcons_; }
  void SetBorderIcons(TBorderIcons icons);
  TPosition Position() const { return position_; }
  void SetPosition(TPosition position) { position_ = position; }
  TFormStyle FormStyle() const { return formStyle_; }
  void SetFormStyle(TFormStyle style);
  TWindowState WindowState() const { return windowState_; }
  void SetWindowState(TWindowState state);
  TMainMenu* Menu() const { return menu_; }
  void SetMenu(TMainMenu* menu);
  bool KeyPreview() const { return keyPreview_; }
  void SetKeyPreview(bool v) { keyPreview_ = v; }
  TModalResult ModalResult() const { return modalResult_; }
  void SetModalResult(TModalResult result);
  TWinControl* ActiveControl() const { return activeControl_; }
  void SetActiveControl(TWinControl* control);
  TCanvas* Canvas() { return &canvas_; }
  bool Modal() const { return modal_; }

  TNotifyEvent OnCreate;
  TNotifyEvent OnDestroy;
  TNotifyEvent OnShow;
  TNotifyEvent OnHide;
  TNotifyEvent OnActivate;
  TNotifyEvent OnDeactivate;
  TNotifyEvent OnPaint;
  TCloseEvent OnClose;
  TCloseQueryEvent OnCloseQuery;

  // Called by the class library: the focus moved to control (fires OnExit
  // of the control that had it and OnEnter of the new one); a control is
  // going away.
  void FocusEntered(TWinControl* control);
  void ControlDestroyed(TWinControl* control);

  // The form's width and height beyond its client area (frame, caption and
  // menu bar), as the platform's window metrics give them.
  int FrameWidth() const;
  int FrameHeight() const;

  // Sends WM_GETMINMAXINFO to the form's dispatch and applies the answer to
  // the window's size limits. Returns the answer.
  win32::MINMAXINFO UpdateSizeLimits();

 protected:
  void BeforeDestruction() override;
  virtual void DoCreate();
  virtual void DoDestroy();
  virtual void DoShow();
  virtual void DoHide();
  virtual void DoClose(TCloseAction& action);
  void TextChanged() override;
  void ColorChanged() override;
  void EnabledChanged() override {}
  void ShowingChanged() override;
  void ApplyGeometry() override;
  // WM_CLOSE closes the form; a form that must stay handles it itself.
  void DefaultHandler(TMessage& message) override;

 private:
  friend class vcl::FormWidget;
  friend class TApplication;
  // From the window: the operator resized or moved it, asked to close it,
  // or it was (de)activated.
  void WindowResized(int qtWidth, int qtHeight);
  void WindowMoved(int x, int y);
  void WindowCloseRequested();
  void WindowMinimized();
  void WindowActivated(bool active);
  bool DefaultKey(int qtKey);
  void ApplyWindowFlags();
  void PlaceOnFirstShow();
  TButton* FindButton(bool defaultButton) const;
  void LayoutClient();

  vcl::FormWidget* form_ = nullptr;
  QWidget* client_ = nullptr;
  TFormBorderStyle borderStyle_ = bsSizeable;
  TBorderIcons borderIcons_{biSystemMenu, biMinimize, biMaximize};
  TPosition position_ = poDesigned;
  TFormStyle formStyle_ = fsNormal;
  TWindowState windowState_ = wsNormal;
  TRect normalBounds_;
  TMainMenu* menu_ = nullptr;
  bool keyPreview_ = false;
  TModalResult modalResult_ = mrNone;
  bool modal_ = false;
  QEventLoop* modalLoop_ = nullptr;
  TWinControl* activeControl_ = nullptr;
  TCanvas canvas_;
  bool placed_ = false;
  bool created_ = false;
  bool active_ = false;
  bool applyingGeometry_ = false;
};

class TForm : public TCustomForm {
  VCL_CLASS(TForm)

 public:
  explicit TForm(TComponent* owner);
};

using TExceptionEvent = std::function<void(TObject* Sender, Exception& E)>;

class TApplication : public TComponent {
  VCL_CLASS(TApplication)

 public:
  TApplication();
  ~TApplication() override;

  void Initialize() {}
  // Creates a form owned by the application: the pointer is set before the
  // form's OnCreate runs; the first form created becomes the main form.
  template <class T>
  void CreateForm(T*& reference) {
    reference = nullptr;
    T* form = new T(this);
    reference = form;
    FormCreated(form);
  }
  // Shows the main form and runs the message loop until Terminate.
  void Run();
  void Terminate();
  bool Terminated() const { return terminated_; }
  // Handles the messages pending now and returns; re-entrant.
  void ProcessMessages();
  // Waits for at least one message and handles what is pending.
  void HandleMessage();

  TCustomForm* MainForm() const { return mainForm_; }
  bool ShowMainForm() const { return showMainForm_; }
  void SetShowMainForm(bool v) { showMainForm_ = v; }
  const AnsiString& Title() const { return title_; }
  void SetTitle(const AnsiString& title) { title_ = title; }
  AnsiString ExeName() const;

  // The platform's message box; returns the button (IDOK ...).
  int MessageBox(const AnsiString& text, const AnsiString& caption, win32::UINT flags);
  // Shows an exception's message as the application's error display.
  void ShowException(const Exception& e);
  // Shows the exception being handled now (call inside a catch block): one
  // of the class library's kind as it is, any other as one with its text (or
  // an empty one).
  void HandleException(TObject* sender);
  TExceptionEvent OnException;

  // The forms, in creation order.
  std::vector<TCustomForm*> Forms() const;
  bool IsInputBlocked(const QObject* receiver) const;

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  void FormCreated(TCustomForm* form);
  friend class TCustomForm;
  void ExitLoops();

  TCustomForm* mainForm_ = nullptr;
  bool terminated_ = false;
  bool showMainForm_ = true;
  AnsiString title_;
  QEventLoop* runLoop_ = nullptr;
  std::vector<QEventLoop*> loops_;
  QObject* inputGate_ = nullptr;
};

extern TApplication* Application;

enum TCursor { crDefault = 0, crArrow = -2, crHourGlass = -11, crIBeam = -4, crCross = -3 };

class TScreen : public TObject {
 public:
  int Width() const;
  int Height() const;
  int FormCount() const;
  TCustomForm* Forms(int index) const;
  TCustomForm* ActiveForm() const;
  TCursor Cursor() const { return cursor_; }
  void SetCursor(TCursor cursor);

 private:
  TCursor cursor_ = crDefault;
};

extern TScreen* Screen;

class QScrollArea;
class TScrollBox;

// One scroll bar of a scroll box. Range is how far the children reach in
// that direction; Position is how far the view is scrolled.
class TControlScrollBar : public TObject {
 public:
  explicit TControlScrollBar(TScrollBox* box, bool horizontal) : box_(box), horizontal_(horizontal) {}
  int Range() const;
  int Position() const;
  void SetPosition(int position);
  // Shown now: the children reach beyond the visible area.
  bool IsScrollBarVisible() const;

 private:
  TScrollBox* box_;
  bool horizontal_;
};

// A control that scrolls its children: scroll bars appear when they reach
// beyond its client area. Children keep their positions in the scrolled
// area (Left and Top do not change as the view scrolls).
class TScrollBox : public TWinControl {
  VCL_CLASS(TScrollBox)

 public:
  explicit TScrollBox(TComponent* owner);
  QWidget* ClientWidget() const override;
  // The visible area, without the border and the scroll bars shown.
  int ClientWidth() const override;
  int ClientHeight() const override;
  TBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TBorderStyle style);
  TControlScrollBar* HorzScrollBar() { return &horz_; }
  TControlScrollBar* VertScrollBar() { return &vert_; }
  QScrollArea* ScrollArea() const { return area_; }

 protected:
  void InsertControl(TControl* control) override;
  void RemoveControl(TControl* control) override;
  void ControlChanged(TControl* control) override;
  void BoundsChanged() override;

 private:
  friend class TControlScrollBar;
  // The children's extent, which bars are needed, and the scrolled area's size.
  void UpdateScrolling();
  QScrollArea* area_;
  QWidget* content_;
  TBorderStyle borderStyle_ = bsSingle;
  TControlScrollBar horz_{this, true};
  TControlScrollBar vert_{this, false};
  int rangeX_ = 0;
  int rangeY_ = 0;
  bool barX_ = false;
  bool barY_ = false;
  bool updating_ = false;
};
