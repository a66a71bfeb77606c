// How the JACK MIDI input hands on one JACK event: every event stands alone
// (no system-exclusive state is kept across events, so one that never ends
// swallows nothing after it); its real-time bytes (0xF8 to 0xFF) are handed on
// at once, one by one, wherever they sit (even inside a system-exclusive
// message), and the event's other bytes follow as one packet. Allocates
// nothing: it runs on the JACK process thread.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace lumerand::jack_midi {

// The most non-real-time bytes of one event that are handed on together.
// Only a system-exclusive message is longer, and the receive handling drops
// that whole; the bytes beyond are dropped here.
inline constexpr std::size_t kEventRoom = 256;

// Hands the bytes of one event on: first each real-time byte by itself, in
// their order, then, when any are left, the other bytes as one packet. An
// event without real-time bytes goes on as it is; otherwise the other bytes
// are gathered in `room` (at most its size of them).
template <class Deliver>
void split_event(std::span<const uint8_t> event, std::span<uint8_t> room, Deliver&& deliver) {
  std::size_t kept = 0;
  bool split = false;
  for (std::size_t i = 0; i < event.size(); ++i) {
    if (event[i] >= 0xF8) {
      if (!split) {
        // The bytes before the first real-time byte go to the room.
        kept = std::min(i, room.size());
        std::copy_n(event.begin(), kept, room.begin());
        split = true;
      }
      deliver(event.subspan(i, 1));
    } else if (split && kept < room.size()) {
      room[kept++] = event[i];
    }
  }
  if (!split) {
    if (!event.empty()) deliver(event);
  } else if (kept > 0) {
    deliver(std::span<const uint8_t>(room.data(), kept));
  }
}

}  // namespace lumerand::jack_midi
