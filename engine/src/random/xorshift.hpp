// Xorshift32: the small random generator shared by the engine and the
// generators. One draw is three shift-xor steps on a 32-bit state that is
// never 0.
#pragma once

#include <cstdint>

namespace lumerand {

struct Xorshift32 {
  uint32_t state;

  explicit constexpr Xorshift32(uint32_t seed) : state(seed == 0 ? 1u : seed) {}

  constexpr uint32_t next() {
    uint32_t x = state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    state = x;
    return x;
  }

  // 0 <= u < 1, with 24 bits of the draw.
  constexpr float next_unit() { return static_cast<float>(next() >> 8) * (1.0f / 16777216.0f); }

  // -1 <= s < 1.
  constexpr float next_signed() { return 2.0f * next_unit() - 1.0f; }
};

}  // namespace lumerand
