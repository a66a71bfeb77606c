// Chaos: the generator state of a source whose shape is driven by a small
// simulation (a field motion, the pendulum, the Lorenz system or the wander
// walk). Made once per kind, stepped once per engine step for four taps, and
// returned to its start by a restart.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <variant>

#include "dsp/taps.hpp"
#include "chaos/cells.hpp"
#include "chaos/hex_field.hpp"
#include "chaos/lorenz.hpp"
#include "chaos/noise.hpp"
#include "chaos/pendulum.hpp"
#include "chaos/wander.hpp"
#include "random/xorshift.hpp"

namespace lumerand {

// Generator kinds: the field motions in their order (so a motion's number is
// its kind), then the other shapes that need a generator.
enum class ChaosKind : uint8_t { Drift, Flow, Spin, Rain, Wave, Cells, Pendulum, Lorenz, Wander };
inline constexpr std::array<ChaosKind, 9> kChaosKinds = {
    ChaosKind::Drift, ChaosKind::Flow,     ChaosKind::Spin,   ChaosKind::Rain,   ChaosKind::Wave,
    ChaosKind::Cells, ChaosKind::Pendulum, ChaosKind::Lorenz, ChaosKind::Wander};

using ChaosState = std::variant<NoiseField, HexField, Cellular, Pendulum, Lorenz, Wander>;

class Chaos {
 public:
  // The start state of a generator of `kind` for a source's seed (its
  // index + 1).
  static Chaos make(ChaosKind kind, uint32_t seed);

  // One engine step of dt seconds at rate hz (negative or NaN counts as 0);
  // a, b and spread in [0, 1], phase the source's phase in [0, 1). Returns the
  // four taps, tap 0 first. Draws from rng (rain and wander only). Allocates
  // nothing.
  Taps step(Xorshift32& rng, float dt, float hz, float a, float b, float spread, float phase);

  // Back to the start: a hex field is cleared in place (same storage and tap
  // cells); every other generator is made again with this seed.
  void restart(uint32_t seed);

  // The kind this generator was made for.
  ChaosKind kind() const;

  const ChaosState& state() const { return state_; }

 private:
  explicit Chaos(ChaosState state) : state_(std::move(state)) {}

  ChaosState state_;
};

}  // namespace lumerand
