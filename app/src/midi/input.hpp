// The MIDI input callback: feeds MIDI clock and transport to the clock
// follower, unless the audio interface's CV clock drives it.
#pragma once

#include <cstddef>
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

// The packet handler of an open input: the receive handling, then for each
// message what on_midi_input does, with its own reference to Shared. It runs
// on the JACK process thread, so it never waits for the follower's lock: while
// the lock is busy the messages wait (with the time they arrived, at most
// kWaitingMidi of them) and go to the follower at the next packet that finds
// the lock free; an empty packet only hands on what waits (the JACK input
// sends one every cycle).
inline constexpr std::size_t kWaitingMidi = 256;
PacketHandler midi_receiver(std::shared_ptr<Shared> shared);

}  // namespace lumerand
