// A folder of its own for the files a fuzz target writes its inputs to,
// removed with everything in it when the run ends.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

class ScratchFolder {
 public:
  ScratchFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/klt-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data())) folder_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ec;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  std::string Path(const std::string& name) const { return folder_ + "/" + name; }

  // Writes the input as the file name; false when that cannot be done.
  bool Write(const std::string& name, const std::uint8_t* data, std::size_t size) const {
    if (folder_.empty()) return false;
    FILE* f = std::fopen(Path(name).c_str(), "wb");
    if (!f) return false;
    const bool written = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && written;
  }

 private:
  std::string folder_;
};
