// MIDI clock and transport into the clock follower.
#include "midi/input.hpp"

#include "engine/midi_status.hpp"
#include "epoch.hpp"
#include "midi/receive.hpp"
#include "shared.hpp"

namespace lumerand {

void on_midi_input(Shared& shared, std::span<const uint8_t> message) {
  if (shared.cv_clock_active.load(std::memory_order_acquire)) return;

  auto follower = shared.clock_follower.lock();
  const double t = seconds_since_epoch();
  if (message.empty()) return;
  switch (message[0]) {
    case midi::kTimingClock:
      follower->tick(t);
      break;
    case midi::kStart:
      follower->start();
      break;
    case midi::kContinue:
      follower->resume();
      break;
    case midi::kStop:
      follower->stop();
      break;
    case midi::kSongPosition:
      // In sixteenth notes: the second data byte holds the high 7 bits.
      if (message.size() >= 3) follower->locate(static_cast<uint16_t>(message[2] * 128 + message[1]));
      break;
    default:
      break;
  }
}

PacketHandler midi_receiver(std::shared_ptr<Shared> shared) {
  return [shared = std::move(shared)](std::span<const uint8_t> packet) {
    receive_packet(packet, [&](std::span<const uint8_t> message) { on_midi_input(*shared, message); });
  };
}

}  // namespace lumerand
