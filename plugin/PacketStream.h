// The write-mode-1 packet stream: a leading frame (command, address) and the
// data cut into packets [length][flags][payload count][0] + at most 60
// payload bytes. The buses differ only in their flags.
#pragma once

#include <cstdint>
#include <functional>

namespace plugin {

constexpr int kMaxPacket = 64;
constexpr int kMaxPacketPayload = 60;

// Receives one packet; false stops the stream.
using PacketSink = std::function<bool(const std::uint8_t* packet, int length)>;

struct PacketFlags {
  std::uint8_t first;   // the packet that opens the frame
  std::uint8_t middle;  // every later packet
  std::uint8_t close;   // ORed into the flags of the last packet
};

// Sends lead (leadLength bytes, at most 60) followed by data as packets.
// False when a packet could not be sent or the lead does not fit.
bool SendPacketStream(const std::uint8_t* lead, int leadLength, const std::uint8_t* data, int length,
                      const PacketFlags& flags, const PacketSink& send);

}  // namespace plugin
