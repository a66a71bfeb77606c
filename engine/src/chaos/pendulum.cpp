// The double pendulum.
#include "chaos/pendulum.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/numbers.hpp"

namespace lumerand {
namespace {

constexpr double kGravity = 9.81;
using num::kPiDouble;

// The simulated time of one step, formed in 32-bit floats: 4 seconds per cycle.
inline double simulated_time(float dt, float hz) { return static_cast<double>(hz * dt * 4.0f); }

struct Motion {
  double theta1;
  double theta2;
  double omega1;
  double omega2;
};

// Time derivative of the pendulum state; tilt turns gravity by that angle.
inline Motion derivative(const Motion& s, double tilt) {
  const double phi1 = s.theta1 - tilt;
  const double phi2 = s.theta2 - tilt;
  const double delta = phi1 - phi2;
  const double denominator = 3.0 - std::cos(2.0 * delta);
  const double w1 = s.omega1, w2 = s.omega2;
  const double alpha1 = (-3.0 * kGravity * std::sin(phi1) - kGravity * std::sin(phi1 - 2.0 * phi2) -
                         2.0 * std::sin(delta) * (w2 * w2 + w1 * w1 * std::cos(delta))) /
                        denominator;
  const double alpha2 = 2.0 * std::sin(delta) *
                        (2.0 * w1 * w1 + 2.0 * kGravity * std::cos(phi1) + w2 * w2 * std::cos(delta)) /
                        denominator;
  return {w1, w2, alpha1, alpha2};
}

inline Motion advanced(const Motion& s, const Motion& rate, double h) {
  return {s.theta1 + h * rate.theta1, s.theta2 + h * rate.theta2, s.omega1 + h * rate.omega1,
          s.omega2 + h * rate.omega2};
}

// One classic fourth-order Runge-Kutta substep of length h.
inline Motion runge_kutta(const Motion& s, double h, double tilt) {
  const double half = h * 0.5;
  const Motion k1 = derivative(s, tilt);
  const Motion k2 = derivative(advanced(s, k1, half), tilt);
  const Motion k3 = derivative(advanced(s, k2, half), tilt);
  const Motion k4 = derivative(advanced(s, k3, h), tilt);
  const double sixth = h / 6.0;
  return {s.theta1 + sixth * (k1.theta1 + 2.0 * k2.theta1 + 2.0 * k3.theta1 + k4.theta1),
          s.theta2 + sixth * (k1.theta2 + 2.0 * k2.theta2 + 2.0 * k3.theta2 + k4.theta2),
          s.omega1 + sixth * (k1.omega1 + 2.0 * k2.omega1 + 2.0 * k3.omega1 + k4.omega1),
          s.omega2 + sixth * (k1.omega2 + 2.0 * k2.omega2 + 2.0 * k3.omega2 + k4.omega2)};
}

// An angle wrapped into [-π, π).
inline double wrapped(double theta) {
  double w = std::fmod(theta + kPiDouble, 2.0 * kPiDouble);
  if (w < 0.0) w += 2.0 * kPiDouble;
  return w - kPiDouble;
}

}  // namespace

Pendulum Pendulum::make() {
  return Pendulum{.theta1 = 2.6, .theta2 = 2.7, .omega1 = 0.0, .omega2 = 0.0, .energy = 1.0};
}

uint64_t Pendulum::substeps(float dt, float hz) {
  const uint64_t n = num::to_count(std::ceil(simulated_time(dt, hz) / 0.004));
  return std::clamp<uint64_t>(n, 1, kMaxPendulumSubsteps);
}

Taps Pendulum::step(float dt, float hz, float a, float b) {
  // 1. Substeps and tilt (b = 0.5 is plain downward gravity).
  const double T = simulated_time(dt, hz);
  const uint64_t n = substeps(dt, hz);
  const double h = T / static_cast<double>(n);
  const auto tilt = static_cast<double>((b - 0.5f) * num::kPi);

  // 2. Integrate.
  Motion s{theta1, theta2, omega1, omega2};
  for (uint64_t i = 0; i < n; ++i) s = runge_kutta(s, h, tilt);

  // 3. Pull the energy towards the level set by a, by a bounded factor per step.
  const double smoothing = 1.0 - std::pow(0.9992, 48000.0 * static_cast<double>(dt));
  energy += (s.omega1 * s.omega1 + s.omega2 * s.omega2 - energy) * smoothing;
  const double ratio = (13.7 * static_cast<double>(a) + 0.3) / std::fmax(energy, 0.000001);
  const double limit = std::pow(1.015, 6000.0 * static_cast<double>(dt));
  const double pull = num::clamp(std::pow(ratio, 0.6 * T), 1.0 / limit, limit);
  theta1 = s.theta1;
  theta2 = s.theta2;
  omega1 = num::clamp(s.omega1 * pull, -60.0, 60.0);
  omega2 = num::clamp(s.omega2 * pull, -60.0, 60.0);

  // 4. A state that is no longer finite starts over.
  if (!std::isfinite(theta1) || !std::isfinite(theta2) || !std::isfinite(omega1) ||
      !std::isfinite(omega2)) {
    *this = make();
    return {0.0f, 0.0f, 0.0f, 0.0f};
  }

  // 5. Taps: the mean of the arms' sines and cosines, and both angles wrapped.
  return {static_cast<float>((std::sin(theta1) + std::sin(theta2)) / 2.0),
          static_cast<float>((std::cos(theta1) + std::cos(theta2)) / 2.0),
          static_cast<float>(wrapped(theta1) / kPiDouble), static_cast<float>(wrapped(theta2) / kPiDouble)};
}

}  // namespace lumerand
