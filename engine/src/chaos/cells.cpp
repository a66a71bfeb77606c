// The `cells` motion.
#include "chaos/cells.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "chaos/noise.hpp"
#include "dsp/numbers.hpp"
#include "chaos/taps.hpp"

namespace lumerand {
namespace {

using num::kPi;
using num::kTau;

constexpr float kEscapeRadius = 4.2f;
constexpr float kReentryRadius = 4.1f;

}  // namespace

Cellular Cellular::make(uint32_t seed) {
  return Cellular{
      .time = 0.0f,
      .rng = Xorshift32((seed * 7919u) ^ 0x2545F491u),  // a zero state becomes 1
      .count = 0,
      .x = {},
      .y = {},
      .heading = {},
  };
}

uint64_t Cellular::point_count(float a) {
  const float n = std::round((1.0f - a) * 13.0f) + 3.0f;
  // a outside [0, 1] would ask for more points than there are; keep to 16.
  return std::min(num::to_count(n), kMaxCellPoints);
}

void Cellular::place_points() {
  for (size_t i = 0; i < kMaxCellPoints; ++i) {
    const float angle = kTau * rng.next_unit();
    const float radius = 3.4f * std::sqrt(rng.next_unit());
    heading[i] = kTau * rng.next_unit();
    x[i] = radius * std::cos(angle);
    y[i] = radius * std::sin(angle);
  }
}

Taps Cellular::step(float dt, float hz, float a, float b, float spread) {
  const uint64_t n = point_count(a);
  if (n != count) {
    count = n;
    place_points();
  }

  time += dt * hz;
  if (time > 10000.0f) time -= 10000.0f;

  // Each point follows its noisy heading; b adds a second, slowly turning push.
  const float own_speed = 0.6f * (1.0f - b) + 0.1f;
  for (size_t i = 0; i < n; ++i) {
    const auto fi = static_cast<float>(i);
    const float w = value_noise(fi * 2.71f + 0.3f, 4.2f, time + fi);
    heading[i] += w * 24.0f * hz * dt;
    const float h = heading[i];
    const float h2 = 0.6f * h + kTau * 0.05f * time;
    x[i] += dt * hz * (own_speed * std::cos(h) + 1.5f * b * std::cos(h2));
    y[i] += dt * hz * (own_speed * std::sin(h) + 1.5f * b * std::sin(h2));
    // A point that leaves the disc reappears on the opposite side.
    if (x[i] * x[i] + y[i] * y[i] > kEscapeRadius * kEscapeRadius) {
      const float opposite = std::atan2(y[i], x[i]) + kPi;
      x[i] = kReentryRadius * std::cos(opposite);
      y[i] = kReentryRadius * std::sin(opposite);
    }
  }

  // Taps: closeness of the nearest point, falling more slowly for sparse sets.
  const auto& u = tap_directions();
  const float reach = 1.05f * std::sqrt(41.0f / static_cast<float>(n));
  Taps taps{};
  for (size_t k = 0; k < 4; ++k) {
    const float qx = 3.2f * spread * u[k].x;
    const float qy = 3.2f * spread * u[k].y;
    float nearest = std::numeric_limits<float>::max();
    for (size_t i = 0; i < n; ++i) {
      const float dx = x[i] - qx;
      const float dy = y[i] - qy;
      const float d2 = dx * dx + dy * dy;
      if (d2 < nearest) nearest = d2;  // a NaN distance is ignored
    }
    taps[k] = num::clamp(1.0f - 2.0f * std::sqrt(nearest) / reach, -1.0f, 1.0f);
  }
  return taps;
}

}  // namespace lumerand
