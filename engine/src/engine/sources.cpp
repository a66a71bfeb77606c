// One source of one engine step: its parameters after their routes, the rough
// wander, rate and phase, the raw values of its shape, the post chain (jitter,
// unipolar, depth, offset, smoothing) and the bit resolution. All arithmetic
// is 32-bit except the phase accumulator and the beat, which are 64-bit.
#include <array>
#include <cmath>

#include "engine/engine.hpp"
#include "engine/numbers.hpp"
#include "engine/shapes.hpp"

namespace lumerand {

namespace {

constexpr float kStepSeconds = 0.001f;

// The value of the slow wander pair at wander weight w.
float wander_value(const RandomPair& pair, float w) { return pair.from + (pair.to - pair.from) * w; }

// Draws of sampleHold and smoothRandom when tap j's cycle wraps: with chance
// a the tap moves to a new random level, otherwise it holds its level.
void draw_random_level(RandomPair& pair, Shape::Kind kind, float a, float b, Xorshift32& rng) {
  const float u = rng.next_unit();
  if (a >= u) {
    float r = rng.next_signed();
    if (kind == Shape::Kind::SmoothRandom) r = pair.to + (r - pair.to) * num::max_of(b, 0.02f);
    pair.from = pair.to;
    pair.to = r;
  } else {
    pair.from = pair.to;
  }
}

}  // namespace

// Sources 0 to 15 in index order; each stores its taps right away, so later
// sources of the same step hear them.
void Engine::step_sources(double step_beat, double bps) {
  for (std::size_t i = 0; i < kSources; ++i) step_source(i, step_beat, bps);
}

void Engine::step_source(std::size_t i, double step_beat, double bps) {
  const Source& src = patch_.sources[i];
  State& state = states_[i];
  float* taps = &tap_values_[4 * i];

  // A disabled source stands still, reads 0 and draws nothing.
  if (!src.enabled) {
    taps[0] = taps[1] = taps[2] = taps[3] = 0.0f;
    return;
  }

  // Route sums per parameter, in route order; a source already computed in
  // this step is heard now, the others (and the source itself) a step late.
  std::array<float, kParamCount> sum{};
  for (uint32_t t = source_begin_[i]; t < source_begin_[i + 1]; ++t) {
    const SourceTerm& term = source_terms_[t];
    const float tap = term.this_step ? tap_values_[term.tap_slot] : previous_taps_[term.tap_slot];
    sum[term.param] += tap * term.amount;
  }
  auto param_sum = [&sum](Param p) { return sum[static_cast<std::size_t>(p)]; };
  const float s_rate = param_sum(Param::Rate);

  const float depth = num::clamp(src.depth + param_sum(Param::Depth), -1.0f, 1.0f);
  const float offset = src.offset + param_sum(Param::Offset);
  const float a = num::clamp(src.a + param_sum(Param::A), 0.0f, 1.0f);
  const float b = num::clamp(src.b + param_sum(Param::B), 0.0f, 1.0f);
  const float spread = num::clamp(src.spread + param_sum(Param::Spread), 0.0f, 1.0f);
  const float smooth = num::max_of(src.smooth + 2.0f * param_sum(Param::Smooth), 0.0f);
  const float rough = num::clamp(src.rough + param_sum(Param::Rough), 0.0f, 1.0f);

  // Rough wander: source i's slow random level and speed move on
  // 0.7 + 0.13 i times a second, whatever its rough amount.
  state.rough_phase += (0.13f * static_cast<float>(i) + 0.7f) * kStepSeconds;
  if (state.rough_phase >= 1.0f) {
    state.rough_phase -= 1.0f;
    state.rough_level.from = state.rough_level.to;
    state.rough_speed.from = state.rough_speed.to;
    state.rough_level.to = rng_.next_signed();
    state.rough_speed.to = rng_.next_signed();
  }
  const float w = 0.5f - 0.5f * std::cos(shapes::kPi * state.rough_phase);
  const float level = wander_value(state.rough_level, w);
  const float speed = wander_value(state.rough_speed, w);

  // Rate: 4 octaves per unit of rate route, rough bends up to 0.35 octave.
  const float m = std::exp2(rough * 0.35f * speed + 4.0f * s_rate);
  const bool synced = src.rate.mode == Rate::Mode::Sync;
  float hz_eff;
  float len = 0.0f;
  if (synced) {
    len = num::max_of(src.rate.beats, 1.0f / 64.0f);
    const auto base = static_cast<float>(bps / static_cast<double>(len) * 1000.0);
    hz_eff = m * base;
  } else {
    hz_eff = m * num::max_of(src.rate.hz, 0.0f);
  }

  // Phase: an unmodulated synced source is locked to the beat grid; every
  // other source accumulates its rate.
  if (synced && s_rate == 0.0f && rough == 0.0f) {
    state.accumulator = num::wrap(step_beat / static_cast<double>(len));
  } else {
    state.accumulator = num::wrap(state.accumulator + static_cast<double>(hz_eff * kStepSeconds));
  }
  const double phase64 = num::wrap(static_cast<double>(param_sum(Param::Phase)) +
                                   (static_cast<double>(src.phase) + state.accumulator));
  const auto phase = static_cast<float>(phase64);

  // Raw taps.
  std::array<float, 4> raw{};
  const Shape::Kind kind = src.shape.kind;
  switch (kind) {
    case Shape::Kind::CvIn: {
      const float gain = std::exp2(4.0f * b - 2.0f);
      const float input = src.shape.channel < kInputs ? cv_inputs_[src.shape.channel] : 0.0f;
      const float x = num::clamp(gain * input, -1.0f, 1.0f);
      const float c = 2.0f * a > 0.0f ? 1.0f - std::exp(-kStepSeconds / (2.0f * a)) : 1.0f;
      state.slew += (x - state.slew) * c;
      raw = {x, -x, std::fabs(x), state.slew};
      break;
    }
    case Shape::Kind::Field:
    case Shape::Kind::Pendulum:
    case Shape::Kind::Lorenz:
    case Shape::Kind::Wander:
      if (state.chaos) raw = state.chaos->step(rng_, kStepSeconds, hz_eff, a, b, spread, phase);
      break;
    default: {
      shapes::ShapeSetup setup = shapes::ShapeSetup::make(a, b);
      if (kind == Shape::Kind::Triangle) setup.prepare_triangle();
      if (kind == Shape::Kind::Saw) setup.prepare_saw();
      if (kind == Shape::Kind::Morph) setup.prepare_morph();
      for (std::size_t j = 0; j < 4; ++j) {
        const float tp = num::wrap(static_cast<float>(j) * spread * 0.25f + phase);
        const float last = state.tap_phases[j];
        state.tap_phases[j] = tp;
        // a forward pass through the end of the cycle; a small step back is none
        if (last > tp && last - tp > 0.5f) {
          if (kind == Shape::Kind::SampleHold || kind == Shape::Kind::SmoothRandom) {
            draw_random_level(state.pairs[j], kind, a, b, rng_);
          } else if (kind == Shape::Kind::Morph && j == 0) {
            for (float& point : state.points) point = rng_.next_signed();
          }
        }
        switch (kind) {
          case Shape::Kind::Sine:
            raw[j] = shapes::sine(tp, setup);
            break;
          case Shape::Kind::Triangle:
            raw[j] = shapes::triangle(tp, setup);
            break;
          case Shape::Kind::Saw:
            raw[j] = shapes::saw(tp, setup);
            break;
          case Shape::Kind::Square:
            raw[j] = shapes::square(tp, setup);
            break;
          case Shape::Kind::SampleHold:
            raw[j] = setup.stepped ? shapes::levels(state.pairs[j].to, setup.levels) : state.pairs[j].to;
            break;
          case Shape::Kind::SmoothRandom: {
            const RandomPair& pair = state.pairs[j];
            raw[j] = pair.from + (pair.to - pair.from) * (0.5f - 0.5f * std::cos(shapes::kPi * tp));
            break;
          }
          case Shape::Kind::Morph:
            raw[j] = shapes::morph(tp, setup, state.points);
            break;
          case Shape::Kind::Drawn:
            raw[j] = shapes::drawn(tp, setup, src.shape.table);
            break;
          default:
            break;
        }
      }
      break;
    }
  }

  // Post chain, the same for every shape.
  const float jitter = rough * level * 0.3f;
  const float glide = smooth > 0.0f ? 1.0f - std::exp(-kStepSeconds / smooth) : 1.0f;
  const bool smoothing = state.started;  // the first computed step is not smoothed
  std::array<float, 4> values{};
  for (std::size_t j = 0; j < 4; ++j) {
    float v = num::clamp(raw[j] + jitter, -1.0f, 1.0f);
    if (src.unipolar) v = (v + 1.0f) / 2.0f;
    v = v * depth + offset;
    if (smoothing) v = state.smoothed[j] + (v - state.smoothed[j]) * glide;
    if (std::fabs(v) < 1e-20f) v = 0.0f;  // no denormals in the filter memory
    state.smoothed[j] = v;
    values[j] = v;
  }
  state.started = true;

  // Resolution: 1 to 23 bits quantize the range lo ... 1 to 2^bits levels.
  if (src.bits >= 1 && src.bits <= 23) {
    const float steps = static_cast<float>((1u << src.bits) - 1u);
    const float lo = src.unipolar ? 0.0f : -1.0f;
    for (float& v : values) v = lo + num::round((v - lo) / (1.0f - lo) * steps) / steps * (1.0f - lo);
  }

  for (std::size_t j = 0; j < 4; ++j) taps[j] = values[j];
}

}  // namespace lumerand
