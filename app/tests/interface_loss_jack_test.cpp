// An audio server that dies under a running interface: the interface thread
// publishes the failure (not running, the text of a stream whose device is
// gone, rates and counts 0) as a pass publishes, once, and opens nothing by
// itself. The test stops the JACK test server (only one on the dummy back-end)
// and starts it again for the tests after it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "interface/commands.hpp"
#include "interface/thread.hpp"
#include "platform/audio_stream.hpp"
#include "shared.hpp"
#include "support/jack_peer.hpp"
#include "support/jack_server.hpp"

namespace lumerand::interface {
namespace {

using namespace std::chrono_literals;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Stops the test server for as long as it lives; on the way out it closes
// the interface's streams (libjack serves no new client while the clients
// of a dead server are still open in the process) and starts the server again.
class ServerDown {
 public:
  ServerDown(Shared& shared, test::JackServerProcess server, std::string name)
      : shared_(shared), server_(std::move(server)), name_(std::move(name)) {
    stopped_ = test::stop_jack_server(server_);
  }
  ~ServerDown() {
    const Result<std::string> closed = interface_set(shared_, Config{}, std::nullopt);
    EXPECT_TRUE(closed && contains(closed.value(), "\"status\":{\"running\":false,\"error\":null"));
    EXPECT_TRUE(test::restart_jack_server(server_, name_).has_value())
        << "the JACK server " << name_ << " did not come back; the tests after this one need it";
  }
  bool stopped() const { return stopped_; }

 private:
  Shared& shared_;
  test::JackServerProcess server_;
  std::string name_;
  bool stopped_ = false;
};

TEST(InterfaceServerLoss, AServerThatDiesUnderARunningInterfaceIsPublishedAsAFailure) {
  setenv("LUMERAND_AUDIO_API", "jack", 1);
  const std::string name = test::jack_server_name();
  if (!test::jack_server_reachable(name)) {
    GTEST_SKIP() << "no JACK server is reachable; start one with: source scripts/jack-server && jack_server_start";
  }
  const std::optional<test::JackServerProcess> server = test::find_dummy_jack_server(name);
  ASSERT_TRUE(server.has_value()) << "the JACK server " << name << " is not a dummy-back-end jackd this test may stop";

  std::shared_ptr<Shared> shared = Shared::make();
  spawn(shared);
  Config settings;
  settings.device = "system";
  // A client of an earlier test that the server is still removing moves the
  // device list under a pass that is opening "system": then it tries again.
  std::string started;
  for (int attempt = 0; attempt < 10 && !contains(started, "\"running\":true"); ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(100ms);
    started = interface_set(*shared, settings, std::nullopt).value();
  }
  ASSERT_TRUE(contains(started, "\"running\":true")) << started;
  const uint64_t generation = shared->status_generation.load();

  testing::internal::CaptureStderr();
  std::string info;
  bool reported = false;
  {
    ServerDown down(*shared, *server, name);
    ASSERT_TRUE(down.stopped());
    // Watched through the status alone: libjack may deadlock when a client
    // is opened (as the device list does) while RtAudio still closes the
    // clients of the dead server on its own threads.
    reported = test::wait_until([&] { return shared->status_generation.load() != generation; }, 5s);
    info = interface_info(*shared).value();
    // Nothing reopens by itself, and the failure is published once.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(shared->status_generation.load(), generation + 1);
    EXPECT_EQ(*shared->interface_status.lock(),
              (Status{false, std::string(audio::stream_error::kStreamGone), 0, 0, 0}));
  }
  const std::string errors = testing::internal::GetCapturedStderr();

  EXPECT_TRUE(reported) << info;
  EXPECT_TRUE(contains(info, "\"status\":{\"running\":false,\"error\":\"the device associated with the stream is no "
                             "longer available\",\"sampleRate\":0,\"outputs\":0,\"inputs\":0}"))
      << info;
  EXPECT_TRUE(contains(errors, "interface output: the device associated with the stream is no longer available\n"))
      << errors;
  EXPECT_TRUE(contains(errors, "interface input: the device associated with the stream is no longer available\n"))
      << errors;
}

}  // namespace
}  // namespace lumerand::interface
