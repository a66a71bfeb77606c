// Smooth 3-D value noise and the noise fields built on it: the `drift`,
// `flow` and `spin` motions, each reading four taps from two octaves.
#pragma once

#include <array>
#include <cstdint>

#include "dsp/taps.hpp"

namespace lumerand {

// Value noise in [-1, 1]: hashed lattice values, trilinearly interpolated with
// quintic fades. At an integer point it returns that point's lattice value.
float value_noise(float x, float y, float z);

// The state of the three noise-field motions.
struct NoiseField {
  uint8_t motion;  // 0 drift, 1 flow, 2 spin
  float origin_x;
  float origin_y;
  float offset_x;
  float offset_y;
  double time;

  static NoiseField make(uint8_t motion, uint32_t seed);

  // One step; hz is already max(hz, 0). The taps are not yet clamped.
  Taps step(float dt, float hz, float a, float b, float spread, float phase);
};

}  // namespace lumerand
