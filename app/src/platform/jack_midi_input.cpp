// The JACK MIDI input: a libjack client with one MIDI input port whose events
// are split and handed to the packet handler on JACK's process thread.
#include "platform/jack_midi_input.hpp"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <string>

#include "platform/client_lock.hpp"

namespace lumerand::jack_midi {

std::unique_ptr<Input> Input::open_client(std::string_view client_name, PacketHandler handler) {
  const ClientLockGuard client_guard(client_lock());
  std::unique_ptr<Input> input(new Input());
  // Set before start can activate the client, so the process thread reads the handler without a
  // lock.
  input->handler_ = std::move(handler);
  jack_status_t status{};
  // JackNoStartServer makes this fail when no server runs, instead of launching one.
  input->client_ = jack_client_open(std::string(client_name).c_str(), JackNoStartServer, &status);
  if (input->client_ == nullptr) return nullptr;
  return input;
}

Input::~Input() {
  const ClientLockGuard client_guard(client_lock());
  if (client_ == nullptr) return;
  // Deactivation returns once no process cycle of this client runs, so the
  // handler outlives every delivery.
  if (active_) jack_deactivate(client_);
  // Closing the client also releases its port, so a start that failed halfway needs no cleanup of
  // its own.
  jack_client_close(client_);
}

bool Input::start(std::string_view port_name) {
  const ClientLockGuard client_guard(client_lock());
  jack_port_t* port =
      jack_port_register(client_, std::string(port_name).c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
  if (port == nullptr) return false;
  // Published before activation, so the first cycle already finds the port; connect_from also
  // relies on it.
  port_.store(port, std::memory_order_release);
  if (jack_set_process_callback(client_, &Input::process, this) != 0) return false;
  if (jack_activate(client_) != 0) return false;
  active_ = true;
  return true;
}

bool Input::has_source(std::string_view name) const {
  const ClientLockGuard client_guard(client_lock());
  // The result is a null-terminated array that jack_free must release, or null when no port
  // matches.
  const char** ports = jack_get_ports(client_, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
  if (ports == nullptr) return false;
  bool found = false;
  for (const char** port = ports; *port != nullptr && !found; ++port) found = name == *port;
  jack_free(ports);
  return found;
}

// Needs a successful start first, since JACK connects only ports of an active client. The source
// goes first in jack_connect, our input second.
bool Input::connect_from(std::string_view name) {
  const ClientLockGuard client_guard(client_lock());
  jack_port_t* port = port_.load(std::memory_order_acquire);
  if (port == nullptr) return false;
  return jack_connect(client_, std::string(name).c_str(), jack_port_name(port)) == 0;
}

int Input::process(jack_nframes_t frames, void* self_pointer) {
  auto* self = static_cast<Input*>(self_pointer);
  jack_port_t* port = self->port_.load(std::memory_order_acquire);
  if (port == nullptr || !self->handler_) return 0;
  // The buffer holds for this cycle only, so it is fetched anew each time.
  void* buffer = jack_port_get_buffer(port, frames);
  const uint32_t count = jack_midi_get_event_count(buffer);
  for (uint32_t i = 0; i < count; ++i) {
    jack_midi_event_t event;
    if (jack_midi_event_get(&event, buffer, i) != 0) continue;
    // An event F0 01 F8 02 F7 reaches the handler as F8, then as F0 01 02 F7 gathered in room_.
    // Both spans are reused later, so a handler must copy what it keeps.
    split_event(std::span<const uint8_t>(event.buffer, event.size), self->room_, self->handler_);
  }
  return 0;
}

}  // namespace lumerand::jack_midi
