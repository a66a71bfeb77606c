// The engine driver and the engine thread.
#include "driver.hpp"

#include <pthread.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <thread>

#include "engine/midi_status.hpp"
#include "epoch.hpp"
#include "shared.hpp"

namespace lumerand {

Driver Driver::make_default() {
  return Driver{Engine(Patch::make_default()), Patch::make_default(), EventList(kEventRoom), 0, 0};
}

void Driver::update(Shared& shared) {
  {
    // The pending-patch lock stays held while the engine installs the patch,
    // so a set_patch that arrives meanwhile waits for the installation.
    auto pending = shared.pending_patch.lock();
    if (pending->has_value()) {
      patch = std::move(**pending);
      pending->reset();
      engine.set_patch(patch);
      ++generation;
    }
  }
  if (shared.resend.take()) engine.resend();
  if (shared.restart_requested.take()) engine.restart();

  std::array<float, kCvInputCount> inputs;
  for (std::size_t k = 0; k < kCvInputCount; ++k) {
    inputs[k] = std::bit_cast<float>(shared.cv_input_values[k].load(std::memory_order_relaxed));
  }
  engine.set_inputs(inputs);
}

// The external clock is fresh while at least 3 pulses, spread over some time,
// are recorded and the last came no later than min(4, max(0.5, 3 x the mean
// interval)) seconds ago. The beat position then runs on from the last pulse at
// the followed tempo, but never more than one pulse ahead of the follower.
ClockInfo followed_clock(const ClockFollower& follower, double t) {
  const std::vector<double>& ticks = follower.ticks;
  const std::size_t k = ticks.size();
  if (k < 3) return {};
  const double first = ticks.front();
  const double last = ticks.back();
  if (!(first < last)) return {};
  const double mean = (last - first) / static_cast<double>(k - 1);
  if (t - last > std::min(4.0, std::max(0.5, 3.0 * mean))) return {};

  ClockInfo clock;
  const float tempo = static_cast<float>(60.0 / (mean * follower.ppqn));
  clock.tempo = tempo;
  if (follower.playing) {
    const double since_last = std::max(t - last, 0.0);
    clock.beats = follower.position + std::min(static_cast<double>(tempo) * since_last / 60.0, 1.0 / follower.ppqn);
  }
  return clock;
}

MidiBytes midi_bytes(const Cc& event) {
  MidiBytes out{};
  out.bytes[0] = static_cast<uint8_t>(event.status_byte | (event.channel & 0x0F));
  out.bytes[1] = event.data1 & 0x7F;
  out.bytes[2] = event.data2 & 0x7F;
  out.size = midi::message_length(event.status_byte);
  return out;
}

void Driver::advance(uint64_t n, Shared& shared, double t) {
  events.clear();
  ClockInfo clock;
  {
    auto follower = shared.clock_follower.lock();
    clock = followed_clock(*follower, t);
  }
  engine.step(n, clock, events);
  cursor_ms += n;

  if (cursor_ms % kTraceEveryMs == 0) {
    const auto& taps = engine.taps();
    const auto& outputs = engine.outputs();
    auto trace = shared.trace_buffer.lock();
    if (trace->size() > kTraceLimit) trace->clear();
    trace->insert(trace->end(), taps.begin(), taps.end());
    trace->insert(trace->end(), outputs.begin(), outputs.end());
  }

  if (!events.empty()) {
    auto output = shared.midi_out.lock();
    if (output->has_value()) {
      for (const Cc& event : events) {
        const MidiBytes message = midi_bytes(event);
        (*output)->link.send(message.bytes.data(), message.size);
      }
    }
  }
}

void Driver::step_to(uint64_t target_ms, Shared& shared) {
  if (target_ms > cursor_ms + kMaxBacklogMs) cursor_ms = target_ms - 1;
  while (cursor_ms < target_ms) {
    const uint64_t n = std::min(kTraceEveryMs - cursor_ms % kTraceEveryMs, target_ms - cursor_ms);
    advance(n, shared, static_cast<double>(cursor_ms) / 1000.0);
  }
}

void Driver::publish(Shared& shared) const {
  LiveValues live;
  live.sources = engine.taps();
  live.outputs = engine.outputs();
  live.beat = engine.beat();
  *shared.live_readout.lock() = live;
}

void run_engine(std::shared_ptr<Shared> shared, std::stop_token stop) {
  pthread_setname_np(pthread_self(), "lumerand-engine");
  seconds_since_epoch();  // fixes the epoch if nothing has read it yet

  while (!stop.stop_requested()) {
    // sleep_for resumes after a signal for the remaining time.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));

    const uint64_t now = ms_since_epoch();
    const uint64_t rendered = shared->last_render_ms.load(std::memory_order_relaxed);
    if ((now > rendered ? now - rendered : 0) < kIdleAfterRenderMs) continue;  // the interface drives

    auto driver = shared->driver.lock();
    driver->update(*shared);
    driver->step_to(ms_since_epoch(), *shared);
    driver->publish(*shared);
  }
}

void start_engine_thread(std::shared_ptr<Shared> shared) {
  std::thread(run_engine, std::move(shared), std::stop_token{}).detach();
}

}  // namespace lumerand
