// Making, stepping and restarting a generator of any kind.
#include "chaos/chaos.hpp"

#include <cmath>
#include <stdexcept>
#include <string>

#include "chaos/numeric.hpp"

namespace lumerand {

Chaos Chaos::make(uint8_t kind, uint32_t seed) {
  switch (kind) {
    case chaos_kind::kDrift:
    case chaos_kind::kFlow:
    case chaos_kind::kSpin:
      return Chaos(NoiseField::make(kind, seed));
    case chaos_kind::kRain:
    case chaos_kind::kWave:
      return Chaos(HexField::make(kind == chaos_kind::kWave));
    case chaos_kind::kCells:
      return Chaos(Cellular::make(seed));
    case chaos_kind::kPendulum:
      return Chaos(Pendulum::make());
    case chaos_kind::kLorenz:
      return Chaos(Lorenz::make(seed));
    case chaos_kind::kWander:
      return Chaos(Wander::make());
    default:
      throw std::out_of_range("unknown chaos generator kind " + std::to_string(kind) +
                              ", expected 0 to 8");
  }
}

std::array<float, 4> Chaos::step(Xorshift32& rng, float dt, float hz, float a, float b, float spread,
                                 float phase) {
  hz = std::fmax(hz, 0.0f);  // a NaN rate counts as 0
  if (auto* noise = std::get_if<NoiseField>(&state_)) {
    std::array<float, 4> taps = noise->step(dt, hz, a, b, spread, phase);
    for (float& t : taps) t = chaos_detail::clamp_keep_nan(t, -1.0f, 1.0f);
    return taps;
  }
  if (auto* hex = std::get_if<HexField>(&state_)) return hex->step(rng, dt, hz, a, b, spread);
  if (auto* cellular = std::get_if<Cellular>(&state_)) return cellular->step(dt, hz, a, b, spread);
  if (auto* pendulum = std::get_if<Pendulum>(&state_)) return pendulum->step(dt, hz, a, b);
  if (auto* lorenz = std::get_if<Lorenz>(&state_)) return lorenz->step(dt, hz, a, b);
  return std::get_if<Wander>(&state_)->step(rng, dt, hz, a, b, spread);
}

void Chaos::restart(uint32_t seed) {
  if (auto* hex = std::get_if<HexField>(&state_)) {
    hex->clear();
    return;
  }
  *this = make(kind(), seed);
}

uint8_t Chaos::kind() const {
  if (const auto* noise = std::get_if<NoiseField>(&state_)) return noise->motion;
  if (const auto* hex = std::get_if<HexField>(&state_)) return hex->wave ? chaos_kind::kWave : chaos_kind::kRain;
  if (std::holds_alternative<Cellular>(state_)) return chaos_kind::kCells;
  if (std::holds_alternative<Pendulum>(state_)) return chaos_kind::kPendulum;
  if (std::holds_alternative<Lorenz>(state_)) return chaos_kind::kLorenz;
  return chaos_kind::kWander;
}

}  // namespace lumerand
