// Cost of one audio frame of the CV renderer in a full setup: a 16-channel
// stream at 48 kHz, 64 lanes (quantized channel CVs, channel gates, the ES-5's
// own gates and 40 ESX-8CV outputs, most of them quantized) and the ES-5 data
// stream with five CV headers. One frame is due every 1/48000 s (20.8 us);
// the target is 100 ns.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <vector>

#include "cv/renderer.hpp"
#include "../tests/support/patches.hpp"

namespace lumerand {
namespace {

using test::channel_port;
using test::expander_port;

Output output_to(Dest::Kind kind, Port port) {
  Output out;
  out.dest.kind = kind;
  out.dest.port = port;
  return out;
}

Quantize scale(Scale s, uint8_t root) {
  Quantize q;
  q.scale = s;
  q.root = root;
  return q;
}

// 64 outputs: channels 0 to 9 quantized CVs, 10 to 13 gates (the ES-5 takes
// 14 and 15), header 1 eight gates, headers 2 to 6 forty CVs of which all but
// the last of each header are quantized, two more CVs on channels 0 and 1.
Patch full_patch() {
  Patch patch;
  for (uint8_t c = 0; c < 10; ++c) {
    Output out = output_to(Dest::Kind::Cv, channel_port(c));
    out.quantize = scale(c % 2 ? Scale::Chromatic : Scale::Major, c);
    patch.outputs.push_back(out);
  }
  for (uint8_t c = 10; c < 14; ++c) patch.outputs.push_back(output_to(Dest::Kind::Gate, channel_port(c)));
  for (uint8_t o = 0; o < 8; ++o) patch.outputs.push_back(output_to(Dest::Kind::Gate, expander_port(1, o)));
  for (uint8_t h = 2; h <= 6; ++h) {
    for (uint8_t o = 0; o < 8; ++o) {
      Output out = output_to(Dest::Kind::Cv, expander_port(h, o));
      if (o < 7) out.quantize = scale(o % 2 ? Scale::Chromatic : Scale::Minor, h);
      patch.outputs.push_back(out);
    }
  }
  patch.outputs.push_back(output_to(Dest::Kind::Cv, channel_port(0)));
  patch.outputs.push_back(output_to(Dest::Kind::Cv, channel_port(1)));
  return patch;
}

// Engine values for 1000 millisecond steps, made before timing. Smooth:
// every output follows its own LFO (0.1 to 6.4 Hz), as routed modulation
// mostly does. Jumps: every output takes
// a new random value every step, the worst case for the quantizers' memory (a
// glide then crosses degrees in almost every frame).
std::vector<std::array<float, 64>> engine_steps(bool jumps) {
  std::vector<std::array<float, 64>> steps(1000);
  uint32_t seed = 0x1234567u;
  for (std::size_t step = 0; step < steps.size(); ++step) {
    for (std::size_t o = 0; o < 64; ++o) {
      if (jumps) {
        seed = seed * 1664525u + 1013904223u;
        steps[step][o] = static_cast<float>(seed >> 8) / 16777216.0f;
      } else {
        const double cycles = 0.1 * static_cast<double>(1 + o) * static_cast<double>(step) / 1000.0;
        steps[step][o] = static_cast<float>(0.5 + 0.5 * std::sin(6.283185307179586 * cycles + static_cast<double>(o)));
      }
    }
  }
  return steps;
}

// state.range(0): 0 smooth modulation, 1 random jumps every step.
void Renderer_frame_16ch_64lanes_es5(benchmark::State& state) {
  Es5 es5;
  es5.left = 14;
  es5.headers = {Header::Cv, Header::Cv, Header::Cv, Header::Cv, Header::Cv};
  Renderer renderer(es5, 16, 48000);
  renderer.set_lanes(full_patch());
  if (renderer.lanes.size() != 64) state.SkipWithError("expected 64 lanes");

  // The output callback's bookkeeping: an engine step every 48 frames.
  const std::vector<std::array<float, 64>> steps = engine_steps(state.range(0) == 1);
  std::size_t step = 0;
  renderer.take_engine_values(steps[0]);
  std::vector<float> frame(16);
  for (auto _ : state) {
    if (renderer.take_due_steps() > 0) {
      step = step + 1 == steps.size() ? 0 : step + 1;
      renderer.take_engine_values(steps[step]);
    }
    renderer.frame(frame);
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
  }
  // Share of one core that a 48 kHz stream spends in frames.
  state.counters["core_share"] = benchmark::Counter(static_cast<double>(state.iterations()) / 48000.0,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(Renderer_frame_16ch_64lanes_es5)->ArgName("jumps")->Arg(0)->Arg(1);

}  // namespace
}  // namespace lumerand

namespace lumerand {
namespace {
void Snap_chromatic_random(benchmark::State& state) {
  DegreeList list;
  Quantize q;
  const float period = q.degrees(list);
  std::vector<float> inputs(4096);
  uint32_t seed = 99;
  for (float& v : inputs) {
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<float>(seed >> 8) / 16777216.0f * 10.0f - 5.0f;
  }
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(snap_to_scale(inputs[i++ & 4095], list, period, 0.25f));
  }
}
BENCHMARK(Snap_chromatic_random);
}  // namespace
}  // namespace lumerand
