// A temporary folder for device INI files written by a test.
#pragma once

#include <fstream>
#include <string>

#include "tests/common/TempDir.h"

namespace plugin_test {

class TempFolder : public klt_test::TempDir {
 public:
  TempFolder() : TempDir("klt-plugin") {}

  // Writes name with text (lines joined with CR LF as the originals are).
  std::string Write(const std::string& name, const std::string& text) const {
    const std::string file = File(name);
    std::ofstream out(file, std::ios::binary);
    for (char c : text) {
      if (c == '\n') out << "\r\n";
      else out << c;
    }
    return file;
  }
};

}  // namespace plugin_test
