// Cost of Chaos::step: each kind at 1 Hz, and the worst case of the hex field,
// 16 fields at a rate that runs the full 6 wave steps in every engine step.
// The "budget" counter is the fraction of the 1 ms engine step spent.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "chaos/chaos.hpp"

namespace {

using lumerand::Chaos;
using lumerand::ChaosKind;
using lumerand::Xorshift32;

constexpr float kDt = 0.001f;
constexpr double kStepSeconds = 0.001;

// Times the benchmark loop on its own clock and reports the wall time per
// iteration as a fraction of the engine step.
class BudgetMeter {
 public:
  explicit BudgetMeter(benchmark::State& state) : state_(state), start_(std::chrono::steady_clock::now()) {}
  ~BudgetMeter() {
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start_;
    const auto iterations = static_cast<double>(std::max<benchmark::IterationCount>(state_.iterations(), 1));
    state_.counters["budget"] = elapsed.count() / iterations / kStepSeconds;
  }

 private:
  benchmark::State& state_;
  std::chrono::steady_clock::time_point start_;
};

void BM_ChaosStep(benchmark::State& state) {
  const auto kind = static_cast<ChaosKind>(state.range(0));
  Chaos chaos = Chaos::make(kind, 1);
  Xorshift32 rng(0x2545F491u);
  float phase = 0.0f;
  BudgetMeter meter(state);
  for (auto _ : state) {
    phase += 0.001f;
    if (phase >= 1.0f) phase -= 1.0f;
    benchmark::DoNotOptimize(chaos.step(rng, kDt, 1.0f, 0.6f, 0.3f, 0.7f, phase));
  }
}
BENCHMARK(BM_ChaosStep)->DenseRange(0, 8)->ArgName("kind");

// 16 hex fields at 200 Hz (40 · 200 · 0.001 = 8 ≥ 7): six wave steps each per
// engine step, and rain drops or wave fronts firing along the way.
void BM_ChaosHexWorstCase16(benchmark::State& state) {
  const auto kind = static_cast<ChaosKind>(state.range(0));
  std::vector<Chaos> fields;
  for (uint32_t seed = 1; seed <= 16; ++seed) fields.push_back(Chaos::make(kind, seed));
  Xorshift32 rng(0x2545F491u);
  BudgetMeter meter(state);
  for (auto _ : state) {
    for (Chaos& field : fields) benchmark::DoNotOptimize(field.step(rng, kDt, 200.0f, 0.6f, 0.9f, 0.7f, 0.0f));
  }
}
BENCHMARK(BM_ChaosHexWorstCase16)->Arg(3)->Arg(4)->ArgName("kind")->Unit(benchmark::kMicrosecond);

}  // namespace
