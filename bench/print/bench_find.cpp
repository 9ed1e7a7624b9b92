// The buffer search over a 16 MiB buffer of 0xFF with near-miss patterns
// (all 0xFF but for one value at the start or at the end), in byte and word
// mode: a whole pass that finds nothing, as the window runs it.
#include <string>

#include "app/FindFrm.h"
#include "bench/common/BestSeconds.h"
#include "bench/print/BenchWindows.h"

namespace {

std::string Pattern(int items, bool word, bool missAtEnd) {
  const char* full = word ? "FFFF" : "FF";
  const char* miss = word ? "FFFE" : "FE";
  std::string text;
  for (int i = 0; i < items; ++i) {
    const bool odd = missAtEnd ? i == items - 1 : i == 0;
    text += (i ? "," : "") + std::string(odd ? miss : full);
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  BenchWindows windows(argc, argv, "bench_find");
  const int size = 16 << 20;
  std::printf("search of a 16 MiB buffer of FF for a near miss (nothing found), best of %d\n", rounds);
  std::printf("  %-6s %-7s %-12s %10s %10s\n", "mode", "items", "miss at", "seconds", "MiB/s");
  for (int mode : {0, 1}) {
    BenchWindows::Buffer(size, mode);
    for (int items : {4, mode ? 128 : 256}) {
      for (bool atEnd : {false, true}) {
        FindForm->FText->SetText(Pattern(items, mode == 1, atEnd));
        MainForm->DGrid->SetCol(1);
        MainForm->DGrid->SetRow(1);
        bool found = false;
        const double s = BestSeconds(rounds, [&] {
          FindForm->Position = -1;
          FindForm->FindBtnClick(nullptr);
          found = MainForm->HighlightOn;
        });
        if (found) {
          std::fprintf(stderr, "failed: a near miss was found\n");
          return 1;
        }
        std::printf("  %-6s %-7d %-12s %10.4f %10.0f\n", mode ? "word" : "byte", items, atEnd ? "end" : "start", s,
                    size / s / (1024.0 * 1024.0));
      }
    }
  }
  return 0;
}
