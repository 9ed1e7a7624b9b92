// Files of the simulator that two processes may use at once: mapped shared,
// so a write lands in place and is seen by every process at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace sim {

class MappedFile {
 public:
  // Maps path, which must be exactly size bytes. A missing file is created
  // whole first: init fills it aside, then it is linked into place, so no
  // process ever sees a half-made file. nullptr with a message on failure.
  static std::unique_ptr<MappedFile> Open(const std::string& path, std::size_t size,
                                          const std::function<void(std::uint8_t*)>& init, std::string* error);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  std::uint8_t* data() { return data_; }
  std::size_t size() const { return size_; }
  const std::string& path() const { return path_; }

 private:
  MappedFile() = default;
  std::string path_;
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// Makes the folder and its parents. false with a message.
bool MakeFolders(const std::string& path, std::string* error);

}  // namespace sim
