// An audio server that dies under a running interface: the interface thread
// publishes the failure (not running, the text of a stream whose device is
// gone, rates and counts 0) as a pass publishes, once, and opens nothing by
// itself. The test stops the JACK test server (only one on the dummy back-end)
// and starts it again for the tests after it.
//
// The interface runs in a child process. libjack serves no new client in a
// process while the clients of a dead server are still being closed there,
// and may even deadlock; so the child reports what it saw over a pipe and
// ends without closing its streams, and this process, which holds no stream,
// starts the server again whatever the child did, so that the tests after
// this one always find it.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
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

void write_line(int fd, const std::string& line) {
  const std::string text = line + "\n";
  [[maybe_unused]] const ssize_t written = write(fd, text.data(), text.size());
}

// The child's side: starts the interface on the server's "system" device,
// says "running", waits for the parent's word that the server is gone, then
// reports what the program published. Each finding is one line.
[[noreturn]] void run_child(int report, int go, const std::string& stderr_file) {
  if (std::freopen(stderr_file.c_str(), "w", stderr) == nullptr) _exit(1);
  std::setvbuf(stderr, nullptr, _IONBF, 0);  // every line reaches the file, also when the child hangs
  setenv("LUMERAND_AUDIO_API", "jack", 1);
  std::shared_ptr<Shared> shared = Shared::make();
  spawn(shared);
  Config settings;
  settings.device = "system";
  // A client of an earlier test that the server is still removing moves the
  // device list under a pass that is opening "system": then it tries again.
  std::string started;
  for (int attempt = 0; attempt < 10 && !contains(started, "\"running\":true"); ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(100ms);
    const Result<std::string> answer = interface_set(*shared, settings, std::nullopt);
    started = answer ? answer.value() : "the command failed: " + answer.error();
  }
  if (!contains(started, "\"running\":true")) {
    write_line(report, "not started: " + started);
    _exit(0);
  }
  const uint64_t generation = shared->status_generation.load();
  write_line(report, "running");

  char word = 0;
  if (read(go, &word, 1) != 1) _exit(0);
  // Watched through the status alone while RtAudio closes the dead clients.
  const bool reported = test::wait_until([&] { return shared->status_generation.load() != generation; }, 10s);
  write_line(report, reported ? "published" : "not published");
  // Nothing reopens by itself, and the failure is published once.
  std::this_thread::sleep_for(300ms);
  write_line(report, "generations " + std::to_string(shared->status_generation.load() - generation));
  const Status status = *shared->interface_status.lock();
  const bool failed = status == Status{false, std::string(audio::stream_error::kStreamGone), 0, 0, 0};
  write_line(report, failed ? "status failed" : "status other");
  if (reported) {
    const Result<std::string> info = interface_info(*shared);
    write_line(report, "info " + (info ? info.value() : "the command failed: " + info.error()));
  }
  std::fflush(stderr);
  _exit(0);  // the streams of the dead server are left to the process's end
}

// Reads the child's lines until it closes the pipe or the deadline passes.
std::string read_until_closed(int fd, std::chrono::steady_clock::time_point deadline, bool& timed_out) {
  std::string text;
  char buffer[4096];
  timed_out = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      return text;
    }
    pollfd entry{fd, POLLIN, 0};
    if (poll(&entry, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) return text;
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

// What one run of the child saw.
struct Attempt {
  std::string lines;   // the child's report
  std::string errors;  // its standard error
  bool running = false;
  bool stopped = false;
  bool timed_out = false;
  bool ended_normally = false;
  bool restarted = false;

  // Faults of RtAudio's JACK back-end itself, seen now and then, that keep
  // anything of ours from seeing the loss: it closed none of the streams of
  // the dead server (its own close threads are stuck), or its close thread
  // cancelled the libjack thread that was still printing the back-end's
  // shutdown line, and the C++ runtime ended the process.
  bool back_end_fault() const {
    const bool stuck = ended_normally && contains(lines, "\nnot published\n") &&
                       !contains(errors, "interface output: ") && !contains(errors, "interface input: ");
    const bool cancelled = !ended_normally && !timed_out && contains(errors, "RtApiJack: the Jack server is shutting down") &&
                           contains(errors, "terminate called without an active exception");
    return stuck || cancelled;
  }
};

// Runs the child on the server, stops the server under it, collects its
// report, and starts the server again whatever the child did.
Attempt run_attempt(const test::JackServerProcess& server, const std::string& name) {
  const std::string stderr_file = testing::TempDir() + "lumerand-interface-loss-stderr.txt";
  Attempt attempt;
  int report[2];
  int go[2];
  if (pipe(report) != 0 || pipe(go) != 0) return attempt;
  const pid_t child = fork();
  if (child < 0) return attempt;
  if (child == 0) {
    close(report[0]);
    close(go[1]);
    run_child(report[1], go[0], stderr_file);
  }
  close(report[1]);
  close(go[0]);

  // Until the child is running, then the server goes away and the child is told.
  const auto start_deadline = std::chrono::steady_clock::now() + 60s;
  while (!contains(attempt.lines, "\n") && !attempt.timed_out) {
    char c = 0;
    pollfd entry{report[0], POLLIN, 0};
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(start_deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
      attempt.timed_out = left.count() <= 0;
      continue;
    }
    if (read(report[0], &c, 1) != 1) break;
    attempt.lines.push_back(c);
  }
  attempt.running = attempt.lines == "running\n";
  if (attempt.running) {
    attempt.stopped = test::stop_jack_server(server);
    write_line(go[1], "go");
    attempt.lines += read_until_closed(report[0], std::chrono::steady_clock::now() + 60s, attempt.timed_out);
  }
  close(go[1]);
  close(report[0]);
  if (attempt.timed_out) kill(child, SIGKILL);
  int child_status = 0;
  waitpid(child, &child_status, 0);
  attempt.ended_normally = WIFEXITED(child_status) && WEXITSTATUS(child_status) == 0 && !attempt.timed_out;

  // Whatever happened above, the server comes back for what runs after.
  const bool was_up = !attempt.stopped && test::find_dummy_jack_server(name).has_value();
  attempt.restarted = was_up || test::restart_jack_server(server, name).has_value();

  std::ifstream errors_in(stderr_file);
  attempt.errors.assign(std::istreambuf_iterator<char>(errors_in), std::istreambuf_iterator<char>());
  return attempt;
}

TEST(InterfaceServerLoss, AServerThatDiesUnderARunningInterfaceIsPublishedAsAFailure) {
  const std::string name = test::jack_server_name();
  std::optional<test::JackServerProcess> server = test::find_dummy_jack_server(name);
  if (!server) {
    GTEST_SKIP() << "no dummy-back-end JACK server " << name
                 << " runs; start one with: source scripts/jack-server && jack_server_start";
  }
  signal(SIGPIPE, SIG_IGN);  // a child that is gone makes a write fail, not end this process

  Attempt attempt = run_attempt(*server, name);
  if (attempt.back_end_fault() && attempt.restarted) {
    // Once more on the restarted server: the back-end's own fault says
    // nothing of ours. Twice in a row fails the test.
    std::cerr << "RtAudio's JACK back-end failed on the dead server:\n" << attempt.errors << "trying once more\n";
    server = test::find_dummy_jack_server(name);
    if (server) attempt = run_attempt(*server, name);
  }
  const std::string& lines = attempt.lines;
  const std::string& errors = attempt.errors;
  EXPECT_TRUE(attempt.restarted) << "the JACK server " << name << " did not come back; the tests after this one need it";
  ASSERT_TRUE(attempt.running) << "the interface did not start on " << name << ": " << lines;
  ASSERT_TRUE(attempt.stopped) << "the JACK server " << name << " did not stop";
  ASSERT_FALSE(attempt.timed_out) << "the interface hung after its server died; it reported:\n" << lines << errors;
  ASSERT_TRUE(attempt.ended_normally)
      << "the interface's process ended abnormally after its server died; it reported:\n" << lines << errors;

  EXPECT_TRUE(contains(lines, "\npublished\n")) << lines << errors;
  EXPECT_TRUE(contains(lines, "\ngenerations 1\n")) << lines;
  EXPECT_TRUE(contains(lines, "\nstatus failed\n")) << lines;
  EXPECT_TRUE(contains(lines, "\"status\":{\"running\":false,\"error\":\"the device associated with the stream is no "
                              "longer available\",\"sampleRate\":0,\"outputs\":0,\"inputs\":0}"))
      << lines;
  // Each stream writes its line once the back-end has closed it; one of them
  // may still be closing when the failure is published (a second after the
  // first loss), so at least one line is there.
  EXPECT_TRUE(contains(errors, "interface output: the device associated with the stream is no longer available\n") ||
              contains(errors, "interface input: the device associated with the stream is no longer available\n"))
      << errors;
}

}  // namespace
}  // namespace lumerand::interface
