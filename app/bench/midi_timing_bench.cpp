// How well MIDI output on JACK keeps the engine's timing: a ramp of one
// control change per millisecond goes out through the program's MIDI output
// (the call the driver makes, from a thread that wakes every millisecond as
// the engine thread does and hands on each value with the time of its
// millisecond), and a JACK client of the benchmark's own records the frame at
// which each event arrives. Reported for periods of 64, 256 and 1024 frames
// (set on the server for the run, then set back):
// - spacing error: each event's frame time against its millisecond on the
//   engine's grid, the constant offset (the median) removed: p50, p99, max
//   in milliseconds (goal: p99 at most 0.1 ms);
// - latency: from the event's millisecond to the time its frame plays
//   (JACK's estimate of the cycle's start plus the offset): p50, p99, max;
// - the spacing error between neighbouring events that play in the same
//   cycle (p99, max): how the client places events, apart from how well the
//   server's frame clock keeps the wall clock's time;
// - how many events arrived, of how many sent;
// - how far the server's own frame clock strayed from the wall clock over the
//   run (the frames its cycles counted against the time that passed between
//   the first and the last event's cycle): a server that falls behind (a
//   dummy server without real-time scheduling on a busy machine) moves every
//   frame, whatever the client does.
// Needs a JACK server (source scripts/jack-server && jack_server_start); the
// ramp lasts LUMERAND_BENCH_SECONDS (default 3 s) per period.
#include <benchmark/benchmark.h>
#include <jack/jack.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "epoch.hpp"
#include "platform/midi.hpp"
#include "support/jack_peer.hpp"

namespace lumerand {
namespace {

using namespace std::chrono_literals;

double ramp_seconds() {
  const char* text = std::getenv("LUMERAND_BENCH_SECONDS");
  const double seconds = text ? std::atof(text) : 3.0;
  return seconds > 0 ? seconds : 3.0;
}

struct Spread {
  double p50 = 0, p99 = 0, max = 0;
};

Spread spread(std::vector<double> values) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  const auto at = [&](double q) { return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1))]; };
  return {at(0.5), at(0.99), values.back()};
}

void BM_MidiRampTimingOnJack(benchmark::State& state) {
  setenv("LUMERAND_MIDI_API", "jack", 1);
  const auto period = static_cast<jack_nframes_t>(state.range(0));
  std::unique_ptr<test::JackPeer> peer = test::JackPeer::open("lumerand-timing");
  if (!peer) {
    state.SkipWithError("no JACK server is reachable (source scripts/jack-server && jack_server_start)");
    return;
  }
  const jack_nframes_t old_period = jack_get_buffer_size(peer->client());
  if (jack_set_buffer_size(peer->client(), period) != 0) {
    state.SkipWithError("the server refused the period");
    return;
  }
  const double rate = jack_get_sample_rate(peer->client());

  for (auto _ : state) {
    Result<MidiOutLink> link = connect(peer->input_port());
    if (!link) {
      state.SkipWithError(link.error().c_str());
      break;
    }
    peer->settle();
    peer->clear_received();

    // The engine thread's schedule: wake every millisecond, hand on every
    // millisecond that has passed, each with its own time.
    std::vector<double> made;
    const uint64_t first_ms = ms_since_epoch() + 1;
    const uint64_t last_ms = first_ms + static_cast<uint64_t>(ramp_seconds() * 1000.0);
    uint64_t next_ms = first_ms;
    while (next_ms < last_ms) {
      std::this_thread::sleep_for(1ms);
      const uint64_t now_ms = ms_since_epoch();
      for (; next_ms < now_ms && next_ms < last_ms; ++next_ms) {
        const uint8_t bytes[3] = {0xB0, 1, static_cast<uint8_t>(next_ms % 128)};
        const double time = static_cast<double>(next_ms) / 1000.0;
        link.value().send(bytes, 3, time);
        made.push_back(time);
      }
    }
    std::this_thread::sleep_for(200ms);  // the last events play
    const std::vector<test::ReceivedMidi> got = peer->received();

    // Nothing is lost or reordered, so the i-th event received is the i-th made.
    const std::size_t n = std::min(got.size(), made.size());
    std::vector<double> offsets, latency_ms;
    for (std::size_t i = 0; i < n; ++i) {
      const double frame_s = static_cast<double>(got[i].frame - got[0].frame) / rate;
      offsets.push_back(frame_s - (made[i] - made[0]));
      latency_ms.push_back((got[i].played - made[i]) * 1000.0);
    }
    std::vector<double> sorted = offsets;
    std::sort(sorted.begin(), sorted.end());
    const double constant = sorted.empty() ? 0 : sorted[sorted.size() / 2];
    std::vector<double> error_ms;
    for (double offset : offsets) error_ms.push_back(std::abs(offset - constant) * 1000.0);
    const Spread error = spread(error_ms);
    std::vector<double> in_cycle_ms;
    for (std::size_t i = 1; i < n; ++i) {
      if (got[i].time != got[i - 1].time) continue;
      const double frames_apart = static_cast<double>(got[i].frame - got[i - 1].frame) / rate;
      in_cycle_ms.push_back(std::abs(frames_apart - (made[i] - made[i - 1])) * 1000.0);
    }
    const Spread in_cycle = spread(in_cycle_ms);
    const double within_frame = static_cast<double>(std::count_if(in_cycle_ms.begin(), in_cycle_ms.end(), [&](double e) {
      return e <= 1000.0 / rate + 1e-9;
    }));
    const double within_frame_share = in_cycle_ms.empty() ? 0 : within_frame / static_cast<double>(in_cycle_ms.size());
    state.counters["in_cycle_within_a_frame"] = within_frame_share;
    state.counters["in_cycle_spacing_p99_ms"] = in_cycle.p99;
    state.counters["in_cycle_spacing_max_ms"] = in_cycle.max;
    const double server_drift_ms =
        n < 2 ? 0
              : (static_cast<double>(got[n - 1].frame - got[0].frame) / rate - (got[n - 1].time - got[0].time)) * 1000.0;
    state.counters["server_drift_ms"] = server_drift_ms;
    const Spread latency = spread(latency_ms);
    state.SetIterationTime(ramp_seconds());
    state.counters["events_made"] = static_cast<double>(made.size());
    state.counters["events_received"] = static_cast<double>(got.size());
    state.counters["spacing_p50_ms"] = error.p50;
    state.counters["spacing_p99_ms"] = error.p99;
    state.counters["spacing_max_ms"] = error.max;
    state.counters["latency_p50_ms"] = latency.p50;
    state.counters["latency_p99_ms"] = latency.p99;
    state.counters["latency_max_ms"] = latency.max;
    std::printf("MIDI ramp on JACK at %u frames: %zu of %zu received; spacing error p50 %.3f, p99 %.3f, max %.3f ms; "
                "latency p50 %.3f, p99 %.3f, max %.3f ms; server clock drift %.1f ms; in-cycle spacing error "
                "p50 %.3f, p99 %.3f, max %.3f ms over %zu pairs, %.1f %% of them within a frame\n",
                period, got.size(), made.size(), error.p50, error.p99, error.max, latency.p50, latency.p99,
                latency.max, server_drift_ms, in_cycle.p50, in_cycle.p99, in_cycle.max, in_cycle_ms.size(),
                within_frame_share * 100.0);
  }
  jack_set_buffer_size(peer->client(), old_period);
}
BENCHMARK(BM_MidiRampTimingOnJack)->Arg(64)->Arg(256)->Arg(1024)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace lumerand
