// The JACK client's MIDI ports and their part of a cycle.
#include "platform/jack_midi.hpp"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>

#include "platform/client_lock.hpp"

namespace lumerand::jack {

namespace {

bool has_midi_port(jack_client_t* client, std::string_view name, unsigned long flags) {
  if (is_own_port(name)) return false;
  for (const std::string& port : port_names(client, JACK_DEFAULT_MIDI_TYPE, flags)) {
    if (port == name) return true;
  }
  return false;
}

// What tells the program's two MIDI ports apart.
struct PortSide {
  std::string_view name;       // the port's short name
  unsigned long flags;         // ours: JackPortIsOutput or JackPortIsInput
  unsigned long others_flags;  // the ports we connect to
  jack_port_t* Session::*registered;
  uint64_t Session::*owner;
  std::atomic<jack_port_t*> Session::*served;
  // The errors of making the port for the virtual-port choice and for a
  // chosen port, and of connecting it.
  std::string_view virtual_register_error;
  std::string_view register_error;
  std::string_view connect_error;
};

PortSide side_of(audio::Direction direction) {
  if (direction == audio::Direction::Output) {
    return {kOutputPortName,           JackPortIsOutput,        JackPortIsInput,
            &Session::midi_out_port,   &Session::midi_out_owner, &Session::midi_out,
            midi_error::kVirtualSource, midi_error::kOutputPort,  midi_error::kOutputPort};
  }
  return {kInputPortName,         JackPortIsInput,         JackPortIsOutput,
          &Session::midi_in_port, &Session::midi_in_owner, &Session::midi_in,
          midi_error::kInputPort, midi_error::kInputPort,  midi_error::kConnectInput};
}

// The session and the program's port of one direction, registered when it is
// not yet and connected to `other` alone (none: to nothing). A failure leaves
// the port's earlier connections as they were.
Result<std::shared_ptr<Session>> place_port(audio::Direction direction, std::optional<std::string_view> other) {
  const PortSide side = side_of(direction);
  std::shared_ptr<Session> session = acquire();
  if (!session) return Error{std::string(midi_error::kNoClient)};
  if (other && !has_midi_port(session->client, *other, side.others_flags)) {
    return Error{std::string(*other) + std::string(midi_error::kNotConnected)};
  }
  jack_port_t*& port = (*session).*side.registered;
  const bool registered_here = port == nullptr;
  if (registered_here) {
    port = jack_port_register(session->client, std::string(side.name).c_str(), JACK_DEFAULT_MIDI_TYPE, side.flags, 0);
    if (port == nullptr) return Error{std::string(other ? side.register_error : side.virtual_register_error)};
  }
  std::optional<std::string> keep;
  if (other) {
    keep = std::string(*other);
    const std::string ours = jack_port_name(port);
    const bool output = direction == audio::Direction::Output;
    if (!(output ? connect_ports(session->client, ours, *keep) : connect_ports(session->client, *keep, ours))) {
      if (registered_here) {
        jack_port_unregister(session->client, port);
        port = nullptr;
      }
      return Error{std::string(side.connect_error)};
    }
  }
  disconnect_others(session->client, port, keep);
  return session;
}

// The owner closes the port: the process callback lets go of it first.
// `let_go` runs once the port is unhooked, before the cycle is waited out.
template <class LetGo>
void release_port(Session& session, audio::Direction direction, uint64_t id, LetGo let_go) {
  const PortSide side = side_of(direction);
  if (session.*side.owner != id) return;
  session.*side.owner = 0;
  (session.*side.served).store(nullptr);
  let_go();
  wait_out_cycle(session);
  jack_port_t*& port = session.*side.registered;
  if (session.alive()) jack_port_unregister(session.client, port);
  port = nullptr;
}

}  // namespace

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

std::optional<std::vector<std::string>> midi_port_names(audio::Direction direction) {
  const ClientLockGuard client_guard(client_lock());
  const std::shared_ptr<Session> session = acquire();
  if (!session) return std::nullopt;
  std::vector<std::string> names;
  for (std::string& name : port_names(session->client, JACK_DEFAULT_MIDI_TYPE, side_of(direction).others_flags)) {
    if (!is_own_port(name)) names.push_back(std::move(name));
  }
  return names;
}

Result<std::unique_ptr<MidiOut>> MidiOut::open(std::optional<std::string_view> destination) {
  const ClientLockGuard client_guard(client_lock());
  Result<std::shared_ptr<Session>> session = place_port(audio::Direction::Output, destination);
  if (!session) return Error{session.error()};
  std::unique_ptr<MidiOut> out(new MidiOut());
  out->session_ = std::move(session.value());
  out->id_ = next_owner_id();
  out->session_->midi_out_owner = out->id_;
  out->session_->midi_out.store(out->session_->midi_out_port);
  return out;
}

MidiOut::~MidiOut() {
  const ClientLockGuard client_guard(client_lock());
  if (session_) release_port(*session_, audio::Direction::Output, id_, [] {});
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
  Result<std::shared_ptr<Session>> session = place_port(audio::Direction::Input, source);
  if (!session) return Error{session.error()};
  std::unique_ptr<MidiIn> in(new MidiIn());
  in->session_ = std::move(session.value());
  in->handler_ = std::make_unique<PacketHandler>(std::move(handler));
  in->id_ = next_owner_id();
  Session& s = *in->session_;
  s.midi_in_owner = in->id_;
  // The handler of an earlier input is let go of before that input can
  // free it.
  s.midi_handler.store(in->handler_.get());
  wait_out_cycle(s);
  s.midi_in.store(s.midi_in_port);
  return in;
}

MidiIn::~MidiIn() {
  const ClientLockGuard client_guard(client_lock());
  if (session_) release_port(*session_, audio::Direction::Input, id_, [&] { session_->midi_handler.store(nullptr); });
}

bool MidiIn::gone() const { return !session_->alive(); }

}  // namespace lumerand::jack
