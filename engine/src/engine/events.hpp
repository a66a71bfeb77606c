// What one engine step exchanges with its caller: the followed external clock
// (ClockInfo) in, MIDI events (Cc) out into a list of fixed capacity.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace lumerand {

struct ClockInfo {
  std::optional<double> beats;  // beat position at the block's start, while an external transport plays
  std::optional<float> tempo;   // beats per minute, while an external clock is fresh
};

struct Cc {
  uint64_t step_index;  // the step within the call that produced it
  uint8_t status_byte;  // 0x80, 0x90, 0xB0, 0xD0 or 0xE0, without the channel
  uint8_t channel;      // 0 to 15
  uint8_t data1;
  uint8_t data2;

  bool operator==(const Cc&) const = default;
};

// A list of events with a fixed capacity, reserved once: adding never
// allocates, and an event is refused when the list is full.
class EventList {
 public:
  explicit EventList(std::size_t capacity) : capacity_(capacity) { events_.reserve(capacity); }

  std::size_t capacity() const { return capacity_; }
  std::size_t size() const { return events_.size(); }
  bool empty() const { return events_.empty(); }
  std::size_t room() const { return capacity_ - events_.size(); }

  // Adds the event when there is room; says whether it was added.
  bool push(const Cc& event) {
    if (events_.size() >= capacity_) return false;
    events_.push_back(event);
    return true;
  }
  void clear() { events_.clear(); }

  const Cc& operator[](std::size_t i) const { return events_[i]; }
  auto begin() const { return events_.begin(); }
  auto end() const { return events_.end(); }

 private:
  std::size_t capacity_;
  std::vector<Cc> events_;
};

}  // namespace lumerand
