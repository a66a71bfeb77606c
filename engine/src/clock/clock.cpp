// Clock follower: pulse bookkeeping and the transport state machine.
#include "clock/clock.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumerand {
namespace {

// A gap longer than this after the last pulse means the clock went away: three
// mean pulse intervals, but never less than half a second or more than four.
double staleness_limit(const std::vector<double>& ticks, double ppqn) {
  const double mean = ticks.size() > 1
                          ? (ticks.back() - ticks.front()) / static_cast<double>(ticks.size() - 1)
                          : 90.0 / (20.0 * ppqn);
  return std::clamp(3.0 * mean, 0.5, 4.0);
}

// How many pulses the history keeps before a new one is appended:
// round(ppqn), halves away from zero, but at least 4, and at most one less
// than the most it may hold.
size_t history_length(double ppqn) {
  const double rounded = std::round(ppqn);
  size_t keep = 0;
  if (rounded >= static_cast<double>(std::numeric_limits<size_t>::max())) {
    keep = std::numeric_limits<size_t>::max();
  } else if (rounded > 0) {  // negative and NaN give 0
    keep = static_cast<size_t>(rounded);
  }
  return std::clamp<size_t>(keep, 4, ClockFollower::kMostTicks - 1);
}

}  // namespace

ClockFollower ClockFollower::make(double ppqn, bool free_running) {
  ClockFollower follower;
  follower.ticks.reserve(std::max(kTickRoom, history_length(ppqn) + 1));
  follower.ppqn = ppqn;
  follower.free_running = free_running;
  return follower;
}

void ClockFollower::tick(double t) {
  if (!ticks.empty() && t - ticks.back() > staleness_limit(ticks, ppqn)) {
    ticks.clear();
    if (free_running) playing = false;
  }

  if (free_running && !playing && !start_pending) {
    position = 0;
    start_pending = true;
  }

  // Trim before appending, so the history stays within the room that make
  // reserved for this ppqn.
  const size_t keep = history_length(ppqn);
  if (ticks.size() > keep) ticks.erase(ticks.begin(), ticks.end() - static_cast<std::ptrdiff_t>(keep));
  ticks.push_back(t);

  if (start_pending) {
    playing = true;
    start_pending = false;
  } else if (playing) {
    position += 1.0 / ppqn;
  }
}

void ClockFollower::start() {
  position = 0;
  start_pending = true;
}

void ClockFollower::resume() { start_pending = true; }

void ClockFollower::stop() {
  playing = false;
  start_pending = false;
}

void ClockFollower::locate(uint16_t song_position) {
  if (!playing) position = static_cast<double>(song_position) * 0.25;
}

}  // namespace lumerand
