// The runtime state that the engine keeps for each source and each output
// between steps: a source's phase, generator and random levels; an output's
// hold latch, the value last sent, the sounding note and its quantizer's
// period. Plain records of numbers, owned by the Engine (engine/engine.hpp).
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "chaos/chaos.hpp"
#include "dsp/taps.hpp"
#include "engine/shapes.hpp"

namespace lumerand {

// The level a random tap (or the rough wander) starts its cycle from and the
// level it goes to.
struct RandomPair {
  float from = 0;
  float to = 0;
};

// The runtime state of one source.
struct State {
  std::optional<Chaos> chaos;              // present exactly while the shape needs a generator
  double accumulator = 0;                  // phase in cycles, 0 <= value < 1
  Taps tap_phases{};                       // each tap's phase at the last step (wrap detection)
  Taps smoothed{};                         // each tap's value after the last post chain
  std::array<RandomPair, kTapsPerSource> pairs{};  // the random levels of sampleHold / smoothRandom
  shapes::MorphPoints points{};            // the random steps of the morph shape
  RandomPair rough_level;                  // slow wander added to the level of the taps
  RandomPair rough_speed;                  // slow wander of the speed
  float rough_phase = 0;                   // phase of that wander, 0 to 1
  float slew = 0;                          // the slewed input of a cvIn source
  bool started = false;                    // computed at least once since construction or restart

  // The start state of source `index`, its random levels drawn from a local
  // generator seeded from the index.
  static State make(uint32_t index);
};

// The hold grid of one output: whether it holds a value and of which slot.
struct HoldLatch {
  bool latched = false;
  int64_t grid_slot = 0;
};

// The last value sent on an output, in 14-bit units (a 7-bit value is x128).
struct SentValue {
  uint16_t sent = 0;
  uint16_t value = 0;
};

// The note that sounds on a note output.
struct NoteState {
  bool on = false;
  uint8_t channel = 0;
  uint8_t note = 0;
};

// Period and root (volts) of a note output's quantizer.
struct NoteScale {
  float period = 1;
  float root = 0;
};

}  // namespace lumerand
