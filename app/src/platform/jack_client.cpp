// The program's JACK client: the session of one open client, its process
// callback, and the streams and MIDI ports made on it.
#include "platform/jack_client.hpp"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "epoch.hpp"
#include "platform/audio_stream.hpp"
#include "platform/client_lock.hpp"
#include "platform/device_loss.hpp"
#include "platform/midi_event_queue.hpp"
#include "platform/midi_split.hpp"

namespace lumerand::jack {

// The ports of one audio stream and what its cycles need, made before the
// stream is hooked into the process callback.
struct AudioStream::Ports {
  std::vector<jack_port_t*> ports;
  std::vector<float*> buffers;     // the ports' buffers of the current cycle
  std::vector<float> interleaved;  // kChunkFrames frames
  audio::OutputHandler* output = nullptr;
  audio::InputHandler* input = nullptr;
};

namespace {

// The frames handed to a stream's handler at once; a longer period is
// handed over in several runs.
constexpr std::size_t kChunkFrames = 4096;

constexpr const char* kOutputPortPrefix = "outport ";
constexpr const char* kInputPortPrefix = "inport ";

std::atomic<CycleProbe> cycle_probe{nullptr};

}  // namespace

// One open client. The process callback reaches only its atomics, the queue,
// the frame clock and the split room; everything else is the client lock's.
struct Session {
  jack_client_t* client = nullptr;
  double rate = 0;
  std::atomic<bool> lost{false};    // set by the shutdown callback
  std::atomic<uint64_t> late_cycles{0};  // counted by the xrun callback
  std::atomic<uint64_t> new_periods{0};  // counted by the period callback
  std::atomic<bool> closed{false};  // the client is closed; no libjack call
  // No thread of libjack's runs the process callback on this session any
  // more: the client was closed, or it lost its server and libjack reclaimed
  // it when the next client opened.
  std::atomic<bool> quiet{false};

  // The process callback runs a cycle (set before it touches anything else
  // of the session, cleared last), and how many cycles have ended: what
  // unhooking and dropping wait out.
  std::atomic<bool> busy{false};
  std::atomic<uint64_t> cycles{0};

  // What the process callback serves; null: nothing.
  std::atomic<AudioStream::Ports*> output{nullptr};
  std::atomic<AudioStream::Ports*> input{nullptr};
  std::atomic<jack_port_t*> midi_out{nullptr};
  std::atomic<jack_port_t*> midi_in{nullptr};
  std::atomic<PacketHandler*> midi_handler{nullptr};
  MidiEventQueue queue;
  // The process thread's alone.
  FrameClock clock;
  uint64_t late_cycles_seen = 0;
  uint64_t new_periods_seen = 0;
  std::array<uint8_t, jack_midi::kEventRoom> room{};

  // Under the client lock: the MIDI ports' registrations and owners.
  jack_port_t* midi_out_port = nullptr;
  jack_port_t* midi_in_port = nullptr;
  uint64_t midi_out_owner = 0;
  uint64_t midi_in_owner = 0;

  // No libjack call may be made on a client that is closed or whose server
  // went away.
  bool alive() const { return !lost.load(std::memory_order_acquire) && !closed.load(std::memory_order_acquire); }
};

namespace {

// Never destroyed: libjack's process thread may still be running a cycle
// of the open client while the program exits, and the session it points at
// must outlive every static destructor.
std::shared_ptr<Session>& current_session() {
  static auto* session = new std::shared_ptr<Session>();
  return *session;
}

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
// libjack's calls any more has nothing to wait out (a thread that libjack
// cancelled in the middle of a cycle leaves `busy` set for good).
void wait_out_cycle(const Session& session) {
  if (session.quiet.load() || !session.busy.load()) return;
  const uint64_t cycle = session.cycles.load();
  while (session.busy.load() && session.cycles.load() == cycle) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

void read_input(AudioStream::Ports& stream, jack_nframes_t frames) {
  const std::size_t channels = stream.ports.size();
  for (std::size_t c = 0; c < channels; ++c) {
    stream.buffers[c] = static_cast<float*>(jack_port_get_buffer(stream.ports[c], frames));
  }
  for (std::size_t start = 0; start < frames; start += kChunkFrames) {
    const std::size_t run = std::min<std::size_t>(kChunkFrames, frames - start);
    float* out = stream.interleaved.data();
    for (std::size_t k = 0; k < run; ++k) {
      for (std::size_t c = 0; c < channels; ++c) *out++ = stream.buffers[c][start + k];
    }
    stream.input->read(std::span<const float>(stream.interleaved.data(), run * channels));
  }
}

void write_output(AudioStream::Ports& stream, jack_nframes_t frames) {
  const std::size_t channels = stream.ports.size();
  for (std::size_t c = 0; c < channels; ++c) {
    stream.buffers[c] = static_cast<float*>(jack_port_get_buffer(stream.ports[c], frames));
  }
  for (std::size_t start = 0; start < frames; start += kChunkFrames) {
    const std::size_t run = std::min<std::size_t>(kChunkFrames, frames - start);
    stream.output->fill(std::span<float>(stream.interleaved.data(), run * channels));
    const float* in = stream.interleaved.data();
    for (std::size_t k = 0; k < run; ++k) {
      for (std::size_t c = 0; c < channels; ++c) stream.buffers[c][start + k] = *in++;
    }
  }
}

void read_midi(Session& session, jack_nframes_t frames) {
  jack_port_t* port = session.midi_in.load();
  PacketHandler* handler = session.midi_handler.load();
  if (port == nullptr || handler == nullptr || !*handler) return;
  void* buffer = jack_port_get_buffer(port, frames);
  const uint32_t count = jack_midi_get_event_count(buffer);
  for (uint32_t i = 0; i < count; ++i) {
    jack_midi_event_t event;
    if (jack_midi_event_get(&event, buffer, i) != 0) continue;
    jack_midi::split_event(std::span<const uint8_t>(event.buffer, event.size), session.room, *handler);
  }
  // Hands on what waited for a busy lock in an earlier cycle.
  (*handler)(std::span<const uint8_t>());
}

void write_midi(Session& session, jack_nframes_t frames) {
  jack_port_t* port = session.midi_out.load();
  if (port == nullptr) {
    session.queue.clear();
    return;
  }
  void* buffer = jack_port_get_buffer(port, frames);
  jack_midi_clear_buffer(buffer);
  const MidiEvent* event = session.queue.front();
  if (event == nullptr) return;
  const double start = session.clock.cycle_start();
  uint32_t last = 0;
  for (; event != nullptr; event = session.queue.front()) {
    const std::optional<uint32_t> frame = event_frame(event->time, start, frames, session.rate);
    if (!frame) break;  // due in a later cycle, and so is everything after it
    // JACK takes a cycle's events in frame order: one made earlier than the
    // one before it goes at the same frame, after it.
    const uint32_t at = std::max(*frame, last);
    if (jack_midi_event_write(buffer, at, event->bytes.data(), event->size) != 0) break;  // full: next cycle
    last = at;
    session.queue.pop();
  }
}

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
  if (AudioStream::Ports* input = session.input.load()) read_input(*input, frames);
  if (AudioStream::Ports* output = session.output.load()) write_output(*output, frames);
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
// client opens. Call with the client lock held.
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

// The open client, made now when there is none or the one there lost its
// server; null when no server is reachable. Call with the client lock held.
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

// The full names of the server's ports of a type and direction, in the
// server's order.
std::vector<std::string> port_names(jack_client_t* client, const char* type, unsigned long flags) {
  std::vector<std::string> names;
  const char** ports = jack_get_ports(client, nullptr, type, flags);
  if (ports == nullptr) return names;
  for (const char** port = ports; *port != nullptr; ++port) names.emplace_back(*port);
  jack_free(ports);
  return names;
}

std::string_view client_part(std::string_view port) { return port.substr(0, port.find(':')); }

// The device's audio ports of one direction, in order.
std::vector<std::string> device_ports(jack_client_t* client, std::string_view device, unsigned long flags) {
  std::vector<std::string> found;
  for (std::string& name : port_names(client, JACK_DEFAULT_AUDIO_TYPE, flags)) {
    if (name.find(':') != std::string::npos && client_part(name) == device) found.push_back(std::move(name));
  }
  return found;
}

bool has_midi_port(jack_client_t* client, std::string_view name, unsigned long flags) {
  if (is_own_port(name)) return false;
  for (const std::string& port : port_names(client, JACK_DEFAULT_MIDI_TYPE, flags)) {
    if (port == name) return true;
  }
  return false;
}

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

std::string backend_text(std::string_view text) { return std::string(audio::stream_error::kBackend) + std::string(text); }

void unregister_ports(jack_client_t* client, const std::vector<jack_port_t*>& ports) {
  for (jack_port_t* port : ports) jack_port_unregister(client, port);
}

// Builds, connects and hooks in a stream of one direction.
Result<std::unique_ptr<AudioStream::Ports>> open_ports(Session& session, std::string_view device, bool output,
                                                      uint16_t channels, uint32_t rate) {
  if (channels == 0) return Error{std::string(audio::stream_error::kConfigRefused)};
  if (static_cast<double>(rate) != session.rate) {
    return Error{backend_text("the JACK server runs at " + std::to_string(static_cast<uint32_t>(session.rate)) +
                              " Hz, not at " + std::to_string(rate) + " Hz")};
  }
  // We play into the device's input ports and record from its output ports.
  const std::vector<std::string> theirs = device_ports(session.client, device, output ? JackPortIsInput : JackPortIsOutput);
  if (theirs.empty()) return Error{std::string(audio::stream_error::kDeviceGone)};
  std::atomic<AudioStream::Ports*>& slot = output ? session.output : session.input;
  if (slot.load() != nullptr) return Error{backend_text("the JACK client already runs a stream in that direction")};

  auto stream = std::make_unique<AudioStream::Ports>();
  for (uint16_t c = 0; c < channels; ++c) {
    const std::string name = (output ? kOutputPortPrefix : kInputPortPrefix) + std::to_string(c);
    jack_port_t* port = jack_port_register(session.client, name.c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                           output ? JackPortIsOutput : JackPortIsInput, 0);
    if (port == nullptr) {
      unregister_ports(session.client, stream->ports);
      return Error{backend_text(output ? "error registering output ports" : "error registering input ports")};
    }
    stream->ports.push_back(port);
  }
  stream->buffers.assign(channels, nullptr);
  stream->interleaved.assign(kChunkFrames * channels, 0.0f);

  const std::size_t linked = std::min<std::size_t>(channels, theirs.size());
  for (std::size_t c = 0; c < linked; ++c) {
    const std::string ours = jack_port_name(stream->ports[c]);
    if (!(output ? connect_ports(session.client, ours, theirs[c]) : connect_ports(session.client, theirs[c], ours))) {
      unregister_ports(session.client, stream->ports);
      return Error{backend_text(output ? "error connecting output ports" : "error connecting input ports")};
    }
  }
  return stream;
}

}  // namespace

bool reachable() {
  const ClientLockGuard client_guard(client_lock());
  return acquire() != nullptr;
}

std::optional<std::vector<Device>> devices() {
  const ClientLockGuard client_guard(client_lock());
  const std::shared_ptr<Session> session = acquire();
  if (!session) return std::nullopt;
  std::vector<Device> list;
  for (const std::string& name : port_names(session->client, JACK_DEFAULT_AUDIO_TYPE, 0)) {
    // The program's own streams: choosing one would connect it to itself.
    if (name.find(':') == std::string::npos || is_own_port(name)) continue;
    jack_port_t* port = jack_port_by_name(session->client, name.c_str());
    if (port == nullptr) continue;
    const std::string_view device = client_part(name);
    auto entry = std::find_if(list.begin(), list.end(), [&](const Device& d) { return d.name == device; });
    if (entry == list.end()) entry = list.insert(list.end(), Device{std::string(device), 0, 0});
    const int flags = jack_port_flags(port);
    if ((flags & JackPortIsInput) != 0) ++entry->outputs;
    if ((flags & JackPortIsOutput) != 0) ++entry->inputs;
  }
  return list;
}

uint32_t sample_rate() {
  const ClientLockGuard client_guard(client_lock());
  const std::shared_ptr<Session> session = acquire();
  return session ? static_cast<uint32_t>(session->rate) : 0;
}

AudioStream::~AudioStream() {
  const ClientLockGuard client_guard(client_lock());
  if (!session_ || !ports_) return;
  for (std::atomic<Ports*>* slot : {&session_->output, &session_->input}) {
    Ports* mine = ports_.get();
    slot->compare_exchange_strong(mine, nullptr);
  }
  wait_out_cycle(*session_);
  if (session_->alive()) unregister_ports(session_->client, ports_->ports);
}

Result<std::unique_ptr<AudioStream>> AudioStream::open_output(std::string_view device, uint16_t channels, uint32_t rate,
                                                              audio::OutputHandler& handler) {
  const ClientLockGuard client_guard(client_lock());
  std::shared_ptr<Session> session = acquire();
  if (!session) return Error{backend_text("the JACK server is not reachable")};
  Result<std::unique_ptr<Ports>> ports = open_ports(*session, device, true, channels, rate);
  if (!ports) return Error{ports.error()};
  std::unique_ptr<AudioStream> stream(new AudioStream());
  stream->session_ = std::move(session);
  stream->ports_ = std::move(ports.value());
  stream->ports_->output = &handler;
  stream->session_->output.store(stream->ports_.get());
  return stream;
}

Result<std::unique_ptr<AudioStream>> AudioStream::open_input(std::string_view device, uint16_t channels, uint32_t rate,
                                                             audio::InputHandler& handler) {
  const ClientLockGuard client_guard(client_lock());
  std::shared_ptr<Session> session = acquire();
  if (!session) return Error{backend_text("the JACK server is not reachable")};
  Result<std::unique_ptr<Ports>> ports = open_ports(*session, device, false, channels, rate);
  if (!ports) return Error{ports.error()};
  std::unique_ptr<AudioStream> stream(new AudioStream());
  stream->session_ = std::move(session);
  stream->ports_ = std::move(ports.value());
  stream->ports_->input = &handler;
  stream->session_->input.store(stream->ports_.get());
  return stream;
}

bool AudioStream::lost() const { return !session_->alive(); }

unsigned AudioStream::buffer_frames() const {
  const ClientLockGuard client_guard(client_lock());
  return session_->alive() ? jack_get_buffer_size(session_->client) : 0;
}

std::optional<std::vector<std::string>> midi_port_names(bool destinations) {
  const ClientLockGuard client_guard(client_lock());
  const std::shared_ptr<Session> session = acquire();
  if (!session) return std::nullopt;
  std::vector<std::string> names;
  for (std::string& name :
       port_names(session->client, JACK_DEFAULT_MIDI_TYPE, destinations ? JackPortIsInput : JackPortIsOutput)) {
    if (!is_own_port(name)) names.push_back(std::move(name));
  }
  return names;
}

Result<std::unique_ptr<MidiOut>> MidiOut::open(std::optional<std::string_view> destination) {
  const ClientLockGuard client_guard(client_lock());
  std::shared_ptr<Session> session = acquire();
  if (!session) return Error{std::string(midi_error::kNoClient)};
  if (destination && !has_midi_port(session->client, *destination, JackPortIsInput)) {
    return Error{std::string(*destination) + std::string(midi_error::kNotConnected)};
  }
  const bool registered_here = session->midi_out_port == nullptr;
  if (registered_here) {
    session->midi_out_port = jack_port_register(session->client, std::string(kOutputPortName).c_str(),
                                                JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (session->midi_out_port == nullptr) {
      return Error{std::string(destination ? midi_error::kOutputPort : midi_error::kVirtualSource)};
    }
  }
  jack_port_t* port = session->midi_out_port;
  std::optional<std::string> keep;
  if (destination) {
    keep = std::string(*destination);
    if (!connect_ports(session->client, jack_port_name(port), *keep)) {
      // The port's earlier connections stay as they were.
      if (registered_here) {
        jack_port_unregister(session->client, port);
        session->midi_out_port = nullptr;
      }
      return Error{std::string(midi_error::kOutputPort)};
    }
  }
  disconnect_others(session->client, port, keep);
  std::unique_ptr<MidiOut> out(new MidiOut());
  out->id_ = next_owner_id();
  session->midi_out_owner = out->id_;
  session->midi_out.store(port);
  out->session_ = std::move(session);
  return out;
}

MidiOut::~MidiOut() {
  const ClientLockGuard client_guard(client_lock());
  if (!session_ || session_->midi_out_owner != id_) return;
  // The owner closes the port: the process callback lets go of it first.
  session_->midi_out_owner = 0;
  session_->midi_out.store(nullptr);
  wait_out_cycle(*session_);
  if (session_->alive()) jack_port_unregister(session_->client, session_->midi_out_port);
  session_->midi_out_port = nullptr;
}

void MidiOut::send(const uint8_t* bytes, std::size_t size, double time) noexcept {
  if (!session_->alive() || session_->midi_out.load(std::memory_order_relaxed) == nullptr) return;
  MidiEvent event;
  event.size = static_cast<uint8_t>(std::min<std::size_t>(size, event.bytes.size()));
  std::copy_n(bytes, event.size, event.bytes.begin());
  event.time = time;
  session_->queue.push(event);
}

bool MidiOut::gone() const { return !session_->alive(); }

Result<std::unique_ptr<MidiIn>> MidiIn::open(std::optional<std::string_view> source, PacketHandler handler) {
  const ClientLockGuard client_guard(client_lock());
  std::shared_ptr<Session> session = acquire();
  if (!session) return Error{std::string(midi_error::kNoClient)};
  if (source && !has_midi_port(session->client, *source, JackPortIsOutput)) {
    return Error{std::string(*source) + std::string(midi_error::kNotConnected)};
  }
  const bool registered_here = session->midi_in_port == nullptr;
  if (registered_here) {
    session->midi_in_port = jack_port_register(session->client, std::string(kInputPortName).c_str(),
                                               JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    if (session->midi_in_port == nullptr) return Error{std::string(midi_error::kInputPort)};
  }
  jack_port_t* port = session->midi_in_port;
  std::optional<std::string> keep;
  if (source) {
    keep = std::string(*source);
    if (!connect_ports(session->client, *keep, jack_port_name(port))) {
      if (registered_here) {
        jack_port_unregister(session->client, port);
        session->midi_in_port = nullptr;
      }
      return Error{std::string(midi_error::kConnectInput)};
    }
  }
  disconnect_others(session->client, port, keep);
  std::unique_ptr<MidiIn> in(new MidiIn());
  in->handler_ = std::make_unique<PacketHandler>(std::move(handler));
  in->id_ = next_owner_id();
  session->midi_in_owner = in->id_;
  // The handler of an earlier input is let go of before that input can
  // free it.
  session->midi_handler.store(in->handler_.get());
  wait_out_cycle(*session);
  session->midi_in.store(port);
  in->session_ = std::move(session);
  return in;
}

MidiIn::~MidiIn() {
  const ClientLockGuard client_guard(client_lock());
  if (!session_ || session_->midi_in_owner != id_) return;
  session_->midi_in_owner = 0;
  session_->midi_in.store(nullptr);
  session_->midi_handler.store(nullptr);
  wait_out_cycle(*session_);
  if (session_->alive()) jack_port_unregister(session_->client, session_->midi_in_port);
  session_->midi_in_port = nullptr;
}

bool MidiIn::gone() const { return !session_->alive(); }

void close() {
  const ClientLockGuard client_guard(client_lock());
  std::shared_ptr<Session>& session = current_session();
  if (session) drop_session(session);
}

void set_cycle_probe(CycleProbe probe) { cycle_probe.store(probe); }

}  // namespace lumerand::jack
