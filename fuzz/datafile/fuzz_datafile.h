// One data-file reader over arbitrary file content: it must never crash nor
// write outside the buffer, and what it reports must stay within the buffer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/DataFile.h"
#include "fuzz/common/ScratchFolder.h"

// ext picks the reader.
inline int FuzzDataFile(const std::uint8_t* data, std::size_t size, const char* ext) {
  static const ScratchFolder scratch;
  const std::string name = std::string("input") + ext;
  if (!scratch.Write(name, data, size)) __builtin_trap();
  const std::string path = scratch.Path(name);

  constexpr int kSize = 4096, kGuard = 64;
  std::vector<std::uint8_t> mem(kSize + kGuard, 0x5A);
  std::fill(mem.begin(), mem.begin() + kSize, 0xFF);
  cDataFile rec{mem.data(), kSize, 0};
  bool started = false;
  rec.LoadFileByExt(path, [&] { started = true; });
  if (!started) __builtin_trap();
  for (int i = kSize; i < kSize + kGuard; ++i)
    if (mem[i] != 0x5A) __builtin_trap();
  if (rec.highest < 0 || rec.highest > kSize) __builtin_trap();
  // Nothing is placed at or past the highest end address reported.
  for (int i = rec.highest; i < kSize; ++i)
    if (mem[i] != 0xFF) __builtin_trap();
  return 0;
}
