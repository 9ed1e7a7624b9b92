// A refresh of the hex grid writes the rows in view and paints them. Its
// cost must not grow with the number of rows: a 16 MiB chip (a million rows
// of 16 bytes) against a 128-byte one (9 rows).
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "vcl/Vcl.h"

namespace {

double RefreshMs(TStringGrid* grid, int rows, int top, int rounds) {
  grid->SetRowCount(rows);
  grid->SetTopRow(top);
  QImage target(grid->Width(), grid->Height(), QImage::Format_RGB32);
  const auto start = std::chrono::steady_clock::now();
  for (int n = 0; n < rounds; ++n) {
    const int first = grid->TopRow(), last = std::min(rows - 1, first + grid->VisibleRowCount() + 1);
    for (int r = first; r <= last; ++r) {
      grid->SetCells(0, r, Format("%06X", (r - 1) * 16));
      for (int c = 1; c <= 16; ++c) grid->SetCells(c, r, Format("%02X", (r + c + n) & 0xFF));
      grid->SetCells(17, r, "........-........");
    }
    QPainter p(&target);
    grid->Widget()->render(&p);
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return ms / rounds;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  vcl::InitApplication(argc, argv);
  auto* form = new TForm(Application);
  form->SetBounds(0, 0, 756, 566);
  auto* grid = new TStringGrid(form);
  grid->SetParent(form);
  grid->SetAlign(alClient);
  grid->SetColCount(18);
  grid->SetDefaultRowHeight(18);
  grid->SetDefaultColWidth(24);
  grid->SetColWidths(0, 64);
  grid->SetColWidths(17, 128);
  form->Show();
  Application->ProcessMessages();

  std::printf("grid refresh (write the rows in view, paint), %d rounds\n", rounds);
  struct Case {
    const char* what;
    int rows;
    int top;
  };
  for (const Case& c : {Case{"128 B chip, 9 rows", 9, 1}, Case{"64 KiB chip, 4097 rows", 4097, 2000},
                        Case{"16 MiB chip, 1048577 rows, top", 1048577, 1},
                        Case{"16 MiB chip, 1048577 rows, middle", 1048577, 524288},
                        Case{"16 MiB chip, 1048577 rows, end", 1048577, 1048577}}) {
    const double ms = RefreshMs(grid, c.rows, c.top, rounds);
    std::printf("  %-36s %8.3f ms per refresh, %zu cells stored\n", c.what, ms, grid->StoredCellCount());
  }
  vcl::DoneApplication();
  return 0;
}
