// The native engine on the browser build's busy patch, in the browser build's
// unit of work: one call of 4 steps, its MIDI bytes packed three per message,
// and the 64 taps and 64 outputs copied out. ui/e2e/engine-bench.mjs times
// the same work in Chromium and divides by this figure.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "settings/patch.hpp"

namespace lumerand {
namespace {

Patch busy_patch() {
  std::ifstream file(LUMERAND_BUSY_PATCH, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  auto patch = Patch::from_json(text);
  if (!patch) {
    std::fprintf(stderr, "%s: %s\n", LUMERAND_BUSY_PATCH, patch.error().c_str());
    std::abort();
  }
  return std::move(patch).value();
}

void Browser_busy_step4(benchmark::State& state) {
  Engine engine(busy_patch());
  EventList events(256 * 3 * Engine::kOutputs);
  std::vector<uint8_t> bytes;
  bytes.reserve(events.capacity() * 3);
  std::array<float, 64> taps{}, outputs{};
  for (auto _ : state) {
    events.clear();
    engine.step(4, ClockInfo{}, events);
    bytes.clear();
    for (const Cc& e : events) {
      bytes.push_back(static_cast<uint8_t>(e.status_byte | (e.channel & 0x0F)));
      bytes.push_back(static_cast<uint8_t>(e.data1 & 0x7F));
      bytes.push_back(static_cast<uint8_t>(e.data2 & 0x7F));
    }
    taps = engine.taps();
    outputs = engine.outputs();
    benchmark::DoNotOptimize(bytes.data());
    benchmark::DoNotOptimize(taps.data());
    benchmark::DoNotOptimize(outputs.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 4);
}

BENCHMARK(Browser_busy_step4);

}  // namespace
}  // namespace lumerand

BENCHMARK_MAIN();
