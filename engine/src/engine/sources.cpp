// One source of one engine step, stage by stage: its parameters after their
// routes, the rough wander, the effective rate, the phase, the raw taps of its
// shape, the post chain (jitter, unipolar, depth, offset, smoothing) and the
// bit resolution. All arithmetic is 32-bit except the phase accumulator and
// the beat, which are 64-bit; the stages keep the operation order that the
// engine's bit-exact results depend on.
#include <array>
#include <cmath>

#include "dsp/numbers.hpp"
#include "engine/engine.hpp"
#include "engine/shapes.hpp"

namespace lumerand {

namespace {

constexpr float kStepSeconds = 0.001f;

using ParamSums = std::array<float, kParamCount>;

float sum_of(const ParamSums& sums, Param p) { return sums[static_cast<std::size_t>(p)]; }

// A source's parameters for this step, its routes added and clamped; the
// rate and phase route sums stay as they are.
struct Controls {
  float depth;
  float offset;
  float a;
  float b;
  float spread;
  float smooth;  // seconds
  float rough;
  float rate_sum;
  float phase_sum;
};

Controls routed_controls(const Source& src, const ParamSums& sums) {
  return Controls{
      .depth = num::clamp(src.depth + sum_of(sums, Param::Depth), -1.0f, 1.0f),
      .offset = src.offset + sum_of(sums, Param::Offset),
      .a = num::clamp(src.a + sum_of(sums, Param::A), 0.0f, 1.0f),
      .b = num::clamp(src.b + sum_of(sums, Param::B), 0.0f, 1.0f),
      .spread = num::clamp(src.spread + sum_of(sums, Param::Spread), 0.0f, 1.0f),
      .smooth = num::max_of(src.smooth + 2.0f * sum_of(sums, Param::Smooth), 0.0f),
      .rough = num::clamp(src.rough + sum_of(sums, Param::Rough), 0.0f, 1.0f),
      .rate_sum = sum_of(sums, Param::Rate),
      .phase_sum = sum_of(sums, Param::Phase),
  };
}

// The slow random wander of a source's level and speed, each in [-1, 1).
struct RoughWander {
  float level;
  float speed;
};

// Source i's wander moves on 0.7 + 0.13 i times a second, whatever its rough
// amount, and draws its next two levels when its phase wraps.
RoughWander advance_rough(State& state, std::size_t i, Xorshift32& rng) {
  state.rough_phase += (0.13f * static_cast<float>(i) + 0.7f) * kStepSeconds;
  if (state.rough_phase >= 1.0f) {
    state.rough_phase -= 1.0f;
    state.rough_level.from = state.rough_level.to;
    state.rough_speed.from = state.rough_speed.to;
    state.rough_level.to = rng.next_signed();
    state.rough_speed.to = rng.next_signed();
  }
  const float w = num::raised_cosine(state.rough_phase);
  return RoughWander{num::crossfade(state.rough_level.from, state.rough_level.to, w),
                num::crossfade(state.rough_speed.from, state.rough_speed.to, w)};
}

// The rate of this step in Hz, and for a synced source its length in beats.
struct EffectiveRate {
  float hz;
  float beats;  // synced only
  bool synced;
};

// 4 octaves per unit of rate route; rough bends the rate up to 0.35 octave.
EffectiveRate effective_rate(const Rate& rate, const Controls& c, float speed, double bps) {
  const float m = std::exp2(c.rough * 0.35f * speed + 4.0f * c.rate_sum);
  if (rate.mode == Rate::Mode::Sync) {
    const float len = num::max_of(rate.beats, 1.0f / 64.0f);
    const auto base = static_cast<float>(bps / static_cast<double>(len) * 1000.0);
    return EffectiveRate{m * base, len, true};
  }
  return EffectiveRate{m * num::max_of(rate.hz, 0.0f), 0.0f, false};
}

// Advances the accumulator and gives the base phase of the taps. An
// unmodulated synced source is locked to the beat grid; every other source
// accumulates its rate.
float advance_phase(State& state, const Source& src, const Controls& c, const EffectiveRate& rate,
                    double step_beat) {
  if (rate.synced && c.rate_sum == 0.0f && c.rough == 0.0f) {
    state.accumulator = num::wrap(step_beat / static_cast<double>(rate.beats));
  } else {
    state.accumulator = num::wrap(state.accumulator + static_cast<double>(rate.hz * kStepSeconds));
  }
  const double phase = num::wrap(static_cast<double>(c.phase_sum) + (static_cast<double>(src.phase) + state.accumulator));
  return static_cast<float>(phase);
}

// A cvIn source: the input (gain 2^(4b - 2)), inverted, rectified, and slewed
// with a time constant of 2a seconds.
Taps cv_in_taps(State& state, float a, float b, float input) {
  const float gain = std::exp2(4.0f * b - 2.0f);
  const float x = num::clamp(gain * input, -1.0f, 1.0f);
  const float c = 2.0f * a > 0.0f ? num::one_pole_coefficient(kStepSeconds / (2.0f * a)) : 1.0f;
  state.slew = num::crossfade(state.slew, x, c);
  return {x, -x, std::fabs(x), state.slew};
}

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

// The raw value of one tap of a periodic or random shape at tap phase tp.
float shape_value(const Shape& shape, const shapes::ShapeSetup& setup, const State& state, std::size_t j,
                  float tp) {
  switch (shape.kind) {
    case Shape::Kind::Sine: return shapes::sine(tp, setup);
    case Shape::Kind::Triangle: return shapes::triangle(tp, setup);
    case Shape::Kind::Saw: return shapes::saw(tp, setup);
    case Shape::Kind::Square: return shapes::square(tp, setup);
    case Shape::Kind::SampleHold:
      return setup.stepped ? shapes::levels(state.pairs[j].to, setup.levels) : state.pairs[j].to;
    case Shape::Kind::SmoothRandom: {
      const RandomPair& pair = state.pairs[j];
      return num::crossfade(pair.from, pair.to, num::raised_cosine(tp));
    }
    case Shape::Kind::Morph: return shapes::morph(tp, setup, state.points);
    case Shape::Kind::Drawn: return shapes::drawn(tp, setup, shape.table);
    default: return 0.0f;
  }
}

// The periodic and random shapes, tap by tap: each tap's phase, the random
// draws when its cycle wraps, then its value.
Taps periodic_taps(State& state, const Shape& shape, const Controls& c, float phase, Xorshift32& rng) {
  const Shape::Kind kind = shape.kind;
  shapes::ShapeSetup setup = shapes::ShapeSetup::make(c.a, c.b);
  if (kind == Shape::Kind::Triangle) setup.prepare_triangle();
  if (kind == Shape::Kind::Saw) setup.prepare_saw();
  if (kind == Shape::Kind::Morph) setup.prepare_morph();
  Taps raw{};
  for (std::size_t j = 0; j < kTapsPerSource; ++j) {
    const float tp = num::wrap(static_cast<float>(j) * c.spread * 0.25f + phase);
    const float last = state.tap_phases[j];
    state.tap_phases[j] = tp;
    // a forward pass through the end of the cycle; a small step back is none
    if (last > tp && last - tp > 0.5f) {
      if (kind == Shape::Kind::SampleHold || kind == Shape::Kind::SmoothRandom) {
        draw_random_level(state.pairs[j], kind, c.a, c.b, rng);
      } else if (kind == Shape::Kind::Morph && j == 0) {
        for (float& point : state.points) point = rng.next_signed();
      }
    }
    raw[j] = shape_value(shape, setup, state, j, tp);
  }
  return raw;
}

// The same for every shape: jitter from the rough level, unipolar, depth and
// offset, then smoothing from the source's second computed step on.
Taps post_chain(State& state, const Source& src, const Controls& c, float level, const Taps& raw) {
  const float jitter = c.rough * level * 0.3f;
  const float glide = c.smooth > 0.0f ? num::one_pole_coefficient(kStepSeconds / c.smooth) : 1.0f;
  const bool smoothing = state.started;
  Taps values{};
  for (std::size_t j = 0; j < kTapsPerSource; ++j) {
    float v = num::clamp(raw[j] + jitter, -1.0f, 1.0f);
    if (src.unipolar) v = (v + 1.0f) / 2.0f;
    v = v * c.depth + c.offset;
    if (smoothing) v = num::crossfade(state.smoothed[j], v, glide);
    if (std::fabs(v) < 1e-20f) v = 0.0f;  // no denormals in the filter memory
    state.smoothed[j] = v;
    values[j] = v;
  }
  state.started = true;
  return values;
}

// 1 to 23 bits quantize the range lo ... 1 to 2^bits levels; other values
// leave the taps alone. Not clamped: depth and offset may carry a tap beyond.
void reduce_bits(Taps& values, uint8_t bits, bool unipolar) {
  if (bits < 1 || bits > 23) return;
  const float steps = static_cast<float>((1u << bits) - 1u);
  const float lo = unipolar ? 0.0f : -1.0f;
  for (float& v : values) v = lo + num::round((v - lo) / (1.0f - lo) * steps) / steps * (1.0f - lo);
}

}  // namespace

// Sources 0 to 15 in index order; each stores its taps right away, so later
// sources of the same step hear them.
void Engine::step_sources(double step_beat, double bps) {
  for (std::size_t i = 0; i < kSources; ++i) step_source(i, step_beat, bps);
}

// Route sums per parameter, in route order; a source already computed in this
// step is heard now, the others (and the source itself) a step late.
std::array<float, kParamCount> Engine::route_sums(std::size_t i) const {
  ParamSums sums{};
  for (uint32_t t = source_begin_[i]; t < source_begin_[i + 1]; ++t) {
    const SourceTerm& term = source_terms_[t];
    const float tap = term.this_step ? tap_values_[term.tap_slot] : previous_taps_[term.tap_slot];
    sums[term.param] += tap * term.amount;
  }
  return sums;
}

void Engine::step_source(std::size_t i, double step_beat, double bps) {
  const Source& src = patch_.sources[i];
  State& state = states_[i];
  float* taps = &tap_values_[kTapsPerSource * i];

  // A disabled source stands still, reads 0 and draws nothing.
  if (!src.enabled) {
    for (std::size_t j = 0; j < kTapsPerSource; ++j) taps[j] = 0.0f;
    return;
  }

  const Controls c = routed_controls(src, route_sums(i));
  const RoughWander wander = advance_rough(state, i, rng_);
  const EffectiveRate rate = effective_rate(src.rate, c, wander.speed, bps);
  const float phase = advance_phase(state, src, c, rate, step_beat);

  Taps raw{};
  switch (src.shape.kind) {
    case Shape::Kind::CvIn:
      raw = cv_in_taps(state, c.a, c.b, src.shape.channel < kInputs ? cv_inputs_[src.shape.channel] : 0.0f);
      break;
    case Shape::Kind::Field:
    case Shape::Kind::Pendulum:
    case Shape::Kind::Lorenz:
    case Shape::Kind::Wander:
      if (state.chaos) raw = state.chaos->step(rng_, kStepSeconds, rate.hz, c.a, c.b, c.spread, phase);
      break;
    default:
      raw = periodic_taps(state, src.shape, c, phase, rng_);
      break;
  }

  Taps values = post_chain(state, src, c, wander.level, raw);
  reduce_bits(values, src.bits, src.unipolar);
  for (std::size_t j = 0; j < kTapsPerSource; ++j) taps[j] = values[j];
}

}  // namespace lumerand
