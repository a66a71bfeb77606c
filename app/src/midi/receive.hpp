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

#include "engine/midi_status.hpp"

namespace lumerand {

// Calls deliver(message) for each message of the packet that is handed on.
template <class Deliver>
void receive_packet(std::span<const uint8_t> packet, Deliver&& deliver) {
  std::size_t at = 0;
  while (at < packet.size()) {
    const uint8_t status = packet[at];
    if (status < 0x80 || status == midi::kSysexStart) return;
    const std::size_t length = midi::message_length(status);
    if (length > packet.size() - at) return;
    if (status != midi::kActiveSensing) deliver(packet.subspan(at, length));
    at += length;
  }
}

}  // namespace lumerand
