// The print preview of a 16 MiB chip: the dump built into the text control
// in one piece, the window shown, the view scrolled to the last line and
// painted. One run per process, so the peak memory is the preview's.
#include <QPlainTextEdit>
#include <QScrollBar>

#include "app/Preview.h"
#include "bench/print/BenchWindows.h"

int main(int argc, char** argv) {
  BenchWindows windows(argc, argv, "bench_preview");
  const int size = 16 << 20;
  BenchWindows::Buffer(size, 0);
  for (int i = 0; i < size; ++i) MainForm->DataBuf[i] = static_cast<unsigned char>(i * 13);
  const double before = ResidentMiB();
  TRichEdit* edit = PreviewForm->RichEdit;

  // The text alone, then the text through the control.
  auto t0 = std::chrono::steady_clock::now();
  const std::size_t textBytes = DumpText(MainForm->DataBuf.get(), size, false, "File:bench.bin").size();
  const double text = SecondsSince(t0);

  t0 = std::chrono::steady_clock::now();
  BuildDumpText(PreviewForm);
  const double build = SecondsSince(t0);
  const double afterBuild = ResidentMiB();

  t0 = std::chrono::steady_clock::now();
  PreviewForm->Show();
  QApplication::processEvents();
  const double show = SecondsSince(t0);

  t0 = std::chrono::steady_clock::now();
  QScrollBar* bar = edit->Memo()->verticalScrollBar();
  bar->setValue(bar->maximum());
  edit->Memo()->viewport()->repaint();
  QApplication::processEvents();
  const double scroll = SecondsSince(t0);
  const int lines = edit->Lines()->Count();
  const std::string last = edit->Lines()->Get(lines - 1);

  std::printf("print preview of a 16 MiB buffer (byte mode), %d lines\n", lines);
  std::printf("  dump text alone (%zu bytes)  %8.2f s\n", textBytes, text);
  std::printf("  build dump into the control  %8.2f s\n", build);
  std::printf("  show the window              %8.2f s\n", show);
  std::printf("  scroll to the end and paint  %8.2f s\n", scroll);
  std::printf("  resident before / after build / peak  %.0f / %.0f / %.0f MiB\n", before, afterBuild, PeakMiB());
  std::printf("  last line: %s\n", last.c_str());
  PreviewForm->Hide();
  return 0;
}
