// MIDI status bytes and message lengths, in one place for the engine's
// events, the bytes sent for them and the messages received from a MIDI
// input. Channel messages are given without their channel (the low four
// bits).
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumerand::midi {

// Channel messages.
inline constexpr uint8_t kNoteOff = 0x80;
inline constexpr uint8_t kNoteOn = 0x90;
inline constexpr uint8_t kControlChange = 0xB0;
inline constexpr uint8_t kChannelPressure = 0xD0;
inline constexpr uint8_t kPitchBend = 0xE0;

// System messages.
inline constexpr uint8_t kSysexStart = 0xF0;
inline constexpr uint8_t kSongPosition = 0xF2;
inline constexpr uint8_t kTimingClock = 0xF8;
inline constexpr uint8_t kStart = 0xFA;
inline constexpr uint8_t kContinue = 0xFB;
inline constexpr uint8_t kStop = 0xFC;
inline constexpr uint8_t kActiveSensing = 0xFE;

// The length of the message that begins with `status` (0x80 or above), as the
// MIDI standard gives it.
constexpr std::size_t message_length(uint8_t status) {
  if (status >= 0xF4) return 1;                    // real-time, tune request, end of exclusive
  if (status == 0xF1 || status == 0xF3) return 2;  // time code quarter frame, song select
  if (status >= 0xC0 && status <= 0xDF) return 2;  // program change, channel pressure
  return 3;                                        // notes, controllers, bend, song position
}

}  // namespace lumerand::midi
