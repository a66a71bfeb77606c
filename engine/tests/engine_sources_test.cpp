// The clock work of a call and the sources of a step: tempo, beats per step,
// the running rule and the transport start edge, beat positions, sync lock,
// rate routes, route order, disabled sources, the shapes' landmarks, the post
// chain's smoothing and the bit resolution.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <vector>

#include "engine/engine.hpp"
#include "support/patches.hpp"

namespace lumerand {
namespace {

using test::at_phase;
using test::constant;
using test::patch_of;
using test::signal_output;
using test::source;
using test::synced;
using test::to_output;
using test::to_source;
using K = Shape::Kind;

ClockInfo free_running() { return {}; }
// Tempo alone means a transport at rest; a beat position means it plays.
ClockInfo external(std::optional<double> beats, std::optional<float> tempo) { return {beats, tempo}; }

// The list is emptied before each step, so events of a long run cannot fill it. The same clock is
// handed over each time, so one with a beat position sets the beat back to that position at every
// step; the tests pass such a clock for single steps only.
void run(Engine& engine, int steps, const ClockInfo& clock = {}) {
  EventList events(8192);
  for (int k = 0; k < steps; ++k) {
    events.clear();
    engine.step(1, clock, events);
  }
}

// The taps lie in one flat array, four to a source, so tap 1 of source 2 is entry 9.
float tap(const Engine& engine, std::size_t source, std::size_t t = 0) { return engine.taps()[4 * source + t]; }

// The product is formed in float and widened afterwards, as in the engine. Working in double would
// differ in the last bits and fail the exact comparisons of beats.
double bps_of(float tempo) { return static_cast<double>(tempo / 60.0f * 0.001f); }

// The last field is the tempo left after the choice between clock and patch and the clamp to 20 to
// 999.
struct TempoCase {
  const char* name;
  float patch_tempo;
  std::optional<float> clock_tempo;
  float used;
};

TEST(EngineClock, TakesTheClockTempoOrThePatchTempoClamped) {
  const TempoCase cases[] = {
      {"patch tempo", 120, std::nullopt, 120},
      {"clock tempo wins", 120, 90.0f, 90},
      {"slow clock", 120, 10.0f, 20},
      {"fast clock", 120, 2000.0f, 999},
      {"slow patch", 5, std::nullopt, 20},
      {"infinite patch", INFINITY, std::nullopt, 999},
  };
  for (const TempoCase& c : cases) {
    Engine engine(patch_of({}, {}, {}, c.patch_tempo));
    EventList events(16);
    engine.step(3, external(std::nullopt, c.clock_tempo), events);
    const double bps = bps_of(c.used);
    // The engine adds the beat step by step, so the expected value is a sum of three terms; 3 *
    // bps could round differently. The cases with a clock tempo have no beat position, which shows
    // that the beat also advances while the transport rests.
    EXPECT_EQ(engine.beat(), bps + bps + bps) << c.name;
  }
}

TEST(EngineClock, FiveHundredStepsAtTempo120AreOneBeat) {
  Engine engine(patch_of({}));
  // These steps move the beat away from 0, so the result below holds only if restart sets it back.
  run(engine, 77);
  engine.restart();
  run(engine, 500);
  EXPECT_NEAR(engine.beat(), 1.0, 1e-6);
}

TEST(EngineClock, TakesTheBeatPositionFromAPlayingTransport) {
  // A saw synced to 16 beats shows the step's beat: tap = 2 * beat / 16 - 1.
  Source saw = synced(K::Saw, 16.0f);
  saw.spread = 0;
  Engine engine(patch_of({saw}));
  EventList events(16);
  engine.step(4, external(8.0, 120.0f), events);
  const double bps = bps_of(120);
  // The four steps run at 8, 8 + bps, 8 + 2 * bps and 8 + 3 * bps. The taps keep the last of
  // these, while beat() is already the position of the step to come.
  const double last_step_beat = 8.0 + 3.0 * bps;
  EXPECT_EQ(tap(engine, 0), 2.0f * static_cast<float>(last_step_beat / 16.0) - 1.0f);
  EXPECT_EQ(engine.beat(), last_step_beat + bps);

  // n = 0 changes no beat.
  engine.step(0, external(100.0, 120.0f), events);
  // A call without steps takes over neither the position 100 nor any advance.
  EXPECT_EQ(engine.beat(), last_step_beat + bps);
}

struct RunningCase {
  const char* name;
  ClockInfo clock;
  float run;
};

TEST(EngineClock, StopsOnlyWhileAFreshClocksTransportRests) {
  // The transport rests only when a tempo comes without beats. Beats alone count as playing, and
  // with neither value the engine's own clock runs.
  const RunningCase cases[] = {
      {"no external clock", free_running(), 1},
      {"fresh clock, transport stopped", external(std::nullopt, 120.0f), 0},
      {"fresh clock, transport playing", external(4.0, 120.0f), 1},
      {"beats without tempo", external(4.0, std::nullopt), 1},
  };
  for (const RunningCase& c : cases) {
    Engine engine(patch_of({}, {signal_output(Signal::Kind::Run)}));
    run(engine, 1, c.clock);
    EXPECT_EQ(engine.outputs()[0], c.run) << c.name;
  }
}

TEST(EngineClock, ATransportStartRaisesTheResetPulseEvenWithoutSteps) {
  Engine engine(patch_of({}, {signal_output(Signal::Kind::Reset)}));
  run(engine, 20, external(std::nullopt, 120.0f));
  EXPECT_EQ(engine.outputs()[0], 0.0f);

  EventList events(16);
  // The edge is found once per call, before any step, so even a call without steps must keep it
  // for the steps that follow.
  engine.step(0, external(0.0, 120.0f), events);  // the start edge
  engine.step(0, external(0.0, 120.0f), events);  // no second edge
  for (int k = 0; k < 12; ++k) {
    engine.step(1, external(0.002 * k, 120.0f), events);
    // The pulse lasts ten steps: k = 0 to 9 read 1, and 10 and 11 read 0.
    EXPECT_EQ(engine.outputs()[0], k < 10 ? 1.0f : 0.0f) << "step " << k;
  }
  // The engine's own clock makes no edge.
  run(engine, 5);
  run(engine, 3);
  EXPECT_EQ(engine.outputs()[0], 0.0f);
  // A stop and a new start make one.
  run(engine, 1, external(std::nullopt, 120.0f));
  // The start is the change from resting to playing, wherever the position lies, so beat 50 raises
  // the pulse just as beat 0 did.
  run(engine, 1, external(50.0, 120.0f));
  EXPECT_EQ(engine.outputs()[0], 1.0f);
}

// Source 0: constant taps; the others: saws (tap = 2 * phase - 1) whose phase
// tells whether they are locked to the beat.
struct SyncCase {
  const char* name;
  float rough;
  float route_amount;  // 0 means no route
  float route_from_value;
  bool locked;
};

// The lock depends on what the rate routes add up to, not on whether one exists: a route that
// reads 0 leaves the source locked, while 0.01 * 0.5 is enough to free it.
TEST(EngineSources, ASyncedSourceLocksToTheBeatOnlyWithoutRateRoutesAndRough) {
  const SyncCase cases[] = {
      {"plain", 0.0f, 0.0f, 0.0f, true},
      {"rough", 0.01f, 0.0f, 0.0f, false},
      {"rate route reading 0", 0.0f, 1.0f, 0.0f, true},
      {"rate route", 0.0f, 0.01f, 0.5f, false},
  };
  for (const SyncCase& c : cases) {
    Source saw = synced(K::Saw, 1.0f);
    saw.spread = 0;
    saw.rough = c.rough;
    std::vector<Route> routes;
    if (c.route_amount != 0.0f) routes.push_back(to_source(0, 0, 1, Param::Rate, c.route_amount));
    Engine engine(patch_of({constant(c.route_from_value), saw}, {}, routes));
    // Beat 100.25 sets the two outcomes far apart. A locked saw has phase 0.25 and reads 2 * 0.25
    // - 1 = -0.5. A free one has moved 0.002 of a cycle from 0, one beat being 500 steps, and
    // reads -0.996.
    run(engine, 1, external(100.25, 120.0f));
    // Locked: the phase is the beat's; free: it accumulated one step from 0.
    if (c.locked) {
      EXPECT_EQ(tap(engine, 1), -0.5f) << c.name;
    } else {
      EXPECT_NEAR(tap(engine, 1), -0.996f, 1e-3f) << c.name;
    }
  }
}

TEST(EngineSources, ASyncedSourceRunsAtItsBeatLength) {
  Source saw = synced(K::Saw, 1.0f);
  saw.spread = 0;
  Source rough = saw;
  rough.rough = 0.01f;
  Engine engine(patch_of({saw, rough}));
  double beat = 0;
  for (int k = 0; k < 300; ++k) {
    // A step is computed at the beat where it starts, so the value is kept before the sum moves
    // on.
    const double step_beat = beat;
    beat += bps_of(120);
    run(engine, 1);
    ASSERT_NEAR(tap(engine, 0), 2.0f * static_cast<float>(step_beat - std::floor(step_beat)) - 1.0f, 1e-6f);
  }
  // The rough source runs free at nearly the same speed.
  EXPECT_NEAR(tap(engine, 1), tap(engine, 0), 0.01f);
}

TEST(EngineSources, ARateRouteMovesFourOctavesPerUnit) {
  Source saw = source(K::Saw, 1.0f);
  saw.spread = 0;
  Engine plain(patch_of({constant(0.25f), saw}));
  // The route adds 0.25 * 1 units of rate, which is 4 * 0.25 = 1 octave, so 1 Hz becomes 2 Hz.
  // After 100 steps the phases are 0.1 and 0.2.
  Engine doubled(patch_of({constant(0.25f), saw}, {}, {to_source(0, 0, 1, Param::Rate, 1.0f)}));
  run(plain, 100);
  run(doubled, 100);
  EXPECT_NEAR(tap(plain, 1), 2.0f * 0.1f - 1.0f, 1e-5f);
  EXPECT_NEAR(tap(doubled, 1), 2.0f * 0.2f - 1.0f, 1e-5f);
}

// Offsets routed between sources show whose taps a route reads: a source
// with depth 0 reads back exactly the sum of its offset routes.
TEST(EngineSources, EarlierSourcesAreHeardNowLaterOnesAndItselfAStepLate) {
  Source saw = source(K::Saw, 7.0f);
  Source self = constant(0.1f);
  // Sources are computed in index order within a step, so a route from a lower index finds a
  // finished value and one from the same or a higher index finds what the last step left.
  const std::vector<Route> routes = {
      to_source(5, 0, 0, Param::Offset),  // source 0 reads source 5: previous step
      to_source(0, 0, 6, Param::Offset),  // source 6 reads source 0: this step
      to_source(7, 0, 7, Param::Offset),  // source 7 reads itself: previous step
  };
  Engine engine(patch_of({constant(0), constant(0), constant(0), constant(0), constant(0), saw, constant(0),
                          self},
                         {}, routes));
  // Before the first step the taps are 0, and that is what source 0 reads in step 1.
  float previous_saw = 0.0f;
  for (int k = 1; k <= 50; ++k) {
    run(engine, 1);
    ASSERT_NEAR(tap(engine, 0), previous_saw, 1e-6f) << "step " << k;
    ASSERT_NEAR(tap(engine, 6), tap(engine, 0), 1e-6f) << "step " << k;
    previous_saw = tap(engine, 5);
  }
  // The self-route integrates: 0.1 more every step.
  EXPECT_NEAR(tap(engine, 7), 5.0f, 1e-4f);
}

TEST(EngineSources, ADisabledSourceReadsZeroAndStandsStill) {
  Source saw = source(K::Saw, 1.0f);
  saw.spread = 0;
  saw.rough = 1.0f;  // its wander must not advance either
  Engine engine(patch_of({saw}));
  // This engine runs the same source without the pause and gives the reference values.
  Engine never_paused(patch_of({saw}));
  run(engine, 100);
  run(never_paused, 100);

  saw.enabled = false;
  engine.set_patch(patch_of({saw}));
  for (int k = 0; k < 3000; ++k) {
    run(engine, 1);
    // All 64 taps are compared, so the places without a source must read 0 as well.
    ASSERT_EQ(engine.taps(), (std::array<float, 64>{}));
  }
  saw.enabled = true;
  engine.set_patch(patch_of({saw}));
  for (int k = 0; k < 2000; ++k) {
    run(engine, 1);
    run(never_paused, 1);
    // Exact equality over 2000 steps needs the phase, the random state behind rough and the
    // smoothing to have stood still for all 3000 disabled steps. It also needs set_patch to keep
    // the state of a source across both changes.
    ASSERT_EQ(engine.taps(), never_paused.taps()) << "step " << k;
  }
}

// The field tp is the phase the shape is read at in the first step, a and b are its two
// parameters, and the expected value is that of tap 0.
struct LandmarkCase {
  const char* name;
  K kind;
  float tp;
  float a;
  float b;
  float expected;
};

TEST(EngineShapes, Landmarks) {
  // The curved cases raise the ramp to the fourth power: halfway up, 0.5 becomes 0.0625, which
  // reads 2 * 0.0625 - 1 = -0.875. The square's high part excludes its end, so with a = 0.5 phase
  // 0.5 is already low.
  const LandmarkCase cases[] = {
      {"sine peak", K::Sine, 0.25f, 0.5f, 0.0f, 1.0f},
      {"sine trough", K::Sine, 0.75f, 0.5f, 0.0f, -1.0f},
      {"sine folded peak", K::Sine, 0.25f, 0.5f, 1.0f, 1.0f},
      {"sine folded zero crossing", K::Sine, 0.0f, 0.5f, 1.0f, 0.0f},
      {"sine leaned: peak at a / 2", K::Sine, 0.1f, 0.2f, 0.0f, 1.0f},
      {"triangle start", K::Triangle, 0.0f, 0.5f, 0.5f, 0.0f},
      {"triangle top", K::Triangle, 0.25f, 0.5f, 0.5f, 1.0f},
      {"triangle bottom", K::Triangle, 0.75f, 0.5f, 0.5f, -1.0f},
      {"triangle curved", K::Triangle, 0.0f, 0.5f, 1.0f, 2.0f * 0.0625f - 1.0f},
      {"saw", K::Saw, 0.25f, 0.5f, 0.0f, -0.5f},
      {"saw curved", K::Saw, 0.5f, 1.0f, 0.0f, 2.0f * 0.0625f - 1.0f},
      {"saw two levels, low", K::Saw, 0.25f, 0.5f, 1.0f, -1.0f},
      {"saw two levels, high", K::Saw, 0.75f, 0.5f, 1.0f, 1.0f},
      {"square high", K::Square, 0.25f, 0.5f, 0.0f, 1.0f},
      {"square low from the middle", K::Square, 0.5f, 0.5f, 0.0f, -1.0f},
      {"square narrow", K::Square, 0.3f, 0.2f, 0.0f, -1.0f},
      {"square soft edge", K::Square, 0.05f, 0.5f, 1.0f, 0.5f},
      {"square soft, falling edge", K::Square, 0.55f, 0.5f, 1.0f, -0.5f},
      {"morph at 1 is the sine", K::Morph, 0.1f, 1.0f, 0.5f, std::sin(6.28318530717958647692f * 0.1f)},
      {"morph at 0.5 is the square", K::Morph, 0.7f, 0.5f, 0.5f, -1.0f},
      {"morph at 1/3 is the saw", K::Morph, 0.75f, 1.0f / 3.0f, 0.5f, 0.5f},
  };
  for (const LandmarkCase& c : cases) {
    Engine engine(patch_of({at_phase(c.kind, c.tp, c.a, c.b)}));
    run(engine, 1);
    EXPECT_NEAR(tap(engine, 0), c.expected, 1e-6f) << c.name;
  }
}

// The distinct tap values of a source over 2000 steps, to 1e-4. (Without a
// smoothing time the post chain still computes last + (new - last) x 1, which
// can differ from the new value in its last bits.)
std::set<float> values_of(Source s) {
  Engine engine(patch_of({s}));
  std::set<float> seen;
  for (int k = 0; k < 2000; ++k) {
    run(engine, 1);
    // All four taps go into one set, so a source whose taps differ counts the values of each.
    for (std::size_t t = 0; t < 4; ++t) seen.insert(std::round(tap(engine, 0, t) * 1e4f) / 1e4f);
  }
  return seen;
}

TEST(EngineShapes, SawStepsInto2To16Levels) {
  Source saw = source(K::Saw);
  saw.b = 1.0f;
  EXPECT_EQ(values_of(saw), (std::set<float>{-1.0f, 1.0f}));
  saw.b = 0.02f;
  // The number of levels falls as b grows: 16 at 0.02 and 2 at 1. Just below 0.02 the steps end
  // and the saw is smooth, which the count above 100 shows.
  EXPECT_EQ(values_of(saw).size(), 16u);
  saw.b = 0.019f;
  EXPECT_GT(values_of(saw).size(), 100u);
}

TEST(EngineShapes, MorphBetweenStepsAndRandomStepsIsHalfway) {
  // N = round(14 * 0.5 + 2) = 9 steps; at tp = 0.3 step 2 of 9.
  Engine engine(patch_of({at_phase(K::Morph, 0.3f, 0.75f, 0.5f)}));
  run(engine, 1);
  // Phase 0.3 of nine steps is 2.7, so step 2 is current, and 2 / 8 of the way from -1 to 1 is
  // -0.5.
  const float steps = 2.0f / 8.0f * 2.0f - 1.0f;
  // The random levels of a source are seeded by its index, so the state made for 0 holds the same
  // points as source 0 in the engine.
  const float random_step = State::make(0).points[2];
  EXPECT_NEAR(tap(engine, 0), steps * 0.5f + random_step * 0.5f, 1e-6f);
}

struct DrawnCase {
  const char* name;
  std::vector<float> table;
  float tp;
  float a;
  float b;
  float expected;
};

TEST(EngineShapes, DrawnTablesGlideAndWrapAround) {
  // Two points split the cycle into two segments of 0.5, the second leading back to the first
  // point. The glide fills the last 2 * a of a segment: with a = 0.2 it starts at 0.6 of the
  // segment, so phase 0.4, which is 0.8 of the segment, is halfway up and reads 0, while phase
  // 0.25 still holds -1. An empty table reads as 0, and with b = 1 that 0 goes to the upper of two
  // levels.
  const DrawnCase cases[] = {
      {"straight halfway", {-1.0f, 1.0f}, 0.25f, 0.5f, 0.0f, 0.0f},
      {"cyclic: last to first", {-1.0f, 1.0f}, 0.75f, 0.5f, 0.0f, 0.0f},
      {"held", {-1.0f, 1.0f}, 0.25f, 0.0f, 0.0f, -1.0f},
      {"short ramp at the end", {-1.0f, 1.0f}, 0.4f, 0.2f, 0.0f, 0.0f},
      {"before the ramp", {-1.0f, 1.0f}, 0.25f, 0.2f, 0.0f, -1.0f},
      {"cosine", {-1.0f, 1.0f}, 0.125f, 1.0f, 0.0f, -1.0f + 2.0f * (0.5f - 0.5f * std::cos(3.14159265f * 0.25f))},
      {"clamped", {3.0f}, 0.5f, 0.5f, 0.0f, 1.0f},
      {"empty", {}, 0.5f, 0.5f, 0.0f, 0.0f},
      {"empty, stepped", {}, 0.5f, 0.5f, 1.0f, 1.0f},
  };
  for (const DrawnCase& c : cases) {
    Source s = at_phase(K::Drawn, c.tp, c.a, c.b);
    s.shape.table = c.table;
    Engine engine(patch_of({s}));
    run(engine, 1);
    EXPECT_NEAR(tap(engine, 0), c.expected, 1e-5f) << c.name;
  }
}

TEST(EngineShapes, RandomShapesStartFromTheirSeededLevels) {
  Engine engine(patch_of({at_phase(K::SampleHold, 0.3f, 1.0f, 0.0f), at_phase(K::SmoothRandom, 0.0f, 1.0f, 1.0f)}));
  run(engine, 1);
  // The first reading comes from the seeded pair itself: sampleHold stands on its target level,
  // and smoothRandom at phase 0 has not yet left its start level.
  EXPECT_EQ(tap(engine, 0), State::make(0).pairs[0].to);
  EXPECT_EQ(tap(engine, 1), State::make(1).pairs[0].from);
}

// A sampleHold with chance 0 never moves; with chance 1 it moves at each wrap.
TEST(EngineShapes, SampleHoldChanceDecidesWhetherAWrapMoves) {
  Source s = source(K::SampleHold, 5.0f);
  s.spread = 0;
  s.a = 0.0f;
  EXPECT_EQ(values_of(s).size(), 4u);  // the four start levels
  s.a = 1.0f;
  // Ten cycles fit into 2000 steps at 5 Hz, but the tenth wrap may fall on either side of the last
  // step. Nine wraps are sure, each with a new level for four taps, besides the four start levels.
  EXPECT_GE(values_of(s).size(), 4u + 4u * 9u);
}

TEST(EngineShapes, CvInScalesInvertsRectifiesAndSlews) {
  Source cv = source(K::CvIn);
  // Channels count from 0, so this reads the third entry of the inputs below.
  cv.shape.channel = 2;
  cv.a = 0.0f;
  cv.b = 1.0f;  // gain 4
  Source slow = cv;
  slow.b = 0.0f;  // gain 1/4
  slow.a = 0.05f;  // slew over 0.1 s
  Engine engine(patch_of({cv, slow}));
  const std::vector<float> inputs = {0, 0, -0.2f};
  engine.set_inputs(inputs);
  run(engine, 1);
  // The four taps show one input in four ways: scaled, -0.2 * 4 = -0.8, then inverted, rectified
  // and slewed.
  EXPECT_EQ(tap(engine, 0, 0), -0.8f);
  EXPECT_EQ(tap(engine, 0, 1), 0.8f);
  EXPECT_EQ(tap(engine, 0, 2), 0.8f);
  EXPECT_EQ(tap(engine, 1, 0), -0.05f);
  const float c = 1.0f - std::exp(-0.001f / 0.1f);
  // The slewed tap starts from 0, not from the first input, and covers the fraction c, about
  // 0.00995, of the way to -0.05 in one step.
  EXPECT_NEAR(tap(engine, 1, 3), -0.05f * c, 1e-7f);
  const std::vector<float> loud = {0, 0, 1.0f};
  engine.set_inputs(loud);
  run(engine, 1);
  // This is the second step, where the post chain adds the difference to the last value and may be
  // off in the last bits, so the comparison allows a small rounding error.
  EXPECT_FLOAT_EQ(tap(engine, 0, 0), 1.0f);  // 4 x 1 clamped
}

TEST(EngineShapes, BitsReduceTheLevels) {
  Source s = source(K::Sine);
  s.bits = 1;
  // One bit gives two levels, the ends of the range. The unipolar case below has its ends at 0 and
  // 1, so the levels follow the range in use.
  EXPECT_EQ(values_of(s), (std::set<float>{-1.0f, 1.0f}));
  s.unipolar = true;
  EXPECT_EQ(values_of(s), (std::set<float>{0.0f, 1.0f}));
  s.bits = 3;
  EXPECT_EQ(values_of(s).size(), 8u);
  s.unipolar = false;
  s.bits = 24;
  Source plain = s;
  plain.bits = 0;
  Engine wide(patch_of({s}));
  Engine unreduced(patch_of({plain}));
  for (int k = 0; k < 1000; ++k) {
    run(wide, 1);
    run(unreduced, 1);
    // At 24 bits the value must pass through unchanged, to the last bit, just as with bits at 0,
    // which means no reduction.
    ASSERT_EQ(wide.taps(), unreduced.taps()) << "step " << k;
  }
}

TEST(EngineShapes, DepthOffsetAndUnipolarShapeTheSwing) {
  Source s = at_phase(K::Square, 0.1f);  // raw 1
  s.unipolar = true;
  s.depth = -0.5f;
  s.offset = 0.25f;
  Engine engine(patch_of({s}));
  run(engine, 1);
  // The order is unipolar, depth, offset: 1 maps to (1 + 1) / 2 = 1, times -0.5 is -0.5, plus 0.25
  // is -0.25. Taking the depth before the unipolar mapping would give 0.5.
  EXPECT_EQ(tap(engine, 0), -0.25f);
}

TEST(EngineSmoothing, GlidesAfterTheFirstStepAndStartsAfreshAfterARestart) {
  Source s = constant(0.0f);
  s.smooth = 0.1f;
  Engine engine(patch_of({s}));
  run(engine, 1);
  EXPECT_EQ(tap(engine, 0), 0.0f);

  s.offset = 1.0f;
  // The new patch keeps the smoothed value 0, so the tap glides from there towards 1 and does not
  // jump.
  engine.set_patch(patch_of({s}));
  run(engine, 1);
  const float c = 1.0f - std::exp(-0.001f / 0.1f);
  EXPECT_NEAR(c, 0.00995f, 1e-5f);
  EXPECT_EQ(tap(engine, 0), 0.0f + (1.0f - 0.0f) * c);

  engine.restart();
  s.offset = 0.5f;
  engine.set_patch(patch_of({s}));
  run(engine, 1);
  // Without the fresh start the tap would have glided on from about 0.00995 and reached only about
  // 0.0148.
  EXPECT_EQ(tap(engine, 0), 0.5f);  // the first step after a restart is not smoothed
}

TEST(EngineSmoothing, ASmoothRouteAddsTwoSecondsPerUnit) {
  // smooth 0 plus a route of 0.05 gives 0.1 s.
  Source s = constant(0.0f);
  Engine engine(patch_of({constant(0.05f), s}, {}, {to_source(0, 0, 1, Param::Smooth)}));
  // This step is not smoothed and only sets the starting value 0. The glide to 1 can be measured
  // from the second step on.
  run(engine, 1);
  Source raised = s;
  raised.offset = 1.0f;
  engine.set_patch(patch_of({constant(0.05f), raised}, {}, {to_source(0, 0, 1, Param::Smooth)}));
  run(engine, 1);
  // The route adds 0.05 * 2 = 0.1 s, so one step covers 1 - exp(-0.01), about 0.00995, of the way
  // from 0 to 1.
  EXPECT_EQ(tap(engine, 1), 1.0f - std::exp(-0.001f / 0.1f));
}

TEST(EngineSources, ANonFinitePhasePropagatesAsNaN) {
  Source s = source(K::Sine);
  // The infinite offset of source 0 becomes the phase of the sine, and the sine's tap feeds the
  // output, so the route crosses both stages in one step.
  Engine engine(patch_of({constant(INFINITY), s}, {test::cc_output(0)}, {to_output(1, 0, 0), to_source(0, 0, 1, Param::Phase)}));
  run(engine, 3);
  EXPECT_TRUE(std::isnan(tap(engine, 1)));
  // The limit to 0 to 1 does not turn a NaN into a number; the stored output stays NaN.
  EXPECT_TRUE(std::isnan(engine.outputs()[0]));
}

}  // namespace
}  // namespace lumerand
