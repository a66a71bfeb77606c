// Snapping with memory: the snapped voltage together with an interval of
// input voltages around it that snap to exactly the same value. A real-time
// caller keeps the interval and skips the degree search while its input stays
// inside, which is most of the time for a voltage that glides.
#pragma once

#include "settings/quantize.hpp"

namespace lumerand {

struct SnapRegion {
  float snapped = 0;  // snap_to_scale(v, ...)
  // Every input strictly between low and high snaps to exactly `snapped`
  // (bit for bit). The interval stays a safe distance inside the true one and
  // is empty (low >= high, or NaN) where no such guarantee is cheap.
  float low = 0;
  float high = 0;

  bool contains(float v) const { return low < v && v < high; }
};

// For degree lists filled by Quantize::degrees (ascending, 0 <= d < period).
SnapRegion snap_region(float v, const DegreeList& degrees, float period, float root);

}  // namespace lumerand
