// How well MIDI output on JACK keeps the engine's timing: a ramp of one
// control change per millisecond goes out through the program's MIDI output
// (the call the driver makes, from a thread that wakes every millisecond as
// the engine thread does and hands on each value with the time of its
// millisecond), and a JACK client of the benchmark's own records the frame at
// which each event arrives. Reported for periods of 64, 256 and 1024 frames
// (set on the server for the run, then set back):
// - how many events arrived, of how many sent, and how many of them came
//   twice or out of order;
// - spacing error: each event's frame time against its millisecond on the
//   engine's grid, the constant offset (the median) removed: p50, p99, max
//   in milliseconds (goal: p99 at most 0.1 ms);
// - the same between the server's xruns: a late cycle (an xrun) moves the
//   dummy server's frame clock against the wall clock for good (it does not
//   make the lost time up with frames), which moves every later event by as
//   much in frames, whatever the client does. Here each stretch of at least
//   0.2 s without an xrun has its own median removed; the share of events in
//   such stretches is given;
// - latency: from the event's millisecond to the time its frame plays on
//   the wall clock (the lowest reading of wall time minus frame time among
//   the receiving cycles of its stretch between xruns, plus the frame):
//   p50, p99, max. JACK's own estimate of a cycle's start was seconds off
//   after a change of period;
// - the spacing error between neighbouring events that play in the same
//   cycle (p99, max): how the client places events, apart from how well the
//   server's frame clock keeps the wall clock's time;
// - how long after its millisecond each event was handed over (the sending
//   thread's wake-ups, at the engine thread's real-time priority where the
//   system allows it: sender_real_time), and the share handed over later than the output's
//   allowance for that (such an event may go out late, at the start of a
//   cycle);
// - the server's xruns during the ramp, and how far its frame clock strayed
//   from the wall clock over the ramp (the lowest reading of wall time minus
//   frame time over the first and over the last half second; negative: the
//   frames fell behind).
// Needs a JACK server (source scripts/jack-server && jack_server_start); the
// ramp lasts LUMERAND_BENCH_SECONDS (default 3 s) per period. The dummy
// server keeps its frames on the wall clock only without xruns: on a busy
// machine give it real-time scheduling, and synchronous mode, in which a late
// client delays the cycle instead of losing that cycle's MIDI to the next
// client: LUMERAND_JACK_SERVER_OPTIONS="-R -S" before jack_server_start (for
// the benchmark only: in synchronous mode a client that ends in the middle of
// a cycle stalls the server for its client time-out).
#include <benchmark/benchmark.h>
#include <jack/jack.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "epoch.hpp"
#include "platform/midi.hpp"
#include "platform/midi_event_queue.hpp"
#include "platform/thread_priority.hpp"
#include "support/jack_peer.hpp"

namespace lumerand {
namespace {

using namespace std::chrono_literals;

constexpr auto kSettleAfterNewPeriod = 1500ms;

double ramp_seconds() {
  const char* text = std::getenv("LUMERAND_BENCH_SECONDS");
  const double seconds = text ? std::atof(text) : 3.0;
  return seconds > 0 ? seconds : 3.0;
}

struct Spread {
  double p50 = 0, p99 = 0, max = 0;
};

// Reports a spread as the counters <name>_p50_ms, <name>_p99_ms and <name>_max_ms.
void count_spread(benchmark::State& state, const std::string& name, const Spread& figures) {
  state.counters[name + "_p50_ms"] = figures.p50;
  state.counters[name + "_p99_ms"] = figures.p99;
  state.counters[name + "_max_ms"] = figures.max;
}

Spread spread(std::vector<double> values) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  const auto at = [&](double q) { return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1))]; };
  return {at(0.5), at(0.99), values.back()};
}

// Pairs the received events with the made ones by value (the millisecond
// modulo 128), each searched among the next 64 made after the previous match:
// an event that the server dropped leaves a gap instead of shifting every
// later pair, and one that arrives twice or out of order is left unpaired
// (the receiving cycle of a late client can read a buffer twice).
struct Pairs {
  std::vector<test::ReceivedMidi> got;
  std::vector<double> made;
  std::size_t unpaired = 0;
};

Pairs pair_events(const std::vector<test::ReceivedMidi>& got, const std::vector<double>& made,
                  const std::vector<uint8_t>& values) {
  constexpr std::size_t kReach = 64;
  Pairs pairs;
  std::size_t next = 0;
  for (const test::ReceivedMidi& event : got) {
    std::size_t j = next;
    while (j < made.size() && j < next + kReach && values[j] != event.bytes[2]) ++j;
    if (j == made.size() || j == next + kReach) {
      ++pairs.unpaired;
      continue;
    }
    pairs.got.push_back(event);
    pairs.made.push_back(made[j]);
    next = j + 1;
  }
  return pairs;
}

// Each event's frame time against its millisecond, in milliseconds, with
// the median offset of events [from, to) removed.
void add_spacing_errors(const std::vector<test::ReceivedMidi>& got, const std::vector<double>& made, std::size_t from,
                        std::size_t to, double rate, std::vector<double>& errors_ms) {
  std::vector<double> offsets;
  for (std::size_t i = from; i < to; ++i) {
    offsets.push_back(static_cast<double>(got[i].frame - got[from].frame) / rate - (made[i] - made[from]));
  }
  std::vector<double> sorted = offsets;
  std::sort(sorted.begin(), sorted.end());
  const double constant = sorted.empty() ? 0 : sorted[sorted.size() / 2];
  for (double offset : offsets) errors_ms.push_back(std::abs(offset - constant) * 1000.0);
}

struct RampFigures {
  Spread spacing, between_xruns, latency, in_cycle;
  double between_xruns_share = 0;
  double server_drift_ms = 0;
};

// A stretch between xruns shorter than this is too short to judge.
constexpr std::size_t kShortestStretch = 200;

RampFigures measure(const std::vector<test::ReceivedMidi>& got, const std::vector<double>& made, std::size_t n,
                    double rate) {
  RampFigures figures;
  std::vector<double> errors_ms;
  add_spacing_errors(got, made, 0, n, rate, errors_ms);
  figures.spacing = spread(errors_ms);

  std::vector<double> between_ms;
  for (std::size_t from = 0; from < n;) {
    std::size_t to = from;
    while (to < n && got[to].xruns == got[from].xruns) ++to;
    if (to - from >= kShortestStretch) add_spacing_errors(got, made, from, to, rate, between_ms);
    from = to;
  }
  figures.between_xruns = spread(between_ms);
  figures.between_xruns_share = n == 0 ? 0 : static_cast<double>(between_ms.size()) / static_cast<double>(n);

  // The wall clock's time of frame 0 as a receiving cycle saw it (late by
  // however long that cycle's callback waited); the lowest reading of a
  // stretch is the nearest to the truth.
  const auto reading = [&](std::size_t i) {
    return got[i].time - static_cast<double>(got[i].frame - got[i].offset) / rate;
  };
  const auto lowest_origin = [&](std::size_t from, std::size_t to) {
    double lowest = std::numeric_limits<double>::infinity();
    for (std::size_t i = from; i < to; ++i) lowest = std::min(lowest, reading(i));
    return lowest;
  };

  std::vector<double> latency_ms;
  for (std::size_t from = 0; from < n;) {
    std::size_t to = from;
    while (to < n && got[to].xruns == got[from].xruns) ++to;
    const double origin = lowest_origin(from, to);
    for (std::size_t i = from; i < to; ++i) {
      latency_ms.push_back((origin + static_cast<double>(got[i].frame) / rate - made[i]) * 1000.0);
    }
    from = to;
  }
  figures.latency = spread(latency_ms);

  std::vector<double> in_cycle_ms;
  for (std::size_t i = 1; i < n; ++i) {
    if (got[i].time != got[i - 1].time) continue;
    const double frames_apart = static_cast<double>(got[i].frame - got[i - 1].frame) / rate;
    in_cycle_ms.push_back(std::abs(frames_apart - (made[i] - made[i - 1])) * 1000.0);
  }
  figures.in_cycle = spread(in_cycle_ms);

  constexpr std::size_t kHalfSecond = 500;
  if (n >= 2 * kHalfSecond) {
    figures.server_drift_ms = (lowest_origin(0, kHalfSecond) - lowest_origin(n - kHalfSecond, n)) * 1000.0;
  }
  return figures;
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
    // The output's frame clock finds its lowest readings of the new period
    // (a step of up to a few tenths of a millisecond at 1024 frames when one
    // comes): the ramp measures the settled output.
    std::this_thread::sleep_for(kSettleAfterNewPeriod);
    peer->clear_received();
    const uint64_t xruns_before = peer->xruns();

    // The engine thread's schedule: wake every millisecond, hand on every
    // millisecond that has passed, each with its own time.
    const auto ramp_ms = static_cast<std::size_t>(ramp_seconds() * 1000.0);
    std::vector<double> made, handed_over_ms;
    std::vector<uint8_t> made_values;
    made.reserve(ramp_ms);
    handed_over_ms.reserve(ramp_ms);
    made_values.reserve(ramp_ms);
    // At the engine thread's priority, as the program runs it where allowed.
    const bool real_time = enter_real_time(kEngineThreadPriority);
    state.counters["sender_real_time"] = real_time ? 1 : 0;
    const uint64_t first_ms = ms_since_epoch() + 1;
    const uint64_t last_ms = first_ms + ramp_ms;
    uint64_t next_ms = first_ms;
    while (next_ms < last_ms) {
      std::this_thread::sleep_for(1ms);
      const uint64_t now_ms = ms_since_epoch();
      for (; next_ms < now_ms && next_ms < last_ms; ++next_ms) {
        const uint8_t bytes[3] = {0xB0, 1, static_cast<uint8_t>(next_ms % 128)};
        const double time = static_cast<double>(next_ms) / 1000.0;
        link.value().send(bytes, 3, time);
        handed_over_ms.push_back((seconds_since_epoch() - time) * 1000.0);
        made.push_back(time);
        made_values.push_back(bytes[2]);
      }
    }
    if (real_time) leave_real_time();
    std::this_thread::sleep_for(200ms);  // the last events play
    const std::vector<test::ReceivedMidi> got = peer->received();

    const Pairs pairs = pair_events(got, made, made_values);
    const RampFigures figures = measure(pairs.got, pairs.made, pairs.made.size(), rate);
    const uint64_t xruns = peer->xruns() - xruns_before;
    const Spread handed_over = spread(handed_over_ms);
    const double handed_over_late = static_cast<double>(std::count_if(
        handed_over_ms.begin(), handed_over_ms.end(), [](double ms) { return ms > jack::kEngineAllowance * 1000.0; }));
    const double handed_over_late_share = made.empty() ? 0 : handed_over_late / static_cast<double>(made.size());

    state.SetIterationTime(ramp_seconds());
    state.counters["events_made"] = static_cast<double>(made.size());
    state.counters["events_received"] = static_cast<double>(got.size());
    count_spread(state, "spacing", figures.spacing);
    count_spread(state, "between_xruns", figures.between_xruns);
    state.counters["between_xruns_share"] = figures.between_xruns_share;
    count_spread(state, "latency", figures.latency);
    state.counters["in_cycle_spacing_p99_ms"] = figures.in_cycle.p99;
    state.counters["in_cycle_spacing_max_ms"] = figures.in_cycle.max;
    state.counters["handed_over_p99_ms"] = handed_over.p99;
    state.counters["handed_over_late_share"] = handed_over_late_share;
    state.counters["server_xruns"] = static_cast<double>(xruns);
    state.counters["server_drift_ms"] = figures.server_drift_ms;
    state.counters["events_unpaired"] = static_cast<double>(pairs.unpaired);
    std::printf("MIDI ramp on JACK at %u frames: %zu of %zu received (%zu repeated or out of order); spacing error p50 %.3f, p99 %.3f, max %.3f ms; "
                "between xruns p50 %.3f, p99 %.3f, max %.3f ms (%.1f %% of the events); latency p50 %.3f, p99 %.3f, "
                "max %.3f ms; in-cycle spacing error p99 %.3f, max %.3f ms; handed over after its millisecond p50 %.3f, "
                "p99 %.3f, max %.3f ms (%.1f %% after the allowance); server: %llu xruns, frame clock drift %.2f ms\n",
                period, got.size(), made.size(), pairs.unpaired, figures.spacing.p50, figures.spacing.p99, figures.spacing.max,
                figures.between_xruns.p50, figures.between_xruns.p99, figures.between_xruns.max,
                figures.between_xruns_share * 100.0, figures.latency.p50, figures.latency.p99, figures.latency.max,
                figures.in_cycle.p99, figures.in_cycle.max, handed_over.p50, handed_over.p99, handed_over.max,
                handed_over_late_share * 100.0, static_cast<unsigned long long>(xruns),
                figures.server_drift_ms);
  }
  jack_set_buffer_size(peer->client(), old_period);
}
BENCHMARK(BM_MidiRampTimingOnJack)->Arg(64)->Arg(256)->Arg(1024)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace lumerand
