// Engine::step: the per-call clock work (tempo, beats per step, running, the
// transport start edge) and the order of one millisecond: beat, sources,
// beat advance, outputs, reset pulse countdown.
#include "engine/engine.hpp"
#include "dsp/numbers.hpp"

namespace lumerand {

void Engine::step(uint64_t n, const ClockInfo& clock, EventList& events) {
  // Once per call, also when n is 0.
  const float tempo = num::clamp(clock.tempo ? *clock.tempo : patch_.tempo, 20.0f, 999.0f);
  const double bps = static_cast<double>(tempo / 60.0f * 0.001f);  // beats per millisecond
  // Stopped only while a fresh external clock's transport does not play.
  const bool running = clock.beats.has_value() || !clock.tempo.has_value();
  // An external transport start raises the reset pulse.
  if (clock.beats && !was_running_) reset_counter_ = 10;
  was_running_ = clock.beats.has_value();

  for (uint64_t k = 0; k < n; ++k) {
    if (clock.beats) beat_ = *clock.beats + static_cast<double>(k) * bps;
    const double step_beat = beat_;

    previous_taps_ = tap_values_;
    step_sources(step_beat, bps);

    beat_ += bps;

    step_outputs(step_beat, k, running, events);

    if (reset_counter_ != 0) --reset_counter_;
  }
}

}  // namespace lumerand
