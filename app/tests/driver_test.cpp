// The engine driver: the followed-clock rule, the bytes of an event, the
// mailboxes, chunked stepping with its trace frames and backlog rule, the
// engine thread, and the proof that stepping allocates nothing.
#include "driver.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <thread>

#include "epoch.hpp"
#include "platform/thread_priority.hpp"
#include "shared.hpp"
#include "support/alloc_counter.hpp"
#include "support/jack_peer.hpp"
#include "support/patches.hpp"

namespace lumerand {
namespace {

// Drives the engine driver by hand and compares what it leaves behind. The followed-clock and MIDI
// byte tests are plain tables of inputs and results. The driver tests make a fresh Shared, hold
// its driver's lock throughout, fill mailboxes and flags, let update() take them in, and move time
// with step_to or advance. The thread tests hand a Shared to the engine's own thread instead;
// there the test may hold the driver's lock for single statements only, since the thread needs the
// driver to step.
ClockFollower follower_with(std::vector<double> ticks, double position, bool playing, double ppqn = 24) {
  ClockFollower follower = ClockFollower::make(ppqn, false);
  // The pulse times are set directly instead of through tick(), so a case can describe a state
  // outright, such as three pulses at one time.
  follower.ticks = std::move(ticks);
  follower.position = position;
  follower.playing = playing;
  return follower;
}

// Pulse times every `interval` seconds, ending at `last`.
std::vector<double> pulses(std::size_t count, double interval, double last) {
  std::vector<double> ticks;
  // Counts back from the end: three pulses 1/48 s apart that end at 10 give 10 - 2/48, 10 - 1/48
  // and 10.
  for (std::size_t i = 0; i < count; ++i) ticks.push_back(last - interval * static_cast<double>(count - 1 - i));
  return ticks;
}

TEST(FollowedClock, FollowsTempoAndBeatWhileFresh) {
  struct Case {
    const char* what;
    ClockFollower follower;
    double t;
    std::optional<float> tempo;
    std::optional<double> beats;
  };
  // At 120 BPM a quarter lasts 0.5 s and holds 24 pulses, which puts them 1/48 s apart.
  const double midi_120 = 1.0 / 48.0;
  // The beat runs on from the last pulse, but by no more than one pulse. Half a pulse after
  // position 2 gives 2 + 1/48; half a second after position 0 would be a whole beat at 120 BPM,
  // yet the answer is 1/24. Pulses stay fresh for 0.5 s, or longer if they come slowly: one per
  // quarter, 3 s apart, gives 60 / 3 = 20 BPM and a limit of 4 s.
  const Case cases[] = {
      {"no pulses", follower_with({}, 0, true), 10, std::nullopt, std::nullopt},
      {"two pulses are not enough", follower_with(pulses(2, midi_120, 10), 0, true), 10, std::nullopt, std::nullopt},
      {"pulses all at one time", follower_with({10, 10, 10}, 0, true), 10, std::nullopt, std::nullopt},
      {"third pulse gives the tempo", follower_with(pulses(3, midi_120, 10), 0, false), 10, 120.0f, std::nullopt},
      {"stopped transport: tempo, no beat", follower_with(pulses(25, midi_120, 10), 4, false), 10.2, 120.0f,
       std::nullopt},
      {"still fresh at 0.5 s", follower_with(pulses(25, midi_120, 10), 0, true), 10.5, 120.0f, 1.0 / 24.0},
      {"stale just after 0.5 s", follower_with(pulses(25, midi_120, 10), 0, true), 10.5001, std::nullopt,
       std::nullopt},
      {"beat runs on between pulses", follower_with(pulses(25, midi_120, 10), 2, true), 10 + midi_120 / 2, 120.0f,
       2 + 1.0 / 48.0},
      {"time before the last pulse counts as none", follower_with(pulses(25, midi_120, 10), 3, true), 9.9, 120.0f,
       3.0},
      {"one pulse per quarter at 20 BPM stays fresh for 4 s", follower_with(pulses(4, 3.0, 10), 0, false, 1), 14.0,
       20.0f, std::nullopt},
      {"... and not longer", follower_with(pulses(4, 3.0, 10), 0, false, 1), 14.001, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ClockInfo clock = followed_clock(c.follower, c.t);
    EXPECT_EQ(clock.tempo, c.tempo);
    ASSERT_EQ(clock.beats.has_value(), c.beats.has_value());
    if (c.beats) {
      EXPECT_NEAR(*clock.beats, *c.beats, 1e-9);
    }
  }
}

TEST(MidiBytes, StatusCarriesChannelAndDataIsSevenBits) {
  struct Case {
    Cc event;
    std::vector<uint8_t> bytes;
  };
  // The channel wraps into the low four bits of the status, so 17 becomes 1 and 0xB0 turns into
  // 0xB1. Data bytes lose their top bit: 0xFF goes out as 0x7F and 0x80 as 0x00. A 0xD0 message
  // has one data byte, so its second value is not sent. The event's first field leaves no trace in
  // the bytes.
  const Case cases[] = {
      {{0, 0xB0, 0, 16, 64}, {0xB0, 16, 64}},
      {{0, 0xB0, 17, 16, 64}, {0xB1, 16, 64}},
      {{0, 0xE0, 15, 0xFF, 0x80}, {0xEF, 0x7F, 0x00}},
      {{3, 0x90, 2, 60, 100}, {0x92, 60, 100}},
      {{0, 0xD0, 4, 99, 0}, {0xD4, 99}},
  };
  for (const Case& c : cases) {
    const MidiBytes message = midi_bytes(c.event);
    EXPECT_EQ(std::vector<uint8_t>(message.bytes.begin(), message.bytes.begin() + message.size), c.bytes);
  }
}

Patch patch_with_tempo(float tempo) {
  Patch patch = Patch::make_default();
  patch.tempo = tempo;
  return patch;
}

TEST(DriverUpdate, InstallsTheLastPendingPatchOnce) {
  auto shared = Shared::make();
  auto locked_driver = shared->driver.lock();
  Driver& driver = *locked_driver;
  // Each post replaces the one before, so three posts leave one patch and the generation rises by
  // 1, not 3.
  for (float tempo : {90.0f, 100.0f, 110.0f}) post_patch(*shared, patch_with_tempo(tempo));

  driver.update(*shared);
  EXPECT_EQ(driver.patch.tempo, 110.0f);
  EXPECT_EQ(driver.generation, 1u);
  EXPECT_FALSE(*shared->pending_patch.lock());

  driver.update(*shared);
  EXPECT_EQ(driver.generation, 1u) << "an empty mailbox installs nothing";
}

TEST(DriverUpdate, RestartAfterThePatchWithinOneUpdate) {
  auto shared = Shared::make();
  auto locked_driver = shared->driver.lock();
  Driver& driver = *locked_driver;
  // 200 ms at the default 120 BPM is 0.4 beat, and it stays under the 250 ms backlog limit, so all
  // of it is stepped.
  driver.step_to(200, *shared);
  ASSERT_GT(driver.engine.beat(), 0.0);

  post_patch(*shared, patch_with_tempo(60));
  shared->restart_requested.store(true);
  shared->restart_requested.store(true);
  shared->resend.store(true);
  driver.update(*shared);
  EXPECT_EQ(driver.patch.tempo, 60.0f);
  EXPECT_EQ(driver.engine.beat(), 0.0) << "the restart returns the beat to 0";
  EXPECT_FALSE(shared->restart_requested.load());
  EXPECT_FALSE(shared->resend.load());

  // The restart was applied once, to the new patch: 100 ms at 60 BPM is 0.1 beat.
  driver.step_to(300, *shared);
  // The restart leaves the cursor at 200, so 100 ms are stepped. A cursor put back to 0 would make
  // the backlog 300 ms, which is over the limit, and the beat would hardly move.
  EXPECT_NEAR(driver.engine.beat(), 0.1, 1e-6);
}

TEST(DriverUpdate, ResendMakesTheOutputsSendAgain) {
  auto shared = Shared::make();
  auto locked_driver = shared->driver.lock();
  Driver& driver = *locked_driver;
  driver.advance(1, *shared, 0);
  ASSERT_FALSE(driver.events.empty()) << "the first step sends the outputs' values";

  // Held constant for a moment, the default outputs change too slowly to send
  // on every step; a resend makes both send at the next step.
  Patch still = Patch::make_default();
  for (Source& source : still.sources) source.rate.hz = 0;
  post_patch(*shared, still);
  driver.update(*shared);
  driver.advance(1, *shared, 0.001);
  // The new patch may still send at the step before this one; this step has to be quiet, or the
  // later events would prove nothing about the resend.
  driver.advance(1, *shared, 0.002);
  ASSERT_TRUE(driver.events.empty());

  shared->resend.store(true);
  driver.update(*shared);
  driver.advance(1, *shared, 0.003);
  std::vector<uint8_t> controllers;
  for (const Cc& event : driver.events) controllers.push_back(event.data1);
  EXPECT_EQ(controllers, (std::vector<uint8_t>{16, 17}));
}

TEST(DriverUpdate, HandsTheCvInputsToTheEngine) {
  auto shared = Shared::make();
  auto locked_driver = shared->driver.lock();
  Driver& driver = *locked_driver;
  Patch patch = Patch::make_default();
  patch.sources[0].shape.kind = Shape::Kind::CvIn;
  patch.sources[0].shape.channel = 5;
  patch.sources[0].b = 0.5f;  // unity gain
  post_patch(*shared, patch);
  // The input slots hold floats as their 32 bits in an integer atomic. update() hands them to the
  // engine, so it has to run between a store and the step that should use it.
  shared->cv_input_values[5].store(std::bit_cast<uint32_t>(0.5f));
  driver.update(*shared);
  driver.step_to(20, *shared);
  EXPECT_NEAR(driver.engine.taps()[0], 0.5f, 1e-3f) << "source 0 reads input 5";

  shared->cv_input_values[5].store(std::bit_cast<uint32_t>(0.0f));
  driver.update(*shared);
  driver.step_to(40, *shared);
  EXPECT_NEAR(driver.engine.taps()[0], 0.0f, 1e-3);
}

// Locks the trace list, so calling it in a block where HeldElsewhere holds that list would wait
// for ever.
std::size_t trace_frames(Shared& shared) { return shared.trace_buffer.lock()->size() / kTraceFrameValues; }

TEST(DriverStepping, ChunksNeverCrossAMultipleOfFourMilliseconds) {
  struct Case {
    uint64_t cursor, target;
    std::size_t frames;
  };
  // A frame is due at each multiple of 4 after the cursor, up to and including the target: target
  // / 4 - cursor / 4 in whole numbers. From 0 to 17 these are 4, 8, 12 and 16. From 1 to 251 it is
  // 62 - 0 = 62, and those 250 ms are also the longest backlog that is still stepped in full.
  const Case cases[] = {{5, 8, 1}, {4, 7, 0}, {4, 8, 1}, {0, 17, 4}, {3, 4, 1}, {8, 8, 0}, {1, 251, 62}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cursor << " to " << c.target);
    auto shared = Shared::make();
    auto locked_driver = shared->driver.lock();
    Driver& driver = *locked_driver;
    driver.cursor_ms = c.cursor;
    driver.step_to(c.target, *shared);
    EXPECT_EQ(driver.cursor_ms, c.target);
    EXPECT_EQ(trace_frames(*shared), c.frames);
  }
}

TEST(DriverStepping, BacklogOverQuarterSecondIsDropped) {
  // At the default 120 BPM one millisecond is 0.002 beat.
  for (const auto& [backlog, beat] : {std::pair{250u, 0.5}, std::pair{251u, 0.002}}) {
    auto shared = Shared::make();
    auto locked_driver = shared->driver.lock();
    Driver& driver = *locked_driver;
    driver.cursor_ms = 1000;
    driver.step_to(1000 + backlog, *shared);
    EXPECT_EQ(driver.cursor_ms, 1000 + backlog);
    // 250 ms behind is stepped in full: 250 * 0.002 = 0.5 beat. At 251 the cursor still reaches
    // the target, but a single millisecond is stepped, which gives 0.002.
    EXPECT_NEAR(driver.engine.beat(), beat, 1e-6) << backlog << " ms behind";
  }
}

TEST(DriverStepping, TraceFramesAreTapsThenOutputsAndKeepAtMost500) {
  auto shared = Shared::make();
  auto locked_driver = shared->driver.lock();
  Driver& driver = *locked_driver;
  // Goes in strides of 200 ms because a single stride of 3000 ms would count as backlog and be
  // dropped.
  for (uint64_t target = 200; target <= 3000; target += 200) driver.step_to(target, *shared);

  // 750 frames were made; the list was emptied when it held 500 and would
  // have grown past them, so the last 250 remain.
  const std::vector<float> trace = *shared->trace_buffer.lock();
  ASSERT_EQ(trace.size(), 250 * kTraceFrameValues);
  const std::size_t last = trace.size() - kTraceFrameValues;
  // 3000 is a multiple of 4, so the last frame was taken at the very end and still matches the
  // engine's current values.
  for (std::size_t i = 0; i < 64; ++i) {
    EXPECT_EQ(trace[last + i], driver.engine.taps()[i]);
    EXPECT_EQ(trace[last + 64 + i], driver.engine.outputs()[i]);
  }
}

TEST(DriverStepping, FiveHundredFramesAreKeptThenTheListStartsAgain) {
  auto shared = Shared::make();
  auto locked_driver = shared->driver.lock();
  Driver& driver = *locked_driver;
  for (uint64_t target = 200; target <= 2000; target += 200) driver.step_to(target, *shared);
  // 2000 / 4 = 500 frames fit exactly. The list is emptied when the next frame arrives, not when
  // it fills up.
  EXPECT_EQ(trace_frames(*shared), 500u);
  driver.step_to(2004, *shared);
  EXPECT_EQ(trace_frames(*shared), 1u);
}

TEST(DriverStepping, PublishCopiesTapsOutputsAndBeat) {
  auto shared = Shared::make();
  auto locked_driver = shared->driver.lock();
  Driver& driver = *locked_driver;
  driver.step_to(123, *shared);
  driver.publish(*shared);
  const LiveValues live = *shared->live_readout.lock();
  EXPECT_EQ(live.sources, driver.engine.taps());
  EXPECT_EQ(live.outputs, driver.engine.outputs());
  EXPECT_EQ(live.beat, driver.engine.beat());
  // Keeps the comparison above from passing on two beats that are both 0.
  EXPECT_GT(live.beat, 0.0);
}

// Stepping allocates nothing, from the start-up state on: the trace list has
// its room from the start, and fills and empties without growing.
TEST(DriverRealTime, AdvanceAllocatesNothing) {
  auto shared = Shared::make();
  auto locked_driver = shared->driver.lock();
  Driver& driver = *locked_driver;
  {
    // The inner block gives the follower's lock back before the driver steps.
    auto follower = shared->clock_follower.lock();
    for (double t : pulses(25, 1.0 / 48, 0.5)) follower->tick(t);
  }
  driver.advance(1, *shared, 0);  // the first events, before counting

  test::AllocationCounter counter;
  for (int i = 0; i < 3000; ++i) {
    if (i == 1500) driver.update(*shared);
    // Strides of 1, 2, 3 and 4 ms take turns, 10 ms in four rounds, so 3000 rounds cover 7500 ms.
    // That makes about 1875 frames and fills the 500-frame list three times over.
    driver.step_to(driver.cursor_ms + 1 + static_cast<uint64_t>(i % 4), *shared);
  }
  EXPECT_EQ(counter.count(), 0u);
}

TEST(DriverRealTime, SendingToAJackPortAllocatesNothing) {
  setenv("LUMERAND_MIDI_API", "jack", 1);
  auto peer = test::JackPeer::open("lumerand-alloc");
  if (!peer) GTEST_SKIP() << "no JACK server is reachable (scripts/jack-server starts one)";
  Result<MidiOutLink> link = connect(kVirtualPortLabel);
  ASSERT_TRUE(link) << link.error();
  auto shared = Shared::make();
  shared->midi_out.put(MidiOutput{std::string(kVirtualPortLabel), std::move(link).value()});
  auto locked_driver = shared->driver.lock();
  Driver& driver = *locked_driver;

  std::size_t events = 0;
  {
    test::AllocationCounter counter;
    for (int i = 0; i < 2000; ++i) {
      // The comma puts both calls under the if: rounds 0, 500, 1000 and 1500 ask for a resend and
      // let update() take it in.
      if (i % 500 == 0) shared->resend.store(true), driver.update(*shared);
      driver.advance(1, *shared, static_cast<double>(i) / 1000);
      events += driver.events.size();
    }
    EXPECT_EQ(counter.count(), 0u);
  }
  // Four resends of the default patch's two outputs make 8 events, so more than 8 shows that
  // ordinary changes were sent as well.
  EXPECT_GT(events, 8u);
  shared->midi_out.put(std::nullopt);
}

TEST(EngineThread, StepsToTheWallClockAndPublishes) {
  auto shared = Shared::make();
  const uint64_t start = ms_since_epoch();
  // The temporary lock ends with this statement, before the engine thread starts. Setting the
  // cursor to the present keeps the whole time since the epoch from counting as backlog.
  shared->driver.lock()->cursor_ms = start;
  std::jthread engine([shared](std::stop_token stop) { run_engine(shared, stop); });

  ASSERT_TRUE(test::wait_until([&] { return shared->live_readout.lock()->beat > 0.1; }, std::chrono::seconds(5)));
  char name[16] = {};
  pthread_getname_np(engine.native_handle(), name, sizeof name);
  // Linux allows 15 characters and a zero for a thread name, which this name just fills.
  EXPECT_STREQ(name, "lumerand-engine");

  engine.request_stop();
  engine.join();
  const uint64_t cursor = shared->driver.lock()->cursor_ms;
  EXPECT_GT(cursor, start);
  EXPECT_LE(cursor, ms_since_epoch());
  // With a start of 10 and a cursor of 21 this is 5 - 2 = 3, for 12, 16 and 20. It holds while the
  // run stays within 500 frames, about 2 s, after which the list starts again.
  EXPECT_EQ(trace_frames(*shared), cursor / 4 - start / 4) << "one frame per multiple of 4 ms";
}

// The ids of this process's threads named "lumerand-engine".
std::vector<pid_t> engine_thread_ids() {
  std::vector<pid_t> ids;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    // A thread that ends between the listing and this read leaves name empty, so it is not
    // counted.
    std::getline(comm, name);
    if (name == "lumerand-engine") ids.push_back(static_cast<pid_t>(std::stol(task.path().filename().string())));
  }
  return ids;
}

TEST(EngineThread, RunsAtRealTimePriorityWhereTheSystemAllowsIt) {
  // Whether this process may schedule a thread first-in-first-out (root, or a
  // real-time priority limit), tried on a thread of its own.
  const bool allowed = std::async(std::launch::async, [] { return enter_real_time(kEngineThreadPriority); }).get();
  // Engine threads started earlier in the process may still be running, so the new one is found as
  // the id that is not in this list.
  const std::vector<pid_t> before = engine_thread_ids();
  start_engine_thread(Shared::make());  // detached: it runs until the test program ends
  pid_t started = 0;
  ASSERT_TRUE(test::wait_until(
      [&] {
        for (pid_t id : engine_thread_ids())
          if (std::find(before.begin(), before.end(), id) == before.end()) started = id;
        return started != 0;
      },
      std::chrono::seconds(5)));
  sched_param param{};
  ASSERT_EQ(sched_getparam(started, &param), 0);
  if (allowed) {
    EXPECT_EQ(sched_getscheduler(started), SCHED_FIFO);
    EXPECT_EQ(param.sched_priority, kEngineThreadPriority);
  } else {
    EXPECT_EQ(sched_getscheduler(started), SCHED_OTHER) << "a refusal leaves the thread as it was";
  }
}

TEST(EngineThread, StaysIdleWhileAnOutputCallbackDrivesTheEngine) {
  auto shared = Shared::make();
  const uint64_t start = ms_since_epoch();
  shared->driver.lock()->cursor_ms = start;
  shared->last_render_ms.store(start + 10'000);  // a render "in the future" counts as recent
  std::jthread engine([shared](std::stop_token stop) { run_engine(shared, stop); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(shared->driver.lock()->cursor_ms, start);

  // 50 ms after the last render the thread takes over and catches up.
  shared->last_render_ms.store(ms_since_epoch() - 40);
  ASSERT_TRUE(test::wait_until([&] { return shared->driver.lock()->cursor_ms > start; }, std::chrono::seconds(5)));
  // The last render was set 40 ms into the past, so the thread may take over about 10 ms later.
  // Measured after the cursor moved, the gap shows that it did not start early.
  EXPECT_GE(ms_since_epoch() - shared->last_render_ms.load(), 50u);
}

}  // namespace
}  // namespace lumerand

namespace lumerand {
namespace {

// Holds one slot's lock on a thread of its own until released, as a command
// would while the driver runs.
class HeldElsewhere {
 public:
  // Returns once the lock is really held, so the test does not race with the thread that takes it.
  template <class Slot>
  explicit HeldElsewhere(Slot& slot)
      : thread_([this, &slot] {
          auto guard = slot.lock();
          held_.store(true);
          while (!release_.load()) std::this_thread::yield();
        }) {
    while (!held_.load()) std::this_thread::yield();
  }
  ~HeldElsewhere() {
    // The order matters: joining before the release would wait for a thread that never ends.
    release_.store(true);
    thread_.join();
  }

 private:
  // Both flags are declared before the thread, so they are initialised before its body starts to
  // use them.
  std::atomic<bool> held_{false}, release_{false};
  std::thread thread_;
};

// A busy slot is skipped and taken at the next call, with nothing lost: the
// pending patch stays in its mailbox, trace frames wait for the list, and MIDI
// events stay in the list ahead of the next advance's.
TEST(DriverRealTime, BusySlotsAreTakenAtTheNextCall) {
  auto shared = Shared::make();
  auto locked_driver = shared->driver.lock();
  Driver& driver = *locked_driver;
  // Gets the default patch's first step out of the way; with the list cleared next, the frame
  // count below starts at 0.
  driver.advance(4, *shared, 0);
  shared->trace_buffer.lock()->clear();

  post_patch(*shared, test::patch_of({test::source(Shape::Kind::Saw, 3.0f)}, {test::cc_output(7)},
                                     {test::to_output(0, 0, 0)}));
  {
    HeldElsewhere busy(shared->pending_patch);
    driver.update(*shared);
    EXPECT_EQ(driver.generation, 0u);
  }
  driver.update(*shared);
  EXPECT_EQ(driver.generation, 1u);

  {
    HeldElsewhere busy(shared->trace_buffer);
    driver.advance(4, *shared, 0.008);
    driver.advance(4, *shared, 0.012);
    EXPECT_EQ(driver.trace_backlog_frames, 2u);
  }
  driver.advance(4, *shared, 0.016);
  EXPECT_EQ(trace_frames(*shared), 3u) << "the two waiting frames, then the new one";
  EXPECT_EQ(driver.trace_backlog_frames, 0u);

  std::vector<Cc> kept;
  {
    HeldElsewhere busy(shared->midi_out);
    driver.engine.resend();  // so that each step has an event
    driver.advance(1, *shared, 0.017);
    EXPECT_TRUE(driver.events_waiting);
    kept.assign(driver.events.begin(), driver.events.end());
    ASSERT_FALSE(kept.empty());
    driver.engine.resend();
    driver.advance(1, *shared, 0.018);
    ASSERT_GT(driver.events.size(), kept.size());
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), driver.events.begin())) << "the waiting events go first";
  }
  // With the slot free again, one advance is enough to clear the waiting state.
  driver.advance(1, *shared, 0.019);
  EXPECT_FALSE(driver.events_waiting);
}

}  // namespace
}  // namespace lumerand
