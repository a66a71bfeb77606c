// The program's own JACK client through a real JACK server: one client
// carries the interface's streams and both MIDI ports; its process callback
// allocates, frees and waits for nothing while streams, MIDI input and the
// engine's MIDI output all run; and the engine's events leave at frames that
// keep their spacing. Skips when no JACK server is reachable.
#include <gtest/gtest.h>
#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "driver.hpp"
#include "engine_commands.hpp"
#include "epoch.hpp"
#include "interface/thread.hpp"
#include "locked.hpp"
#include "midi/commands.hpp"
#include "platform/audio_stream.hpp"
#include "platform/jack_audio.hpp"
#include "platform/jack_session.hpp"
#include "platform/midi_event_queue.hpp"
#include "shared.hpp"
#include "startup/release_devices.hpp"
#include "support/alloc_counter.hpp"
#include "support/jack_peer.hpp"
#include "support/patches.hpp"

namespace lumerand {
namespace {

using namespace std::chrono_literals;

// What the process thread did, counted cycle by cycle by the probe.
std::atomic<uint64_t> probed_cycles{0};
std::atomic<uint64_t> cycle_allocations{0};
std::atomic<uint64_t> cycle_releases{0};
std::atomic<uint64_t> cycle_waits{0};
// Cleared by the test to end the counting; the first cycle that begins
// after that says so, and every cycle counted before it has ended by then.
std::atomic<bool> counting{true};
std::atomic<bool> counting_ended{false};
// Only the process thread touches these.
std::optional<test::AllocationCounter> cycle_counter;
std::size_t waits_at_start = 0;

void count_cycle(bool begin) {
  if (begin) {
    if (!counting.load()) {
      counting_ended.store(true);
      return;
    }
    cycle_counter.emplace();
    waits_at_start = waiting_lock_calls();
    return;
  }
  if (!cycle_counter) return;
  cycle_allocations += cycle_counter->count();
  cycle_releases += cycle_counter->releases();
  cycle_waits += waiting_lock_calls() - waits_at_start;
  cycle_counter.reset();
  ++probed_cycles;
}

class JackClientTest : public testing::Test {
 protected:
  void SetUp() override {
    setenv("LUMERAND_AUDIO_API", "jack", 1);
    setenv("LUMERAND_MIDI_API", "jack", 1);
    peer = test::JackPeer::open("lumerand-peer");
    if (!peer) GTEST_SKIP() << "no JACK server is reachable; start one with: source scripts/jack-server && jack_server_start";
  }

  void TearDown() override {
    jack::set_cycle_probe(nullptr);
    if (!streams.empty()) interface::apply(shared, interface::Config{}, streams);
    if (peer) {
      EXPECT_TRUE(midi_choose(*shared, std::nullopt));
      EXPECT_TRUE(midi_choose_input(shared, std::nullopt));
    }
  }

  std::shared_ptr<Shared> shared = Shared::make();
  std::unique_ptr<test::JackPeer> peer;
  interface::Streams streams;
};

TEST_F(JackClientTest, OneClientCarriesTheStreamsAndBothMidiPorts) {
  interface::Config settings;
  settings.device = "system";
  interface::apply(shared, settings, streams);
  const interface::Status status = *shared->interface_status.lock();
  ASSERT_TRUE(status.running) << status.error.value_or("");
  ASSERT_TRUE(midi_choose(*shared, kVirtualPortLabel));
  ASSERT_TRUE(midi_choose_input(shared, kVirtualPortLabel));

  const char** clients = jack_get_ports(peer->client(), "^Vantorell Lumerand", nullptr, 0);
  ASSERT_NE(clients, nullptr);
  std::vector<std::string> ports;
  for (const char** port = clients; *port != nullptr; ++port) ports.emplace_back(*port);
  jack_free(clients);
  for (const std::string& port : ports) EXPECT_TRUE(port.starts_with("Vantorell Lumerand:")) << port;
  const auto has = [&](const std::string& name) { return std::find(ports.begin(), ports.end(), name) != ports.end(); };
  EXPECT_TRUE(has("Vantorell Lumerand:outport 0"));
  EXPECT_TRUE(has("Vantorell Lumerand:inport 0"));
  EXPECT_TRUE(has("Vantorell Lumerand:vantorell-lumerand-out"));
  EXPECT_TRUE(has("Vantorell Lumerand:vantorell-lumerand-in"));
  // The streams are connected to the device's ports in order; the virtual
  // MIDI ports to nothing.
  jack_port_t* out0 = jack_port_by_name(peer->client(), "Vantorell Lumerand:outport 0");
  ASSERT_NE(out0, nullptr);
  EXPECT_TRUE(jack_port_connected_to(out0, "system:playback_1"));
  jack_port_t* midi_out = jack_port_by_name(peer->client(), "Vantorell Lumerand:vantorell-lumerand-out");
  ASSERT_NE(midi_out, nullptr);
  EXPECT_EQ(jack_port_connected(midi_out), 0);
}

// Streams both ways with a CV clock, MIDI clock arriving on the input port and
// the engine's control changes leaving by the output port: the process
// callback makes no allocation, frees nothing and calls no lock that waits.
TEST_F(JackClientTest, TheProcessCallbackNeitherAllocatesNorWaits) {
  interface::Config settings;
  settings.device = "system";
  interface::apply(shared, settings, streams);
  ASSERT_TRUE(shared->interface_status.lock()->running);
  ASSERT_EQ(streams.size(), 2u) << "an input stream too";
  ASSERT_TRUE(midi_choose(*shared, peer->input_port()));
  ASSERT_TRUE(midi_choose_input(shared, kVirtualPortLabel));
  ASSERT_TRUE(peer->connect(peer->output_port(), "Vantorell Lumerand:vantorell-lumerand-in"));

  jack::set_cycle_probe(&count_cycle);
  const uint64_t start = probed_cycles.load();
  const auto until = std::chrono::steady_clock::now() + 1500ms;
  while (std::chrono::steady_clock::now() < until) {
    peer->send({0xF8});
    shared->resend.store(true);  // the engine sends its values again: events every few cycles
    std::this_thread::sleep_for(10ms);
  }
  counting.store(false);
  ASSERT_TRUE(test::wait_until([] { return counting_ended.load(); }, 5s)) << "the counted cycles end";
  jack::set_cycle_probe(nullptr);

  EXPECT_GT(probed_cycles.load() - start, 50u);
  EXPECT_EQ(cycle_allocations.load(), 0u);
  EXPECT_EQ(cycle_releases.load(), 0u);
  EXPECT_EQ(cycle_waits.load(), 0u);
  EXPECT_FALSE(shared->clock_follower.lock()->ticks.empty()) << "MIDI clock reached the follower";
  const auto received = peer->received();
  EXPECT_TRUE(std::any_of(received.begin(), received.end(), [](const test::ReceivedMidi& m) {
    return m.bytes[0] == 0xB0;
  })) << "the engine's control changes reached the destination";
}

struct SilentOutput final : audio::OutputHandler {
  void fill(std::span<float> samples) noexcept override { std::fill(samples.begin(), samples.end(), 0.0f); }
};
struct IgnoredInput final : audio::InputHandler {
  void read(std::span<const float>) noexcept override {}
};

// The client opens a stream only at the server's rate, and one stream in each
// direction; a refusal opens no port.
TEST_F(JackClientTest, AStreamAtAnotherRateOrASecondOneInADirectionIsRefused) {
  const uint32_t rate = jack::sample_rate();
  ASSERT_GT(rate, 0u);
  SilentOutput output;
  SilentOutput second_output;
  IgnoredInput input;
  const std::string kBackend(audio::stream_error::kBackend);

  auto other_rate = jack::AudioStream::open("system", 2, rate + 1000, &output);
  ASSERT_FALSE(other_rate);
  EXPECT_EQ(other_rate.error(), kBackend + "the JACK server runs at " + std::to_string(rate) + " Hz, not at " +
                                    std::to_string(rate + 1000) + " Hz");
  EXPECT_EQ(jack_port_by_name(peer->client(), "Vantorell Lumerand:outport 0"), nullptr);

  auto first = jack::AudioStream::open("system", 2, rate, &output);
  ASSERT_TRUE(first) << first.error();
  auto second = jack::AudioStream::open("system", 3, rate, &second_output);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), kBackend + "the JACK client already runs a stream in that direction");
  EXPECT_EQ(jack_port_by_name(peer->client(), "Vantorell Lumerand:outport 2"), nullptr);
  // The other direction is free.
  auto recording = jack::AudioStream::open("system", 2, rate, &input);
  EXPECT_TRUE(recording) << recording.error();
}

// On restart after an update: the sounding note ends on the output, then the
// MIDI ports and the client close, so the new program gets the same names.
TEST_F(JackClientTest, ReleasingMidiBeforeARestartEndsTheNotesAndTheClient) {
  post_patch(*shared, test::patch_of({test::constant(0.5f)}, {test::note_output(-5.0f, 5.0f, 2)},
                                     {test::to_output(0, 0, 0)}));
  ASSERT_TRUE(midi_choose(*shared, peer->input_port()));
  const auto received = [&](uint8_t status) {
    const auto messages = peer->received();
    return std::any_of(messages.begin(), messages.end(), [&](const test::ReceivedMidi& m) { return m.bytes[0] == status; });
  };
  ASSERT_TRUE(test::wait_until(
      [&] {
        auto driver = shared->driver.lock();
        driver->update(*shared);
        driver->advance(1, *shared, seconds_since_epoch());
        return received(0x92);
      },
      5s))
      << "the note sounds";
  release_devices(*shared);
  EXPECT_TRUE(test::wait_until([&] { return received(0x82); }, 1s)) << "its note-off went out";
  EXPECT_EQ(engine_state(*shared).value(),
            "{\"output\":null,\"input\":null,\"output_error\":null,\"input_error\":null}");
  peer->settle();
  EXPECT_TRUE(peer->program_ports(JackPortIsOutput, std::string(kOutputPortName)).empty()) << "the client is closed";
}

TEST(MidiEventFrames, KeepTheTimeOnePeriodAndTheAllowanceLater) {
  constexpr double kRate = 48000;
  constexpr uint32_t kFrames = 256;
  const double period = kFrames / kRate;
  const double delay = period + jack::kEngineAllowance;
  struct Case {
    const char* what;
    double event_time;  // relative to the cycle's start
    std::optional<uint32_t> frame;
  };
  const Case cases[] = {
      {"due at the cycle's start", -delay, 0u},
      {"due 100 frames in", -delay + 100 / kRate, 100u},
      {"due at the last frame", -delay + 255 / kRate, 255u},
      {"due in the next cycle", -delay + 256 / kRate, std::nullopt},
      {"late by a period", -delay - period, 0u},
      {"rounded to the nearest frame", -delay + 10.4 / kRate, 10u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(jack::event_frame(100.0 + c.event_time, 100.0, kFrames, kRate), c.frame);
  }
}

// The cycle's start on our clock follows the server's frame counter, not the
// moment the process callback happened to wake: callbacks that run late (by a
// few microseconds to several milliseconds, as a busy machine has them) move
// no event off the frame grid, and a frame counter that wraps changes
// nothing. A server whose frames fall behind (a late cycle that it does not
// make up) is followed within a second, and within a few cycles when it
// reports the late cycle; a reported late cycle that moved nothing, followed
// by callbacks that run late, moves nothing either. A new period starts the
// frame clock afresh within a few cycles, however little the frames moved.
TEST(MidiFrameClock, PutsTheCycleStartOnTheFrameGridWhateverTheWakeUp) {
  constexpr double kRate = 48000;
  constexpr uint32_t kFrames = 256;
  constexpr double kCycle = kFrames / kRate;
  constexpr int kNever = -1;
  struct Case {
    const char* what;
    uint32_t first_frame;  // the server's frame counter at the first cycle
    double jump;           // seconds the frames fall behind at 2 s
    int reported;          // cycles after 2 s at which the server reports a late cycle
    bool new_period;       // the report is of a new period
    double unjudged;       // seconds after 2 s in which the start is not judged
  };
  const Case cases[] = {
      {"steady server", 1000, 0.0, kNever, false, 0.0},
      {"frame counter wraps", 0xFFFFFFFFu - 40 * kFrames, 0.0, kNever, false, 0.0},
      {"frames fall 5 ms behind", 1000, 0.005, kNever, false, 1.0},
      {"frames fall 5 ms behind, reported", 1000, 0.005, 2, false, 0.1},
      {"a late cycle reported that moved nothing", 1000, 0.0, 2, false, 0.0},
      {"a new period moves the frames 0.18 ms", 1000, 0.00018, 2, true, 0.1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    jack::FrameClock clock;
    // Late wake-ups from a fixed sequence: most within 0.1 ms, one in
    // seven up to 3 ms, none ever early.
    uint32_t seed = 12345;
    const auto lateness = [&] {
      seed = seed * 1664525u + 1013904223u;
      const double unit = static_cast<double>(seed >> 8) / static_cast<double>(1u << 24);
      return (seed % 7 == 0) ? unit * 0.003 : 0.00002 + unit * 0.00008;
    };
    double origin = 50.0;  // our time at the first cycle's start
    double worst = 0;
    const auto at_two_seconds = static_cast<uint32_t>(2.0 / kCycle);
    const auto cycles = static_cast<uint32_t>(4.0 / kCycle);
    for (uint32_t k = 0; k < cycles; ++k) {
      if (k == at_two_seconds) origin += c.jump;
      const double start = origin + k * kCycle;  // when the cycle really starts
      double late = lateness();
      if (c.reported != kNever) {
        const uint32_t report = at_two_seconds + static_cast<uint32_t>(c.reported);
        if (k == report) c.new_period ? clock.note_new_period() : clock.note_late_cycle();
        if (!c.new_period && k >= report && k < report + 3) late += 0.003;  // the cycles after a late one run late too
      }
      clock.observe(start + late, c.first_frame + k * kFrames, kRate);
      // Judged from the first second on.
      const double t = k * kCycle;
      if (t < 1.0 || (t >= 2.0 && t < 2.0 + c.unjudged)) continue;
      worst = std::max(worst, std::abs(clock.cycle_start() - start));
    }
    EXPECT_LT(worst, 0.0001 + 1 / kRate) << "worst distance from the cycle's true start: " << worst * 1000 << " ms";
  }
}

TEST(MidiEventQueueRing, KeepsOrderAndRefusesWhenFull) {
  jack::MidiEventQueue queue;
  for (std::size_t i = 0; i < jack::MidiEventQueue::kCapacity; ++i) {
    ASSERT_TRUE(queue.push(jack::MidiEvent{{0xB0, 1, static_cast<uint8_t>(i % 128)}, 3, static_cast<double>(i)}));
  }
  EXPECT_FALSE(queue.push(jack::MidiEvent{}));
  for (std::size_t i = 0; i < 3; ++i) {
    ASSERT_NE(queue.front(), nullptr);
    EXPECT_EQ(queue.front()->time, static_cast<double>(i));
    queue.pop();
  }
  EXPECT_TRUE(queue.push(jack::MidiEvent{}));
  queue.clear();
  EXPECT_EQ(queue.front(), nullptr);
}

}  // namespace
}  // namespace lumerand
