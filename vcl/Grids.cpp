#include "vcl/Grids.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <algorithm>
#include <memory>

#include "vcl/QtText.h"

using namespace win32;
using vcl::FromQt;
using vcl::Guard;
using vcl::ToQColor;
using vcl::ToQt;

namespace vcl {

// The grid's view: only the cells in view are painted; the scroll bars
// count rows and columns, not pixels.
class GridView : public QAbstractScrollArea {
 public:
  explicit GridView(TCustomGrid* grid) : grid_(grid) {
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setMouseTracking(true);
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    QObject::connect(verticalScrollBar(), &QScrollBar::valueChanged, [this](int v) {
      if (grid_ && !grid_->Destroying()) Guard([&] { grid_->Scrolled(true, v); });
    });
    QObject::connect(horizontalScrollBar(), &QScrollBar::valueChanged, [this](int v) {
      if (grid_ && !grid_->Destroying()) Guard([&] { grid_->Scrolled(false, v); });
    });
  }
  void Detach() { grid_ = nullptr; }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!grid_ || grid_->Destroying()) return;
    QPainter p(viewport());
    Guard([&] { grid_->PaintCells(&p); });
  }
  void resizeEvent(QResizeEvent* e) override {
    QAbstractScrollArea::resizeEvent(e);
    if (grid_ && !grid_->Destroying()) Guard([&] {
        grid_->UpdateScrollBars();
        grid_->PlaceEditor();
      });
  }
  void scrollContentsBy(int, int) override { viewport()->update(); }
  // The current cell looks different with the focus and without it; the
  // scroll area's own update leaves the cells as they were.
  void focusInEvent(QFocusEvent* e) override {
    QAbstractScrollArea::focusInEvent(e);
    viewport()->update();
  }
  void focusOutEvent(QFocusEvent* e) override {
    QAbstractScrollArea::focusOutEvent(e);
    viewport()->update();
  }
  // Keys are the grid's (handled through its key events), not the scroll
  // area's own scrolling.
  void keyPressEvent(QKeyEvent* e) override { e->ignore(); }

 private:
  TCustomGrid* grid_;
};

// The in-place editor: a frameless line edit over the cell. Every way text
// gets into it ends in the grid: typed keys have passed the grid's key
// handling and go in at the caret within the limit; a paste (keys, the
// menu, the middle button), a drop and an input method's text are typed
// character by character the same way; whatever else the line edit changes
// on its own (Delete, Backspace, cut, undo) the grid accepts or takes back.
class GridEditor : public QLineEdit {
 public:
  GridEditor(TCustomGrid* grid, QWidget* parent) : QLineEdit(parent), grid_(grid) {
    setFrame(false);
    hide();
    QObject::connect(this, &QLineEdit::textEdited, [this] {
      if (grid_ && !grid_->Destroying()) Guard([this] { Edited(); });
    });
  }
  void Detach() { grid_ = nullptr; }
  // Text the program puts in: no edit of the operator's.
  void SetProgramText(const QString& text) {
    QSignalBlocker block(this);
    setText(text);
    accepted_ = text;
  }
  // The grid changed the text for the operator.
  void Accept() { accepted_ = text(); }
  // Installed after the grid's key handling, so it runs before it: a paste
  // key is no character for the key handling but text to type.
  void CatchPasteKeys() { installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched != this || e->type() != QEvent::KeyPress || !grid_ || QApplication::focusWidget() != this)
      return false;
    if (!static_cast<QKeyEvent*>(e)->matches(QKeySequence::Paste)) return false;
    Typed(QGuiApplication::clipboard()->text());
    return true;
  }
  void keyPressEvent(QKeyEvent* e) override {
    // Only a key sent to the focus passed the grid's key handling.
    if (!grid_ || QApplication::focusWidget() != this) {
      e->ignore();
      return;
    }
    Guard([this] { grid_->RevealEditor(); });
    const QString text = e->text();
    if (!text.isEmpty() && text[0].isPrint()) {
      const AnsiString ansi = FromQt(text);
      // One byte is the character the grid's key handling let through;
      // more came past it and are typed one by one.
      if (ansi.size() == 1)
        Guard([&] { grid_->InsertEditChar(ansi[0]); });
      else
        Typed(text);
      e->accept();
      return;
    }
    QLineEdit::keyPressEvent(e);
  }
  void inputMethodEvent(QInputMethodEvent* e) override {
    // What an input method commits is typed; its composing text never
    // enters the cell.
    if (!e->commitString().isEmpty()) Typed(e->commitString());
    e->accept();
  }
  void contextMenuEvent(QContextMenuEvent* e) override {
    std::unique_ptr<QMenu> menu(createStandardContextMenu());
    // The menu's Paste item is known by its name, or by its text where Qt
    // names none.
    const QString paste = QLineEdit::tr("&Paste");
    for (QAction* a : menu->actions()) {
      if (a->objectName() != QLatin1String("edit-paste") && !a->text().startsWith(paste)) continue;
      QObject::disconnect(a, &QAction::triggered, this, nullptr);
      QObject::connect(a, &QAction::triggered, this, [this] { Typed(QGuiApplication::clipboard()->text()); });
    }
    menu->exec(e->globalPos());
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::MiddleButton) {
      QClipboard* clipboard = QGuiApplication::clipboard();
      if (clipboard->supportsSelection()) Typed(clipboard->text(QClipboard::Selection));
      e->accept();
      return;
    }
    QLineEdit::mouseReleaseEvent(e);
  }
  void dropEvent(QDropEvent* e) override {
    if (!e->mimeData()->hasText()) {
      e->ignore();
      return;
    }
    // Dragging over the editor put the caret where the text goes.
    Typed(e->mimeData()->text());
    e->setDropAction(Qt::CopyAction);
    e->accept();
  }
  void focusOutEvent(QFocusEvent* e) override {
    // The selection stays while the focus is away, as in an edit control:
    // a cell entered afresh is still replaced by its first key afterwards.
    const int start = selectionStart(), length = selectionLength(), cursor = cursorPosition();
    QLineEdit::focusOutEvent(e);
    if (length > 0 && !hasSelectedText()) {
      if (cursor == start)
        setSelection(start + length, -length);
      else
        setSelection(start, length);
    }
  }

 private:
  void Typed(const QString& text) {
    if (grid_ && !grid_->Destroying()) Guard([&] { grid_->TypeText(FromQt(text)); });
  }
  void Edited() {
    if (grid_->EditorMayTake(FromQt(text()))) {
      accepted_ = text();
      grid_->EditorChanged();
      return;
    }
    QSignalBlocker block(this);
    setText(accepted_);
  }

  TCustomGrid* grid_;
  QString accepted_;
};

}  // namespace vcl

namespace {

// Text starts this far inside a cell.
constexpr int kCellMargin = 2;
// A heading shrinks to fit its cell down to this size.
constexpr int kMinHeadingPixels = 8;

}  // namespace

TCustomGrid::TCustomGrid(TComponent* owner) : TCustomControl(owner) {
  view_ = new vcl::GridView(this);
  editor_ = new vcl::GridEditor(this, view_->viewport());
  AttachWidget(view_);
  AttachSubWidget(view_->viewport());
  AttachSubWidget(editor_);
  editor_->CatchPasteKeys();
  options_ << goFixedVertLine << goFixedHorzLine << goVertLine << goHorzLine << goRangeSelect;
  colWidths_.assign(static_cast<size_t>(colCount_), defaultColWidth_);
  SetTabStop(true);
  SetColor(clWindow);
  SetBounds(0, 0, 320, 120);
}

TCustomGrid::~TCustomGrid() {
  if (Widget()) {
    view_->Detach();
    editor_->Detach();
  }
}

QLineEdit* TCustomGrid::Editor() const { return editor_; }

QWidget* TCustomGrid::ClientWidget() const { return Widget() ? view_->viewport() : nullptr; }
int TCustomGrid::ClientWidth() const { return Widget() ? view_->viewport()->width() : Width(); }
int TCustomGrid::ClientHeight() const { return Widget() ? view_->viewport()->height() : Height(); }

void TCustomGrid::SizeChanged(int, int) {}

void TCustomGrid::SetColCount(int n) {
  n = std::max(1, n);
  if (n == colCount_) return;
  const int old = colCount_;
  colCount_ = n;
  colWidths_.resize(static_cast<size_t>(n), defaultColWidth_);
  if (fixedCols_ >= n) fixedCols_ = n - 1;
  if (col_ >= n) col_ = n - 1;
  if (col_ < fixedCols_) col_ = fixedCols_;
  if (editCol_ >= n) HideEditor();
  SizeChanged(old, rowCount_);
  leftCol_ = std::clamp(leftCol_, fixedCols_, MaxLeftCol());
  UpdateScrollBars();
  Invalidate();
}

void TCustomGrid::SetRowCount(int n) {
  n = std::max(1, n);
  if (n == rowCount_) return;
  const int old = rowCount_;
  rowCount_ = n;
  for (auto it = rowHeights_.begin(); it != rowHeights_.end();) it = it->first >= n ? rowHeights_.erase(it) : std::next(it);
  if (fixedRows_ >= n) fixedRows_ = n - 1;
  if (row_ >= n) row_ = n - 1;
  if (row_ < fixedRows_) row_ = fixedRows_;
  if (editRow_ >= n) HideEditor();
  SizeChanged(colCount_, old);
  const int top = std::clamp(topRow_, fixedRows_, MaxTopRow());
  if (top != topRow_) {
    topRow_ = top;
    TopLeftMoved();
  }
  UpdateScrollBars();
  Invalidate();
}

void TCustomGrid::SetFixedCols(int n) {
  fixedCols_ = std::clamp(n, 0, colCount_ - 1);
  col_ = std::max(col_, fixedCols_);
  leftCol_ = std::clamp(leftCol_, fixedCols_, MaxLeftCol());
  UpdateScrollBars();
  Invalidate();
}

void TCustomGrid::SetFixedRows(int n) {
  fixedRows_ = std::clamp(n, 0, rowCount_ - 1);
  row_ = std::max(row_, fixedRows_);
  topRow_ = std::clamp(topRow_, fixedRows_, MaxTopRow());
  UpdateScrollBars();
  Invalidate();
}

void TCustomGrid::SetDefaultColWidth(int w) {
  defaultColWidth_ = std::max(0, w);
  colWidths_.assign(static_cast<size_t>(colCount_), defaultColWidth_);
  UpdateScrollBars();
  Invalidate();
}

void TCustomGrid::SetDefaultRowHeight(int h) {
  defaultRowHeight_ = std::max(0, h);
  rowHeights_.clear();
  UpdateScrollBars();
  PlaceEditor();
  Invalidate();
}

int TCustomGrid::ColWidths(int col) const {
  return col >= 0 && col < colCount_ ? colWidths_[static_cast<size_t>(col)] : defaultColWidth_;
}

void TCustomGrid::SetColWidths(int col, int width) {
  if (col < 0 || col >= colCount_) return;
  colWidths_[static_cast<size_t>(col)] = std::max(0, width);
  UpdateScrollBars();
  PlaceEditor();
  Invalidate();
}

int TCustomGrid::RowHeights(int row) const {
  auto it = rowHeights_.find(row);
  return it == rowHeights_.end() ? defaultRowHeight_ : it->second;
}

void TCustomGrid::SetRowHeights(int row, int height) {
  if (row < 0 || row >= rowCount_) return;
  if (height == defaultRowHeight_)
    rowHeights_.erase(row);
  else
    rowHeights_[row] = std::max(0, height);
  UpdateScrollBars();
  PlaceEditor();
  Invalidate();
}

void TCustomGrid::SetGridLineWidth(int w) {
  gridLineWidth_ = std::max(0, w);
  UpdateScrollBars();
  Invalidate();
}

void TCustomGrid::SetOptions(TGridOptions options) {
  options_ = options;
  if (!options_.Contains(goEditing)) HideEditor();
  Invalidate();
}

void TCustomGrid::SetFixedColor(TColor c) {
  fixedColor_ = c;
  Invalidate();
}

void TCustomGrid::FontChanged() {
  TCustomControl::FontChanged();
  if (editor_) editor_->setFont(Font()->ToQFont());
  Invalidate();
}

void TCustomGrid::ColorChanged() { Invalidate(); }

void TCustomGrid::BoundsChanged() {
  TCustomControl::BoundsChanged();
  UpdateScrollBars();
}

int TCustomGrid::VisibleRowCount() const {
  int y = 0;
  for (int r = 0; r < fixedRows_; ++r) y += RowHeights(r) + gridLineWidth_;
  const int limit = ClientHeight();
  int n = 0;
  for (int r = topRow_; r < rowCount_; ++r) {
    y += RowHeights(r) + gridLineWidth_;
    if (y > limit + gridLineWidth_) break;
    ++n;
  }
  return n;
}

int TCustomGrid::VisibleColCount() const {
  int x = 0;
  for (int c = 0; c < fixedCols_; ++c) x += ColWidths(c) + gridLineWidth_;
  const int limit = ClientWidth();
  int n = 0;
  for (int c = leftCol_; c < colCount_; ++c) {
    x += ColWidths(c) + gridLineWidth_;
    if (x > limit + gridLineWidth_) break;
    ++n;
  }
  return n;
}

int TCustomGrid::MaxTopRow() const {
  int avail = ClientHeight() + gridLineWidth_;
  for (int r = 0; r < fixedRows_; ++r) avail -= RowHeights(r) + gridLineWidth_;
  int n = 0, h = 0;
  for (int r = rowCount_ - 1; r >= fixedRows_; --r) {
    h += RowHeights(r) + gridLineWidth_;
    if (h > avail) break;
    ++n;
  }
  return std::max(fixedRows_, rowCount_ - std::max(1, n));
}

int TCustomGrid::MaxLeftCol() const {
  int avail = ClientWidth() + gridLineWidth_;
  for (int c = 0; c < fixedCols_; ++c) avail -= ColWidths(c) + gridLineWidth_;
  int n = 0, w = 0;
  for (int c = colCount_ - 1; c >= fixedCols_; --c) {
    w += ColWidths(c) + gridLineWidth_;
    if (w > avail) break;
    ++n;
  }
  return std::max(fixedCols_, colCount_ - std::max(1, n));
}

void TCustomGrid::UpdateScrollBars() {
  if (!Widget()) return;
  syncing_ = true;
  QScrollBar* v = view_->verticalScrollBar();
  QScrollBar* h = view_->horizontalScrollBar();
  const int maxTop = MaxTopRow(), maxLeft = MaxLeftCol();
  v->setRange(0, maxTop - fixedRows_);
  v->setPageStep(std::max(1, VisibleRowCount()));
  v->setValue(topRow_ - fixedRows_);
  h->setRange(0, maxLeft - fixedCols_);
  h->setPageStep(std::max(1, VisibleColCount()));
  h->setValue(leftCol_ - fixedCols_);
  view_->setVerticalScrollBarPolicy(maxTop > fixedRows_ ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
  syncing_ = false;
  const int top = std::clamp(topRow_, fixedRows_, maxTop), left = std::clamp(leftCol_, fixedCols_, maxLeft);
  if (top != topRow_ || left != leftCol_) {
    topRow_ = top;
    leftCol_ = left;
    TopLeftMoved();
  }
}

void TCustomGrid::Scrolled(bool vertical, int value) {
  if (syncing_) return;
  if (vertical)
    SetTopRow(fixedRows_ + value);
  else
    SetLeftCol(fixedCols_ + value);
}

void TCustomGrid::SetTopRow(int row) {
  row = std::clamp(row, fixedRows_, MaxTopRow());
  if (row == topRow_) return;
  topRow_ = row;
  TopLeftMoved();
}

void TCustomGrid::SetLeftCol(int col) {
  col = std::clamp(col, fixedCols_, MaxLeftCol());
  if (col == leftCol_) return;
  leftCol_ = col;
  TopLeftMoved();
}

void TCustomGrid::TopLeftMoved() {
  if (Widget()) {
    syncing_ = true;
    view_->verticalScrollBar()->setValue(topRow_ - fixedRows_);
    view_->horizontalScrollBar()->setValue(leftCol_ - fixedCols_);
    syncing_ = false;
  }
  PlaceEditor();
  Invalidate();
  if (OnTopLeftChanged) OnTopLeftChanged(this);
}

TRect TCustomGrid::CellRect(int col, int row) const {
  if (col < 0 || row < 0 || col >= colCount_ || row >= rowCount_) return TRect();
  if (col >= fixedCols_ && col < leftCol_) return TRect();
  if (row >= fixedRows_ && row < topRow_) return TRect();
  int x = 0;
  for (int c = 0; c < std::min(col, fixedCols_); ++c) x += ColWidths(c) + gridLineWidth_;
  if (col >= fixedCols_)
    for (int c = leftCol_; c < col; ++c) {
      x += ColWidths(c) + gridLineWidth_;
      if (x > ClientWidth()) return TRect();
    }
  int y = 0;
  for (int r = 0; r < std::min(row, fixedRows_); ++r) y += RowHeights(r) + gridLineWidth_;
  if (row >= fixedRows_)
    for (int r = topRow_; r < row; ++r) {
      y += RowHeights(r) + gridLineWidth_;
      if (y > ClientHeight()) return TRect();
    }
  if (x >= ClientWidth() || y >= ClientHeight()) return TRect();
  return TRect(x, y, x + ColWidths(col), y + RowHeights(row));
}

void TCustomGrid::MouseToCell(int x, int y, int& col, int& row) const {
  col = row = -1;
  int cx = 0;
  for (int c = 0; c < colCount_ && cx <= ClientWidth(); ++c) {
    if (c == fixedCols_) c = std::max(c, leftCol_);
    if (c >= colCount_) break;
    const int w = ColWidths(c) + gridLineWidth_;
    if (x >= cx && x < cx + w) {
      col = c;
      break;
    }
    cx += w;
  }
  int cy = 0;
  for (int r = 0; r < rowCount_ && cy <= ClientHeight(); ++r) {
    if (r == fixedRows_) r = std::max(r, topRow_);
    if (r >= rowCount_) break;
    const int h = RowHeights(r) + gridLineWidth_;
    if (y >= cy && y < cy + h) {
      row = r;
      break;
    }
    cy += h;
  }
}

bool TCustomGrid::SelectCell(int col, int row) {
  bool can = true;
  if (OnSelectCell) OnSelectCell(this, col, row, can);
  return can;
}

void TCustomGrid::FocusCell(int col, int row) {
  col = std::clamp(col, fixedCols_, colCount_ - 1);
  row = std::clamp(row, fixedRows_, rowCount_ - 1);
  if (col == col_ && row == row_) return;
  if (!SelectCell(col, row)) return;
  HideEditor();
  col_ = col;
  row_ = row;
  ScrollIntoView();
  Invalidate();
  Click();
}

void TCustomGrid::ScrollIntoView() {
  int top = topRow_;
  if (row_ < top) top = row_;
  else {
    const int visible = std::max(1, VisibleRowCount());
    if (row_ >= top + visible) top = row_ - visible + 1;
  }
  int left = leftCol_;
  if (col_ < left) left = col_;
  else {
    const int visible = std::max(1, VisibleColCount());
    if (col_ >= left + visible) left = col_ - visible + 1;
  }
  top = std::clamp(top, fixedRows_, MaxTopRow());
  left = std::clamp(left, fixedCols_, MaxLeftCol());
  if (top != topRow_ || left != leftCol_) {
    topRow_ = top;
    leftCol_ = left;
    TopLeftMoved();
  }
}

AnsiString TCustomGrid::GetEditText(int, int) const { return AnsiString(); }
void TCustomGrid::SetEditText(int, int, const AnsiString&) {}
AnsiString TCustomGrid::CellText(int, int) const { return AnsiString(); }

bool TCustomGrid::EditorMode() const { return editCol_ >= 0; }

void TCustomGrid::SetEditorMode(bool v) {
  if (v && options_.Contains(goEditing))
    ShowEditor(GetEditText(col_, row_), true);
  else if (!v)
    HideEditor();
}

bool TCustomGrid::CanEditCell(int col, int row) const {
  if (!options_.Contains(goEditing)) return false;
  bool can = true;
  if (OnCanEdit) OnCanEdit(const_cast<TCustomGrid*>(this), col, row, can);
  return can;
}

void TCustomGrid::ShowEditor(const AnsiString& text, bool selectAll) {
  if (!CanEditCell(col_, row_)) return;
  editCol_ = col_;
  editRow_ = row_;
  editOriginal_ = GetEditText(col_, row_);
  editor_->SetProgramText(ToQt(text));
  if (text != editOriginal_) {
    SetEditText(col_, row_, text);
    if (OnSetEditText) OnSetEditText(this, col_, row_, text);
  }
  PlaceEditor();
  if (selectAll)
    editor_->selectAll();
  else
    editor_->end(false);
  // While the editor is open the grid's focus is the editor's: a click
  // beside the cells or a right-click leaves the keys with it.
  if (Widget()) view_->setFocusProxy(editor_);
  if (editor_->isVisible()) editor_->setFocus(Qt::OtherFocusReason);
  Invalidate();
}

void TCustomGrid::HideEditor() {
  if (editCol_ < 0) return;
  editCol_ = editRow_ = -1;
  const bool hadFocus = editor_->hasFocus();
  if (Widget()) {
    view_->setFocusProxy(nullptr);
    // The view takes the focus before the editor goes; a hidden focus
    // would pass on to the next control of the window.
    if (hadFocus) view_->setFocus(Qt::OtherFocusReason);
  }
  editor_->hide();
  Invalidate();
}

void TCustomGrid::PlaceEditor() {
  if (!editor_ || editCol_ < 0) return;
  const TRect r = CellRect(editCol_, editRow_);
  editor_->setFont(Font()->ToQFont());
  if (r.Width() <= 0 || r.Height() <= 0) {
    // A cell scrolled out of view keeps its editor open and focused, out
    // of sight: hidden, it would hand the keys on to another control.
    editor_->move(-editor_->width() - 8, -editor_->height() - 8);
  } else {
    editor_->setGeometry(r.Left, r.Top, r.Width(), r.Height());
  }
  editor_->show();
}

void TCustomGrid::RevealEditor() {
  if (editCol_ < 0) return;
  const TRect r = CellRect(editCol_, editRow_);
  if (r.Width() <= 0 || r.Height() <= 0) ScrollIntoView();
}

int TCustomGrid::EditSelStart() const {
  if (editCol_ < 0) return 0;
  return editor_->hasSelectedText() ? editor_->selectionStart() : editor_->cursorPosition();
}

int TCustomGrid::EditSelLength() const { return editCol_ < 0 ? 0 : editor_->selectionLength(); }

bool TCustomGrid::EditorMayTake(const AnsiString& text) const {
  if (editCol_ < 0 || !CanEditCell(editCol_, editRow_)) return false;
  return editLimit_ == 0 || text.size() <= static_cast<size_t>(editLimit_);
}

void TCustomGrid::TypeText(const AnsiString& text) {
  for (const char c : text) {
    // Line ends, tabs and other control characters are no keys typed into
    // a cell.
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) continue;
    char key = c;
    DoKeyPress(key);
    if (Destroying()) return;
    if (key != 0 && editCol_ == col_ && editRow_ == row_) InsertEditChar(key);
  }
}

void TCustomGrid::InsertEditChar(char key) {
  if (editCol_ < 0 || !CanEditCell(editCol_, editRow_)) return;
  {
    QSignalBlocker block(editor_);
    const int length = static_cast<int>(editor_->text().size());
    if (!editor_->hasSelectedText() && editLimit_ > 0 && length >= editLimit_) {
      // A full cell: the key takes the place of the character after the
      // caret. At the end there is none; the key handling moves on before.
      const int at = editor_->cursorPosition();
      if (at >= length) {
        QApplication::beep();
        return;
      }
      editor_->setSelection(at, 1);
    }
    editor_->insert(ToQt(AnsiString(1, key)));
  }
  editor_->Accept();
  EditorChanged();
}

void TCustomGrid::CellWritten(int col, int row, const AnsiString& text) {
  if (col != editCol_ || row != editRow_) return;
  // What the program wrote is the cell's text now, also for Escape.
  editOriginal_ = text;
  if (FromQt(editor_->text()) == text) return;
  // A text selected whole, as a freshly entered cell's, stays so: the first
  // key still replaces it.
  const bool whole = editor_->hasSelectedText() && editor_->selectedText() == editor_->text();
  editor_->SetProgramText(ToQt(text));
  if (whole) editor_->selectAll();
}

void TCustomGrid::EditorChanged() {
  if (editCol_ < 0) return;
  const AnsiString text = FromQt(editor_->text());
  SetEditText(editCol_, editRow_, text);
  if (OnSetEditText) OnSetEditText(this, editCol_, editRow_, text);
  Invalidate();
}

void TCustomGrid::DoKeyDown(WORD& key, TShiftState shift) {
  TCustomControl::DoKeyDown(key, shift);
  if (key == 0) return;
  const bool editing = EditorMode();
  int c = col_, r = row_;
  const int page = std::max(1, VisibleRowCount());
  switch (key) {
    case VK_UP: --r; break;
    case VK_DOWN: ++r; break;
    case VK_PRIOR: r -= page; break;
    case VK_NEXT: r += page; break;
    case VK_LEFT:
      if (editing) return;
      --c;
      break;
    case VK_RIGHT:
      if (editing) return;
      ++c;
      break;
    case VK_HOME:
      if (editing) return;
      if (shift.Contains(ssCtrl)) r = fixedRows_;
      else c = fixedCols_;
      break;
    case VK_END:
      if (editing) return;
      if (shift.Contains(ssCtrl)) r = rowCount_ - 1;
      else c = colCount_ - 1;
      break;
    case VK_TAB:
      if (!options_.Contains(goTabs)) {
        // An open editor keeps the keys: Tab does not carry the digits
        // that follow to another control.
        if (editing) key = 0;
        return;
      }
      if (shift.Contains(ssShift)) {
        if (--c < fixedCols_) {
          c = colCount_ - 1;
          --r;
        }
      } else if (++c >= colCount_) {
        c = fixedCols_;
        ++r;
      }
      break;
    case VK_F2:
      if (options_.Contains(goEditing) && !editing) {
        ShowEditor(GetEditText(col_, row_), false);
        key = 0;
      }
      return;
    default: return;
  }
  FocusCell(c, r);
  key = 0;
}

void TCustomGrid::DoKeyPress(char& key) {
  TCustomControl::DoKeyPress(key);
  if (key == 0 || !options_.Contains(goEditing)) return;
  const unsigned char k = static_cast<unsigned char>(key);
  const bool editing = EditorMode() && editCol_ == col_ && editRow_ == row_;
  if (key == '\r') {
    if (EditorMode()) HideEditor();
    else ShowEditor(GetEditText(col_, row_), true);
    key = 0;
  } else if (key == 0x1B) {
    if (EditorMode()) {
      const int ec = editCol_, er = editRow_;
      SetEditText(ec, er, editOriginal_);
      if (OnSetEditText) OnSetEditText(this, ec, er, editOriginal_);
      HideEditor();
      key = 0;
    }
  } else if (key == '\b') {
    if (!editing) {
      // The editor opens on the cell and the key takes its last character.
      AnsiString text = GetEditText(col_, row_);
      if (!text.empty()) text.pop_back();
      if (EditorMode()) HideEditor();
      ShowEditor(text, false);
      key = 0;
    }
  } else if (k >= 0x20) {
    if (!editing) {
      // The first key in a cell replaces its text.
      if (EditorMode()) HideEditor();
      ShowEditor(AnsiString(1, key), false);
      key = 0;
    }
  }
}

void TCustomGrid::DoExit() {
  TCustomControl::DoExit();
  HideEditor();
}

void TCustomGrid::DoMouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  const int oldCol = col_, oldRow = row_;
  const bool hadFocus = Focused();
  TCustomControl::DoMouseDown(button, shift, x, y);
  int c, r;
  MouseToCell(x, y, c, r);
  // A double click edits the cell it hit, which its first click made current.
  dblClickOnCell_ = shift.Contains(ssDouble) && c == col_ && r == row_;
  if (button != mbLeft || shift.Contains(ssDouble)) return;
  if (c < fixedCols_ || r < fixedRows_) return;
  if (c == oldCol && r == oldRow) {
    // A click enters the current cell afresh: the editor opens with its
    // whole text selected, and the first key replaces it. On the open
    // editor a click is the editor's own and places the caret.
    if (options_.Contains(goEditing) && !EditorMode() && hadFocus) ShowEditor(GetEditText(c, r), true);
    Click();
    return;
  }
  FocusCell(c, r);
}

void TCustomGrid::DoDblClick() {
  TCustomControl::DoDblClick();
  if (dblClickOnCell_ && options_.Contains(goEditing) && !EditorMode() && !Destroying())
    ShowEditor(GetEditText(col_, row_), true);
  dblClickOnCell_ = false;
}

void TCustomGrid::DrawCell(QPainter* p, int col, int row, const TRect& r, TGridDrawState state) {
  TCanvas* canvas = Canvas();
  const bool fixed = state.Contains(gdFixed);
  const bool highlight = state.Contains(gdSelected) &&
                         (!state.Contains(gdFocused) || options_.Contains(goDrawFocusSelected) ||
                          options_.Contains(goRowSelect));
  canvas->BindPainter(p);
  canvas->Font()->Assign(*Font());
  canvas->Brush()->SetStyle(bsSolid);
  if (fixed)
    canvas->Brush()->SetColor(fixedColor_);
  else if (highlight) {
    canvas->Brush()->SetColor(clHighlight);
    canvas->Font()->SetColor(clHighlightText);
  } else {
    canvas->Brush()->SetColor(Color());
  }
  if (defaultDrawing_) {
    const AnsiString text = CellText(col, row);
    // A heading is read whole: one wider than its cell is drawn smaller
    // rather than cut.
    if (fixed) {
      const int room = r.Width() - 2 * kCellMargin;
      while (canvas->Font()->Height() < -kMinHeadingPixels && canvas->TextWidth(text) > room)
        canvas->Font()->SetHeight(canvas->Font()->Height() + 1);
    }
    canvas->TextRect(r, r.Left + kCellMargin, r.Top + kCellMargin, text);
    if (fixed && (options_.Contains(goFixedVertLine) || options_.Contains(goFixedHorzLine))) {
      const QRect q(r.Left, r.Top, r.Width() - 1, r.Height() - 1);
      p->setPen(ToQColor(clBtnHighlight));
      p->drawLine(q.topLeft(), q.topRight());
      p->drawLine(q.topLeft(), q.bottomLeft());
      p->setPen(ToQColor(clBtnShadow));
      p->drawLine(q.bottomLeft(), q.bottomRight());
      p->drawLine(q.topRight(), q.bottomRight());
    }
  }
  if (OnDrawCell) OnDrawCell(this, col, row, r, state);
  if (defaultDrawing_ && state.Contains(gdFocused) && !highlight && !fixed && !EditorMode()) {
    QPen pen(ToQColor(clWindowText));
    pen.setStyle(Qt::DotLine);
    p->setPen(pen);
    p->setBrush(Qt::NoBrush);
    p->drawRect(r.Left, r.Top, r.Width() - 1, r.Height() - 1);
  }
  canvas->BindPainter(nullptr);
}

void TCustomGrid::PaintCells(QPainter* p) {
  const int cw = ClientWidth(), ch = ClientHeight();
  p->fillRect(0, 0, cw, ch, ToQColor(Color()));
  const bool focused = Focused();
  std::vector<int> cols, rows;
  for (int c = 0, x = 0; c < colCount_ && x < cw; ++c) {
    if (c == fixedCols_) c = std::max(c, leftCol_);
    if (c >= colCount_) break;
    cols.push_back(c);
    x += ColWidths(c) + gridLineWidth_;
  }
  for (int r = 0, y = 0; r < rowCount_ && y < ch; ++r) {
    if (r == fixedRows_) r = std::max(r, topRow_);
    if (r >= rowCount_) break;
    rows.push_back(r);
    y += RowHeights(r) + gridLineWidth_;
  }
  const QColor line = ToQColor(clSilver), fixedLine = ToQColor(clBlack);
  int y = 0;
  for (int r : rows) {
    const int h = RowHeights(r);
    int x = 0;
    for (int c : cols) {
      const int w = ColWidths(c);
      TGridDrawState state;
      const bool fixed = c < fixedCols_ || r < fixedRows_;
      if (fixed) state << gdFixed;
      if (!fixed) {
        const bool selected = options_.Contains(goRowSelect) ? r == row_ : (c == col_ && r == row_);
        if (selected) state << gdSelected;
        if (c == col_ && r == row_ && focused) state << gdFocused;
      }
      const TRect rect(x, y, x + w, y + h);
      p->save();
      p->setClipRect(QRect(x, y, w, h));
      DrawCell(p, c, r, rect, state);
      p->restore();
      if (gridLineWidth_ > 0) {
        const bool vert = fixed ? options_.Contains(goFixedVertLine) : options_.Contains(goVertLine);
        const bool horz = fixed ? options_.Contains(goFixedHorzLine) : options_.Contains(goHorzLine);
        const QColor lc = fixed ? fixedLine : line;
        if (vert) p->fillRect(x + w, y, gridLineWidth_, h + gridLineWidth_, lc);
        if (horz) p->fillRect(x, y + h, w + gridLineWidth_, gridLineWidth_, lc);
      }
      x += w + gridLineWidth_;
    }
    y += h + gridLineWidth_;
  }
}

// --- TStringGrid ------------------------------------------------------------------

AnsiString TStringGrid::Cells(int col, int row) const {
  auto it = cells_.find(Key(col, row));
  return it == cells_.end() ? AnsiString() : it->second;
}

void TStringGrid::SetCells(int col, int row, const AnsiString& text) {
  if (col < 0 || row < 0 || col >= ColCount() || row >= RowCount()) return;
  CellWritten(col, row, text);
  const std::uint64_t k = Key(col, row);
  auto it = cells_.find(k);
  if (text.empty()) {
    if (it == cells_.end()) return;
    cells_.erase(it);
  } else if (it != cells_.end()) {
    if (it->second == text) return;
    it->second = text;
  } else {
    cells_.emplace(k, text);
  }
  // Only a cell in view needs painting; the view paints once per pass.
  if (CellRect(col, row).Width() > 0) Invalidate();
}

void TStringGrid::SetEditText(int col, int row, const AnsiString& text) {
  const std::uint64_t k = Key(col, row);
  if (text.empty())
    cells_.erase(k);
  else
    cells_[k] = text;
}

void TStringGrid::SizeChanged(int, int) {
  for (auto it = cells_.begin(); it != cells_.end();) {
    const int row = static_cast<int>(it->first >> 32), col = static_cast<int>(it->first & 0xFFFFFFFFu);
    it = (col >= ColCount() || row >= RowCount()) ? cells_.erase(it) : std::next(it);
  }
}
