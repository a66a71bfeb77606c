// Benchmarks of the real-time driver, reported against its budgets:
// - live_values with 16 ms of trace frames (4 frames) waiting: target 20 us
//   per call, JSON text included;
// - the engine thread's CPU while it runs the default patch: target 1 % of a
//   core, measured with getrusage(RUSAGE_THREAD) over LUMERAND_BENCH_SECONDS
//   (default 10 s);
// - how late a control change reaches a JACK client after the step that made
//   it: min, median, p99 and max in milliseconds.
// The MIDI measurements use a JACK server when one is reachable (the test
// script starts one; see scripts/jack-server).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "driver.hpp"
#include "engine_commands.hpp"
#include "epoch.hpp"
#include "midi/commands.hpp"
#include "shared.hpp"
#include "support/jack_peer.hpp"

namespace lumerand {
namespace {

using namespace std::chrono_literals;

double bench_seconds() {
  const char* text = std::getenv("LUMERAND_BENCH_SECONDS");
  const double seconds = text ? std::atof(text) : 10.0;
  return seconds > 0 ? seconds : 10.0;
}

void use_jack_unless_chosen() { setenv("LUMERAND_MIDI_API", "jack", 0); }

void BM_LiveValuesWith16msOfTrace(benchmark::State& state) {
  auto shared = Shared::make();
  std::vector<float> frames;
  {
    auto driver = shared->driver.lock();
    driver->step_to(16, *shared);
    driver->publish(*shared);
    frames = *shared->trace_buffer.lock();
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    *shared->trace_buffer.lock() = frames;
    state.ResumeTiming();
    const Result<std::string> live = live_values(*shared);
    bytes += live.value().size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["trace_frames"] = static_cast<double>(frames.size() / kTraceFrameValues);
  state.counters["answer_bytes"] = benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LiveValuesWith16msOfTrace)->Unit(benchmark::kMicrosecond);

double thread_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The engine thread as the program runs it, sending to its virtual source
// when a JACK server is reachable. Beside it, for comparison, a thread that
// only sleeps 1 ms at a time: the cost of the wake-ups alone.
void BM_EngineThreadCpu(benchmark::State& state) {
  use_jack_unless_chosen();
  const double seconds = bench_seconds();
  for (auto _ : state) {
    auto shared = Shared::make();
    const bool midi = midi_choose(*shared, kVirtualPortLabel).ok();
    shared->driver.lock()->cursor_ms = ms_since_epoch();
    double cpu = 0;
    double sleep_cpu = 0;
    const auto start = std::chrono::steady_clock::now();
    {
      std::jthread engine([&](std::stop_token stop) {
        const double before = thread_cpu_seconds();
        run_engine(shared, stop);
        cpu = thread_cpu_seconds() - before;
      });
      std::jthread sleeper([&](std::stop_token stop) {
        const double before = thread_cpu_seconds();
        while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
        sleep_cpu = thread_cpu_seconds() - before;
      });
      std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!midi_choose(*shared, std::nullopt)) state.SkipWithError("closing the output failed");
    state.SetIterationTime(wall);
    state.counters["cpu_percent_of_a_core"] = 100.0 * cpu / wall;
    state.counters["sleep_only_cpu_percent"] = 100.0 * sleep_cpu / wall;
    state.counters["midi_out_open"] = midi ? 1 : 0;
    state.counters["seconds"] = wall;
  }
}
BENCHMARK(BM_EngineThreadCpu)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// Steps the engine as the engine thread does, one millisecond at a time,
// noting when each control change was sent, and matches the messages the
// JACK client receives against them in order (a message lost in a late cycle
// is passed over).
void BM_ControlChangeLatencyToJackClient(benchmark::State& state) {
  use_jack_unless_chosen();
  auto peer = test::JackPeer::open("lumerand-bench");
  if (!peer) {
    state.SkipWithError("no JACK server is reachable (source scripts/jack-server && jack_server_start)");
    return;
  }
  const double seconds = std::min(bench_seconds(), 5.0);
  for (auto _ : state) {
    auto shared = Shared::make();
    if (!midi_choose(*shared, kVirtualPortLabel).ok()) {
      state.SkipWithError("the virtual MIDI source could not be opened");
      return;
    }
    const auto ports = peer->program_ports(JackPortIsOutput, "Vantorell Lumerand");
    if (ports.empty() || !peer->connect(ports.front(), peer->input_port())) {
      state.SkipWithError("could not connect to the virtual MIDI source");
      return;
    }

    struct Sent {
      MidiBytes message;
      double time;
    };
    std::vector<Sent> sent;
    sent.reserve(1 << 16);
    {
      auto driver = shared->driver.lock();
      driver->cursor_ms = ms_since_epoch();
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(1ms);
      auto driver = shared->driver.lock();
      driver->update(*shared);
      const uint64_t target = ms_since_epoch();
      while (driver->cursor_ms < target) {
        driver->advance(1, *shared, static_cast<double>(driver->cursor_ms) / 1000.0);
        const double stepped = seconds_since_epoch();
        for (const Cc& event : driver->events) sent.push_back({midi_bytes(event), stepped});
      }
    }
    std::this_thread::sleep_for(100ms);
    if (!midi_choose(*shared, std::nullopt)) state.SkipWithError("closing the output failed");

    std::vector<double> latency_ms;
    std::size_t next = 0;
    for (const test::ReceivedMidi& got : peer->received()) {
      while (next < sent.size() && !std::equal(got.bytes.begin(), got.bytes.begin() + got.size,
                                               sent[next].message.bytes.begin(),
                                               sent[next].message.bytes.begin() + sent[next].message.size)) {
        ++next;
      }
      if (next == sent.size()) break;
      latency_ms.push_back((got.time - sent[next].time) * 1000.0);
      ++next;
    }
    if (latency_ms.empty()) {
      state.SkipWithError("no control change arrived");
      return;
    }
    std::sort(latency_ms.begin(), latency_ms.end());
    const auto at = [&](double q) { return latency_ms[static_cast<std::size_t>(q * (latency_ms.size() - 1))]; };
    state.SetIterationTime(seconds);
    state.counters["messages_sent"] = static_cast<double>(sent.size());
    state.counters["messages_matched"] = static_cast<double>(latency_ms.size());
    state.counters["min_ms"] = latency_ms.front();
    state.counters["median_ms"] = at(0.5);
    state.counters["p99_ms"] = at(0.99);
    state.counters["max_ms"] = latency_ms.back();
    std::printf("control change to JACK client: %zu of %zu matched, min %.3f ms, median %.3f ms, p99 %.3f ms, "
                "max %.3f ms\n",
                latency_ms.size(), sent.size(), latency_ms.front(), at(0.5), at(0.99), latency_ms.back());
  }
}
BENCHMARK(BM_ControlChangeLatencyToJackClient)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace lumerand
