// Scale quantizer: turns a `Quantize` into scale degrees and a period in volts
// (one volt per octave), and snaps voltages to the nearest degree.
//
// Both run on the real-time output thread, so the degree list is filled in
// its own fixed storage and sorted in place; nothing here allocates.
#include "settings/quantize.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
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

float snap_to_scale(float v, const DegreeList& degrees, float period, float root) {
  if (degrees.empty() || !(period > 0.0f)) return v;
  const float period_start = std::floor((v - root) / period) * period;
  const float u = v - root - period_start;

  // The next period's root comes first, so it wins a tie with any degree; a
  // later degree replaces the best only when strictly nearer, so of two equally
  // near degrees the lower one stays.
  float best = period;
  float distance = std::fabs(period - u);
  for (float d : degrees) {
    const float dd = std::fabs(d - u);
    if (dd < distance) {
      best = d;
      distance = dd;
    }
  }
  return (root + period_start) + best;
}

}  // namespace lumerand
