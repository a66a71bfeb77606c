// The double pendulum: two unit arms under tilted gravity, integrated with
// fourth-order Runge-Kutta in 64-bit floats, its energy held at a level set
// by the parameter a.
#pragma once

#include <array>
#include <cstdint>

#include "dsp/taps.hpp"

namespace lumerand {

inline constexpr uint64_t kMaxPendulumSubsteps = 16;

struct Pendulum {
  double theta1;
  double theta2;
  double omega1;
  double omega2;
  double energy;  // smoothed sum of the squared angular velocities

  static Pendulum make();

  // Runge-Kutta substeps for one step of dt at rate hz: 1 to 16.
  static uint64_t substeps(float dt, float hz);

  // One step; hz is already max(hz, 0).
  Taps step(float dt, float hz, float a, float b);
};

}  // namespace lumerand
