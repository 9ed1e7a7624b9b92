/*
 * Wraps Qt widgets as class-library controls: labels, buttons, check boxes, radio buttons, group
 * boxes, combo boxes, list boxes, single-line edits and memos. Combo and list boxes keep their
 * items in TControlStrings, which reports each insert, delete, text change and clear to a listener
 * the control supplies; the control then mirrors that change into its Qt widget. Qt signals reach
 * the controls through lambdas that mostly skip work while the control is being destroyed and run
 * its event methods inside Guard. Setters that change state from code usually block the widget's
 * signals and then fire the event method themselves, so the event runs once. Text crosses to and
 * from Qt through ToQt and FromQt.
 */
#include "vcl/StdCtrls.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QStylePainter>
#include <QTextBlock>
#include <QTextCursor>
#include <algorithm>

#include "vcl/Forms.h"
#include "vcl/QtText.h"

using namespace win32;
using vcl::FromQt;
using vcl::Guard;
using vcl::ToQt;

// --- TControlStrings -----------------------------------------------------------

void TControlStrings::Check(int index, bool allowEnd) const {
  // Valid indexes are 0..n-1, or 0..n when allowEnd is set for inserting at the end; with 3 items
  // Get(3) reaches ListError and Insert(3) passes.
  const int n = GetCount();
  if (index < 0 || index > n || (!allowEnd && index == n)) ListError(index);
}

AnsiString TControlStrings::Get(int index) const {
  Check(index, false);
  return items_[static_cast<size_t>(index)].text;
}

void TControlStrings::Put(int index, const AnsiString& s) {
  Check(index, false);
  items_[static_cast<size_t>(index)].text = s;
  // The listener rereads the text at index, so the item is stored before it is told.
  listener_(Changed, index);
}

TObject* TControlStrings::GetObject(int index) const {
  Check(index, false);
  return items_[static_cast<size_t>(index)].obj;
}

// The widgets show only text, so a new object is not reported to the listener.
void TControlStrings::PutObject(int index, TObject* obj) {
  Check(index, false);
  items_[static_cast<size_t>(index)].obj = obj;
}

void TControlStrings::Insert(int index, const AnsiString& s) { InsertObject(index, s, nullptr); }

void TControlStrings::InsertObject(int index, const AnsiString& s, TObject* obj) {
  Check(index, true);
  // The item goes in before Inserted is reported, because the listener reads the new text back
  // through its index.
  items_.insert(items_.begin() + index, Item{s, obj});
  listener_(Inserted, index);
}

int TControlStrings::Add(const AnsiString& s) { return AddObject(s, nullptr); }

int TControlStrings::AddObject(const AnsiString& s, TObject* obj) {
  int index = GetCount();
  // A sorted list puts the new item after every item that compares less than or equal to it, so
  // equal texts keep the order they came in. With "a" and "c", adding "b": "a" <= "b" moves on to
  // 1, "c" > "b" stops there, so "b" goes to index 1, which is returned.
  if (sorted_) {
    index = 0;
    while (index < GetCount() && AnsiCompareText(items_[static_cast<size_t>(index)].text, s) <= 0) ++index;
  }
  InsertObject(index, s, obj);
  return index;
}

void TControlStrings::Delete(int index) {
  Check(index, false);
  items_.erase(items_.begin() + index);
  listener_(Deleted, index);
}

void TControlStrings::Clear() {
  // An empty list reports nothing; otherwise one Cleared with index -1 tells the widget to drop
  // everything.
  if (items_.empty()) return;
  items_.clear();
  listener_(Cleared, -1);
}

void TControlStrings::SetSorted(bool sorted) {
  if (sorted == sorted_) return;
  sorted_ = sorted;
  // Turning sorting off keeps the present order; only turning it on reorders.
  if (!sorted) return;
  std::vector<Item> all = items_;
  // A stable sort on a copy keeps equal texts in their old order.
  std::stable_sort(all.begin(), all.end(),
                   [](const Item& a, const Item& b) { return AnsiCompareText(a.text, b.text) < 0; });
  // Clear reports Cleared, then each sorted item is pushed back and reported as Inserted at the
  // new end, so the widget is rebuilt in sorted order without AddObject searching again.
  Clear();
  for (const Item& it : all) {
    items_.push_back(it);
    listener_(Inserted, GetCount() - 1);
  }
}

// --- TCustomLabel ---------------------------------------------------------------

TCustomLabel::TCustomLabel(TComponent* owner) : TGraphicControl(owner), label_(new QLabel()) {
  // Plain text, so a caption is shown as written and never read as markup.
  label_->setTextFormat(Qt::PlainText);
  AttachWidget(label_);
  // With the parent's colour the label fills nothing and shows what lies behind it.
  SetParentColor(true);
  ApplyAlignment();
  SetBounds(0, 0, 32, 13);
}

void TCustomLabel::TextChanged() {
  // The caption passes through vcl::StripAccel before it is shown, and the size then follows the
  // new text.
  label_->setText(ToQt(vcl::StripAccel(Caption())));
  AdjustSize();
}

void TCustomLabel::FontChanged() {
  TGraphicControl::FontChanged();
  AdjustSize();
}

void TCustomLabel::AdjustSize() {
  // Only AutoSize labels resize. A wrapping label keeps its width and takes the height of its
  // wrapped text, measured in a box at least 1 wide and 10000 tall, but never less than one line,
  // so an empty caption keeps one line. Without wrapping the label becomes exactly one line tall
  // and as wide as the text.
  if (!autoSize_) return;
  const QFontMetrics m(Font()->ToQFont());
  const QString text = label_->text();
  if (wordWrap_) {
    const QRect r = m.boundingRect(QRect(0, 0, std::max(1, Width()), 10000), Qt::TextWordWrap, text);
    SetBounds(Left(), Top(), Width(), std::max(m.height(), r.height()));
  } else {
    SetBounds(Left(), Top(), m.horizontalAdvance(text), m.height());
  }
}

void TCustomLabel::SetAutoSize(bool v) {
  autoSize_ = v;
  AdjustSize();
}

void TCustomLabel::SetTransparent(bool v) {
  transparent_ = v;
  ApplyBackground();
}

void TCustomLabel::ColorChanged() { ApplyBackground(); }

void TCustomLabel::ApplyBackground() {
  // Fill only when neither transparent nor following the parent's colour; the palette is touched
  // only when filling.
  const bool fill = !transparent_ && !ParentColor();
  label_->setAutoFillBackground(fill);
  if (fill) {
    QPalette pal = label_->palette();
    pal.setColor(QPalette::Window, vcl::ToQColor(Color()));
    label_->setPalette(pal);
  }
}

void TCustomLabel::SetAlignment(TAlignment a) {
  alignment_ = a;
  ApplyAlignment();
}

void TCustomLabel::SetLayout(TTextLayout l) {
  layout_ = l;
  ApplyAlignment();
}

void TCustomLabel::SetWordWrap(bool v) {
  wordWrap_ = v;
  label_->setWordWrap(v);
  AdjustSize();
}

void TCustomLabel::ApplyAlignment() {
  // Horizontal and vertical placement combine into one Qt alignment: taRightJustify with tlBottom
  // gives AlignRight | AlignBottom; any other value falls back to left and top.
  Qt::Alignment a = alignment_ == taCenter ? Qt::AlignHCenter : (alignment_ == taRightJustify ? Qt::AlignRight : Qt::AlignLeft);
  a |= layout_ == tlCenter ? Qt::AlignVCenter : (layout_ == tlBottom ? Qt::AlignBottom : Qt::AlignTop);
  label_->setAlignment(a);
}

// --- TButton -----------------------------------------------------------------------

TButton::TButton(TComponent* owner) : TButtonControl(owner) {
  auto* b = new QPushButton();
  // Without this a Qt button turns default whenever it takes the focus in a dialog; here only
  // SetDefault makes it the default.
  b->setAutoDefault(false);
  AttachWidget(b);
  QObject::connect(b, &QPushButton::clicked, [this] {
    if (!Destroying()) Guard([this] { Click(); });
  });
  SetTabStop(true);
  SetBounds(0, 0, 75, 25);
}

void TButton::TextChanged() { static_cast<QPushButton*>(Widget())->setText(ToQt(Caption())); }

void TButton::SetDefault(bool v) {
  default_ = v;
  static_cast<QPushButton*>(Widget())->setDefault(v);
}

void TButton::Click() {
  // The form's modal result is set before the base Click runs; a button with no parent form only
  // runs the base Click.
  if (TCustomForm* form = ParentForm()) form->SetModalResult(modalResult_);
  TButtonControl::Click();
}

// --- TCustomCheckBox -------------------------------------------------------------

TCustomCheckBox::TCustomCheckBox(TComponent* owner) : TButtonControl(owner) {
  auto* b = new QCheckBox();
  AttachWidget(b);
  QObject::connect(b, &QCheckBox::stateChanged, [this](int s) { Toggled(s); });
  SetTabStop(true);
  SetBounds(0, 0, 97, 17);
}

void TCustomCheckBox::TextChanged() { static_cast<QCheckBox*>(Widget())->setText(ToQt(Caption())); }

void TCustomCheckBox::Toggled(int qtState) {
  // Qt's three states map onto the control's; a state equal to the stored one, or a control being
  // destroyed, fires nothing.
  const TCheckBoxState s = qtState == Qt::Checked ? cbChecked : (qtState == Qt::PartiallyChecked ? cbGrayed : cbUnchecked);
  if (s == state_ || Destroying()) return;
  // The state is stored before Click so a handler reads the new value.
  state_ = s;
  Guard([this] { Click(); });
}

void TCustomCheckBox::SetState(TCheckBoxState state) {
  // Grayed without AllowGrayed becomes unchecked, and no change means no event.
  if (state == cbGrayed && !allowGrayed_) state = cbUnchecked;
  if (state == state_) return;
  state_ = state;
  auto* b = static_cast<QCheckBox*>(Widget());
  {
    // The widget is updated with its signals blocked so Toggled does not add a second Click; the
    // one Click follows directly.
    QSignalBlocker block(b);
    b->setCheckState(state == cbChecked ? Qt::Checked : (state == cbGrayed ? Qt::PartiallyChecked : Qt::Unchecked));
  }
  Click();
}

void TCustomCheckBox::SetAllowGrayed(bool v) {
  allowGrayed_ = v;
  // Tristate lets the operator cycle through the partially checked state too.
  static_cast<QCheckBox*>(Widget())->setTristate(v);
}

// --- TRadioButton --------------------------------------------------------------------

TRadioButton::TRadioButton(TComponent* owner) : TButtonControl(owner) {
  auto* b = new QRadioButton();
  AttachWidget(b);
  QObject::connect(b, &QRadioButton::toggled, [this](bool on) {
    // toggled fires for the button being switched off as well; only the newly checked one runs
    // Click.
    if (on && !Destroying()) Guard([this] { Click(); });
  });
  SetBounds(0, 0, 113, 17);
}

void TRadioButton::TextChanged() { static_cast<QRadioButton*>(Widget())->setText(ToQt(Caption())); }

// The checked state lives only in the widget, so it is read back each time.
bool TRadioButton::Checked() const { return static_cast<QRadioButton*>(Widget())->isChecked(); }

void TRadioButton::SetChecked(bool checked) {
  auto* b = static_cast<QRadioButton*>(Widget());
  if (checked == b->isChecked()) return;
  if (!checked) {
    // A radio button unchecks itself only when none of its group is left.
    b->setAutoExclusive(false);
    QSignalBlocker block(b);
    b->setChecked(false);
    // Exclusivity is restored at once so the button again unchecks its group mates. Unchecking
    // fires no Click.
    b->setAutoExclusive(true);
    return;
  }
  {
    QSignalBlocker block(b);
    // Qt unchecks the other buttons of the group; their toggled(false) signals are ignored by
    // their lambdas, and this button's own signal is blocked so the Click below is the only one.
    b->setChecked(true);
  }
  Click();
}

// --- TCustomGroupBox ------------------------------------------------------------------

TCustomGroupBox::TCustomGroupBox(TComponent* owner) : TWinControl(owner) {
  AttachWidget(new QGroupBox());
  SetBounds(0, 0, 185, 105);
}

void TCustomGroupBox::TextChanged() { static_cast<QGroupBox*>(Widget())->setTitle(ToQt(Caption())); }

TRect TCustomGroupBox::AlignRect() const {
  // The area for aligned children: a 2-pixel margin and, at the top, one font line for the title.
  // With a 185x105 box and a 13-pixel line this gives (2, 15, 183, 103); the max calls keep right
  // and bottom from crossing left and top in a tiny box.
  const int top = QFontMetrics(Font()->ToQFont()).height();
  return TRect(2, top + 2, std::max(2, Width() - 2), std::max(top + 2, Height() - 2));
}

// --- TCustomComboBox ------------------------------------------------------------------

// The combo box widget: runs OnDropDown before the list opens and applies
// the drop-down width; paints the closed box through OnDrawItem when the
// items are owner-drawn.
class VclComboBox : public QComboBox {
 public:
  explicit VclComboBox(TCustomComboBox* owner) : owner_(owner) {}
  // The control's destructor calls this, so every use of owner_ checks it first.
  void Detach() { owner_ = nullptr; }

  void showPopup() override {
    if (owner_ && !owner_->Destroying()) {
      // OnDropDown may destroy the control, which clears owner_ through Detach; hence the check
      // before reading the width.
      Guard([this] { owner_->DropDown(); });
      if (!owner_) return;
      // The list is at least as wide as the box: a 145-wide box with a drop-down width of 300
      // opens a 300-wide list, one of 0 a 145-wide list.
      const int w = std::max(width(), owner_->DropDownWidth());
      view()->setMinimumWidth(w);
    }
    QComboBox::showPopup();
  }
  void hidePopup() override {
    QComboBox::hidePopup();
    // OnCloseUp runs after the list has closed.
    if (owner_ && !owner_->Destroying() && owner_->OnCloseUp) Guard([this] { owner_->OnCloseUp(owner_); });
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    // Styles that are not owner-drawn paint as Qt does.
    if (!owner_ || (owner_->Style() != csOwnerDrawFixed && owner_->Style() != csOwnerDrawVariable)) {
      QComboBox::paintEvent(e);
      return;
    }
    QStylePainter p(this);
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    // The frame and button are drawn with text and icon cleared, so the owner's DrawItem is the
    // only thing in the edit field.
    opt.currentText.clear();
    opt.currentIcon = QIcon();
    p.drawComplexControl(QStyle::CC_ComboBox, opt);
    const QRect r = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
    TOwnerDrawState state;
    state << odComboBoxEdit;
    // A focused closed box draws its item as selected, in the highlight colours DrawItem uses for
    // a selected row.
    if (hasFocus()) state << odFocused << odSelected;
    if (!isEnabled()) state << odDisabled;
    // With no current item only the empty frame is drawn. Qt rectangles end on their last pixel,
    // so right and bottom gain 1 to become the exclusive edges TRect uses.
    if (currentIndex() >= 0) {
      const int index = currentIndex();
      Guard([&] { owner_->DrawItem(&p, index, TRect(r.left(), r.top(), r.right() + 1, r.bottom() + 1), state); });
    }
  }

 private:
  TCustomComboBox* owner_;
};

namespace {

// Paints the list's items through the combo box's OnDrawItem.
class OwnerDrawDelegate : public QStyledItemDelegate {
 public:
  // The combo's widget owns it (setItemDelegate does not).
  OwnerDrawDelegate(TCustomComboBox* owner, QObject* parent) : QStyledItemDelegate(parent), owner_(owner) {}
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    TOwnerDrawState state;
    // The base paint never runs; the item's whole look comes from DrawItem, with Qt's state flags
    // mapped to the owner-draw state.
    if (option.state & QStyle::State_Selected) state << odSelected;
    if (option.state & QStyle::State_HasFocus) state << odFocused;
    if (!(option.state & QStyle::State_Enabled)) state << odDisabled;
    const QRect r = option.rect;
    const int row = index.row();
    Guard([&] { owner_->DrawItem(p, row, TRect(r.left(), r.top(), r.right() + 1, r.bottom() + 1), state); });
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    // Every row takes the control's ItemHeight; only the width comes from the base delegate.
    s.setHeight(owner_->ItemHeight());
    return s;
  }

 private:
  TCustomComboBox* owner_;
};

}  // namespace

// The listener is set in the initializer list, so every change to items_ reaches ItemsChanged from
// the start.
TCustomComboBox::TCustomComboBox(TComponent* owner)
    : TWinControl(owner), items_([this](TControlStrings::Change c, int i) { ItemsChanged(c, i); }) {
  auto* combo = new VclComboBox(this);
  combo_ = combo;
  // The edit box never adds typed text to the list; the list changes only through items_.
  combo_->setInsertPolicy(QComboBox::NoInsert);
  combo_->setMaxVisibleItems(dropDownCount_);
  AttachWidget(combo_);
  QObject::connect(combo_, QOverload<int>::of(&QComboBox::activated), [this](int i) { Activated(i); });
  // csDropDown makes the box editable and attaches its line edit.
  SetStyle(csDropDown);
  SetTabStop(true);
  SetColor(clWindow);
  SetBounds(0, 0, 145, 21);
}

TCustomComboBox::~TCustomComboBox() {
  // Detaching stops the widget's overrides from calling into a control that is gone; Widget() may
  // already be null here.
  if (Widget()) static_cast<VclComboBox*>(combo_)->Detach();
}

void TCustomComboBox::ItemsChanged(TControlStrings::Change change, int index) {
  // Signals stay blocked so mirroring the list fires no control events.
  QSignalBlocker block(combo_);
  // Qt rewrites the edit text when the current item moves, so an editable box's text is saved
  // first and put back at the end.
  const QString keep = combo_->isEditable() ? combo_->currentText() : QString();
  const int selected = combo_->currentIndex();
  switch (change) {
    case TControlStrings::Inserted: combo_->insertItem(index, ToQt(items_.Ref(index))); break;
    case TControlStrings::Deleted:
      combo_->removeItem(index);
      // Deleting the selected item leaves none selected.
      if (index == selected) combo_->setCurrentIndex(-1);
      break;
    case TControlStrings::Changed: combo_->setItemText(index, ToQt(items_.Ref(index))); break;
    case TControlStrings::Cleared: combo_->clear(); break;
  }
  // Changing the list never selects an item on its own, and an edit box
  // keeps its text.
  if (change == TControlStrings::Inserted && combo_->count() == 1) combo_->setCurrentIndex(-1);
  if (combo_->isEditable()) combo_->setEditText(keep);
}

int TCustomComboBox::ItemIndex() const { return combo_->currentIndex(); }

void TCustomComboBox::SetItemIndex(int index) {
  // Any index outside the list, such as 5 with 3 items, becomes -1: nothing selected, and an
  // editable box's text is cleared too. Signals are blocked, so no event fires.
  if (index < -1 || index >= items_.Count()) index = -1;
  QSignalBlocker block(combo_);
  combo_->setCurrentIndex(index);
  if (index < 0 && combo_->isEditable()) combo_->setEditText(QString());
}

void TCustomComboBox::SetStyle(TComboBoxStyle style) {
  style_ = style;
  const bool editable = style == csDropDown || style == csSimple;
  QSignalBlocker block(combo_);
  combo_->setEditable(editable);
  // Making the box editable creates its line edit, which is attached and watched here: textEdited
  // fires only for what the operator types, and leads to Change.
  if (editable && combo_->lineEdit()) {
    QLineEdit* edit = combo_->lineEdit();
    AttachSubWidget(edit);
    QObject::connect(edit, &QLineEdit::textEdited, [this] { Edited(); });
    // A MaxLength set before the style changed carries over to the new line edit.
    if (maxLength_ > 0) edit->setMaxLength(maxLength_);
  }
  // Owner-drawn styles paint rows through a delegate the combo widget owns.
  if (style == csOwnerDrawFixed || style == csOwnerDrawVariable)
    combo_->setItemDelegate(new OwnerDrawDelegate(this, combo_));
}

void TCustomComboBox::SetDropDownCount(int n) {
  dropDownCount_ = n;
  combo_->setMaxVisibleItems(std::max(1, n));
}

void TCustomComboBox::SetItemHeight(int h) { itemHeight_ = std::max(1, h); }

void TCustomComboBox::SetMaxLength(int n) {
  maxLength_ = n;
  // Zero or less means the widget's largest limit; without a line edit only the stored value
  // changes.
  if (QLineEdit* e = combo_->lineEdit()) e->setMaxLength(n > 0 ? n : 32767);
}

// The list counts as dropped down while its view is visible.
bool TCustomComboBox::DroppedDown() const { return combo_->view()->isVisible(); }

void TCustomComboBox::SetDroppedDown(bool v) {
  if (v)
    combo_->showPopup();
  else
    combo_->hidePopup();
}

const AnsiString& TCustomComboBox::GetText() const {
  // text_ is rebuilt on every call; the returned reference holds only until the next call.
  text_ = FromQt(combo_->currentText());
  return text_;
}

void TCustomComboBox::SetTextValue(const AnsiString& text) {
  QSignalBlocker block(combo_);
  if (combo_->isEditable()) {
    // An editable box selects the item matching the text exactly, letter case included, or none,
    // then sets the edit text, since changing the index would replace it.
    const int i = combo_->findText(ToQt(text), Qt::MatchFixedString | Qt::MatchCaseSensitive);
    combo_->setCurrentIndex(i);
    combo_->setEditText(ToQt(text));
  } else {
    // A box that cannot be edited shows only items, so the text picks the item items_.IndexOf
    // finds.
    combo_->setCurrentIndex(items_.IndexOf(text));
  }
}

void TCustomComboBox::ColorChanged() {
  QPalette pal = combo_->palette();
  pal.setColor(QPalette::Base, vcl::ToQColor(Color()));
  combo_->setPalette(pal);
}

void TCustomComboBox::Activated(int) {
  if (Destroying()) return;
  // A pick by the operator runs Click, then Select, unless Click destroyed the control.
  Guard([this] {
    Click();
    if (!Destroying()) Select();
  });
}

void TCustomComboBox::Edited() {
  if (Destroying()) return;
  Guard([this] { Change(); });
}

void TCustomComboBox::Change() {
  if (OnChange) OnChange(this);
}

void TCustomComboBox::Select() {
  // Without OnSelect a selection counts as a change.
  if (OnSelect)
    OnSelect(this);
  else
    Change();
}

void TCustomComboBox::DropDown() {
  if (OnDropDown) OnDropDown(this);
}

void TCustomComboBox::Dispatch(TMessage& message) {
  // The stored width is what the list opens at, never narrower than the box; setting it echoes the
  // new value back as the result.
  if (message.Msg == CB_SETDROPPEDWIDTH) {
    dropDownWidth_ = static_cast<int>(message.WParam);
    message.Result = dropDownWidth_;
    return;
  }
  if (message.Msg == CB_GETDROPPEDWIDTH) {
    message.Result = std::max(dropDownWidth_, Width());
    return;
  }
  TWinControl::Dispatch(message);
}

void TCustomComboBox::DrawItem(QPainter* painter, int index, const TRect& rect, TOwnerDrawState state) {
  // The canvas draws on Qt's painter only while this call runs and is unbound at the end, so it
  // never keeps a painter past the paint event.
  canvas_.BindPainter(painter);
  canvas_.Font()->Assign(*Font());
  // Selected rows use the highlight colours; others the control's colour with the control's font
  // colour.
  if (state.Contains(odSelected)) {
    canvas_.Brush()->SetColor(clHighlight);
    canvas_.Font()->SetColor(clHighlightText);
  } else {
    canvas_.Brush()->SetColor(Color());
  }
  canvas_.Brush()->SetStyle(bsSolid);
  if (OnDrawItem) {
    OnDrawItem(this, index, rect, state);
  } else {
    canvas_.FillRect(rect);
    if (index >= 0 && index < items_.Count()) canvas_.TextOut(rect.Left + 2, rect.Top, items_.Ref(index));
  }
  canvas_.BindPainter(nullptr);
}

// --- TCustomListBox -------------------------------------------------------------------

TCustomListBox::TCustomListBox(TComponent* owner)
    : TWinControl(owner), items_([this](TControlStrings::Change c, int i) { ItemsChanged(c, i); }) {
  list_ = new QListWidget();
  AttachWidget(list_);
  AttachSubWidget(list_->viewport());
  // itemSelectionChanged fires for changes made by code as well; programmatic_ is set around those
  // so only the operator's selections run Click.
  QObject::connect(list_, &QListWidget::itemSelectionChanged, [this] {
    if (!programmatic_ && !Destroying()) Guard([this] { Click(); });
  });
  SetTabStop(true);
  SetColor(clWindow);
  SetBounds(0, 0, 121, 97);
}

void TCustomListBox::ItemsChanged(TControlStrings::Change change, int index) {
  programmatic_ = true;
  switch (change) {
    case TControlStrings::Inserted: list_->insertItem(index, ToQt(items_.Ref(index))); break;
    // takeItem hands the item over to the caller, so it is deleted here.
    case TControlStrings::Deleted: delete list_->takeItem(index); break;
    case TControlStrings::Changed:
      if (QListWidgetItem* it = list_->item(index)) it->setText(ToQt(items_.Ref(index)));
      break;
    case TControlStrings::Cleared: list_->clear(); break;
  }
  programmatic_ = false;
}

int TCustomListBox::ItemIndex() const { return list_->currentRow(); }

void TCustomListBox::SetItemIndex(int index) {
  programmatic_ = true;
  // An index outside the list clears the current row and also the selection, which a current row
  // of -1 alone may leave behind in multi-select mode.
  if (index < 0 || index >= items_.Count()) {
    list_->setCurrentRow(-1);
    list_->clearSelection();
  } else {
    list_->setCurrentRow(index);
  }
  programmatic_ = false;
}

void TCustomListBox::SetMultiSelect(bool v) {
  multiSelect_ = v;
  list_->setSelectionMode(v ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

bool TCustomListBox::Selected(int index) const {
  QListWidgetItem* it = list_->item(index);
  return it && it->isSelected();
}

void TCustomListBox::SetSelected(int index, bool selected) {
  programmatic_ = true;
  if (QListWidgetItem* it = list_->item(index)) it->setSelected(selected);
  programmatic_ = false;
}

int TCustomListBox::SelCount() const { return static_cast<int>(list_->selectedItems().size()); }

int TCustomListBox::TopIndex() const {
  // The top visible row is the one under a point just inside the viewport's corner; an empty list
  // reads as 0.
  QListWidgetItem* it = list_->itemAt(2, 2);
  return it ? list_->row(it) : 0;
}

void TCustomListBox::SetTopIndex(int index) {
  if (QListWidgetItem* it = list_->item(index)) list_->scrollToItem(it, QAbstractItemView::PositionAtTop);
}

void TCustomListBox::ColorChanged() {
  QPalette pal = list_->palette();
  pal.setColor(QPalette::Base, vcl::ToQColor(Color()));
  list_->setPalette(pal);
}

// --- TCustomEdit ------------------------------------------------------------------------

TCustomEdit::TCustomEdit(TComponent* owner) : TWinControl(owner), edit_(new QLineEdit()) {
  AttachWidget(edit_);
  // textEdited fires only for typing, so only the operator sets Modified; textChanged also fires
  // for code's changes outside SetTextValue.
  QObject::connect(edit_, &QLineEdit::textEdited, [this] { modified_ = true; });
  QObject::connect(edit_, &QLineEdit::textChanged, [this] {
    if (!Destroying()) Guard([this] { Change(); });
  });
  SetTabStop(true);
  SetColor(clWindow);
  SetBounds(0, 0, 121, 21);
}

const AnsiString& TCustomEdit::GetText() const {
  text_ = FromQt(edit_->text());
  return text_;
}

void TCustomEdit::SetTextValue(const AnsiString& text) {
  const QString t = ToQt(text);
  // Setting the same text changes nothing and fires no Change.
  if (t == edit_->text()) return;
  {
    QSignalBlocker block(edit_);
    // MaxLength limits what the operator types, not what the program sets:
    // the widget's limit grows to hold a longer text.
    const int limit = maxLength_ > 0 ? maxLength_ : 32767;
    edit_->setMaxLength(std::max(limit, static_cast<int>(t.size())));
    edit_->setText(t);
  }
  // The change ran with signals blocked, so Change is called once here.
  Change();
}

void TCustomEdit::Change() {
  if (OnChange) OnChange(this);
}

void TCustomEdit::DoKeyPress(char& key) {
  // The base handler runs first and may replace the key; only ASCII letters then change case, 'a'
  // (97) becoming 'A' (65) for ecUpperCase, so Shift-JIS bytes pass unchanged.
  TWinControl::DoKeyPress(key);
  if (key >= 'a' && key <= 'z' && charCase_ == ecUpperCase) key = static_cast<char>(key - 32);
  if (key >= 'A' && key <= 'Z' && charCase_ == ecLowerCase) key = static_cast<char>(key + 32);
}

void TCustomEdit::SetMaxLength(int n) {
  maxLength_ = n;
  const int limit = n > 0 ? n : 32767;
  // The limit never drops below the text already in the box, so existing text is kept.
  edit_->setMaxLength(std::max(limit, static_cast<int>(edit_->text().size())));
}

void TCustomEdit::SetReadOnly(bool v) {
  readOnly_ = v;
  edit_->setReadOnly(v);
}

void TCustomEdit::SetPasswordChar(char c) {
  passwordChar_ = c;
  // Any nonzero character turns on Qt's password echo; Qt draws its own mask character.
  edit_->setEchoMode(c ? QLineEdit::Password : QLineEdit::Normal);
}

int TCustomEdit::SelStart() const {
  // With no selection the start is the cursor position.
  return edit_->hasSelectedText() ? edit_->selectionStart() : edit_->cursorPosition();
}

void TCustomEdit::SetSelStart(int pos) { edit_->setCursorPosition(pos); }

int TCustomEdit::SelLength() const { return static_cast<int>(edit_->selectedText().size()); }

// Selects len characters from SelStart.
void TCustomEdit::SetSelLength(int len) { edit_->setSelection(SelStart(), len); }

AnsiString TCustomEdit::SelText() const { return FromQt(edit_->selectedText()); }

void TCustomEdit::SelectAll() { edit_->selectAll(); }

void TCustomEdit::ColorChanged() {
  QPalette pal = edit_->palette();
  pal.setColor(QPalette::Base, vcl::ToQColor(Color()));
  edit_->setPalette(pal);
}

// --- TCustomMemo ---------------------------------------------------------------------------

// The memo's lines, read from and written to its document directly.
class TCustomMemo::MemoLines : public TStrings {
 public:
  explicit MemoLines(TCustomMemo* memo) : memo_(memo) {}
  // Qt's document always holds at least one block, so an empty document is counted as no lines. A
  // block's length includes its separator, so an empty last block has length 1: "a\nb\n" has 3
  // blocks and reads as 2 lines, "\n" as one empty line.
  int GetCount() const override {
    const QTextDocument* doc = memo_->memo_->document();
    if (doc->isEmpty()) return 0;
    int n = doc->blockCount();
    if (doc->lastBlock().length() == 1) --n;  // a last line break ends the last line
    return n;
  }
  // The whole text at once (as loading a file sets it): one change, and the
  // text kept as it stands.
  void SetText(const AnsiString& text) override { memo_->SetTextValue(text); }
  AnsiString Get(int index) const override {
    if (index < 0 || index >= GetCount()) ListError(index);
    return FromQt(memo_->memo_->document()->findBlockByNumber(index).text());
  }
  void Put(int index, const AnsiString& s) override {
    if (index < 0 || index >= GetCount()) ListError(index);
    const QTextBlock block = memo_->memo_->document()->findBlockByNumber(index);
    QTextCursor c(block);
    c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    // An empty text put into the last block gets a line break, or that line would no longer count:
    // with "a\nb", Put(1, "") gives "a\n\n", still 2 lines.
    c.insertText(ToQt(s) + (s.empty() && !block.next().isValid() ? QString("\n") : QString()));
  }
  void Insert(int index, const AnsiString& s) override {
    const int n = GetCount();
    // Inserting rebuilds the whole text; an index up to the count appends.
    if (index < 0 || index > n) ListError(index);
    QStringList all;
    for (int i = 0; i < n; ++i) all << memo_->memo_->document()->findBlockByNumber(i).text();
    all.insert(index, ToQt(s));
    // SetPlain is not silent, so the document's change signal runs Change.
    memo_->SetPlain(Joined(all));
  }
  void Delete(int index) override {
    const int n = GetCount();
    if (index < 0 || index >= n) ListError(index);
    QStringList all;
    for (int i = 0; i < n; ++i)
      if (i != index) all << memo_->memo_->document()->findBlockByNumber(i).text();
    memo_->SetPlain(Joined(all));
  }
  void Clear() override { memo_->SetPlain(QString()); }
  int Add(const AnsiString& s) override {
    const int n = GetCount();
    QTextCursor c(memo_->memo_->document());
    c.movePosition(QTextCursor::End);
    // An empty last block: the text ends with a line break (or is empty).
    const bool lineStart = n == 0 || memo_->memo_->document()->lastBlock().length() == 1;
    // An empty line is a line: it keeps the break behind it.
    c.insertText((lineStart ? QString() : QString("\n")) + ToQt(s) + (s.empty() ? QString("\n") : QString()));
    // The old count is the new line's index.
    return n;
  }

 private:
  // An empty last line keeps a line break behind it, or the document would
  // read as one line fewer (a last line break only ends the line before).
  static QString Joined(const QStringList& lines) {
    QString text = lines.join('\n');
    // ["a", ""] joins to "a\n" and becomes "a\n\n", which reads as 2 lines.
    if (!lines.isEmpty() && lines.last().isEmpty()) text += '\n';
    return text;
  }

  TCustomMemo* memo_;
};

TCustomMemo::TCustomMemo(TComponent* owner) : TWinControl(owner), memo_(new QPlainTextEdit()) {
  // Created before the widget is attached, so Lines() works as soon as the constructor ends.
  lines_ = std::make_unique<MemoLines>(this);
  AttachWidget(memo_);
  AttachSubWidget(memo_->viewport());
  QObject::connect(memo_, &QPlainTextEdit::textChanged, [this] {
    // silent_ holds off this signal while SetTextValue loads text, so that call fires Change once
    // itself.
    if (!silent_ && !Destroying()) Guard([this] { Change(); });
  });
  // Tab moves the focus until WantTabs is set.
  memo_->setTabChangesFocus(true);
  SetTabStop(true);
  SetColor(clWindow);
  // Also applies the wrap mode, which depends on the scroll bars.
  SetScrollBars(ssNone);
  SetBounds(0, 0, 185, 89);
}

TCustomMemo::~TCustomMemo() = default;

void TCustomMemo::SetPlain(const QString& text) { memo_->setPlainText(text); }

const AnsiString& TCustomMemo::GetText() const {
  QString t = memo_->toPlainText();
  // Lines go out with CR LF: "a\nb" reads as "a\r\nb".
  t.replace("\n", "\r\n");
  text_ = FromQt(t);
  return text_;
}

void TCustomMemo::SetTextValue(const AnsiString& text) {
  QString t = ToQt(text);
  // CR LF and a lone CR end a line; one pass, as a replace that shortens
  // the text moves its tail at every match.
  QChar* d = t.data();
  const qsizetype n = t.size();
  qsizetype w = 0;
  // r reads and w writes in place, w never passing r: "a\r\nb\rc" becomes "a\nb\nc" and the text
  // is cut to length 5.
  for (qsizetype r = 0; r < n; ++r) {
    QChar c = d[r];
    if (c == u'\r') {
      c = u'\n';
      if (r + 1 < n && d[r + 1] == u'\n') ++r;
    }
    d[w++] = c;
  }
  t.truncate(w);
  silent_ = true;
  memo_->setPlainText(t);
  silent_ = false;
  Change();
}

void TCustomMemo::Change() {
  if (OnChange) OnChange(this);
}

void TCustomMemo::SetReadOnly(bool v) {
  readOnly_ = v;
  memo_->setReadOnly(v);
}

void TCustomMemo::SetWordWrap(bool v) {
  wordWrap_ = v;
  // Wrapping needs no horizontal scroll bar: with ssBoth the text does not wrap even when WordWrap
  // is on.
  memo_->setLineWrapMode(v && scrollBars_ != ssHorizontal && scrollBars_ != ssBoth ? QPlainTextEdit::WidgetWidth
                                                                                     : QPlainTextEdit::NoWrap);
}

void TCustomMemo::SetScrollBars(TScrollStyle s) {
  scrollBars_ = s;
  memo_->setHorizontalScrollBarPolicy(s == ssHorizontal || s == ssBoth ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  memo_->setVerticalScrollBarPolicy(s == ssVertical || s == ssBoth ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  // The stored WordWrap is applied again for the new scroll bars.
  SetWordWrap(wordWrap_);
}

void TCustomMemo::SetWantTabs(bool v) {
  wantTabs_ = v;
  memo_->setTabChangesFocus(!v);
}

int TCustomMemo::SelStart() const { return memo_->textCursor().selectionStart(); }

void TCustomMemo::SetSelStart(int pos) {
  QTextCursor c = memo_->textCursor();
  // The document's character count includes its final separator, so the last position is count -
  // 1: in "abc" (count 4) position 10 becomes 3. The selection is dropped.
  c.setPosition(std::clamp(pos, 0, static_cast<int>(memo_->document()->characterCount()) - 1));
  memo_->setTextCursor(c);
}

int TCustomMemo::SelLength() const {
  const QTextCursor c = memo_->textCursor();
  return c.selectionEnd() - c.selectionStart();
}

void TCustomMemo::SetSelLength(int len) {
  QTextCursor c = memo_->textCursor();
  const int start = c.selectionStart();
  // The anchor stays at the selection's start and the end moves by len, clamped to the text; a
  // negative len selects backwards, not past 0.
  c.setPosition(start);
  c.setPosition(std::clamp(start + len, 0, static_cast<int>(memo_->document()->characterCount()) - 1),
                QTextCursor::KeepAnchor);
  memo_->setTextCursor(c);
}

void TCustomMemo::ColorChanged() {
  QPalette pal = memo_->palette();
  // The Base role colours the text area, as in the edit, combo and list boxes.
  pal.setColor(QPalette::Base, vcl::ToQColor(Color()));
  memo_->setPalette(pal);
}
