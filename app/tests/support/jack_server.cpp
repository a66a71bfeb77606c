// Stopping and restarting the tests' JACK server.
#include "support/jack_server.hpp"

#include <fcntl.h>
#include <jack/jack.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>


extern char** environ;

namespace lumerand::test {

namespace {

using namespace std::chrono_literals;

std::vector<std::string> command_line(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c == '\0') {
      words.push_back(word);
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  return words;
}

// A zombie that its parent has not reaped yet.
bool is_zombie(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::size_t paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z';
}

// Gone from the process table: jackd refuses to start under a name whose
// last server is still there, even as a zombie.
bool is_gone(pid_t pid) {
  waitpid(pid, nullptr, WNOHANG);  // reaps it when it is ours (a server restarted here)
  return !std::filesystem::exists("/proc/" + std::to_string(pid));
}

// jackd's command line names the server after -n or --name and the back-end
// after -d or --driver.
bool serves(const std::vector<std::string>& command, const std::string& name) {
  if (command.empty() || std::filesystem::path(command[0]).filename() != "jackd") return false;
  bool named = false;
  bool dummy = false;
  for (std::size_t i = 1; i + 1 < command.size(); ++i) {
    if ((command[i] == "-n" || command[i] == "--name") && command[i + 1] == name) named = true;
    if ((command[i] == "-d" || command[i] == "--driver") && command[i + 1] == "dummy") dummy = true;
  }
  return named && dummy;
}

std::string log_path() {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp != nullptr ? tmp : "/tmp") + "/lumerand-jackd.log";
}

}  // namespace

std::string jack_server_name() {
  const char* name = std::getenv("JACK_DEFAULT_SERVER");
  return name != nullptr && *name != '\0' ? name : "default";
}

bool jack_server_reachable(const std::string& name) {
  jack_status_t status{};
  jack_client_t* probe =
      jack_client_open("lumerand-probe", static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status,
                       name.c_str());
  if (probe == nullptr) return false;
  jack_client_close(probe);
  return true;
}

std::optional<JackServerProcess> find_dummy_jack_server(const std::string& name) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string file = entry.path().filename();
    if (file.empty() || file.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto pid = static_cast<pid_t>(std::stol(file));
    std::vector<std::string> command = command_line(pid);
    if (serves(command, name) && !is_zombie(pid)) return JackServerProcess{pid, std::move(command)};
  }
  return std::nullopt;
}

namespace {

// Waits until the process has gone, or with `dead_is_enough` until it has at
// least ended (a zombie that its parent has not reaped yet has closed its
// sockets already); false when that takes more than 10 s.
bool wait_ended(pid_t pid, bool dead_is_enough) {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    if (is_gone(pid) || (dead_is_enough && is_zombie(pid))) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

bool signal_and_wait(const JackServerProcess& server, int signal_number, bool dead_is_enough) {
  if (kill(server.pid, signal_number) != 0) return is_gone(server.pid);
  return wait_ended(server.pid, dead_is_enough);
}

}  // namespace

bool kill_jack_server(const JackServerProcess& server) { return signal_and_wait(server, SIGKILL, true); }

std::optional<pid_t> restart_jack_server(const JackServerProcess& server, const std::string& name) {
  // jackd refuses a name whose last server is still in the process table.
  if (!wait_ended(server.pid, false)) return std::nullopt;
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  const std::string log = log_path();
  posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&files, STDOUT_FILENO, STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

  std::vector<char*> argv;
  for (const std::string& word : server.command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int failed = posix_spawnp(&pid, argv[0], &files, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) return std::nullopt;

  if (const char* pid_file = std::getenv("LUMERAND_JACK_PID_FILE"); pid_file != nullptr && *pid_file != '\0') {
    std::ofstream(pid_file, std::ios::trunc) << pid << '\n';
  }
  // Every failed attempt makes libjack print a few lines: one try per 100 ms.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::this_thread::sleep_for(100ms);
    if (jack_server_reachable(name)) return pid;
  }
  return std::nullopt;
}

}  // namespace lumerand::test
