// The hexagonal grid CELLS and the hex field on it: a damped wave equation
// behind the `rain` (random dents) and `wave` (fronts across the grid) motions.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "dsp/taps.hpp"
#include "random/xorshift.hpp"

namespace lumerand {

// One cell of the grid. Neighbours in the order east (q+1, r), west (q-1, r),
// (q, r+1), (q, r-1), (q+1, r-1), (q-1, r+1) of axial coordinates; -1 where
// the neighbour lies outside the grid.
struct HexCell {
  std::array<int32_t, 6> neighbours;
  float x;
  float y;
};

// The process-wide grid: the 271 cells of the axial hexagon of radius 9, row
// by row. Built once, safely against concurrent first use; read-only after.
const std::vector<HexCell>& cells();

// At most this many rain drops or wave fronts fire in one step; a larger
// backlog (only at absurd rates) is dropped whole.
inline constexpr uint32_t kMaxEventsPerStep = 16;
// At most this many wave steps run in one step; a larger backlog is dropped.
inline constexpr uint64_t kMaxWaveStepsPerStep = 6;

struct HexField {
  bool wave;
  float step_phase;
  float event_phase;
  float tap_spread;
  std::array<uint64_t, 4> tap_cells;
  std::vector<float> heights;
  std::vector<float> previous;
  std::vector<float> scratch;  // work list; its storage takes part in the rotation

  // Flat and still; the three lists are allocated here, once.
  static HexField make(bool wave);

  // Flat and still again, keeping the storage, the tap cells and `wave`.
  void clear();

  // One step; hz is already max(hz, 0). Allocates nothing.
  Taps step(Xorshift32& rng, float dt, float hz, float a, float b, float spread);

  // Parts of the step, public so that tests can drive them one by one.
  void rain_drop(Xorshift32& rng);
  void wave_front(float b, uint32_t fronts);
  void wave_step(float a);
  void choose_tap_cells(float spread);
};

}  // namespace lumerand
