// The engine commands: set_patch's mailbox and errors, restart, the JSON of
// live_values (trace frames delivered once, the followed clock, the CV
// inputs, non-finite values) and engine_state.
#include "engine_commands.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <thread>

#include "epoch.hpp"
#include "shared.hpp"
#include "support/json_text.hpp"

namespace lumerand {
namespace {

using test::json_member;
using test::json_numbers;

// Builds the JSON text of a list of count zeros: zeros(3) gives "[0.0,0.0,0.0]". The comma goes
// before every element but the first, so a count of 0 gives "[]".
std::string zeros(std::size_t count) {
  std::string text = "[";
  for (std::size_t i = 0; i < count; ++i) text += i ? ",0.0" : "0.0";
  return text + "]";
}

TEST(LiveValues, BeforeTheFirstStepEverythingIsZero) {
  auto shared = Shared::make();
  const Result<std::string> live = live_values(*shared);
  ASSERT_TRUE(live);
  // The whole text is compared, so this pins the order of the members and the spelling of zero as
  // 0.0, not only the values. A member added to live_values has to be added here too.
  EXPECT_EQ(live.value(), "{\"sources\":" + zeros(64) + ",\"outputs\":" + zeros(64) +
                              ",\"trace\":[],\"clock\":null,\"clock_playing\":false,\"cv_inputs\":[],\"beat\":0.0"
                              ",\"devices\":0}");
}

TEST(LiveValues, WritesShortestNumbersOfTheirWidthAndNullForNonFinite) {
  auto shared = Shared::make();
  {
    // The guard ends with this block, so the readout is unlocked again before live_values reads
    // it.
    auto live = shared->live_readout.lock();
    live->sources[0] = 0.1f;
    live->sources[1] = std::numeric_limits<float>::quiet_NaN();
    // Slot 63 is the last of the 64 outputs, so the ends_with check below sees it. JSON has no
    // form for NaN or infinity, hence null.
    live->outputs[63] = std::numeric_limits<float>::infinity();
    live->beat = 0.1;
  }
  const std::string live = live_values(*shared).value();
  EXPECT_TRUE(json_member(live, "sources").starts_with("[0.1,null,0.0,")) << live;
  EXPECT_TRUE(json_member(live, "outputs").ends_with(",0.0,null]"));
  EXPECT_EQ(json_member(live, "beat"), "0.1");

  // The temporary guard lives to the end of this statement, so the lock is free again when the
  // next line calls live_values.
  shared->live_readout.lock()->beat = 1.0 / 3.0;
  EXPECT_EQ(json_member(live_values(*shared).value(), "beat"), "0.3333333333333333") << "64-bit beat";
  // One third as a float needs only 0.33333334 to read back exactly. Widened to a double before
  // printing, it would show more digits, so this catches a list written at the wrong width.
  shared->live_readout.lock()->sources[0] = 1.0f / 3.0f;
  EXPECT_TRUE(json_member(live_values(*shared).value(), "sources").starts_with("[0.33333334,")) << "32-bit lists";
}

TEST(LiveValues, TraceFramesAreDeliveredOnce) {
  auto shared = Shared::make();
  {
    auto locked_driver = shared->driver.lock();
    Driver& driver = *locked_driver;
    driver.step_to(16, *shared);
  }
  // This call already takes the frames out, so its result is kept; asking again just to look would
  // find an empty list. The size checked next counts single numbers, not frames.
  const std::vector<double> first = json_numbers(json_member(live_values(*shared).value(), "trace"));
  EXPECT_EQ(first.size(), 4 * kTraceFrameValues) << "16 ms make 4 frames";
  EXPECT_EQ(json_member(live_values(*shared).value(), "trace"), "[]") << "the second call has none";

  {
    auto locked_driver = shared->driver.lock();
    Driver& driver = *locked_driver;
    // step_to takes the time to reach, not a number of steps: from 16 to 20 ms is 4 ms more, which
    // makes one frame.
    driver.step_to(20, *shared);
  }
  EXPECT_EQ(json_numbers(json_member(live_values(*shared).value(), "trace")).size(), kTraceFrameValues);
}

TEST(LiveValues, CvInputsFollowTheInterfaceInputCount) {
  auto shared = Shared::make();
  for (std::size_t k = 0; k < kCvInputCount; ++k) {
    // Each slot holds the bits of a float in a 32-bit integer. Slot k gets k * 0.5, so slot 7
    // reads 3.5 and slot 31 reads 15.5, and a shifted or cut list shows in its numbers.
    shared->cv_input_values[k].store(std::bit_cast<uint32_t>(static_cast<float>(k) * 0.5f));
  }
  EXPECT_EQ(json_member(live_values(*shared).value(), "cv_inputs"), "[]");

  shared->interface_status.put(interface::Status{true, std::nullopt, 48000, 8, 8});
  EXPECT_EQ(json_member(live_values(*shared).value(), "cv_inputs"), "[0.0,0.5,1.0,1.5,2.0,2.5,3.0,3.5]");

  // More inputs than there are slots: the list must stop at 32 values rather than follow the count
  // of 64.
  shared->interface_status.lock()->inputs = 64;
  const std::vector<double> all = json_numbers(json_member(live_values(*shared).value(), "cv_inputs"));
  ASSERT_EQ(all.size(), 32u);
  EXPECT_EQ(all[31], 15.5);

  // An interface stopped by a loss keeps the count it ran with (for its
  // jacks); its inputs are no longer read.
  shared->interface_status.put(interface::Status{false, std::string("The JACK server stopped"), 48000, 8, 8});
  EXPECT_EQ(json_member(live_values(*shared).value(), "cv_inputs"), "[]");
}

TEST(LiveValues, ReportsTheFollowedClockAtTheMomentOfTheCall) {
  auto shared = Shared::make();
  // Taken once for all three cases. The first two expect a live clock, so their reads must come
  // within 0.5 s of this moment.
  const double now = seconds_since_epoch();
  auto pulse_until = [&](double last, bool start) {
    auto follower = shared->clock_follower.lock();
    *follower = ClockFollower::make(24, false);
    if (start) follower->start();
    // Counting i down gives 25 pulses in rising time order, the last exactly at last. They lie
    // 1/48 s apart, so 24 of them, one beat, take 0.5 s: 120 beats per minute.
    for (int i = 24; i >= 0; --i) follower->tick(last - i / 48.0);
  };

  pulse_until(now, true);
  std::string live = live_values(*shared).value();
  EXPECT_EQ(json_member(live, "clock"), "120.0");
  EXPECT_EQ(json_member(live, "clock_playing"), "true");

  pulse_until(now, false);
  live = live_values(*shared).value();
  EXPECT_EQ(json_member(live, "clock"), "120.0");
  EXPECT_EQ(json_member(live, "clock_playing"), "false") << "fresh but not started";

  pulse_until(now - 0.6, true);
  live = live_values(*shared).value();
  EXPECT_EQ(json_member(live, "clock"), "null") << "0.5 s after the last pulse the clock has gone";
  EXPECT_EQ(json_member(live, "clock_playing"), "false");
}

TEST(SetPatch, LastPatchPostedWins) {
  auto shared = Shared::make();
  for (float tempo : {90.0f, 100.0f, 110.0f}) {
    Patch patch = Patch::make_default();
    patch.tempo = tempo;
    ASSERT_EQ(set_patch(*shared, patch.to_json()).value(), "null");
  }
  auto locked_driver = shared->driver.lock();
  Driver& driver = *locked_driver;
  // One update takes what the three posts left. The generation then stands at 1, not 3, because
  // the earlier two patches were replaced before they could be installed.
  driver.update(*shared);
  EXPECT_EQ(driver.patch.tempo, 110.0f);
  EXPECT_EQ(driver.generation, 1u);
}

TEST(SetPatch, BadTextGivesTheReadersErrorAndKeepsThePendingPatch) {
  auto shared = Shared::make();
  Patch waiting = Patch::make_default();
  // This tempo marks the waiting patch, so that the check after a refused text can tell it from
  // any other.
  waiting.tempo = 77;
  ASSERT_TRUE(set_patch(*shared, waiting.to_json()));

  for (const char* text : {"", "{", "null", "[1,2]", "{\"sources\":5}", "{\"tempo\":\"fast\"}", "\xff\xfe",
                           "{\"sources\":[],\"outputs\":[]} trailing"}) {
    const Result<std::string> answer = set_patch(*shared, text);
    if (answer) {
      EXPECT_EQ(answer.value(), "null") << text;
      continue;  // the reader accepted it leniently
    }
    EXPECT_FALSE(answer.error().empty()) << text;
    // The guard is released at the end of each round, before the next set_patch needs the mailbox.
    auto pending = shared->pending_patch.lock();
    ASSERT_TRUE(*pending);
    EXPECT_EQ((*pending)->patch.tempo, 77.0f) << "the waiting patch stays after " << text;
  }
}

TEST(SetPatch, ErrorCarriesTheReadersPosition) {
  auto shared = Shared::make();
  const Result<std::string> answer = set_patch(*shared, "{\n  \"tempo\": }");
  ASSERT_FALSE(answer);
  EXPECT_NE(answer.error().find(" at line 2 column "), std::string::npos) << answer.error();
  EXPECT_FALSE(*shared->pending_patch.lock());
}

TEST(Restart, TwoRequestsMakeOneRestart) {
  auto shared = Shared::make();
  EXPECT_EQ(restart(*shared).value(), "null");
  EXPECT_EQ(restart(*shared).value(), "null");
  EXPECT_TRUE(shared->restart_requested.load());
  auto locked_driver = shared->driver.lock();
  Driver& driver = *locked_driver;
  // The request is a flag, not a count, so a single update clears it however often restart was
  // called.
  driver.update(*shared);
  EXPECT_FALSE(shared->restart_requested.load());
}

TEST(EngineState, NamesTheOpenPortsOrNull) {
  auto shared = Shared::make();
  EXPECT_EQ(engine_state(*shared).value(),
            "{\"output\":null,\"input\":null,\"output_error\":null,\"input_error\":null}");
}

// "devices" tells the page to look at the devices again: it grows with every
// status the interface thread publishes, every MIDI choice and every device
// loss after the record was made, and with nothing else.
TEST(LiveValues, DevicesGrowsWithEveryStatusMidiChoiceAndLoss) {
  auto shared = Shared::make();
  const auto devices = [&] { return json_member(live_values(*shared).value(), "devices"); };
  EXPECT_EQ(devices(), "0");
  shared->restart_requested.store(true);
  shared->live_readout.lock()->beat = 2.0;
  EXPECT_EQ(devices(), "0") << "engine changes are no device news";
  shared->status_generation.fetch_add(1);
  EXPECT_EQ(devices(), "1");
  shared->midi_changes.fetch_add(1);
  EXPECT_EQ(devices(), "2");
  // The report names no record, so losses are counted for the whole program. Each record must
  // therefore count from the total at its making, which the fresh record below checks.
  device_loss::report();
  EXPECT_EQ(devices(), "3");
  EXPECT_EQ(json_member(live_values(*Shared::make()).value(), "devices"), "0") << "losses before a record are not its news";
}

TEST(EngineState, ALostPortKeepsItsNameAndSaysWhy) {
  EXPECT_EQ(lost_port_text("midi-monitor:input"),
            "The JACK server stopped, so \u201cmidi-monitor:input\u201d is no longer connected");
}

// Start-up opens the program's own ports on a thread of its own; what
// engine_state reports must be the outcome of that opening, never the empty
// slots before it.
TEST(EngineState, WaitsUntilStartUpHasOpenedThePorts) {
  auto shared = Shared::make();
  // Must be set before the thread starts, or engine_state could answer at once.
  shared->midi_opening.store(true);
  std::atomic<bool> answered{false};
  std::string answer;
  std::thread asking([&] {
    answer = engine_state(*shared).value();
    answered.store(true);
  });
  // Gives the thread time to answer wrongly. A slow machine can only hide such an answer, never
  // make a correct engine_state fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(answered.load());
  // The store must come before the notify: a waiter that wakes and still finds the old value goes
  // back to sleep.
  shared->midi_opening.store(false);
  shared->midi_opening.notify_all();
  // The join also makes the plain string answer readable here, since the other thread wrote it.
  asking.join();
  EXPECT_EQ(answer, "{\"output\":null,\"input\":null,\"output_error\":null,\"input_error\":null}");
}

}  // namespace
}  // namespace lumerand
