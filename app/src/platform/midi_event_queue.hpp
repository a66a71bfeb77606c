// The MIDI events that the engine hands to the JACK process callback, and
// where in a process cycle each of them goes.
//
// MidiEventQueue is a single-producer, single-consumer ring of fixed size:
// the producer is whoever holds the driver lock (the engine thread or the
// audio callback, one at a time, the lock ordering their writes), the
// consumer the JACK process callback. Both sides only load and store atomics:
// neither waits for the other, allocates or takes a lock, so a dead or
// stalled server can never hold the engine thread.
//
// Each event carries the time the engine made it (seconds since the epoch:
// the start of its step on the engine's millisecond grid). The process
// callback writes it a constant delay later, at the frame that keeps that
// time: the spacing of the events survives, to a frame. The delay is one
// period plus kEngineAllowance: the engine thread makes the step of a
// millisecond only after that millisecond has passed, at its next 1 ms
// wake-up, so an event reaches the queue up to about 2 ms after its time; a
// delay of one period alone would find most events late. An event whose frame
// has passed goes out at the start of the cycle, after the ones before it;
// nothing is dropped or reordered. Which of our times a frame stands for
// comes from FrameClock: the server's frame counter, placed on our clock.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

namespace lumerand::jack {

struct MidiEvent {
  std::array<uint8_t, 3> bytes{};
  uint8_t size = 0;
  double time = 0;  // seconds since the epoch at which the engine made it
};

class MidiEventQueue {
 public:
  // Room for more than the engine's event list (8,192) holds.
  static constexpr std::size_t kCapacity = 16384;

  // Producer: false when the ring is full (the consumer has stopped; the
  // event is dropped then).
  bool push(const MidiEvent& event) noexcept {
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - head_.load(std::memory_order_acquire) >= kCapacity) return false;
    events_[tail % kCapacity] = event;
    tail_.store(tail + 1, std::memory_order_release);
    return true;
  }

  // Consumer: the oldest event, left in the ring until pop.
  const MidiEvent* front() const noexcept {
    const std::size_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return nullptr;
    return &events_[head % kCapacity];
  }
  void pop() noexcept { head_.store(head_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

  // Consumer: drops everything waiting (an output that closed).
  void clear() noexcept { head_.store(tail_.load(std::memory_order_acquire), std::memory_order_release); }

 private:
  std::unique_ptr<MidiEvent[]> events_{new MidiEvent[kCapacity]};
  std::atomic<std::size_t> head_{0};  // written by the consumer
  std::atomic<std::size_t> tail_{0};  // written by the producer
};

// Where the server's frames lie on our clock. A frame plays at origin +
// frame / rate; each process callback gives one reading of the origin (the
// time it woke minus the frames counted so far), never earlier than the
// truth, later by however long the callback waited to run: from microseconds
// to several milliseconds on a busy machine. The lowest reading of the last
// second is the origin taken: it keeps every cycle's start, and so every
// event, on the frame grid, where the time a callback woke (or JACK's own
// filtered estimate of it, which wanders by tenths of a millisecond) would
// move the events of each cycle. Frames that run ahead are followed at once.
// Frames that fall behind (a server that does not make a late cycle up with
// frames) are followed within a second, or within kSettleCycles of the
// server's report of a late cycle: the lowest reading of those cycles is
// taken when it lies later than the origin (the cycles right after a late one
// are often late themselves, so one reading would not do). After a new period
// that lowest reading is taken whatever it is.
class FrameClock {
 public:
  static constexpr double kWindow = 0.5;         // seconds per half of the window
  static constexpr uint32_t kSettleCycles = 8;   // cycles read after a late one
  static constexpr double kMoved = 0.0002;       // seconds the origin must have moved

  // One cycle: `now` read as the callback began, the server's frame counter
  // (which wraps) at the cycle's start, the sample rate.
  void observe(double now, uint32_t cycle_frames, double rate) noexcept {
    if (rate != rate_ || !started_) {
      rate_ = rate;
      frames_ = cycle_frames;
      started_ = true;
      restart(now, now - static_cast<double>(frames_) / rate_);
      return;
    }
    frames_ += static_cast<uint32_t>(cycle_frames - static_cast<uint32_t>(frames_));  // across a wrap too
    const double reading = now - static_cast<double>(frames_) / rate_;
    if (settling_ > 0) {
      settle_min_ = std::min(settle_min_, reading);
      if (--settling_ == 0 && (new_period_ || settle_min_ > origin() + kMoved)) {
        restart(now, settle_min_);
        return;
      }
    }
    if (now - half_start_ >= kWindow) {
      earlier_min_ = current_min_;
      current_min_ = reading;
      half_start_ = now;
    } else {
      current_min_ = std::min(current_min_, reading);
    }
  }

  // The server reported a late cycle: its frames may have fallen behind our
  // clock. Or a new period: the readings of the old one (whose cycles kept
  // the callback waiting for a different time) no longer count. Called on the
  // thread that observes, before its next cycle.
  void note_late_cycle() noexcept {
    settling_ = kSettleCycles;
    settle_min_ = std::numeric_limits<double>::infinity();
  }
  void note_new_period() noexcept {
    note_late_cycle();
    new_period_ = true;
  }

  // The start of the cycle last observed, in seconds since the epoch.
  double cycle_start() const noexcept { return origin() + static_cast<double>(frames_) / rate_; }

 private:
  double origin() const noexcept { return std::min(current_min_, earlier_min_); }

  void restart(double now, double origin) noexcept {
    current_min_ = earlier_min_ = origin;
    half_start_ = now;
    settling_ = 0;
    new_period_ = false;
  }

  bool started_ = false;
  double rate_ = 0;
  uint64_t frames_ = 0;      // the frame counter at the cycle last observed, unwrapped
  double half_start_ = 0;    // when the current half of the window began
  double current_min_ = 0;   // lowest origin reading of the current half
  double earlier_min_ = 0;   // and of the half before
  uint32_t settling_ = 0;    // cycles still to read after a late one
  double settle_min_ = 0;    // lowest reading since the late one
  bool new_period_ = false;  // the late one was a new period
};

// How long after its time, beyond one period, an event is due: the step's
// own millisecond, the engine thread's 1 ms between wake-ups, and 1 ms for
// the scheduler.
inline constexpr double kEngineAllowance = 0.003;

// The frame of the current cycle at which an event made at `event_time`
// goes out: one period (`frames` frames at `rate`) and kEngineAllowance
// after that time, counted from the cycle's start `cycle_start` (seconds
// since the epoch). None when that frame lies in a later cycle; a frame that
// has passed is 0.
inline std::optional<uint32_t> event_frame(double event_time, double cycle_start, uint32_t frames, double rate) {
  const double due = event_time + static_cast<double>(frames) / rate + kEngineAllowance;
  const double frame = std::round((due - cycle_start) * rate);
  if (frame >= static_cast<double>(frames)) return std::nullopt;
  return frame <= 0 ? 0u : static_cast<uint32_t>(frame);
}

}  // namespace lumerand::jack
