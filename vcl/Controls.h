// Controls: every visible component owns one Qt widget; the properties,
// events and the rules of when each event fires are the class library's.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

#include "vcl/Component.h"
#include "vcl/Graphics.h"
#include "vcl/Types.h"
#include "vcl/WinUser.h"

class TPopupMenu;
class TWinControl;
class TCustomForm;

struct TMessage {
  win32::UINT Msg = 0;
  win32::WPARAM WParam = 0;
  win32::LPARAM LParam = 0;
  win32::LRESULT Result = 0;
};

namespace vcl {
class Bridge;

// Runs code that Qt called (an event, a signal, a timer) and shows any
// exception it raises through the application, as the message loop does;
// nothing propagates into Qt.
void Guard(const std::function<void()>& code);

// The control that owns a widget (or the nearest widget above it), or null.
TControl* ControlOf(const QWidget* widget);

// Virtual key of a Qt key and back; 0 when there is none.
win32::WORD QtKeyToVK(int qtKey, Qt::KeyboardModifiers modifiers);
int VKToQtKey(win32::WORD vk);
TShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons = Qt::NoButton);

// A widget that paints through a callback (panels, images, status bars).
class PaintWidget : public QWidget {
 public:
  std::function<void(QPainter*)> paint;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The short part of a hint ("short|long").
AnsiString ShortHint(const AnsiString& hint);
// A caption without its accelerator marks ("&&" stays one "&").
AnsiString StripAccel(const AnsiString& caption);
}  // namespace vcl

class TControl : public TComponent {
  VCL_CLASS(TControl)

 public:
  explicit TControl(TComponent* owner);
  ~TControl() override;

  QWidget* Widget() const { return widget_; }

  TWinControl* Parent() const { return parent_; }
  virtual void SetParent(TWinControl* parent);

  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetLeft(int v) { SetBounds(v, top_, width_, height_); }
  void SetTop(int v) { SetBounds(left_, v, width_, height_); }
  void SetWidth(int v) { SetBounds(left_, top_, v, height_); }
  void SetHeight(int v) { SetBounds(left_, top_, width_, v); }
  virtual void SetBounds(int left, int top, int width, int height);
  TRect BoundsRect() const { return Bounds(left_, top_, width_, height_); }
  virtual int ClientWidth() const { return width_; }
  virtual int ClientHeight() const { return height_; }
  void SetClientWidth(int w) { SetWidth(width_ - ClientWidth() + w); }
  void SetClientHeight(int h) { SetHeight(height_ - ClientHeight() + h); }
  TRect ClientRect() const { return TRect(0, 0, ClientWidth(), ClientHeight()); }

  TAlign Align() const { return align_; }
  void SetAlign(TAlign align);

  bool Visible() const { return visible_; }
  virtual void SetVisible(bool visible);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  // Visible, and every parent up to the form visible too.
  virtual bool Showing() const;

  bool Enabled() const { return enabled_; }
  virtual void SetEnabled(bool enabled);

  // Caption and Text are the same window text.
  const AnsiString& Caption() const { return caption_; }
  void SetCaption(const AnsiString& caption);
  const AnsiString& Text() const { return GetText(); }
  void SetText(const AnsiString& text) { SetTextValue(text); }

  const AnsiString& Hint() const { return hint_; }
  void SetHint(const AnsiString& hint);
  // ShowHint follows the parent while ParentShowHint is set; setting it
  // clears ParentShowHint.
  bool ShowHint() const;
  void SetShowHint(bool show);
  bool ParentShowHint() const { return parentShowHint_; }
  void SetParentShowHint(bool v);

  // Font follows the parent's while ParentFont is set; changing the font
  // clears ParentFont.
  TFont* Font() { return &font_; }
  const TFont* Font() const { return &font_; }
  bool ParentFont() const { return parentFont_; }
  void SetParentFont(bool v);

  TColor Color() const { return color_; }
  void SetColor(TColor color);
  bool ParentColor() const { return parentColor_; }
  void SetParentColor(bool v);

  TPopupMenu* PopupMenu() const { return popupMenu_; }
  void SetPopupMenu(TPopupMenu* menu) { popupMenu_ = menu; }

  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TNotifyEvent OnResize;
  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseUp;
  TMouseMoveEvent OnMouseMove;
  TContextPopupEvent OnContextPopup;

  // Runs the click behaviour and OnClick, as a click by the operator does.
  virtual void Click();
  void Repaint();
  void Invalidate();
  void Refresh() { Repaint(); }
  void Update();
  void BringToFront();
  void SendToBack();
  TPoint ClientToScreen(const TPoint& p) const;
  TPoint ScreenToClient(const TPoint& p) const;

  // Sends a message to the control's message dispatch and returns its result.
  win32::LRESULT Perform(win32::UINT msg, win32::WPARAM wParam, win32::LPARAM lParam);
  // The message dispatch; a class overrides it to handle messages of its
  // own and passes the others on to the inherited dispatch.
  virtual void Dispatch(TMessage& message);
  virtual void DefaultHandler(TMessage& message);

  // The form the control sits on (the control itself for a form).
  TCustomForm* ParentForm() const;

 protected:
  void BeforeDestruction() override;
  // Makes widget the control's widget (the control owns it from now on).
  void AttachWidget(QWidget* widget);
  // Routes a widget inside the control's widget to the control as well.
  void AttachSubWidget(QWidget* widget);

  virtual const AnsiString& GetText() const { return caption_; }
  virtual void SetTextValue(const AnsiString& text);
  // Hooks run after a property changed, to carry it to the widget.
  virtual void TextChanged() {}
  virtual void FontChanged();
  virtual void ColorChanged();
  virtual void ShowingChanged();
  virtual void EnabledChanged();
  virtual void BoundsChanged();
  virtual void HintChanged();
  // A child's font or colour follows its parent.
  void ParentFontChanged();
  void ParentColorChanged();
  void ParentShowHintChanged();
  // Whether a left click (press and release inside) runs Click(); controls
  // whose widget clicks by itself say false.
  virtual bool ClickOnMouseUp() const { return true; }
  // Places the widget where the control is.
  virtual void ApplyGeometry();
  // Asks the parent to lay out its aligned children again.
  void RequestAlign();

  // Mouse handling, called by the bridge; returns true when the event is
  // consumed.
  virtual void DoMouseDown(TMouseButton button, TShiftState shift, int x, int y);
  virtual void DoMouseUp(TMouseButton button, TShiftState shift, int x, int y);
  virtual void DoMouseMove(TShiftState shift, int x, int y);
  virtual void DoDblClick();
  virtual void DoResize();

  // Set while a property change comes from the control itself rather than
  // from the operator.
  bool updatingFont_ = false;

 private:
  friend class TWinControl;
  friend class vcl::Bridge;
  void ApplyToolTip();

  QPointer<QWidget> widget_;
  vcl::Bridge* bridge_ = nullptr;
  TWinControl* parent_ = nullptr;
  int left_ = 0;
  int top_ = 0;
  int width_ = 0;
  int height_ = 0;
  TAlign align_ = alNone;
  bool visible_ = true;
  bool enabled_ = true;
  AnsiString caption_;
  AnsiString hint_;
  bool showHint_ = false;
  bool parentShowHint_ = true;
  TFont font_;
  bool parentFont_ = true;
  TColor color_ = clBtnFace;
  bool parentColor_ = false;
  TPopupMenu* popupMenu_ = nullptr;
  bool pressed_ = false;
};

// A control without a window of its own on the platform (labels, tool
// buttons, images): it never takes the focus.
class TGraphicControl : public TControl {
  VCL_CLASS(TGraphicControl)

 public:
  using TControl::TControl;
};

class TWinControl : public TControl {
  VCL_CLASS(TWinControl)

 public:
  explicit TWinControl(TComponent* owner);
  ~TWinControl() override;

  int ControlCount() const { return static_cast<int>(controls_.size()); }
  TControl* Controls(int index) const { return controls_.at(static_cast<size_t>(index)); }
  // The widget that holds the children.
  virtual QWidget* ClientWidget() const { return Widget(); }
  win32::HWND Handle() const { return const_cast<TWinControl*>(this); }

  bool Focused() const;
  bool CanFocus() const;
  virtual void SetFocus();
  int TabOrder() const { return tabOrder_; }
  void SetTabOrder(int order) { tabOrder_ = order; }
  bool TabStop() const { return tabStop_; }
  void SetTabStop(bool v);

  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;
  TKeyEvent OnKeyDown;
  TKeyEvent OnKeyUp;
  TKeyPressEvent OnKeyPress;

  // Lays out the aligned children in the client area.
  virtual void AlignControls();
  void DisableAlign() { ++alignDisabled_; }
  void EnableAlign();

  // Key handling: each fires its event; a key set to 0 is consumed.
  virtual void DoKeyDown(win32::WORD& key, TShiftState shift);
  virtual void DoKeyPress(char& key);
  virtual void DoKeyUp(win32::WORD& key, TShiftState shift);
  virtual void DoEnter();
  virtual void DoExit();

 protected:
  virtual void InsertControl(TControl* control);
  virtual void RemoveControl(TControl* control);
  // A child's visibility, size or alignment changed.
  virtual void ControlChanged(TControl* control);
  // The area the aligned children share.
  virtual TRect AlignRect() const { return ClientRect(); }
  void FontChanged() override;
  void ColorChanged() override;
  void ShowingChanged() override;
  void HintChanged() override;
  void BoundsChanged() override;

 private:
  friend class TControl;
  std::vector<TControl*> controls_;
  int alignDisabled_ = 0;
  bool aligning_ = false;
  int tabOrder_ = 0;
  bool tabStop_ = false;
};

// A control that paints itself through OnPaint-like hooks.
class TCustomControl : public TWinControl {
  VCL_CLASS(TCustomControl)

 public:
  explicit TCustomControl(TComponent* owner);
  TCanvas* Canvas() { return &canvas_; }

 protected:
  // Paints the control; the canvas is bound to the widget meanwhile.
  virtual void Paint() {}

 private:
  friend class vcl::Bridge;
  TCanvas canvas_;

 public:
  // Called by the widget's paint event.
  void PaintWith(QPainter* painter);
};

// The form of a control (null when it sits on none).
TCustomForm* GetParentForm(const TControl* control);

// A control of a form built in code: named, owned by owner, placed on
// parent at the given bounds.
template <class T>
T* MakeControl(TComponent* owner, TWinControl* parent, const AnsiString& name, int left, int top, int width, int height) {
  auto* c = new T(owner);
  c->SetName(name);
  c->SetParent(parent);
  c->SetBounds(left, top, width, height);
  return c;
}
