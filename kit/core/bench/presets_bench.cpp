// The preset list over a folder of 1,000 presets (with a few other files),
// the call the page makes whenever the presets panel opens: read the folder,
// keep the ".qlorn" entries, sort them by their lower-case names.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "vantorell/kit/presets.hpp"

namespace {

namespace fs = std::filesystem;

class Folder {
 public:
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "kit-presets-bench-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data()) != nullptr ? fs::path(pattern) : fs::path();
  }
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void ListThousandPresets(benchmark::State& state) {
  Folder documents;
  const vantorell::kit::Presets store = vantorell::kit::Presets::in_documents(documents.path());
  const fs::path folder = store.dir().value();
  const char* kinds[] = {"Bass", "lead", "\u00C4ther Pad", "Drone", "clock \u00B7 Run"};
  for (int i = 0; i < 1000; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "%s %04d.qlorn", kinds[i % 5], (i * 7919) % 1000);
    std::ofstream(folder / name) << "{}";
  }
  for (int i = 0; i < 20; ++i) std::ofstream(folder / ("notes " + std::to_string(i) + ".txt")) << "x";

  for (auto _ : state) {
    auto names = store.list();
    benchmark::DoNotOptimize(names);
    if (!names || names.value().size() != 1000) state.SkipWithError("the list is wrong");
  }
}
BENCHMARK(ListThousandPresets)->Unit(benchmark::kMillisecond);

}  // namespace
