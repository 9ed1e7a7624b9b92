// What a port needs of the line it opens beyond the settings of comm.h: that
// the node is a line of its own, and the settings it had, to put back.
#pragma once

#include <memory>

namespace win32::detail {

// A character device that is a line of its own: not /dev/tty, /dev/console
// or /dev/ptmx, which stand for another terminal or make new ones.
bool IsLineNode(int fd);

// The line's settings as a port found them at open, to put back when it
// closes.
class SavedLine {
 public:
  SavedLine();
  SavedLine(SavedLine&&) noexcept;
  SavedLine& operator=(SavedLine&&) noexcept;
  ~SavedLine();
  // False when the line's settings cannot be read.
  bool Save(int fd);
  void Restore(int fd) const;

 private:
  struct Settings;
  std::unique_ptr<Settings> settings_;
};

}  // namespace win32::detail
