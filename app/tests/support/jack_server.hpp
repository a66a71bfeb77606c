// The tests' hold on the JACK test server itself, for the tests that see what
// the program does when its audio server dies: find the dummy-back-end jackd
// that serves a server name, kill it, and start it again with the same
// command line. Only a server on the dummy back-end is ever touched (the one
// scripts/jack-server starts), never one that drives real hardware.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace lumerand::test {

struct JackServerProcess {
  pid_t pid = 0;
  std::vector<std::string> command;  // its command line, the program first
};

// The name under which the tests reach their JACK server: JACK_DEFAULT_SERVER,
// else JACK's own "default".
std::string jack_server_name();

// Whether a client can reach the server of that name now.
bool jack_server_reachable(const std::string& name);

// The jackd process that serves `name` with the dummy back-end; none when
// there is no such process (or it runs on another back-end).
std::optional<JackServerProcess> find_dummy_jack_server(const std::string& name);

// Kills the server (SIGKILL: it has no time to tell its clients) and waits
// until it has ended (its parent may reap it later); false when it still runs
// after 10 s. It leaves its
// entry in JACK's registry of server names, which a server started again
// under the same name takes over.
bool kill_jack_server(const JackServerProcess& server);

// Starts the server again with its command line, once the old process has
// gone (10 s at most), in a session of its own,
// its output appended to the log that scripts/jack-server keeps, and waits
// until a client reaches it (10 s at most). The new process id goes to the
// file named by LUMERAND_JACK_PID_FILE, when that is set, so that the script
// that started the first one stops this one. None when it does not come up.
std::optional<pid_t> restart_jack_server(const JackServerProcess& server, const std::string& name);

}  // namespace lumerand::test
