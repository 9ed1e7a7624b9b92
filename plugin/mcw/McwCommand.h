// Microwire command frames, the range rule and the byte order of words, as
// pure functions of the selected device and the organisation.
#pragma once

#include <cstdint>

#include "plugin/DeviceIni.h"

namespace plugin::mcw {

// Command words, left-aligned in 16 bits: bit 15 a leading 0, bit 14 the
// start bit, bits 13-12 the opcode, then the address.
constexpr std::uint16_t kRead = 0x6000;
constexpr std::uint16_t kWrite = 0x5000;
constexpr std::uint16_t kEwen = 0x4C00;
constexpr std::uint16_t kEwds = 0x4000;
constexpr std::uint16_t kEral = 0x4800;
constexpr std::uint16_t kWral = 0x4400;
constexpr std::uint16_t kPrClear = 0x7FFF;

// Frame length: AdrBitLen is the address width of the x16 organisation; x8
// has one address bit more.
inline int McwFrameBits(const stDeviceParam& d, bool x16) { return d.AdrBitLen + (x16 ? 4 : 5); }

// command with address placed behind the opcode of an f-bit frame.
std::uint16_t McwCommandWord(std::uint16_t command, int address, int f);

// The frame as two bytes, most significant first, shifted right so that a
// frame of bits < 16 ends in the last bit. Returns 2.
int McwBuildFrame(std::uint8_t* buffer, std::uint16_t word, int bits);

// The range rule of reads and writes: the length to move, 0 for none
// (an address at or past RomSize, odd word accesses in x16).
int McwRange(const stDeviceParam& d, bool x16, int address, int length);

// The protect register: f - 4 bits read as whole bytes; the value is the
// bytes read shifted right by the padding bits.
int McwRegisterBytes(int f);
int McwRegisterShift(int f);

// Swaps the two bytes of every whole pair.
void SwapPairs(std::uint8_t* data, int length);

}  // namespace plugin::mcw
