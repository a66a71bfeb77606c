// Chaos as a whole: how kinds and seeds differ, restart, the rate guard, no
// allocation while stepping, and frozen tap values of every kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "chaos/chaos.hpp"
#include "support/alloc_counter.hpp"

namespace lumerand {
namespace {

constexpr float kDt = 0.001f;
constexpr uint32_t kEngineSeed = 0x2545F491u;

using K = ChaosKind;

int number(ChaosKind kind) { return static_cast<int>(kind); }

// What a source of `kind` shows: the taps of every tenth step over half a
// second at 20 Hz, with the engine's generator from its start.
std::vector<Taps> trace(ChaosKind kind, uint32_t seed) {
  Chaos chaos = Chaos::make(kind, seed);
  Xorshift32 rng(kEngineSeed);
  std::vector<Taps> taps;
  for (int i = 0; i < 500; ++i) {
    const Taps t = chaos.step(rng, kDt, 20.0f, 0.6f, 0.3f, 0.7f, static_cast<float>(i % 50) / 50.0f);
    if (i % 10 == 9) taps.push_back(t);
  }
  return taps;
}

// The largest difference between two traces, tap by tap.
float largest_difference(const std::vector<Taps>& a, const std::vector<Taps>& b) {
  float largest = 0.0f;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    for (std::size_t k = 0; k < a[i].size(); ++k) largest = std::max(largest, std::fabs(a[i][k] - b[i][k]));
  }
  return largest;
}

TEST(Chaos, EachKindMovesInItsOwnWay) {
  std::vector<std::vector<Taps>> traces;
  for (ChaosKind kind : kChaosKinds) {
    EXPECT_EQ(Chaos::make(kind, 1).kind(), kind);
    traces.push_back(trace(kind, 1));
    const std::vector<Taps>& taps = traces.back();
    EXPECT_GT(largest_difference(taps, std::vector<Taps>(taps.size(), taps.front())), 0.2f)
        << "kind " << number(kind) << " stands still";
  }
  for (std::size_t i = 0; i < traces.size(); ++i) {
    for (std::size_t j = i + 1; j < traces.size(); ++j) {
      EXPECT_GT(largest_difference(traces[i], traces[j]), 0.25f)
          << "kinds " << number(kChaosKinds[i]) << " and " << number(kChaosKinds[j]) << " move alike";
    }
  }
}

// Sources of one kind with the same settings move apart when the kind takes
// the seed (the source's index + 1); the others differ only by what they draw
// from the engine's shared generator, or not at all.
TEST(Chaos, TheSeedSetsSourcesOfTheSameKindApart) {
  struct Case {
    ChaosKind kind;
    bool seeded;
  };
  const Case cases[] = {{K::Drift, true},    {K::Flow, true},    {K::Spin, true},
                        {K::Rain, false},    {K::Wave, false},   {K::Cells, true},
                        {K::Pendulum, false}, {K::Lorenz, true}, {K::Wander, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << number(c.kind));
    const std::vector<Taps> first = trace(c.kind, 1);
    EXPECT_EQ(trace(c.kind, 1), first) << "the same seed moves the same way";
    const std::vector<Taps> second = trace(c.kind, 2);
    if (c.seeded) {
      EXPECT_GT(largest_difference(first, second), 0.25f);
    } else {
      EXPECT_EQ(second, first);
    }
  }
}

// Steps a generator with settings that make every kind move.
std::array<float, 4> run(Chaos& chaos, Xorshift32& rng, int steps, float hz) {
  std::array<float, 4> taps{};
  for (int i = 0; i < steps; ++i) {
    taps = chaos.step(rng, kDt, hz, 0.6f, 0.3f, 0.7f, static_cast<float>(i % 100) / 100.0f);
  }
  return taps;
}

TEST(Chaos, RestartMakesEveryOtherKindAfreshWithTheGivenSeed) {
  for (ChaosKind kind : {K::Drift, K::Flow, K::Spin, K::Cells, K::Pendulum, K::Lorenz, K::Wander}) {
    SCOPED_TRACE(testing::Message() << "kind " << number(kind));
    Chaos used = Chaos::make(kind, 4);
    Xorshift32 rng(kEngineSeed);
    run(used, rng, 700, 25.0f);
    used.restart(6);
    Chaos fresh = Chaos::make(kind, 6);
    Xorshift32 rng_used(99), rng_fresh(99);
    for (int i = 0; i < 300; ++i) {
      ASSERT_EQ(used.step(rng_used, kDt, 5.0f, 0.4f, 0.6f, 0.9f, 0.25f),
                fresh.step(rng_fresh, kDt, 5.0f, 0.4f, 0.6f, 0.9f, 0.25f))
          << "step " << i;
    }
    EXPECT_EQ(used.kind(), kind);
  }
}

TEST(Chaos, RestartClearsAHexFieldInPlace) {
  for (ChaosKind kind : {K::Rain, K::Wave}) {
    SCOPED_TRACE(testing::Message() << "kind " << number(kind));
    Chaos chaos = Chaos::make(kind, 2);
    Xorshift32 rng(kEngineSeed);
    run(chaos, rng, 2000, 40.0f);
    const auto& hex = std::get<HexField>(chaos.state());
    ASSERT_NE(hex.heights, std::vector<float>(271, 0.0f)) << "the field never moved";
    const float* heights = hex.heights.data();
    const float* previous = hex.previous.data();
    const auto tap_cells = hex.tap_cells;

    chaos.restart(2);
    EXPECT_EQ(chaos.kind(), kind);
    EXPECT_EQ(hex.heights.data(), heights);
    EXPECT_EQ(hex.previous.data(), previous);
    EXPECT_EQ(hex.heights, std::vector<float>(271, 0.0f));
    EXPECT_EQ(hex.previous, std::vector<float>(271, 0.0f));
    EXPECT_EQ(hex.step_phase, 0.0f);
    EXPECT_EQ(hex.event_phase, 0.0f);
    EXPECT_EQ(hex.tap_cells, tap_cells);
    EXPECT_EQ(hex.tap_spread, 0.7f);

    // Flat and still until the next event.
    while (hex.event_phase + (kind == K::Wave ? 0.25f : 0.55f) * 2.0f * kDt < 1.0f) {
      ASSERT_EQ(chaos.step(rng, kDt, 2.0f, 0.6f, 0.3f, 0.7f, 0.0f), (std::array<float, 4>{0, 0, 0, 0}));
    }
  }
}

TEST(Chaos, NanAndNegativeRatesBehaveAsZero) {
  for (ChaosKind kind : kChaosKinds) {
    SCOPED_TRACE(testing::Message() << "kind " << number(kind));
    Chaos at_zero = Chaos::make(kind, 3), at_nan = Chaos::make(kind, 3), negative = Chaos::make(kind, 3);
    Xorshift32 r0(kEngineSeed), r1(kEngineSeed), r2(kEngineSeed);
    // Give each the same history first so that rate 0 is not trivially flat.
    run(at_zero, r0, 300, 30.0f);
    run(at_nan, r1, 300, 30.0f);
    run(negative, r2, 300, 30.0f);
    for (int i = 0; i < 50; ++i) {
      const auto expected = at_zero.step(r0, kDt, 0.0f, 0.6f, 0.3f, 0.7f, 0.5f);
      ASSERT_EQ(at_nan.step(r1, kDt, std::nanf(""), 0.6f, 0.3f, 0.7f, 0.5f), expected);
      ASSERT_EQ(negative.step(r2, kDt, -7.0f, 0.6f, 0.3f, 0.7f, 0.5f), expected);
    }
    EXPECT_EQ(r1.state, r0.state);
    EXPECT_EQ(r2.state, r0.state);
  }
}

TEST(Chaos, SteppingAndRestartingAllocateNothing) {
  const float rates[] = {0.0f, 1.0f, 30.0f, 300.0f, 1e6f, std::numeric_limits<float>::infinity(), std::nanf("")};
  for (ChaosKind kind : kChaosKinds) {
    Chaos chaos = Chaos::make(kind, 7);
    Xorshift32 rng(kEngineSeed);
    test::AllocationCounter counter;
    for (float hz : rates) {
      for (int i = 0; i < 500; ++i) {
        const float spread = static_cast<float>(i % 7) / 6.0f;  // tap cells chosen again
        const float a = static_cast<float>(i % 5) / 4.0f;         // point counts change
        chaos.step(rng, kDt, hz, a, 0.4f, spread, 0.3f);
      }
    }
    chaos.restart(7);
    chaos.step(rng, kDt, 10.0f, 0.5f, 0.5f, 0.5f, 0.0f);
    EXPECT_EQ(counter.count(), 0u) << "kind " << number(kind);
  }
}

TEST(Chaos, FrozenTapsPerKind) {
  // Seed 3 from the engine's start generator, a = 0.6, b = 0.3, spread 0.7,
  // the phase running with the rate; the taps of step 400. A change here
  // means the generators no longer compute what they did.
  struct Case {
    ChaosKind kind;
    float hz;
    std::array<float, 4> taps;
    uint32_t rng_after;
  };
  const Case cases[] = {
      {K::Drift, 3.0f, {-0x1.044d12p-2f, 0x1.24c2dcp-1f, -0x1.c6e174p-1f, 0x1.639bdp-1f}, kEngineSeed},
      {K::Flow, 3.0f, {-0x1.f57d68p-9f, 0x1.10115ep-1f, 0x1.9f616p-5f, -0x1.3857cp-1f}, kEngineSeed},
      {K::Spin, 3.0f, {-0x1.620c78p-2f, -0x1.2cb5c4p-1f, -0x1.37560cp-4f, 0x1.83b2bcp-2f}, kEngineSeed},
      {K::Rain, 20.0f, {0x1.acefa4p-6f, -0x1.26ed1cp-2f, -0x1.6dbac4p-3f, -0x1.004aeap-3f}, 0x00174626u},
      {K::Wave, 20.0f, {0x1.1bf8d4p-6f, 0x1.828c94p-3f, -0x1.55770cp-4f, -0x1.4b917ap-5f}, kEngineSeed},
      {K::Cells, 3.0f, {-0x1.6634bp-1f, 0x1.015ef4p-1f, 0x1.0abb0ep-1f, 0x1.6131bap-1f}, kEngineSeed},
      {K::Pendulum, 3.0f, {-0x1.816ea2p-2f, 0x1.3b6a2ep-1f, -0x1.abdd04p-2f, 0x1.1948aep-4f}, kEngineSeed},
      {K::Lorenz, 3.0f, {-0x1.f649eap-3f, -0x1.07523ep-2f, -0x1.3506c6p-2f, -0x1.45bacp-1f}, kEngineSeed},
      {K::Wander, 40.0f, {-0x1.26c6aep-4f, -0x1.62a4p-5f, -0x1.7393cp-2f, 0x1.17ab66p-2f}, 0xa4e6c942u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << number(c.kind));
    Chaos chaos = Chaos::make(c.kind, 3);
    Xorshift32 rng(kEngineSeed);
    std::array<float, 4> taps{};
    double phase = 0.0;
    for (int i = 0; i < 400; ++i) {
      phase += c.hz * 0.001;
      phase -= std::floor(phase);
      taps = chaos.step(rng, kDt, c.hz, 0.6f, 0.3f, 0.7f, static_cast<float>(phase));
    }
    for (int k = 0; k < 4; ++k) EXPECT_EQ(taps[k], c.taps[k]) << "tap " << k << " is " << std::hexfloat << taps[k];
    EXPECT_EQ(rng.state, c.rng_after);
  }
}

}  // namespace
}  // namespace lumerand
