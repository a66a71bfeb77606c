// Benchmarks of the stream callbacks, reported against the real-time budget
// of one buffer (256 frames at 48 kHz: 5.33 ms):
// - the output callback with the default patch on a 16-channel stream, and
//   with the busy patch whose first outputs are turned into CVs and gates;
// - the output callback with a patch arriving before every buffer (the chaos
//   patch and a copy whose generators all differ, in turn), its preparation
//   left out of the timing as it happens on the command thread;
// - the input callback on 16 channels with a clock and a reset input.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <vector>

#include "interface/callbacks.hpp"
#include "shared.hpp"
#include "support/patches.hpp"

namespace lumerand::interface {
namespace {

constexpr std::size_t kFrames = 256;
constexpr uint32_t kRate = 48000;
constexpr uint32_t kChannels = 16;
constexpr double kBufferSeconds = static_cast<double>(kFrames) / kRate;

// The time of one call as a percentage of the buffer's duration (Google
// Benchmark prints an inverted rate with a seconds unit; the number is the
// percentage).
void report_budget(benchmark::State& state) {
  state.counters["budget_percent"] = benchmark::Counter(
      kBufferSeconds / 100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void run_output_callback(benchmark::State& state, Patch patch) {
  auto shared = Shared::make();
  post_patch(*shared, std::move(patch));
  Renderer renderer(std::nullopt, kChannels, kRate);
  uint64_t generation = kNoGeneration;
  std::vector<float> buffer(kFrames * kChannels);
  render(*shared, renderer, generation, buffer);  // installs the patch and builds the lanes
  for (auto _ : state) {
    render(*shared, renderer, generation, buffer);
    benchmark::DoNotOptimize(buffer.data());
    // live_values would take the trace frames; keep the list from growing.
    if (shared->trace_buffer.lock()->size() > kTraceLimit) shared->trace_buffer.lock()->clear();
  }
  report_budget(state);
}

void BM_OutputCallbackDefaultPatch(benchmark::State& state) { run_output_callback(state, Patch::make_default()); }
BENCHMARK(BM_OutputCallbackDefaultPatch);

void BM_OutputCallbackBusyPatchWithCvAndGates(benchmark::State& state) {
  Patch patch = test::busy_patch();
  for (std::size_t j = 0; j < 16; ++j) {
    Output& output = patch.outputs[j];
    output.dest.kind = j % 2 == 0 ? Dest::Kind::Cv : Dest::Kind::Gate;
    output.dest.port = test::channel_port(static_cast<uint8_t>(j));
  }
  run_output_callback(state, std::move(patch));
}
BENCHMARK(BM_OutputCallbackBusyPatchWithCvAndGates);

// The chaos patch with every source moved to the next generator kind, so that
// installing it after the plain one remakes every generator.
Patch shifted_chaos_patch() {
  Patch patch = test::chaos_patch();
  std::rotate(patch.sources.begin(), patch.sources.begin() + 1, patch.sources.end());
  return patch;
}

void BM_OutputCallbackWithSetPatchEveryBuffer(benchmark::State& state) {
  auto shared = Shared::make();
  const std::array<Patch, 2> patches = {test::chaos_patch(), shifted_chaos_patch()};
  Renderer renderer(std::nullopt, kChannels, kRate);
  uint64_t generation = kNoGeneration;
  std::vector<float> buffer(kFrames * kChannels);
  std::size_t next = 0;
  for (auto _ : state) {
    state.PauseTiming();
    post_patch(*shared, patches[next]);
    next ^= 1;
    if (shared->trace_buffer.lock()->size() > kTraceLimit) shared->trace_buffer.lock()->clear();
    state.ResumeTiming();
    render(*shared, renderer, generation, buffer);
    benchmark::DoNotOptimize(buffer.data());
  }
  report_budget(state);
}
BENCHMARK(BM_OutputCallbackWithSetPatchEveryBuffer);

void BM_InputCallbackWithClockAndReset(benchmark::State& state) {
  auto shared = Shared::make();
  Edges edges;
  edges.channels = kChannels;
  edges.period = 1.0 / kRate;
  CvClock clock;
  clock.channel = 0;
  clock.reset = 1;
  edges.clock = clock;
  std::vector<float> buffer(kFrames * kChannels, 0.2f);
  for (std::size_t k = 0; k < kFrames; k += 64) buffer[k * kChannels] = 0.0f;  // four clock edges
  for (auto _ : state) {
    edges.read(*shared, buffer);
    benchmark::ClobberMemory();
  }
  report_budget(state);
}
BENCHMARK(BM_InputCallbackWithClockAndReset);

}  // namespace
}  // namespace lumerand::interface
