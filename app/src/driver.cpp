// The engine driver and the engine thread.
#include "driver.hpp"

#include <pthread.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <thread>

#include "engine/midi_status.hpp"
#include "epoch.hpp"
#include "platform/thread_priority.hpp"
#include "shared.hpp"

namespace lumerand {

Driver Driver::make_default() {
  return Driver{Engine(Patch::make_default()), Patch::make_default(), EventList(kEventRoom), 0, 0, false, {}, {}, 0,
                nullptr};
}

std::unique_ptr<PreparedPatch> PreparedPatch::make(Patch patch) {
  auto prepared = std::make_unique<PreparedPatch>();
  prepared->installation = Engine::prepare_patch(patch);
  prepared->patch = std::move(patch);
  return prepared;
}

void post_patch(Shared& shared, Patch patch) {
  std::unique_ptr<PreparedPatch> prepared = PreparedPatch::make(std::move(patch));
  shared.retired_patch.take();  // freed here, off the real-time threads
  shared.pending_patch.put(std::move(prepared));
}

void Driver::update(Shared& shared) {
  install_pending(shared);
  if (shared.resend.exchange(false, std::memory_order_acq_rel)) engine.resend();
  if (shared.restart_requested.exchange(false, std::memory_order_acq_rel)) engine.restart();

  std::array<float, kCvInputCount> inputs;
  for (std::size_t k = 0; k < kCvInputCount; ++k) {
    inputs[k] = std::bit_cast<float>(shared.cv_input_values[k].load(std::memory_order_relaxed));
  }
  engine.set_inputs(inputs);
}

// Installs the pending patch, if one waits and its mailbox is free. What the
// installation replaces is handed back to be freed elsewhere; until the
// previous one has been handed back, the next patch waits in its mailbox.
void Driver::install_pending(Shared& shared) {
  hand_back_retired(shared);
  if (retiring) return;
  std::unique_ptr<PreparedPatch> next;
  if (auto pending = shared.pending_patch.try_lock()) next = std::move(**pending);
  if (!next) return;
  engine.commit_patch(*next->installation);
  std::swap(patch, next->patch);
  ++generation;
  retiring = std::move(next);
  hand_back_retired(shared);
}

void Driver::hand_back_retired(Shared& shared) {
  if (!retiring) return;
  if (auto retired = shared.retired_patch.try_lock(); retired && !**retired) **retired = std::move(retiring);
}

FollowedPulses FollowedPulses::of(const ClockFollower& follower) {
  FollowedPulses pulses;
  pulses.count = follower.ticks.size();
  if (pulses.count > 0) {
    pulses.first = follower.ticks.front();
    pulses.last = follower.ticks.back();
  }
  pulses.ppqn = follower.ppqn;
  pulses.position = follower.position;
  pulses.playing = follower.playing;
  return pulses;
}

// The external clock is fresh while at least 3 pulses, spread over some time,
// are recorded and the last came no later than min(4, max(0.5, 3 x the mean
// interval)) seconds ago. The beat position then runs on from the last pulse at
// the followed tempo, but never more than one pulse ahead of the follower.
ClockInfo followed_clock(const FollowedPulses& pulses, double t) {
  const std::size_t k = pulses.count;
  if (k < 3) return {};
  const double first = pulses.first;
  const double last = pulses.last;
  if (!(first < last)) return {};
  const double mean = (last - first) / static_cast<double>(k - 1);
  if (t - last > std::min(4.0, std::max(0.5, 3.0 * mean))) return {};

  ClockInfo clock;
  const float tempo = static_cast<float>(60.0 / (mean * pulses.ppqn));
  clock.tempo = tempo;
  if (pulses.playing) {
    const double since_last = std::max(t - last, 0.0);
    clock.beats = pulses.position + std::min(static_cast<double>(tempo) * since_last / 60.0, 1.0 / pulses.ppqn);
  }
  return clock;
}

ClockInfo followed_clock(const ClockFollower& follower, double t) {
  return followed_clock(FollowedPulses::of(follower), t);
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
  if (!events_waiting) events.clear();
  if (auto follower = shared.clock_follower.try_lock()) pulses = FollowedPulses::of(**follower);
  const std::size_t before = events.size();
  engine.step(n, followed_clock(pulses, t), events);
  for (std::size_t i = before; i < events.size(); ++i) {
    event_times[i] = t + static_cast<double>(events[i].step_index) / 1000.0;
  }
  cursor_ms += n;
  if (cursor_ms % kTraceEveryMs == 0) record_trace_frame(shared);
  if (!events.empty()) send_events(shared);
}

// Queues one trace frame (64 taps, then 64 outputs) and hands the queue to the
// trace list when its lock is free. The list is emptied before a frame when it
// holds more than kTraceLimit values, and so is the queue: a reader that stays
// away loses the older frames.
void Driver::record_trace_frame(Shared& shared) {
  if (trace_backlog_frames == kTraceBacklogFrames) trace_backlog_frames = 0;
  std::array<float, kTraceFrameValues>& frame = trace_backlog[trace_backlog_frames++];
  const auto& taps = engine.taps();
  const auto& outputs = engine.outputs();
  std::copy(taps.begin(), taps.end(), frame.begin());
  std::copy(outputs.begin(), outputs.end(), frame.begin() + static_cast<std::ptrdiff_t>(taps.size()));

  auto trace = shared.trace_buffer.try_lock();
  if (!trace) return;
  for (std::size_t i = 0; i < trace_backlog_frames; ++i) {
    if ((*trace)->size() > kTraceLimit) (*trace)->clear();
    (*trace)->insert((*trace)->end(), trace_backlog[i].begin(), trace_backlog[i].end());
  }
  trace_backlog_frames = 0;
}

// Sends the waiting events in order when the output's lock is free; with no
// output open they are dropped. A busy output keeps them for the next advance
// (the engine adds to a full list nothing, and marks nothing as sent).
void Driver::send_events(Shared& shared) {
  auto output = shared.midi_out.try_lock();
  if (!output) {
    events_waiting = true;
    return;
  }
  if ((*output)->has_value()) {
    for (std::size_t i = 0; i < events.size(); ++i) {
      const MidiBytes message = midi_bytes(events[i]);
      (**output)->link.send(message.bytes.data(), message.size, event_times[i]);
    }
  }
  events_waiting = false;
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
  if (auto readout = shared.live_readout.try_lock()) **readout = live;
}

void run_engine(std::shared_ptr<Shared> shared, std::stop_token stop) {
  pthread_setname_np(pthread_self(), "lumerand-engine");
  seconds_since_epoch();  // fixes the epoch if nothing has read it yet

  while (!stop.stop_requested()) {
    // sleep_for resumes after a signal for the remaining time.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));

    shared->retired_patch.take();  // frees what an installation replaced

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
  std::thread([shared = std::move(shared)]() mutable {
    enter_real_time(kEngineThreadPriority);  // an ordinary thread where the system refuses
    run_engine(std::move(shared), std::stop_token{});
  }).detach();
}

}  // namespace lumerand
