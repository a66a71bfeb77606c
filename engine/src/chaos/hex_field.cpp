// The hex grid and the rain and wave motions that run on it.
#include "chaos/hex_field.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "dsp/numbers.hpp"
#include "chaos/taps.hpp"

namespace lumerand {
namespace {

using num::kTau;

struct Axial {
  int q;
  int r;
};

std::vector<HexCell> build_cells() {
  // Keep the lattice points inside the hexagon of radius 9, scanning a square
  // of axial coordinates row by row; positions first in grid units (X, Y).
  std::vector<HexCell> grid;
  std::vector<Axial> axial;
  for (int r = -13; r <= 13; ++r) {
    for (int q = -13; q <= 13; ++q) {
      const float X = (static_cast<float>(q) * 1.7320508f + static_cast<float>(r) * 0.8660254f) * 2.15f;
      const float Y = static_cast<float>(r) * 3.225f;
      if (std::fabs(Y) <= 32.19788f && 0.866f * std::fabs(X) + 0.5f * std::fabs(Y) <= 32.19788f) {
        grid.push_back(HexCell{{-1, -1, -1, -1, -1, -1}, X / 8.6f, Y / 8.6f});
        axial.push_back({q, r});
      }
    }
  }
  auto index_of = [&](int q, int r) {
    for (size_t i = 0; i < axial.size(); ++i) {
      if (axial[i].q == q && axial[i].r == r) return static_cast<int32_t>(i);
    }
    return int32_t{-1};
  };
  static constexpr std::array<Axial, 6> kSteps{{{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, -1}, {-1, 1}}};
  for (size_t i = 0; i < grid.size(); ++i) {
    for (size_t n = 0; n < 6; ++n) {
      grid[i].neighbours[n] = index_of(axial[i].q + kSteps[n].q, axial[i].r + kSteps[n].r);
    }
  }
  return grid;
}

// The grid as the wave step walks it: runs of consecutive cells whose
// neighbours lie at the same index offsets. Within a row the interior cells
// form one run, so its loop reads at fixed offsets and the compiler can
// vectorise it; every cell still sums its differences in the grid's neighbour
// order. A cell with missing neighbours lists its existing ones first and
// then offset 0, itself, in place of each missing one: a padding term is
// heights[i] - heights[i] = +0, and a sum that starts at +0 is never -0, so
// it leaves the sum unchanged bit for bit (a non-finite heights[i] makes the
// cell NaN either way). The divisor stays the number of existing neighbours.
struct WaveRun {
  std::ptrdiff_t first;
  std::ptrdiff_t end;
  std::array<std::ptrdiff_t, 6> offset;
  float divisor;
};

std::vector<WaveRun> build_wave_runs(const std::vector<HexCell>& grid) {
  std::vector<WaveRun> runs;
  for (std::ptrdiff_t i = 0; i < static_cast<std::ptrdiff_t>(grid.size()); ++i) {
    std::array<std::ptrdiff_t, 6> offset{};  // missing neighbours stay at 0
    size_t count = 0;
    for (int32_t j : grid[i].neighbours) {
      if (j >= 0) offset[count++] = j - i;
    }
    const auto divisor = static_cast<float>(std::max<size_t>(count, 1));
    if (!runs.empty() && runs.back().end == i && runs.back().offset == offset && runs.back().divisor == divisor) {
      ++runs.back().end;
    } else {
      runs.push_back({i, i + 1, offset, divisor});
    }
  }
  return runs;
}

// The cells and the wave step's runs, built together once (the one-time
// initialisation of a function-local static is safe against concurrent first
// use) and only read afterwards, so a step never builds anything.
struct Grid {
  std::vector<HexCell> cells;
  std::vector<WaveRun> runs;
};

const Grid& hex_grid() {
  static const Grid built = [] {
    Grid g;
    g.cells = build_cells();
    g.runs = build_wave_runs(g.cells);
    return g;
  }();
  return built;
}

const std::vector<WaveRun>& wave_runs() { return hex_grid().runs; }

}  // namespace

const std::vector<HexCell>& cells() { return hex_grid().cells; }

HexField HexField::make(bool wave) {
  const size_t n = cells().size();
  return HexField{
      .wave = wave,
      .step_phase = 0.0f,
      .event_phase = 0.0f,
      .tap_spread = -1.0f,
      .tap_cells = {0, 0, 0, 0},
      .heights = std::vector<float>(n, 0.0f),
      .previous = std::vector<float>(n, 0.0f),
      .scratch = std::vector<float>(n, 0.0f),
  };
}

void HexField::clear() {
  std::fill(heights.begin(), heights.end(), 0.0f);
  std::fill(previous.begin(), previous.end(), 0.0f);
  step_phase = 0.0f;
  event_phase = 0.0f;
}

// A dent that is still moving down, at a random cell and its neighbours.
void HexField::rain_drop(Xorshift32& rng) {
  const std::vector<HexCell>& grid = cells();
  const float u = rng.next_unit();
  const size_t c = static_cast<size_t>(u * static_cast<float>(grid.size())) % grid.size();
  heights[c] -= 1.2f;
  previous[c] -= 0.6f;
  for (int32_t j : grid[c].neighbours) {
    if (j < 0) continue;
    heights[j] -= 0.6f;
    previous[j] -= 0.3f;
  }
}

// Lifts the strip along the edge facing away from direction 2πb, `fronts`
// times over, so that a front runs across the grid in that direction.
void HexField::wave_front(float b, uint32_t fronts) {
  const std::vector<HexCell>& grid = cells();
  const float dx = std::cos(kTau * b);
  const float dy = std::sin(kTau * b);
  float lowest = std::numeric_limits<float>::infinity();
  for (const HexCell& cell : grid) lowest = std::min(lowest, cell.x * dx + cell.y * dy);
  for (uint32_t f = 0; f < fronts; ++f) {
    for (size_t i = 0; i < grid.size(); ++i) {
      if (grid[i].x * dx + grid[i].y * dy - lowest < 0.45f) {
        heights[i] += 0.8f;
        previous[i] += 0.5f;
      }
    }
  }
}

// One step of the damped wave equation; the mean height is taken out again so
// the field does not drift away from 0.
void HexField::wave_step(float a) {
  const size_t n = heights.size();
  const float damping = 1.0f - (0.06f * (1.0f - a) + 0.003f);

  // New heights into scratch, run by run in grid order; the 64-bit sum for
  // the mean is taken in grid order too, each run right after it is computed.
  double total = 0.0;
  {
    const float* __restrict h = heights.data();
    const float* __restrict p = previous.data();
    float* __restrict next = scratch.data();
    for (const WaveRun& run : wave_runs()) {
      const auto [o0, o1, o2, o3, o4, o5] = run.offset;
      const float divisor = run.divisor;
      for (std::ptrdiff_t i = run.first; i < run.end; ++i) {
        const float here = h[i];
        float pull = 0.0f;
        pull += h[i + o0] - here;
        pull += h[i + o1] - here;
        pull += h[i + o2] - here;
        pull += h[i + o3] - here;
        pull += h[i + o4] - here;
        pull += h[i + o5] - here;
        next[i] = here + (here - p[i]) * damping + 0.9f * pull / divisor;
      }
      for (std::ptrdiff_t i = run.first; i < run.end; ++i) total += static_cast<double>(next[i]);
    }
  }
  const auto mean = static_cast<float>(total / static_cast<double>(n));

  // Rotate without copying: the old heights become `previous`, and the old
  // `previous` storage receives the new heights.
  std::swap(previous, heights);
  {
    const float* __restrict next = scratch.data();
    float* __restrict fresh = heights.data();
    for (size_t i = 0; i < n; ++i) fresh[i] = next[i] - mean;
  }
}

// For each tap, the cell nearest to 3.2·spread·u_k; the lowest index wins a tie.
void HexField::choose_tap_cells(float spread) {
  const std::vector<HexCell>& grid = cells();
  const auto& u = tap_directions();
  tap_spread = spread;
  for (size_t k = 0; k < 4; ++k) {
    const float px = 3.2f * spread * u[k].x;
    const float py = 3.2f * spread * u[k].y;
    uint64_t best = 0;
    float best_distance = std::numeric_limits<float>::infinity();
    for (size_t i = 0; i < grid.size(); ++i) {
      const float dx = grid[i].x - px;
      const float dy = grid[i].y - py;
      const float distance = dx * dx + dy * dy;
      if (distance < best_distance) {
        best_distance = distance;
        best = i;
      }
    }
    tap_cells[k] = best;
  }
}

Taps HexField::step(Xorshift32& rng, float dt, float hz, float a, float b,
                                    float spread) {
  // 1. Events: rain drops, or wave fronts at a quarter per cycle.
  const float event_rate = wave ? 0.25f : 1.5f * b + 0.1f;
  event_phase += event_rate * hz * dt;
  const uint32_t events = num::take_whole_cycles(event_phase, kMaxEventsPerStep);
  if (wave) {
    if (events > 0) wave_front(b, events);
  } else {
    for (uint32_t e = 0; e < events; ++e) rain_drop(rng);
  }

  // 2. Wave steps: 40 per cycle, at most 6 per step, a larger backlog dropped.
  step_phase += 40.0f * hz * dt;
  uint64_t steps = num::to_count(std::floor(step_phase));
  if (steps <= kMaxWaveStepsPerStep) {
    step_phase -= static_cast<float>(steps);
  } else {
    step_phase = 0.0f;
    steps = kMaxWaveStepsPerStep;
  }
  for (uint64_t s = 0; s < steps; ++s) wave_step(a);

  // 3. Taps, gliding between wave steps by the fraction left in step_phase.
  if (tap_spread != spread) choose_tap_cells(spread);
  const float gain = wave ? 7.0f : 3.0f;
  const float f = step_phase;
  Taps taps{};
  for (size_t k = 0; k < 4; ++k) {
    const size_t c = tap_cells[k];
    taps[k] = std::tanh((previous[c] + (heights[c] - previous[c]) * f) * gain);
  }
  return taps;
}

}  // namespace lumerand
