// The Lorenz system.
#include "chaos/lorenz.hpp"

#include <algorithm>
#include <cmath>

#include "dsp/numbers.hpp"

namespace lumerand {
namespace {

constexpr double kSigma = 10.0;

// The simulated time of one step, formed in 32-bit floats: 2 seconds per cycle.
inline double simulated_time(float dt, float hz) { return static_cast<double>(2.0f * dt * hz); }

inline float tap(double v) { return num::clamp(static_cast<float>(v), -1.0f, 1.0f); }

}  // namespace

Lorenz Lorenz::make(uint32_t seed) {
  return Lorenz{.x = 1.0 + 0.01 * static_cast<double>(seed), .y = 1.0, .z = 1.0, .speed = 0.0};
}

uint64_t Lorenz::substeps(float dt, float hz) {
  const uint64_t n = num::to_count(std::ceil(simulated_time(dt, hz) / 0.002));
  return std::clamp<uint64_t>(n, 1, kMaxLorenzSubsteps);
}

Taps Lorenz::step(float dt, float hz, float a, float b) {
  const double rho = 26.0 * static_cast<double>(a) + 14.0;
  const double beta = 3.0 * static_cast<double>(b) + 1.2;
  const uint64_t n = substeps(dt, hz);
  const double h = simulated_time(dt, hz) / static_cast<double>(n);

  double dx = 0.0, dy = 0.0, dz = 0.0;
  for (uint64_t i = 0; i < n; ++i) {
    dx = kSigma * (y - x);
    dy = x * (rho - z) - y;
    dz = x * y - beta * z;
    x += h * dx;
    y += h * dy;
    z += h * dz;
  }
  // The derivative of the last substep, taken before its update.
  const double v = std::sqrt(dx * dx + dy * dy + dz * dz);

  const bool diverged = !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z) || std::fabs(x) > 10000.0;
  if (diverged) {
    x = 1.0;
    y = 1.0;
    z = 1.0;
  }
  speed += 0.05 * (v - speed);
  // A diverged step can leave a derivative that is not finite; the speed would
  // then stay non-finite for good, so it starts over from 0 with the state.
  if (diverged && !std::isfinite(speed)) speed = 0.0;

  return {tap(x / 20.0), tap(y / 27.0), tap((z - rho) / std::fmax(rho, 1.0)), tap(speed / 120.0 - 1.0)};
}

}  // namespace lumerand
