// A JACK server killed (SIGKILL) under a running interface and open MIDI
// ports, with the server started again under the same name each time: the
// process lives on; the interface thread publishes the failure (not running,
// "The JACK server stopped, so “system” is no longer connected", the rate and
// counts it ran with) once and within a second; MIDI keeps the chosen names and says why they no longer
// work; the live readout's "devices" grows; the engine thread takes over the
// timing; nothing opens again by itself; and the same choices made again
// after the server is back open everything on a new client, in one call each,
// with every interface setting kept.
//
// Rounds: 10, or LUMERAND_LOSS_ROUNDS. Every round starts the server again,
// whatever happened, so the tests after this one always find it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "driver.hpp"
#include "engine_commands.hpp"
#include "epoch.hpp"
#include "interface/commands.hpp"
#include "interface/thread.hpp"
#include "midi/commands.hpp"
#include "midi/input.hpp"
#include "platform/audio_stream.hpp"
#include "platform/client_lock.hpp"
#include "platform/jack_audio.hpp"
#include "shared.hpp"
#include "support/answer.hpp"
#include "support/jack_peer.hpp"
#include "support/jack_server.hpp"
#include "support/json_text.hpp"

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

std::string in_quotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

uint64_t devices(Shared& shared) { return std::stoull(test::json_member(test::value_of(live_values(shared)), "devices")); }

// Settings far from the defaults: every one of them must survive a loss.
Config studio_settings() {
  Config settings;
  settings.device = "system";
  settings.profile = Profile::Es8;
  settings.es5 = Es5{6, {Header::Gates, Header::Cv, Header::None, Header::None, Header::None}, 8.0f};
  settings.es10 = Es10{8, 8};
  settings.clock = CvClock{2, 4.0f, 3};
  return settings;
}

// Sets the interface. A client that the server is still removing can move
// the device list under a pass, so it is asked a few times.
::testing::AssertionResult set_running(Shared& shared, const Config& settings,
                                       const std::optional<std::filesystem::path>& file = std::nullopt) {
  std::string answer;
  for (int attempt = 0; attempt < 10 && !contains(answer, "\"running\":true"); ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(100ms);
    const Result<std::string> set = interface_set(shared, settings, file);
    if (!set) return ::testing::AssertionFailure() << "interface_set: " << set.error();
    answer = set.value();
  }
  if (!contains(answer, "\"running\":true")) return ::testing::AssertionFailure() << "not running: " << answer;
  return ::testing::AssertionSuccess();
}

// Chooses the MIDI output and input by name, as the page does.
::testing::AssertionResult choose_midi(const std::shared_ptr<Shared>& shared, const std::string& output,
                                       const std::string& input) {
  if (const Result<std::string> out = midi_choose(*shared, output); !out) {
    return ::testing::AssertionFailure() << "midi_choose: " << out.error();
  }
  if (const Result<std::string> in = midi_choose_input(shared, input); !in) {
    return ::testing::AssertionFailure() << "midi_choose_input: " << in.error();
  }
  return ::testing::AssertionSuccess();
}

std::string engine_state_of(const std::string& output, const std::string& input, const std::string& output_error,
                            const std::string& input_error) {
  return "{\"output\":" + output + ",\"input\":" + input + ",\"output_error\":" + output_error +
         ",\"input_error\":" + input_error + "}";
}

class InterfaceServerLoss : public testing::Test {
 protected:
  void SetUp() override {
    name = test::jack_server_name();
    if (!test::find_dummy_jack_server(name)) {
      GTEST_SKIP() << "no dummy-back-end JACK server " << name
                   << " runs; start one with: source scripts/jack-server && jack_server_start";
    }
    setenv("LUMERAND_AUDIO_API", "jack", 1);
    setenv("LUMERAND_MIDI_API", "jack", 1);
  }

  // Kills the server, waits (at most `within`) for the interface thread to
  // publish, then starts the server again whatever happened. False when the
  // publication did not come in time.
  ::testing::AssertionResult kill_and_restart(const std::function<bool()>& published, std::chrono::milliseconds within) {
    const std::optional<test::JackServerProcess> server = test::find_dummy_jack_server(name);
    if (!server) return ::testing::AssertionFailure() << "the JACK server " << name << " is gone";
    const bool killed = test::kill_jack_server(*server);
    const bool in_time = test::wait_until(published, within);
    // Whatever happened, the server comes back for the next round and the
    // tests after this one.
    const bool restarted = test::restart_jack_server(*server, name).has_value();
    if (!killed) return ::testing::AssertionFailure() << "the JACK server " << name << " did not end";
    if (!restarted) return ::testing::AssertionFailure() << "the JACK server " << name << " did not come back";
    if (!in_time) return ::testing::AssertionFailure() << "the loss was not published within " << within.count() << " ms";
    return ::testing::AssertionSuccess();
  }

  std::string name;
};

TEST_F(InterfaceServerLoss, EveryKilledServerIsPublishedOnceAndEverythingOpensAgain) {
  const std::shared_ptr<Shared> shared = Shared::make();
  spawn(shared);
  std::jthread engine([shared](std::stop_token stop) { run_engine(shared, stop); });
  const std::string label = in_quotes(kVirtualPortLabel);
  const std::string lost = in_quotes(lost_port_text(kVirtualPortLabel));
  // Before any JACK client of the process exists.
  const std::size_t threads_before = entries("/proc/self/task");
  const std::size_t descriptors_before = entries("/proc/self/fd");

  std::chrono::milliseconds slowest{0};
  const int total = rounds();
  for (int round = 0; round < total; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round + 1 << " of " << total);
    // From the second round on, the same choices as before the loss: each
    // opens its device again in one call.
    ASSERT_TRUE(set_running(*shared, studio_settings()));
    ASSERT_TRUE(choose_midi(shared, std::string(kVirtualPortLabel), std::string(kVirtualPortLabel)));
    ASSERT_EQ(test::value_of(engine_state(*shared)), engine_state_of(label, label, "null", "null"));
    const uint64_t generation = shared->status_generation.load();
    const uint64_t news = devices(*shared);
    // Stopped, in the program's words, with the rate and counts it ran with.
    Status failed = *shared->interface_status.lock();
    failed.running = false;
    failed.error = "The JACK server stopped, so \u201csystem\u201d is no longer connected";

    const auto killed_at = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point published_at;
    ASSERT_TRUE(kill_and_restart(
        [&] {
          if (shared->status_generation.load() == generation) return false;
          published_at = std::chrono::steady_clock::now();
          return true;
        },
        1s));
    slowest = std::max(slowest, std::chrono::duration_cast<std::chrono::milliseconds>(published_at - killed_at));
    EXPECT_EQ(*shared->interface_status.lock(), failed);
    EXPECT_EQ(*shared->interface_config.lock(), studio_settings()) << "the settings stay as they were";
    EXPECT_EQ(test::value_of(engine_state(*shared)), engine_state_of(label, label, lost, lost))
        << "MIDI keeps the chosen names and says they are lost";
    EXPECT_GT(devices(*shared), news) << "the live readout tells the page to look again";
    EXPECT_EQ(test::json_member(test::value_of(live_values(*shared)), "cv_inputs"), "[]")
        << "a stopped interface's inputs are not read";
    // The engine thread steps the engine to the wall clock again.
    EXPECT_TRUE(test::wait_until([&] { return shared->driver.lock()->cursor_ms + 20 >= ms_since_epoch(); }, 1s));
    // Nothing reopens by itself, and the failure is published once.
    EXPECT_EQ(shared->status_generation.load() - generation, 1u);
    EXPECT_EQ(test::value_of(engine_state(*shared)), engine_state_of(label, label, lost, lost));
  }
  // No thread of libjack's is left waiting on a dead server, and no
  // descriptor of a dead client stays open.
  EXPECT_EQ(entries("/proc/self/task"), threads_before);
  EXPECT_EQ(entries("/proc/self/fd"), descriptors_before);
  std::cerr << "server losses: " << total << ", slowest publication after the kill: " << slowest.count() << " ms\n";

  // The interface and MIDI work again on the last restarted server.
  ASSERT_TRUE(set_running(*shared, studio_settings()));
  ASSERT_TRUE(choose_midi(shared, std::string(kVirtualPortLabel), std::string(kVirtualPortLabel)));
  EXPECT_EQ(test::value_of(engine_state(*shared)), engine_state_of(label, label, "null", "null"));
  EXPECT_TRUE(interface_set(*shared, Config{}, std::nullopt));
  EXPECT_TRUE(choose_midi(shared, std::string(kVirtualPortLabel), std::string(kVirtualPortLabel)));
  EXPECT_TRUE(midi_choose(*shared, std::nullopt));
  EXPECT_TRUE(midi_choose_input(shared, std::nullopt));
}

// What a user does after the server is back: the same interface settings
// (sent unchanged, as the page had them) and the same MIDI destination, once
// each. The interface runs again with every setting, "interface.json" holds
// exactly those settings, and the engine's MIDI reaches the destination.
TEST_F(InterfaceServerLoss, TheSameChoicesOnceEachBringBackTheInterfaceAndMidi) {
  const std::shared_ptr<Shared> shared = Shared::make();
  spawn(shared);
  std::jthread engine([shared](std::stop_token stop) { run_engine(shared, stop); });
  const std::filesystem::path folder = std::filesystem::path(testing::TempDir()) / "lumerand-loss-settings";
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / "interface.json";
  const auto file_text = [&] {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };

  std::unique_ptr<test::JackPeer> monitor = test::JackPeer::open("lumerand-monitor");
  ASSERT_NE(monitor, nullptr);
  const std::string destination = monitor->input_port();
  ASSERT_TRUE(set_running(*shared, studio_settings(), file));
  ASSERT_TRUE(choose_midi(shared, destination, std::string(kVirtualPortLabel)));
  const uint64_t generation = shared->status_generation.load();

  ASSERT_TRUE(kill_and_restart([&] { return shared->status_generation.load() != generation; }, 1s));
  const Status status = *shared->interface_status.lock();
  EXPECT_FALSE(status.running);
  EXPECT_FALSE(status.error.value_or("").empty());
  EXPECT_EQ(test::json_member(test::value_of(engine_state(*shared)), "output_error"),
            in_quotes("The JACK server stopped, so \u201c" + destination + "\u201d is no longer connected"));
  // The monitor went with its server; a client whose server died cannot be
  // closed (libjack crashes in jack_client_close), so it is kept, never
  // destroyed. A new one under the same name has the same port names.
  static auto* dead_peers = new std::vector<std::unique_ptr<test::JackPeer>>();
  dead_peers->push_back(std::move(monitor));
  monitor = test::JackPeer::open("lumerand-monitor");
  ASSERT_NE(monitor, nullptr);
  ASSERT_EQ(monitor->input_port(), destination);
  EXPECT_FALSE(shared->interface_status.lock()->running) << "nothing opens again by itself";

  ASSERT_TRUE(set_running(*shared, studio_settings(), file));
  EXPECT_EQ(*shared->interface_config.lock(), studio_settings());
  EXPECT_EQ(file_text(), studio_settings().to_json_pretty());
  EXPECT_EQ(shared->interface_status.lock()->outputs, 16u);
  EXPECT_TRUE(shared->cv_clock_active.load()) << "the CV clock is set up again";

  ASSERT_TRUE(choose_midi(shared, destination, std::string(kVirtualPortLabel)));
  EXPECT_EQ(test::value_of(engine_state(*shared)),
            engine_state_of(in_quotes(destination), in_quotes(kVirtualPortLabel), "null", "null"));
  {
    // The MIDI clock input chosen again leaves the CV clock's follower, at
    // the settings' 4 pulses per quarter note.
    auto follower = shared->clock_follower.lock();
    EXPECT_EQ(follower->ppqn, 4.0);
    EXPECT_TRUE(follower->free_running);
  }
  EXPECT_TRUE(test::wait_until(
      [&] {
        const auto received = monitor->received();
        return std::any_of(received.begin(), received.end(), [](const test::ReceivedMidi& m) {
          return (m.bytes[0] & 0xF0) == 0xB0;
        });
      },
      5s))
      << "the engine's control changes reach the destination again";

  EXPECT_TRUE(interface_set(*shared, Config{}, std::nullopt));
  EXPECT_TRUE(midi_choose(*shared, std::nullopt));
  EXPECT_TRUE(midi_choose_input(shared, std::nullopt));
  std::filesystem::remove_all(folder);
}

// An input stream's handler that reads nothing: a stream that holds the
// client's one input direction.
struct IgnoredInput final : audio::InputHandler {
  void read(std::span<const float>) noexcept override {}
};

// A CV clock holds the clock follower only while its interface runs: when
// the streams are lost, or the input fails to open after the CV clock was
// set up, MIDI clock from the chosen input drives a plain follower (as the
// page, which then offers that input, says); when the settings are applied
// again the CV clock takes over with its own pulses per quarter note.
TEST_F(InterfaceServerLoss, ACvClockHoldsTheFollowerOnlyWhileItsInterfaceRuns) {
  const std::shared_ptr<Shared> shared = Shared::make();
  spawn(shared);
  const PacketHandler midi = midi_receiver(shared);
  std::unique_ptr<audio::Stream> occupant;  // holds the input direction while it lives

  struct Step {
    const char* what;
    std::function<::testing::AssertionResult()> act;
    bool midi_reaches;
    double ppqn;
    bool free_running;
  };
  const Step steps[] = {
      {"running with its CV clock", [&] { return set_running(*shared, studio_settings()); }, false, 4, true},
      {"its streams lost with the server",
       [&] {
         const uint64_t generation = shared->status_generation.load();
         return kill_and_restart([&] { return shared->status_generation.load() != generation; }, 1s);
       },
       true, 24, false},
      {"the settings applied again", [&] { return set_running(*shared, studio_settings()); }, false, 4, true},
      {"its input failing to open after the CV clock started",
       [&]() -> ::testing::AssertionResult {
         if (!interface_set(*shared, Config{}, std::nullopt)) return ::testing::AssertionFailure() << "stopping";
         const std::optional<audio::StreamDevice> device = find("system", audio::Direction::Input);
         if (!device) return ::testing::AssertionFailure() << "no input device \"system\"";
         Result<std::unique_ptr<audio::Stream>> held =
             audio::Stream::open(*device, audio::StreamConfig{1, jack::sample_rate()}, std::make_unique<IgnoredInput>());
         if (!held) return ::testing::AssertionFailure() << "holding the input: " << held.error();
         occupant = std::move(held.value());
         const Result<std::string> set = interface_set(*shared, studio_settings(), std::nullopt);
         if (!set || !contains(set.value(), "\"running\":false")) {
           return ::testing::AssertionFailure() << "the interface ran without its input: " << (set ? set.value() : set.error());
         }
         return ::testing::AssertionSuccess();
       },
       true, 24, false},
      {"the settings applied again once the input is free",
       [&] {
         occupant.reset();
         return set_running(*shared, studio_settings());
       },
       false, 4, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    ASSERT_TRUE(step.act());
    const std::size_t ticks_before = shared->clock_follower.lock()->ticks.size();
    const uint8_t clock[] = {0xF8};
    midi(clock);                   // through the input's receive handling
    on_midi_input(*shared, clock);  // and the callback itself
    auto follower = shared->clock_follower.lock();
    EXPECT_EQ(shared->cv_clock_active.load(), !step.midi_reaches);
    EXPECT_EQ(follower->ticks.size() - ticks_before, step.midi_reaches ? 2u : 0u) << "MIDI clock reaching the follower";
    EXPECT_EQ(follower->ppqn, step.ppqn);
    EXPECT_EQ(follower->free_running, step.free_running);
  }
  EXPECT_TRUE(interface_set(*shared, Config{}, std::nullopt));
}

// An output handler that holds a cycle of the process thread for as long as
// the test wants, as a stalled cycle would.
class HeldHandler final : public audio::OutputHandler {
 public:
  void fill(std::span<float> samples) noexcept override {
    std::fill(samples.begin(), samples.end(), 0.0f);
    if (!hold.load()) return;
    held.store(true);
    while (hold.load()) {
    }
    // What the cycle saw when it let go: nothing of its stream may be freed
    // while it runs.
    closed_under_the_cycle.store(closed.load());
  }

  std::atomic<bool> hold{false};
  std::atomic<bool> held{false};
  std::atomic<bool> closed{false};  // set once the stream is closed
  std::atomic<bool> closed_under_the_cycle{false};
};

// The server dies while a cycle of the program's client is stalled in a
// stream. Closing that stream waits for the cycle to end however long it
// stalls: the stream's ports and buffers, which the cycle is still using, are
// freed only after it. (The server comes back only once the cycle has ended:
// opening a client reclaims the dead one, and libjack cancels its thread even
// in the middle of a cycle.)
TEST_F(InterfaceServerLoss, ClosingAStreamOfALostServerWaitsOutAStalledCycle) {
  const uint32_t rate = jack::sample_rate();
  ASSERT_GT(rate, 0u);
  HeldHandler handler;
  auto opened = jack::AudioStream::open("system", 2, rate, &handler);
  ASSERT_TRUE(opened) << opened.error();
  std::unique_ptr<jack::AudioStream> stream = std::move(opened.value());
  const std::optional<test::JackServerProcess> server = test::find_dummy_jack_server(name);
  ASSERT_TRUE(server.has_value());

  handler.hold.store(true);
  const bool held = test::wait_until([&] { return handler.held.load(); }, 5s);
  const bool killed = test::kill_jack_server(*server);
  const bool lost = test::wait_until([&] { return stream->lost(); }, 5s);
  std::atomic<bool> closing{false};
  std::thread closer([&] {
    closing.store(true);
    stream.reset();
    handler.closed.store(true);
  });
  // The closer is inside the stream's destructor: it holds the client lock.
  const bool inside = test::wait_until(
      [&] {
        if (!closing.load()) return false;
        if (handler.closed.load()) return true;  // closed under the cycle: said below
        if (!client_lock().try_lock()) return true;
        client_lock().unlock();
        return false;
      },
      5s);
  // The stall: longer than any bound the wait could have had (it once gave
  // up after a second and freed the ports).
  std::this_thread::sleep_for(2s);
  handler.hold.store(false);
  closer.join();
  const bool restarted = test::restart_jack_server(*server, name).has_value();

  ASSERT_TRUE(held) << "a cycle holds the stream";
  ASSERT_TRUE(killed && restarted) << "the JACK server " << name << " did not end and come back";
  EXPECT_TRUE(lost) << "the stream learns of the loss";
  EXPECT_TRUE(inside);
  EXPECT_FALSE(handler.closed_under_the_cycle.load()) << "the stream was freed while a cycle used it";
  EXPECT_TRUE(jack::reachable()) << "a new client opens on the server that came back";
}

}  // namespace
}  // namespace lumerand::interface
