// One output of one engine step: its value (routed sum with the hold grid, or
// a clock, run or reset signal), then its MIDI: a control change, pitch bend
// or channel pressure sent only when the value changed, or a note struck with
// a bend for the fraction of a semitone.
//
// Every sending checks its room in the caller's fixed-capacity list first;
// without room nothing of it is added and no state changes, so the output
// tries again at its next step.
#include <cmath>

#include "dsp/numbers.hpp"
#include "engine/engine.hpp"
#include "engine/midi_status.hpp"

namespace lumerand {

namespace {

using midi::kChannelPressure;
using midi::kControlChange;
using midi::kNoteOff;
using midi::kNoteOn;
using midi::kPitchBend;

constexpr uint8_t kVelocity = 100;
constexpr float kBendThreshold = 0.005f;  // semitones off the grid before a note is bent

// A hold length is in effect only when it is a positive finite number. Any
// other hold counts as none, for the value and for notes alike: a note output
// with such a hold strikes on a new note as one without a hold (otherwise it
// would wait for a latch that never comes and never sound).
bool hold_in_effect(const std::optional<float>& hold) { return hold && *hold > 0.0f && std::isfinite(*hold); }

Cc event(uint64_t k, uint8_t status, uint8_t channel, uint32_t data1, uint32_t data2) {
  return Cc{k, status, channel, static_cast<uint8_t>(data1), static_cast<uint8_t>(data2)};
}

}  // namespace

// Outputs 0 to 63 in order, so their events come in output order.
void Engine::step_outputs(double step_beat, uint64_t k, bool running, EventList& events) {
  for (std::size_t j = 0; j < kOutputs; ++j) step_output(j, step_beat, k, running, events);
}

void Engine::step_output(std::size_t j, double step_beat, uint64_t k, bool running, EventList& events) {
  const Output& out = patch_.outputs[j];
  const bool holding = hold_in_effect(out.hold);

  // The value: the routed sum (held on the hold grid when a hold is in
  // effect), or a clock, run or reset signal.
  float value = 0.0f;
  switch (out.signal.kind) {
    case Signal::Kind::Routed: {
      // the offset, then each route's term added in route order
      float x = out.offset;
      for (uint32_t t = output_begin_[j]; t < output_begin_[j + 1]; ++t) {
        x += tap_values_[output_terms_[t].tap_slot] * output_terms_[t].amount;
      }
      const float v = out.bipolar ? (num::clamp(x, -1.0f, 1.0f) + 1.0f) / 2.0f : num::clamp(x, 0.0f, 1.0f);
      HoldLatch& latch = hold_latches_[j];
      if (holding) {
        // Sample and hold on the beat grid: a new slot (also after the beat
        // jumped back) takes the current value and asks the note to strike.
        const float len = num::max_of(*out.hold, 1.0f / 64.0f);
        const int64_t slot = num::to_i64(std::floor(step_beat / static_cast<double>(len)));
        if (!latch.latched || latch.grid_slot != slot) {
          latch.latched = true;
          latch.grid_slot = slot;
          held_values_[j] = v;
          retrigger_[j] = true;
        }
        value = held_values_[j];
      } else {
        latch.latched = false;
        value = v;
      }
      break;
    }
    case Signal::Kind::Clock: {
      const double pulses = static_cast<double>(num::max_of(out.signal.ppqn, 1.0f / 64.0f));
      value = running && num::wrap(step_beat * pulses) < 0.5 ? 1.0f : 0.0f;
      break;
    }
    case Signal::Kind::Run:
      value = running ? 1.0f : 0.0f;
      break;
    case Signal::Kind::Reset:
      value = reset_counter_ != 0 ? 1.0f : 0.0f;
      break;
  }

  // Every output stores its value, whatever it is sent to.
  output_values_[j] = value;

  // The note path, or stop the note of an output that left it.
  if (out.enabled && out.dest.kind == Dest::Kind::MidiNote && out.signal.kind == Signal::Kind::Routed &&
      running) {
    play_note(j, out, value, holding, k, events);
    return;
  }
  NoteState& note = note_states_[j];
  if (note.on && events.room() >= 1) {
    events.push(event(k, kNoteOff, note.channel, note.note, 0));
    note.on = false;
  }
  if (out.enabled && out.dest.kind == Dest::Kind::Midi) send_message(j, out, value, k, events);
}

// A control change, pitch bend or channel pressure, only when its value
// differs from the last one sent on the output.
void Engine::send_message(std::size_t j, const Output& out, float v, uint64_t k, EventList& events) {
  SentValue& last = last_sent_[j];
  const auto ch = static_cast<uint8_t>(out.channel & 0x0F);
  auto already_sent = [&last](uint32_t value14) { return last.sent != 0 && last.value == value14; };
  auto mark_sent = [&last](uint32_t value14) {
    last.sent = 1;
    last.value = static_cast<uint16_t>(value14);
  };

  if (out.message == Message::Pressure) {
    const uint32_t val = num::to_midi(v * 127.0f, 255);
    if (already_sent(val * 128) || events.room() < 1) return;
    events.push(event(k, kChannelPressure, ch, val, 0));
    mark_sent(val * 128);
  } else if (out.message == Message::Bend) {
    const uint32_t val = num::to_midi(v * 16383.0f, 65535);
    if (already_sent(val) || events.room() < 1) return;
    events.push(event(k, kPitchBend, ch, val & 0x7F, val >> 7));
    mark_sent(val);
  } else if (out.fine && out.cc <= 31) {
    // 14-bit: the upper part on cc only when it changed, then the lower part
    // on cc + 32.
    const uint32_t val = num::to_midi(v * 16383.0f, 65535);
    if (already_sent(val) || events.room() < 2) return;
    if (last.sent == 0 || (last.value >> 7) != (val >> 7)) {
      events.push(event(k, kControlChange, ch, out.cc, val >> 7));
    }
    events.push(event(k, kControlChange, ch, out.cc + 32u, val & 0x7F));
    mark_sent(val);
  } else {
    const uint32_t val = num::to_midi(v * 127.0f, 255);
    if (already_sent(val * 128) || events.room() < 1) return;
    events.push(event(k, kControlChange, ch, out.cc & 0x7Fu, val));
    mark_sent(val * 128);
  }
}

// The value as a voltage, snapped to the output's scale, played as a
// note; the fraction of a semitone goes out as a pitch bend before the note.
void Engine::play_note(std::size_t j, const Output& out, float v, bool holding, uint64_t k,
                       EventList& events) {
  float volts = out.volts[0] + v * (out.volts[1] - out.volts[0]);
  volts = snap_to_scale(volts, degree_lists_[j], note_scales_[j].period, note_scales_[j].root);

  const float nf = num::clamp(volts * 12.0f + 60.0f, 0.0f, 127.0f);  // 1 V per octave, 0 V is note 60
  const uint32_t note = num::to_midi(nf, 127);
  const auto ch = static_cast<uint8_t>(out.channel & 0x0F);

  // A held output strikes on every new hold slot, even the same note again;
  // an output without a hold in effect strikes when the note changes.
  NoteState& sounding = note_states_[j];
  const bool strike =
      holding ? retrigger_[j] : (!sounding.on || sounding.channel != ch || sounding.note != note);
  if (!strike || events.room() < 3) return;

  if (sounding.on) events.push(event(k, kNoteOff, sounding.channel, sounding.note, 0));
  const float frac = nf - static_cast<float>(note);
  const bool bent = std::fabs(frac) > kBendThreshold;
  if (bent || bend_active_[j]) {
    // a bend range of +-2 semitones around the centre 8192
    const uint32_t bend = num::to_midi(8192.0f + 4096.0f * frac, 16383);
    events.push(event(k, kPitchBend, ch, bend & 0x7F, bend >> 7));
    bend_active_[j] = bent;
  }
  events.push(event(k, kNoteOn, ch, note, kVelocity));
  sounding = NoteState{true, ch, static_cast<uint8_t>(note)};
  retrigger_[j] = false;
}

void Engine::release_notes(EventList& events) {
  for (NoteState& note : note_states_) {
    if (!note.on || events.room() == 0) continue;
    events.push(event(0, kNoteOff, note.channel, note.note, 0));
    note.on = false;
  }
}

}  // namespace lumerand
