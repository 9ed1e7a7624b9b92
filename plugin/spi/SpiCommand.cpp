/*
 * Turns a read or write at an address into the bytes the bus sends. It covers the command word for
 * each DeviceType, the bus order of data bytes, and the packet streams of the fast and
 * auto-address-increment writes. Each stream is handed packet by packet to the caller's sink,
 * which can stop it by returning false.
 */
#include "plugin/spi/SpiCommand.h"

#include <algorithm>
#include <utility>

namespace plugin::spi {

int SpiPutBits(std::uint8_t* buffer, std::uint32_t value, int bits, bool reverse) {
  // For example, bits = 9 gives 2 bytes. Widths over 32 bits clamp to 4 bytes, and widths of 0 or
  // less give no bytes.
  const int count = std::clamp((bits + 7) / 8, 0, 4);
  for (int i = 0; i < count; ++i) {
    const auto b = static_cast<std::uint8_t>(value >> (8 * (count - 1 - i)));
    buffer[i] = reverse ? kBitReverse[b] : b;
  }
  return count;
}

int SpiBuildCommand(const stDeviceParam& d, const CommandKeys& keys, int address, bool isRead) {
  const auto bit = [](int i) { return 1 << i; };
  switch (d.DeviceType) {
    case 2: {
      int opcode = isRead ? 0x03 : 0x02;
      // a8Bit carries address bit 8 inside the opcode. For a8Bit = 3, a read of address 0x1FF
      // gives 0x03 | 0x08 = 0x0B.
      if (keys.a8Bit >= 0 && keys.a8Bit <= 7 && (address & 0x100)) opcode |= bit(keys.a8Bit);
      return opcode;
    }
    case 4: {
      int b = 0;
      // b is the bit length of RomSize / 4, but never less than 8. For RomSize 512, that is 128,
      // so b = 8.
      for (int n = d.RomSize / 4; n != 0; n >>= 1) ++b;
      b = std::max(b, 8);
      // Refused at selection when wider than the command word.
      const unsigned word = ((static_cast<unsigned>(address / 2) << (16 - std::min(b, 16))) | (isRead ? 0x15u : 0x25u)) & 0xFFFFu;
      // The two bytes of the word trade places, so 0x315 is returned as 0x1503.
      return static_cast<int>(((word & 0xFF) << 8) | (word >> 8));
    }
    case 3: {
      int word = (isRead ? 0xA800 : 0xA400) | address;
      if (keys.a8Bit >= 0 && keys.a8Bit <= 7 && (address & 0x100)) word |= bit(keys.a8Bit);
      if (keys.a0Bit >= 0 && keys.a0Bit <= 7 && (address & 0x01)) word |= bit(keys.a0Bit);
      return word;
    }
    default:
      return 0;
  }
}

void FixUpData(const stDeviceParam& d, bool lsbFirst, std::uint8_t* data, int length) {
  // Bit reversal takes precedence over the pair swap. A trailing odd byte is left unswapped.
  if (lsbFirst || d.DeviceType == 4) {
    for (int i = 0; i < length; ++i) data[i] = kBitReverse[data[i]];
  } else if (d.DeviceType == 3) {
    for (int i = 0; i + 1 < length; i += 2) std::swap(data[i], data[i + 1]);
  }
}

bool FastWritePackets(const stDeviceParam& d, int command, int address, const std::uint8_t* data, int length,
                      const PacketSink& send) {
  std::uint8_t lead[8];
  int leadLength = 0;
  if (d.DeviceType == 3 || d.DeviceType == 4) {
    leadLength = SpiPutBits(lead, static_cast<std::uint32_t>(command), 16, false);
  } else {
    lead[leadLength++] = static_cast<std::uint8_t>(command);
    if (d.DeviceType == 2)
      leadLength += SpiPutBits(lead + leadLength, static_cast<std::uint32_t>(address), (d.AdrBitLen / 8) * 8, false);
  }
  // First packet 0x01, later ones 0x00; the last adds 0x06 (0x07 alone).
  static constexpr PacketFlags kSpiFlags{0x01, 0x00, 0x06};
  return SendPacketStream(lead, leadLength, data, length, kSpiFlags, send);
}

bool AaiPackets(const stDeviceParam& d, int address, const std::uint8_t* data, int length, const PacketSink& send) {
  const int a = (d.AdrBitLen + 7) / 8;
  const int s = d.AAIPageSize;
  if (s <= 0 || length <= 0) return false;
  std::uint8_t packet[kMaxPacket];
  int size = 4;
  // The first header byte is built from s and a. For s = 2 and a = 3, it is 32 + 2 + 3 = 37. Later
  // packets carry s * 16 only.
  packet[1] = static_cast<std::uint8_t>(s * 16 + s + a);
  packet[2] = static_cast<std::uint8_t>(d.AAICommand);
  packet[3] = static_cast<std::uint8_t>(d.AAIWriteTime);
  size += SpiPutBits(packet + size, static_cast<std::uint32_t>(address), a * 8, false);
  const auto appendStep = [&](long long offset) {
    for (int i = 0; i < s; ++i) packet[size++] = offset + i < length ? data[offset + i] : 0xFF;
  };
  if (size + s > kMaxPacket) return false;  // refused at selection
  appendStep(0);
  // A packet is sent before a step that would overflow kMaxPacket. Byte 0 of each packet holds its
  // size.
  for (long long offset = s; offset < length; offset += s) {
    if (size + s > kMaxPacket) {
      packet[0] = static_cast<std::uint8_t>(size);
      if (!send(packet, size)) return false;
      size = 4;
      packet[1] = static_cast<std::uint8_t>(s * 16);
    }
    appendStep(offset);
  }
  packet[0] = static_cast<std::uint8_t>(size);
  return send(packet, size);
}

}  // namespace plugin::spi
