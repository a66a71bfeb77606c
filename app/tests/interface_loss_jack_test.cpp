// A JACK server killed (SIGKILL) under a running interface and open MIDI
// ports, round after round, with the server started again under the same name
// each time: the process lives on; the interface thread publishes the failure
// (not running, the text of a stream whose device is gone, rates and counts 0)
// once and within 2 s; MIDI says its ports are gone; the engine thread takes
// over the timing; and choosing the interface and MIDI ports again after the
// server is back opens them on a new client.
//
// Rounds: 10, or LUMERAND_LOSS_ROUNDS. Every round starts the server again,
// whatever happened, so the tests after this one always find it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "driver.hpp"
#include "engine_commands.hpp"
#include "epoch.hpp"
#include "interface/commands.hpp"
#include "interface/thread.hpp"
#include "midi/commands.hpp"
#include "platform/audio_stream.hpp"
#include "shared.hpp"
#include "support/answer.hpp"
#include "support/jack_peer.hpp"
#include "support/jack_server.hpp"

namespace lumerand::interface {
namespace {

using namespace std::chrono_literals;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::size_t entries(const char* folder) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
  return count;
}

int rounds() {
  const char* text = std::getenv("LUMERAND_LOSS_ROUNDS");
  const int count = text != nullptr ? std::atoi(text) : 0;
  return count > 0 ? count : 10;
}

// Opens the interface on "system" and both MIDI ports on the virtual-port
// choice. A client that the server is still removing can move the device list
// under a pass, so the interface is asked a few times.
::testing::AssertionResult open_everything(Shared& shared, const std::shared_ptr<Shared>& owner) {
  Config settings;
  settings.device = "system";
  std::string answer;
  for (int attempt = 0; attempt < 10 && !contains(answer, "\"running\":true"); ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(100ms);
    const Result<std::string> set = interface_set(shared, settings, std::nullopt);
    if (!set) return ::testing::AssertionFailure() << "interface_set: " << set.error();
    answer = set.value();
  }
  if (!contains(answer, "\"running\":true")) return ::testing::AssertionFailure() << "not running: " << answer;
  if (const Result<std::string> out = midi_choose(shared, kVirtualPortLabel); !out) {
    return ::testing::AssertionFailure() << "midi_choose: " << out.error();
  }
  if (const Result<std::string> in = midi_choose_input(owner, kVirtualPortLabel); !in) {
    return ::testing::AssertionFailure() << "midi_choose_input: " << in.error();
  }
  return ::testing::AssertionSuccess();
}

TEST(InterfaceServerLoss, EveryKilledServerIsPublishedOnceAndEverythingOpensAgain) {
  const std::string name = test::jack_server_name();
  if (!test::find_dummy_jack_server(name)) {
    GTEST_SKIP() << "no dummy-back-end JACK server " << name
                 << " runs; start one with: source scripts/jack-server && jack_server_start";
  }
  setenv("LUMERAND_AUDIO_API", "jack", 1);
  setenv("LUMERAND_MIDI_API", "jack", 1);
  const std::shared_ptr<Shared> shared = Shared::make();
  spawn(shared);
  std::jthread engine([shared](std::stop_token stop) { run_engine(shared, stop); });
  const Status failed{false, std::string(audio::stream_error::kStreamGone), 0, 0, 0};
  // Before any JACK client of the process exists.
  const std::size_t threads_before = entries("/proc/self/task");
  const std::size_t descriptors_before = entries("/proc/self/fd");

  int unreported = 0;
  int slow = 0;
  std::chrono::milliseconds slowest{0};
  const int total = rounds();
  for (int round = 0; round < total; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round + 1 << " of " << total);
    ASSERT_TRUE(open_everything(*shared, shared));
    const uint64_t generation = shared->status_generation.load();

    const std::optional<test::JackServerProcess> server = test::find_dummy_jack_server(name);
    ASSERT_TRUE(server.has_value()) << "the JACK server " << name << " is gone";
    const auto killed_at = std::chrono::steady_clock::now();
    const bool killed = test::kill_jack_server(*server);
    const bool published = test::wait_until([&] { return shared->status_generation.load() != generation; }, 2s);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - killed_at);
    // Whatever happened, the server comes back for the next round and the
    // tests after this one.
    const bool restarted = test::restart_jack_server(*server, name).has_value();
    ASSERT_TRUE(killed) << "the JACK server " << name << " did not end";
    ASSERT_TRUE(restarted) << "the JACK server " << name << " did not come back";

    if (!published) ++unreported;
    if (took > slowest) slowest = took;
    if (published && took > 2s) ++slow;
    EXPECT_TRUE(published) << "the loss was not published within 2 s";
    EXPECT_EQ(*shared->interface_status.lock(), failed);
    EXPECT_EQ(test::value_of(engine_state(*shared)), "{\"output\":null,\"input\":null}") << "MIDI says its ports are gone";
    // The engine thread steps the engine to the wall clock again.
    EXPECT_TRUE(test::wait_until([&] { return shared->driver.lock()->cursor_ms + 20 >= ms_since_epoch(); }, 1s));
    // Nothing reopens by itself, and the failure is published once.
    EXPECT_EQ(shared->status_generation.load() - generation, 1u);
  }
  // No thread of libjack's is left waiting on a dead server, and no
  // descriptor of a dead client stays open.
  EXPECT_EQ(entries("/proc/self/task"), threads_before);
  EXPECT_EQ(entries("/proc/self/fd"), descriptors_before);
  std::cerr << "server losses: " << total << ", unreported: " << unreported << ", published later than 2 s: " << slow
            << ", slowest publication: " << slowest.count() << " ms\n";

  // The interface and MIDI work again on the last restarted server.
  ASSERT_TRUE(open_everything(*shared, shared));
  EXPECT_EQ(test::value_of(engine_state(*shared)),
            "{\"output\":\"" + std::string(kVirtualPortLabel) + "\",\"input\":\"" + std::string(kVirtualPortLabel) + "\"}");
  EXPECT_TRUE(interface_set(*shared, Config{}, std::nullopt));
  EXPECT_TRUE(midi_choose(*shared, std::nullopt));
  EXPECT_TRUE(midi_choose_input(shared, std::nullopt));
}

}  // namespace
}  // namespace lumerand::interface
