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
  std::size_t textBytes = 0;
  const Timing text = Time([&] { textBytes = DumpText(MainForm->DataBuf.get(), size, false, "File:bench.bin").size(); });
  const Timing build = Time([] { BuildDumpText(PreviewForm); });
  const double afterBuild = ResidentMiB();
  const Timing show = Time([] {
    PreviewForm->Show();
    QApplication::processEvents();
  });
  const Timing scroll = Time([edit] {
    QScrollBar* bar = edit->Memo()->verticalScrollBar();
    bar->setValue(bar->maximum());
    edit->Memo()->viewport()->repaint();
    QApplication::processEvents();
  });
  const int lines = edit->Lines()->Count();
  const std::string last = edit->Lines()->Get(lines - 1);

  std::printf("print preview of a 16 MiB buffer (byte mode), %d lines\n", lines);
  std::printf("  %-36s %8s %8s\n", "seconds", "wall", "cpu");
  std::printf("  %-36s %8.2f %8.2f\n", ("dump text alone, " + std::to_string(textBytes) + " bytes").c_str(), text.wall,
              text.cpu);
  std::printf("  %-36s %8.2f %8.2f\n", "build the dump into the control", build.wall, build.cpu);
  std::printf("  %-36s %8.2f %8.2f\n", "show the window", show.wall, show.cpu);
  std::printf("  %-36s %8.2f %8.2f\n", "scroll to the end and paint", scroll.wall, scroll.cpu);
  std::printf("  resident before / after build / peak  %.0f / %.0f / %.0f MiB\n", before, afterBuild, PeakMiB());
  std::printf("  last line: %s\n", last.c_str());
  PreviewForm->Hide();
  return 0;
}
