// The engine driver: owns the Engine and the current Patch, applies the
// mailboxes that the commands fill, steps the engine by whole milliseconds with
// the external clock derived from the clock follower, collects the trace frames
// for the page and sends each step's MIDI events at once. The engine thread
// (run_engine) and the audio output callback drive it, each holding the driver
// lock of Shared.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stop_token>

#include "clock/clock.hpp"
#include "engine/engine.hpp"
#include "engine/events.hpp"
#include "settings/patch.hpp"

namespace lumerand {

struct Shared;

inline constexpr std::size_t kEventRoom = 8192;
// One trace frame: the 64 taps, then the 64 outputs.
inline constexpr std::size_t kTraceFrameValues = 128;
// A trace list holding more than this (499 frames) is emptied before the next
// frame, so it never holds more than 500 frames, 2 s of engine time.
inline constexpr std::size_t kTraceLimit = 63'872;
inline constexpr uint64_t kTraceEveryMs = 4;
// A larger backlog of engine time is dropped rather than stepped.
inline constexpr uint64_t kMaxBacklogMs = 250;
// The engine thread stays idle while an output callback drove the engine
// within this many milliseconds.
inline constexpr uint64_t kIdleAfterRenderMs = 50;

struct Driver {
  Engine engine;
  Patch patch;         // the patch last installed
  EventList events;    // the MIDI events of the last advance, never grows
  uint64_t cursor_ms;  // engine time since the epoch up to which the engine ran
  uint64_t generation; // increased by 1 per installed patch

  static Driver make_default();

  // Applies the mailboxes: the pending patch, then resend, then restart; then
  // hands the 32 CV inputs to the engine.
  void update(Shared& shared);

  // Steps the engine n ms with the clock of time t (seconds since the epoch),
  // records a trace frame when the engine time reaches a multiple of 4 ms and
  // sends the MIDI events of these steps.
  void advance(uint64_t n, Shared& shared, double t);

  // Steps the engine from cursor_ms up to target_ms (whole ms since the epoch)
  // in chunks that never cross a multiple of 4 ms. A backlog of up to 250 ms
  // is stepped in full; a larger one is dropped and only 1 ms is stepped.
  void step_to(uint64_t target_ms, Shared& shared);

  // Publishes the taps, outputs and beat of the last step as LiveValues.
  void publish(Shared& shared) const;
};

// The followed clock for time t (seconds since the epoch), from the follower's
// pulse history: the tempo while the external clock is fresh, and the beat
// position while it is fresh and its transport plays.
ClockInfo followed_clock(const ClockFollower& follower, double t);

// The bytes of one MIDI event on the wire: status byte with the channel, then
// the data bytes masked to 7 bits; a channel-pressure event has two bytes.
struct MidiBytes {
  std::array<uint8_t, 3> bytes;
  std::size_t size;
};
MidiBytes midi_bytes(const Cc& event);

// The body of the engine thread: steps the engine to the wall clock every
// millisecond unless an output callback drives it. It runs until `stop` is
// requested, which the program never does (tests do).
void run_engine(std::shared_ptr<Shared> shared, std::stop_token stop = {});

// Starts run_engine on a detached thread named "lumerand-engine".
void start_engine_thread(std::shared_ptr<Shared> shared);

}  // namespace lumerand
