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
#include "platform/win32/replacing_file.h"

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
    std::string what;
    double ours, objcopy, srec;
  };
  struct Format {
    const char* name;
    const char* ext;
    bool (*write)(const AnsiString&, const unsigned char*, int);
    const char* objcopy;  // objcopy's name of the format
    const char* srec;     // srec_cat's
  };
  const Format formats[] = {{"Intel HEX", ".hex", cDataFile::WriteIntelHex, "ihex", "-intel"},
                            {"S-record", ".mot", cDataFile::WriteSRecord, "srec", "-motorola"}};
  const std::string bin = dir + "img.bin", tbin = dir + "t.bin";
  std::vector<Row> rows;
  for (const Format& f : formats) {
    const std::string ours = dir + "img" + f.ext, theirs = dir + "t" + f.ext, fmt = f.objcopy;
    const std::string objSave = "objcopy -I binary -O " + fmt + " " + bin + " " + theirs;
    const std::string srecSave = "srec_cat " + bin + " -binary -o " + theirs + " " + f.srec;
    const std::string objLoad = "objcopy -I " + fmt + " -O binary " + ours + " " + tbin;
    const std::string srecLoad = "srec_cat " + ours + " " + f.srec + " -o " + tbin + " -binary";
    rows.push_back({std::string("save ") + f.name,
                    BestSeconds(rounds, [&] { return f.write(ours, img.data(), size); }),
                    BestSeconds(rounds, [&] { return Shell(objSave); }),
                    BestSeconds(rounds, [&] { return Shell(srecSave); })});
    rows.push_back({std::string("load ") + f.name, BestSeconds(rounds, [&] { return load(ours); }),
                    BestSeconds(rounds, [&] { return Shell(objLoad); }),
                    BestSeconds(rounds, [&] { return Shell(srecLoad); })});
  }

  std::printf("%d MiB image, best of %d rounds (seconds; MiB of image per second; tool time / ours)\n", mib, rounds);
  std::printf("%-16s %18s %26s %26s\n", "", "ours", "objcopy", "srec_cat");
  for (const Row& r : rows)
    std::printf("%-16s %8.3f s %6.0f MiB/s %8.3f s %6.0f MiB/s x%5.1f %8.3f s %6.0f MiB/s x%5.1f\n", r.what.c_str(), r.ours,
                mib / r.ours, r.objcopy, mib / r.objcopy, r.objcopy / r.ours, r.srec, mib / r.srec, r.srec / r.ours);

  // What a replace costs beside its bytes: a 256-byte image saved over the
  // one before it (on the disk before it returns, as every data file), and
  // the same file replaced as INI writes do (left to the system cache).
  constexpr int kSaves = 200;
  const std::string small = dir + "small.bin";
  const auto perSave = [&](const std::function<bool()>& save) {
    return BestSeconds(rounds, [&] {
             for (int i = 0; i < kSaves; ++i)
               if (!save()) return false;
             return true;
           }) /
           kSaves * 1e6;
  };
  const double toDisk = perSave([&] { return cDataFile::WriteBinary(small, img.data(), 256); });
  const double cached = perSave([&] {
    win32::ReplacingFile file;
    return file.Open(small) && file.Write(img.data(), 256) && file.Commit(win32::ReplacingFile::Sync::Cached);
  });
  std::printf("replace of a 256-byte file: %.1f us to the disk, %.1f us cached (best of %d rounds of %d)\n", toDisk,
              cached, rounds, kSaves);
  std::filesystem::remove_all(tmpl);
  return 0;
}
