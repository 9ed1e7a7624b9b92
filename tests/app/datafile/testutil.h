// Scratch folders and small file helpers for the data-file tests.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tests/common/TempDir.h"

namespace dftest {

using Bytes = std::vector<std::uint8_t>;

// Each test gets its own scratch folder through the base class, under the prefix "kltdf"; `dir /
// "name"` gives a std::string path, so the result can go straight to functions that take strings.
class TempDir : public klt_test::TempDir {
 public:
  TempDir() : klt_test::TempDir("kltdf") {}
  std::string operator/(const std::string& name) const { return File(name); }
  const std::string& path() const { return Path(); }
};

inline void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  // Opening at the end lets tellg give the file's size. A file that cannot be opened yields an
  // empty string, because the size is then 0 and the read asks for nothing.
  std::string text(in ? static_cast<std::size_t>(in.tellg()) : 0, '\0');
  in.seekg(0);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  return text;
}

inline Bytes ReadBytes(const std::string& path) {
  const std::string s = ReadText(path);
  return Bytes(s.begin(), s.end());
}

inline Bytes RandomImage(std::size_t size, unsigned seed) {
  // A fixed seed makes the image the same on every run, so a failure can be repeated. Each byte
  // keeps the low 8 bits of one draw.
  std::mt19937 rng(seed);
  Bytes b(size);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

inline void WriteBytes(const std::string& path, const Bytes& b) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Names in dir that are not plain files, each as .bin, .hex and .mot: a
// folder, a FIFO without a writer and a link to /dev/zero.
inline std::vector<std::string> NotPlainFiles(const TempDir& dir) {
  std::vector<std::string> paths;
  // This gives nine paths: a folder, a FIFO and a /dev/zero link for each of the three extensions.
  for (const char* ext : {".bin", ".hex", ".mot"}) {
    const std::string folder = dir / (std::string("folder") + ext), fifo = dir / (std::string("fifo") + ext),
                      zero = dir / (std::string("zero") + ext);
    std::filesystem::create_directory(folder);
    ::mkfifo(fifo.c_str(), 0644);
    std::filesystem::create_symlink("/dev/zero", zero);
    paths.insert(paths.end(), {folder, fifo, zero});
  }
  return paths;
}

}  // namespace dftest
