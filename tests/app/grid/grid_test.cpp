// The edit buffer and its grid: layout by chip and data mode, the rows in
// view, word byte order, typing and committing, the buffer clear, painting
// of differences and the compare window after a verify error.
#include <gtest/gtest.h>

#include <QImage>
#include <QRadioButton>

#include "tests/app/grid/grid_fixture.h"

using namespace gridtest;
using namespace vcltest;

namespace {

TEST_F(GridTest, LayoutFollowsTheChipAndTheDataMode) {
  StartWindows();
  struct Case {
    const char* type;
    const char* maker;
    const char* chip;
    int mode;  // 0 byte, 1 word
    int rows;  // data rows
    const char* lastAddress;
  };
  const Case cases[] = {
      {"SPI", "Microchip", "25LC256", 0, 2048, "7FF0"},
      {"SPI", "Microchip", "25LC010A", 0, 8, "0070"},
      {"SPI", "Microchip", "25LC1024", 0, 8192, "1FFF0"},  // 5 digits from 128 KiB on
      {"SPI", "Winbond", "W25Q64FV", 0, 524288, "7FFFF0"},
      {"SPI", "Test", "Odd1000", 0, 63, "03E0"},  // the partial last row counts
      {"SPI", "Test", "Odd1000", 1, 32, "01F0"},
      {"MCW", "Microchip", "93LC86C", 1, 64, "03F0"},  // word addresses
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.chip) + (c.mode ? " word" : " byte"));
    Select(c.type, c.maker, c.chip);
    SetDataMode(c.mode);
    TStringGrid* g = Grid();
    EXPECT_EQ(g->RowCount(), c.rows + 1);
    EXPECT_EQ(g->ColCount(), c.mode ? 17 : 18);
    EXPECT_EQ(g->ColWidths(0), 64);
    EXPECT_EQ(g->ColWidths(1), c.mode ? 36 : 24);
    g->SetTopRow(1);
    EXPECT_EQ(Cell(0, 0), "Address");
    EXPECT_EQ(Cell(16, 0), "+0F");
    EXPECT_EQ(Cell(17, 0), c.mode ? "" : "Dump Data");
    EXPECT_EQ(Cell(0, 1), std::string(std::strlen(c.lastAddress), '0'));
    g->SetTopRow(g->RowCount());  // the scroll bar at its end
    EXPECT_EQ(Cell(0, c.rows), c.lastAddress);
    EXPECT_EQ(Cell(1, c.rows), c.mode ? "FFFF" : "FF");
    // Only the rows around the view hold texts, whatever the chip's size.
    EXPECT_LE(g->StoredCellCount(), static_cast<size_t>(18 * (g->VisibleRowCount() + 6)));
  }
  // The last row of the 1000-byte chip ends after byte 999.
  Select("SPI", "Test", "Odd1000");
  SetDataMode(0);
  Grid()->SetTopRow(63);
  EXPECT_EQ(Cell(8, 63), "FF");
  EXPECT_EQ(Cell(9, 63), "");
  EXPECT_EQ(Cell(17, 63), "........-        ");
}

TEST_F(GridTest, DumpColumnAndChecksumPanel) {
  StartWindows();
  Select("SPI", "Microchip", "25LC020A");  // 256 bytes
  EXPECT_EQ(Panel(4), "FF00");
  form->DataBuf[0] = 0x41;
  form->DataBuf[1] = 0x00;
  form->DataBuf[2] = 0x80;
  form->DataBuf[8] = 0x7E;
  form->RefreshGrid();
  EXPECT_EQ(Cell(17, 1), "A.......-~.......");
  EXPECT_EQ(Cell(1, 1), "41");
  EXPECT_EQ(Panel(4), "FC43");  // 0xFF00 less what the four bytes lost
  Select("SPI", "Microchip", "25LC512");  // 65536 bytes of 0xFF
  EXPECT_EQ(Panel(4), "0000");
  EXPECT_EQ(TMainForm::Checksum16(nullptr, 10), 0);
  EXPECT_EQ(TMainForm::Checksum16(form->DataBuf.get(), 0), 0);
}

TEST_F(GridTest, WordCellsInBothByteOrders) {
  StartWindows();
  struct Case {
    const char* chip;
    bool bufLittle;
    const char* shown;      // bytes 12 34
    const char* panel5;
    unsigned char typed[2];  // the buffer after typing ABCD
  };
  const Case cases[] = {
      {"AT93C66", false, "1234", "Big Endian", {0xAB, 0xCD}},
      {"AT93C66 LE", false, "3412", "Little Endian", {0xCD, 0xAB}},
      {"AT93C66", true, "3412", "Big Endian", {0xCD, 0xAB}},
      {"AT93C66 LE", true, "1234", "Little Endian", {0xAB, 0xCD}},
  };
  ShowMain();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.chip) + (c.bufLittle ? ", buffer little-endian" : ""));
    ProgSetForm->chBufLEndian->SetChecked(c.bufLittle);
    ProgSetForm->SaveSettings();
    ProgSetForm->LoadSettings();
    Select("MCW", "Atmel", c.chip);
    SetDataMode(1);
    EXPECT_EQ(Panel(5), c.panel5);
    form->DataBuf[0] = 0x12;
    form->DataBuf[1] = 0x34;
    form->RefreshGrid();
    EXPECT_EQ(Cell(1, 1), c.shown);
    form->EditEnable = true;
    form->DGrid->SetFocus();
    ClickCell(2, 1);
    Type("abcd");
    EXPECT_EQ(Cell(2, 1), "ABCD");
    LeaveGrid();
    EXPECT_EQ(form->DataBuf[2], c.typed[0]);
    EXPECT_EQ(form->DataBuf[3], c.typed[1]);
    EXPECT_EQ(Cell(2, 1), "ABCD") << "the cell shows what was typed";
  }
}

TEST_F(GridTest, TypingFillsCellAfterCellAndStopsAtTheLastOne) {
  StartWindows();
  Select("SPI", "Test", "Odd1000");
  SetDataMode(0);
  form->EditEnable = true;
  ShowMain();
  ClickCell(1, 1);
  Type("123");  // the third digit moves on
  EXPECT_EQ(Cell(1, 1), "12");
  EXPECT_EQ(Grid()->Col(), 2);
  EXPECT_EQ(Cell(2, 1), "3");
  Type("4zg 5");  // no hex, no key: "45" goes on as typed
  EXPECT_EQ(Cell(2, 1), "34");
  EXPECT_EQ(Cell(3, 1), "5");
  ClickCell(16, 1);
  Type("abc");  // past column 16: the next row
  EXPECT_EQ(Grid()->Row(), 2);
  EXPECT_EQ(Grid()->Col(), 1);
  LeaveGrid();
  const Bytes head(form->DataBuf.get(), form->DataBuf.get() + 3);
  EXPECT_EQ(head, (Bytes{0x12, 0x34, 0x05}));
  EXPECT_EQ(form->DataBuf[15], 0xAB);
  EXPECT_EQ(form->DataBuf[16], 0x0C);
  // Byte 999 is the last cell of the grid: a third digit is dropped.
  form->DGrid->SetFocus();
  ClickCell(8, 63);
  Type("789");
  EXPECT_EQ(Grid()->Col(), 8);
  EXPECT_EQ(Cell(8, 63), "78");
  EXPECT_EQ(Cell(9, 63), "");
  LeaveGrid();
  EXPECT_EQ(form->DataBuf[999], 0x78);
  // A backspace that empties a cell leaves its byte as it was.
  form->DGrid->SetFocus();
  ClickCell(4, 1);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
  EXPECT_EQ(Cell(4, 1), "");
  LeaveGrid();
  EXPECT_EQ(form->DataBuf[3], 0xFF);
  EXPECT_EQ(Cell(4, 1), "FF");
}

TEST_F(GridTest, KeysThatTheGridRefuses) {
  StartWindows();
  ShowMain();
  struct Case {
    const char* what;
    std::function<void()> arrange;
    const char* status;
  };
  const Case cases[] = {
      {"editing not allowed", [&] { form->EditEnable = false; }, "*編集不可*"},
      {"compare window open", [&] { form->EnableMainUI(false); }, ""},
      {"no chip selected", [&] { form->ClearChipSelection(); }, "デバイスの選択エラー"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Select("SPI", "Microchip", "25LC256");
    form->EditEnable = true;
    form->EnableMainUI(true);
    SetStatus("");
    form->DGrid->SetFocus();
    ClickCell(2, 1);
    c.arrange();
    const std::string before = Cell(2, 1);
    Type("12");
    EXPECT_EQ(Cell(2, 1), before);
    EXPECT_EQ(Panel(2), c.status);
    if (form->DataBuf) {
      LeaveGrid();
      EXPECT_EQ(form->DataBuf[1], 0xFF);
    }
  }
  // The dump column takes no keys.
  Select("SPI", "Microchip", "25LC256");
  form->EnableMainUI(true);
  form->DGrid->SetFocus();
  ClickCell(17, 1);
  Type("41");
  EXPECT_EQ(Cell(17, 1), "........-........");
}

TEST_F(GridTest, BufferClear) {
  StartWindows();
  struct Case {
    bool confirm;
    int answer;
    bool cleared;
    int boxes;
  };
  const Case cases[] = {{false, win32::IDOK, true, 0}, {true, win32::IDCANCEL, false, 1}, {true, win32::IDOK, true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.confirm ? (c.answer == win32::IDOK ? "confirmed" : "cancelled") : "no confirmation");
    Select("SPI", "Microchip", "25LC010A");
    ProgSetForm->chBuffClear->SetChecked(c.confirm);
    form->DataBuf[5] = 0x00;
    form->StatusBar->Panels()->Items(0)->SetText("File:a.hex");
    boxes.clear();
    answer = c.answer;
    form->tbClear->Click();
    ASSERT_EQ(static_cast<int>(boxes.size()), c.boxes);
    if (c.boxes) {
      EXPECT_EQ(boxes[0].text, MF_shm_BuffClear);
      EXPECT_EQ(boxes[0].caption, "Buffer Clear");
      EXPECT_EQ(boxes[0].flags & win32::MB_TYPEMASK, win32::MB_OKCANCEL);
    }
    EXPECT_EQ(form->DataBuf[5], c.cleared ? 0xFF : 0x00);
    EXPECT_EQ(Panel(0), c.cleared ? "" : "File:a.hex");
    const std::vector<opstest::MacroLine> recorded =
        c.cleared ? std::vector<opstest::MacroLine>{{"MemClear", "", false}} : std::vector<opstest::MacroLine>{};
    EXPECT_EQ(macros, recorded);
  }
  // Without a chip there is nothing to clear: refused with a status text.
  form->ClearChipSelection();
  macros.clear();
  form->mnClear->Action()->trigger();
  EXPECT_EQ(Status(), SF_DSEL_ERR);
  EXPECT_TRUE(macros.empty());
}

TEST_F(GridTest, BuffersAreRefusedOutsideTheirRangeAndChunksStayInside) {
  StartWindows();
  for (int size : {0, -1, TMainForm::kMaxBufferSize + 1}) {
    EXPECT_FALSE(form->AllocateBuffers(size)) << size;
    EXPECT_EQ(form->DataBuf, nullptr);
    EXPECT_EQ(form->DataBufSize, 0);
  }
  ASSERT_TRUE(form->AllocateBuffers(TMainForm::kMaxBufferSize));
  EXPECT_EQ(form->DataBuf[TMainForm::kMaxBufferSize - 1], 0xFF);
  ASSERT_TRUE(form->AllocateBuffers(128));
  for (auto [chunk, kept] : {std::pair{0, 1}, {-3, 1}, {64, 64}, {4096, 128}}) EXPECT_EQ(form->ClampChunk(chunk), kept);
  form->ReleaseBuffers();
  EXPECT_EQ(form->ClampChunk(4096), 1);
}

// The pixel colour inside a cell (its top left corner).
QRgb CellColour(TStringGrid* grid, int col, int row) {
  const QImage image = grid->ClientWidget()->grab().toImage();
  const TRect r = grid->CellRect(col, row);
  return image.pixel(r.Left + 1, r.Top + 1) & 0xFFFFFF;
}

TEST_F(GridTest, CompareViewPaintsExactlyTheDifferingCells) {
  StartWindows();
  ShowMain();
  const QRgb lightRed = 0xFFB4B4, lightGreen = 0xB4FFB4;
  Select("MCW", "Microchip", "93LC86C");
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode ? "word" : "byte");
    SetDataMode(mode);
    ASSERT_TRUE(form->AllocateCompBuf());
    std::copy_n(form->DataBuf.get(), form->DataBufSize, form->CompBuf.get());
    form->CompBuf[3] = 0x00;  // byte 3: byte cell 3, word cell 1
    form->CompareView = true;
    form->RefreshGrid();
    EXPECT_EQ(CellColour(Grid(), mode ? 2 : 4, 1), lightRed);
    EXPECT_NE(CellColour(Grid(), mode ? 1 : 3, 1), lightRed);
    EXPECT_NE(CellColour(Grid(), mode ? 3 : 5, 1), lightRed);
    EXPECT_NE(CellColour(Grid(), 0, 1), lightRed) << "the address column is never marked";
    form->CompareView = false;
  }
  // A search hit: cells 2 .. 4 in light green.
  SetDataMode(0);
  form->HighlightOn = true;
  form->HighlightStart = 2;
  form->HighlightLength = 3;
  form->RefreshGrid();
  EXPECT_NE(CellColour(Grid(), 2, 1), lightGreen);
  for (int col : {3, 4, 5}) EXPECT_EQ(CellColour(Grid(), col, 1), lightGreen);
  EXPECT_NE(CellColour(Grid(), 6, 1), lightGreen);
  form->HighlightOn = false;
  // A chip change releases the compare buffer and ends the compare view.
  form->CompareView = true;
  Select("SPI", "Microchip", "25LC256");
  EXPECT_EQ(form->CompBuf, nullptr);
  EXPECT_FALSE(form->CompareView);
  EXPECT_NE(CellColour(Grid(), 1, 1), lightRed);
}

TEST_F(GridTest, AVerifyErrorOpensTheCompareWindowAtTheFirstDifference) {
  StartWindows();
  ShowMain();
  struct Case {
    const char* type;
    const char* maker;
    const char* chip;
    sim::Bus bus;
    int mode;
    int difference;  // byte index
    int row;         // its grid row
  };
  const Case cases[] = {
      {"SPI", "Microchip", "25LC256", sim::Bus::SPI, 0, 0x1234, 0x124},
      // 32 bytes a row in word mode.
      {"MCW", "Microchip", "93LC86C", sim::Bus::MCW, 1, 0x3C2, 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chip);
    Select(c.type, c.maker, c.chip);
    SetDataMode(c.mode);
    // The buffer as read from the chip, then two bytes changed.
    ASSERT_TRUE(sim::PokeImage("a", c.bus, 0, Pattern(form->DataBufSize, 7)));
    form->tbRead->Click();
    ASSERT_EQ(Status(), ErrorNameTable[0]);
    const Bytes image = Buffer();
    Bytes data = image;
    data[c.difference] ^= 0x5A;
    data[c.difference + 40] ^= 0x01;
    SetBuffer(data);
    Grid()->SetTopRow(1);
    form->tbComp->Click();
    EXPECT_EQ(Status(), ResultReportText(7));
    ASSERT_TRUE(CompForm->Visible());
    EXPECT_TRUE(form->CompareView);
    EXPECT_GE(c.row, Grid()->TopRow());
    EXPECT_LT(c.row, Grid()->TopRow() + Grid()->VisibleRowCount());
    sim::AdapterState state;
    ASSERT_TRUE(sim::GetState("a", &state));
    EXPECT_NE(state.led & 0x10, 0) << "the error light";
    EXPECT_EQ(Grid()->Tag(), 0);
    EXPECT_FALSE(form->mnFile->Enabled());
    EXPECT_FALSE(form->CoolBar->Enabled());

    // The hint over the differing cell gives the device's value.
    const int cell = c.difference / (c.mode ? 2 : 1) % 16 + 1;
    const TRect r = Grid()->CellRect(cell, c.row);
    QTest::mouseMove(Grid()->ClientWidget(), QPoint(r.Left + 4, r.Top + 4));
    EXPECT_TRUE(Grid()->ShowHint());
    const int word = c.difference & ~1;
    const std::string expected =
        c.mode ? std::string(Format("%02X%02X", image[word], image[word + 1]).c_str()) : Format("%02X", image[c.difference]);
    EXPECT_EQ(U8(Grid()->Hint()), expected);

    // Device data in the grid, then back to the edit data.
    QTest::mouseClick(CompForm->BufCntrl->Button(1), Qt::LeftButton);
    EXPECT_TRUE(form->ViewCompBuf);
    EXPECT_EQ(Cell(cell, c.row), expected);
    CompForm->OkBtn->Click();
    EXPECT_FALSE(CompForm->Visible());
    EXPECT_FALSE(form->CompareView || form->ViewCompBuf);
    EXPECT_EQ(Grid()->Tag(), 1);
    EXPECT_TRUE(form->mnFile->Enabled());
    ASSERT_TRUE(sim::GetState("a", &state));
    EXPECT_EQ(state.led & 0x10, 0) << "the light back to on";
    EXPECT_NE(state.led, 0);
  }
  // A verify that stops at the first error leaves no whole chip to show.
  ProgSetForm->chVerifyStop->SetChecked(true);
  form->tbComp->Click();
  EXPECT_EQ(Status(), ResultReportText(7));
  EXPECT_FALSE(CompForm->Visible());
  EXPECT_EQ(Grid()->Tag(), 1);
}

TEST_F(GridTest, ShutDownWithTheCompareWindowOpen) {
  // The windows go before the main window, which then releases its buffers:
  // it must not reach a window that is gone.
  StartWindows();
  Select("SPI", "Microchip", "25LC010A");
  ASSERT_TRUE(form->AllocateCompBuf());
  form->CompBuf[0] = 0;
  ASSERT_TRUE(form->OpenCompareWindow(7, true));
  Application->DestroyComponents();
  EXPECT_EQ(CompForm, nullptr);
  EXPECT_EQ(ProgSetForm, nullptr);
  EXPECT_EQ(CancelForm, nullptr);
  EXPECT_EQ(MsgForm, nullptr);
  EXPECT_EQ(MainForm, nullptr);
}

}  // namespace
