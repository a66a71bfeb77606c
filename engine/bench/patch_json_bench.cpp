// Reading a full-size patch text: 16 sources (half of them drawn with 64
// values), 256 routes and 64 outputs with quantizers and Scala tunings,
// about 40 KB of compact JSON as the page sends it.
#include <benchmark/benchmark.h>

#include <string>

#include "settings/patch.hpp"

namespace {

// Fills a Patch with fixed values derived only from the loop counters, so each call gives the same
// text. Both benchmarks start from it.
std::string full_patch_text() {
  using namespace lumerand;
  Patch patch;
  for (int i = 0; i < 16; ++i) {
    Source s;
    // Odd sources are drawn. The even ones step through kinds 0, 2, 4 and so on to 12, and i = 14
    // wraps to kind 1.
    s.shape.kind = i % 2 ? Shape::Kind::Drawn : static_cast<Shape::Kind>(i % 13);
    if (s.shape.kind == Shape::Kind::Drawn) {
      // Spreads the 64 values evenly from -1 (k = 0) to 1 (k = 63).
      for (int k = 0; k < 64; ++k) s.shape.table.push_back(static_cast<float>(k) / 63.0f * 2.0f - 1.0f);
    }
    if (s.shape.kind == Shape::Kind::Field) s.shape.motion = Motion::Rain;
    s.rate.mode = i % 3 ? Rate::Mode::Free : Rate::Mode::Sync;
    s.rate.hz = 0.37f * static_cast<float>(i + 1);
    s.rate.beats = static_cast<float>(i % 4 + 1);
    s.phase = 0.125f * static_cast<float>(i % 8);
    s.a = 0.61f;
    s.b = 0.29f;
    s.depth = 0.83f;
    s.smooth = 0.05f;
    patch.sources.push_back(s);
  }
  for (int r = 0; r < 256; ++r) {
    Route route;
    route.from = static_cast<uint64_t>(r % 16);
    route.tap = static_cast<uint64_t>(r % 4);
    // Falls from 0.731 to about -0.034 at r = 255, so the last twelve routes have negative
    // amounts.
    route.amount = 0.731f - static_cast<float>(r) * 0.003f;
    // Every fourth route goes to a source, and since its index is r % 16 like `from`, that source
    // modulates itself: r = 20 runs from source 4 to source 4. The others spread over the outputs,
    // r = 70 reaching output 6.
    route.target.to = r % 4 ? Target::To::Output : Target::To::Source;
    route.target.index = static_cast<uint64_t>(r % 4 ? r % 64 : r % 16);
    route.target.param = static_cast<Param>(r % 9);
    patch.routes.push_back(route);
  }
  for (int j = 0; j < 64; ++j) {
    Output o;
    o.cc = static_cast<uint8_t>(j);
    o.channel = static_cast<uint8_t>(j % 16);
    o.dest.kind = static_cast<Dest::Kind>(j % 4);
    // Only kinds 2 and 3 get a port: j % 8 of 2 or 3 gives a channel, 6 or 7 an expander.
    if (j % 4 >= 2) {
      o.dest.port.type = j % 8 >= 4 ? Port::Type::Expander : Port::Type::Channel;
      o.dest.port.index = static_cast<uint8_t>(j % 16);
      if (o.dest.port.type == Port::Type::Expander) {
        // Clears the channel number set above for both types; here header and output address the
        // port.
        o.dest.port.index = 0;
        o.dest.port.header = static_cast<uint8_t>(j % 6 + 1);
        o.dest.port.output = static_cast<uint8_t>(j % 8);
      }
    }
    o.volts = {-2.5f, 7.5f};
    Quantize q;
    q.scale = Scale::Scala;
    q.root = static_cast<uint8_t>(j % 12);
    q.tuning = Tuning{"Werckmeister III", {90.225f, 192.18f, 294.135f, 390.225f, 498.045f, 588.27f, 696.09f,
                                           792.18f, 888.27f, 996.09f, 1092.18f, 1200.0f}};
    o.quantize = q;
    o.hold = j % 2 ? std::optional<float>(0.25f) : std::nullopt;
    patch.outputs.push_back(o);
  }
  return patch.to_json();
}

void BM_PatchJsonRead(benchmark::State& state) {
  const std::string text = full_patch_text();
  for (auto _ : state) {
    // Declared inside the loop, so destroying the patch is timed along with reading it.
    auto patch = lumerand::Patch::from_json(text);
    benchmark::DoNotOptimize(patch);
    if (!patch.ok()) state.SkipWithError(patch.error().c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.counters["text_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_PatchJsonRead);

void BM_PatchJsonWrite(benchmark::State& state) {
  const lumerand::Patch patch = lumerand::Patch::from_json(full_patch_text()).value();
  // Every pass writes the same patch, so the last length stands for all of them in the byte rate.
  size_t bytes = 0;
  for (auto _ : state) {
    std::string text = patch.to_json();
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_PatchJsonWrite);

}  // namespace
