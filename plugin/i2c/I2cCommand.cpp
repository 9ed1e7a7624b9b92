#include "plugin/i2c/I2cCommand.h"

namespace plugin::i2c {

namespace {

// Bit b of address; bits past the width of an address are 0.
int AddressBit(int address, int b) { return b < 31 ? (address >> b) & 1 : 0; }

void CarryBit(int& c, int mask, int bitIndex, int address) {
  if (bitIndex < 0) return;
  c = AddressBit(address, bitIndex) ? (c | mask) : (c & ~mask);
}

}  // namespace

int I2cBuildAddress(const stDeviceParam& d, int deviceAddressByte, int address, std::uint8_t* buffer) {
  int c = (d.WriteCommand != 0 ? d.WriteCommand : deviceAddressByte) & 0xFE;
  CarryBit(c, 0x02, d.A0Bit, address);
  CarryBit(c, 0x04, d.A1Bit, address);
  CarryBit(c, 0x08, d.A2Bit, address);
  const unsigned a = static_cast<unsigned>(address & d.AdrMask);
  // The reader allows at most 32 address bits, so at most 4 bytes.
  const int k = (d.AdrBitLen + 7) / 8;
  buffer[0] = static_cast<std::uint8_t>(c);
  for (int i = 0; i < k; ++i) buffer[1 + i] = static_cast<std::uint8_t>(a >> (8 * (k - 1 - i)));
  return k + 1;
}

}  // namespace plugin::i2c
