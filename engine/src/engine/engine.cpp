// Engine construction, patch installation, CV inputs, restart and resend:
// everything that changes the engine outside a step. Preparing an
// installation allocates (generators, route groups); committing it never.
// Restart, resend and set_inputs never allocate either: a restart clears a hex
// field in place and remakes only generators that hold no heap storage.
#include "engine/engine.hpp"

#include <algorithm>
#include <memory>
#include <utility>

namespace lumerand {

namespace {

// The source that fills a patch up to 16: a disabled 1 Hz sine.
Source filler_source() {
  Source source;
  source.enabled = false;
  return source;
}

// The output that fills a patch up to 64: a disabled CC 16 on channel 0.
Output filler_output() {
  Output output;
  output.enabled = false;
  output.cc = 16;
  return output;
}

bool route_in_range(const Route& route) {
  if (route.from > 15 || route.tap > 3) return false;
  if (route.target.to == Target::To::Source) return route.target.index <= 15;
  return route.target.index < 64;
}

// The generator kind a source's shape needs: the field's motion, pendulum,
// lorenz or wander; none for the other shapes.
std::optional<ChaosKind> generator_kind(const Shape& shape) {
  switch (shape.kind) {
    case Shape::Kind::Field:
      return static_cast<ChaosKind>(shape.motion);
    case Shape::Kind::Pendulum:
      return ChaosKind::Pendulum;
    case Shape::Kind::Lorenz:
      return ChaosKind::Lorenz;
    case Shape::Kind::Wander:
      return ChaosKind::Wander;
    default:
      return std::nullopt;
  }
}

// Whether output j sends to a different MIDI address or kind of message, so
// that its last sent value no longer says anything about the new one.
bool midi_address_changed(const Output& before, const Output& after) {
  return before.channel != after.channel || before.cc != after.cc || before.fine != after.fine ||
         before.message != after.message;
}

}  // namespace

State State::make(uint32_t index) {
  Xorshift32 local(index * 0x9E3779B9u ^ 0x5BD1u);  // a seed of 0 becomes 1
  State state;
  for (float& point : state.points) point = local.next_signed();
  for (RandomPair& pair : state.pairs) {
    pair.from = local.next_signed();
    pair.to = local.next_signed();
  }
  state.rough_level.to = local.next_signed();
  state.rough_speed.to = local.next_signed();
  return state;
}

Engine::Engine(Patch patch) : patch_(Patch::make_default()) {
  for (std::size_t i = 0; i < kSources; ++i) states_[i] = State::make(static_cast<uint32_t>(i));
  set_patch(std::move(patch));
}

void Engine::set_patch(Patch p) {
  const std::unique_ptr<Installation> next = prepare_patch(std::move(p));
  commit_patch(*next);
}

std::unique_ptr<Engine::Installation> Engine::prepare_patch(Patch p) {
  auto next = std::make_unique<Installation>();

  // Exactly 16 sources and 64 outputs; routes only into range.
  p.sources.resize(kSources, filler_source());
  p.outputs.resize(kOutputs, filler_output());
  std::erase_if(p.routes, [](const Route& route) { return !route_in_range(route); });

  // A fresh generator (seed i + 1) for every source that needs one; the
  // commit uses it only where the running generator is of another kind.
  for (std::size_t i = 0; i < kSources; ++i) {
    if (const std::optional<ChaosKind> kind = generator_kind(p.sources[i].shape)) {
      next->generators_[i].emplace(Chaos::make(*kind, static_cast<uint32_t>(i + 1)));
    }
  }

  // Note quantizers: only quantized note outputs fill their degree list.
  for (std::size_t j = 0; j < kOutputs; ++j) {
    const Output& out = p.outputs[j];
    if (out.dest.kind == Dest::Kind::MidiNote && out.quantize) {
      const float period = out.quantize->degrees(next->degree_lists_[j]);
      next->note_scales_[j] = NoteScale{period, static_cast<float>(out.quantize->root) / 12.0f};
    }
  }

  next->patch_ = std::move(p);
  install_route_terms(*next);
  return next;
}

void Engine::commit_patch(Installation& next) {
  // A generator runs on while its kind stays, is dropped when the shape needs
  // none, and is replaced by the fresh one when the kind changes. Swapping
  // moves storage only; the replaced generator leaves with `next`.
  for (std::size_t i = 0; i < kSources; ++i) {
    std::optional<Chaos>& chaos = states_[i].chaos;
    const std::optional<ChaosKind> wanted = generator_kind(next.patch_.sources[i].shape);
    const std::optional<ChaosKind> held = chaos ? std::optional<ChaosKind>(chaos->kind()) : std::nullopt;
    if (wanted != held) std::swap(chaos, next.generators_[i]);
  }

  for (std::size_t j = 0; j < kOutputs; ++j) {
    const DegreeList& degrees = next.degree_lists_[j];
    degree_lists_[j].count = degrees.count;
    std::copy_n(degrees.values.begin(), degrees.count, degree_lists_[j].values.begin());
    if (next.note_scales_[j]) note_scales_[j] = *next.note_scales_[j];
  }

  // Forget what was sent where the MIDI address changed.
  for (std::size_t j = 0; j < kOutputs; ++j) {
    if (j >= patch_.outputs.size() || midi_address_changed(patch_.outputs[j], next.patch_.outputs[j])) {
      last_sent_[j].sent = 0;
    }
  }

  std::swap(patch_, next.patch_);
  source_terms_.swap(next.source_terms_);
  output_terms_.swap(next.output_terms_);
  std::swap(source_begin_, next.source_begin_);
  std::swap(output_begin_, next.output_begin_);
}

// Groups the routes by target (a stable counting sort), keeping route order
// within each group so every sum adds its terms in route order.
void Engine::install_route_terms(Installation& next) {
  auto& source_begin = next.source_begin_;
  auto& output_begin = next.output_begin_;
  source_begin.fill(0);
  output_begin.fill(0);
  for (const Route& route : next.patch_.routes) {
    if (route.target.to == Target::To::Source) {
      ++source_begin[route.target.index + 1];
    } else {
      ++output_begin[route.target.index + 1];
    }
  }
  for (std::size_t i = 0; i < kSources; ++i) source_begin[i + 1] += source_begin[i];
  for (std::size_t j = 0; j < kOutputs; ++j) output_begin[j + 1] += output_begin[j];

  next.source_terms_.assign(source_begin[kSources], SourceTerm{});
  next.output_terms_.assign(output_begin[kOutputs], OutputTerm{});
  std::array<uint32_t, kSources> source_fill{};
  std::array<uint32_t, kOutputs> output_fill{};
  for (const Route& route : next.patch_.routes) {
    const auto tap_slot = static_cast<uint8_t>(route.from * 4 + route.tap);
    const std::size_t index = route.target.index;
    if (route.target.to == Target::To::Source) {
      next.source_terms_[source_begin[index] + source_fill[index]++] =
          SourceTerm{tap_slot, route.from < index, static_cast<uint8_t>(route.target.param), route.amount};
    } else {
      next.output_terms_[output_begin[index] + output_fill[index]++] = OutputTerm{tap_slot, route.amount};
    }
  }
}

void Engine::set_inputs(std::span<const float> values) {
  for (std::size_t k = 0; k < kInputs; ++k) cv_inputs_[k] = k < values.size() ? values[k] : 0.0f;
}

void Engine::restart() {
  for (std::size_t i = 0; i < kSources; ++i) {
    State& state = states_[i];
    state.accumulator = 0;
    state.tap_phases.fill(0);
    state.started = false;
    if (state.chaos) state.chaos->restart(static_cast<uint32_t>(i + 1));
  }
  beat_ = 0;
  reset_counter_ = 10;
}

void Engine::resend() {
  for (SentValue& sent : last_sent_) sent.sent = 0;
}

}  // namespace lumerand
