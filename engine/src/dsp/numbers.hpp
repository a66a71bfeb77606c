// The number rules and small signal-processing words of the engine and the
// generators, in one place so every part rounds, clamps, wraps and glides the
// same way:
// - clamp lets a NaN through; min_of / max_of (against a bound) replace a NaN
//   by the bound;
// - wrap keeps x modulo 1 in [0, 1), also for negative x;
// - round goes half away from zero;
// - a float turned into an integer or an index saturates (NaN gives 0);
// - crossfade, raised_cosine and one_pole_coefficient are written out in one
//   operation order, which the engine's bit-exact results depend on.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

namespace lumerand::num {

inline constexpr float kPi = std::numbers::pi_v<float>;
inline constexpr float kTau = 2.0f * kPi;  // exact: doubling does not round
inline constexpr double kPiDouble = std::numbers::pi;

// x limited to lo ... hi; a NaN x stays NaN.
template <class T>
inline T clamp(T x, T lo, T hi) {
  if (x < lo) return lo;
  if (x > hi) return hi;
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

// From `from` (t = 0) to `to` (t = 1) in a straight line.
inline float crossfade(float from, float to, float t) { return from + (to - from) * t; }

// 0 at x = 0 rising along half a cosine to 1 at x = 1: a straight crossfade
// made smooth at both ends.
inline float raised_cosine(float x) { return 0.5f - 0.5f * std::cos(kPi * x); }

// The share of the remaining distance that a one-pole lowpass covers in one
// step, for a step of `steps_per_tau` time constants: 1 - e^(-steps_per_tau).
inline float one_pole_coefficient(float steps_per_tau) { return 1.0f - std::exp(-steps_per_tau); }

// A float as an index: below 0 or NaN gives 0, beyond `largest` gives
// `largest`, otherwise the value truncated.
inline uint64_t to_index(float x, uint64_t largest) {
  if (!(x > 0.0f)) return 0;
  if (x >= static_cast<float>(largest)) return largest;
  return static_cast<uint64_t>(x);
}

// v truncated to an unsigned 64-bit count: NaN and negatives give 0, values
// beyond the range give the largest count.
inline uint64_t to_count(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(v);
}

// Floor of v as a signed 32-bit integer: NaN gives 0, values beyond the range
// give the nearest extreme.
inline int32_t floor_to_i32(float v) {
  const float f = std::floor(v);
  if (std::isnan(f)) return 0;
  if (f <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  if (f >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(f);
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

// Takes the whole cycles out of a phase accumulator, one at a time, and says
// how many were taken. The plain rule "subtract 1 while the phase is at least
// 1" never ends once the phase reaches 2^24 (subtracting 1 no longer changes
// it) or infinity, so at most `limit` cycles are taken per call; a backlog
// beyond that is dropped whole, keeping only the fraction of a cycle (0 when
// the phase is not finite). Below the limit this is exactly the plain rule.
// A NaN phase takes no cycles and stays NaN, as under the plain rule.
inline uint32_t take_whole_cycles(float& phase, uint32_t limit) {
  uint32_t taken = 0;
  while (phase >= 1.0f && taken < limit) {
    phase -= 1.0f;
    ++taken;
  }
  if (phase >= 1.0f) phase = std::isfinite(phase) ? phase - std::floor(phase) : 0.0f;
  return taken;
}

}  // namespace lumerand::num
