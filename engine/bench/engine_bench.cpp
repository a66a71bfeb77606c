// Engine::step against its real-time budget of one step per millisecond:
// the default patch (target 1 us per step), a busy patch of periodic and
// random sources with 64 MIDI outputs and 256 routes (target 10 us), and a
// patch of 16 generator sources. The counter "realtime" says how many steps
// fit into the millisecond in which one is due (shown as a rate per second).
#include <benchmark/benchmark.h>

#include "../tests/support/patches.hpp"
#include "engine/engine.hpp"

namespace lumerand {
namespace {

// Steps one millisecond per iteration; the event list is emptied as the
// driver does before each call.
void step_patch(benchmark::State& state, const Patch& patch) {
  Engine engine(patch);
  EventList events(8192);
  const ClockInfo clock{};
  for (auto _ : state) {
    events.clear();
    engine.step(1, clock, events);
    benchmark::DoNotOptimize(engine.taps().data());
    benchmark::DoNotOptimize(events.size());
  }
  state.counters["realtime"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 1e-3, benchmark::Counter::kIsRate);
}

void Engine_step_default(benchmark::State& state) { step_patch(state, Patch::make_default()); }
void Engine_step_busy(benchmark::State& state) { step_patch(state, test::busy_patch()); }
void Engine_step_chaos(benchmark::State& state) { step_patch(state, test::chaos_patch()); }

// The driver's block of 4 steps on the engine thread, busy patch.
void Engine_step_busy_block4(benchmark::State& state) {
  Engine engine(test::busy_patch());
  EventList events(8192);
  for (auto _ : state) {
    events.clear();
    engine.step(4, ClockInfo{}, events);
    benchmark::DoNotOptimize(engine.taps().data());
  }
  state.SetItemsProcessed(state.iterations() * 4);
}

BENCHMARK(Engine_step_default);
BENCHMARK(Engine_step_busy);
BENCHMARK(Engine_step_chaos);
BENCHMARK(Engine_step_busy_block4);

}  // namespace
}  // namespace lumerand
