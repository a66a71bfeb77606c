// Small numeric rules shared by the chaos generators: saturating float to
// integer conversions, a clamp that lets NaN through, the 32-bit circle
// constants, and the bounded loop over whole cycles of a phase accumulator.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace lumerand::chaos_detail {

inline constexpr float kPi = 3.14159265358979323846f;
inline constexpr float kTau = 6.28318530717958647692f;

// Floor of v as a signed 32-bit integer: NaN gives 0, values beyond the range
// give the nearest extreme.
inline int32_t floor_to_i32(float v) {
  const float f = std::floor(v);
  if (std::isnan(f)) return 0;
  if (f <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  if (f >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(f);
}

// v truncated to an unsigned 64-bit count: NaN and negatives give 0, values
// beyond the range give the largest count.
inline uint64_t to_count(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(v);
}

// Clamp that keeps a NaN as NaN.
template <typename T>
inline T clamp_keep_nan(T v, T lo, T hi) {
  if (v < lo) return lo;
  if (v > hi) return hi;
  return v;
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

}  // namespace lumerand::chaos_detail
