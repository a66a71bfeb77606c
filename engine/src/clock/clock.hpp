// Clock follower: the record that an external clock feeds pulse by pulse (MIDI
// clock and transport, or clock and reset edges on audio inputs). It keeps the
// recent pulse times, the beat position counted at the pulses and the transport
// flags; the tempo and the beat position between pulses are derived from it by
// its readers.
//
// A plain record: the caller holds the one lock that guards it across every
// operation. Times are seconds since the program's epoch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumerand {

struct ClockFollower {
  // Room reserved at construction: at least kTickRoom pulse times, more for a
  // high ppqn, so that `tick` never allocates. The history never holds more
  // than kMostTicks times, whatever the ppqn; a steady clock's mean interval
  // is the same over the last 1024 pulses as over more.
  static constexpr std::size_t kTickRoom = 64;
  static constexpr std::size_t kMostTicks = 1024;

  std::vector<double> ticks;  // times of the most recent pulses, oldest first
  double ppqn = 24;           // pulses per quarter note
  double position = 0;        // beat position in quarter notes at the last pulse
  bool free_running = false;  // pulses start the transport and a pause stops it
  bool playing = false;       // the transport runs
  bool start_pending = false; // the next pulse starts without advancing

  // Reserves room for the history that `ppqn` keeps (see kTickRoom); the
  // only allocation of a follower, made where the follower is made.
  static ClockFollower make(double ppqn, bool free_running);

  // One clock pulse at time t.
  void tick(double t);
  // Start (MIDI start, reset edge): back to beat 0 at the next pulse.
  void start();
  // Continue: the next pulse resumes from the current position.
  void resume();
  void stop();
  // MIDI song position in sixteenth notes; moves the position only while not
  // playing.
  void locate(uint16_t song_position);
};

}  // namespace lumerand
