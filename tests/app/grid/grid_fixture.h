// The main window with a chip selected through its selectors, and the
// operator's ways into the grid: a cell clicked, keys typed, rows scrolled.
#pragma once

#include <QApplication>
#include <QTest>
#include <string>

#include "tests/app/ops/ops_fixture.h"

namespace gridtest {

using opstest::Bytes;

// A maker "Test" whose chips are not powers of two.
inline const char* const kOddChips =
    "[Odd1000]\r\nMakerName=Test\r\nRomSize=1000\r\nPageSize=16\r\nReadSize=1000\r\nDevMode=0\r\n"
    "WriteTime=5\r\nAdrBitLen=16\r\nDeviceType=2\r\nExtDevType=2\r\nVcc1=330\r\nVcc2=250\r\nMaxClock=10000\r\n";

class GridTest : public opstest::OpsTest {
 protected:
  // One adapter with a chip on each bus, the odd chips added, the windows.
  void StartWindows(const std::string& spi = "25LC256", const std::string& mcw = "93C86") {
    AddTestMaker("QELSPI.ini", "SPI", kOddChips);
    sim::AdapterSpec spec;
    spec.id = "a";
    spec.spi = spi;
    spec.mcw = mcw;
    Start({spec});
  }
  TStringGrid* Grid() const { return form->DGrid; }
  std::string Cell(int col, int row) const { return vcltest::U8(form->DGrid->Cells(col, row)); }
  std::string Panel(int index) const { return vcltest::U8(form->StatusBar->Panels()->Items(index)->Text()); }
  void SetDataMode(int index) {
    form->cbDataMode->Combo()->setCurrentIndex(index);
    emit form->cbDataMode->Combo()->activated(index);
  }
  // Brings grid row into view (as the scroll bar does) and clicks the cell.
  void ClickCell(int col, int row) {
    TStringGrid* g = form->DGrid;
    if (row < g->TopRow() || row >= g->TopRow() + g->VisibleRowCount()) g->SetTopRow(row);
    const TRect r = g->CellRect(col, row);
    ASSERT_GT(r.Width(), 0) << "cell " << col << "," << row << " in view";
    // The click goes where the window system sends it: to the cell's open
    // editor when there is one over it.
    const QPoint at(r.Left + 3, r.Top + 3);
    QWidget* target = g->ClientWidget()->childAt(at);
    if (!target) target = g->ClientWidget();
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(g->ClientWidget(), at));
    ASSERT_EQ(g->Col(), col);
    ASSERT_EQ(g->Row(), row);
  }
  // Each key goes to the widget that has the focus when it is pressed (the
  // first key into a cell moves the focus to the cell's editor).
  static void Type(const char* keys) {
    for (const char* k = keys; *k; ++k) QTest::keyClicks(QApplication::focusWidget(), QString(QChar(*k)));
  }
  // Leaves the grid for the chip selector, which commits the typed cells.
  void LeaveGrid() {
    form->cbDevice->SetFocus();
    QApplication::processEvents();
  }
  void ShowMain() {
    ShowActive(form);
    form->DGrid->SetFocus();
  }
};

}  // namespace gridtest
