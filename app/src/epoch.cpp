// The process-wide time origin and its two readings.
#include "epoch.hpp"

namespace lumerand {

namespace {

std::chrono::nanoseconds since_epoch() {
  const auto elapsed = std::chrono::steady_clock::now() - epoch();
  return elapsed.count() > 0 ? std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed)
                             : std::chrono::nanoseconds(0);
}

}  // namespace

std::chrono::steady_clock::time_point epoch() {
  // A function-local static: initialised exactly once, thread-safely, and
  // read without a lock afterwards.
  static const std::chrono::steady_clock::time_point origin = std::chrono::steady_clock::now();
  return origin;
}

double seconds_since_epoch() {
  const auto ns = since_epoch().count();
  const auto whole = ns / 1'000'000'000;
  const auto nanos = ns % 1'000'000'000;
  return static_cast<double>(whole) + static_cast<double>(nanos) / 1e9;
}

uint64_t ms_since_epoch() {
  return static_cast<uint64_t>(since_epoch().count() / 1'000'000);
}

}  // namespace lumerand
