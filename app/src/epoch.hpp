// EPOCH: the one instant of the monotonic clock from which every engine-side
// time is measured. It is fixed at its first reading, by whichever thread reads
// first (in practice the engine thread, as the first thing it does).
//
// steady_clock is CLOCK_MONOTONIC on Linux, which does not advance while the
// computer sleeps.
#pragma once

#include <chrono>
#include <cstdint>

namespace lumerand {

// The epoch itself; fixed on the first call.
std::chrono::steady_clock::time_point epoch();

// Seconds since the epoch: whole seconds plus nanoseconds divided by 1e9.
double seconds_since_epoch();

// Whole milliseconds since the epoch (truncated).
uint64_t ms_since_epoch();

}  // namespace lumerand
