// The tap directions, evaluated once with 32-bit trigonometry.
#include "chaos/taps.hpp"

#include <cmath>

#include "dsp/numbers.hpp"

namespace lumerand {

const std::array<TapDirection, 4>& tap_directions() {
  static const std::array<TapDirection, 4> directions = [] {
    std::array<TapDirection, 4> d{};
    for (int k = 0; k < 4; ++k) {
      const float angle = 0.4f + static_cast<float>(k) * (num::kPi / 2.0f);
      d[k] = {std::cos(angle), std::sin(angle)};
    }
    return d;
  }();
  return directions;
}

}  // namespace lumerand
