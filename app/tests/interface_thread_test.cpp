// The interface thread without a running stream: every pass publishes one
// status and one generation, only the newest of several waiting settings is
// applied, a CV clock ends when new settings arrive (a MIDI follower is left
// alone), the CV inputs start from 0, a device that is not there is reported
// by name, and the thread ends when every sender is gone. The stream layer's
// error reports.
#include "interface/thread.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "shared.hpp"
#include "support/jack_peer.hpp"

namespace lumerand::interface {
namespace {

using namespace std::chrono_literals;

Config with_device(std::string name) {
  Config config;
  config.device = std::move(name);
  return config;
}

class InterfaceThreadTest : public testing::Test {
 protected:
  // Device look-ups go to a JACK server that does not exist: never to the
  // machine's own sound system, and they find nothing.
  void SetUp() override {
    setenv("LUMERAND_AUDIO_API", "jack", 1);
    if (const char* server = std::getenv("JACK_DEFAULT_SERVER")) saved_server = server;
    setenv("JACK_DEFAULT_SERVER", "lumerand-no-such-server", 1);
  }
  void TearDown() override {
    if (saved_server) setenv("JACK_DEFAULT_SERVER", saved_server->c_str(), 1);
    else unsetenv("JACK_DEFAULT_SERVER");
  }

  Status status() { return *shared->interface_status.lock(); }
  uint64_t generation() { return shared->status_generation.load(); }

  std::shared_ptr<Shared> shared = Shared::make();
  Streams streams;
  std::optional<std::string> saved_server;
};

TEST_F(InterfaceThreadTest, SettingsWithoutADeviceStopEverythingAndStillCount) {
  shared->interface_status.put(Status{true, std::nullopt, 48000, 8, 8});
  apply(shared, Config{}, streams);
  EXPECT_EQ(status(), Status{});
  EXPECT_EQ(generation(), 1u);
  EXPECT_TRUE(streams.empty());
}

TEST_F(InterfaceThreadTest, ADeviceThatIsNotThereIsNamedInTheError) {
  apply(shared, with_device("Lumerand Test Interface 9"), streams);
  Status expected;
  expected.error = "Lumerand Test Interface 9 isn't connected";
  EXPECT_EQ(status(), expected);
  EXPECT_EQ(generation(), 1u);
  EXPECT_FALSE(find("Lumerand Test Interface 9", audio::Direction::Output).has_value());
}

TEST_F(InterfaceThreadTest, NewSettingsEndACvClockButLeaveAMidiFollowerAlone) {
  // A MIDI follower with transport state: kept.
  {
    auto follower = shared->clock_follower.lock();
    follower->playing = true;
    follower->position = 3.0;
  }
  apply(shared, Config{}, streams);
  {
    auto follower = shared->clock_follower.lock();
    EXPECT_TRUE(follower->playing);
    EXPECT_EQ(follower->position, 3.0);
  }

  // A CV clock: replaced by the plain MIDI follower.
  shared->clock_follower.put(ClockFollower::make(4, true));
  shared->clock_follower.lock()->playing = true;
  shared->cv_clock_active = true;
  apply(shared, Config{}, streams);
  EXPECT_FALSE(shared->cv_clock_active.load());
  auto follower = shared->clock_follower.lock();
  EXPECT_EQ(follower->ppqn, 24.0);
  EXPECT_FALSE(follower->free_running);
  EXPECT_FALSE(follower->playing);
  EXPECT_TRUE(follower->ticks.empty());
  EXPECT_GE(follower->ticks.capacity(), ClockFollower::kTickRoom);
}

TEST_F(InterfaceThreadTest, EveryPassStartsTheCvInputsFromZero) {
  for (const Config& settings : {Config{}, with_device("Lumerand Test Interface 9")}) {
    for (auto& value : shared->cv_input_values) value.store(std::bit_cast<uint32_t>(0.7f));
    apply(shared, settings, streams);
    for (auto& value : shared->cv_input_values) EXPECT_EQ(std::bit_cast<float>(value.load()), 0.0f);
  }
}

TEST_F(InterfaceThreadTest, OnlyTheNewestOfTheWaitingSettingsIsApplied) {
  auto [first_sender, receiver] = make_settings_channel();
  std::optional<SettingsSender> sender = std::move(first_sender);
  sender->send(with_device("Lumerand Test Interface 1"));
  sender->send(with_device("Lumerand Test Interface 2"));
  sender->send(with_device("Lumerand Test Interface 3"));
  std::thread thread(run, shared, std::move(receiver));
  // However the test ends, the thread ends with the last sender.
  struct Ending {
    std::optional<SettingsSender>& sender;
    std::thread& thread;
    ~Ending() {
      sender.reset();
      if (thread.joinable()) thread.join();
    }
  } ending{sender, thread};

  ASSERT_TRUE(test::wait_until([&] { return generation() >= 1; }, 5s));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(generation(), 1u);
  EXPECT_EQ(status().error, "Lumerand Test Interface 3 isn't connected");

  // One more value, one more pass.
  sender->send(Config{});
  ASSERT_TRUE(test::wait_until([&] { return generation() >= 2; }, 5s));
  EXPECT_EQ(status(), Status{});

  // With every sender gone the thread ends.
  sender.reset();
  thread.join();
  EXPECT_EQ(generation(), 2u);
}

TEST_F(InterfaceThreadTest, SpawnLeavesTheSenderInShared) {
  spawn(shared);
  std::optional<SettingsSender> sender = *shared->interface_sender.lock();
  ASSERT_TRUE(sender.has_value());
  EXPECT_TRUE(sender->send(with_device("Lumerand Test Interface 4")));
  ASSERT_TRUE(test::wait_until([&] { return generation() >= 1; }, 5s));
  EXPECT_EQ(status().error, "Lumerand Test Interface 4 isn't connected");
  // The thread runs for the life of the process; it keeps waiting here.
}

// The waits with which the thread sleeps until settings arrive or a device
// loss wakes it.
TEST(SettingsChannel, WaitsEndAtAValueAWakeUpTheEndOrWhenTheTimeRunsOut) {
  auto [sender, receiver] = make_settings_channel();
  EXPECT_EQ(receiver.wait_for(std::chrono::milliseconds(1)), Wake::TimeUp) << "nothing queued";
  ASSERT_TRUE(sender.send(with_device("Lumerand Test Interface 5")));
  EXPECT_EQ(receiver.wait(), Wake::Value);
  EXPECT_EQ(receiver.wait_for(std::chrono::milliseconds(1)), Wake::Value) << "waiting takes nothing";
  ASSERT_TRUE(receiver.try_receive().has_value());
  EXPECT_EQ(receiver.wait_for(std::chrono::milliseconds(1)), Wake::TimeUp);

  // A wake-up from another thread ends a wait that has begun, once.
  const std::function<void()> wake = receiver.waker();
  std::thread waking(wake);
  EXPECT_EQ(receiver.wait(), Wake::Woken);
  waking.join();
  EXPECT_EQ(receiver.wait_for(std::chrono::milliseconds(1)), Wake::TimeUp) << "taken by the wait that reported it";
  // A value that arrives with a wake-up is reported, and takes the wake-up.
  wake();
  ASSERT_TRUE(sender.send(with_device("Lumerand Test Interface 5")));
  EXPECT_EQ(receiver.wait(), Wake::Value);
  ASSERT_TRUE(receiver.try_receive().has_value());
  EXPECT_EQ(receiver.wait_for(std::chrono::milliseconds(1)), Wake::TimeUp);

  { auto gone = std::move(sender); }
  EXPECT_EQ(receiver.wait(), Wake::End) << "every sender gone";
  EXPECT_FALSE(receiver.receive().has_value());
  wake();
  EXPECT_EQ(receiver.wait(), Wake::Woken) << "a waker outlives the senders";
}

// A device loss that a platform layer reports reaches every listener, and
// none once it is gone.
TEST(DeviceLoss, AReportIsCountedAndWakesEveryListenerWhileItLives) {
  std::atomic<int> first{0};
  std::atomic<int> second{0};
  const uint64_t before = device_loss::count();
  {
    const device_loss::Listener a([&] { ++first; });
    {
      const device_loss::Listener b([&] { ++second; });
      device_loss::report();
    }
    device_loss::report();
  }
  device_loss::report();
  EXPECT_EQ(first.load(), 2);
  EXPECT_EQ(second.load(), 1);
  EXPECT_EQ(device_loss::count() - before, 3u);
}

TEST(StreamErrors, RunningStreamErrorsGoToStandardError) {
  testing::internal::CaptureStderr();
  audio::on_output_error("buffer underrun");
  audio::on_input_error("the device associated with the stream is no longer available");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "interface output: buffer underrun\n"
            "interface input: the device associated with the stream is no longer available\n");
}

// The text published when a running stream's device goes away. A JACK
// server's loss is told by the loss tests (interface_loss_jack_test); a
// device of another back-end, which no test can unplug, is told here.
TEST(StreamErrors, ADeviceLostOutsideJackIsNamedAsGoneWithoutBlamingAServer) {
  const audio::StreamDevice card{0, 3, "USB Audio CODEC"};
  EXPECT_EQ(audio::lost_stream_text(card),
            "\u201cUSB Audio CODEC\u201d went away (unplugged or stopped), so it is no longer connected");
}

}  // namespace
}  // namespace lumerand::interface
