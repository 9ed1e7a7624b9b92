/*
 * Whole-file text helpers for the tests, in binary mode so CRLF line ends are written and compared
 * byte for byte.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/common/TempDir.h"

using TempDir = klt_test::TempDir;

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}
inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  /* A missing or unreadable file yields an empty string, because the failed stream gives an empty
     iterator range. */
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
