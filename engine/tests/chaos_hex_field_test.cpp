// The hex grid CELLS and the rain and wave motions on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <limits>
#include <numeric>
#include <thread>
#include <vector>

#include "chaos/chaos.hpp"

namespace lumerand {
namespace {

// Checks the hex grid's index order, positions and neighbour links, then the height field that
// drops and wave fronts disturb. Field tests set heights or phases by hand, call step at a chosen
// rate and compare the result with fixed numbers, with a twin field advanced by direct wave_step
// calls, or with a second generator advanced draw by draw. Rates turn into cycle counts through
// the 1 ms step, so changing it means reworking the case tables.
constexpr float kDt = 0.001f;
constexpr uint32_t kEngineSeed = 0x2545F491u;

// A missing neighbour is stored as a negative index, so a corner such as cell 0, {1, -1, 11, -1,
// -1, 10}, counts 3.
int neighbour_count(const HexCell& cell) {
  return static_cast<int>(std::count_if(cell.neighbours.begin(), cell.neighbours.end(),
                                        [](int32_t j) { return j >= 0; }));
}

TEST(HexGrid, CornerAndCentreCells) {
  // Rows hold 10, 11, ... 19, ... 11, 10 cells. Rows 0 to 8 take 126 cells, so the middle row
  // starts at index 126 and its tenth cell, the centre, is 135.
  const auto& grid = cells();
  ASSERT_EQ(grid.size(), 271u);
  EXPECT_FLOAT_EQ(grid[0].x, -1.9485570f);
  EXPECT_FLOAT_EQ(grid[0].y, -3.375f);
  EXPECT_EQ(grid[0].neighbours, (std::array<int32_t, 6>{1, -1, 11, -1, -1, 10}));
  EXPECT_EQ(grid[135].x, 0.0f);
  EXPECT_EQ(grid[135].y, 0.0f);
  EXPECT_EQ(grid[135].neighbours, (std::array<int32_t, 6>{136, 134, 154, 116, 117, 153}));
}

TEST(HexGrid, NeighbourCounts) {
  // A hexagon with 10 cells per side has 54 border cells: 6 corners with 3 neighbours and 6 · 8 =
  // 48 edge cells with 4. The remaining 271 - 54 = 217 have all 6.
  int by_count[7] = {};
  for (const HexCell& cell : cells()) ++by_count[neighbour_count(cell)];
  EXPECT_EQ(by_count[6], 217);
  EXPECT_EQ(by_count[4], 48);
  EXPECT_EQ(by_count[3], 6);
  EXPECT_EQ(by_count[0] + by_count[1] + by_count[2] + by_count[5], 0);
}

TEST(HexGrid, NeighboursAreMutualAndEvenlySpaced) {
  // East/west, (q, r±1) and the two diagonals come in opposite pairs.
  constexpr int kOpposite[6] = {1, 0, 3, 2, 5, 4};
  const auto& grid = cells();
  for (size_t i = 0; i < grid.size(); ++i) {
    for (int n = 0; n < 6; ++n) {
      const int32_t j = grid[i].neighbours[n];
      if (j < 0) continue;
      // Stops the test on a bad index, because j is used to read the grid right after.
      ASSERT_LT(static_cast<size_t>(j), grid.size());
      EXPECT_EQ(grid[j].neighbours[kOpposite[n]], static_cast<int32_t>(i)) << "cell " << i;
      // One spacing fits all six directions: along a row it is √3/4, and diagonally half of that
      // in x with 0.375 in y gives the same length.
      EXPECT_NEAR(std::hypot(grid[j].x - grid[i].x, grid[j].y - grid[i].y), 0.4330127f, 1e-5f);
    }
  }
}

TEST(HexGrid, RowsRiseInYAndEachRowInX) {
  const auto& grid = cells();
  for (size_t i = 1; i < grid.size(); ++i) {
    // The exact comparison needs cells of one row to carry the identical y value; a rounding
    // difference inside a row would be taken for a new row.
    if (grid[i].y == grid[i - 1].y) {
      EXPECT_GT(grid[i].x, grid[i - 1].x) << "cell " << i;
    } else {
      EXPECT_NEAR(grid[i].y - grid[i - 1].y, 0.375f, 1e-5f) << "cell " << i;
    }
  }
  // Eighteen rises of 0.375 from -3.375 end here, so the last cell lies in the top row.
  EXPECT_NEAR(grid.back().y, 3.375f, 1e-5f);
}

TEST(HexGrid, ConcurrentFirstUseBuildsOneGrid) {
  // Each test runs in a fresh process under ctest, so this is the first use.
  constexpr int kThreads = 8;
  std::vector<const HexCell*> seen(kThreads, nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&seen, t] {
      const Chaos field = Chaos::make(t % 2 == 0 ? ChaosKind::Rain : ChaosKind::Wave, 1);
      // Each thread writes only its own element and the vector is never resized, so the writes
      // need no lock.
      seen[t] = cells().data();
      (void)field;
    });
  }
  // Joining before the comparison makes the threads' writes visible here.
  for (std::thread& t : threads) t.join();
  for (const HexCell* p : seen) EXPECT_EQ(p, cells().data());
  EXPECT_EQ(cells().size(), 271u);
}

TEST(HexField, StartsFlatWithOneEntryPerCell) {
  for (bool wave : {false, true}) {
    const HexField f = HexField::make(wave);
    EXPECT_EQ(f.wave, wave);
    // The start value -1 equals none of the spreads used in these tests, so it cannot pass for a
    // spread whose cells were already chosen.
    EXPECT_EQ(f.tap_spread, -1.0f);
    EXPECT_EQ(f.tap_cells, (std::array<uint64_t, 4>{0, 0, 0, 0}));
    for (const auto* list : {&f.heights, &f.previous, &f.scratch}) {
      EXPECT_EQ(list->size(), 271u);
      EXPECT_TRUE(std::all_of(list->begin(), list->end(), [](float v) { return v == 0.0f; }));
    }
  }
}

TEST(HexField, TapCellsPerSpread) {
  struct Case {
    float spread;
    std::array<uint64_t, 4> cells;
  };
  // The grid is symmetric about its centre, so cells i and 270 - i lie opposite each other. Taps 0
  // and 2 point in opposite directions, as do 1 and 3, which shows in the sums: 174 + 96 = 202 +
  // 68 = 270.
  const Case cases[] = {
      {0.0f, {135, 135, 135, 135}}, {0.5f, {174, 202, 96, 68}}, {1.0f, {194, 252, 76, 18}}};
  for (const Case& c : cases) {
    HexField f = HexField::make(false);
    Xorshift32 rng(kEngineSeed);
    f.step(rng, kDt, 1.0f, 0.5f, 0.5f, c.spread);
    EXPECT_EQ(f.tap_cells, c.cells) << "spread " << c.spread;
    EXPECT_EQ(f.tap_spread, c.spread);
  }
}

TEST(HexField, NanSpreadChoosesCellZeroOnEveryStep) {
  // No distance to a NaN point is ever strictly smaller, so the first cell wins.
  HexField f = HexField::make(true);
  Xorshift32 rng(kEngineSeed);
  // A normal step first moves the taps away from cell 0. Without it the zeros that make leaves
  // behind would satisfy the check below.
  f.step(rng, kDt, 1.0f, 0.5f, 0.5f, 1.0f);
  ASSERT_EQ(f.tap_cells[0], 194u);
  f.step(rng, kDt, 1.0f, 0.5f, 0.5f, std::nanf(""));
  EXPECT_EQ(f.tap_cells, (std::array<uint64_t, 4>{0, 0, 0, 0}));
  EXPECT_TRUE(std::isnan(f.tap_spread));
}

TEST(HexField, AtRateZeroNothingHappens) {
  for (bool wave : {false, true}) {
    HexField f = HexField::make(wave);
    Xorshift32 rng(kEngineSeed);
    for (int i = 0; i < 1000; ++i) {
      EXPECT_EQ(f.step(rng, kDt, 0.0f, 0.5f, 1.0f, 0.5f), (std::array<float, 4>{0, 0, 0, 0}));
    }
    EXPECT_EQ(f.event_phase, 0.0f);
    EXPECT_EQ(f.step_phase, 0.0f);
    EXPECT_EQ(rng.state, kEngineSeed) << "no rain drop may draw";
  }
}

TEST(HexField, RainDropDentsACellAndItsNeighbours) {
  HexField f = HexField::make(false);
  Xorshift32 rng(kEngineSeed);
  // Copied before the drop, so the copy's next draw is the one the drop will use and predicts the
  // cell: a draw of 0.5 gives 135.5, cut to cell 135.
  Xorshift32 copy = rng;
  const auto c = static_cast<size_t>(copy.next_unit() * 271.0f);
  f.rain_drop(rng);
  EXPECT_EQ(rng.state, copy.state) << "one draw per drop";

  const auto& grid = cells();
  for (size_t i = 0; i < grid.size(); ++i) {
    const bool centre = i == c;
    // The -1 entries of a border cell can't match, since i is never negative.
    const bool ring = std::find(grid[c].neighbours.begin(), grid[c].neighbours.end(),
                                static_cast<int32_t>(i)) != grid[c].neighbours.end();
    // Previous heights sink half as far as the heights. The wave step reads the difference between
    // the two as velocity, -0.6 in the centre and -0.3 in the ring, so a fresh dent goes on
    // sinking.
    EXPECT_EQ(f.heights[i], centre ? -1.2f : ring ? -0.6f : 0.0f) << "cell " << i;
    EXPECT_EQ(f.previous[i], centre ? -0.6f : ring ? -0.3f : 0.0f) << "cell " << i;
  }
}

TEST(HexField, WaveFrontLiftsTheStripFacingAwayFromItsDirection) {
  const auto& grid = cells();
  float left = std::numeric_limits<float>::max(), bottom = left;
  for (const HexCell& cell : grid) {
    left = std::min(left, cell.x);
    bottom = std::min(bottom, cell.y);
  }
  struct Case {
    float b;
    // A plain function pointer takes only lambdas without captures, so the grid's edges are passed
    // in as arguments.
    bool (*lifted)(const HexCell&, float left, float bottom);
    int count;
  };
  // b is a fraction of a full turn. For b = 0 the leftmost column limit of 0.45 takes two cells
  // from the middle row (offsets 0 and 0.433) and one or two from rows nearby, 6 in all; for b =
  // 0.25 it takes the two lowest rows (offsets 0 and 0.375), 10 + 11 = 21 cells.
  const Case cases[] = {
      {0.0f, [](const HexCell& c, float l, float) { return c.x - l < 0.45f; }, 6},      // towards +x
      {0.25f, [](const HexCell& c, float, float bt) { return c.y - bt < 0.45f; }, 21},  // towards +y
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "b = " << c.b);
    HexField f = HexField::make(true);
    f.event_phase = 1.0f;  // the next step fires exactly one front
    Xorshift32 rng(kEngineSeed);
    // Rate 0 adds nothing to either phase, so the preset cycle is the only event and no wave step
    // alters the heights before they are checked.
    f.step(rng, kDt, 0.0f, 0.5f, c.b, 0.0f);
    int lifted = 0;
    for (size_t i = 0; i < grid.size(); ++i) {
      const bool in_strip = c.lifted(grid[i], left, bottom);
      lifted += in_strip;
      EXPECT_EQ(f.heights[i], in_strip ? 0.8f : 0.0f) << "cell " << i;
      EXPECT_EQ(f.previous[i], in_strip ? 0.5f : 0.0f) << "cell " << i;
    }
    EXPECT_EQ(lifted, c.count);
    EXPECT_EQ(f.event_phase, 0.0f);
    EXPECT_EQ(rng.state, kEngineSeed) << "a wave front draws nothing";
  }
}

// A field with some motion in it: a few drops and wave steps.
HexField disturbed_field(bool wave) {
  HexField f = HexField::make(wave);
  Xorshift32 rng(kEngineSeed);
  // The drops are called directly, so a wave field gets them too. With the fixed seed, two calls
  // give the same heights.
  for (int i = 0; i < 3; ++i) f.rain_drop(rng);
  f.wave_step(0.5f);
  f.wave_step(0.5f);
  return f;
}

// The wave step read plainly: every cell sums over its existing neighbours.
void reference_wave_step(HexField& f, float a) {
  const auto& grid = cells();
  // The share of velocity kept per wave step grows with a, from 0.937 at a = 0 to 0.997 at a = 1.
  const float damping = 1.0f - (0.06f * (1.0f - a) + 0.003f);
  double total = 0.0;
  for (size_t i = 0; i < grid.size(); ++i) {
    float pull = 0.0f;
    int count = 0;
    for (int32_t j : grid[i].neighbours) {
      // A missing neighbour is left out of both sum and count; treating it as a cell of height 0
      // would pull the border towards zero.
      if (j < 0) continue;
      pull += f.heights[j] - f.heights[i];
      ++count;
    }
    // The result goes to scratch because later cells still need the old heights. Example: a
    // resting inner cell of height 1 among zeros has pull -6, so it becomes 1 + 0 - 0.9 · 6 / 6 =
    // 0.1.
    f.scratch[i] = f.heights[i] + (f.heights[i] - f.previous[i]) * damping +
                   0.9f * pull / static_cast<float>(std::max(count, 1));
    total += f.scratch[i];
  }
  // Taking the mean off keeps the field centred on zero; otherwise drops, which only push down,
  // would sink it for good.
  const auto mean = static_cast<float>(total / static_cast<double>(grid.size()));
  // The old heights must be saved before the loop overwrites them.
  f.previous = f.heights;
  for (size_t i = 0; i < grid.size(); ++i) f.heights[i] = f.scratch[i] - mean;
}

// Equal bit for bit (so +0 and -0 differ), except that any two NaNs match:
// which NaN payload survives an operation carries no meaning.
bool same_bits(const std::vector<float>& x, const std::vector<float>& y) {
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i) {
    if (std::isnan(x[i]) && std::isnan(y[i])) continue;
    if (std::memcmp(&x[i], &y[i], sizeof(float)) != 0) return false;
  }
  return true;
}

TEST(HexField, WaveStepMatchesThePlainRuleBitForBit) {
  struct Case {
    const char* name;
    void (*prepare)(HexField&);
  };
  const Case cases[] = {
      {"drops and fronts",
       [](HexField& f) {
         Xorshift32 rng(kEngineSeed);
         for (int i = 0; i < 9; ++i) f.rain_drop(rng);
         f.wave_front(0.3f, 2);
       }},
      {"signed zeros, tiny and huge values",
       [](HexField& f) {
         for (size_t i = 0; i < f.heights.size(); ++i) {
           // The two strides pair heights and previous heights in different ways. Cell 6 holds
           // 7e37 and its neighbour 17 holds -3e38; their difference exceeds the float range, so
           // overflow to infinity is covered as well.
           const float pattern[] = {-0.0f, 0.0f, 1e-30f, -3e38f, 2.5f, -1e-38f, 7e37f};
           f.heights[i] = pattern[i % 7];
           f.previous[i] = pattern[(i * 3 + 1) % 7];
         }
       }},
      {"non-finite cells",
       [](HexField& f) {
         f.heights[0] = std::numeric_limits<float>::infinity();
         // One NaN reaches every cell in a single step, because it makes the total and with it the
         // mean NaN.
         f.heights[135] = std::nanf("");
         f.previous[200] = -std::numeric_limits<float>::infinity();
         f.heights[270] = -0.0f;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HexField fast = HexField::make(false);
    c.prepare(fast);
    // Copied after the preparation, so both fields start from the same bits and any later
    // difference comes from the step itself.
    HexField plain = fast;
    for (int s = 0; s < 40; ++s) {
      const float a = static_cast<float>(s % 5) / 4.0f;
      fast.wave_step(a);
      reference_wave_step(plain, a);
      ASSERT_TRUE(same_bits(fast.heights, plain.heights)) << "wave step " << s;
      ASSERT_TRUE(same_bits(fast.previous, plain.previous)) << "wave step " << s;
    }
  }
}

TEST(HexField, WaveStepsPerEngineStep) {
  // 40 wave steps per cycle, at most 6 per step, a larger backlog dropped.
  struct Case {
    float hz;
    int steps;
    float phase_after;
  };
  // Wave steps due are 40 · hz · 0.001: 62.5 Hz gives 2.5, so two run and 0.5 stays; 175 Hz gives
  // 7, so six run and the seventh is discarded.
  const Case cases[] = {{0.0f, 0, 0.0f},   {12.5f, 0, 0.5f},  {25.0f, 1, 0.0f},  {62.5f, 2, 0.5f},
                        {150.0f, 6, 0.0f}, {175.0f, 6, 0.0f}, {1000.0f, 6, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "hz = " << c.hz);
    HexField stepped = disturbed_field(true);
    HexField by_hand = stepped;
    Xorshift32 rng(kEngineSeed);
    // Fronts come at a quarter of the rate, so even 1000 Hz adds only 0.25 of a front cycle and no
    // front disturbs the comparison.
    stepped.step(rng, kDt, c.hz, 0.3f, 0.0f, 0.5f);
    for (int s = 0; s < c.steps; ++s) by_hand.wave_step(0.3f);
    EXPECT_EQ(stepped.heights, by_hand.heights);
    EXPECT_EQ(stepped.previous, by_hand.previous);
    EXPECT_NEAR(stepped.step_phase, c.phase_after, 1e-5f);
  }
}

TEST(HexField, AboveTheCapEveryStepRunsSixWaveSteps) {
  HexField stepped = disturbed_field(true);
  HexField by_hand = stepped;
  Xorshift32 rng(kEngineSeed);
  for (int i = 0; i < 10; ++i) {
    stepped.step(rng, kDt, 175.0f, 0.3f, 0.0f, 0.5f);
    // Each step has 7 wave steps due. If the surplus were carried over, the phase would grow from
    // step to step.
    EXPECT_EQ(stepped.step_phase, 0.0f);
  }
  // 10 steps at 175 Hz make 0.4375 of a front cycle: no front fires.
  for (int s = 0; s < 60; ++s) by_hand.wave_step(0.3f);
  EXPECT_EQ(stepped.heights, by_hand.heights);
}

TEST(HexField, WaveStepRotatesTheListsInPlaceAndKeepsTheMeanAtZero) {
  HexField f = disturbed_field(false);
  const float* heights = f.heights.data();
  const float* previous = f.previous.data();
  const float* scratch = f.scratch.data();
  // A real copy is needed, as the wave step reuses the storage the pointers above refer to.
  const std::vector<float> old_heights = f.heights;
  f.wave_step(0.2f);
  // The two buffers change places and scratch stays, so a wave step moves no list to new memory.
  EXPECT_EQ(f.previous.data(), heights);
  EXPECT_EQ(f.heights.data(), previous);
  EXPECT_EQ(f.scratch.data(), scratch);
  EXPECT_EQ(f.previous, old_heights);
  // The start value 0.0 is a double, so the sum itself adds hardly any rounding error.
  const double sum = std::accumulate(f.heights.begin(), f.heights.end(), 0.0);
  EXPECT_NEAR(sum, 0.0, 1e-4);
}

TEST(HexField, TapsGlideBetweenWaveStepsAndSaturateThroughTanh) {
  // At 12.5 Hz one wave step takes two engine steps; half way the taps read
  // the mean of the two stored heights.
  HexField f = disturbed_field(false);
  // Choosing the cells now tells the test which cell to fill. Spread 0 puts all four taps on it,
  // and the step below keeps that spread.
  f.choose_tap_cells(0.0f);
  const size_t c = f.tap_cells[0];
  f.heights[c] = 0.1f;
  f.previous[c] = 0.05f;
  Xorshift32 rng(kEngineSeed);
  const auto taps = f.step(rng, kDt, 12.5f, 0.5f, 0.0f, 0.0f);  // no drop: 0.1·12.5·0.001 < 1
  EXPECT_EQ(f.step_phase, 0.5f);
  EXPECT_FLOAT_EQ(taps[0], std::tanh(0.075f * 3.0f));
  for (float t : taps) EXPECT_EQ(t, taps[0]);

  // With both heights equal, the glide gives 50 at any phase, and tanh(150) rounds to exactly 1.
  f.heights[c] = 50.0f;
  f.previous[c] = 50.0f;
  f.wave = true;
  f.event_phase = 0.0f;
  f.step_phase = 0.0f;
  EXPECT_EQ(f.step(rng, kDt, 0.0f, 0.5f, 0.0f, 0.0f)[0], 1.0f);
}

TEST(HexField, EventsPerStepFollowTheRateUpToTheBound) {
  // Below the bound every whole cycle fires; the fraction carries over.
  struct Case {
    float hz;            // rain at b = 1: 1.6 drops per cycle
    uint32_t drops;
    float phase_after;
  };
  // Cycles due are 1.6 · hz · 0.001: 2187.5 Hz gives 3.5, so three drops fall and 0.5 is kept.
  // Past 16 drops the rest survives only when it is less than a whole cycle.
  const Case cases[] = {{625.0f, 1, 0.0f},
                        {2187.5f, 3, 0.5f},
                        {10000.0f, 16, 0.0f},
                        {10312.5f, 16, 0.5f},  // 16.5 cycles: 16 drops, the fraction kept
                        {1e7f, 16, 0.0f},      // 16000 cycles: the backlog is dropped
                        {std::numeric_limits<float>::infinity(), 16, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "hz = " << c.hz);
    HexField f = HexField::make(false);
    Xorshift32 rng(kEngineSeed);
    Xorshift32 expected(kEngineSeed);
    for (uint32_t d = 0; d < c.drops; ++d) expected.next();
    f.step(rng, kDt, c.hz, 0.5f, 1.0f, 0.5f);
    EXPECT_EQ(rng.state, expected.state) << "one draw per drop";
    EXPECT_NEAR(f.event_phase, c.phase_after, 1e-3f);
  }
}

TEST(HexField, AbsurdRatesEndPromptlyWithFiniteState) {
  // The last rate makes 2^24 front cycles per step, where floats stop holding every whole number.
  // Taking off 1 at a time can then leave a large phase unchanged, so a loop without a bound might
  // not end.
  const float rates[] = {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::max(), 1.0e12f,
                         16777216.0f / (0.25f * kDt)};
  for (bool wave : {false, true}) {
    for (float hz : rates) {
      SCOPED_TRACE(testing::Message() << (wave ? "wave" : "rain") << " at " << hz << " Hz");
      HexField f = HexField::make(wave);
      Xorshift32 rng(kEngineSeed);
      for (int i = 0; i < 200; ++i) {
        for (float t : f.step(rng, kDt, hz, 0.5f, 0.7f, 0.8f)) ASSERT_TRUE(std::isfinite(t));
      }
      EXPECT_TRUE(std::isfinite(f.event_phase));
      EXPECT_LT(f.event_phase, 1.0f);
      EXPECT_EQ(f.step_phase, 0.0f);
      EXPECT_TRUE(std::all_of(f.heights.begin(), f.heights.end(), [](float v) { return std::isfinite(v); }));
    }
  }
}

TEST(HexField, NanStepPhaseRunsNoWaveSteps) {
  HexField f = disturbed_field(true);
  const std::vector<float> heights = f.heights;
  // Comparisons with NaN are false, so no wave step counts as due, although 500 Hz would otherwise
  // reach the limit of six.
  f.step_phase = std::nanf("");
  Xorshift32 rng(kEngineSeed);
  f.step(rng, kDt, 500.0f, 0.5f, 0.0f, 0.5f);
  EXPECT_EQ(f.heights, heights);
}

}  // namespace
}  // namespace lumerand
