// The interface through a real JACK server (the program's own JACK client): the
// program's output stream on the server's "system" device carries a patch's
// CV and gate as volts / 10 to a test client; clock pulses from the test
// client reach the clock follower through the program's input stream; the
// output callback drives the engine while the engine thread stays idle, and
// the engine thread takes over again when the streams close. Skips when no
// JACK server is reachable.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "driver.hpp"
#include "epoch.hpp"
#include "interface/commands.hpp"
#include "interface/devices.hpp"
#include "interface/thread.hpp"
#include "shared.hpp"
#include "support/answer.hpp"
#include "support/jack_audio_peer.hpp"
#include "support/jack_peer.hpp"
#include "support/patches.hpp"

namespace lumerand::interface {
namespace {

using namespace std::chrono_literals;

// The device of the JACK server's own ports.
constexpr const char* kSystem = "system";

Output cv_at(float volts, uint8_t channel) {
  Output o;
  o.offset = volts / 5.0f;  // bipolar: across the range -5 to 5 V
  o.dest.kind = Dest::Kind::Cv;
  o.dest.port = test::channel_port(channel);
  return o;
}

Output gate_on(uint8_t channel, float gate_volts) {
  Output o;
  o.bipolar = false;
  o.offset = 0.75f;
  o.gate_volts = gate_volts;
  o.dest.kind = Dest::Kind::Gate;
  o.dest.port = test::channel_port(channel);
  return o;
}

Config system_settings() {
  Config config;
  config.device = kSystem;
  return config;
}

class InterfaceJackTest : public testing::Test {
 protected:
  void SetUp() override {
    setenv("LUMERAND_AUDIO_API", "jack", 1);
    peer = test::JackAudioPeer::open("lumerand-audio-peer", 4, 4);
    if (!peer) GTEST_SKIP() << "no JACK server is reachable; start one with: source scripts/jack-server && jack_server_start";
  }

  void TearDown() override {
    if (!streams.empty()) apply(shared, Config{}, streams);
  }

  Status status() { return *shared->interface_status.lock(); }

  // The single port of the program's stream clients with this short name.
  std::string program_port(unsigned long flags, const std::string& short_name) {
    const std::vector<std::string> ports = peer->program_ports(flags, short_name);
    EXPECT_EQ(ports.size(), 1u) << short_name;
    return ports.empty() ? std::string() : ports.front();
  }

  // Waits until input i has recorded `count` samples more than now.
  bool record(std::size_t input, uint64_t count) {
    const uint64_t start = peer->recorded(input);
    return test::wait_until([&] { return peer->recorded(input) >= start + count; }, 5s);
  }

  std::shared_ptr<Shared> shared = Shared::make();
  std::unique_ptr<test::JackAudioPeer> peer;
  Streams streams;
};

TEST_F(InterfaceJackTest, TheSystemDeviceOffersFloatStreamsBothWays) {
  const std::optional<audio::StreamDevice> output = find(kSystem, audio::Direction::Output);
  ASSERT_TRUE(output.has_value());
  const Result<audio::StreamConfig> config = audio::stream_config(*output, audio::Direction::Output);
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config.value().sample_rate, peer->sample_rate());
  EXPECT_GT(config.value().channels, 0);
  EXPECT_EQ(test::value_of(audio::device_name(*output)), kSystem);

  const std::optional<audio::StreamDevice> input = find(kSystem, audio::Direction::Input);
  ASSERT_TRUE(input.has_value());
  EXPECT_TRUE(audio::stream_config(*input, audio::Direction::Input));

  // A device that moved away between finding and using it.
  audio::StreamDevice gone = *output;
  gone.index += 100;
  EXPECT_EQ(audio::stream_config(gone, audio::Direction::Output).error(), audio::stream_error::kDeviceGone);
  EXPECT_TRUE(audio::device_name(gone).error().starts_with(audio::stream_error::kBackend));
}

// A handler that counts its buffers.
class CountingOutput final : public audio::OutputHandler {
 public:
  explicit CountingOutput(std::atomic<int>& buffers) : buffers_(buffers) {}
  void fill(std::span<float> samples) noexcept override {
    std::fill(samples.begin(), samples.end(), 0.0f);
    buffers_.fetch_add(1, std::memory_order_relaxed);
  }

 private:
  std::atomic<int>& buffers_;
};

// While its streams run, the program's own JACK clients are not offered as
// devices.
TEST_F(InterfaceJackTest, TheDeviceListLeavesOutTheProgramsOwnStreams) {
  Config settings = system_settings();
  settings.input = "system";
  apply(shared, settings, streams);
  ASSERT_TRUE(status().running) << status().error.value_or("");
  const std::vector<DeviceInfo> list = devices();
  EXPECT_TRUE(std::any_of(list.begin(), list.end(), [](const DeviceInfo& d) { return d.name == "system"; }));
  for (const DeviceInfo& device : list) EXPECT_FALSE(device.name.starts_with("Vantorell Lumerand")) << device.name;
}

TEST_F(InterfaceJackTest, StreamsThatCannotBeBuiltAreErrorTexts) {
  const std::optional<audio::StreamDevice> device = find(kSystem, audio::Direction::Output);
  ASSERT_TRUE(device.has_value());
  std::atomic<int> buffers{0};
  struct Case {
    const char* what;
    audio::StreamConfig config;
    std::string_view starts_with;
  };
  const Case cases[] = {
      {"no channels", {0, peer->sample_rate()}, audio::stream_error::kConfigRefused},
      {"a rate the server does not run at", {2, peer->sample_rate() / 2}, audio::stream_error::kBackend},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto stream = audio::Stream::open(*device, c.config, std::make_unique<CountingOutput>(buffers));
    ASSERT_FALSE(stream);
    EXPECT_TRUE(stream.error().starts_with(c.starts_with)) << stream.error();
  }
  EXPECT_EQ(buffers.load(), 0);

  // The same device with its own settings plays, and stops when dropped.
  auto stream = audio::Stream::open(*device, {2, peer->sample_rate()}, std::make_unique<CountingOutput>(buffers));
  ASSERT_TRUE(stream) << stream.error();
  EXPECT_TRUE(test::wait_until([&] { return buffers.load() >= 3; }, 2s));
  stream.value().reset();
  const int played = buffers.load();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(buffers.load(), played);
}

TEST_F(InterfaceJackTest, TheOutputStreamCarriesCvAndGateVolts) {
  post_patch(*shared, test::patch_of({}, {cv_at(2.5f, 0), gate_on(1, 8.0f), cv_at(-4.0f, 2)}));
  apply(shared, system_settings(), streams);
  const Status running = status();
  ASSERT_TRUE(running.running) << running.error.value_or("");
  EXPECT_EQ(running.sample_rate, peer->sample_rate());
  EXPECT_GE(running.outputs, 4);
  EXPECT_EQ(streams.size(), running.inputs > 0 ? 2u : 1u);

  for (std::size_t channel = 0; channel < 4; ++channel) {
    ASSERT_TRUE(peer->connect(program_port(JackPortIsOutput, "outport " + std::to_string(channel)),
                              peer->input_port(channel)));
  }
  ASSERT_TRUE(record(0, 4096));
  const float expected[4] = {0.25f, 0.8f, -0.4f, 0.0f};
  for (std::size_t channel = 0; channel < 4; ++channel) {
    SCOPED_TRACE(channel);
    for (float sample : peer->newest(channel, 1024)) ASSERT_NEAR(sample, expected[channel], 1e-6f);
  }
}

TEST_F(InterfaceJackTest, TheEs5DataStreamPlaysOnlyUnderAProfileThatDrivesIt) {
  // The ES-5's own gate 1 held high: header 1's data word A is 0x010000,
  // which the left data channel carries as 0.0078125.
  Output gate = gate_on(0, 5.0f);
  gate.dest.port = test::expander_port(1, 0);
  post_patch(*shared, test::patch_of({}, {gate}));
  struct Case {
    Profile profile;
    bool es10;
    float left;  // the sample on the ES-5's left data channel
  };
  const Case cases[] = {
      {Profile::Es8, false, 0.0078125f},
      {Profile::Es9, false, 0.0078125f},
      {Profile::Generic, true, 0.0078125f},
      {Profile::Generic, false, 0.0f},
      {Profile::Ntx8cv, true, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.profile.name() << (c.es10 ? " with an ES-10" : ""));
    Config settings = system_settings();
    settings.profile = c.profile;
    settings.es5 = Es5{};  // data on channels 0 and 1
    if (c.es10) settings.es10 = Es10{};
    apply(shared, settings, streams);
    ASSERT_TRUE(status().running) << status().error.value_or("");
    // Every pass opens a new stream with ports of its own.
    ASSERT_TRUE(peer->connect(program_port(JackPortIsOutput, "outport 0"), peer->input_port(0)));
    ASSERT_TRUE(record(0, 2048));
    for (float sample : peer->newest(0, 1024)) ASSERT_EQ(sample, c.left);
  }
}

TEST_F(InterfaceJackTest, TheOutputCallbackDrivesTheEngineWhileTheEngineThreadIdles) {
  // An engine time far behind the clock: the engine thread would jump it to
  // the present (a backlog beyond 250 ms is dropped), the output callback
  // steps it on by audio time from where it is.
  ASSERT_TRUE(test::wait_until([] { return ms_since_epoch() > 2000; }, 3s));
  shared->driver.lock()->cursor_ms = 0;
  apply(shared, system_settings(), streams);
  ASSERT_TRUE(status().running) << status().error.value_or("");
  ASSERT_TRUE(test::wait_until([&] { return shared->last_render_ms.load() != 0; }, 2s));

  std::jthread engine([shared = shared](std::stop_token stop) { run_engine(shared, stop); });
  const uint64_t start = shared->driver.lock()->cursor_ms;
  const uint64_t start_ms = ms_since_epoch();
  // Audio time runs with the server's clock, a buffer or so behind, or
  // slower when a busy machine makes the server's cycles late: wait for it
  // rather than for a fixed time.
  EXPECT_TRUE(test::wait_until([&] { return shared->driver.lock()->cursor_ms >= start + 200; }, 5s))
      << "the output callback steps the engine on";
  const uint64_t stepped = shared->driver.lock()->cursor_ms - start;
  const uint64_t elapsed = ms_since_epoch() - start_ms;
  EXPECT_LE(stepped, elapsed + 20);
  EXPECT_LT(shared->driver.lock()->cursor_ms, start + elapsed + 500) << "the engine thread stepped to the present";
  EXPECT_TRUE(test::wait_until([&] { return ms_since_epoch() - shared->last_render_ms.load() <= 50; }, 1s))
      << "the output callback renders every buffer";

  // With the streams closed, the engine thread resumes within 50 ms (plus
  // one of its 1 ms sleeps and scheduling, longer on a busy machine).
  apply(shared, Config{}, streams);
  EXPECT_TRUE(test::wait_until([&] { return shared->driver.lock()->cursor_ms + 10 >= ms_since_epoch(); }, 200ms));
}

TEST_F(InterfaceJackTest, ClockPulsesOnAnInputDriveTheFollower) {
  Config settings = system_settings();
  CvClock clock;
  clock.channel = 1;
  clock.ppqn = 4;
  settings.clock = clock;
  apply(shared, settings, streams);
  const Status running = status();
  ASSERT_TRUE(running.running) << running.error.value_or("");
  ASSERT_GE(running.inputs, 3);
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_TRUE(shared->cv_clock_active.load());

  // 120 BPM at 4 pulses per quarter note: a 5 V pulse of 10 ms every 125 ms.
  const uint32_t rate = peer->sample_rate();
  peer->play(0, 0.5f, rate / 8, rate / 100);
  peer->play(1, 0.3f);  // a steady 3 V on input 2
  ASSERT_TRUE(peer->connect(peer->output_port(0), program_port(JackPortIsInput, "inport 1")));
  ASSERT_TRUE(peer->connect(peer->output_port(1), program_port(JackPortIsInput, "inport 2")));

  ASSERT_TRUE(test::wait_until(
      [&] {
        const ClockFollower follower = *shared->clock_follower.lock();
        return followed_clock(follower, seconds_since_epoch()).tempo.has_value() && follower.ticks.size() >= 5;
      },
      5s));
  const ClockFollower follower = *shared->clock_follower.lock();
  EXPECT_TRUE(follower.free_running);
  EXPECT_EQ(follower.ppqn, 4.0);
  EXPECT_TRUE(follower.playing);
  const ClockInfo followed = followed_clock(follower, seconds_since_epoch());
  ASSERT_TRUE(followed.tempo.has_value());
  EXPECT_NEAR(*followed.tempo, 120.0f, 6.0f);  // edge times carry a buffer's jitter
  EXPECT_TRUE(followed.beats.has_value());
  EXPECT_NEAR(std::bit_cast<float>(shared->cv_input_values[2].load()), 0.3f, 1e-6f);

  // New settings end the CV clock.
  apply(shared, system_settings(), streams);
  EXPECT_FALSE(shared->cv_clock_active.load());
  EXPECT_FALSE(shared->clock_follower.lock()->free_running);
}

TEST_F(InterfaceJackTest, AnAbsentInputLeavesTheOutputRunningWithoutAClock) {
  Config settings = system_settings();
  settings.input = "Lumerand Test Interface 9";
  settings.clock = CvClock{};
  apply(shared, settings, streams);
  const Status running = status();
  EXPECT_TRUE(running.running) << running.error.value_or("");
  EXPECT_EQ(running.inputs, 0);
  EXPECT_EQ(streams.size(), 1u);
  EXPECT_FALSE(shared->cv_clock_active.load());
}

TEST_F(InterfaceJackTest, ACvClockCountsAtLeastASixteenthPulsePerQuarter) {
  for (float ppqn : {0.0f, -3.0f, std::nanf("")}) {
    SCOPED_TRACE(ppqn);
    Config settings = system_settings();
    CvClock clock;
    clock.ppqn = ppqn;
    settings.clock = clock;
    apply(shared, settings, streams);
    ASSERT_TRUE(status().running) << status().error.value_or("");
    EXPECT_EQ(shared->clock_follower.lock()->ppqn, 0.0625);
    EXPECT_TRUE(shared->cv_clock_active.load());
  }
}

TEST_F(InterfaceJackTest, InterfaceSetAnswersWithWhatTheSpawnedThreadOpened) {
  spawn(shared);
  const Result<std::string> answer = interface_set(*shared, system_settings(), std::nullopt);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_NE(answer.value().find("\"running\":true"), std::string::npos) << answer.value();
  EXPECT_EQ(shared->status_generation.load(), 1u);
  EXPECT_TRUE(status().running);

  // Closed again before the test's JACK client goes; the thread itself stays.
  const Result<std::string> closed = interface_set(*shared, Config{}, std::nullopt);
  ASSERT_TRUE(closed) << closed.error();
  EXPECT_NE(closed.value().find("\"running\":false"), std::string::npos) << closed.value();
}

}  // namespace
}  // namespace lumerand::interface
