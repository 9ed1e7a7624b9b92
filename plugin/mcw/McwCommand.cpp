/*
 * Builds Microwire command frames and applies the range and protect-register width rules as plain
 * arithmetic on the selected device's fields. McwCommandWord places the address in a word, and
 * McwBuildFrame then right-aligns that word into two bytes.
 */
#include "plugin/mcw/McwCommand.h"

#include <algorithm>
#include <utility>

namespace plugin::mcw {

std::uint16_t McwCommandWord(std::uint16_t command, int address, int f) {
  // The address starts at bit 16 - f, and the 0x0FFF mask keeps it clear of the start bit and
  // opcode above. With f = 11 and address 5, the address becomes 5 << 5 = 0xA0.
  const unsigned placed = (static_cast<unsigned>(address) << (16 - f)) & 0x0FFFu;
  return static_cast<std::uint16_t>(placed | command);
}

int McwBuildFrame(std::uint8_t* buffer, std::uint16_t word, int bits) {
  unsigned w = word;
  // A frame shorter than 16 bits moves down so that it ends in bit 0. For bits = 11, the word
  // 0x60A0 becomes 0x305.
  if (bits < 16) w >>= 16 - bits;
  buffer[0] = static_cast<std::uint8_t>(w >> 8);
  buffer[1] = static_cast<std::uint8_t>(w);
  return 2;
}

int McwRange(const stDeviceParam& d, bool x16, int address, int length) {
  if (address < 0 || length <= 0 || address >= d.RomSize) return 0;
  length = std::min(length, d.RomSize - address);
  // In x16 mode, a word access needs both an even address and an even length.
  if (x16 && ((address | length) & 1)) return 0;
  return length;
}

int McwRegisterBytes(int f) { return (f - 4 + 7) / 8; }

int McwRegisterShift(int f) {
  const int r = (f - 4) % 8;
  // The bytes read hold f - 4 bits plus padding. For f = 11 that is 7 bits in 1 byte, so the shift
  // is 1.
  return r == 0 ? 0 : 8 - r;
}

void SwapPairs(std::uint8_t* data, int length) {
  for (int i = 0; i + 1 < length; i += 2) std::swap(data[i], data[i + 1]);
}

}  // namespace plugin::mcw
