// The `cells` motion: up to 16 points wandering in a disc of radius 4.2, each
// tap reporting how close the nearest point is to its reading point.
#pragma once

#include <array>
#include <cstdint>

#include "dsp/taps.hpp"
#include "random/xorshift.hpp"

namespace lumerand {

inline constexpr uint64_t kMaxCellPoints = 16;

struct Cellular {
  float time;
  Xorshift32 rng;  // its own generator, independent of the engine's
  uint64_t count;  // points in use, 3 to 16; 0 until the first step
  std::array<float, kMaxCellPoints> x;
  std::array<float, kMaxCellPoints> y;
  std::array<float, kMaxCellPoints> heading;

  static Cellular make(uint32_t seed);

  // The number of points for parameter a: 16 at a = 0 down to 3 at a = 1.
  static uint64_t point_count(float a);

  // One step; hz is already max(hz, 0).
  Taps step(float dt, float hz, float a, float b, float spread);

  // Places all 16 points anew from `rng`.
  void place_points();
};

}  // namespace lumerand
