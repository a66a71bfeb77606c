// Releasing the devices before the program replaces itself or exits.
#include "startup/release_devices.hpp"

#include <chrono>
#include <thread>

#include "driver.hpp"
#include "epoch.hpp"
#include "platform/jack_session.hpp"
#include "shared.hpp"

namespace lumerand {

namespace {

// How long the note-offs are given to leave: two cycles of the longest
// usual JACK period (2048 frames at 44.1 kHz) and the output's allowance.
constexpr std::chrono::milliseconds kNoteOffDrain{100};

}  // namespace

void release_devices(Shared& shared) {
  {
    auto driver = shared.driver.lock();
    driver->events.clear();
    driver->events_waiting = false;
    driver->engine.release_notes(driver->events);
    // Due at once: they go out at the start of the next cycle.
    const double now = seconds_since_epoch() - 1.0;
    auto output = shared.midi_out.lock();
    if (output->has_value()) {
      for (const Cc& event : driver->events) {
        const MidiBytes message = midi_bytes(event);
        (*output)->link.send(message.bytes.data(), message.size, now);
      }
    }
    driver->events.clear();
  }
  std::this_thread::sleep_for(kNoteOffDrain);
  shared.midi_out.put(std::nullopt);
  shared.midi_in.put(std::nullopt);
  jack::close();
}

}  // namespace lumerand
