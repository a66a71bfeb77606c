// Serving a page file: the decompression of the largest file of the table per
// request (budget: 10 ms).
#include <benchmark/benchmark.h>

#include <string>

#include "context/page_files.hpp"

namespace {

std::string_view largest_page_file() {
  std::string_view largest;
  size_t size = 0;
  for (std::string_view path : lumerand::page_file_paths()) {
    const size_t bytes = lumerand::page_file(path)->size();
    if (bytes > size) largest = path, size = bytes;
  }
  return largest;
}

void BM_PageFileLargest(benchmark::State& state) {
  const std::string_view path = largest_page_file();
  state.SetLabel(std::string(path));
  size_t bytes = 0;
  for (auto _ : state) {
    auto file = lumerand::page_file(path);
    bytes = file->size();
    benchmark::DoNotOptimize(file);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_PageFileLargest)->Unit(benchmark::kMillisecond);

}  // namespace
