// The MIDI input callback: feeds MIDI clock and transport to the clock
// follower, unless the audio interface's CV clock drives it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "platform/midi.hpp"

namespace lumerand {

struct Shared;

// Handles one MIDI message: clock 0xF8 ticks the follower, start 0xFA,
// continue 0xFB and stop 0xFC move its transport, a complete song position
// pointer 0xF2 locates it; anything else changes nothing. Takes only the
// follower lock and allocates nothing.
void on_midi_input(Shared& shared, std::span<const uint8_t> message);

// The packet handler of an open input: the receive handling, then
// on_midi_input for each message, with its own reference to Shared.
PacketHandler midi_receiver(std::shared_ptr<Shared> shared);

}  // namespace lumerand
