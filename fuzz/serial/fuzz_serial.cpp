// Settings and number from the first nine bytes, the rest as an address text.
#include <cstdint>
#include <cstring>
#include <string>

#include "app/SerialCode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint8_t head[9] = {};
  if (size > 0) std::memcpy(head, data, size < 9 ? size : 9);
  SerialLayout layout;
  layout.dataType = static_cast<std::int8_t>(head[0]);
  layout.dataStyle = static_cast<std::int8_t>(head[1]);
  layout.dataSize = static_cast<std::int8_t>(head[2]);
  layout.wordMode = static_cast<std::int8_t>(head[3]);
  layout.endianMode = static_cast<std::int8_t>(head[4]);
  std::uint32_t raw;
  std::memcpy(&raw, head + 5, 4);
  const int number = static_cast<int>(raw);

  unsigned char out[8 + 8];
  std::memset(out, 0xA5, sizeof out);
  const int n = EncodeSerial(layout, number, out);
  // Never more than the eight bytes it was given, never none.
  if (n < 1 || n > 8) __builtin_trap();
  for (int i = 8; i < 16; ++i)
    if (out[i] != 0xA5) __builtin_trap();
  if (layout.dataType != 1 && layout.dataType != 2 && n > 4) __builtin_trap();
  SerialToBcd(number);

  const std::string text = size > 9 ? std::string(reinterpret_cast<const char*>(data) + 9, size - 9) : std::string();
  HexTextToInt(text);
  return 0;
}
