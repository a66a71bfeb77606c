// Seeded golden runs: a few patches stepped for a few thousand milliseconds
// through a script of clock changes, patch changes, restarts and CV inputs,
// fingerprinted (FNV-1a over the bit patterns of taps, outputs, beat and
// events). A change of any number the engine produces changes a fingerprint,
// so the sound cannot change unnoticed. Also: two engines given the same
// calls agree bit for bit.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "engine/engine.hpp"
#include "support/patches.hpp"

namespace lumerand {
namespace {

using test::patch_of;
using test::source;
using test::to_output;
using test::to_source;
using K = Shape::Kind;

struct Fnv1a {
  uint64_t hash = 0xcbf29ce484222325ull;
  void add(uint64_t value, int bytes) {
    for (int b = 0; b < bytes; ++b) {
      hash ^= (value >> (8 * b)) & 0xFF;
      hash *= 0x100000001b3ull;
    }
  }
  void add(float v) { add(std::bit_cast<uint32_t>(v), 4); }
  void add(double v) { add(std::bit_cast<uint64_t>(v), 8); }
};

// What a run saw, for judging whether it is plausible, and its fingerprint.
struct RunSummary {
  uint64_t fingerprint = 0;
  std::size_t events = 0;
  std::size_t notes = 0;
  float tap_min = INFINITY, tap_max = -INFINITY;
  int nan_taps = 0;

  void print(const char* name) const {
    std::printf("%s: fingerprint 0x%016llx, %zu events (%zu note ons), taps %.3f .. %.3f, %d NaN\n", name,
                static_cast<unsigned long long>(fingerprint), events, notes, tap_min, tap_max, nan_taps);
  }
};

// Feeds the engine 3000 ms in blocks of 4 steps: free running, then a fresh
// external clock that stops and plays from beat 16 at 140 bpm, a restart, a
// resend, moving CV inputs and, halfway, the patch with a few changes.
RunSummary run_script(Patch patch, std::size_t capacity) {
  Engine engine(patch);
  Fnv1a fnv;
  RunSummary run;
  EventList events(capacity);
  std::vector<float> inputs(32);
  for (int block = 0; block < 750; ++block) {
    ClockInfo clock;
    if (block >= 250 && block < 300) clock.tempo = 140.0f;  // stopped
    if (block >= 300 && block < 600) {
      clock.tempo = 140.0f;
      clock.beats = 16.0 + (block - 300) * 4 * (140.0 / 60000.0);
    }
    if (block == 400) engine.restart();
    if (block == 500) engine.resend();
    if (block == 375) {
      Patch changed = patch;
      for (Source& s : changed.sources) {
        s.a = std::fmin(1.0f, s.a + 0.2f);
        if (s.shape.kind == K::Field) s.shape.motion = static_cast<Motion>((static_cast<int>(s.shape.motion) + 1) % 6);
      }
      for (Output& o : changed.outputs) o.channel = static_cast<uint8_t>((o.channel + 1) % 16);
      engine.set_patch(changed);
    }
    for (std::size_t k = 0; k < inputs.size(); ++k) {
      inputs[k] = std::sin(0.01f * static_cast<float>(block) * static_cast<float>(k + 1));
    }
    engine.set_inputs(inputs);

    events.clear();
    engine.step(4, clock, events);

    for (float t : engine.taps()) {
      fnv.add(t);
      if (std::isnan(t)) {
        ++run.nan_taps;
      } else {
        run.tap_min = std::fmin(run.tap_min, t);
        run.tap_max = std::fmax(run.tap_max, t);
      }
    }
    for (float o : engine.outputs()) fnv.add(o);
    fnv.add(engine.beat());
    for (const Cc& e : events) {
      fnv.add(e.step_index, 8);
      fnv.add(e.status_byte, 1);
      fnv.add(e.channel, 1);
      fnv.add(e.data1, 1);
      fnv.add(e.data2, 1);
      run.notes += e.status_byte == 0x90;
    }
    run.events += events.size();
  }
  run.fingerprint = fnv.hash;
  return run;
}

// Sources modulating each other's every parameter, CV inputs and synced
// sources, on CC, CV and note outputs.
Patch modulated_patch() {
  Source cv = source(K::CvIn);
  cv.shape.channel = 3;
  cv.a = 0.1f;
  Source sync = test::synced(K::Triangle, 0.75f);
  sync.b = 0.8f;
  Source hold = source(K::SampleHold, 3.0f);
  hold.b = 0.5f;
  hold.a = 0.7f;
  Source smooth = source(K::SmoothRandom, 2.0f);
  smooth.smooth = 0.02f;
  Source morph = source(K::Morph, 0.7f);
  morph.rough = 0.6f;
  morph.bits = 4;
  morph.unipolar = true;
  std::vector<Route> routes;
  for (int p = 0; p < kParamCount; ++p) {
    routes.push_back(to_source(static_cast<uint64_t>(p % 5), static_cast<uint64_t>(p % 4),
                               static_cast<uint64_t>((p + 2) % 5), static_cast<Param>(p), 0.15f));
  }
  std::vector<Output> outputs;
  for (int j = 0; j < 8; ++j) {
    Output o = test::cc_output(static_cast<uint8_t>(j));
    if (j == 5) o = test::note_output(-1.0f, 1.0f);
    if (j == 6) o = test::signal_output(Signal::Kind::Clock, 24.0f);
    if (j == 7) {
      o = test::note_output(0.0f, 2.0f, 9);
      o.quantize = Quantize{Scale::PentatonicMinor, 4, std::nullopt};
      o.hold = 0.5f;
    }
    outputs.push_back(o);
    routes.push_back(to_output(static_cast<uint64_t>(j % 5), static_cast<uint64_t>(j % 4), static_cast<uint64_t>(j), 0.8f));
  }
  return patch_of({cv, sync, hold, smooth, morph}, outputs, routes, 97.0f);
}

struct GoldenCase {
  const char* name;
  Patch patch;
  std::size_t capacity;
  uint64_t fingerprint;
};

TEST(EngineGolden, SeededRunsKeepTheirFingerprints) {
  const GoldenCase cases[] = {
      {"default", Patch::make_default(), 8192, 0x0e244cc1a908f05cull},
      {"busy", test::busy_patch(), 8192, 0x28489b7328326843ull},
      {"busy, short of room", test::busy_patch(), 24, 0xfee87c177991208full},
      {"chaos", test::chaos_patch(), 8192, 0x3fd719e78c3975c1ull},
      {"modulated", modulated_patch(), 8192, 0x83b2574300df5116ull},
  };
  for (const GoldenCase& c : cases) {
    const RunSummary run = run_script(c.patch, c.capacity);
    EXPECT_EQ(run.fingerprint, c.fingerprint) << c.name;
    if (run.fingerprint != c.fingerprint) run.print(c.name);
  }
}

TEST(EngineGolden, TwoEnginesGivenTheSameCallsAgreeBitForBit) {
  for (const Patch& patch : {test::busy_patch(), test::chaos_patch(), modulated_patch()}) {
    EXPECT_EQ(run_script(patch, 64).fingerprint, run_script(patch, 64).fingerprint);
  }
}

}  // namespace
}  // namespace lumerand
