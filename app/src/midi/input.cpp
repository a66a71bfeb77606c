// MIDI clock and transport into the clock follower.
#include "midi/input.hpp"

#include <algorithm>
#include <array>

#include "engine/midi_status.hpp"
#include "epoch.hpp"
#include "midi/receive.hpp"
#include "shared.hpp"

namespace lumerand {

namespace {

// What one message does to the follower, at time t.
void apply(ClockFollower& follower, std::span<const uint8_t> message, double t) {
  if (message.empty()) return;
  switch (message[0]) {
    case midi::kTimingClock:
      follower.tick(t);
      break;
    case midi::kStart:
      follower.start();
      break;
    case midi::kContinue:
      follower.resume();
      break;
    case midi::kStop:
      follower.stop();
      break;
    case midi::kSongPosition:
      // In sixteenth notes: the second data byte holds the high 7 bits.
      if (message.size() >= 3) follower.locate(static_cast<uint16_t>(message[2] * 128 + message[1]));
      break;
    default:
      break;
  }
}

// The messages of one input that wait for the follower's lock, oldest first.
// Only the input's receiving thread touches it.
struct Inbox {
  struct Waiting {
    std::array<uint8_t, 3> bytes{};
    uint8_t size = 0;
    double time = 0;
  };
  std::array<Waiting, kWaitingMidi> waiting{};
  std::size_t count = 0;

  void add(std::span<const uint8_t> message, double t) {
    if (count == waiting.size() || message.empty()) return;  // full: dropped until the follower takes them
    Waiting& slot = waiting[count++];
    slot.size = static_cast<uint8_t>(std::min<std::size_t>(message.size(), slot.bytes.size()));
    std::copy_n(message.begin(), slot.size, slot.bytes.begin());
    slot.time = t;
  }

  void hand_on(Shared& shared) {
    if (count == 0) return;
    auto follower = shared.clock_follower.try_lock();
    if (!follower) return;
    for (std::size_t i = 0; i < count; ++i) {
      apply(**follower, std::span<const uint8_t>(waiting[i].bytes.data(), waiting[i].size), waiting[i].time);
    }
    count = 0;
  }
};

}  // namespace

void on_midi_input(Shared& shared, std::span<const uint8_t> message) {
  if (shared.cv_clock_active.load(std::memory_order_acquire)) return;
  auto follower = shared.clock_follower.lock();
  apply(*follower, message, seconds_since_epoch());
}

PacketHandler midi_receiver(std::shared_ptr<Shared> shared) {
  return [shared = std::move(shared), inbox = std::make_shared<Inbox>()](std::span<const uint8_t> packet) {
    if (!packet.empty() && !shared->cv_clock_active.load(std::memory_order_acquire)) {
      const double t = seconds_since_epoch();
      receive_packet(packet, [&](std::span<const uint8_t> message) { inbox->add(message, t); });
    }
    inbox->hand_on(*shared);
  };
}

}  // namespace lumerand
