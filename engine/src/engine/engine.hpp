// The running modulation engine: its own copy of the patch (16 sources, 64
// outputs), the runtime state of every source, the per-output memory of MIDI
// values and sounding notes, the taps and outputs of the last step, the beat
// position, the CV inputs, the reset pulse and the one shared random generator.
//
// Everything a step needs is allocated when a patch is prepared for
// installation; committing it, and a step itself, allocate nothing, take no
// lock and do no I/O.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "chaos/chaos.hpp"
#include "dsp/taps.hpp"
#include "engine/events.hpp"
#include "engine/state.hpp"
#include "random/xorshift.hpp"
#include "settings/patch.hpp"
#include "settings/quantize.hpp"

namespace lumerand {

class Engine {
 public:
  static constexpr std::size_t kSources = 16, kOutputs = 64, kTaps = 64, kInputs = 32;

  explicit Engine(Patch patch);

  class Installation;

  // Installs a patch: pads or cuts it to 16 sources and 64 outputs, drops
  // routes that point out of range, keeps or remakes generators by kind,
  // fills the note quantizers and forgets values whose MIDI address changed.
  // The same as commit_patch of prepare_patch; it allocates.
  void set_patch(Patch patch);

  // Everything an installation needs that can be made without the engine:
  // the padded patch, its route groups, the note quantizers and a fresh
  // generator for every source whose shape needs one. Allocates; made on any
  // thread, since it reads nothing of an engine.
  static std::unique_ptr<Installation> prepare_patch(Patch patch);

  // Swaps a prepared installation in. Generators whose kind did not change
  // keep running (the fresh ones stay unused in `next`); afterwards `next`
  // holds what was replaced, to be freed wherever freeing is allowed.
  // Allocates and frees nothing, so a real-time thread may call it.
  void commit_patch(Installation& next);

  // The first 32 CV input values; missing ones read 0.
  void set_inputs(std::span<const float> values);

  // Runs n steps of one millisecond, appending MIDI events while `events` has
  // room. Allocates nothing.
  void step(uint64_t n, const ClockInfo& clock, EventList& events);

  // Every source starts its cycle again, the beat returns to 0 and the 10 ms
  // reset pulse begins.
  void restart();

  // Forgets the value last sent on every output, so each sends again.
  void resend();

  // Ends every sounding note: a note-off for each, while `events` has room
  // (a note whose note-off found no room still sounds). Before the program
  // lets go of its MIDI output. Allocates nothing.
  void release_notes(EventList& events);

  const std::array<float, kTaps>& taps() const { return tap_values_; }
  const std::array<float, kOutputs>& outputs() const { return output_values_; }
  double beat() const { return beat_; }
  const Patch& patch() const { return patch_; }

 private:
  // One route into a source parameter, resolved at installation: which tap it
  // reads (4 * from + tap), whether that source is already computed in this
  // step, the parameter and the amount.
  struct SourceTerm {
    uint8_t tap_slot;
    bool this_step;
    uint8_t param;
    float amount;
  };
  // One route into an output: the tap it reads and the amount.
  struct OutputTerm {
    uint8_t tap_slot;
    float amount;
  };

  static void install_route_terms(Installation& next);
  void step_sources(double step_beat, double bps);
  void step_source(std::size_t i, double step_beat, double bps);
  std::array<float, kParamCount> route_sums(std::size_t i) const;
  void step_outputs(double step_beat, uint64_t k, bool running, EventList& events);
  void step_output(std::size_t j, double step_beat, uint64_t k, bool running, EventList& events);
  void send_message(std::size_t j, const Output& out, float v, uint64_t k, EventList& events);
  void play_note(std::size_t j, const Output& out, float v, bool hold_in_effect, uint64_t k,
                 EventList& events);

  std::array<HoldLatch, kOutputs> hold_latches_{};
  Patch patch_;
  std::array<State, kSources> states_;
  std::array<DegreeList, kOutputs> degree_lists_{};
  std::array<SentValue, kOutputs> last_sent_{};
  std::array<bool, kOutputs> retrigger_{};
  std::array<NoteState, kOutputs> note_states_{};
  std::array<bool, kOutputs> bend_active_{};
  std::array<float, kTaps> tap_values_{};
  std::array<float, kTaps> previous_taps_{};
  std::array<float, kOutputs> output_values_{};
  std::array<float, kOutputs> held_values_{};
  std::array<NoteScale, kOutputs> note_scales_{};
  double beat_ = 0;
  std::array<float, kInputs> cv_inputs_{};
  uint32_t reset_counter_ = 0;
  Xorshift32 rng_{0x2545F491u};
  bool was_running_ = false;

  // The installed routes grouped by target, each group in route order, so a
  // step reads only the routes of the source or output it computes.
  // source_terms_[source_begin_[i] .. source_begin_[i + 1]) are source i's.
  std::vector<SourceTerm> source_terms_;
  std::array<uint32_t, kSources + 1> source_begin_{};
  std::vector<OutputTerm> output_terms_;
  std::array<uint32_t, kOutputs + 1> output_begin_{};
};

// A prepared patch installation (see Engine::prepare_patch). Opaque outside
// the engine; after a commit it holds the replaced patch, route groups and
// generators.
class Engine::Installation {
 public:
  const Patch& patch() const { return patch_; }

 private:
  friend class Engine;

  Patch patch_;  // 16 sources, 64 outputs, routes in range
  std::array<std::optional<Chaos>, kSources> generators_;
  std::vector<SourceTerm> source_terms_;
  std::array<uint32_t, kSources + 1> source_begin_{};
  std::vector<OutputTerm> output_terms_;
  std::array<uint32_t, kOutputs + 1> output_begin_{};
  std::array<DegreeList, kOutputs> degree_lists_{};
  std::array<std::optional<NoteScale>, kOutputs> note_scales_{};  // set for quantized note outputs
};

}  // namespace lumerand
