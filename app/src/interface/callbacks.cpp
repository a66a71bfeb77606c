// The output and input stream callbacks.
#include "interface/callbacks.hpp"

#include <algorithm>
#include <array>
#include <bit>

#include "epoch.hpp"
#include "shared.hpp"

namespace lumerand::interface {

namespace {

// Calls `write` with each frame of the buffer in order: consecutive runs of
// `channels` samples, the last possibly shorter.
template <class Sample, class Write>
inline void for_each_frame(std::span<Sample> samples, std::size_t channels, Write&& write) {
  std::size_t k = 0;
  // The caller must pass at least 1 for channels, since a step of 0 would never reach the end.
  for (std::size_t start = 0; start < samples.size(); start += channels, ++k) {
    write(k, samples.subspan(start, std::min(channels, samples.size() - start)));
  }
}

}  // namespace

void render(Shared& shared, Renderer& renderer, uint64_t& last_generation, std::span<float> samples) {
  const std::size_t channels = std::max<std::size_t>(renderer.channels, 1);
  // The guard lives until the function returns, so update, every step and publish happen under one
  // hold of the lock.
  auto driver = shared.driver.try_lock();
  if (!driver) {
    // The engine thread is stepping: hold the values already rendered.
    for_each_frame(samples, channels, [&](std::size_t, std::span<float> frame) { renderer.frame(frame); });
    return;
  }

  shared.last_render_ms.store(ms_since_epoch(), std::memory_order_relaxed);
  (*driver)->update(shared);
  // Compared after update, so a generation that changes there takes effect within this buffer. The
  // lanes are rebuilt only on a change.
  if ((*driver)->generation != last_generation) {
    renderer.set_lanes((*driver)->patch);
    last_generation = (*driver)->generation;
  }

  const double t0 = seconds_since_epoch();
  for_each_frame(samples, channels, [&](std::size_t k, std::span<float> frame) {
    const uint64_t steps = renderer.take_due_steps();
    if (steps > 0) {
      // The clock is read once and frames are offset from it: at 48000 Hz, frame 480 gets t0 + 10
      // ms. Steps due in the same frame share one time.
      const double t = t0 + static_cast<double>(k) / renderer.sample_rate;
      // One step at a time, so the renderer takes the outputs of each step and not just those of
      // the last.
      for (uint64_t i = 0; i < steps; ++i) {
        (*driver)->advance(1, shared, t);
        renderer.take_engine_values((*driver)->engine.outputs());
      }
    }
    renderer.frame(frame);
  });

  (*driver)->publish(shared);
}

void Edges::read(Shared& shared, std::span<const float> samples) {
  // Zero channels would divide by zero below, and an empty buffer would make n - 1 wrap around.
  if (channels == 0 || samples.empty()) return;
  const std::size_t frames = samples.size() / channels;
  const double now = seconds_since_epoch();
  // With 480 frames at 48000 Hz the first frame lies 10 ms before now.
  const double first_frame = now - static_cast<double>(frames) * period;

  if (clock) {
    // This buffer's edges go after whatever still waits; a reset seen in the
    // buffer goes before its edges.
    const std::size_t buffer_start = waiting_count;
    std::size_t edge_count = 0;
    bool reset_seen = false;
    const std::size_t clock_channel = clock->channel;
    const bool has_reset = clock->reset.has_value();
    const std::size_t reset_channel = clock->reset.value_or(0);
    for_each_frame(samples, channels, [&](std::size_t k, std::span<const float> frame) {
      // A channel the frame lacks reads as 0, which also ends a pulse that was high.
      const float x = clock_channel < frame.size() ? frame[clock_channel] : 0.0f;
      if (x > kHighThreshold && !clock_high) {
        // Set even when the edge is dropped for lack of room, so the same pulse is not counted at
        // a later sample. With samples 0.12, 0.07, 0.12, 0.04 only the first is an edge.
        clock_high = true;
        if (edge_count < kEdgesPerBuffer && waiting_count < kWaitingPulses) {
          ++edge_count;
          waiting[waiting_count++] = PulseEvent{first_frame + static_cast<double>(k) * period, false};
        }
      } else if (clock_high && x < kLowThreshold) {
        clock_high = false;
      }
      if (has_reset) {
        const float y = reset_channel < frame.size() ? frame[reset_channel] : 0.0f;
        if (y > kHighThreshold && !reset_high) {
          reset_high = true;
          // Several resets in one buffer become a single event.
          reset_seen = true;
        } else if (reset_high && y < kLowThreshold) {
          reset_high = false;
        }
      }
    });
    if (reset_seen) {
      if (waiting_count == kWaitingPulses) --waiting_count;  // the reset outranks the last edge
      // Dropping the last event can leave buffer_start past the end: a full 128 becomes 127, and
      // the reset then takes slot 127.
      const std::size_t at = std::min(buffer_start, waiting_count);
      std::copy_backward(waiting.begin() + static_cast<std::ptrdiff_t>(at),
                         waiting.begin() + static_cast<std::ptrdiff_t>(waiting_count),
                         waiting.begin() + static_cast<std::ptrdiff_t>(waiting_count + 1));
      waiting[at] = PulseEvent{0, true};
      ++waiting_count;
    }
  }

  // The last frame's first samples become the CV inputs.
  const std::size_t n = samples.size();
  // Start of the last frame, whole or partial: 8 samples of 4 channels give 4, and 10 samples give
  // 8 with two values stored.
  const std::size_t last_frame = n - 1 - (n - 1) % channels;
  const std::size_t stored = std::min(n - last_frame, kCvInputCount);
  for (std::size_t i = 0; i < stored; ++i) {
    shared.cv_input_values[i].store(std::bit_cast<uint32_t>(samples[last_frame + i]), std::memory_order_relaxed);
  }

  if (waiting_count == 0) return;
  auto follower = shared.clock_follower.try_lock();
  if (!follower) return;  // busy: the events wait for the next buffer
  for (std::size_t i = 0; i < waiting_count; ++i) {
    if (waiting[i].reset) {
      (*follower)->start();
    } else {
      (*follower)->tick(waiting[i].time);
    }
  }
  // Cleared only after the hand-over, so a busy lock loses nothing that already waits.
  waiting_count = 0;
}

}  // namespace lumerand::interface
