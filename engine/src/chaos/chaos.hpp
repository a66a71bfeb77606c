// Chaos: the generator state of a source whose shape is driven by a small
// simulation (a field motion, the pendulum, the Lorenz system or the wander
// walk). Made once per kind, stepped once per engine step for four taps, and
// returned to its start by a restart.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <variant>

#include "chaos/cells.hpp"
#include "chaos/hex_field.hpp"
#include "chaos/lorenz.hpp"
#include "chaos/noise.hpp"
#include "chaos/pendulum.hpp"
#include "chaos/wander.hpp"
#include "engine/xorshift.hpp"

namespace lumerand {

// Generator kinds, in the order of the field motions and then the other shapes.
namespace chaos_kind {
inline constexpr uint8_t kDrift = 0;
inline constexpr uint8_t kFlow = 1;
inline constexpr uint8_t kSpin = 2;
inline constexpr uint8_t kRain = 3;
inline constexpr uint8_t kWave = 4;
inline constexpr uint8_t kCells = 5;
inline constexpr uint8_t kPendulum = 6;
inline constexpr uint8_t kLorenz = 7;
inline constexpr uint8_t kWander = 8;
inline constexpr uint8_t kCount = 9;
}  // namespace chaos_kind

using ChaosState = std::variant<NoiseField, HexField, Cellular, Pendulum, Lorenz, Wander>;

class Chaos {
 public:
  // The start state of a generator of `kind` (0 to 8) for a source's seed
  // (its index + 1). Throws std::out_of_range for a kind above 8.
  static Chaos make(uint8_t kind, uint32_t seed);

  // One engine step of dt seconds at rate hz (negative or NaN counts as 0);
  // a, b and spread in [0, 1], phase the source's phase in [0, 1). Returns the
  // four taps, tap 0 first. Draws from rng (rain and wander only). Allocates
  // nothing.
  std::array<float, 4> step(Xorshift32& rng, float dt, float hz, float a, float b, float spread,
                            float phase);

  // Back to the start: a hex field is cleared in place (same storage and tap
  // cells); every other generator is made again with this seed.
  void restart(uint32_t seed);

  // The kind this generator was made for.
  uint8_t kind() const;

  const ChaosState& state() const { return state_; }

 private:
  explicit Chaos(ChaosState state) : state_(std::move(state)) {}

  ChaosState state_;
};

}  // namespace lumerand
