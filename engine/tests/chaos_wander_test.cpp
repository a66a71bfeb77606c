// The wander walk: walk steps per cycle, the draws they take, the glide and
// the bound on walk steps per engine step.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "chaos/chaos.hpp"

namespace lumerand {
namespace {

constexpr float kDt = 0.001f;
constexpr uint32_t kEngineSeed = 0x2545F491u;

Xorshift32 advanced(uint32_t draws) {
  Xorshift32 rng(kEngineSeed);
  for (uint32_t i = 0; i < draws; ++i) rng.next();
  return rng;
}

TEST(Wander, AtRateZeroNeverStepsAndStaysAtZero) {
  Wander w = Wander::make();
  Xorshift32 rng(kEngineSeed);
  for (int i = 0; i < 5000; ++i) {
    ASSERT_EQ(w.step(rng, kDt, 0.0f, 1.0f, 0.0f, 0.5f), (std::array<float, 4>{0, 0, 0, 0}));
  }
  EXPECT_EQ(rng.state, kEngineSeed);
}

TEST(Wander, WalkStepsPerEngineStepAndTheirDraws) {
  // One walk step per whole cycle, five draws each, the fraction carried;
  // beyond 16 per engine step the backlog is dropped.
  struct Case {
    float hz;
    int engine_steps;
    uint32_t walk_steps;
    float phase_after;
  };
  const Case cases[] = {{1.0f, 999, 0, 0.999f},
                        {1.0f, 1001, 1, 0.001f},  // 0.001 summed in 32 bits crosses 1 on step 1001
                        {2500.0f, 2, 5, 0.0f},
                        {16000.0f, 1, 16, 0.0f},
                        {16500.0f, 1, 16, 0.5f},  // the fraction is kept
                        {2e6f, 1, 16, 0.0f},      // 2000 cycles: the backlog is dropped
                        {1e12f, 3, 48, 0.0f},
                        {std::numeric_limits<float>::infinity(), 2, 32, 0.0f},
                        {std::numeric_limits<float>::max(), 1, 16, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hz << " Hz for " << c.engine_steps << " steps");
    Wander w = Wander::make();
    Xorshift32 rng(kEngineSeed);
    for (int i = 0; i < c.engine_steps; ++i) w.step(rng, kDt, c.hz, 0.5f, 0.5f, 0.5f);
    EXPECT_EQ(rng.state, advanced(5 * c.walk_steps).state);
    EXPECT_NEAR(w.period_phase, c.phase_after, 1e-3f);
    for (float o : w.outputs) EXPECT_TRUE(std::isfinite(o));
  }
}

TEST(Wander, OneWalkStepUsesTheDrawsInOrder) {
  Wander w = Wander::make();
  w.period_phase = 1.0f;
  Xorshift32 rng(kEngineSeed);
  Xorshift32 draws(kEngineSeed);
  w.step(rng, kDt, 0.0f, 1.0f, 0.0f, 0.0f);  // step 0.5, keep 1
  const float common = (2.0f * draws.next_unit() - 1.0f) * 0.5f;
  EXPECT_EQ(w.common, std::fabs(common) > 0.8f ? 0.9f * common : common);
  for (int k = 0; k < 4; ++k) {
    const float v = (2.0f * draws.next_unit() - 1.0f) * 0.5f;
    EXPECT_EQ(w.walks[k], std::fabs(v) > 0.8f ? 0.9f * v : v) << "walk " << k;
  }
}

TEST(Wander, WalksStayWithinPlusMinusOne) {
  Wander w = Wander::make();
  Xorshift32 rng(kEngineSeed);
  for (int i = 0; i < 20000; ++i) {
    w.step(rng, kDt, 1000.0f, 1.0f, 0.0f, 1.0f);  // largest steps, no decay
    ASSERT_LE(std::fabs(w.common), 1.0f);
    for (float v : w.walks) ASSERT_LE(std::fabs(v), 1.0f);
  }
}

TEST(Wander, SpreadZeroGivesFourEqualTaps) {
  Wander w = Wander::make();
  Xorshift32 rng(kEngineSeed);
  for (int i = 0; i < 3000; ++i) {
    const auto t = w.step(rng, kDt, 50.0f, 0.7f, 0.2f, 0.0f);
    ASSERT_EQ(t[0], t[1]);
    ASSERT_EQ(t[0], t[2]);
    ASSERT_EQ(t[0], t[3]);
  }
  EXPECT_NE(w.outputs[0], 0.0f);
}

TEST(Wander, SpreadOneLetsEachTapFollowItsOwnWalk) {
  // Small walk steps and a fast glide: each tap stays close to its own walk.
  Wander w = Wander::make();
  Xorshift32 rng(kEngineSeed);
  for (int i = 0; i < 3000; ++i) w.step(rng, kDt, 1000.0f, 0.0f, 0.0f, 1.0f);
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(w.outputs[k], w.walks[k], 0.01f) << "tap " << k;
    for (int j = 0; j < k; ++j) EXPECT_NE(w.outputs[k], w.outputs[j]);
  }
}

TEST(Wander, GlideSpeedFollowsTheRateAboveOneTwentiethHertz) {
  struct Case {
    float hz;
    float glide;
  };
  const Case cases[] = {{0.0f, 1.0f - std::exp(-4.0f * 0.05f * kDt)},
                        {0.01f, 1.0f - std::exp(-4.0f * 0.05f * kDt)},
                        {0.5f, 1.0f - std::exp(-4.0f * 0.5f * kDt)}};
  for (const Case& c : cases) {
    Wander w = Wander::make();
    w.common = 1.0f;
    Xorshift32 rng(kEngineSeed);
    EXPECT_FLOAT_EQ(w.step(rng, kDt, c.hz, 0.5f, 0.5f, 0.0f)[0], c.glide) << "hz = " << c.hz;
  }
}

}  // namespace
}  // namespace lumerand
