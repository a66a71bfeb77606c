// The session of the program's one JACK client: opening, dropping and
// closing it, and its process callback, which calls on the stream and port
// files for their part of each cycle.
#include "platform/jack_session.hpp"

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "epoch.hpp"
#include "platform/client_lock.hpp"
#include "platform/device_loss.hpp"

namespace lumerand::jack {

namespace {

std::atomic<CycleProbe> cycle_probe{nullptr};

// Never destroyed: libjack's process thread may still be running a cycle
// of the open client while the program exits, and the session it points at
// must outlive every static destructor.
std::shared_ptr<Session>& current_session() {
  static auto* session = new std::shared_ptr<Session>();
  return *session;
}

}  // namespace

uint64_t next_owner_id() {
  static uint64_t id = 0;
  return ++id;
}

// Waits until no cycle still uses what was unhooked before the call: the
// process callback marks itself busy before it touches the session and loads
// its pointers after that, so a cycle that starts after the unhooking sees
// null. The callback never waits for anything, so a cycle in flight ends
// soon, whether or not its server is still there; there is no give-up, since
// freeing what a cycle still uses is never right. A session that no thread of
// libjack's calls any more has nothing to wait out.
void wait_out_cycle(const Session& session) {
  if (session.quiet.load() || !session.busy.load()) return;
  const uint64_t cycle = session.cycles.load();
  while (session.busy.load() && session.cycles.load() == cycle) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

namespace {

int process(jack_nframes_t frames, void* self) {
  auto& session = *static_cast<Session*>(self);
  // First thing: the later the clock is read, the later this reading.
  const double now = seconds_since_epoch();
  // Before anything else of the session is touched: whoever unhooks a stream
  // or a port, or drops the session, waits for this cycle to end.
  session.busy.store(true);
  const uint64_t late_cycles = session.late_cycles.load(std::memory_order_relaxed);
  if (late_cycles != session.late_cycles_seen) {
    session.late_cycles_seen = late_cycles;
    session.clock.note_late_cycle();
  }
  const uint64_t new_periods = session.new_periods.load(std::memory_order_relaxed);
  if (new_periods != session.new_periods_seen) {
    session.new_periods_seen = new_periods;
    session.clock.note_new_period();
  }
  session.clock.observe(now, jack_last_frame_time(session.client), session.rate);
  const CycleProbe probe = cycle_probe.load(std::memory_order_relaxed);
  if (probe != nullptr) probe(true);
  read_midi(session, frames);
  if (StreamPorts* input = session.input.load()) serve_stream(*input, frames);
  if (StreamPorts* output = session.output.load()) serve_stream(*output, frames);
  write_midi(session, frames);
  if (probe != nullptr) probe(false);
  session.cycles.fetch_add(1);
  session.busy.store(false);
  return 0;
}

// libjack's shutdown callback (on a thread of libjack's): marks the loss and
// reports it, so that the owners of streams and ports look at once. Whoever
// needs the client next drops it and opens a new one.
void on_shutdown(jack_status_t, const char*, void* self) {
  static_cast<Session*>(self)->lost.store(true, std::memory_order_release);
  device_loss::report();
}

// libjack's xrun and period callbacks (on threads of libjack's): a cycle ran
// late or the period changed, and the server's frames may have moved against
// our clock (a dummy server starts its schedule anew); the process callback's
// frame clock looks again.
int on_late_cycle(void* self) {
  static_cast<Session*>(self)->late_cycles.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

int on_new_period(jack_nframes_t, void* self) {
  static_cast<Session*>(self)->new_periods.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

// A write to the socket of a dead server must not end the process.
void ignore_broken_pipes() {
  struct sigaction action {};
  if (sigaction(SIGPIPE, nullptr, &action) == 0 && action.sa_handler == SIG_DFL) signal(SIGPIPE, SIG_IGN);
}

std::shared_ptr<Session> open_session() {
  ignore_broken_pipes();
  jack_status_t status{};
  jack_client_t* client = jack_client_open(std::string(kMidiClientName).c_str(), JackNoStartServer, &status);
  if (client == nullptr) return nullptr;
  auto session = std::make_shared<Session>();
  session->client = client;
  session->rate = static_cast<double>(jack_get_sample_rate(client));
  jack_set_process_callback(client, &process, session.get());
  jack_on_info_shutdown(client, &on_shutdown, session.get());
  jack_set_xrun_callback(client, &on_late_cycle, session.get());
  jack_set_buffer_size_callback(client, &on_new_period, session.get());
  if (jack_activate(client) != 0) {
    jack_client_close(client);
    return nullptr;
  }
  return session;
}

// Never destroyed, like the open session: a session whose client lost its
// server, kept until libjack has reclaimed that client.
std::shared_ptr<Session>& retired_session() {
  static auto* session = new std::shared_ptr<Session>();
  return *session;
}

// Closes a client that still has its server: once libjack has closed it, no
// thread of libjack's runs its process callback any more.
//
// A client whose server went away is left unclosed, only marked closed:
// jack_client_close on it crashes inside libjack, whose shared memory with the
// server is gone. The program relies on libjack to end the dead client's
// threads by itself and to reclaim the client ("Jack server was closed but
// clients are still allocated, cleanup...") when the next client is opened;
// the server-loss tests count the process's threads and descriptors to see
// that nothing stays behind. Until that next open a thread of the dead client
// may still be in, or just entering, a cycle, so the session's memory is kept
// until then (retired_session).
void close_session(Session& session) {
  if (session.closed.exchange(true)) return;
  if (session.lost.load()) return;
  jack_deactivate(session.client);
  jack_client_close(session.client);
  session.quiet.store(true);
}

// Lets go of the open session: closes its client, and for one that lost its
// server waits out a cycle in flight and keeps the session until the next
// client opens. The wait comes before that open: libjack then reclaims the
// dead client and cancels its thread, and a thread cancelled in the middle of
// a cycle would end the program (its unwinding meets the handlers, which
// throw nothing). Call with the client lock held.
void drop_session(std::shared_ptr<Session>& session) {
  close_session(*session);
  if (session->quiet.load()) {
    session.reset();
    return;
  }
  wait_out_cycle(*session);
  // An older retired session was reclaimed when this one opened.
  retired_session() = std::move(session);
}

}  // namespace

std::shared_ptr<Session> acquire() {
  std::shared_ptr<Session>& session = current_session();
  if (session && session->alive()) return session;
  if (session) drop_session(session);
  session = open_session();
  if (session) {
    // libjack reclaimed the retired session's dead client while this one
    // opened: none of its threads calls back any more.
    if (std::shared_ptr<Session>& retired = retired_session()) {
      retired->quiet.store(true);
      retired.reset();
    }
  }
  return session;
}

std::vector<std::string> port_names(jack_client_t* client, const char* type, unsigned long flags) {
  std::vector<std::string> names;
  const char** ports = jack_get_ports(client, nullptr, type, flags);
  if (ports == nullptr) return names;
  for (const char** port = ports; *port != nullptr; ++port) names.emplace_back(*port);
  jack_free(ports);
  return names;
}

std::string_view client_part(std::string_view port) { return port.substr(0, port.find(':')); }

// Connects `source` to `destination` unless they already are.
bool connect_ports(jack_client_t* client, const std::string& source, const std::string& destination) {
  const int result = jack_connect(client, source.c_str(), destination.c_str());
  return result == 0 || result == EEXIST;
}

// Leaves `port` connected to `keep` alone (none: to nothing).
void disconnect_others(jack_client_t* client, jack_port_t* port, const std::optional<std::string>& keep) {
  const char** connections = jack_port_get_connections(port);
  if (connections == nullptr) return;
  const std::string own = jack_port_name(port);
  const bool output = (jack_port_flags(port) & JackPortIsOutput) != 0;
  for (const char** other = connections; *other != nullptr; ++other) {
    if (keep && *keep == *other) continue;
    if (output) {
      jack_disconnect(client, own.c_str(), *other);
    } else {
      jack_disconnect(client, *other, own.c_str());
    }
  }
  jack_free(connections);
}

bool reachable() {
  const ClientLockGuard client_guard(client_lock());
  return acquire() != nullptr;
}

void close() {
  const ClientLockGuard client_guard(client_lock());
  std::shared_ptr<Session>& session = current_session();
  if (session) drop_session(session);
}

void set_cycle_probe(CycleProbe probe) { cycle_probe.store(probe); }

}  // namespace lumerand::jack
