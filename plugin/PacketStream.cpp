/*
 * Cuts the lead and then the data into packets of at most 60 payload bytes and hands each to send.
 * A 4-byte lead with 130 data bytes, 134 in all, goes out as 60, 60 and 14 payload bytes. The
 * first packet has flags.first, the later ones flags.middle, and close is ORed into the last. A
 * total of zero still sends one empty packet, flagged first|close.
 */
#include "plugin/PacketStream.h"

#include <algorithm>

namespace plugin {

bool SendPacketStream(const std::uint8_t* lead, int leadLength, const std::uint8_t* data, int length,
                      const PacketFlags& flags, const PacketSink& send) {
  if (leadLength < 0 || leadLength > kMaxPacketPayload || length < 0) return false;
  const long long total = static_cast<long long>(leadLength) + length;
  std::uint8_t packet[kMaxPacket];
  long long offset = 0;
  std::uint8_t f = flags.first;
  do {
    const int payload = static_cast<int>(std::min<long long>(kMaxPacketPayload, total - offset));
    const bool last = offset + payload == total;
    packet[0] = static_cast<std::uint8_t>(payload + 4);
    packet[1] = last ? static_cast<std::uint8_t>(f | flags.close) : f;
    packet[2] = static_cast<std::uint8_t>(payload);
    packet[3] = 0x00;
    for (int i = 0; i < payload; ++i) {
      const long long at = offset + i;
      packet[4 + i] = at < leadLength ? lead[at] : data[at - leadLength];
    }
    if (!send(packet, payload + 4)) return false;
    offset += payload;
    f = flags.middle;
  } while (offset < total);
  return true;
}

}  // namespace plugin
