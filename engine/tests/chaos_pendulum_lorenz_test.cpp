// The double pendulum and the Lorenz system.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "chaos/chaos.hpp"

namespace lumerand {
namespace {

constexpr float kDt = 0.001f;
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(Pendulum, AtRateZeroHoldsItsStartAngles) {
  Pendulum p = Pendulum::make();
  for (int i = 0; i < 1000; ++i) {
    const auto t = p.step(kDt, 0.0f, 0.6f, 0.5f);
    ASSERT_NEAR(t[0], 0.47144f, 1e-5f);
    ASSERT_NEAR(t[1], -0.88048f, 1e-5f);
    ASSERT_NEAR(t[2], 0.82761f, 1e-5f);
    ASSERT_NEAR(t[3], 0.85944f, 1e-5f);
  }
  EXPECT_EQ(p.theta1, 2.6);
  EXPECT_EQ(p.theta2, 2.7);
  EXPECT_EQ(p.omega1, 0.0);
  EXPECT_LT(p.energy, 1e-6) << "the energy still settles towards the still pendulum";
}

TEST(Pendulum, SubstepsPerStep) {
  struct Case {
    float hz;
    uint64_t n;
  };
  const Case cases[] = {{0.0f, 1},  {0.5f, 1},    {1.0f, 2},     // T = 0.004 formed in 32 bits lies just above
                        {8.0f, 9},  {25.0f, 16}, {1e6f, 16}, {kInf, 16}};
  for (const Case& c : cases) EXPECT_EQ(Pendulum::substeps(kDt, c.hz), c.n) << "hz = " << c.hz;
}

TEST(Pendulum, HangingStraightDownUnderPlainGravityStaysAtRest) {
  Pendulum p{0.0, 0.0, 0.0, 0.0, 1.0};
  for (int i = 0; i < 100; ++i) p.step(kDt, 10.0f, 0.5f, 0.5f);
  EXPECT_EQ(p.theta1, 0.0);
  EXPECT_EQ(p.theta2, 0.0);
  // Tilted gravity (b away from 0.5) sets the same pendulum swinging.
  p.step(kDt, 10.0f, 0.5f, 0.75f);
  EXPECT_NE(p.omega1, 0.0);
}

TEST(Pendulum, TapsWrapTheAnglesIntoMinusPiToPi) {
  Pendulum p{2.6 + 4.0 * M_PI, -2.7 - 2.0 * M_PI, 0.0, 0.0, 1.0};
  const auto t = p.step(kDt, 0.0f, 0.5f, 0.5f);
  EXPECT_NEAR(t[2], 2.6 / M_PI, 1e-6);
  EXPECT_NEAR(t[3], -2.7 / M_PI, 1e-6);
  Pendulum at_pi{M_PI, -M_PI, 0.0, 0.0, 1.0};
  EXPECT_FLOAT_EQ(at_pi.step(kDt, 0.0f, 0.5f, 0.5f)[2], -1.0f);
}

TEST(Pendulum, VelocitiesAreClampedToSixty) {
  Pendulum p{0.0, 0.0, 1000.0, -1000.0, 1.0};
  p.step(kDt, 0.0f, 0.5f, 0.5f);  // rate 0: no motion, a pull of exactly 1
  EXPECT_EQ(p.omega1, 60.0);
  EXPECT_EQ(p.omega2, -60.0);
}

TEST(Pendulum, EnergyPullIsBoundedPerStep) {
  // The motion itself does not depend on a or the energy; only the pull does.
  // Far below its level (a = 1, energy near 0) the pull is the bound G, far
  // above (a = 0, a huge energy) it is 1/G, so the velocities differ by G².
  Pendulum starved{1.0, 1.2, 0.01, 0.0, 1e-9};
  Pendulum swamped{1.0, 1.2, 0.01, 0.0, 1e9};
  starved.step(kDt, 30.0f, 1.0f, 0.5f);
  swamped.step(kDt, 30.0f, 0.0f, 0.5f);
  const double limit = std::pow(1.015, 6000.0 * static_cast<double>(kDt));
  EXPECT_NEAR(limit, 1.09344, 1e-5);
  EXPECT_EQ(starved.theta1, swamped.theta1);
  EXPECT_NEAR(starved.omega1 / swamped.omega1, limit * limit, 1e-12);
  EXPECT_NEAR(starved.omega2 / swamped.omega2, limit * limit, 1e-12);
}

TEST(Pendulum, NonFiniteStateStartsOverWithZeroTaps) {
  Pendulum p{std::nan(""), 2.7, 0.0, 0.0, 5.0};
  EXPECT_EQ(p.step(kDt, 1.0f, 0.5f, 0.5f), (std::array<float, 4>{0, 0, 0, 0}));
  EXPECT_EQ(p.theta1, 2.6);
  EXPECT_EQ(p.theta2, 2.7);
  EXPECT_EQ(p.omega1, 0.0);
  EXPECT_EQ(p.omega2, 0.0);
  EXPECT_EQ(p.energy, 1.0);
}

TEST(Pendulum, HighRatesStayFinite) {
  Pendulum p = Pendulum::make();
  for (float hz : {100.0f, 1e4f, 1e9f, kInf}) {
    for (int i = 0; i < 200; ++i) {
      for (float t : p.step(kDt, hz, 1.0f, 0.9f)) ASSERT_TRUE(std::isfinite(t)) << "hz = " << hz;
    }
  }
}

// Two Lorenz sources with neighbouring seeds start a hair apart, then go
// their own ways; one seed always takes the same path.
TEST(Lorenz, NeighbouringSeedsStartCloseAndDriftApart) {
  Lorenz third = Lorenz::make(3), again = Lorenz::make(3), fourth = Lorenz::make(4);
  float first_gap = 0.0f;
  float later_gap = 0.0f;
  for (int i = 0; i < 3000; ++i) {
    const Taps a = third.step(kDt, 10.0f, 0.5f, 0.5f);
    ASSERT_EQ(again.step(kDt, 10.0f, 0.5f, 0.5f), a) << "step " << i;
    const Taps b = fourth.step(kDt, 10.0f, 0.5f, 0.5f);
    float gap = 0.0f;
    for (std::size_t k = 0; k < a.size(); ++k) gap = std::max(gap, std::fabs(a[k] - b[k]));
    if (i == 0) first_gap = gap;
    if (i >= 2000) later_gap = std::max(later_gap, gap);
  }
  EXPECT_GT(first_gap, 0.0f);
  EXPECT_LT(first_gap, 0.001f);
  EXPECT_GT(later_gap, 0.5f);
}

TEST(Lorenz, SubstepsPerStep) {
  struct Case {
    float hz;
    uint64_t n;
  };
  const Case cases[] = {{0.0f, 1}, {0.5f, 1}, {1.0f, 2},  // T = 0.002 formed in 32 bits lies just above
                        {10.0f, 11}, {40.0f, 32}, {1e6f, 32}, {kInf, 32}};
  for (const Case& c : cases) EXPECT_EQ(Lorenz::substeps(kDt, c.hz), c.n) << "hz = " << c.hz;
}

TEST(Lorenz, AtRateZeroStaysButItsSpeedApproachesTheDerivative) {
  Lorenz l = Lorenz::make(3);
  const double rho = 26.0 * 0.5 + 14.0, beta = 3.0 * 0.5f + 1.2;
  const double dx = 10.0 * (1.0 - 1.03), dy = 1.03 * (rho - 1.0) - 1.0, dz = 1.03 - beta;
  const double v = std::sqrt(dx * dx + dy * dy + dz * dz);
  std::array<float, 4> t{};
  for (int i = 0; i < 1000; ++i) t = l.step(kDt, 0.0f, 0.5f, 0.5f);
  EXPECT_EQ(l.x, 1.03);
  EXPECT_EQ(l.y, 1.0);
  EXPECT_EQ(l.z, 1.0);
  EXPECT_NEAR(l.speed, v, 1e-9);
  EXPECT_FLOAT_EQ(t[0], static_cast<float>(1.03 / 20.0));
  EXPECT_FLOAT_EQ(t[1], static_cast<float>(1.0 / 27.0));
  EXPECT_FLOAT_EQ(t[2], static_cast<float>((1.0 - rho) / rho));
  EXPECT_FLOAT_EQ(t[3], static_cast<float>(v / 120.0 - 1.0));
}

TEST(Lorenz, DivergenceResetsToOneOneOne) {
  struct Case {
    const char* name;
    Lorenz start;
  };
  const Case cases[] = {{"beyond 10000", {20000.0, 1.0, 1.0, 3.0}},
                        {"not finite", {std::nan(""), 1.0, 1.0, 3.0}},
                        {"infinite", {1.0, std::numeric_limits<double>::infinity(), 1.0, 3.0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lorenz l = c.start;
    const auto t = l.step(kDt, 1.0f, 0.5f, 0.5f);
    EXPECT_EQ(l.x, 1.0);
    EXPECT_EQ(l.y, 1.0);
    EXPECT_EQ(l.z, 1.0);
    EXPECT_TRUE(std::isfinite(l.speed)) << "the speed starts over when its step diverged";
    for (float v : t) EXPECT_TRUE(std::isfinite(v));
  }
}

TEST(Lorenz, FiniteSpeedOfADivergedStepIsKept) {
  // Reset by |x| > 10000 with a finite derivative: the speed still takes it in.
  Lorenz l{20000.0, 1.0, 1.0, 0.0};
  l.step(kDt, 0.0f, 0.5f, 0.5f);
  EXPECT_GT(l.speed, 0.0);
}

TEST(Lorenz, TapsAreClampedAndHighRatesStayFinite) {
  Lorenz l = Lorenz::make(1);
  for (float hz : {5.0f, 100.0f, 1e5f, kInf}) {
    for (int i = 0; i < 500; ++i) {
      for (float t : l.step(kDt, hz, 1.0f, 0.0f)) {
        ASSERT_GE(t, -1.0f) << "hz = " << hz;
        ASSERT_LE(t, 1.0f) << "hz = " << hz;
      }
    }
  }
}

}  // namespace
}  // namespace lumerand
