// Property sweeps: every shape and every generator kind stays finite and
// within -1 ... 1 over random controls a and b, spreads and rates, including
// the edges 0 and 1 and rates from standstill to audio rate.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "chaos/chaos.hpp"
#include "engine/engine.hpp"
#include "engine/shapes.hpp"
#include "support/patches.hpp"

namespace lumerand {
namespace {

using K = Shape::Kind;

// Random controls and rates from a fixed seed, with the edges of each range
// drawn often enough to be met.
class Draws {
 public:
  explicit Draws(uint32_t seed) : gen_(seed) {}

  float unit() {
    const float u = std::uniform_real_distribution<float>(0.0f, 1.0f)(gen_);
    const int edge = std::uniform_int_distribution<int>(0, 9)(gen_);
    return edge == 0 ? 0.0f : edge == 1 ? 1.0f : u;
  }
  float signed_unit() { return 2.0f * unit() - 1.0f; }
  // 0, or log-uniform from 0.001 to 2000 Hz.
  float hz() {
    if (std::uniform_int_distribution<int>(0, 9)(gen_) == 0) return 0.0f;
    return std::pow(10.0f, std::uniform_real_distribution<float>(-3.0f, 3.3f)(gen_));
  }
  int pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(gen_); }

 private:
  std::mt19937 gen_;
};

bool in_range(float v) { return std::isfinite(v) && v >= -1.0f && v <= 1.0f; }

TEST(PropertySweep, PeriodicShapesStayFiniteAndInRange) {
  Draws draw(11);
  for (int trial = 0; trial < 2000; ++trial) {
    const float a = draw.unit();
    const float b = draw.unit();
    shapes::ShapeSetup plain = shapes::ShapeSetup::make(a, b);
    shapes::ShapeSetup tri = plain, saw = plain, morph = plain;
    tri.prepare_triangle();
    saw.prepare_saw();
    morph.prepare_morph();
    shapes::MorphPoints points{};
    for (float& p : points) p = draw.signed_unit();
    std::vector<float> table(static_cast<std::size_t>(draw.pick(9)));
    for (float& e : table) e = draw.signed_unit();
    for (int i = 0; i < 50; ++i) {
      const float tp = i == 0 ? 0.0f : draw.unit() * 0.99999994f;  // 0 <= tp < 1
      SCOPED_TRACE(testing::Message() << "a " << a << " b " << b << " tp " << tp);
      ASSERT_TRUE(in_range(shapes::sine(tp, plain)));
      ASSERT_TRUE(in_range(shapes::triangle(tp, tri)));
      ASSERT_TRUE(in_range(shapes::saw(tp, saw)));
      ASSERT_TRUE(in_range(shapes::square(tp, plain)));
      ASSERT_TRUE(in_range(shapes::morph(tp, morph, points)));
      ASSERT_TRUE(in_range(shapes::drawn(tp, plain, table)));
      ASSERT_TRUE(in_range(shapes::levels(draw.signed_unit(), plain.levels)));
    }
  }
}

TEST(PropertySweep, EveryChaosKindStaysFiniteAndInRange) {
  Draws draw(23);
  for (const ChaosKind kind : kChaosKinds) {
    for (int trial = 0; trial < 20; ++trial) {
      Chaos chaos = Chaos::make(kind, static_cast<uint32_t>(trial + 1));
      Xorshift32 rng(0x2545F491u);
      float phase = 0.0f;
      for (int block = 0; block < 6; ++block) {
        // New controls every 50 steps, so a generator also meets jumps.
        const float hz = draw.hz(), a = draw.unit(), b = draw.unit(), spread = draw.unit();
        for (int k = 0; k < 50; ++k) {
          phase = std::fmod(phase + hz * 0.001f, 1.0f);
          const Taps taps = chaos.step(rng, 0.001f, hz, a, b, spread, phase);
          for (const float t : taps) {
            ASSERT_TRUE(in_range(t)) << "kind " << static_cast<int>(kind) << " hz " << hz << " a " << a << " b " << b
                                     << " spread " << spread << " tap " << t;
          }
        }
      }
    }
  }
}

// Through the whole engine: a patch of random sources of every shape (free
// and synced rates, rough, random CV inputs) with depth 1 and no offset keeps
// every tap finite and within -1 ... 1.
TEST(PropertySweep, EngineTapsOfEveryShapeStayFiniteAndInRange) {
  const K kinds[] = {K::Sine,  K::Triangle, K::Saw,      K::Square, K::SampleHold, K::SmoothRandom, K::Morph,
                     K::Drawn, K::Field,    K::Pendulum, K::Lorenz, K::CvIn,       K::Wander};
  const Motion motions[] = {Motion::Drift, Motion::Flow, Motion::Spin, Motion::Rain, Motion::Wave, Motion::Cells};
  Draws draw(37);
  for (int trial = 0; trial < 12; ++trial) {
    std::vector<Source> sources;
    for (std::size_t i = 0; i < Engine::kSources; ++i) {
      Source s = test::source(kinds[(static_cast<std::size_t>(trial) + i) % std::size(kinds)], draw.hz());
      s.shape.motion = motions[draw.pick(6)];
      s.shape.channel = static_cast<uint8_t>(draw.pick(34));
      for (int e = draw.pick(6); e > 0; --e) s.shape.table.push_back(draw.signed_unit());
      if (draw.pick(4) == 0) {
        s.rate.mode = Rate::Mode::Sync;
        s.rate.beats = draw.unit() * 8.0f;
      }
      s.a = draw.unit();
      s.b = draw.unit();
      s.spread = draw.unit();
      s.phase = draw.unit();
      s.rough = draw.unit();
      sources.push_back(s);
    }
    Engine engine(test::patch_of(sources));
    std::vector<float> inputs(Engine::kInputs);
    for (float& v : inputs) v = 2.0f * draw.signed_unit();
    engine.set_inputs(inputs);
    EventList events(8192);
    for (int k = 0; k < 400; ++k) {
      engine.step(1, ClockInfo{}, events);
      for (std::size_t t = 0; t < Engine::kTaps; ++t) {
        ASSERT_TRUE(in_range(engine.taps()[t])) << "trial " << trial << " step " << k << " tap " << t << " of shape "
                                                 << static_cast<int>(sources[t / kTapsPerSource].shape.kind);
      }
    }
  }
}

}  // namespace
}  // namespace lumerand
