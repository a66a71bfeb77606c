// The `cells` motion: point counts, placement, motion in the disc and taps.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "chaos/chaos.hpp"
#include "chaos/taps.hpp"

namespace lumerand {
namespace {

constexpr float kDt = 0.001f;

TEST(Cellular, PointCountPerA) {
  struct Case {
    float a;
    uint64_t n;
  };
  const Case cases[] = {{0.0f, 16}, {0.4f, 11}, {0.5f, 10}, {0.75f, 6}, {1.0f, 3},
                        {std::nanf(""), 0},       // NaN gives 0
                        {2.0f, 0},                // negative counts give 0
                        {-1.0f, 16}};             // never more points than there are
  for (const Case& c : cases) EXPECT_EQ(Cellular::point_count(c.a), c.n) << "a = " << c.a;
}

TEST(Cellular, OwnGeneratorSeededFromTheSeed) {
  EXPECT_EQ(Cellular::make(1).rng.state, 7919u ^ 0x2545F491u);
  EXPECT_EQ(Cellular::make(16).rng.state, (16u * 7919u) ^ 0x2545F491u);
  // A seed whose product hits the start value exactly gives state 1, not 0.
  // 0x2545F491 · 7919^-1 mod 2^32:
  uint32_t inverse = 7919u;  // Newton iteration for the inverse of an odd number
  for (int i = 0; i < 5; ++i) inverse *= 2u - 7919u * inverse;
  EXPECT_EQ(Cellular::make(0x2545F491u * inverse).rng.state, 1u);
  const Cellular c = Cellular::make(3);
  EXPECT_EQ(c.count, 0u);
  EXPECT_EQ(c.time, 0.0f);
}

TEST(Cellular, FirstStepPlacesAllSixteenPointsInDrawOrder) {
  Cellular c = Cellular::make(4);
  Xorshift32 draws = c.rng;
  c.step(kDt, 0.0f, 0.5f, 0.0f, 0.5f);  // rate 0: the points do not move
  EXPECT_EQ(c.count, 10u);
  for (size_t i = 0; i < 16; ++i) {
    const float angle = 6.2831855f * draws.next_unit();
    const float radius = 3.4f * std::sqrt(draws.next_unit());
    const float heading = 6.2831855f * draws.next_unit();
    EXPECT_EQ(c.x[i], radius * std::cos(angle)) << "point " << i;
    EXPECT_EQ(c.y[i], radius * std::sin(angle)) << "point " << i;
    EXPECT_EQ(c.heading[i], heading) << "point " << i;
  }
  EXPECT_EQ(c.rng.state, draws.state);
}

TEST(Cellular, ChangingThePointCountPlacesAllPointsAnew) {
  Cellular c = Cellular::make(2);
  for (int i = 0; i < 300; ++i) c.step(kDt, 2.0f, 0.5f, 0.3f, 0.5f);
  const uint32_t before = c.rng.state;

  Cellular placed = c;
  placed.place_points();  // from the generator's current state
  c.step(kDt, 0.0f, 0.4f, 0.3f, 0.5f);  // N 10 -> 11, rate 0 so nothing moves
  EXPECT_EQ(c.count, 11u);
  EXPECT_EQ(c.x, placed.x);
  EXPECT_EQ(c.y, placed.y);
  EXPECT_EQ(c.heading, placed.heading);
  EXPECT_NE(c.rng.state, before);
}

TEST(Cellular, SteadyCountDrawsNothing) {
  Cellular c = Cellular::make(2);
  c.step(kDt, 2.0f, 0.5f, 0.3f, 0.5f);
  const uint32_t placed = c.rng.state;
  for (int i = 0; i < 500; ++i) c.step(kDt, 2.0f, 0.5f, 0.3f, 0.5f);
  EXPECT_EQ(c.rng.state, placed);
}

TEST(Cellular, PointLeavingTheDiscReappearsOppositeAtRadius41) {
  Cellular c = Cellular::make(1);
  c.step(kDt, 0.0f, 1.0f, 0.0f, 0.0f);  // place 3 points
  c.x[0] = 4.195f;
  c.y[0] = 0.0f;
  c.heading[0] = 0.0f;
  c.step(kDt, 20.0f, 1.0f, 0.0f, 0.0f);  // moves about 0.014 outwards
  EXPECT_NEAR(std::hypot(c.x[0], c.y[0]), 4.1f, 1e-5f);
  EXPECT_LT(c.x[0], -4.0f);
  for (size_t i = 0; i < 3; ++i) EXPECT_LE(c.x[i] * c.x[i] + c.y[i] * c.y[i], 4.2f * 4.2f);
}

TEST(Cellular, PointsStayInTheDiscOverALongRun) {
  Cellular c = Cellular::make(9);
  for (int i = 0; i < 20000; ++i) {
    c.step(kDt, 30.0f, 0.0f, 0.8f, 0.5f);
    for (size_t p = 0; p < c.count; ++p) ASSERT_LE(c.x[p] * c.x[p] + c.y[p] * c.y[p], 4.2f * 4.2f);
  }
  EXPECT_LT(c.time, 10000.0f);
}

TEST(Cellular, TapsMeasureTheNearestPointScaledByDensity) {
  // Rate 0 keeps the points where the test puts them.
  struct Case {
    float a;
    uint64_t n;
    float distance;
  };
  const Case cases[] = {{1.0f, 3, 0.0f}, {1.0f, 3, 0.5f}, {0.0f, 16, 0.5f}, {0.5f, 10, 1.0f}, {1.0f, 3, 3.0f}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "N " << k.n << " at distance " << k.distance);
    Cellular c = Cellular::make(5);
    c.step(kDt, 0.0f, k.a, 0.0f, 0.0f);
    ASSERT_EQ(c.count, k.n);
    for (size_t i = 0; i < 16; ++i) {
      c.x[i] = 100.0f;  // far away
      c.y[i] = 0.0f;
    }
    c.x[k.n - 1] = 0.0f;
    c.y[k.n - 1] = k.distance;
    const auto taps = c.step(kDt, 0.0f, k.a, 0.0f, 0.0f);
    const float expected = std::fmax(-1.0f, 1.0f - 2.0f * k.distance / (1.05f * std::sqrt(41.0f / static_cast<float>(k.n))));
    for (float t : taps) EXPECT_FLOAT_EQ(t, expected);  // spread 0: all taps read the centre
  }
}

TEST(Cellular, SpreadMovesTheReadingPointsOutwards) {
  Cellular c = Cellular::make(5);
  c.step(kDt, 0.0f, 1.0f, 0.0f, 1.0f);
  const auto& u = tap_directions();
  for (size_t i = 0; i < 16; ++i) c.x[i] = c.y[i] = 100.0f;
  c.x[0] = 3.2f * u[2].x;  // a point right on tap 2's reading point
  c.y[0] = 3.2f * u[2].y;
  const auto taps = c.step(kDt, 0.0f, 1.0f, 0.0f, 1.0f);
  EXPECT_EQ(taps[2], 1.0f);
  EXPECT_LT(taps[0], 0.0f);
  EXPECT_LT(taps[1], taps[2]);
  EXPECT_LT(taps[3], taps[2]);
}

}  // namespace
}  // namespace lumerand
