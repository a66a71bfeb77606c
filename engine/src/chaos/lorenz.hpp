// The Lorenz system, integrated with explicit Euler substeps in 64-bit floats.
#pragma once

#include <array>
#include <cstdint>

#include "dsp/taps.hpp"

namespace lumerand {

inline constexpr uint64_t kMaxLorenzSubsteps = 32;

struct Lorenz {
  double x;
  double y;
  double z;
  double speed;  // smoothed length of the derivative

  static Lorenz make(uint32_t seed);

  // Euler substeps for one step of dt at rate hz: 1 to 32.
  static uint64_t substeps(float dt, float hz);

  // One step; hz is already max(hz, 0).
  Taps step(float dt, float hz, float a, float b);
};

}  // namespace lumerand
