// What the dispatcher adds to a synchronous command: engine_state through
// invoke_handler (a Call made as the shell makes one, the name matched, the
// state taken, the answer delivered) against its body called directly. The
// difference of the two is the dispatcher's cost.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "dispatcher/dispatcher.hpp"
#include "engine_commands.hpp"
#include "shared.hpp"

namespace lumerand {
namespace {

class NoFolders final : public AppHandle {
 public:
  Result<std::filesystem::path> document_dir() const override { return Error{"unknown path"}; }
  Result<std::filesystem::path> app_data_dir() const override { return Error{"unknown path"}; }
  Result<std::shared_ptr<updates::Updater>> updater() const override { return Error{"no updater is configured"}; }
  [[noreturn]] void restart() override { std::abort(); }
};

void EngineStateBody(benchmark::State& state) {
  const std::shared_ptr<Shared> shared = Shared::make();
  for (auto _ : state) {
    Result<std::string> answer = engine_state(*shared);
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(EngineStateBody);

void EngineStateThroughDispatcher(benchmark::State& state) {
  WorkerPool workers(1);
  const Managed managed{std::make_shared<AppState>(AppState{Shared::make()}), std::make_shared<Pending>(),
                        std::make_shared<NoFolders>(), &workers};
  std::string last;
  for (auto _ : state) {
    Call call("engine_state", "{}", [&last](Result<std::string> answer) { last = std::move(answer).value(); });
    benchmark::DoNotOptimize(invoke_handler(std::move(call), managed));
  }
  if (last.empty()) state.SkipWithError("no answer");
}
BENCHMARK(EngineStateThroughDispatcher);

}  // namespace
}  // namespace lumerand
