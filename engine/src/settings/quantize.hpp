// Scale quantizer: the degree list of a `Quantize` and the one snapping rule
// that note outputs and CV lanes share.
#pragma once

#include <array>
#include <cstdint>

#include "settings/patch.hpp"

namespace lumerand {

// The degrees of a quantizer in volts within one period: ascending, first 0.
// Fixed room for 0 and 128 read degrees, so filling it never allocates.
struct DegreeList {
  static constexpr uint32_t kCapacity = 129;
  std::array<float, kCapacity> values{};
  uint32_t count = 0;

  bool empty() const { return count == 0; }
  void clear() { count = 0; }
  void push(float v) {
    if (count < kCapacity) values[count++] = v;
  }
  const float* begin() const { return values.data(); }
  const float* end() const { return values.data() + count; }
};

// Moves voltage v to the nearest degree (or the next period's start) of a
// quantizer with the given degrees, period and root in volts. An empty list or
// a period not above 0 leaves v unchanged.
float snap_to_scale(float v, const DegreeList& degrees, float period, float root);

}  // namespace lumerand
