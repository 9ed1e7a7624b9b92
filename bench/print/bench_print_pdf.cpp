// Printing a 64 KiB buffer (4096 dump lines) to a PDF file through the
// preview's text control, as the print command does after its dialog.
#include <QPrinter>

#include "app/Preview.h"
#include "bench/common/BestSeconds.h"
#include "bench/print/BenchWindows.h"
#include "vcl/Dialogs.h"

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  BenchWindows windows(argc, argv, "bench_print_pdf");
  BenchWindows::Buffer(64 << 10, 0);
  for (int i = 0; i < (64 << 10); ++i) MainForm->DataBuf[i] = static_cast<unsigned char>(i * 7);
  const auto pdf = windows.Folder() / "dump.pdf";
  QPrinter* printer = SharedPrinter();
  printer->setOutputFormat(QPrinter::PdfFormat);
  printer->setOutputFileName(QString::fromStdString(pdf.string()));
  double build = BestSeconds(rounds, [] { BuildDumpText(PreviewForm); });
  double print = BestSeconds(rounds, [] { PreviewForm->RichEdit->Print("bench"); });
  std::printf("print of a 64 KiB buffer to PDF, best of %d\n", rounds);
  std::printf("  build dump  %8.3f s\n", build);
  std::printf("  print       %8.3f s   (%ju bytes of PDF)\n", print,
              static_cast<std::uintmax_t>(std::filesystem::file_size(pdf)));
  return 0;
}
