// Every way into a cell of the main window's grid goes through the typing
// rule: pastes, the editor's menu, caret keys, clicks and focus moves,
// repaints. What reaches the chip is what the operator typed, digit by
// digit, and nothing while the grid is locked.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <fstream>
#include <functional>
#include <iterator>

#include "app/CompFrm.h"
#include "tests/app/grid/grid_fixture.h"
#include "tests/vcl/keys.h"
#include "vcl/Dialogs.h"

using namespace gridtest;

namespace cellinput {

// Byte 0012 of the chip, shown in grid cell column 3, row 2.
constexpr int kAddress = 0x12;
constexpr int kCol = kAddress % 16 + 1;
constexpr int kRow = kAddress / 16 + 1;

class CellInputTest : public GridTest {
 protected:
  void SetUp() override {
    GridTest::SetUp();
    savePath = (folder / "saved.bin").string();
    vcl::SetDialogResponder([this](vcl::DialogRequest& r) {
      if (r.kind == vcl::DialogRequest::SaveFile)
        static_cast<TSaveDialog*>(r.dialog)->SetFileName(win32::Utf8ToAnsi(savePath));
      return static_cast<int>(win32::IDOK);
    });
  }
  // The chip holds 00, 01, 02 ... and was read into the buffer.
  // The main window on the shipped SPI 25LC256, its buffer read from a chip
  // whose every byte holds its address's low byte.
  void StartOnCountingChip() {
    StartWindows("25LC256");
    Select("SPI", "Microchip", "25LC256");
    ShowMain();
    ReadCountingChip();
  }
  void ReadCountingChip(sim::Bus bus = sim::Bus::SPI) {
    Bytes image(static_cast<size_t>(form->DataBufSize));
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i);
    ASSERT_TRUE(sim::PokeImage("a", bus, 0, image));
    Click(form->tbRead);
    ASSERT_EQ(Buffer(), image);
    counting = image;
  }
  // A command from the tool bar as the operator clicks it: the cancel
  // window took the activation, and the window manager gives it back.
  void Click(TToolButton* button) {
    QTest::mouseClick(button->Widget(), Qt::LeftButton);
    Activated();
  }
  void Activated() {
    QApplication::setActiveWindow(form->Widget());
    QApplication::processEvents();
  }
  Bytes Chip(sim::Bus bus = sim::Bus::SPI) const { return sim::ReadImage("a", bus); }
  Bytes Saved() const {
    std::ifstream in(savePath, std::ios::binary);
    return Bytes{std::istreambuf_iterator<char>(in), {}};
  }
  QWidget* Focus() const { return QApplication::focusWidget(); }
  // The focus is in the grid: its view or its open editor.
  bool GridHasFocus() const { return Focus() && Grid()->Focused(); }
  void Key(Qt::Key key, Qt::KeyboardModifiers m = {}) {
    ASSERT_TRUE(Focus());
    vcltest::KeyClick(Focus(), key, m);
  }
  void DoubleClickCell(int col, int row) {
    const TRect r = Grid()->CellRect(col, row);
    QTest::mouseDClick(Grid()->ClientWidget(), Qt::LeftButton, {}, QPoint(r.Left + 3, r.Top + 3));
  }
  // Opens the context menu where the keys go and chooses Paste in it, if
  // the menu has one.
  void PasteByMenu() {
    QWidget* target = Focus();
    ASSERT_TRUE(target);
    QTimer::singleShot(0, [] {
      if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        for (QAction* a : menu->actions())
          if (a->text().startsWith(QLineEdit::tr("&Paste"))) a->trigger();
        menu->close();
      }
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2), target->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(target, &event);
  }
  struct Selectors {
    int type, maker, chip, mode;
    bool operator==(const Selectors&) const = default;
  };
  Selectors SelectorState() const {
    return {form->cbInterface->ItemIndex(), form->cbVendor->ItemIndex(), form->cbDevice->ItemIndex(),
            form->cbDataMode->ItemIndex()};
  }

  std::string savePath;
  Bytes counting;
};

// While the compare window shows either buffer, and while editing is off,
// no paste reaches a cell; closing the compare window stores nothing of
// the device data.
TEST_F(CellInputTest, NoPasteEntersALockedGrid) {
  StartOnCountingChip();
  if (HasFatalFailure()) return;
  struct Paste {
    const char* what;
    std::function<void()> run;
  };
  const Paste pastes[] = {
      {"Shift+Insert", [&] { Key(Qt::Key_Insert, Qt::ShiftModifier); }},
      {"Ctrl+V", [&] { Key(Qt::Key_V, Qt::ControlModifier); }},
      {"the editor's menu", [&] { PasteByMenu(); }},
  };
  enum Lock { kDeviceData, kEditData, kEditingOff };
  for (const Lock lock : {kDeviceData, kEditData, kEditingOff})
    for (const Paste& paste : pastes) {
      SCOPED_TRACE(std::string(paste.what) + " lock " + std::to_string(lock));
      // The chip differs in rows the screen shows.
      ASSERT_TRUE(sim::PokeImage("a", sim::Bus::SPI, 0x30, Bytes(16, 0xEE)));
      ClickCell(kCol, kRow);
      if (lock == kEditingOff) {
        form->EditEnable = false;
      } else {
        Click(form->tbComp);
        ASSERT_TRUE(CompForm->Visible());
        if (lock == kDeviceData) QTest::mouseClick(CompForm->BufCntrl->Button(1), Qt::LeftButton);
        ShowActive(form);
      }
      DoubleClickCell(kCol, kRow);
      QGuiApplication::clipboard()->setText("99");
      paste.run();
      EXPECT_EQ(Cell(kCol, kRow), "12") << "the cell";
      if (lock == kEditingOff)
        form->EditEnable = true;
      else
        CompForm->OkBtn->Click();
      EXPECT_EQ(Buffer(), counting) << "the buffer after the lock ended";
      Click(form->tbWrite);
      form->mnSave->Action()->trigger();
      EXPECT_EQ(Chip(), counting);
      EXPECT_EQ(Saved(), counting);
    }
}

// A byte cell holds two digits and a word cell four, whatever the caret
// does; a paste is typed key by key, two or four digits a cell.
TEST_F(CellInputTest, DigitsStayWithinTheCellWhereverTheCaretIs) {
  StartWindows("25LC256", "93C86");
  ShowMain();
  struct Case {
    const char* what;
    bool word;
    std::function<void()> keys;  // after a click that made the cell current
    // Cell texts from the cell on, after the chip was written and read back.
    std::vector<const char*> cells;
  };
  auto enter = [&] { ClickCell(kCol, kRow); };  // the second click opens the editor, all selected
  auto paste = [&](const char* text) {
    QGuiApplication::clipboard()->setText(text);
    Key(Qt::Key_V, Qt::ControlModifier);
  };
  const Case cases[] = {
      {"F2 7", false, [&] { Key(Qt::Key_F2), Type("7"); }, {"12", "07", "14"}},
      {"End 7", false, [&] { enter(), Key(Qt::Key_End), Type("7"); }, {"12", "07", "14"}},
      {"Right 7", false, [&] { enter(), Key(Qt::Key_Right), Type("7"); }, {"12", "07", "14"}},
      {"Home 7", false, [&] { enter(), Key(Qt::Key_Home), Type("7"); }, {"72", "13"}},
      {"Home Delete 6", false, [&] { enter(), Type("55"), Key(Qt::Key_Home), Key(Qt::Key_Delete), Type("6"); },
       {"65", "13"}},
      {"Home Delete", false, [&] { enter(), Type("55"), Key(Qt::Key_Home), Key(Qt::Key_Delete); }, {"05", "13"}},
      {"Backspace 6", false, [&] { enter(), Type("55"), Key(Qt::Key_Backspace), Type("6"); }, {"56", "13"}},
      {"paste of a long text", false, [&] { enter(), paste("12345678"); }, {"12", "34", "56", "78", "16"}},
      {"paste of 1G", false, [&] { enter(), paste("1G"); }, {"01", "13"}},
      {"paste of GHIJ", false, [&] { enter(), paste("GHIJ"); }, {"12", "13"}},
      {"word F2 7", true, [&] { Key(Qt::Key_F2), Type("7"); }, {"2425", "0007"}},
      {"word End 7", true, [&] { enter(), Key(Qt::Key_End), Type("7"); }, {"2425", "0007"}},
      {"word Home 7", true, [&] { enter(), Key(Qt::Key_Home), Type("7"); }, {"7425", "2627"}},
      {"word Home Right 7", true, [&] { enter(), Key(Qt::Key_Home), Key(Qt::Key_Right), Type("7"); },
       {"2725", "2627"}},
      {"word paste", true, [&] { enter(), paste("123456789"); }, {"1234", "5678", "0009", "2A2B"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.word) {
      Select("MCW", "Microchip", "93LC86C");
      SetDataMode(1);
    } else {
      Select("SPI", "Microchip", "25LC256");
    }
    const sim::Bus bus = c.word ? sim::Bus::MCW : sim::Bus::SPI;
    ReadCountingChip(bus);
    if (HasFatalFailure()) return;
    // Word cells count words: word 12 holds bytes 24 and 25.
    ASSERT_EQ(Cell(kCol, kRow), c.word ? "2425" : "12");
    ClickCell(kCol - 1, kRow);
    ClickCell(kCol, kRow);
    c.keys();
    Key(Qt::Key_Return);
    Click(form->tbWrite);
    Click(form->tbRead);
    for (size_t i = 0; i < c.cells.size(); ++i) EXPECT_EQ(Cell(kCol + static_cast<int>(i), kRow), c.cells[i]) << i;
    // The cells after those stay as the chip held them.
    const Bytes chip = Chip(bus);
    const size_t unit = c.word ? 2 : 1, end = (kAddress + c.cells.size()) * unit;
    EXPECT_TRUE(std::equal(chip.begin() + end, chip.end(), counting.begin() + end));
  }
}

// A key typed while the main window is active reaches the cell: after a
// click beside the cells, a right-click, Shift+Tab, a scroll that hides
// the cell, and after every command. No selector takes it.
TEST_F(CellInputTest, NoKeyIsLostOrTakenByASelector) {
  StartOnCountingChip();
  if (HasFatalFailure()) return;
  auto clickAt = [&](Qt::MouseButton button, QPoint at) { QTest::mouseClick(Grid()->ClientWidget(), button, {}, at); };
  auto cellAt = [&](int col, int row) {
    const TRect r = Grid()->CellRect(col, row);
    return QPoint(r.Left + 3, r.Top + 3);
  };
  struct Between {
    const char* what;
    std::function<void()> run;
  };
  const Between betweens[] = {
      {"click on the address cell", [&] { clickAt(Qt::LeftButton, cellAt(0, kRow)); }},
      {"click on the heading", [&] { clickAt(Qt::LeftButton, cellAt(5, 0)); }},
      {"click on the blank area",
       [&] {
         const QWidget* view = Grid()->ClientWidget();
         clickAt(Qt::LeftButton, QPoint(view->width() - 2, view->height() - 2));
       }},
      {"right-click on another cell", [&] { clickAt(Qt::RightButton, cellAt(kCol + 3, kRow)); }},
      {"Shift+Tab", [&] { Key(Qt::Key_Backtab, Qt::ShiftModifier); }},
      {"row scrolled out of view", [&] { Grid()->SetTopRow(200); }},
  };
  const Selectors selectors = SelectorState();
  for (const Between& b : betweens) {
    SCOPED_TRACE(b.what);
    Grid()->SetTopRow(1);
    ClickCell(kCol - 1, kRow);
    ClickCell(kCol, kRow);
    Type("5");
    b.run();
    ASSERT_TRUE(GridHasFocus()) << (Focus() ? Focus()->metaObject()->className() : "no focus");
    Type("6");
    Key(Qt::Key_Return);
    EXPECT_EQ(SelectorState(), selectors) << "no digit went to a selector";
    Click(form->tbWrite);
    EXPECT_EQ(Chip()[kAddress], 0x56);
    EXPECT_EQ(Chip()[kAddress + 1], 0x13);
    ASSERT_TRUE(sim::PokeImage("a", sim::Bus::SPI, kAddress, {0x12}));
    Click(form->tbRead);
  }
  // Digits typed at once after a command, with no click between.
  const Between commands[] = {
      {"tool-bar Read", [&] { Click(form->tbRead); }},
      {"tool-bar Write", [&] { Click(form->tbWrite); }},
      {"tool-bar Verify", [&] { Click(form->tbComp); }},
      {"tool-bar Blank check", [&] { Click(form->BlankChkBtn); }},
      {"tool-bar Erase", [&] { Click(form->tbChipErase); }},
      {"Ctrl+R", [&] { Key(Qt::Key_R, Qt::ControlModifier), Activated(); }},
      {"Ctrl+W", [&] { Key(Qt::Key_W, Qt::ControlModifier), Activated(); }},
  };
  for (const Between& command : commands) {
    SCOPED_TRACE(command.what);
    ClickCell(kCol - 1, kRow);
    ClickCell(kCol, kRow);
    command.run();
    ASSERT_TRUE(GridHasFocus());
    Type("7");
    Key(Qt::Key_Return);
    Click(form->tbWrite);
    EXPECT_EQ(Chip()[kAddress], 0x07);
    ASSERT_TRUE(sim::PokeImage("a", sim::Bus::SPI, kAddress, {0x12}));
    Click(form->tbRead);
  }
}

// A repaint or a scroll stores nothing and rewrites nothing of the cell
// being typed: Escape brings the old value back, and the next digit lands
// in the same cell.
TEST_F(CellInputTest, RepaintsAndScrollsLeaveTheTypedCellAlone) {
  StartOnCountingChip();
  if (HasFatalFailure()) return;
  Grid()->SetTopRow(1);
  const int top = Grid()->TopRow();
  const std::pair<const char*, std::function<void(int)>> kinds[] = {
      {"repaints", [&](int) { form->FormPaint(nullptr); }},
      // Notches down and up again keep the cell in view.
      {"scroll notches", [&](int i) { Grid()->SetTopRow(top + (i % 2 == 0 ? 1 : 0)); }},
  };
  for (const auto& [what, once] : kinds)
    for (const int times : {2, 5})
      for (const bool escape : {true, false}) {
        SCOPED_TRACE(std::string(what) + " " + std::to_string(times) + (escape ? " Escape" : " digit"));
        Grid()->SetTopRow(top);
        ClickCell(kCol - 1, kRow);
        ClickCell(kCol, kRow);
        Type("3");
        for (int i = 0; i < times; ++i) once(i);
        Grid()->SetTopRow(top);
        EXPECT_EQ(Buffer()[kAddress], 0x12) << "nothing stored yet";
        if (escape) {
          Key(Qt::Key_Escape);
          EXPECT_EQ(Cell(kCol, kRow), "12");
        } else {
          Type("4");
          Key(Qt::Key_Return);
          EXPECT_EQ(Cell(kCol, kRow), "34");
        }
        Click(form->tbWrite);
        EXPECT_EQ(Chip()[kAddress], escape ? 0x12 : 0x34);
        EXPECT_EQ(Chip()[kAddress + 1], 0x13);
        ASSERT_TRUE(sim::PokeImage("a", sim::Bus::SPI, kAddress, {0x12}));
        Click(form->tbRead);
      }
}

}  // namespace cellinput
