/*
 * Connects Qt widgets to the control layer. Each TControl attaches a QWidget tagged with a
 * property pointing back to it, and a Bridge event filter turns the widget's mouse, key, focus and
 * context-menu events into the control's Do* handlers, translating Qt keys to virtual-key codes.
 * TControl keeps its own bounds, visibility, font, colour and hint and pushes them to the widget.
 * Inherited font, colour and hint flow from a TWinControl down its controls list. TWinControl also
 * lays out aligned children, and TCustomControl paints through a canvas bound to a Qt painter.
 */
#include "vcl/Controls.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>

#include "vcl/Forms.h"
#include "vcl/Menus.h"
#include "vcl/QtText.h"

using namespace win32;
using vcl::ToQt;

namespace vcl {

namespace {
// Name of the dynamic Qt property in which AttachWidget stores the control pointer; ControlOf
// reads it and the TControl destructor clears it.
const char* const kControlProperty = "vcl.control";
}

// Routes the Qt events of a control's widgets to the control.
class Bridge : public QObject {
 public:
  explicit Bridge(TControl* control) : control_(control) {}
  // Once detached, eventFilter ignores every event. BeforeDestruction and the destructor call this
  // before the control's state is torn down.
  void Detach() { control_ = nullptr; }
  TControl* Control() const { return control_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool Mouse(QWidget* w, QMouseEvent* e);
  bool Key(QWidget* w, QKeyEvent* e, bool press);
  TControl* control_;
  // Set while Key resends a changed key event, so the filter lets that event through untouched.
  bool resending_ = false;
  // The last mouse event handled: a child widget that ignores one passes it
  // on to its parent, where the control must not see it a second time.
  QEvent::Type lastMouseType_ = QEvent::None;
  quint64 lastMouseTime_ = 0;
  QPointF lastMouseAt_;
};

// Climbs from the widget through its parents, so an inner widget of a control resolves to that
// control; a property holding null is passed over and the climb goes on.
TControl* ControlOf(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    const QVariant v = w->property(kControlProperty);
    if (v.isValid()) {
      if (auto* c = static_cast<TControl*>(v.value<void*>())) return c;
    }
  }
  return nullptr;
}

TShiftState ShiftStateOf(Qt::KeyboardModifiers m, Qt::MouseButtons b) {
  TShiftState s;
  if (m & Qt::ShiftModifier) s << ssShift;
  if (m & Qt::AltModifier) s << ssAlt;
  if (m & Qt::ControlModifier) s << ssCtrl;
  if (b & Qt::LeftButton) s << ssLeft;
  if (b & Qt::RightButton) s << ssRight;
  if (b & Qt::MiddleButton) s << ssMiddle;
  return s;
}

namespace {

struct KeyPair {
  int qt;
  WORD vk;
};

// Qt keys with no range rule in QtKeyToVK. Backtab and Tab both give VK_TAB, and Return and Enter
// both give VK_RETURN; VKToQtKey takes the first match, so it returns Key_Tab and Key_Return.
constexpr KeyPair kKeys[] = {
    {Qt::Key_Backspace, VK_BACK}, {Qt::Key_Tab, VK_TAB},        {Qt::Key_Backtab, VK_TAB},
    {Qt::Key_Return, VK_RETURN},  {Qt::Key_Enter, VK_RETURN},   {Qt::Key_Shift, VK_SHIFT},
    {Qt::Key_Control, VK_CONTROL}, {Qt::Key_Alt, VK_MENU},      {Qt::Key_Pause, VK_PAUSE},
    {Qt::Key_CapsLock, VK_CAPITAL}, {Qt::Key_Escape, VK_ESCAPE}, {Qt::Key_Space, VK_SPACE},
    {Qt::Key_PageUp, VK_PRIOR},   {Qt::Key_PageDown, VK_NEXT},  {Qt::Key_End, VK_END},
    {Qt::Key_Home, VK_HOME},      {Qt::Key_Left, VK_LEFT},      {Qt::Key_Up, VK_UP},
    {Qt::Key_Right, VK_RIGHT},    {Qt::Key_Down, VK_DOWN},      {Qt::Key_Insert, VK_INSERT},
    {Qt::Key_Delete, VK_DELETE},  {Qt::Key_Semicolon, 0xBA},    {Qt::Key_Equal, 0xBB},
    {Qt::Key_Comma, 0xBC},        {Qt::Key_Minus, 0xBD},        {Qt::Key_Period, 0xBE},
    {Qt::Key_Slash, 0xBF},        {Qt::Key_QuoteLeft, 0xC0},    {Qt::Key_BracketLeft, 0xDB},
    {Qt::Key_Backslash, 0xDC},    {Qt::Key_BracketRight, 0xDD}, {Qt::Key_Apostrophe, 0xDE},
    {Qt::Key_Asterisk, VK_MULTIPLY}, {Qt::Key_Plus, VK_ADD},
};

}  // namespace

// Letters, digits and F-keys map by offset: Key_C gives 'A' + 2 = 'C', and Key_F3 gives VK_F1 + 2.
// With the keypad modifier, digits, minus, period and slash give numpad codes instead. An
// unmatched key gives 0.
WORD QtKeyToVK(int key, Qt::KeyboardModifiers m) {
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<WORD>('A' + (key - Qt::Key_A));
  if (key >= Qt::Key_0 && key <= Qt::Key_9) {
    if (m & Qt::KeypadModifier) return static_cast<WORD>(VK_NUMPAD0 + (key - Qt::Key_0));
    return static_cast<WORD>('0' + (key - Qt::Key_0));
  }
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return static_cast<WORD>(VK_F1 + (key - Qt::Key_F1));
  if ((m & Qt::KeypadModifier) && key == Qt::Key_Minus) return VK_SUBTRACT;
  if ((m & Qt::KeypadModifier) && key == Qt::Key_Period) return VK_DECIMAL;
  if ((m & Qt::KeypadModifier) && key == Qt::Key_Slash) return VK_DIVIDE;
  for (const KeyPair& k : kKeys)
    if (k.qt == key) return k.vk;
  return 0;
}

// Numpad codes fold back to the plain Qt digit and operator keys, so the keypad distinction is
// lost; an unknown code gives 0.
int VKToQtKey(WORD vk) {
  if (vk >= 'A' && vk <= 'Z') return Qt::Key_A + (vk - 'A');
  if (vk >= '0' && vk <= '9') return Qt::Key_0 + (vk - '0');
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) return Qt::Key_0 + (vk - VK_NUMPAD0);
  if (vk >= VK_F1 && vk <= VK_F1 + 23) return Qt::Key_F1 + (vk - VK_F1);
  if (vk == VK_SUBTRACT) return Qt::Key_Minus;
  if (vk == VK_DECIMAL) return Qt::Key_Period;
  if (vk == VK_DIVIDE) return Qt::Key_Slash;
  for (const KeyPair& k : kKeys)
    if (k.vk == vk) return k.qt;
  return 0;
}

void PaintWidget::paintEvent(QPaintEvent*) {
  if (!paint) return;
  QPainter p(this);
  Guard([&] { paint(&p); });
}

// "Save|Saves the file" gives "Save"; a hint without '|' is returned whole.
AnsiString ShortHint(const AnsiString& hint) {
  const size_t bar = hint.find('|');
  return bar == AnsiString::npos ? hint : hint.substr(0, bar);
}

// "Save && E&xit" gives "Save & Exit", and a lone '&' at the end is dropped. A DBCS lead byte
// copies its trail byte unchecked, so a trail byte that equals '&' is not taken as a marker.
AnsiString StripAccel(const AnsiString& caption) {
  AnsiString out;
  out.reserve(caption.size());
  for (size_t i = 0; i < caption.size(); ++i) {
    const char c = caption[i];
    if (IsDBCSLeadByte(static_cast<unsigned char>(c)) && i + 1 < caption.size()) {
      out += c;
      out += caption[++i];
      continue;
    }
    if (c == '&') {
      if (i + 1 < caption.size() && caption[i + 1] == '&') {
        out += '&';
        ++i;
      }
      continue;
    }
    out += c;
  }
  return out;
}

// Returns false in every case, so the widget still handles the event after the control's handlers
// have seen it.
bool Bridge::Mouse(QWidget* w, QMouseEvent* e) {
  if (e->type() == lastMouseType_ && e->timestamp() == lastMouseTime_ && e->globalPosition() == lastMouseAt_)
    return false;
  lastMouseType_ = e->type();
  lastMouseTime_ = e->timestamp();
  lastMouseAt_ = e->globalPosition();
  TControl* c = control_;
  // Mouse positions are client coordinates.
  auto* wc = dynamic_cast<TWinControl*>(c);
  QWidget* cw = wc ? wc->ClientWidget() : c->Widget();
  if (!cw) return false;
  // An event on an inner widget is mapped through global coordinates into the client widget, so x
  // and y stay relative to the client area.
  const QPoint p = w == cw ? e->position().toPoint() : cw->mapFromGlobal(w->mapToGlobal(e->position().toPoint()));
  TShiftState shift = ShiftStateOf(e->modifiers(), e->buttons());
  const TMouseButton button =
      e->button() == Qt::RightButton ? mbRight : (e->button() == Qt::MiddleButton ? mbMiddle : mbLeft);
  switch (e->type()) {
    case QEvent::MouseButtonPress:
      Guard([&] { c->DoMouseDown(button, shift, p.x(), p.y()); });
      break;
    case QEvent::MouseButtonRelease:
      Guard([&] { c->DoMouseUp(button, shift, p.x(), p.y()); });
      break;
    case QEvent::MouseButtonDblClick:
      // A double click arrives as a mouse down carrying ssDouble. DoMouseDown does not count that
      // as a press, so the release after it gives no Click. OnDblClick follows only for the left
      // button, and only if the mouse-down handler did not detach the control.
      shift << ssDouble;
      Guard([&] {
        c->DoMouseDown(button, shift, p.x(), p.y());
        if (button == mbLeft && control_) c->DoDblClick();
      });
      break;
    case QEvent::MouseMove:
      Guard([&] { c->DoMouseMove(shift, p.x(), p.y()); });
      break;
    default:
      break;
  }
  return false;
}

bool Bridge::Key(QWidget* w, QKeyEvent* e, bool press) {
  if (resending_) return false;
  auto* wc = dynamic_cast<TWinControl*>(control_);
  // Only the focused widget's own delivery is handled, so a key that propagates to parent widgets
  // is not handled again.
  if (!wc || w != QApplication::focusWidget()) return false;
  WORD key = QtKeyToVK(e->key(), e->modifiers());
  const TShiftState shift = ShiftStateOf(e->modifiers());
  bool eat = false;
  // On release the form sees the key first when KeyPreview is on. Zeroing the key skips the
  // control's handler and returns true, so the widget never gets the release.
  if (!press) {
    if (key == 0) return false;
    Guard([&] {
      TCustomForm* form = wc->ParentForm();
      if (form && form != wc && form->KeyPreview()) form->DoKeyUp(key, shift);
      if (key != 0) wc->DoKeyUp(key, shift);
    });
    return key == 0;
  }
  const AnsiString text = vcl::FromQt(e->text());
  // Delete is a key, never a character (Qt's text for it is DEL).
  char ch = text.size() == 1 && e->key() != Qt::Key_Delete ? text[0] : 0;
  const char original = ch;
  // The order is form KeyDown, control KeyDown, form KeyPress, control KeyPress; form handlers run
  // only with KeyPreview and when the form is not the control itself. Zeroing the key or the
  // character stops the later steps and eats the event. A key that maps to 0 still delivers its
  // character.
  Guard([&] {
    TCustomForm* form = wc->ParentForm();
    const bool preview = form && form != wc && form->KeyPreview();
    if (key != 0) {
      if (preview) form->DoKeyDown(key, shift);
      if (key != 0 && control_) wc->DoKeyDown(key, shift);
      if (key == 0) eat = true;
    }
    if (!eat && ch != 0 && control_) {
      if (preview) form->DoKeyPress(ch);
      if (ch != 0 && control_) wc->DoKeyPress(ch);
      if (ch == 0) eat = true;
    }
  });
  if (eat || !control_) return true;
  if (ch != original) {
    // The handler changed the character: the widget gets the new one.
    const QString t = ToQt(AnsiString(1, ch));
    int qkey = e->key();
    // The resent key code follows the new character when it is a letter or digit: turning 'a' into
    // 'b' sends Key_B with text "b".
    if (t.size() == 1 && t[0].isLetterOrNumber()) qkey = t[0].toUpper().unicode();
    QKeyEvent changed(e->type(), qkey, e->modifiers(), t, e->isAutoRepeat(), static_cast<ushort>(e->count()));
    // resending_ keeps Key away from the resent event. Returning true keeps the original event
    // from the widget.
    resending_ = true;
    QCoreApplication::sendEvent(w, &changed);
    resending_ = false;
    return true;
  }
  return false;
}

bool Bridge::eventFilter(QObject* watched, QEvent* event) {
  TControl* c = control_;
  // Nothing is dispatched once the control is detached, or once it or any owner above it is being
  // destroyed.
  if (!c || c->Destroying() || !watched->isWidgetType()) return false;
  auto* w = static_cast<QWidget*>(watched);
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
      return Mouse(w, static_cast<QMouseEvent*>(event));
    case QEvent::KeyPress:
      return Key(w, static_cast<QKeyEvent*>(event), true);
    case QEvent::KeyRelease:
      return Key(w, static_cast<QKeyEvent*>(event), false);
    case QEvent::FocusIn: {
      auto* wc = dynamic_cast<TWinControl*>(c);
      const auto reason = static_cast<QFocusEvent*>(event)->reason();
      // Focus arriving from a popup is ignored. Otherwise the parent form's FocusEntered gets the
      // control, as it does in SetFocus.
      if (wc && reason != Qt::PopupFocusReason) {
        if (TCustomForm* form = wc->ParentForm(); form && form != wc) Guard([&] { form->FocusEntered(wc); });
      }
      return false;
    }
    case QEvent::ContextMenu: {
      if (!c->Enabled()) return false;
      const auto* context = static_cast<QContextMenuEvent*>(event);
      // A disabled control gets no context menu. OnContextPopup may set handled to take the event;
      // otherwise the PopupMenu, if any, opens at the global position and the event is consumed.
      if (c->OnContextPopup) {
        bool handled = false;
        Guard([&] { c->OnContextPopup(c, TPoint(context->pos().x(), context->pos().y()), handled); });
        if (handled) return true;
      }
      TPopupMenu* menu = c->PopupMenu();
      if (!menu) return false;
      const QPoint global = context->globalPos();
      Guard([&] { menu->Popup(global.x(), global.y()); });
      return true;
    }
    default:
      return false;
  }
}

}  // namespace vcl

// --- TControl ----------------------------------------------------------------

TControl::TControl(TComponent* owner) : TComponent(owner) {
  // A font change not made by ParentFontChanged turns ParentFont off. ParentFontChanged sets
  // updatingFont_ around its copy so the flag survives.
  font_.OnChange = [this] {
    if (!updatingFont_) parentFont_ = false;
    FontChanged();
  };
}

TControl::~TControl() {
  // Owned components go first, while the widgets they sit in still exist.
  DestroyComponents();
  if (bridge_) {
    bridge_->Detach();
    delete bridge_;  // an event filter removes itself from the widgets it watched
    bridge_ = nullptr;
  }
  if (parent_) parent_->RemoveControl(this);
  parent_ = nullptr;
  if (widget_) {
    // Clearing the property stops ControlOf from resolving this widget or its children to the
    // dying control.
    widget_->setProperty(vcl::kControlProperty, QVariant());
    delete widget_.data();
  }
}

// Stops event dispatch as soon as Free begins, before owned components or widgets are torn down.
void TControl::BeforeDestruction() {
  if (bridge_) bridge_->Detach();
  TComponent::BeforeDestruction();
}

// Widgets of controls other than forms start hidden; SetParent shows them through ShowingChanged.
void TControl::AttachWidget(QWidget* widget) {
  widget_ = widget;
  widget->setProperty(vcl::kControlProperty, QVariant::fromValue(static_cast<void*>(this)));
  if (!bridge_) bridge_ = new vcl::Bridge(this);
  widget->installEventFilter(bridge_);
  widget->setFont(font_.ToQFont());
  if (!dynamic_cast<TCustomForm*>(this)) widget->hide();
}

// Does nothing if AttachWidget has not yet created the bridge.
void TControl::AttachSubWidget(QWidget* widget) {
  if (bridge_) widget->installEventFilter(bridge_);
}

// With a new parent, the widget moves into the parent's client widget, then inherited font and
// colour, geometry, tooltip, visibility and alignment are reapplied in that order. With none, the
// widget is hidden and loses its Qt parent.
void TControl::SetParent(TWinControl* parent) {
  if (parent == parent_) return;
  if (parent_) parent_->RemoveControl(this);
  parent_ = parent;
  if (!parent) {
    if (widget_) {
      widget_->hide();
      widget_->setParent(nullptr);
    }
    return;
  }
  parent->InsertControl(this);
  if (widget_) widget_->setParent(parent->ClientWidget());
  if (parentFont_) ParentFontChanged();
  if (parentColor_) ParentColorChanged();
  ApplyGeometry();
  ApplyToolTip();
  ShowingChanged();
  RequestAlign();
}

// Negative sizes clamp to 0, and an unchanged rectangle does nothing. OnResize fires only when
// width or height changed, after the parent has realigned; a move alone gives none.
void TControl::SetBounds(int left, int top, int width, int height) {
  width = std::max(0, width);
  height = std::max(0, height);
  if (left == left_ && top == top_ && width == width_ && height == height_) return;
  const bool sized = width != width_ || height != height_;
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  ApplyGeometry();
  BoundsChanged();
  RequestAlign();
  if (sized) DoResize();
}

void TControl::ApplyGeometry() {
  if (widget_ && parent_) widget_->setGeometry(left_, top_, width_, height_);
}

void TControl::BoundsChanged() {}

void TControl::SetAlign(TAlign align) {
  if (align == align_) return;
  align_ = align;
  RequestAlign();
}

void TControl::RequestAlign() {
  if (parent_) parent_->ControlChanged(this);
}

void TControl::SetVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  ShowingChanged();
  RequestAlign();
}

bool TControl::Showing() const { return visible_ && parent_ && parent_->Showing(); }

void TControl::ShowingChanged() {
  // Shows the widget whenever Visible is set and a parent exists. Qt itself keeps a child of a
  // hidden widget from appearing.
  if (widget_) widget_->setVisible(visible_ && parent_ != nullptr);
}

void TControl::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  EnabledChanged();
}

void TControl::EnabledChanged() {
  if (widget_) widget_->setEnabled(enabled_);
}

void TControl::SetCaption(const AnsiString& caption) {
  if (caption == caption_) return;
  caption_ = caption;
  TextChanged();
}

void TControl::SetTextValue(const AnsiString& text) { SetCaption(text); }

void TControl::SetHint(const AnsiString& hint) {
  if (hint == hint_) return;
  hint_ = hint;
  ApplyToolTip();
}

bool TControl::ShowHint() const {
  if (parentShowHint_) return parent_ ? parent_->ShowHint() : showHint_;
  return showHint_;
}

// ParentShowHint is always dropped, even when the value is unchanged, so the tooltip comes from
// the control's own flag. Children hear of it only on a real change.
void TControl::SetShowHint(bool show) {
  parentShowHint_ = false;
  if (show == showHint_) {
    ApplyToolTip();
    return;
  }
  showHint_ = show;
  ApplyToolTip();
  HintChanged();
}

void TControl::SetParentShowHint(bool v) {
  if (v == parentShowHint_) return;
  parentShowHint_ = v;
  ApplyToolTip();
  HintChanged();
}

void TControl::ParentShowHintChanged() {
  if (!parentShowHint_) return;
  ApplyToolTip();
  HintChanged();
}

void TControl::HintChanged() {}

// The tooltip is the short hint while ShowHint is on, otherwise empty; an unchanged tooltip
// returns early.
void TControl::ApplyToolTip() {
  if (!widget_) return;
  const QString tip = ShowHint() && !hint_.empty() ? ToQt(vcl::ShortHint(hint_)) : QString();
  if (widget_->toolTip() == tip) return;
  widget_->setToolTip(tip);
  // A hint changed under the mouse shows at once, as the hint window follows
  // the control under the mouse.
  if (widget_->isVisible() && widget_->underMouse()) {
    if (tip.isEmpty())
      QToolTip::hideText();
    else
      QToolTip::showText(QCursor::pos(), tip, widget_);
  }
}

void TControl::SetParentFont(bool v) {
  if (v == parentFont_) return;
  parentFont_ = v;
  if (v) ParentFontChanged();
}

// The copy is made under updatingFont_, so the font change keeps ParentFont set.
void TControl::ParentFontChanged() {
  if (!parentFont_ || !parent_) return;
  updatingFont_ = true;
  font_.Assign(*parent_->Font());
  updatingFont_ = false;
}

void TControl::FontChanged() {
  if (!widget_) return;
  widget_->setFont(font_.ToQFont());
  QPalette pal = widget_->palette();
  const QColor c = vcl::ToQColor(font_.Color());
  // The font colour is the enabled look only: disabled text keeps the
  // style's grey.
  for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
    pal.setColor(g, QPalette::WindowText, c);
    pal.setColor(g, QPalette::Text, c);
    pal.setColor(g, QPalette::ButtonText, c);
  }
  widget_->setPalette(pal);
}

// Any explicit colour turns ParentColor off, even the current one.
void TControl::SetColor(TColor color) {
  parentColor_ = false;
  if (color == color_) return;
  color_ = color;
  ColorChanged();
}

void TControl::SetParentColor(bool v) {
  if (v == parentColor_) return;
  parentColor_ = v;
  if (v) ParentColorChanged();
}

// ColorChanged runs only when the colour really differs, so an unchanged parent colour stops the
// walk down the tree.
void TControl::ParentColorChanged() {
  if (!parentColor_ || !parent_) return;
  if (color_ == parent_->Color()) return;
  color_ = parent_->Color();
  ColorChanged();
}

void TControl::ColorChanged() {}

void TControl::Click() {
  if (OnClick) OnClick(this);
}

// pressed_ marks a plain left press, so DoMouseUp can tell a click from a release whose press
// began elsewhere.
void TControl::DoMouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (button == mbLeft && !shift.Contains(ssDouble)) pressed_ = true;
  if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
}

void TControl::DoMouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  const bool wasPressed = pressed_;
  if (button == mbLeft) pressed_ = false;
  if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
  // A Click needs a left release after a plain left press, ClickOnMouseUp, a point inside
  // 0..width-1 by 0..height-1, and no destruction started by OnMouseUp. On a 100 by 20 control, a
  // release at (100, 5) gives no Click.
  if (button == mbLeft && wasPressed && ClickOnMouseUp() && x >= 0 && y >= 0 && x < width_ && y < height_ &&
      !Destroying())
    Click();
}

void TControl::DoMouseMove(TShiftState shift, int x, int y) {
  if (OnMouseMove) OnMouseMove(this, shift, x, y);
}

void TControl::DoDblClick() {
  if (OnDblClick) OnDblClick(this);
}

void TControl::DoResize() {
  if (OnResize) OnResize(this);
}

// A scroll area paints its contents in its viewport, which an update of the
// area itself does not reach; its frame needs no repaint, and updating it
// would make the form beneath paint too.
void TControl::Repaint() {
  if (!widget_) return;
  if (auto* area = qobject_cast<QAbstractScrollArea*>(widget_.data()))
    area->viewport()->repaint();
  else
    widget_->repaint();
}

// Schedules a later paint instead of painting at once; a scroll area updates its viewport, as in
// Repaint.
void TControl::Invalidate() {
  if (!widget_) return;
  if (auto* area = qobject_cast<QAbstractScrollArea*>(widget_.data()))
    area->viewport()->update();
  else
    widget_->update();
}

void TControl::Update() { Repaint(); }

void TControl::BringToFront() {
  if (widget_) widget_->raise();
}

void TControl::SendToBack() {
  if (widget_) widget_->lower();
}

TPoint TControl::ClientToScreen(const TPoint& p) const {
  if (!widget_) return p;
  const QPoint g = widget_->mapToGlobal(QPoint(p.x, p.y));
  return TPoint(g.x(), g.y());
}

TPoint TControl::ScreenToClient(const TPoint& p) const {
  if (!widget_) return p;
  const QPoint l = widget_->mapFromGlobal(QPoint(p.x, p.y));
  return TPoint(l.x(), l.y());
}

// Builds a TMessage, runs it through Dispatch and returns the Result the handlers leave in it. At
// this level Dispatch goes straight to a DefaultHandler that does nothing.
LRESULT TControl::Perform(UINT msg, WPARAM wParam, LPARAM lParam) {
  TMessage m;
  m.Msg = msg;
  m.WParam = wParam;
  m.LParam = lParam;
  Dispatch(m);
  return m.Result;
}

void TControl::Dispatch(TMessage& message) { DefaultHandler(message); }

void TControl::DefaultHandler(TMessage&) {}

TCustomForm* TControl::ParentForm() const { return GetParentForm(this); }

// Climbs to the topmost parent and returns it only if it is a form; a null control gives null.
TCustomForm* GetParentForm(const TControl* control) {
  const TControl* c = control;
  while (c && c->Parent()) c = c->Parent();
  return const_cast<TCustomForm*>(dynamic_cast<const TCustomForm*>(c));
}

// --- TWinControl -------------------------------------------------------------

TWinControl::TWinControl(TComponent* owner) : TControl(owner) {}

// Clears each child's parent pointer directly rather than through RemoveControl, so no realignment
// runs on the dying parent.
TWinControl::~TWinControl() {
  if (TCustomForm* form = ParentForm(); form && form != this) form->ControlDestroyed(this);
  for (TControl* c : controls_) c->parent_ = nullptr;
  controls_.clear();
}

// Duplicates are ignored. Insertion order breaks ties in AlignControls.
void TWinControl::InsertControl(TControl* control) {
  if (std::find(controls_.begin(), controls_.end(), control) == controls_.end()) controls_.push_back(control);
}

void TWinControl::RemoveControl(TControl* control) {
  auto it = std::find(controls_.begin(), controls_.end(), control);
  if (it == controls_.end()) return;
  controls_.erase(it);
  if (control->align_ != alNone && control->visible_) AlignControls();
}

void TWinControl::ControlChanged(TControl* control) {
  if (control->Align() != alNone) AlignControls();
}

// Alignment is disabled by count. Each call undoes one level, only the call reaching zero
// realigns, and calls at zero do nothing.
void TWinControl::EnableAlign() {
  if (alignDisabled_ > 0 && --alignDisabled_ == 0) AlignControls();
}

// Visible aligned children are placed side by side: top, bottom, left, right, then client, each
// taking a strip off AlignRect. aligning_ stops the child SetBounds calls from re-entering through
// ControlChanged.
void TWinControl::AlignControls() {
  if (alignDisabled_ > 0 || aligning_ || Destroying()) return;
  aligning_ = true;
  TRect r = AlignRect();
  auto place = [&](TAlign which) {
    std::vector<std::pair<int, TControl*>> list;
    for (size_t i = 0; i < controls_.size(); ++i) {
      TControl* c = controls_[i];
      if (c->align_ == which && c->visible_) list.emplace_back(static_cast<int>(i), c);
    }
    // Controls on one side are ordered by position, nearest that side first. Two alBottom controls
    // at tops 50 and 70, both 10 high, get keys -60 and -80, so the one at 70 goes first, against
    // the bottom edge.
    auto key = [which](TControl* c) {
      switch (which) {
        case alTop: return c->top_;
        case alBottom: return -(c->top_ + c->height_);
        case alLeft: return c->left_;
        case alRight: return -(c->left_ + c->width_);
        default: return 0;
      }
    };
    std::stable_sort(list.begin(), list.end(),
                     [&](const auto& a, const auto& b) { return key(a.second) < key(b.second); });
    for (auto& [index, c] : list) {
      (void)index;
      // With AlignRect (0,0)-(200,100), an alTop control 20 high gets (0,0,200,20) and Top becomes
      // 20; an alLeft control 50 wide then gets (0,20,50,80).
      switch (which) {
        case alTop:
          c->SetBounds(r.Left, r.Top, r.Width(), c->height_);
          r.Top += c->height_;
          break;
        case alBottom:
          c->SetBounds(r.Left, r.Bottom - c->height_, r.Width(), c->height_);
          r.Bottom -= c->height_;
          break;
        case alLeft:
          c->SetBounds(r.Left, r.Top, c->width_, r.Height());
          r.Left += c->width_;
          break;
        case alRight:
          c->SetBounds(r.Right - c->width_, r.Top, c->width_, r.Height());
          r.Right -= c->width_;
          break;
        case alClient:
          // Every alClient control gets the same remaining rect, clamped to a non-negative size
          // when opposite strips overlap.
          c->SetBounds(r.Left, r.Top, std::max(0, r.Width()), std::max(0, r.Height()));
          break;
        default:
          break;
      }
    }
  };
  place(alTop);
  place(alBottom);
  place(alLeft);
  place(alRight);
  place(alClient);
  aligning_ = false;
}

void TWinControl::BoundsChanged() { AlignControls(); }

void TWinControl::FontChanged() {
  TControl::FontChanged();
  for (TControl* c : controls_) c->ParentFontChanged();
}

void TWinControl::ColorChanged() {
  if (QWidget* w = Widget()) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, vcl::ToQColor(Color()));
    w->setPalette(pal);
  }
  for (TControl* c : controls_) c->ParentColorChanged();
}

void TWinControl::ShowingChanged() { TControl::ShowingChanged(); }

void TWinControl::HintChanged() {
  for (TControl* c : controls_) c->ParentShowHintChanged();
}

// Focus held by an inner widget of this control also counts.
bool TWinControl::Focused() const {
  QWidget* f = QApplication::focusWidget();
  return f && Widget() && (f == Widget() || Widget()->isAncestorOf(f));
}

bool TWinControl::CanFocus() const {
  for (const TControl* c = this; c; c = c->Parent())
    if (!c->Visible() || !c->Enabled()) return false;
  return true;
}

void TWinControl::SetFocus() {
  if (QWidget* w = Widget()) {
    // The form is told before Qt moves focus; the FocusIn that follows may reach FocusEntered
    // again through the bridge.
    if (TCustomForm* form = ParentForm(); form && form != this) form->FocusEntered(this);
    w->setFocus(Qt::OtherFocusReason);
  }
}

// Without TabStop the widget still takes focus by click but not by Tab. The policy is applied only
// to a widget that already exists.
void TWinControl::SetTabStop(bool v) {
  tabStop_ = v;
  if (QWidget* w = Widget()) {
    if (!v)
      w->setFocusPolicy(Qt::ClickFocus);
    else
      w->setFocusPolicy(Qt::StrongFocus);
  }
}

void TWinControl::DoKeyDown(WORD& key, TShiftState shift) {
  if (OnKeyDown) OnKeyDown(this, key, shift);
}

void TWinControl::DoKeyPress(char& key) {
  if (OnKeyPress) OnKeyPress(this, key);
}

void TWinControl::DoKeyUp(WORD& key, TShiftState shift) {
  if (OnKeyUp) OnKeyUp(this, key, shift);
}

void TWinControl::DoEnter() {
  if (OnEnter) OnEnter(this);
}

void TWinControl::DoExit() {
  if (OnExit) OnExit(this);
}

// --- TCustomControl ------------------------------------------------------------

TCustomControl::TCustomControl(TComponent* owner) : TWinControl(owner) {}

// Loads the control's font and colour into the canvas and binds the painter only around Paint.
void TCustomControl::PaintWith(QPainter* painter) {
  canvas_.BindPainter(painter);
  canvas_.Font()->Assign(*Font());
  canvas_.Brush()->SetColor(Color());
  Paint();
  canvas_.BindPainter(nullptr);
}
