// The number rules of the engine step, in one place so every part of the step
// rounds, clamps and wraps the same way:
// - clamp lets a NaN through; min_of / max_of (against a bound) replace a NaN
//   by the bound;
// - wrap keeps x modulo 1 in [0, 1), also for negative x;
// - round goes half away from zero;
// - a float turned into an index saturates (NaN and negatives give 0).
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace lumerand::num {

inline float clamp(float x, float lo, float hi) {
  if (x < lo) x = lo;
  if (x > hi) x = hi;
  return x;
}

// The larger / smaller of x and a bound; a NaN x gives the bound.
inline float max_of(float x, float bound) { return x > bound ? x : bound; }
inline float min_of(float x, float bound) { return x < bound ? x : bound; }

// x modulo 1 in [0, 1): x - trunc(x) keeps the sign of x, a negative
// remainder moves up by one.
inline float wrap(float x) {
  float r = x - std::trunc(x);
  return r < 0.0f ? r + 1.0f : r;
}
inline double wrap(double x) {
  double r = x - std::trunc(x);
  return r < 0.0 ? r + 1.0 : r;
}

// x modulo 4 in [0, 4).
inline float wrap4(float x) {
  float r = std::fmod(x, 4.0f);
  return r < 0.0f ? r + 4.0f : r;
}

// Half away from zero.
inline float round(float x) { return std::round(x); }

// A float as an index: below 0 or NaN gives 0, beyond `largest` gives
// `largest`, otherwise the value truncated.
inline uint64_t to_index(float x, uint64_t largest) {
  if (!(x > 0.0f)) return 0;
  if (x >= static_cast<float>(largest)) return largest;
  return static_cast<uint64_t>(x);
}

// A double as a signed 64-bit integer, saturating at both ends; NaN gives 0.
inline int64_t to_i64(double x) {
  if (std::isnan(x)) return 0;
  if (x <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  if (x >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(x);
}

// A float as a MIDI number: rounded, clamped to 0 ... largest, converted; a
// NaN gives 0.
inline uint32_t to_midi(float x, uint32_t largest) {
  float r = clamp(round(x), 0.0f, static_cast<float>(largest));
  if (std::isnan(r)) return 0;
  return static_cast<uint32_t>(r);
}

}  // namespace lumerand::num
