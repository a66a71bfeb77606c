// The periodic and random shapes of a source: the raw value of one tap at tap
// phase tp (0 <= tp < 1), in -1 ... 1. The controls a and b are already
// modulated; what depends only on them is worked out once per source and step
// in ShapeSetup, so the per-tap code is a handful of float operations.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dsp/numbers.hpp"

namespace lumerand::shapes {

// The random levels of the morph shape's random steps.
inline constexpr std::size_t kMorphPoints = 16;
using MorphPoints = std::array<float, kMorphPoints>;

// Controls of one source's shape for one step.
struct ShapeSetup {
  float a = 0;
  float b = 0;
  float split = 0.5f;   // where a lean puts the peak: clamp(a, 0.01, 0.99)
  float fold = 1;       // sine wavefold gain 4b + 1
  float curve = 1;      // triangle 2^((b - 0.5) * 4), saw 2^((a - 0.5) * 4)
  bool stepped = false; // b >= 0.02: saw, sampleHold and drawn are turned into levels
  float levels = 16;    // number of levels: max(round(16 - 14b), 2)
  // morph: blend of shape `from` into shape `into` by `blend`, N steps
  uint64_t morph_from = 0;
  uint64_t morph_into = 1;
  float morph_blend = 0;
  float morph_steps = 2;

  static ShapeSetup make(float a, float b) {
    ShapeSetup s;
    s.a = a;
    s.b = b;
    s.split = num::clamp(a, 0.01f, 0.99f);
    s.fold = 4.0f * b + 1.0f;
    s.stepped = b >= 0.02f;
    s.levels = num::max_of(num::round(16.0f - 14.0f * b), 2.0f);
    return s;
  }
  void prepare_triangle() { curve = std::exp2((b - 0.5f) * 4.0f); }
  void prepare_saw() { curve = std::exp2((a - 0.5f) * 4.0f); }
  void prepare_morph() {
    const float q = num::wrap(a) * 6.0f;  // a = 1 is the same place as a = 0
    const float whole = std::floor(q);
    morph_blend = q - whole;
    morph_from = num::to_index(whole, UINT64_MAX) % 6;
    morph_into = (morph_from + 1) % 6;
    morph_steps = num::round(14.0f * b + 2.0f);
  }
};

// Staircase of L levels over -1 ... 1.
inline float levels(float y, float count) {
  const float step = std::floor(num::clamp((y + 1.0f) / 2.0f, 0.0f, 1.0f) * count);
  return 2.0f * num::min_of(step, count - 1.0f) / (count - 1.0f) - 1.0f;
}

// The leaned phase: the first half cycle takes the fraction `split` of the
// period, the second half the rest.
inline float lean(float tp, float split) {
  if (tp < split) return 0.5f * tp / split;
  return 0.5f + 0.5f * (tp - split) / (1.0f - split);
}

// A straight triangle, -1 at x = 0.75, 1 at x = 0.25.
inline float straight_triangle(float x) {
  const float u = num::wrap(x + 0.25f);
  return u < 0.5f ? 4.0f * u - 1.0f : 3.0f - 4.0f * u;
}

inline float sine(float tp, const ShapeSetup& s) {
  const float x = lean(tp, s.split);
  const float v = std::sin(num::kTau * x);
  // triangular wavefold; at b = 0 (gain 1) it gives v itself
  return 1.0f - std::fabs(num::wrap4(v * s.fold + 1.0f) - 2.0f);
}

inline float triangle(float tp, const ShapeSetup& s) {
  const float t = straight_triangle(lean(tp, s.split));
  return 2.0f * std::pow(num::clamp((t + 1.0f) / 2.0f, 0.0f, 1.0f), s.curve) - 1.0f;
}

inline float saw(float tp, const ShapeSetup& s) {
  const float r = 2.0f * std::pow(num::clamp(tp, 0.0f, 1.0f), s.curve) - 1.0f;
  return s.stepped ? levels(r, s.levels) : r;
}

inline float square(float tp, const ShapeSetup& s) {
  if (!(s.b > 0.0f)) return tp < s.split ? 1.0f : -1.0f;
  // soft edges: ramps up to a fifth of a cycle wide at b = 1
  const float edge = num::min_of(num::min_of(tp, 1.0f - tp), std::fabs(tp - s.split));
  const float v = num::min_of(edge / (0.1f * s.b), 1.0f);
  return tp < s.split ? v : -v;
}

// One of the six shapes around the morph loop.
inline float morph_part(uint64_t shape, float tp, float steps, const MorphPoints& points) {
  switch (shape) {
    case 0:
      return std::sin(num::kTau * tp);
    case 1:
      return straight_triangle(tp);
    case 2:
      return 2.0f * tp - 1.0f;
    case 3:
      return tp < 0.5f ? 1.0f : -1.0f;
    case 4:
      return std::floor(steps * tp) / num::max_of(steps - 1.0f, 1.0f) * 2.0f - 1.0f;
    default: {
      const uint64_t k = num::to_index(std::floor(steps * tp), kMorphPoints - 1);
      return points[k];
    }
  }
}

inline float morph(float tp, const ShapeSetup& s, const MorphPoints& points) {
  const float from = morph_part(s.morph_from, tp, s.morph_steps, points);
  const float into = morph_part(s.morph_into, tp, s.morph_steps, points);
  return num::clamp(from * (1.0f - s.morph_blend) + into * s.morph_blend, -1.0f, 1.0f);
}

// A drawn cyclic table; a (glide) goes from held points with short ramps
// (below 0.5) over straight lines (0.5) to cosine curves (1).
inline float drawn(float tp, const ShapeSetup& s, const std::vector<float>& table) {
  float r = 0.0f;
  const uint64_t n = table.size();
  if (n != 0) {
    const float pos = static_cast<float>(n) * tp;
    uint64_t k = num::to_index(std::floor(pos), UINT64_MAX);
    if (k > n - 1) k = n - 1;
    const uint64_t k2 = k + 1 == n ? 0 : k + 1;
    const float f = pos - static_cast<float>(k);
    const float e0 = table[k];
    const float e1 = table[k2];
    float t;
    if (s.a < 0.5f) {
      t = s.a > 0.0f ? num::clamp((f - (1.0f - 2.0f * s.a)) / (2.0f * s.a), 0.0f, 1.0f) : 0.0f;
    } else {
      t = f + (num::raised_cosine(f) - f) * (2.0f * s.a - 1.0f);
    }
    r = num::clamp(num::crossfade(e0, e1, t), -1.0f, 1.0f);
  }
  return s.stepped ? levels(r, s.levels) : r;
}

}  // namespace lumerand::shapes
