// Shared: the one record through which every thread reaches the engine, the
// MIDI ports, the clock follower and the audio interface. Each slot has its own
// lock; four slots are atomics. It is built once, before any thread starts,
// and lives until the process ends.
//
// Two locks are held together only in these orders (the first is held while
// the second is taken, and no thread ever holds three):
//   driver, then one of pending_patch, retired_patch, clock_follower,
//           trace_buffer, midi_out, live_readout;
//   clock_follower, then interface_status (in live_values);
//   midi_out, then midi_in (in engine_state).
// The driver lock is taken only by the stepping threads, so commands never
// wait for a whole engine step. Under it the stepping threads only try the
// other locks (see driver.hpp), so the output callback never waits.
//
// Patches travel prepared: set_patch prepares the installation and puts it in
// pending_patch; the driver commits it and hands what it replaced back through
// retired_patch, which set_patch and the engine thread empty and free.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "clock/clock.hpp"
#include "driver.hpp"
#include "interface/channel.hpp"
#include "interface/config.hpp"
#include "interface/status.hpp"
#include "locked.hpp"
#include "platform/device_loss.hpp"
#include "platform/midi.hpp"
#include "settings/patch.hpp"

namespace lumerand {

// The last published readout of the engine, copied as a whole.
struct LiveValues {
  std::array<float, 64> sources{};  // tap t of source s at 4s + t
  std::array<float, 64> outputs{};  // each 0 to 1
  double beat = 0;
};

// The open MIDI output or input with the name it was chosen by.
struct MidiOutput {
  std::string name;
  MidiOutLink link;
};
// The open input, or why the chosen one could not be opened (its server is
// down, its port is gone): a choice that fails stays chosen, so that the page
// still shows it and can ask for it again.
struct MidiInput {
  std::string name;
  Result<MidiInLink> link;
};

inline constexpr std::size_t kCvInputCount = 32;
// The most values the trace list holds: a list above kTraceLimit is emptied
// before the next frame goes in.
inline constexpr std::size_t kTraceRoom = kTraceLimit + kTraceFrameValues;

struct Shared {
  Locked<Driver> driver{Driver::make_default()};
  Locked<interface::Config> interface_config;       // the current audio-interface settings
  Locked<interface::Status> interface_status;
  Locked<std::optional<interface::SettingsSender>> interface_sender;  // to the interface thread
  Locked<std::unique_ptr<PreparedPatch>> pending_patch;  // mailbox, filled by set_patch
  Locked<std::unique_ptr<PreparedPatch>> retired_patch;  // what an installation replaced, to be freed
  Locked<LiveValues> live_readout;
  Locked<std::optional<MidiOutput>> midi_out;
  Locked<std::optional<MidiInput>> midi_in;
  Locked<ClockFollower> clock_follower{ClockFollower::make(24, false)};
  Locked<std::vector<float>> trace_buffer;          // trace frames of 128 values, room for the most it holds

  // Mailboxes set by midi_choose and restart, taken by exchange.
  std::atomic<bool> resend{false};
  std::atomic<bool> restart_requested{false};

  // The last sample of interface inputs 0 to 31, as 32-bit float bit patterns.
  std::array<std::atomic<uint32_t>, kCvInputCount> cv_input_values{};
  // Whole ms since the epoch at which an output callback last got the driver lock.
  std::atomic<uint64_t> last_render_ms{0};
  // Counts the Status publications of the interface thread.
  std::atomic<uint64_t> status_generation{0};
  // The interface's CV clock drives the clock follower; MIDI clock is ignored.
  std::atomic<bool> cv_clock_active{false};
  // Counts the MIDI choices (midi_choose, midi_choose_input), each of which
  // opens, reopens or closes a port.
  std::atomic<uint64_t> midi_changes{0};
  // The device losses of the process (device_loss.hpp) before this record
  // was made; the live readout counts those since.
  const uint64_t losses_before = device_loss::count();
  // True while start-up opens the program's own MIDI ports on a thread of its
  // own (see wait_for_default_midi); the window does not wait for it.
  std::atomic<bool> midi_opening{false};

  // Builds the record with every slot at its start-up value; the trace list
  // has room for the most it ever holds, so appending never allocates.
  static std::shared_ptr<Shared> make() {
    auto shared = std::make_shared<Shared>();
    shared->trace_buffer.lock()->reserve(kTraceRoom);
    return shared;
  }
};

// A number that grows whenever the page should look at the devices again:
// at every status the interface thread publishes, every MIDI choice and every
// device loss (a JACK server that went away takes the MIDI ports with it).
inline uint64_t device_news(const Shared& shared) {
  return shared.status_generation.load(std::memory_order_acquire) +
         shared.midi_changes.load(std::memory_order_acquire) + (device_loss::count() - shared.losses_before);
}

// Waits until start-up has opened the program's own MIDI ports (at once when
// it has), so that what a command reports or changes of the ports is never
// undone by the opening still under way.
inline void wait_for_default_midi(Shared& shared) { shared.midi_opening.wait(true); }

}  // namespace lumerand
