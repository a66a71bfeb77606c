// The four directions in which the taps of the noise fields and of the
// cell-based generators look: u_k at angle 0.4 + k·π/2, in 32-bit floats.
#pragma once

#include <array>

namespace lumerand {

struct TapDirection {
  float x;
  float y;
};

// Computed once, read-only afterwards.
const std::array<TapDirection, 4>& tap_directions();

}  // namespace lumerand
