// Making, stepping and restarting a generator of any kind.
#include "chaos/chaos.hpp"

#include <cmath>

#include "dsp/numbers.hpp"

namespace lumerand {

Chaos Chaos::make(ChaosKind kind, uint32_t seed) {
  switch (kind) {
    case ChaosKind::Drift:
    case ChaosKind::Flow:
    case ChaosKind::Spin:
      // The cast needs Drift, Flow and Spin to stay 0, 1 and 2, the motion numbers
      // NoiseField::step branches on; kind() casts them back.
      return Chaos(NoiseField::make(static_cast<uint8_t>(kind), seed));
    case ChaosKind::Rain:
    case ChaosKind::Wave:
      return Chaos(HexField::make(kind == ChaosKind::Wave));
    case ChaosKind::Cells:
      return Chaos(Cellular::make(seed));
    case ChaosKind::Pendulum:
      return Chaos(Pendulum::make());
    case ChaosKind::Lorenz:
      return Chaos(Lorenz::make(seed));
    case ChaosKind::Wander:
      // Leaves the switch for the return below, which also catches a value outside the enum.
      break;
  }
  return Chaos(Wander::make());
}

Taps Chaos::step(Xorshift32& rng, float dt, float hz, float a, float b, float spread, float phase) {
  hz = std::fmax(hz, 0.0f);  // a NaN rate counts as 0
  if (auto* noise = std::get_if<NoiseField>(&state_)) {
    Taps taps = noise->step(dt, hz, a, b, spread, phase);
    // Noise taps can overshoot: in spin, two octaves at 1 give 1.5 / 1.2 * 2.2 = 2.75, cut to 1
    // here.
    for (float& t : taps) t = num::clamp(t, -1.0f, 1.0f);
    return taps;
  }
  if (auto* hex = std::get_if<HexField>(&state_)) return hex->step(rng, dt, hz, a, b, spread);
  if (auto* cellular = std::get_if<Cellular>(&state_)) return cellular->step(dt, hz, a, b, spread);
  if (auto* pendulum = std::get_if<Pendulum>(&state_)) return pendulum->step(dt, hz, a, b);
  if (auto* lorenz = std::get_if<Lorenz>(&state_)) return lorenz->step(dt, hz, a, b);
  // Wander is the one alternative left, so the pointer is not null; a new alternative in
  // ChaosState needs its own branch above, or this dereferences null.
  return std::get_if<Wander>(&state_)->step(rng, dt, hz, a, b, spread);
}

void Chaos::restart(uint32_t seed) {
  // Making a hex field again would allocate its three lists; the other kinds are rebuilt from
  // kind(), read before the assignment replaces the state.
  if (auto* hex = std::get_if<HexField>(&state_)) {
    hex->clear();
    return;
  }
  *this = make(kind(), seed);
}

ChaosKind Chaos::kind() const {
  if (const auto* noise = std::get_if<NoiseField>(&state_)) return static_cast<ChaosKind>(noise->motion);
  if (const auto* hex = std::get_if<HexField>(&state_)) return hex->wave ? ChaosKind::Wave : ChaosKind::Rain;
  if (std::holds_alternative<Cellular>(state_)) return ChaosKind::Cells;
  if (std::holds_alternative<Pendulum>(state_)) return ChaosKind::Pendulum;
  if (std::holds_alternative<Lorenz>(state_)) return ChaosKind::Lorenz;
  return ChaosKind::Wander;
}

}  // namespace lumerand
