// What reaches the screen: the grid's own paint events, as the message loop
// runs them, show every change of the buffer, the layout and the compare
// view; and typing into a cell, with the loop running between the keys,
// changes the buffer, the checksum and the picture.
#include <gtest/gtest.h>

#include <QRadioButton>
#include <QScreen>
#include <cstdio>
#include <fstream>
#include <map>
#include <utility>

#include "tests/app/grid/grid_fixture.h"

using namespace gridtest;
using namespace vcltest;

namespace {

class ScreenTest : public GridTest {
 protected:
  // Records, cell by cell, the text the grid's paint events last drew. No
  // paint is forced: only what the loop painted on its own counts.
  void RecordPaints() {
    TDrawCellEvent drawCell = Grid()->OnDrawCell;
    Grid()->OnDrawCell = [this, drawCell](TObject* sender, int c, int r, TRect rect, TGridDrawState state) {
      painted[{c, r}] = U8(Grid()->Cells(c, r));
      if (drawCell) drawCell(sender, c, r, rect, state);
    };
  }
  // Lets the loop run what is pending (paints included).
  static void Settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  }
  std::string PaintedRow(int row) {
    std::string text = painted[{0, row}];
    for (int c = 1; c <= 16; ++c) text += " " + painted[{c, row}];
    return text;
  }
  // The rows in view as last painted are those of the shown buffer, with
  // as many address digits as the chip needs (byte mode).
  void ExpectPicture(int digits) {
    const unsigned char* shown = form->ViewCompBuf ? form->CompBuf.get() : form->DataBuf.get();
    ASSERT_NE(shown, nullptr);
    const int rows = Grid()->VisibleRowCount();
    ASSERT_GT(rows, 3);
    for (int r = Grid()->TopRow(); r < Grid()->TopRow() + rows && r < Grid()->RowCount(); ++r) {
      char text[16];
      std::snprintf(text, sizeof text, "%0*X", digits, 16 * (r - 1));
      std::string expected = text;
      for (int c = 0; c < 16; ++c) {
        const int u = 16 * (r - 1) + c;
        if (u < form->DataBufSize) {
          std::snprintf(text, sizeof text, " %02X", shown[u]);
          expected += text;
        } else {
          expected += " ";
        }
      }
      EXPECT_EQ(PaintedRow(r), expected) << "grid row " << r;
    }
  }
  // The colour inside a cell as the screen last got it from the window.
  QRgb ShownColour(int col, int row) {
    const TRect r = Grid()->CellRect(col, row);
    QWidget* window = form->Widget();
    const QPoint at = Grid()->ClientWidget()->mapTo(window, QPoint(r.Left + 1, r.Top + 1));
    return window->screen()->grabWindow(window->winId(), at.x(), at.y(), 1, 1).toImage().pixel(0, 0) & 0xFFFFFF;
  }
  static void Key(int qtKey) {
    QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(qtKey));
    Settle();
  }
  // Keys one by one, the loop running between them as it does for the
  // operator.
  static void TypeLive(const char* keys) {
    for (const char* k = keys; *k; ++k) {
      Type(std::string(1, *k).c_str());
      Settle();
    }
  }
  std::map<std::pair<int, int>, std::string> painted;
};

// An Intel HEX data record.
std::string HexRecord(int address, const Bytes& data) {
  char text[16];
  unsigned sum = static_cast<unsigned>(data.size() + (address >> 8) + (address & 0xFF));
  std::snprintf(text, sizeof text, ":%02X%04X00", static_cast<unsigned>(data.size()), static_cast<unsigned>(address));
  std::string line = text;
  for (std::uint8_t b : data) {
    std::snprintf(text, sizeof text, "%02X", b);
    line += text;
    sum += b;
  }
  std::snprintf(text, sizeof text, "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
  return line + text;
}

TEST_F(ScreenTest, EveryChangeOfTheBufferReachesTheNextPaint) {
  StartWindows("W25Q32FV");
  ShowMain();
  RecordPaints();
  const std::string bin = (folder / "part.bin").string();
  const std::string hex = (folder / "cut.hex").string();
  {
    std::ofstream(bin, std::ios::binary) << std::string(40, '\x5A');
    // A record, then one that ends in the middle.
    std::ofstream(hex, std::ios::binary) << HexRecord(0x20, Bytes{1, 2, 3, 4}) << ":1000300011223344";
  }
  struct Step {
    const char* what;
    std::function<void()> act;
    int digits;
    bool marked = false;  // the differing cell in light red
  };
  const Step steps[] = {
      {"a 128-byte chip", [&] { Select("SPI", "Microchip", "25LC010A"); }, 4},
      {"a 4 MiB flash", [&] { Select("SPI", "Winbond", "W25Q32FV"); }, 6},
      {"read",
       [&] {
         ASSERT_TRUE(sim::PokeImage("a", sim::Bus::SPI, 0, Pattern(4096, 5)));
         form->tbRead->Click();
         ASSERT_EQ(Status(), ErrorNameTable[0]);
       },
       6},
      {"buffer clear", [&] { form->tbClear->Click(); }, 6},
      {"a binary file", [&] { ASSERT_TRUE(form->LoadDataFile(win32::Utf8ToAnsi(bin))); }, 6},
      {"a truncated file",
       [&] {
         form->LoadDataFile(win32::Utf8ToAnsi(hex));
         EXPECT_EQ(form->DataBuf[0x20], 0x01) << "the file's first record was loaded";
       },
       6},
      {"the compare window after a verify error",
       [&] {
         form->tbRead->Click();
         form->DataBuf[17] ^= 0xFF;  // an edit, shown before the verify
         form->RefreshGrid();
         Settle();
         form->tbComp->Click();
         ASSERT_TRUE(CompForm->Visible());
       },
       6, true},
      {"the device data", [&] { QTest::mouseClick(CompForm->BufCntrl->Button(1), Qt::LeftButton); }, 6, true},
      {"back to the edit data", [&] { CompForm->OkBtn->Click(); }, 6},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act();
    Settle();
    ExpectPicture(s.digits);
    EXPECT_EQ(ShownColour(2, 2) == 0xFFB4B4, s.marked) << "byte 17";
    EXPECT_NE(ShownColour(3, 2), 0xFFB4B4u);
  }
}

TEST_F(ScreenTest, TypedCellsChangeTheBufferTheChecksumAndThePicture) {
  StartWindows();
  Select("SPI", "Microchip", "25LC010A");
  form->EditEnable = true;
  ShowMain();
  RecordPaints();
  struct Case {
    const char* what;
    int col;
    std::function<void()> keys;
    Bytes bytes;  // from the cell's byte on
  };
  const Case cases[] = {
      {"digits, the third in the next cell", 3, [] { TypeLive("789"); }, {0x78, 0x09}},
      {"F2, backspace, a digit",
       5,
       [] {
         Key(Qt::Key_F2);
         Key(Qt::Key_Backspace);
         TypeLive("3");
       },
       {0xF3}},
      {"backspace on the cell", 7, [] { Key(Qt::Key_Backspace); TypeLive("4"); }, {0xF4}},
      {"double click",
       9,
       [this] {
         const TRect r = Grid()->CellRect(9, 1);
         QTest::mouseDClick(Grid()->ClientWidget(), Qt::LeftButton, {}, QPoint(r.Left + 3, r.Top + 3));
         Settle();
         TypeLive("56");
       },
       {0x56}},
  };
  Bytes expected = Buffer();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClickCell(c.col, 1);
    Settle();
    c.keys();
    ClickCell(c.col, 2);  // another cell commits
    Settle();
    for (size_t i = 0; i < c.bytes.size(); ++i) expected[c.col - 1 + i] = c.bytes[i];
    const Bytes now = Buffer();
    EXPECT_EQ(Bytes(now.begin(), now.begin() + 16), Bytes(expected.begin(), expected.begin() + 16));
    EXPECT_EQ(now, expected) << "nothing else changed";
    char sum[8];
    std::snprintf(sum, sizeof sum, "%04X", TMainForm::Checksum16(expected.data(), static_cast<int>(expected.size())));
    EXPECT_EQ(Panel(4), sum);
    ExpectPicture(4);
  }
  // Leaving the grid commits too.
  ClickCell(12, 1);
  TypeLive("AB");
  LeaveGrid();
  Settle();
  EXPECT_EQ(form->DataBuf[11], 0xAB);
  ExpectPicture(4);
}

}  // namespace
