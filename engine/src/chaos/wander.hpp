// The wander walk: a shared random walk and four per-tap walks, stepped once
// per cycle of the rate from the engine's generator, which the taps glide to.
#pragma once

#include <array>
#include <cstdint>

#include "dsp/taps.hpp"
#include "random/xorshift.hpp"

namespace lumerand {

// At most this many walk steps run in one step; a larger backlog (only at
// absurd rates) is dropped whole.
inline constexpr uint32_t kMaxWalkStepsPerStep = 16;

struct Wander {
  float common;                 // the shared walk, in [-1, 1]
  float period_phase;           // fraction of a cycle since the last walk step
  Taps walks;   // the per-tap walks, in [-1, 1]
  Taps outputs; // the gliding tap values

  static Wander make();

  // One step; hz is already max(hz, 0). Draws five values per walk step.
  Taps step(Xorshift32& rng, float dt, float hz, float a, float b, float spread);
};

}  // namespace lumerand
