// The clock follower: transport of a MIDI follower and of a free-running CV
// clock, staleness limits, history length and its allocation-free pulses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clock/clock.hpp"
#include "support/alloc_counter.hpp"

namespace lumerand {
namespace {

// Pulses at t0, t0 + interval, ... (count of them).
void pulses(ClockFollower& clock, int count, double t0, double interval) {
  for (int i = 0; i < count; ++i) clock.tick(t0 + interval * i);
}

TEST(ClockFollower, MakeGivesAnEmptyStoppedFollowerWithRoom) {
  const ClockFollower clock = ClockFollower::make(24, false);
  EXPECT_TRUE(clock.ticks.empty());
  EXPECT_GE(clock.ticks.capacity(), 64u);
  EXPECT_EQ(clock.ppqn, 24);
  EXPECT_EQ(clock.position, 0);
  EXPECT_FALSE(clock.free_running);
  EXPECT_FALSE(clock.playing);
  EXPECT_FALSE(clock.start_pending);
  EXPECT_TRUE(ClockFollower::make(4, true).free_running);
}

TEST(ClockFollower, PulsesWithoutStartOnlyRecordTimes) {
  ClockFollower clock = ClockFollower::make(24, false);
  pulses(clock, 10, 1.0, 0.02);
  EXPECT_EQ(clock.ticks.size(), 10u);
  EXPECT_EQ(clock.ticks.front(), 1.0);
  EXPECT_FALSE(clock.playing);
  EXPECT_EQ(clock.position, 0);
}

TEST(ClockFollower, StartThen25PulsesIsOneBeat) {
  ClockFollower clock = ClockFollower::make(24, false);
  clock.start();
  EXPECT_TRUE(clock.start_pending);
  EXPECT_FALSE(clock.playing);
  clock.tick(0.0);
  EXPECT_TRUE(clock.playing);
  EXPECT_FALSE(clock.start_pending);
  EXPECT_EQ(clock.position, 0);
  pulses(clock, 24, 0.02, 0.02);
  EXPECT_DOUBLE_EQ(clock.position, 1.0);
}

TEST(ClockFollower, StopFreezesThePositionAndContinueResumesFromIt) {
  ClockFollower clock = ClockFollower::make(24, false);
  clock.start();
  pulses(clock, 13, 0.0, 0.02);
  EXPECT_DOUBLE_EQ(clock.position, 0.5);
  clock.stop();
  EXPECT_FALSE(clock.playing);
  pulses(clock, 5, 0.26, 0.02);
  EXPECT_DOUBLE_EQ(clock.position, 0.5);
  EXPECT_EQ(clock.ticks.back(), 0.26 + 0.02 * 4);

  clock.resume();
  clock.tick(0.4);  // the resuming pulse does not advance
  EXPECT_TRUE(clock.playing);
  EXPECT_DOUBLE_EQ(clock.position, 0.5);
  clock.tick(0.42);
  EXPECT_DOUBLE_EQ(clock.position, 0.5 + 1.0 / 24);

  clock.start();  // a start while playing returns to beat 0 at the next pulse
  EXPECT_EQ(clock.position, 0);
  clock.tick(0.44);
  EXPECT_EQ(clock.position, 0);
  EXPECT_TRUE(clock.playing);
}

TEST(ClockFollower, StopCancelsAPendingStart) {
  ClockFollower clock = ClockFollower::make(24, false);
  clock.start();
  clock.stop();
  clock.tick(0.0);
  EXPECT_FALSE(clock.playing);
}

TEST(ClockFollower, SongPositionMovesOnlyWhileNotPlaying) {
  // Data bytes 0x10 0x00: 16 sixteenth notes.
  const uint16_t sixteen = 0x10 | (0x00 << 7);
  ClockFollower clock = ClockFollower::make(24, false);
  clock.locate(sixteen);
  EXPECT_EQ(clock.position, 4.0);
  clock.locate(0x3FFF);  // the largest 14-bit value
  EXPECT_EQ(clock.position, 16383 * 0.25);

  clock.locate(sixteen);
  clock.resume();
  clock.locate(8);  // still start-pending: moves
  EXPECT_EQ(clock.position, 2.0);
  clock.tick(0.0);
  EXPECT_EQ(clock.position, 2.0);
  clock.locate(sixteen);  // playing: ignored
  EXPECT_EQ(clock.position, 2.0);
}

struct StalenessCase {
  std::string name;
  double ppqn;
  std::vector<double> ticks;  // recorded before the probe
  double limit;               // gap after the last pulse that is still fresh
};

TEST(ClockFollower, StalenessLimitEmptiesTheHistory) {
  const std::vector<StalenessCase> cases = {
      {"single pulse, ppqn 24: 3 * 90 / 480", 24, {10.0}, 0.5625},
      {"single pulse, ppqn 1: clamped to 4 s", 1, {10.0}, 4.0},
      {"single pulse, ppqn 96: clamped to 0.5 s", 96, {10.0}, 0.5},
      {"pulses every 0.125 s: clamped to 0.5 s", 24, {10.0, 10.125, 10.25, 10.375}, 0.5},
      {"pulses every 0.25 s: three intervals", 24, {10.0, 10.25, 10.5}, 0.75},
      {"pulses every 2 s: clamped to 4 s", 1, {10.0, 12.0}, 4.0},
  };
  for (const StalenessCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool stale : {false, true}) {
      ClockFollower clock = ClockFollower::make(c.ppqn, false);
      clock.start();
      for (double t : c.ticks) clock.tick(t);
      const double probe = c.ticks.back() + c.limit + (stale ? 1e-9 : 0.0);
      clock.tick(probe);
      EXPECT_EQ(clock.ticks.size(), stale ? 1u : c.ticks.size() + 1) << "stale " << stale;
      EXPECT_EQ(clock.ticks.back(), probe);
      // A MIDI follower's transport survives the pause.
      EXPECT_TRUE(clock.playing);
    }
  }
}

TEST(ClockFollower, FreeRunningStartsOnPulsesAndRestartsAfterAPause) {
  ClockFollower clock = ClockFollower::make(4, true);
  clock.tick(1.0);
  EXPECT_TRUE(clock.playing);
  EXPECT_EQ(clock.position, 0);
  pulses(clock, 6, 1.25, 0.25);
  EXPECT_DOUBLE_EQ(clock.position, 1.5);

  // The limit is 3 * 0.25 = 0.75 s; a longer pause stops it and the pulse
  // that ends the pause starts it again at beat 0.
  clock.tick(2.5 + 0.76);
  EXPECT_TRUE(clock.playing);
  EXPECT_EQ(clock.position, 0);
  EXPECT_EQ(clock.ticks.size(), 1u);
  clock.tick(3.26 + 0.25);
  EXPECT_DOUBLE_EQ(clock.position, 0.25);

  // A reset edge returns it to beat 0 at its next pulse.
  clock.start();
  clock.tick(3.76);
  EXPECT_EQ(clock.position, 0);
  clock.tick(4.01);
  EXPECT_DOUBLE_EQ(clock.position, 0.25);
}

TEST(ClockFollower, FreeRunningStopWaitsForTheNextPulse) {
  ClockFollower clock = ClockFollower::make(4, true);
  pulses(clock, 3, 0.0, 0.25);
  clock.stop();
  EXPECT_FALSE(clock.playing);
  clock.tick(0.75);  // pulses alone start a free-running clock again
  EXPECT_TRUE(clock.playing);
  EXPECT_EQ(clock.position, 0);
}

// Up to the cap of 1024 times, which a ppqn of 1023.5 and more reaches.
TEST(ClockFollower, HistoryKeepsRoundPpqnPlusOneTimes) {
  const std::vector<std::pair<double, size_t>> cases = {
      {24, 25}, {1, 5}, {0.0625, 5}, {4.5, 6}, {4.49, 5}, {63.4, 64}, {-3, 5}, {96, 97}, {1023.4, 1024}, {1e9, 1024}};
  for (const auto& [ppqn, length] : cases) {
    SCOPED_TRACE(ppqn);
    ClockFollower clock = ClockFollower::make(ppqn, false);
    pulses(clock, 2000, 0.0, 0.0001);
    ASSERT_EQ(clock.ticks.size(), length);
    EXPECT_DOUBLE_EQ(clock.ticks.front(), 0.0001 * static_cast<double>(2000 - length));
    EXPECT_DOUBLE_EQ(clock.ticks.back(), 0.0001 * 1999);
  }
}

TEST(ClockFollower, TimesGoingBackwardsAreRecordedAsGiven) {
  ClockFollower clock = ClockFollower::make(24, false);
  clock.tick(5.0);
  clock.tick(1.0);
  EXPECT_EQ(clock.ticks, (std::vector<double>{5.0, 1.0}));
}

TEST(ClockFollower, PulsesAllocateNothing) {
  for (const double ppqn : {24.0, 63.4, 0.0625, 96.0, 960.0, 1e9}) {
    SCOPED_TRACE(ppqn);
    ClockFollower clock = ClockFollower::make(ppqn, true);
    test::AllocationCounter counter;
    pulses(clock, 2000, 0.0, 0.001);
    clock.tick(100.0);  // after a pause
    pulses(clock, 2000, 100.001, 0.001);
    EXPECT_EQ(counter.count(), 0u);
  }
}

}  // namespace
}  // namespace lumerand
