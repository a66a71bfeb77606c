// Patch installation and the operations outside a step: padding and cutting,
// route filtering, generators kept, made or dropped by kind, forgetting sent
// values, the seeding of a source's start state, CV inputs and restart.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "chaos/chaos.hpp"
#include "engine/engine.hpp"
#include "support/patches.hpp"

namespace lumerand {
namespace {

using test::cc_output;
using test::constant;
using test::field;
using test::patch_of;
using test::source;
using test::to_output;
using test::to_source;
using K = Shape::Kind;

TEST(EngineInstall, PadsToSixteenSourcesAndSixtyFourOutputs) {
  Engine engine(patch_of({source(K::Saw, 2.0f), source(K::Square), source(K::Morph)},
                         {cc_output(1, 3), cc_output(2)}));
  const Patch& p = engine.patch();
  ASSERT_EQ(p.sources.size(), 16u);
  ASSERT_EQ(p.outputs.size(), 64u);
  EXPECT_EQ(p.sources[0].shape.kind, K::Saw);
  EXPECT_EQ(p.outputs[0].channel, 3);

  Source filler;  // a disabled free 1 Hz sine with the record's defaults
  filler.enabled = false;
  filler.shape.kind = K::Sine;
  filler.rate = Rate{Rate::Mode::Free, 1.0f, 1.0f};
  for (std::size_t i = 3; i < 16; ++i) EXPECT_EQ(p.sources[i], filler) << "source " << i;

  Output disabled;
  disabled.enabled = false;
  disabled.cc = 16;
  for (std::size_t j = 2; j < 64; ++j) EXPECT_EQ(p.outputs[j], disabled) << "output " << j;
}

TEST(EngineInstall, CutsToTheFirstSixteenSourcesAndSixtyFourOutputs) {
  std::vector<Source> sources;
  for (int i = 0; i < 20; ++i) sources.push_back(source(K::Sine, static_cast<float>(i)));
  std::vector<Output> outputs;
  for (int j = 0; j < 80; ++j) outputs.push_back(cc_output(static_cast<uint8_t>(j)));
  Engine engine(patch_of(sources, outputs));
  ASSERT_EQ(engine.patch().sources.size(), 16u);
  ASSERT_EQ(engine.patch().outputs.size(), 64u);
  EXPECT_EQ(engine.patch().sources[15].rate.hz, 15.0f);
  EXPECT_EQ(engine.patch().outputs[63].cc, 63);
}

TEST(EngineInstall, DropsRoutesOutOfRangeAndKeepsTheOrderOfTheRest) {
  const std::vector<Route> routes = {
      to_output(2, 1, 5, 0.1f),                      // kept
      to_output(16, 0, 0),                           // from source 16
      to_source(0, 4, 1, Param::Rate),               // tap 4
      to_source(15, 3, 15, Param::Rough, 0.2f),      // kept
      to_source(1, 0, 16, Param::A),                 // to source 16
      to_output(0, 0, 64),                           // to output 64
      to_output(0, 0, 63, 0.3f),                     // kept
      to_output(UINT64_MAX, UINT64_MAX, UINT64_MAX), // all out of range
      to_source(3, 2, 0, Param::Phase, 0.4f),        // kept
  };
  Engine engine(patch_of({source(K::Sine)}, {}, routes));
  const std::vector<Route> kept = {routes[0], routes[3], routes[6], routes[8]};
  EXPECT_EQ(engine.patch().routes, kept);
}

// The post chain of an unrouted generator source with depth 1, offset 0, no
// rough and no smoothing, to follow a generator outside the engine.
struct GeneratorFollower {
  Chaos chaos;
  std::array<float, 4> last{};
  bool started = false;

  std::array<float, 4> step(const Source& s) {
    Xorshift32 unused(1);  // noise fields draw nothing
    const std::array<float, 4> raw = chaos.step(unused, 0.001f, s.rate.hz, s.a, s.b, s.spread, 0.0f);
    for (std::size_t j = 0; j < 4; ++j) {
      float v = std::fmin(std::fmax(raw[j], -1.0f), 1.0f);
      if (started) v = last[j] + (v - last[j]) * 1.0f;
      if (std::fabs(v) < 1e-20f) v = 0.0f;
      last[j] = v;
    }
    started = true;
    return last;
  }
};

std::array<float, 4> taps_of(const Engine& engine, std::size_t i) {
  return {engine.taps()[4 * i], engine.taps()[4 * i + 1], engine.taps()[4 * i + 2], engine.taps()[4 * i + 3]};
}

void run(Engine& engine, int steps) {
  EventList events(8192);
  for (int k = 0; k < steps; ++k) {
    events.clear();
    engine.step(1, ClockInfo{}, events);
  }
}

// A noise-field source follows a generator made with seed i + 1.
TEST(EngineInstall, MakesEachGeneratorWithSeedIndexPlusOne) {
  for (std::size_t i : {0u, 3u, 15u}) {
    std::vector<Source> sources(16, constant(0.0f));
    sources[i] = field(Motion::Flow, 2.0f);
    Engine engine(patch_of(sources));
    GeneratorFollower follower{Chaos::make(ChaosKind::Flow, static_cast<uint32_t>(i + 1))};
    for (int k = 0; k < 200; ++k) {
      run(engine, 1);
      const std::array<float, 4> expected = follower.step(sources[i]);
      ASSERT_EQ(taps_of(engine, i), expected) << "source " << i << " step " << k;
    }
  }
}

TEST(EngineInstall, KeepsMakesOrDropsGeneratorsByKind) {
  Source drift = field(Motion::Drift, 3.0f);
  Engine engine(patch_of({constant(0), constant(0), constant(0), drift}));
  GeneratorFollower follower{Chaos::make(ChaosKind::Drift, 4)};
  auto expect_follows = [&](const Source& s, int steps, const char* what) {
    for (int k = 0; k < steps; ++k) {
      run(engine, 1);
      ASSERT_EQ(taps_of(engine, 3), follower.step(s)) << what << " step " << k;
    }
  };
  expect_follows(drift, 100, "first install");

  // The same patch again, and a changed control: the generator runs on.
  engine.set_patch(engine.patch());
  expect_follows(drift, 100, "same patch");
  drift.a = 0.9f;
  engine.set_patch(patch_of({constant(0), constant(0), constant(0), drift}));
  expect_follows(drift, 100, "changed a");

  // Another motion: a new generator of that kind with seed 4.
  Source flow = field(Motion::Flow, 3.0f);
  engine.set_patch(patch_of({constant(0), constant(0), constant(0), flow}));
  follower.chaos = Chaos::make(ChaosKind::Flow, 4);
  expect_follows(flow, 100, "changed motion");

  // A shape without a generator drops it; coming back makes a fresh one.
  engine.set_patch(patch_of({constant(0), constant(0), constant(0), source(K::Sine)}));
  run(engine, 10);
  engine.set_patch(patch_of({constant(0), constant(0), constant(0), flow}));
  follower.chaos = Chaos::make(ChaosKind::Flow, 4);
  follower.last = taps_of(engine, 3);  // the smoothing memory holds the sine's last taps
  expect_follows(flow, 100, "made again");
}

// How many events a steady CC output sends in one step after the change.
struct ForgetCase {
  const char* name;
  void (*change)(Output&);
  std::size_t events_after;
};

TEST(EngineInstall, ForgetsTheSentValueOnlyWhenTheMidiAddressChanges) {
  const ForgetCase cases[] = {
      {"nothing", [](Output&) {}, 0},
      {"cc", [](Output& o) { o.cc = 7; }, 1},
      {"channel", [](Output& o) { o.channel = 2; }, 1},
      {"fine", [](Output& o) { o.fine = true; }, 2},
      {"message", [](Output& o) { o.message = Message::Pressure; }, 1},
      {"threshold", [](Output& o) { o.threshold = 0.9f; }, 0},
      {"volts", [](Output& o) { o.volts = {0, 1}; }, 0},
  };
  for (const ForgetCase& c : cases) {
    Output out = cc_output(3);
    Engine engine(patch_of({}, {out}));
    EventList events(16);
    engine.step(1, ClockInfo{}, events);
    ASSERT_EQ(events.size(), 1u) << c.name;
    c.change(out);
    engine.set_patch(patch_of({}, {out}));
    events.clear();
    engine.step(1, ClockInfo{}, events);
    EXPECT_EQ(events.size(), c.events_after) << c.name;
  }
}

TEST(EngineInstall, ADestinationRoundTripDoesNotForget) {
  Output out = cc_output(3);
  Engine engine(patch_of({}, {out}));
  EventList events(16);
  engine.step(1, ClockInfo{}, events);
  ASSERT_EQ(events.size(), 1u);

  out.dest.kind = Dest::Kind::Cv;
  engine.set_patch(patch_of({}, {out}));
  engine.step(5, ClockInfo{}, events);
  out.dest.kind = Dest::Kind::Midi;
  out.enabled = false;
  engine.set_patch(patch_of({}, {out}));
  engine.step(5, ClockInfo{}, events);
  out.enabled = true;
  engine.set_patch(patch_of({}, {out}));
  engine.step(5, ClockInfo{}, events);
  EXPECT_EQ(events.size(), 1u);
}

// The 26 draws of a generator with seed s, as State::make lays them out.
State expected_state(uint32_t seed) {
  Xorshift32 local(seed);
  State s;
  for (float& p : s.points) p = local.next_signed();
  for (RandomPair& pair : s.pairs) {
    pair.from = local.next_signed();
    pair.to = local.next_signed();
  }
  s.rough_level.to = local.next_signed();
  s.rough_speed.to = local.next_signed();
  return s;
}

void expect_same_start(const State& got, const State& want) {
  EXPECT_EQ(got.points, want.points);
  for (std::size_t j = 0; j < 4; ++j) {
    EXPECT_EQ(got.pairs[j].from, want.pairs[j].from);
    EXPECT_EQ(got.pairs[j].to, want.pairs[j].to);
  }
  EXPECT_EQ(got.rough_level.from, 0.0f);
  EXPECT_EQ(got.rough_level.to, want.rough_level.to);
  EXPECT_EQ(got.rough_speed.from, 0.0f);
  EXPECT_EQ(got.rough_speed.to, want.rough_speed.to);
  EXPECT_EQ(got.accumulator, 0.0);
  EXPECT_EQ(got.tap_phases, (std::array<float, 4>{}));
  EXPECT_EQ(got.smoothed, (std::array<float, 4>{}));
  EXPECT_EQ(got.rough_phase, 0.0f);
  EXPECT_EQ(got.slew, 0.0f);
  EXPECT_FALSE(got.started);
  EXPECT_FALSE(got.chaos.has_value());
}

TEST(EngineState, SeedsItsLocalGeneratorFromTheIndex) {
  expect_same_start(State::make(0), expected_state(0x5BD1));
  expect_same_start(State::make(5), expected_state((5u * 0x9E3779B9u) ^ 0x5BD1u));
  // The index whose seed comes out 0 uses 1: index * 0x9E3779B9 = 0x5BD1.
  uint32_t inverse = 0x9E3779B9u;  // Newton's iteration for the inverse mod 2^32
  for (int k = 0; k < 5; ++k) inverse *= 2u - 0x9E3779B9u * inverse;
  const uint32_t zero_seed_index = 0x5BD1u * inverse;
  ASSERT_EQ((zero_seed_index * 0x9E3779B9u) ^ 0x5BD1u, 0u);
  expect_same_start(State::make(zero_seed_index), expected_state(1));
}

TEST(EngineState, DifferentIndicesStartDifferently) {
  EXPECT_NE(State::make(0).points, State::make(1).points);
}

// A cvIn source with gain 1 and no slew passes its input to tap 0.
TEST(EngineInputs, SetsTheFirstThirtyTwoAndZeroesTheRest) {
  const uint8_t channels[] = {0, 7, 8, 31, 32, 255};
  std::vector<Source> sources;
  for (uint8_t ch : channels) {
    Source s = source(K::CvIn);
    s.shape.channel = ch;
    s.a = 0;
    s.b = 0.5f;
    sources.push_back(s);
  }
  Engine engine(patch_of(sources));
  auto tap0 = [&engine](std::size_t i) { return engine.taps()[4 * i]; };

  std::vector<float> forty(40);
  for (std::size_t k = 0; k < forty.size(); ++k) forty[k] = 0.01f * static_cast<float>(k + 1);
  engine.set_inputs(forty);
  run(engine, 1);
  EXPECT_EQ(tap0(0), 0.01f);
  EXPECT_EQ(tap0(1), forty[7]);
  EXPECT_EQ(tap0(2), forty[8]);
  EXPECT_EQ(tap0(3), forty[31]);
  EXPECT_EQ(tap0(4), 0.0f);  // channels 32 and beyond read 0
  EXPECT_EQ(tap0(5), 0.0f);

  engine.set_inputs(std::span<const float>(forty.data(), 8));
  run(engine, 1);
  EXPECT_EQ(tap0(0), 0.01f);
  EXPECT_EQ(tap0(1), forty[7]);
  EXPECT_EQ(tap0(2), 0.0f);
  EXPECT_EQ(tap0(3), 0.0f);
}

// A sampleHold source with chance 1 draws two values per tap at every wrap;
// the drawn level of each tap shows where the engine's generator is.
TEST(EngineRestart, StartsTheCycleAgainAndLetsTheGeneratorRunOn) {
  Source s = source(K::SampleHold, 10.0f);
  s.a = 1;
  s.spread = 0;
  Engine engine(patch_of({s}, {test::signal_output(Signal::Kind::Reset)}));
  run(engine, 250);  // two wraps: 16 draws

  engine.restart();
  EventList events(16);
  engine.step(1, ClockInfo{}, events);
  EXPECT_EQ(engine.beat(), static_cast<double>(0.002f));  // the first step was at beat 0
  EXPECT_EQ(engine.outputs()[0], 1.0f);
  // The accumulator starts again: one wrap in the next 150 steps.
  run(engine, 149);

  Xorshift32 rng(0x2545F491);
  std::array<float, 4> third{};
  for (int cycle = 0; cycle < 3; ++cycle) {
    for (float& level : third) {
      rng.next_unit();
      level = rng.next_signed();
    }
  }
  // (the unsmoothed post chain computes last + (new - last) x 1: equal up to rounding)
  for (std::size_t j = 0; j < 4; ++j) EXPECT_NEAR(taps_of(engine, 0)[j], third[j], 1e-6f) << "tap " << j;
}

TEST(EngineRestart, RaisesTheResetSignalForTenSteps) {
  Engine engine(patch_of({}, {test::signal_output(Signal::Kind::Reset)}));
  run(engine, 3);
  EXPECT_EQ(engine.outputs()[0], 0.0f);
  engine.restart();
  for (int k = 0; k < 12; ++k) {
    run(engine, 1);
    EXPECT_EQ(engine.outputs()[0], k < 10 ? 1.0f : 0.0f) << "step " << k;
  }
}

TEST(EngineResend, SendsEveryValueAgainButLeavesNotesAlone) {
  Output note = test::note_output(-1, 1);
  Engine engine(patch_of({}, {cc_output(1), note}));
  EventList events(16);
  engine.step(1, ClockInfo{}, events);
  ASSERT_EQ(events.size(), 2u);  // the CC and the note on
  events.clear();
  engine.resend();
  engine.step(1, ClockInfo{}, events);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], (Cc{0, 0xB0, 0, 1, 64}));
}

}  // namespace
}  // namespace lumerand
