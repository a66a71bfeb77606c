// The four taps of a source: its values at four phases spread across its
// cycle, tap 0 first. Shapes, generators and the engine pass them as one
// value of this type.
#pragma once

#include <array>
#include <cstddef>

namespace lumerand {

inline constexpr std::size_t kTapsPerSource = 4;
using Taps = std::array<float, kTapsPerSource>;

}  // namespace lumerand
