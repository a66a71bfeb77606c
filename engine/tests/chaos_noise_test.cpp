// Value noise and the drift, flow and spin noise fields.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "chaos/chaos.hpp"
#include "chaos/taps.hpp"

namespace lumerand {
namespace {

// Checks value noise against a separately written lattice hash, then the three noise motions that
// read it: 0 is drift, 1 flow and 2 spin. The motion tests step a NoiseField directly and inspect
// its time, offsets or taps, and the last one runs a Chaos beside an equal raw field to isolate
// the clamping. Several expectations are exact, so they depend on the order of float operations as
// well as on the formula.
constexpr float kDt = 0.001f;

// The lattice value of an integer point, from the hashing rule written out
// independently of the generator.
float lattice_value(int32_t i, int32_t j, int32_t k) {
  // Casting to unsigned first makes negative coordinates and overflowing products wrap modulo
  // 2^32, which is well defined; -1 becomes 0xFFFFFFFF.
  uint32_t h = (static_cast<uint32_t>(i) * 0x8DA6B343u) ^ (static_cast<uint32_t>(j) * 0xD8163841u) ^
               (static_cast<uint32_t>(k) * 0xCB1AB31Fu);
  h ^= h >> 13;
  h *= 0x5BD1E995u;
  h ^= h >> 15;
  // The low 16 bits map 0 to -1 and 65535 to exactly 1.
  return static_cast<float>(h & 0xFFFFu) / 32767.5f - 1.0f;
}

TEST(ValueNoise, KnownLatticeValues) {
  // At the origin all products are 0 and the mixing keeps 0, which maps to -1.
  EXPECT_EQ(value_noise(0.0f, 0.0f, 0.0f), -1.0f);
  EXPECT_NEAR(value_noise(1.0f, 0.0f, 0.0f), 0.20006f, 1e-5f);
}

TEST(ValueNoise, IntegerPointsReturnTheirLatticeValue) {
  struct Point {
    int32_t x, y, z;
  };
  const Point points[] = {{1, 0, 0},  {0, 1, 0},     {0, 0, 1},   {-1, -1, -1},
                          {7, -3, 12}, {-250, 4, 99}, {100000, 2, -77}};
  for (const Point& p : points) {
    SCOPED_TRACE(testing::Message() << p.x << "," << p.y << "," << p.z);
    // Exact equality holds because each of these integers fits a float without rounding and a
    // fraction of 0 leaves no share for other lattice points.
    EXPECT_EQ(value_noise(static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)),
              lattice_value(p.x, p.y, p.z));
  }
}

TEST(ValueNoise, HalfwayBetweenTwoLatticePointsIsTheirMean) {
  // The fade of 1/2 is exactly 1/2, so the midpoint on an edge is the mean.
  EXPECT_FLOAT_EQ(value_noise(0.5f, 0.0f, 0.0f), (lattice_value(0, 0, 0) + lattice_value(1, 0, 0)) / 2.0f);
  EXPECT_FLOAT_EQ(value_noise(3.0f, -2.0f, 4.5f),
                  (lattice_value(3, -2, 4) + lattice_value(3, -2, 5)) / 2.0f);
}

TEST(ValueNoise, SmoothAndBoundedAcrossCells) {
  float previous = value_noise(-3.0f, 0.3f, 1.7f);
  for (int i = 1; i <= 6000; ++i) {
    // Computed from i instead of adding 0.001 each time, so rounding errors don't pile up over
    // 6000 steps. The sweep crosses several whole x values, where a bad join between cells would
    // show as a jump.
    const float x = -3.0f + static_cast<float>(i) * 0.001f;
    const float v = value_noise(x, 0.3f, 1.7f);
    ASSERT_GE(v, -1.0f);
    ASSERT_LE(v, 1.0f);
    ASSERT_LT(std::fabs(v - previous), 0.01f) << "jump at x = " << x;
    previous = v;
  }
}

TEST(ValueNoise, OutOfRangeCoordinatesSaturate) {
  // Beyond the 32-bit range the lattice index saturates (no overflow) and the
  // fraction is 0, so the result is the extreme lattice point's value.
  EXPECT_EQ(value_noise(1e30f, 0.0f, 0.0f), lattice_value(std::numeric_limits<int32_t>::max(), 0, 0));
  EXPECT_EQ(value_noise(0.0f, -1e30f, 0.0f), lattice_value(0, std::numeric_limits<int32_t>::min(), 0));
  EXPECT_TRUE(std::isnan(value_noise(std::nanf(""), 0.0f, 0.0f)));
}

TEST(TapDirections, FourQuarterTurnsFromPointFour) {
  // Tap 0 is (cos 0.4, sin 0.4), and each further tap turns (x, y) into (-y, x).
  const float expected[4][2] = {
      {0.9210610f, 0.3894183f}, {-0.3894184f, 0.9210610f}, {-0.9210609f, -0.3894185f}, {0.3894185f, -0.9210610f}};
  const auto& u = tap_directions();
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(u[k].x, expected[k][0], 1e-7f) << "tap " << k;
    EXPECT_NEAR(u[k].y, expected[k][1], 1e-7f) << "tap " << k;
  }
}

TEST(NoiseField, OriginsPerSeed) {
  struct Case {
    uint32_t seed;
    float x, y;
  };
  // The values fit x = 0.3 + 1.7 · (seed mod 7) and y = 0.6 + 2.3 · (seed mod 5). Seed 7 wraps x
  // alone, and 35 wraps both.
  const Case cases[] = {{1, 2.0f, 2.9f}, {2, 3.7f, 5.2f}, {7, 0.3f, 5.2f}, {35, 0.3f, 0.6f}};
  for (uint8_t motion = 0; motion < 3; ++motion) {
    for (const Case& c : cases) {
      const NoiseField f = NoiseField::make(motion, c.seed);
      EXPECT_EQ(f.motion, motion);
      EXPECT_FLOAT_EQ(f.origin_x, c.x) << "seed " << c.seed;
      EXPECT_FLOAT_EQ(f.origin_y, c.y) << "seed " << c.seed;
      EXPECT_EQ(f.offset_x, 0.0f);
      EXPECT_EQ(f.offset_y, 0.0f);
      EXPECT_EQ(f.time, 0.0);
    }
  }
}

TEST(NoiseField, TimeAdvancesPerMotion) {
  // time += increment formed in 32-bit floats: drift dt·hz·(2.7a + 0.3),
  // flow 0.15·hz·dt, spin dt·hz·b·1.5.
  const float hz = 2.0f, a = 0.5f, b = 0.4f;
  NoiseField drift = NoiseField::make(0, 1), flow = NoiseField::make(1, 1), spin = NoiseField::make(2, 1);
  drift.step(kDt, hz, a, b, 0.5f, 0.0f);
  flow.step(kDt, hz, a, b, 0.5f, 0.0f);
  spin.step(kDt, hz, a, b, 0.5f, 0.0f);
  // The increments are 0.0033, 0.0003 and 0.0012. Each is rounded as a float and only then
  // widened, so regrouping the factors could break the exact match.
  EXPECT_EQ(drift.time, static_cast<double>(kDt * (hz * (2.7f * a + 0.3f))));
  EXPECT_EQ(flow.time, static_cast<double>(0.15f * hz * kDt));
  EXPECT_EQ(spin.time, static_cast<double>(kDt * (hz * b * 1.5f)));
}

TEST(NoiseField, DriftTimeWrapsAt100000) {
  NoiseField f = NoiseField::make(0, 1);
  // Time has to be a double here: near 100000 floats lie about 0.008 apart, and adding 0.003 would
  // change nothing.
  f.time = 99999.999;
  f.step(kDt, 1.0f, 1.0f, 0.0f, 0.5f, 0.0f);  // + 0.003
  EXPECT_NEAR(f.time, 0.002, 1e-6);
}

TEST(NoiseField, FlowSlidesAgainstItsDirectionAndResetsFarAway) {
  NoiseField f = NoiseField::make(1, 1);
  f.step(kDt, 10.0f, 0.5f, 0.0f, 0.5f, 0.0f);  // direction +x
  EXPECT_FLOAT_EQ(f.offset_x, -0.01f);
  EXPECT_NEAR(f.offset_y, 0.0f, 1e-9f);
  f.step(kDt, 10.0f, 0.5f, 0.25f, 0.5f, 0.0f);  // direction +y
  EXPECT_NEAR(f.offset_y, -0.01f, 1e-8f);

  // The next slide of -0.01 takes x past -10000. Both offsets then return to 0, although y is
  // still only about -0.01.
  f.offset_x = -9999.999f;
  f.step(kDt, 10.0f, 0.5f, 0.0f, 0.5f, 0.0f);
  EXPECT_EQ(f.offset_x, 0.0f);
  EXPECT_EQ(f.offset_y, 0.0f);
  EXPECT_GT(f.time, 0.0);  // time keeps running
}

TEST(NoiseField, SpinAtSpreadZeroReadsOnePointForAllTaps) {
  NoiseField f = NoiseField::make(2, 4);
  for (int i = 0; i < 50; ++i) {
    const auto t = f.step(kDt, 3.0f, 0.7f, 0.6f, 0.0f, static_cast<float>(i) * 0.02f);
    EXPECT_EQ(t[0], t[1]);
    EXPECT_EQ(t[0], t[2]);
    EXPECT_EQ(t[0], t[3]);
  }
}

TEST(NoiseField, AtRateZeroDriftAndFlowHoldStill) {
  for (uint8_t motion : {uint8_t{0}, uint8_t{1}}) {
    NoiseField f = NoiseField::make(motion, 3);
    // Rate 0 adds nothing to time or offsets, so this first result must repeat exactly.
    const auto first = f.step(kDt, 0.0f, 0.3f, 0.8f, 0.6f, 0.0f);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(f.step(kDt, 0.0f, 0.3f, 0.8f, 0.6f, 0.0f), first);
  }
}

TEST(NoiseField, ChaosClampsTheTapsButLetsNanThrough) {
  // spin's gain 2.2 lets raw values pass ±1; Chaos clamps them.
  Chaos chaos = Chaos::make(ChaosKind::Spin, 5);
  NoiseField raw = NoiseField::make(2, 5);
  Xorshift32 rng(1);
  bool beyond_one = false;
  for (int i = 0; i < 2000; ++i) {
    const float phase = static_cast<float>(i) / 2000.0f;
    // Both fields have the same seed and must be stepped together with equal arguments, or their
    // times would drift apart.
    const auto expected = raw.step(kDt, 4.0f, 1.0f, 1.0f, 1.0f, phase);
    const auto taps = chaos.step(rng, kDt, 4.0f, 1.0f, 1.0f, 1.0f, phase);
    for (int k = 0; k < 4; ++k) {
      // Without a raw value past ±1 the comparison below would also pass if nothing were clamped.
      beyond_one = beyond_one || std::fabs(expected[k]) > 1.0f;
      ASSERT_EQ(taps[k], std::fmin(std::fmax(expected[k], -1.0f), 1.0f));
    }
  }
  EXPECT_TRUE(beyond_one) << "the sweep never reached a raw value beyond ±1";

  // The fmin/fmax pair above would turn NaN into -1, since both functions return the other
  // operand, so it can't stand for the expected value here.
  const auto nan_taps = chaos.step(rng, kDt, 1.0f, 0.5f, 0.5f, 0.5f, std::nanf(""));
  for (float t : nan_taps) EXPECT_TRUE(std::isnan(t));
}

}  // namespace
}  // namespace lumerand
