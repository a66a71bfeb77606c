// A MIDI input of our own over libjack, used for the JACK back-end in place of
// RtMidi's: RtMidi's JACK input keeps a system-exclusive state of its own and
// holds back every later message until an 0xF7 arrives, so a system-exclusive
// message that never ends would swallow clock, start and stop for good.
//
// Here every JACK event stands alone: its real-time bytes (0xF8 to 0xFF) are
// handed on at once, one by one, wherever they sit (even inside a system-
// exclusive message), and the event's other bytes follow as one packet. The
// process callback allocates nothing and does no I/O.
//
// One client named like the program's MIDI clients, one MIDI input port,
// connected to a source port by its full name or left for others to connect
// (the program's virtual destination).
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/midi.hpp"

struct _jack_client;
struct _jack_port;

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

// An open JACK MIDI input. Destroying it deactivates and closes its client,
// so no delivery runs afterwards.
class Input {
 public:
  ~Input();
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  // A client named `client_name` (JACK adds a suffix when the name is
  // taken) whose port's events go to `handler`; nullptr when no JACK server
  // is reachable.
  static std::unique_ptr<Input> open_client(std::string_view client_name, PacketHandler handler);

  // Registers the input port and starts the deliveries; false when JACK
  // refuses either.
  bool start(std::string_view port_name);

  // Whether the server has a MIDI output port of exactly this full name.
  bool has_source(std::string_view name) const;

  // Connects that source to the input port; false when JACK refuses.
  bool connect_from(std::string_view name);

 private:
  Input() = default;
  static int process(uint32_t frames, void* self);

  PacketHandler handler_;
  std::atomic<_jack_port*> port_{nullptr};
  std::array<uint8_t, kEventRoom> room_{};  // the process thread's alone
  _jack_client* client_ = nullptr;
  bool active_ = false;
};

}  // namespace lumerand::jack_midi
