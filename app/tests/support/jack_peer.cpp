// The tests' JACK MIDI client.
#include "support/jack_peer.hpp"

#include <jack/midiport.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "epoch.hpp"

namespace lumerand::test {

// Exchanges MIDI messages with the program through one input and one output port. send puts
// messages in a ring that process empties into the output port, while process appends incoming
// events to a log that received copies out. Each direction has one writing thread, which fills an
// entry first and then publishes it by storing a counter with release. open registers the ports,
// fixes the epoch and sets the xrun callback before activation, because process may run at once
// afterwards.
std::unique_ptr<JackPeer> JackPeer::open(const std::string& name) {
  std::unique_ptr<JackPeer> peer(new JackPeer());
  peer->jack_ = std::make_unique<JackClient>(name);
  if (!peer->jack_->ok()) return nullptr;
  jack_client_t* client = peer->jack_->get();
  peer->in_ = jack_port_register(client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
  peer->out_ = jack_port_register(client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  if (peer->in_ == nullptr || peer->out_ == nullptr) return nullptr;
  peer->input_name_ = jack_port_name(peer->in_);
  peer->output_name_ = jack_port_name(peer->out_);
  seconds_since_epoch();  // fix the epoch before the process thread reads it
  jack_set_xrun_callback(client, &JackPeer::on_xrun, peer.get());
  if (!peer->jack_->activate(&JackPeer::process, peer.get())) return nullptr;
  return peer;
}

void JackPeer::send(std::span<const uint8_t> bytes) {
  const std::size_t at = queued_.load(std::memory_order_relaxed);
  // Both counters only grow, so their difference is the number of messages still waiting. At 65536
  // the next slot still holds an unsent message, and the caller sleeps until process has moved on.
  while (at - sent_.load(std::memory_order_acquire) >= kCapacity) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ReceivedMidi& entry = outgoing_[at % kCapacity];
  entry.size = std::min<std::size_t>(bytes.size(), 3);
  std::copy_n(bytes.begin(), entry.size, entry.bytes.begin());
  queued_.store(at + 1, std::memory_order_release);
}

int JackPeer::process(jack_nframes_t frames, void* self_pointer) {
  auto* self = static_cast<JackPeer*>(self_pointer);
  const double now = seconds_since_epoch();

  jack_client_t* client = self->jack_->get();
  const jack_nframes_t cycle_frame = jack_last_frame_time(client);
  const uint64_t xruns = self->xruns_.load(std::memory_order_acquire);

  void* in = jack_port_get_buffer(self->in_, frames);
  const uint32_t events = jack_midi_get_event_count(in);
  std::size_t count = self->count_.load(std::memory_order_relaxed);
  // The log does not wrap: once it holds 65536 events, later ones are not recorded, and published
  // entries are never overwritten.
  for (uint32_t i = 0; i < events && count < kCapacity; ++i) {
    jack_midi_event_t event;
    if (jack_midi_event_get(&event, in, i) != 0) continue;
    ReceivedMidi& entry = self->log_[count++];
    entry.size = std::min<std::size_t>(event.size, 3);
    std::memcpy(entry.bytes.data(), event.buffer, entry.size);
    entry.time = now;
    // An event at offset 17 of a cycle that began at frame 48000 gets frame 48017.
    entry.frame = static_cast<uint64_t>(cycle_frame) + event.time;
    entry.offset = event.time;
    entry.xruns = xruns;
  }
  self->count_.store(count, std::memory_order_release);

  void* out = jack_port_get_buffer(self->out_, frames);
  // JACK requires an output MIDI buffer to be cleared in every cycle before events are reserved in
  // it.
  jack_midi_clear_buffer(out);
  const std::size_t queued = self->queued_.load(std::memory_order_acquire);
  std::size_t sent = self->sent_.load(std::memory_order_relaxed);
  for (; sent < queued; ++sent) {
    const ReceivedMidi& entry = self->outgoing_[sent % kCapacity];
    jack_midi_data_t* data = jack_midi_event_reserve(out, 0, entry.size);
    if (data != nullptr) std::memcpy(data, entry.bytes.data(), entry.size);
  }
  // Stored only after the copies, since it frees the slots for send to fill again.
  self->sent_.store(sent, std::memory_order_release);
  self->jack_->count_cycle();
  return 0;
}

int JackPeer::on_xrun(void* self_pointer) {
  static_cast<JackPeer*>(self_pointer)->xruns_.fetch_add(1, std::memory_order_acq_rel);
  return 0;
}

std::vector<ReceivedMidi> JackPeer::received() const {
  const std::size_t count = count_.load(std::memory_order_acquire);
  // Needs no lock, because process writes only at or beyond the count loaded above. clear_received
  // merely moves the start of this range and erases nothing.
  return std::vector<ReceivedMidi>(log_.get() + std::min(first_kept_, count), log_.get() + count);
}

// A wait bounds a failure only: a passing test stops waiting as soon as its
// condition holds. Sanitizer builds run 5 to 15 times slower and the machine
// may be busy with other work, so every bound is stretched (to at most 30 s,
// well inside a test's time-out, or the bound itself when longer).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kWaitStretch = 10;
#else
constexpr int kWaitStretch = 3;
#endif

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  // With a stretch of 3, a timeout of 2 s becomes 6 s, 20 s is capped at 30 s, and 40 s stays 40
  // s.
  const std::chrono::milliseconds stretched =
      std::min<std::chrono::milliseconds>(timeout * kWaitStretch, std::max<std::chrono::milliseconds>(timeout, std::chrono::seconds(30)));
  const auto deadline = std::chrono::steady_clock::now() + stretched;
  // The condition is tested before the clock, so it is tried at least once even with a timeout of
  // zero.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace lumerand::test
