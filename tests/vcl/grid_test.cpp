// The string grid: only written cells are stored and only cells in view are
// drawn; scrolling by rows; selection; typing into cells.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTimer>
#include <functional>
#include <set>
#include <utility>

#include "tests/vcl/gui_env.h"
#include "tests/vcl/keys.h"
#include "vcl/Vcl.h"

using namespace vcltest;
using namespace win32;

namespace {

class GridTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    form = new TForm(Application);
    form->SetBounds(0, 0, 600, 400);
    grid = new TStringGrid(form);
    grid->SetParent(form);
    grid->SetAlign(alClient);
    grid->SetColCount(18);
    grid->SetRowCount(2);
    grid->SetDefaultRowHeight(18);
    grid->SetDefaultColWidth(24);
  }
  TForm* form = nullptr;
  TStringGrid* grid = nullptr;
};

TEST_F(GridTest, AMillionRowsCostOnlyTheCellsWrittenAndDrawn) {
  grid->SetRowCount(1048577);
  ShowActive(form);
  const int visible = grid->VisibleRowCount();
  ASSERT_GT(visible, 5);
  EXPECT_EQ(visible, (grid->ClientHeight() - 19) / 19);
  for (int r = 1; r <= visible; ++r)
    for (int c = 0; c < 18; ++c) grid->SetCells(c, r, "FF");
  EXPECT_EQ(grid->StoredCellCount(), static_cast<size_t>(visible) * 18);
  EXPECT_EQ(grid->Cells(3, 500000), "");

  std::set<std::pair<int, int>> drawn;
  grid->OnDrawCell = [&](TObject*, int c, int r, TRect, TGridDrawState) { drawn.insert({c, r}); };
  grid->Widget()->grab();
  EXPECT_LE(drawn.size(), static_cast<size_t>((visible + 2) * 18));
  EXPECT_TRUE(drawn.count({0, 0}));

  int moves = 0;
  grid->OnTopLeftChanged = [&](TObject*) { ++moves; };
  grid->SetTopRow(900000);
  EXPECT_EQ(grid->TopRow(), 900000);
  EXPECT_EQ(moves, 1);
  grid->SetTopRow(2000000);
  EXPECT_EQ(grid->TopRow(), 1048577 - visible) << "the last page stays full";
  drawn.clear();
  grid->Widget()->grab();
  EXPECT_TRUE(drawn.count({5, 1048576}));
  EXPECT_FALSE(drawn.count({5, 1}));

  grid->SetRowCount(3);
  EXPECT_EQ(grid->StoredCellCount(), 36u) << "rows that went away drop their cells";
  EXPECT_EQ(grid->TopRow(), 1);
}

TEST_F(GridTest, CellGeometryAndHitTestAgree) {
  grid->SetColWidths(0, 64);
  grid->SetRowCount(100);
  ShowActive(form);
  EXPECT_EQ(grid->CellRect(0, 0), Bounds(0, 0, 64, 18));
  EXPECT_EQ(grid->CellRect(1, 1), Bounds(65, 19, 24, 18));
  int c, r;
  grid->MouseToCell(70, 40, c, r);
  EXPECT_EQ(c, 1);
  EXPECT_EQ(r, 2);
  grid->SetTopRow(10);
  EXPECT_EQ(grid->CellRect(1, 5), TRect()) << "a row scrolled away has no rectangle";
  EXPECT_EQ(grid->CellRect(1, 10), Bounds(65, 19, 24, 18));
  grid->MouseToCell(70, 20, c, r);
  EXPECT_EQ(r, 10);
}

TEST_F(GridTest, HeadingsFitTheirCellsInTheShippedFont) {
  form->SetWidth(720);
  grid->SetColWidths(0, 64);
  grid->SetCells(0, 0, "Address");
  for (int c = 1; c <= 16; ++c) grid->SetCells(c, 0, Format("+%02X", c - 1));
  grid->SetCells(17, 0, "Dump Data");
  grid->SetColWidths(17, 128);
  ShowActive(form);
  const QImage image = grid->ClientWidget()->grab().toImage();
  for (int c = 0; c <= 17; ++c) {
    SCOPED_TRACE(U8(grid->Cells(c, 0)));
    const TRect r = grid->CellRect(c, 0);
    // The text's ink (the bevel is light, or grey at the cell's right and
    // bottom edge) must end before the bevel: nothing of it is cut.
    int right = -1;
    for (int x = r.Left; x < r.Right - 2; ++x)
      for (int y = r.Top + 1; y < r.Bottom - 2; ++y)
        if (qGray(image.pixel(x, y)) < 100) right = x;
    for (int x = r.Right - 2; x < r.Right; ++x)
      for (int y = r.Top + 1; y < r.Bottom - 2; ++y) EXPECT_GE(qGray(image.pixel(x, y)), 100) << "ink at x " << x - r.Left;
    EXPECT_GT(right, r.Left) << "the heading is drawn";
  }
}

TEST_F(GridTest, SelectingACellAsksOnSelectCell) {
  grid->SetRowCount(10);
  bool allow = true;
  std::vector<std::pair<int, int>> asked;
  grid->OnSelectCell = [&](TObject*, int c, int r, bool& can) {
    asked.push_back({c, r});
    can = allow;
  };
  ShowActive(form);
  grid->SetFocus();
  QTest::keyClick(grid->Widget(), Qt::Key_Right);
  EXPECT_EQ(grid->Col(), 2);
  allow = false;
  QTest::keyClick(grid->Widget(), Qt::Key_Down);
  EXPECT_EQ(grid->Row(), 1);
  allow = true;
  const TRect r = grid->CellRect(4, 3);
  QTest::mouseClick(grid->ClientWidget(), Qt::LeftButton, {}, QPoint(r.Left + 3, r.Top + 3));
  EXPECT_EQ(grid->Col(), 4);
  EXPECT_EQ(grid->Row(), 3);
  EXPECT_EQ(asked, (std::vector<std::pair<int, int>>{{2, 1}, {2, 2}, {4, 3}}));
}

TEST_F(GridTest, TypingFillsTheCellAndAHandlerMayMoveTheInputOn) {
  grid->SetRowCount(4);
  grid->SetOptions(grid->Options() << goEditing);
  grid->SetCells(1, 1, "FF");
  grid->SetCells(2, 1, "FF");
  // A hex-entry rule as the edit buffer has one: two digits per cell, the
  // third goes to the next cell; anything but hex is discarded.
  grid->OnKeyPress = [&](TObject*, char& key) {
    if (key >= 'a' && key <= 'f') key = static_cast<char>(key - 32);
    const bool hex = (key >= '0' && key <= '9') || (key >= 'A' && key <= 'F');
    if (key > 0x1F && !hex) {
      key = 0;
      return;
    }
    if (key != '\b' && key != 0x1B && grid->Cells(grid->Col(), grid->Row()).size() >= 2 && grid->EditorMode())
      grid->SetCol(grid->Col() + 1);
  };
  ShowActive(form);
  grid->SetFocus();
  QTest::keyClicks(QApplication::focusWidget(), "1");
  EXPECT_TRUE(grid->EditorMode());
  EXPECT_EQ(grid->Cells(1, 1), "1") << "the first key replaces the cell's text";
  QTest::keyClicks(QApplication::focusWidget(), "2zb");
  EXPECT_EQ(grid->Cells(1, 1), "12");
  EXPECT_EQ(grid->Col(), 2);
  EXPECT_EQ(grid->Cells(2, 1), "B");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
  EXPECT_EQ(grid->Cells(2, 1), "");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_FALSE(grid->EditorMode());
  EXPECT_EQ(grid->Cells(2, 1), "FF") << "Escape gives the cell its text back";
  EXPECT_EQ(grid->Cells(1, 1), "12");
  // What the program writes into the cell being edited shows in its
  // editor, and Escape gives that back, not the text from before.
  QTest::keyClicks(QApplication::focusWidget(), "3");
  ASSERT_TRUE(grid->EditorMode());
  grid->SetCells(2, 1, "C7");
  EXPECT_EQ(grid->Editor()->text().toStdString(), "C7");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_EQ(grid->Cells(2, 1), "C7");
}

TEST_F(GridTest, AClickSelectsTheCellAndASecondClickOrADoubleClickEditsIt) {
  grid->SetRowCount(4);
  grid->SetOptions(grid->Options() << goEditing);
  grid->SetCells(3, 2, "AB");
  int selects = 0, clicks = 0;
  grid->OnSelectCell = [&](TObject*, int, int, bool&) { ++selects; };
  grid->OnClick = [&](TObject*) { ++clicks; };
  ShowActive(form);
  grid->SetFocus();
  const TRect r = grid->CellRect(3, 2);
  const QPoint at(r.Left + 3, r.Top + 3);
  // The press reaches the grid once, though its view passes it on.
  QTest::mouseClick(grid->ClientWidget(), Qt::LeftButton, {}, at);
  EXPECT_EQ(selects, 1);
  EXPECT_FALSE(grid->EditorMode());
  QTest::mouseClick(grid->ClientWidget(), Qt::LeftButton, {}, at);
  ASSERT_TRUE(grid->EditorMode());
  EXPECT_EQ(grid->Editor()->selectedText().toStdString(), "AB");
  // Text the program writes stays selected as the text it replaced was.
  grid->SetCells(3, 2, "DE");
  EXPECT_EQ(grid->Editor()->selectedText().toStdString(), "DE");
  // A click on the open editor is the editor's: it places the caret, and
  // the next key goes in there.
  QTest::mouseClick(grid->Editor(), Qt::LeftButton, {}, QPoint(1, 2));
  EXPECT_EQ(grid->Editor()->selectedText().toStdString(), "");
  EXPECT_EQ(grid->EditSelStart(), 0);
  QTest::keyClicks(grid->Editor(), "C");
  EXPECT_EQ(grid->Cells(3, 2), "CDE");
  EXPECT_EQ(QApplication::focusWidget(), grid->Editor());
  EXPECT_EQ(selects, 1) << "the current cell is not selected again";
  QTest::keyClick(grid->Editor(), Qt::Key_Escape);
  EXPECT_EQ(grid->Cells(3, 2), "DE");
  EXPECT_FALSE(grid->EditorMode());
  QTest::mouseDClick(grid->ClientWidget(), Qt::LeftButton, {}, at);
  ASSERT_TRUE(grid->EditorMode());
  EXPECT_EQ(grid->Editor()->selectedText().toStdString(), "DE");
  // A double click on a heading edits nothing.
  QTest::keyClick(grid->Editor(), Qt::Key_Escape);
  const TRect h = grid->CellRect(3, 0);
  QTest::mouseDClick(grid->ClientWidget(), Qt::LeftButton, {}, QPoint(h.Left + 3, h.Top + 3));
  EXPECT_FALSE(grid->EditorMode());
}

TEST_F(GridTest, LeavingTheGridClosesTheEditorAfterOnExit) {
  grid->SetAlign(alNone);
  grid->SetBounds(0, 0, 400, 200);
  grid->SetOptions(grid->Options() << goEditing);
  auto* other = new TEdit(form);
  other->SetParent(form);
  other->SetTop(250);
  bool editingAtExit = false;
  int exits = 0;
  grid->OnExit = [&](TObject*) {
    ++exits;
    editingAtExit = grid->EditorMode();
  };
  ShowActive(form);
  grid->SetFocus();
  QTest::keyClicks(QApplication::focusWidget(), "7");
  ASSERT_TRUE(grid->EditorMode());
  QTest::mouseClick(other->Widget(), Qt::LeftButton);
  EXPECT_EQ(exits, 1);
  EXPECT_TRUE(editingAtExit);
  EXPECT_FALSE(grid->EditorMode());
  EXPECT_EQ(grid->Cells(1, 1), "7");
}

// The ways text gets into an open editor, each delivering text to it.
struct Way {
  const char* what;
  std::function<void(QLineEdit*, const QString&)> deliver;
};

// Chooses the item of the open popup menu whose text starts so.
void ChooseMenuItem(const QString& text) {
  QTimer::singleShot(0, [text] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu) << "the editor's menu is open";
    for (QAction* a : menu->actions())
      if (a->text().startsWith(text)) a->trigger();
    menu->close();
  });
}

const Way kWays[] = {
    {"typed", [](QLineEdit* e, const QString& t) { QTest::keyClicks(e, QString(t).remove('\n')); }},
    {"Ctrl+V",
     [](QLineEdit* e, const QString& t) {
       QGuiApplication::clipboard()->setText(t);
       QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
     }},
    {"Shift+Insert",
     [](QLineEdit* e, const QString& t) {
       QGuiApplication::clipboard()->setText(t);
       QTest::keyClick(e, Qt::Key_Insert, Qt::ShiftModifier);
     }},
    {"the editor's menu",
     [](QLineEdit* e, const QString& t) {
       QGuiApplication::clipboard()->setText(t);
       ChooseMenuItem(QLineEdit::tr("&Paste"));
       QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(2, 2), e->mapToGlobal(QPoint(2, 2)));
       QApplication::sendEvent(e, &menu);
     }},
    {"input method",
     [](QLineEdit* e, const QString& t) {
       QInputMethodEvent composing(t, {});
       QApplication::sendEvent(e, &composing);
       QInputMethodEvent commit;
       commit.setCommitString(t);
       QApplication::sendEvent(e, &commit);
     }},
    {"drop",
     [](QLineEdit* e, const QString& t) {
       QMimeData data;
       data.setText(t);
       const QPoint at(e->width() - 1, 2);
       QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
       QApplication::sendEvent(e, &enter);
       QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, {});
       QApplication::sendEvent(e, &move);
       QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, {});
       QApplication::sendEvent(e, &drop);
     }},
};

// Whichever way text comes, it is typed: each character passes the grid's
// key handling, and while the cell may not change nothing gets in.
TEST_F(GridTest, EveryWayIntoTheEditorPassesTheKeyHandlingAndTheLock) {
  grid->SetRowCount(4);
  grid->SetOptions(grid->Options() << goEditing);
  bool locked = false;
  grid->OnCanEdit = [&](TObject*, int, int, bool& can) { can = !locked; };
  std::string keys;
  grid->OnKeyPress = [&](TObject*, char& key) {
    keys += key;
    if (key > 0x1F && !std::isxdigit(static_cast<unsigned char>(key))) key = 0;
  };
  ShowActive(form);
  grid->SetFocus();
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.what);
    grid->SetCells(1, 1, "");
    grid->SetEditorMode(true);
    ASSERT_TRUE(grid->EditorMode());
    keys.clear();
    way.deliver(grid->Editor(), "1g\n2");
    EXPECT_EQ(grid->Cells(1, 1), "12");
    EXPECT_EQ(keys, "1g2") << "the characters the key handling saw";
    locked = true;
    way.deliver(grid->Editor(), "3");
    EXPECT_EQ(grid->Cells(1, 1), "12") << "locked";
    locked = false;
    grid->SetEditorMode(false);
  }
  // Nor do the editor's own edits change a locked cell.
  grid->SetEditorMode(true);
  QTest::keyClick(grid->Editor(), Qt::Key_End);
  locked = true;
  QTest::keyClick(grid->Editor(), Qt::Key_Backspace);
  QTest::keyClick(grid->Editor(), Qt::Key_Home);
  KeyClick(grid->Editor(), Qt::Key_Delete);
  EXPECT_EQ(grid->Cells(1, 1), "12");
  EXPECT_EQ(grid->Editor()->text().toStdString(), "12");
  // And a locked cell gets no editor.
  grid->SetEditorMode(false);
  grid->SetEditorMode(true);
  QTest::keyClick(grid->Widget(), Qt::Key_F2);
  EXPECT_FALSE(grid->EditorMode());
}

// Within the limit the caret keys, Delete and Backspace edit as in a line
// edit; a key into a full cell takes the place of the character after the
// caret, and at the end of a full cell it is refused.
TEST_F(GridTest, AFullCellTakesAKeyInPlaceOfTheCharacterAfterTheCaret) {
  grid->SetRowCount(4);
  grid->SetOptions(grid->Options() << goEditing);
  ShowActive(form);
  struct Case {
    const char* text;
    std::vector<Qt::Key> keys;  // after F2, which puts the caret at the end
    const char* expected;
  };
  const Case cases[] = {
      {"12", {Qt::Key_7}, "12"},
      {"12", {Qt::Key_Home, Qt::Key_7}, "72"},
      {"12", {Qt::Key_Left, Qt::Key_7}, "17"},
      {"12", {Qt::Key_Home, Qt::Key_Delete, Qt::Key_7}, "72"},
      {"12", {Qt::Key_Home, Qt::Key_Delete}, "2"},
      {"12", {Qt::Key_Backspace, Qt::Key_7}, "17"},
      {"12", {Qt::Key_Home, Qt::Key_7, Qt::Key_8, Qt::Key_9}, "78"},
      {"2425", {Qt::Key_Home, Qt::Key_Right, Qt::Key_7}, "2725"},
      {"2425", {Qt::Key_7}, "2425"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + std::to_string(c.keys.size()));
    grid->SetEditLimit(static_cast<int>(std::string(c.text).size()));
    grid->SetCells(1, 1, c.text);
    grid->SetFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
    ASSERT_EQ(QApplication::focusWidget(), grid->Editor());
    for (Qt::Key k : c.keys) KeyClick(grid->Editor(), k);
    EXPECT_EQ(grid->Cells(1, 1), c.expected);
    QTest::keyClick(grid->Editor(), Qt::Key_Return);
    ASSERT_FALSE(grid->EditorMode());
  }
}

// A click beside the cells, a right-click, Tab and Shift+Tab leave the keys
// with the open editor, also when its row scrolls out of view: no key goes
// to another control of the window.
TEST_F(GridTest, TheOpenEditorKeepsTheKeys) {
  grid->SetAlign(alNone);
  grid->SetBounds(0, 0, 500, 200);
  grid->SetRowCount(40);
  grid->SetOptions(grid->Options() << goEditing);
  auto* other = new TEdit(form);
  other->SetParent(form);
  other->SetTop(250);
  ShowActive(form);
  grid->SetFocus();
  QTest::keyClicks(QApplication::focusWidget(), "5");
  ASSERT_EQ(QApplication::focusWidget(), grid->Editor());
  auto at = [&](int col, int row) {
    const TRect r = grid->CellRect(col, row);
    return QPoint(r.Left + 3, r.Top + 3);
  };
  const std::pair<const char*, std::function<void()>> between[] = {
      {"address cell", [&] { QTest::mouseClick(grid->ClientWidget(), Qt::LeftButton, {}, at(0, 1)); }},
      {"heading", [&] { QTest::mouseClick(grid->ClientWidget(), Qt::LeftButton, {}, at(3, 0)); }},
      {"blank area", [&] { QTest::mouseClick(grid->ClientWidget(), Qt::LeftButton, {}, QPoint(490, 190)); }},
      {"right-click", [&] { QTest::mouseClick(grid->ClientWidget(), Qt::RightButton, {}, at(5, 2)); }},
      {"Shift+Tab", [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier); }},
      {"Tab", [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); }},
      {"row scrolled out of view", [&] { grid->SetTopRow(20); }},
  };
  std::string typed = "5";
  for (const auto& [what, run] : between) {
    SCOPED_TRACE(what);
    run();
    EXPECT_EQ(QApplication::focusWidget(), grid->Editor());
    QTest::keyClicks(QApplication::focusWidget(), "6");
    typed += "6";
    EXPECT_EQ(grid->Cells(1, 1), typed);
    EXPECT_EQ(U8(other->Text()), "");
  }
  EXPECT_GT(grid->CellRect(1, 1).Width(), 0) << "typing brought the cell back into view";
}

}  // namespace
