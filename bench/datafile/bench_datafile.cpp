// Loads and saves an image as Intel HEX and as S-record, and times objcopy and
// srec_cat doing the same conversions of the same image in the same run. Each
// figure is the best of a few rounds; the tools' figures include their
// process start, which is small beside a 16 MiB image.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "app/DataFile.h"

namespace {

double BestSeconds(int rounds, const std::function<bool()>& work) {
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!work()) {
      std::fprintf(stderr, "a run failed\n");
      std::exit(1);
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (s < best) best = s;
  }
  return best;
}

bool Shell(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

}  // namespace

int main(int argc, char** argv) {
  const int mib = argc > 1 ? std::atoi(argv[1]) : 16;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  const int size = mib << 20;
  std::string tmpl = (std::filesystem::temp_directory_path() / "kltbench-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) return 1;
  const std::string dir = tmpl + "/";

  std::vector<unsigned char> img(size);
  std::mt19937 rng(1);
  for (auto& b : img) b = static_cast<unsigned char>(rng());
  {
    std::ofstream out(dir + "img.bin", std::ios::binary);
    out.write(reinterpret_cast<const char*>(img.data()), size);
  }
  std::vector<unsigned char> buf(size);
  auto load = [&](const std::string& path) {
    std::fill(buf.begin(), buf.end(), 0xFF);
    cDataFile rec{buf.data(), size, 0};
    return rec.LoadFileByExt(path) && buf == img;
  };

  struct Row {
    const char* what;
    double ours, objcopy, srec;
  };
  std::vector<Row> rows;
  const std::string bin = dir + "img.bin", hex = dir + "img.hex", mot = dir + "img.mot";
  const std::string thex = dir + "t.hex", tmot = dir + "t.mot", tbin = dir + "t.bin";

  rows.push_back({"save Intel HEX",
                  BestSeconds(rounds, [&] { return cDataFile::WriteIntelHex(hex, img.data(), size); }),
                  BestSeconds(rounds, [&] { return Shell("objcopy -I binary -O ihex " + bin + " " + thex); }),
                  BestSeconds(rounds, [&] { return Shell("srec_cat " + bin + " -binary -o " + thex + " -intel"); })});
  rows.push_back({"load Intel HEX", BestSeconds(rounds, [&] { return load(hex); }),
                  BestSeconds(rounds, [&] { return Shell("objcopy -I ihex -O binary " + hex + " " + tbin); }),
                  BestSeconds(rounds, [&] { return Shell("srec_cat " + hex + " -intel -o " + tbin + " -binary"); })});
  rows.push_back({"save S-record",
                  BestSeconds(rounds, [&] { return cDataFile::WriteSRecord(mot, img.data(), size); }),
                  BestSeconds(rounds, [&] { return Shell("objcopy -I binary -O srec " + bin + " " + tmot); }),
                  BestSeconds(rounds, [&] { return Shell("srec_cat " + bin + " -binary -o " + tmot + " -motorola"); })});
  rows.push_back({"load S-record", BestSeconds(rounds, [&] { return load(mot); }),
                  BestSeconds(rounds, [&] { return Shell("objcopy -I srec -O binary " + mot + " " + tbin); }),
                  BestSeconds(rounds, [&] { return Shell("srec_cat " + mot + " -motorola -o " + tbin + " -binary"); })});

  std::printf("%d MiB image, best of %d rounds (seconds; MiB of image per second; tool time / ours)\n", mib, rounds);
  std::printf("%-16s %18s %26s %26s\n", "", "ours", "objcopy", "srec_cat");
  for (const Row& r : rows)
    std::printf("%-16s %8.3f s %6.0f MiB/s %8.3f s %6.0f MiB/s x%5.1f %8.3f s %6.0f MiB/s x%5.1f\n", r.what, r.ours,
                mib / r.ours, r.objcopy, mib / r.objcopy, r.objcopy / r.ours, r.srec, mib / r.srec, r.srec / r.ours);
  std::filesystem::remove_all(tmpl);
  return 0;
}
