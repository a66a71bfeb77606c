// Scale quantizer: turns a `Quantize` into scale degrees and a period in volts
// (one volt per octave), and snaps voltages to the nearest degree.
//
// Both run on the real-time output thread, so the degree list is filled in
// its own fixed storage and sorted in place; nothing here allocates.
#include "settings/quantize.hpp"

#include "settings/snap_region.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <vector>

namespace lumerand {
namespace {

// Pitch classes of each built-in scale in semitones above the root, as a bit
// set (bit k set: semitone k belongs to the scale). "scala" falls back to the
// chromatic table when its tuning cannot be used.
constexpr uint16_t pitch_class_set(std::initializer_list<int> classes) {
  uint16_t set = 0;
  for (int c : classes) set = static_cast<uint16_t>(set | (1u << (c % 16)));
  return set;
}

constexpr uint16_t kChromatic = pitch_class_set({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});

constexpr uint16_t scale_table(Scale scale) {
  switch (scale) {
    case Scale::Chromatic: return kChromatic;
    case Scale::Major: return pitch_class_set({0, 2, 4, 5, 7, 9, 11});
    case Scale::Minor: return pitch_class_set({0, 2, 3, 5, 7, 8, 10});
    case Scale::HarmonicMinor: return pitch_class_set({0, 2, 3, 5, 7, 8, 11});
    case Scale::Dorian: return pitch_class_set({0, 2, 3, 5, 7, 9, 10});
    case Scale::Phrygian: return pitch_class_set({0, 1, 3, 5, 7, 8, 10});
    case Scale::Lydian: return pitch_class_set({0, 2, 4, 6, 7, 9, 11});
    case Scale::Mixolydian: return pitch_class_set({0, 2, 4, 5, 7, 9, 10});
    case Scale::PentatonicMajor: return pitch_class_set({0, 2, 4, 7, 9});
    case Scale::PentatonicMinor: return pitch_class_set({0, 3, 5, 7, 10});
    case Scale::Blues: return pitch_class_set({0, 3, 5, 6, 7, 10});
    case Scale::WholeTone: return pitch_class_set({0, 2, 4, 6, 8, 10});
    case Scale::Scala: return kChromatic;
  }
  return kChromatic;
}

// A built-in table: semitone k of the set becomes the degree k/12 V; the
// period is one octave.
float fill_from_table(uint16_t table, DegreeList& degrees) {
  degrees.clear();
  for (int k = 0; k < 12; ++k) {
    if (table & (1u << k)) degrees.push(static_cast<float>(k) / 12.0f);
  }
  return 1.0f;
}

// Only the first entries of a tuning become degrees; the list keeps room for
// them plus the root.
constexpr size_t kMaxTuningDegrees = DegreeList::kCapacity - 1;

}  // namespace

float Quantize::degrees(DegreeList& list) const {
  list.clear();
  if (scale != Scale::Scala || !tuning) return fill_from_table(scale_table(scale), list);

  const std::vector<float>& cents = tuning->cents;
  if (cents.empty()) return fill_from_table(kChromatic, list);
  // The last entry is the period (2/1 is 1200 cents), even past the entries
  // that are read as degrees.
  const float period = cents.back() / 1200.0f;
  if (!(period > 0.0f) || !std::isfinite(period)) return fill_from_table(kChromatic, list);

  list.push(0.0f);
  const size_t read = std::min(cents.size(), kMaxTuningDegrees);
  for (size_t i = 0; i < read; ++i) {
    const float d = cents[i] / 1200.0f;
    // Drops the period entry itself, zero, negatives, NaN and anything at or
    // above the period.
    if (d > 0.0f && std::isfinite(d) && d < period) list.push(d);
  }

  // All values are positive finite numbers or the leading 0, so numeric order
  // is the total order.
  float* first = list.values.data();
  float* last = first + list.count;
  std::sort(first, last);
  list.count = static_cast<uint32_t>(std::unique(first, last) - first);
  return period;
}

namespace {

// The start of the period in which v lies (R + K) and the winning candidate
// within it; the snapped voltage is their sum.
struct Nearest {
  float base;
  float best;
  uint32_t index;  // of the winning degree; the degree count when P won
};

inline Nearest nearest(float v, const DegreeList& degrees, float period, float root) {
  const float period_start = std::floor((v - root) / period) * period;
  const float u = v - root - period_start;

  // The rule: candidates are the next period's start P, then every degree in
  // ascending order; a later candidate replaces the best only when strictly
  // nearer. So P wins a tie with any degree, and the lowest of equally near
  // degrees wins. The distances to degrees at or below u grow as the degree
  // falls, and to degrees above u as it rises (rounding keeps both orders), so
  // the nearest degrees are the two neighbours of u; only a run of equally
  // near degrees below u has to be walked down to its lowest.
  //
  // The neighbours are found by a search without data-dependent branches
  // (the step count depends only on the list's length): `low` ends on the
  // last degree at or below u, or on the first degree when u is below all.
  const float* first = degrees.begin();
  const float* low = first;
  for (uint32_t n = degrees.count; n > 1;) {
    const uint32_t half = n / 2;
    low = low[half] <= u ? low + half : low;
    n -= half;
  }
  const float* above = low + (*low <= u ? 1 : 0);

  uint32_t index = degrees.count;
  float best = period;
  float distance = std::numeric_limits<float>::infinity();
  if (above != first) {
    const float* below = above - 1;
    distance = u - *below;
    while (below != first && u - *(below - 1) == distance) --below;
    index = static_cast<uint32_t>(below - first);
  }
  if (above != degrees.end() && *above - u < distance) {
    index = static_cast<uint32_t>(above - first);
    distance = *above - u;
  }
  // NaN distances fall through to P as well.
  if (!(distance < std::fabs(period - u))) index = degrees.count;
  if (index < degrees.count) best = degrees.values[index];
  return {root + period_start, best, index};
}

}  // namespace

float snap_to_scale(float v, const DegreeList& degrees, float period, float root) {
  if (degrees.empty() || !(period > 0.0f)) return v;
  const Nearest n = nearest(v, degrees, period, root);
  return n.base + n.best;
}

// The interval is built from the exact-arithmetic picture: within the period
// that starts at R + K, a candidate wins between the midpoints to its
// neighbours (the period start and end bound it too). Shrinking that interval
// by a margin far above the rounding of every step (the period start, u, the
// distances) makes the float computation pick the same K and the same winner
// for every input inside, so the result is the same bits.
SnapRegion snap_region(float v, const DegreeList& degrees, float period, float root) {
  SnapRegion region;  // empty until proven otherwise
  if (degrees.empty() || !(period > 0.0f)) {
    region.snapped = v;
    return region;
  }
  const Nearest n = nearest(v, degrees, period, root);
  region.snapped = n.base + n.best;
  const float first = *degrees.begin();
  const float last = *(degrees.end() - 1);
  if (!std::isfinite(region.snapped) || !(first >= 0.0f) || !(last < period)) return region;

  // The winner's neighbours among the candidates (the degrees, then the
  // period itself).
  const float best = n.best;
  const float* winner = degrees.begin() + n.index;
  float below = 0.0f;  // the period start bounds the lowest candidate
  float above = period;
  if (winner == degrees.end()) {  // the period won
    below = (last + period) * 0.5f;
  } else {
    if (winner != degrees.begin()) below = (*(winner - 1) + best) * 0.5f;
    above = (winner + 1 != degrees.end()) ? (best + *(winner + 1)) * 0.5f : (best + period) * 0.5f;
  }

  const float magnitude = std::fabs(v) + std::fabs(root) + std::fabs(n.base) + period;
  const float margin = magnitude * 0x1p-16f;
  region.low = n.base + below + margin;
  region.high = n.base + above - margin;
  return region;
}

}  // namespace lumerand
