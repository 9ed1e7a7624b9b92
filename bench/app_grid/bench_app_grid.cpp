// The hex grid of the main window must cost the same for an 8 MiB chip as
// for a 128-byte one: scrolling writes and paints only the rows in view, a
// refresh after a change adds the buffer's checksum, a commit reads back
// only the rows the last refresh wrote.
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "app/Kaltover20.h"
#include "app/MainFrm.h"

namespace {

using Clock = std::chrono::steady_clock;

double PerRound(Clock::time_point start, int rounds) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / rounds;
}

struct Figures {
  double rows, scroll, refresh, commit;
};

Figures Measure(TMainForm* form, int size, int mode, int rounds) {
  form->cbDataMode->SetItemIndex(mode);
  form->AllocateBuffers(size);
  for (int i = 0; i < size; ++i) form->DataBuf[i] = static_cast<unsigned char>(i * 7);
  form->cbDataModeChange(nullptr);
  TStringGrid* grid = form->DGrid;
  QImage target(grid->Width(), grid->Height(), QImage::Format_RGB32);
  QPainter painter(&target);
  std::mt19937 random(1);
  std::uniform_int_distribution<int> row(1, grid->RowCount() - 1);
  Figures f{};

  // The grid's own part of every refresh: the rows around the view written
  // (in the middle of the chip, new texts each round).
  grid->SetTopRow(grid->RowCount() / 2);
  auto start = Clock::now();
  for (int n = 0; n < rounds; ++n) {
    form->DataBuf[(grid->TopRow() - 1) * 16 % size] ^= 0x01;
    form->RefreshRows();
  }
  f.rows = PerRound(start, rounds);

  // Scrolling: the scroll bar moves, the rows in view are written, painted.
  start = Clock::now();
  for (int n = 0; n < rounds; ++n) {
    grid->SetTopRow(row(random));
    grid->Widget()->render(&painter);
  }
  f.scroll = PerRound(start, rounds);

  // A refresh after the buffer changed.
  start = Clock::now();
  for (int n = 0; n < rounds; ++n) {
    form->DataBuf[n % size] ^= 0x01;
    form->RefreshGrid();
    grid->Widget()->render(&painter);
  }
  f.refresh = PerRound(start, rounds);

  // A typed cell committed (as on leaving the cell), then refreshed.
  start = Clock::now();
  for (int n = 0; n < rounds; ++n) {
    grid->SetCells(1, grid->TopRow(), n & 1 ? "12" : "34");
    form->DGridSetEditText(grid, 1, grid->TopRow(), "");  // as the cell's editor says
    form->CommitCellEdit();
    form->RefreshGrid();
    grid->Widget()->render(&painter);
  }
  f.commit = PerRound(start, rounds);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
  // A program folder of its own: no INI file, so nothing is selected.
  const auto folder = std::filesystem::temp_directory_path() / ("bench_app_grid_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  win32::SetProgramFolder(folder.string());
  vcl::InitApplication(argc, argv);
  CreateForms();
  MainForm->Show();
  Application->ProcessMessages();

  std::printf("main window hex grid, %d rounds, microseconds per step; all but \"rows only\" include the paint\n", rounds);
  std::printf("  %-14s %12s %10s %10s %10s %8s\n", "chip", "rows only", "scroll", "refresh", "commit", "cells");
  struct Case {
    const char* what;
    int size, mode;
  };
  for (const Case& c : {Case{"128 B, byte", 128, 0}, Case{"128 B, word", 128, 1}, Case{"64 KiB, byte", 65536, 0},
                        Case{"8 MiB, byte", 8 << 20, 0}, Case{"8 MiB, word", 8 << 20, 1}}) {
    const Figures f = Measure(MainForm, c.size, c.mode, rounds);
    std::printf("  %-14s %12.1f %10.1f %10.1f %10.1f %8zu\n", c.what, f.rows, f.scroll, f.refresh, f.commit,
                MainForm->DGrid->StoredCellCount());
  }
  vcl::DoneApplication();
  std::filesystem::remove_all(folder);
  return 0;
}
