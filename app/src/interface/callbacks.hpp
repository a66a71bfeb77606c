// The stream callbacks: what the audio back-end's real-time threads run while
// the interface thread's streams play.
//
// - render, the output callback, is the engine's clock while an interface
//   runs: it steps the engine by audio time, one step per whole millisecond
//   of samples, and fills each frame through the Renderer. When the driver
//   lock is busy it renders from the values it already holds.
// - Edges::read, the input callback, turns pulses on the clock and reset
//   inputs into ticks and starts of the clock follower and keeps the last
//   sample of the first 32 input channels as the engine's CV inputs.
//
// Neither allocates, frees or waits for a lock: they only try locks, and what
// a busy lock keeps from them this buffer (the driver's mailboxes, MIDI
// events, trace frames, the clock follower) is taken at the next buffer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>

#include "cv/renderer.hpp"
#include "interface/config.hpp"
#include "platform/audio_stream.hpp"

namespace lumerand {
struct Shared;
}

namespace lumerand::interface {

// The generation a fresh output callback starts from, so that its first
// buffer builds the renderer's lanes.
inline constexpr uint64_t kNoGeneration = std::numeric_limits<uint64_t>::max();

// Input thresholds in volts / 10: a pulse rises above 1 V and must fall below
// 0.5 V before it counts again (both comparisons strict).
inline constexpr float kHighThreshold = 0.1f;
inline constexpr float kLowThreshold = 0.05f;
// Clock edges kept per input buffer; later ones are dropped.
inline constexpr std::size_t kEdgesPerBuffer = 32;
// Pulse events (edges and resets) that wait while the follower's lock is busy;
// later ones are dropped until the follower takes them.
inline constexpr std::size_t kWaitingPulses = 4 * kEdgesPerBuffer;

// One event for the clock follower: a clock edge at `time`, or a reset.
struct PulseEvent {
  double time = 0;
  bool reset = false;
};

// Fills `samples` (interleaved frames of renderer.channels samples; the last
// frame may be shorter) and, when the driver lock is free, steps the engine
// by the buffer's audio time.
void render(Shared& shared, Renderer& renderer, uint64_t& last_generation, std::span<float> samples);

// The input callback state.
struct Edges {
  std::size_t channels = 1;        // interleaved channels of the input stream
  double period = 0;               // seconds per frame
  std::optional<CvClock> clock;    // none: no edge detection
  bool clock_high = false;         // the clock input is high
  bool reset_high = false;         // the reset input is high
  // Edges and resets not yet handed to the follower, in order.
  std::array<PulseEvent, kWaitingPulses> waiting{};
  std::size_t waiting_count = 0;

  // Reads one buffer of interleaved samples, taken to end now.
  void read(Shared& shared, std::span<const float> samples);
};

// The output stream's handler: the render state, made before the stream
// starts so that the callback allocates nothing.
class OutputCallback final : public audio::OutputHandler {
 public:
  OutputCallback(std::shared_ptr<Shared> shared, Renderer renderer)
      : shared_(std::move(shared)), renderer_(std::move(renderer)) {}
  void fill(std::span<float> samples) noexcept override { render(*shared_, renderer_, last_generation_, samples); }

 private:
  std::shared_ptr<Shared> shared_;
  Renderer renderer_;
  uint64_t last_generation_ = kNoGeneration;
};

// The input stream's handler.
class InputCallback final : public audio::InputHandler {
 public:
  InputCallback(std::shared_ptr<Shared> shared, Edges edges) : shared_(std::move(shared)), edges_(std::move(edges)) {}
  void read(std::span<const float> samples) noexcept override { edges_.read(*shared_, samples); }

 private:
  std::shared_ptr<Shared> shared_;
  Edges edges_;
};

}  // namespace lumerand::interface
