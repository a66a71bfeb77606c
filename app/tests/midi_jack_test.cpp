// MIDI through a real JACK server (the program's own JACK client): the
// engine's control changes reach a client of the program's virtual source, MIDI clock and transport reach the
// clock follower and the live readout (also after a system-exclusive message
// that never ends), and the port commands choose, close and list ports.
#include <atomic>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <thread>

#include "driver.hpp"
#include "engine_commands.hpp"
#include "epoch.hpp"
#include "midi/commands.hpp"
#include "support/answer.hpp"
#include "support/jack_fixture.hpp"
#include "support/json_text.hpp"

namespace lumerand {
namespace {

using namespace std::chrono_literals;
using test::json_member;
using test::wait_until;

bool received_controller(const test::JackPeer& peer, uint8_t status, uint8_t controller) {
  const auto received = peer.received();
  return std::any_of(received.begin(), received.end(), [&](const test::ReceivedMidi& m) {
    return m.size == 3 && m.bytes[0] == status && m.bytes[1] == controller;
  });
}

std::string json_string(std::string_view text) { return "\"" + std::string(text) + "\""; }

class MidiThroughJack : public test::JackMidiTest {};

TEST_F(MidiThroughJack, DefaultPatchOnTheEngineThreadReachesTheVirtualSource) {
  ASSERT_EQ(test::value_of(midi_choose(*shared, kVirtualPortLabel)), "null");
  ASSERT_TRUE(peer->connect(program_port(JackPortIsOutput), peer->input_port()));

  shared->driver.lock()->cursor_ms = ms_since_epoch();
  std::jthread engine([this](std::stop_token stop) { run_engine(shared, stop); });
  EXPECT_TRUE(wait_until([&] { return received_controller(*peer, 0xB0, 16) && received_controller(*peer, 0xB0, 17); },
                         5s));
  for (const test::ReceivedMidi& m : peer->received()) {
    EXPECT_EQ(m.size, 3u);
    EXPECT_EQ(m.bytes[0], 0xB0);
    EXPECT_TRUE(m.bytes[1] == 16 || m.bytes[1] == 17);
  }
}

class MidiClockThroughJack : public test::JackMidiTest {
 protected:
  void SetUp() override {
    JackMidiTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_EQ(test::value_of(midi_choose_input(shared, kVirtualPortLabel)), "null");
    ASSERT_TRUE(peer->connect(peer->output_port(), program_port(JackPortIsInput)));
  }

  // Clock pulses at 120 BPM (every 1/48 s) on a thread of their own, from
  // start_pulses until stop_pulses, which returns the time of the last one.
  void start_pulses() {
    pulser_ = std::jthread([this](std::stop_token stop) {
      auto next = std::chrono::steady_clock::now();
      while (!stop.stop_requested()) {
        peer->send({0xF8});
        last_pulse_ = next;
        next += std::chrono::microseconds(1'000'000 / 48);
        std::this_thread::sleep_until(next);
      }
    });
  }
  std::chrono::steady_clock::time_point stop_pulses() {
    pulser_ = {};
    return last_pulse_;
  }

  // A message can be lost in a cycle that a busy machine makes late (an xrun
  // of the server); a message whose effect can be seen is sent again until
  // it shows.
  bool send_until(std::initializer_list<uint8_t> bytes, const std::function<bool()>& done) {
    for (int attempt = 0; attempt < 10; ++attempt) {
      peer->send(bytes);
      if (wait_until(done, 300ms)) return true;
    }
    return false;
  }

  ClockFollower follower() { return *shared->clock_follower.lock(); }
  std::string live() { return test::value_of(live_values(*shared)); }

 private:
  std::jthread pulser_;
  std::chrono::steady_clock::time_point last_pulse_;
};

TEST_F(MidiClockThroughJack, ClockAt120WithStartPlaysThenStopsHalfASecondAfterTheLastPulse) {
  ASSERT_TRUE(send_until({0xFA}, [&] { return follower().start_pending; }));
  start_pulses();
  std::string answer;
  EXPECT_TRUE(wait_until(
      [&] {
        answer = live();
        const std::string clock = json_member(answer, "clock");
        return json_member(answer, "clock_playing") == "true" && clock != "null" &&
               std::abs(std::stod(clock) - 120.0) < 3.0;
      },
      3s))
      << answer;
  const auto last = stop_pulses();

  std::this_thread::sleep_until(last + 250ms);
  const std::string fresh = live();
  // A busy machine may wake this thread past the half second: then the
  // readout says nothing about freshness.
  if (std::chrono::steady_clock::now() < last + 400ms) {
    EXPECT_EQ(json_member(fresh, "clock_playing"), "true") << "still fresh 0.25 s after the last pulse";
  }
  std::this_thread::sleep_until(last + 1s);
  // Gone 0.5 s after the last pulse reached the program, which a late cycle
  // of the server can delay.
  EXPECT_TRUE(wait_until(
      [&] {
        answer = live();
        return json_member(answer, "clock") == "null";
      },
      1s))
      << answer;
  EXPECT_EQ(json_member(answer, "clock_playing"), "false");
}

TEST_F(MidiClockThroughJack, SongPositionAndContinue) {
  ASSERT_TRUE(send_until({0xFA}, [&] { return follower().start_pending; }));
  start_pulses();
  ASSERT_TRUE(wait_until([&] { return follower().playing && follower().position >= 0.5; }, 3s));
  stop_pulses();
  peer->send({0xF2, 0x10, 0x02});  // ignored while playing
  ASSERT_TRUE(send_until({0xFC}, [&] { return !follower().playing; }));
  EXPECT_LT(follower().position, 4.0) << "song position while playing is ignored";

  ASSERT_TRUE(send_until({0xF2, 0x10, 0x02}, [&] { return follower().position == 68.0; }));
  ASSERT_TRUE(send_until({0xFB}, [&] { return follower().start_pending; }));
  start_pulses();
  EXPECT_TRUE(wait_until([&] { return follower().position >= 68.5; }, 3s));
  stop_pulses();
  EXPECT_TRUE(follower().playing);
  EXPECT_LT(follower().position, 72.0) << "continue plays on from the song position";
}

// A system-exclusive message that never ends (no 0xF7 follows) holds back
// nothing: start, clock and stop that come after it still move the follower,
// and so do real-time bytes inside one.
TEST_F(MidiClockThroughJack, AnUnendedSystemExclusiveDoesNotSwallowClockStartAndStop) {
  peer->send({0xF0, 0x7D, 0x01});
  ASSERT_TRUE(send_until({0xFA}, [&] { return follower().start_pending; })) << "start after the system exclusive";
  for (std::size_t pulses = 1; pulses <= 3; ++pulses) {
    ASSERT_TRUE(send_until({0xF8}, [&] { return follower().ticks.size() >= pulses; })) << "pulse " << pulses;
  }
  EXPECT_TRUE(follower().playing);
  EXPECT_GT(follower().position, 0.0) << "the pulses after the first advance the beat";

  ASSERT_TRUE(send_until({0xFC}, [&] { return !follower().playing; })) << "stop after the system exclusive";
  // A clock inside another system exclusive that never ends.
  const std::size_t before = follower().ticks.size();
  EXPECT_TRUE(send_until({0xF0, 0xF8, 0x7D}, [&] { return follower().ticks.size() > before; }));
}

class MidiPortsThroughJack : public test::JackMidiTest {
 protected:
  std::string state() { return test::value_of(engine_state(*shared)); }
};

TEST_F(MidiPortsThroughJack, ListsOfferTheLabelAndLeaveOutTheProgramsOwnPorts) {
  ASSERT_TRUE(midi_choose(*shared, kVirtualPortLabel));
  ASSERT_TRUE(midi_choose_input(shared, kVirtualPortLabel));
  ASSERT_TRUE(midi_choose(*shared, peer->input_port()));  // an output port of the program's own

  for (const auto& [list, peer_port] : {std::pair{midi_outputs(), peer->input_port()},
                                         std::pair{midi_inputs(), peer->output_port()}}) {
    ASSERT_TRUE(list) << list.error();
    const std::string& text = list.value();
    EXPECT_TRUE(text.starts_with("[" + json_string(kVirtualPortLabel))) << text;
    EXPECT_NE(text.find(json_string(peer_port)), std::string::npos) << text;
    EXPECT_EQ(text.find("\"Vantorell Lumerand:"), std::string::npos) << text;
    EXPECT_EQ(text.find("\"Vantorell Lumerand-"), std::string::npos) << text;
  }
}

TEST_F(MidiPortsThroughJack, ChoosingOutputs) {
  ASSERT_EQ(test::value_of(midi_choose(*shared, kVirtualPortLabel)), "null");
  ASSERT_EQ(test::value_of(midi_choose_input(shared, kVirtualPortLabel)), "null");
  EXPECT_EQ(state(), "{\"output\":" + json_string(kVirtualPortLabel) + ",\"input\":" + json_string(kVirtualPortLabel) +
                         ",\"output_error\":null,\"input_error\":null}");

  // An output chosen by name: the engine's events reach that destination.
  ASSERT_EQ(test::value_of(midi_choose(*shared, peer->input_port())), "null");
  EXPECT_EQ(json_member(state(), "output"), json_string(peer->input_port()));
  EXPECT_TRUE(shared->resend.load()) << "the new output gets the current values again";
  // Stepped by hand: each resend sends the current values once (again, in
  // case a late cycle of the busy server lost them).
  EXPECT_TRUE(wait_until(
      [&] {
        auto locked_driver = shared->driver.lock();
        Driver& driver = *locked_driver;
        driver.update(*shared);
        driver.advance(1, *shared, seconds_since_epoch());
        shared->resend.store(true);
        std::this_thread::sleep_for(50ms);
        return received_controller(*peer, 0xB0, 16) && received_controller(*peer, 0xB0, 17);
      },
      5s));

  // A name that is not connected leaves the output as it was.
  const Result<std::string> missing = midi_choose(*shared, "Nowhere:port");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Nowhere:port isn't connected");
  EXPECT_EQ(json_member(state(), "output"), json_string(peer->input_port()));

  // Null closes the output; the resend mailbox is set all the same.
  shared->resend.store(false);
  ASSERT_EQ(test::value_of(midi_choose(*shared, std::nullopt)), "null");
  EXPECT_EQ(json_member(state(), "output"), "null");
  EXPECT_TRUE(shared->resend.load());
  EXPECT_TRUE(peer->program_ports(JackPortIsOutput, "vantorell-lumerand-out").empty()) << "its port is gone";
}

// The program has one output port: a new choice moves its connection, and
// the choice it replaces, closed afterwards, leaves the port to the new one.
TEST_F(MidiPortsThroughJack, ANewChoiceMovesTheOnePortsConnection) {
  const auto connected = [&] {
    peer->settle();  // the server switches to a changed graph at a later cycle
    const std::string port = program_port(JackPortIsOutput);
    return jack_port_connected_to(jack_port_by_name(peer->client(), port.c_str()), peer->input_port().c_str()) != 0;
  };
  ASSERT_EQ(test::value_of(midi_choose(*shared, peer->input_port())), "null");
  EXPECT_TRUE(connected());
  // The same destination again: still connected after the old choice closed.
  ASSERT_EQ(test::value_of(midi_choose(*shared, peer->input_port())), "null");
  EXPECT_TRUE(connected());
  // The virtual port: the same port, unconnected.
  ASSERT_EQ(test::value_of(midi_choose(*shared, kVirtualPortLabel)), "null");
  EXPECT_FALSE(connected());
  EXPECT_EQ(peer->program_ports(JackPortIsOutput, std::string(kOutputPortName)).size(), 1u);
  // And back: the engine's events reach the destination.
  ASSERT_EQ(test::value_of(midi_choose(*shared, peer->input_port())), "null");
  EXPECT_TRUE(connected());
  EXPECT_TRUE(wait_until(
      [&] {
        auto locked_driver = shared->driver.lock();
        Driver& driver = *locked_driver;
        shared->resend.store(true);
        driver.update(*shared);
        driver.advance(1, *shared, seconds_since_epoch());
        std::this_thread::sleep_for(50ms);
        return received_controller(*peer, 0xB0, 16);
      },
      5s));
}

TEST_F(MidiPortsThroughJack, ChoosingInputs) {
  ASSERT_EQ(test::value_of(midi_choose_input(shared, peer->output_port())), "null");
  peer->settle();
  EXPECT_EQ(json_member(state(), "input"), json_string(peer->output_port()));
  EXPECT_TRUE(wait_until(
      [&] {
        peer->send({0xF8});
        std::this_thread::sleep_for(50ms);
        return !shared->clock_follower.lock()->ticks.empty();
      },
      5s))
      << "the chosen source feeds the clock follower";
  peer->send({0xF0, 0x7D, 0x01});  // never ended
  shared->clock_follower.put(ClockFollower::make(24, false));
  EXPECT_TRUE(wait_until(
      [&] {
        peer->send({0xF8});
        std::this_thread::sleep_for(50ms);
        return shared->clock_follower.lock()->ticks.size() >= 3;
      },
      5s))
      << "clock after an unended system exclusive from the chosen source";

  // A name that is not connected: no input is open and the follower is
  // reset, but the name stays chosen with the reason, and nothing arrives.
  const Result<std::string> missing = midi_choose_input(shared, "Nowhere:port");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Nowhere:port isn't connected");
  EXPECT_EQ(json_member(state(), "input"), "\"Nowhere:port\"");
  EXPECT_EQ(json_member(state(), "input_error"), "\"Nowhere:port isn't connected\"");
  EXPECT_TRUE(shared->clock_follower.lock()->ticks.empty());
  peer->send({0xF8});
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(shared->clock_follower.lock()->ticks.empty()) << "the source it had is no longer heard";

  ASSERT_EQ(test::value_of(midi_choose_input(shared, kVirtualPortLabel)), "null");
  EXPECT_EQ(json_member(state(), "input"), json_string(kVirtualPortLabel));
  ASSERT_EQ(test::value_of(midi_choose_input(shared, std::nullopt)), "null");
  EXPECT_EQ(state(), "{\"output\":null,\"input\":null,\"output_error\":null,\"input_error\":null}");
  EXPECT_TRUE(peer->program_ports(JackPortIsInput, std::string(kInputPortName)).empty()) << "the input port is gone";
}

// Sets an environment variable (unsets it for null) until the end of the scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~ScopedEnv() {
    if (saved_) setenv(name_, saved_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

// No back-end can make a client: JACK under a server name that does not
// exist, and the ALSA sequencer where there is none (as in a container).
// Every command answers with the client error, and after it which MIDI
// system was tried, what is missing, what to do, and that the refresh button
// lists the ports again.
TEST(MidiWithoutServer, EveryCommandSaysWhatIsMissingAndWhatToDo) {
  const ScopedEnv server("JACK_DEFAULT_SERVER", "lumerand-no-such-server");
  const ScopedEnv no_start("JACK_NO_START_SERVER", "1");
  const bool sequencer = std::filesystem::exists("/dev/snd/seq");
  const std::string then = ", then press the refresh button beside \u201cSend to\u201d to list the MIDI ports again.";
  struct Case {
    const char* api;  // LUMERAND_MIDI_API, null for every back-end in turn
    bool alsa;        // the ALSA sequencer is tried, so it must be missing here
    std::string text;
  };
  const Case cases[] = {
      {"jack", false,
       "MIDI support could not be initialized: MIDI goes through JACK (LUMERAND_MIDI_API=jack) and no JACK server is "
       "running. Start one" + then},
      {"alsa", true,
       "MIDI support could not be initialized: MIDI goes through the ALSA sequencer (LUMERAND_MIDI_API=alsa) and there "
       "is none (/dev/snd/seq is missing). Load it (sudo modprobe snd-seq)" + then},
      {nullptr, true,
       "MIDI support could not be initialized: there is no ALSA sequencer (/dev/snd/seq is missing) and no JACK server "
       "is running. Start a JACK server or load the ALSA sequencer (sudo modprobe snd-seq)" + then},
      // A value the variable does not take: the usual order, and no word of the variable.
      {"pulse", true,
       "MIDI support could not be initialized: there is no ALSA sequencer (/dev/snd/seq is missing) and no JACK server "
       "is running. Start a JACK server or load the ALSA sequencer (sudo modprobe snd-seq)" + then},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.api ? c.api : "every back-end");
    if (c.alsa && sequencer) {
      std::cerr << "not checked here, where an ALSA sequencer exists: " << (c.api ? c.api : "every back-end") << "\n";
      continue;
    }
    const ScopedEnv api("LUMERAND_MIDI_API", c.api);
    auto shared = Shared::make();
    EXPECT_EQ(midi_outputs().error(), c.text);
    EXPECT_EQ(midi_inputs().error(), c.text);
    EXPECT_EQ(midi_choose(*shared, kVirtualPortLabel).error(), c.text);
    EXPECT_EQ(midi_choose_input(shared, kVirtualPortLabel).error(), c.text);
    // The refused input stays chosen, with why it is not open; a refused
    // output leaves the one before (none here).
    EXPECT_EQ(test::value_of(engine_state(*shared)),
              "{\"output\":null,\"input\":\"" + std::string(kVirtualPortLabel) +
                  "\",\"output_error\":null,\"input_error\":\"" + c.text + "\"}");
    EXPECT_EQ(test::value_of(midi_choose_input(shared, std::nullopt)), "null") << "Nowhere ends the choice";
    EXPECT_EQ(test::value_of(engine_state(*shared)),
              "{\"output\":null,\"input\":null,\"output_error\":null,\"input_error\":null}");
  }
}

}  // namespace
}  // namespace lumerand
