// The engine driver: owns the Engine and the current Patch, applies the
// mailboxes that the commands fill, steps the engine by whole milliseconds with
// the external clock derived from the clock follower, collects the trace frames
// for the page and sends each step's MIDI events, each with the time of the
// step that made it (the output keeps their spacing: see platform/midi.hpp). The engine thread
// (run_engine) and the audio output callback drive it, each holding the driver
// lock of Shared.
//
// Real-time: update, advance and publish allocate nothing, free nothing and
// only try the other locks of Shared. A slot that is busy is skipped and taken
// at the next call, with nothing lost: a prepared patch stays in its mailbox,
// MIDI events stay in the event list, trace frames wait in fixed storage and
// the clock is derived from the follower's pulses as last seen.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <vector>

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

// Trace frames that wait while the trace list's lock is busy.
inline constexpr std::size_t kTraceBacklogFrames = 64;

// A patch made ready for installation off the real-time threads: the patch as
// it was posted (the driver's current patch once installed) and the engine's
// prepared installation. After the commit it holds what was replaced.
struct PreparedPatch {
  Patch patch;
  std::unique_ptr<Engine::Installation> installation;

  static std::unique_ptr<PreparedPatch> make(Patch patch);
};

// Posts a patch for the driver's next update: prepares it here (allocating),
// frees what the driver handed back from earlier installations, and replaces
// whatever still waits in the pending-patch mailbox.
void post_patch(Shared& shared, Patch patch);

// What the followed clock is derived from: the follower's pulse history in
// short, copied whenever its lock is free.
struct FollowedPulses {
  std::size_t count = 0;  // pulse times recorded
  double first = 0;       // the oldest and the newest of them
  double last = 0;
  double ppqn = 24;
  double position = 0;
  bool playing = false;

  static FollowedPulses of(const ClockFollower& follower);
};

struct Driver {
  Engine engine;
  Patch patch;         // the patch last installed
  EventList events;    // MIDI events of the last advance, after any the output could not take yet
  uint64_t cursor_ms;  // engine time since the epoch up to which the engine ran
  uint64_t generation; // increased by 1 per installed patch

  // The events list still holds events that the output has not taken.
  bool events_waiting = false;
  // The clock follower as last seen.
  FollowedPulses pulses;
  // Trace frames that the trace list has not taken yet, oldest first.
  std::array<std::array<float, kTraceFrameValues>, kTraceBacklogFrames> trace_backlog{};
  std::size_t trace_backlog_frames = 0;
  // What the last installation replaced, until the retired-patch mailbox takes it.
  std::unique_ptr<PreparedPatch> retiring;
  // The time each event of `events` was made (seconds since the epoch): the
  // advance's time plus the event's step within it, in milliseconds.
  std::vector<double> event_times = std::vector<double>(kEventRoom);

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

  // Publishes the taps, outputs and beat of the last step as LiveValues
  // (skipped when the readout is busy: the next publication is newer).
  void publish(Shared& shared) const;

 private:
  void install_pending(Shared& shared);
  void hand_back_retired(Shared& shared);
  void record_trace_frame(Shared& shared);
  void send_events(Shared& shared);
};

// The followed clock for time t (seconds since the epoch), from the follower's
// pulse history: the tempo while the external clock is fresh, and the beat
// position while it is fresh and its transport plays.
ClockInfo followed_clock(const FollowedPulses& pulses, double t);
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

// Starts run_engine on a detached thread named "lumerand-engine", at real-time
// priority where the system allows it (platform/thread_priority.hpp).
void start_engine_thread(std::shared_ptr<Shared> shared);

}  // namespace lumerand
