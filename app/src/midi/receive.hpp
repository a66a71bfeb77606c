// Receive handling: splits one packet of incoming MIDI bytes into messages and
// hands each wanted message on by itself.
//
// The packet is read one message at a time from its first byte. A message must
// begin with a status byte; at a data byte the rest of the packet is passed
// over (this also passes over the packets that continue a system-exclusive
// message, which begin with its data bytes). The length of a message follows
// from its status byte. System-exclusive data (0xF0 to the end of the packet)
// and active sensing (0xFE) are dropped; a message that would run past the end
// of the packet is dropped with the rest of the packet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace lumerand {

inline constexpr uint8_t kSysexStart = 0xF0;
inline constexpr uint8_t kActiveSensing = 0xFE;

// The length of the message that begins with `status` (0x80 or above), as the
// MIDI standard gives it.
constexpr std::size_t message_length(uint8_t status) {
  if (status >= 0xF4) return 1;                             // real-time, tune request, end of exclusive
  if (status == 0xF1 || status == 0xF3) return 2;           // time code quarter frame, song select
  if (status >= 0xC0 && status <= 0xDF) return 2;          // program change, channel pressure
  return 3;                                                 // notes, controllers, bend, song position
}

// Calls deliver(message) for each message of the packet that is handed on.
template <class Deliver>
void receive_packet(std::span<const uint8_t> packet, Deliver&& deliver) {
  std::size_t at = 0;
  while (at < packet.size()) {
    const uint8_t status = packet[at];
    if (status < 0x80 || status == kSysexStart) return;
    const std::size_t length = message_length(status);
    if (length > packet.size() - at) return;
    if (status != kActiveSensing) deliver(packet.subspan(at, length));
    at += length;
  }
}

}  // namespace lumerand
