// SPI command words, data fix-ups and the packet streams of the fast write,
// as pure functions of the selected device.
#pragma once

#include <array>
#include <cstdint>

#include "plugin/DeviceIni.h"
#include "plugin/PacketStream.h"

namespace plugin::spi {

constexpr std::array<std::uint8_t, 256> MakeBitReverse() {
  std::array<std::uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    int r = 0;
    for (int b = 0; b < 8; ++b)
      if (i & (1 << b)) r |= 0x80 >> b;
    t[i] = static_cast<std::uint8_t>(r);
  }
  return t;
}
inline constexpr std::array<std::uint8_t, 256> kBitReverse = MakeBitReverse();

// Keys that the command word reads on demand (-1: none).
struct CommandKeys {
  int a8Bit = -1;
  int a0Bit = -1;
};

// The bytes SpiSendBits sends for value: (bits + 7) / 8 low bytes, at most 4,
// most significant first, each bit-reversed when reverse is set. Returns
// their number.
int SpiPutBits(std::uint8_t* buffer, std::uint32_t value, int bits, bool reverse);
// Command word of a read or write at address; its width is CommandBits.
int SpiBuildCommand(const stDeviceParam& d, const CommandKeys& keys, int address, bool isRead);
inline int CommandBits(const stDeviceParam& d) { return d.DeviceType == 3 || d.DeviceType == 4 ? 16 : 8; }
// Bus order of data bytes: bit reversal (LSB-first parts, command set 4) or
// swapped byte pairs (command set 3).
void FixUpData(const stDeviceParam& d, bool lsbFirst, std::uint8_t* data, int length);

// Data packets of the write-mode-1 stream: the command (and for command set
// 2 the address) followed by data, at most 60 payload bytes per packet.
bool FastWritePackets(const stDeviceParam& d, int command, int address, const std::uint8_t* data, int length,
                      const PacketSink& send);
// Data packets of the auto-address-increment stream. A last step shorter
// than AAIPageSize is filled with 0xFF (no change to an erased cell), so no
// byte past data is read.
bool AaiPackets(const stDeviceParam& d, int address, const std::uint8_t* data, int length, const PacketSink& send);

}  // namespace plugin::spi
