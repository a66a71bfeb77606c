// A JACK MIDI client of the tests' own, written with the JACK C API: the other
// side of the program's MIDI ports. It has one MIDI input, which records every
// event with the time its process cycle saw it, and one MIDI output, which
// sends queued messages (up to 3 bytes each) in its next process cycle. Both
// directions pass through fixed single-writer rings of atomics, so the process
// thread never locks or allocates.
#pragma once

#include <jack/jack.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "support/jack_client.hpp"

namespace lumerand::test {

struct ReceivedMidi {
  std::array<uint8_t, 3> bytes{};
  std::size_t size = 0;
  double time = 0;  // seconds since the program's epoch at the receiving cycle
  uint64_t frame = 0;  // the server's frame time of the event (cycle start + offset)
  uint32_t offset = 0;  // the event's frame within its cycle
  uint64_t xruns = 0;   // how many xruns the server had reported before the receiving cycle
};

class JackPeer {
 public:
  // A peer whose client name starts with `name`; nullptr when no JACK server
  // is reachable.
  static std::unique_ptr<JackPeer> open(const std::string& name);

  const std::string& input_port() const { return input_name_; }
  const std::string& output_port() const { return output_name_; }

  // Connects two ports by their full names and returns once the connection
  // carries events (JACK switches to a changed graph at a later cycle).
  bool connect(const std::string& source, const std::string& destination) { return jack_->connect(source, destination); }

  // Waits for two of the peer's process cycles to pass: after a port was
  // connected elsewhere, its connection then carries events.
  void settle() const { jack_->settle(); }

  // Queues one message (its first 3 bytes) for the next process cycle.
  void send(std::span<const uint8_t> bytes);
  void send(std::initializer_list<uint8_t> bytes) { send(std::span(bytes.begin(), bytes.size())); }

  // Every message received so far, oldest first.
  std::vector<ReceivedMidi> received() const;
  void clear_received() { first_kept_ = count_.load(std::memory_order_acquire); }

  // The full names of the MIDI ports of clients named "Vantorell Lumerand"
  // (or renamed "Vantorell Lumerand-NN") whose short name is `short_name`;
  // sources for JackPortIsOutput, destinations for JackPortIsInput. JACK does
  // not tell which process a client belongs to, so the tests that open the
  // program's ports run one at a time (see app/CMakeLists.txt).
  std::vector<std::string> program_ports(unsigned long flags, const std::string& short_name) const {
    return jack_->program_ports(JACK_DEFAULT_MIDI_TYPE, flags, short_name);
  }

  jack_client_t* client() const { return jack_->get(); }

  // How many xruns (late cycles) the server has reported to the peer.
  uint64_t xruns() const { return xruns_.load(std::memory_order_acquire); }

 private:
  JackPeer() = default;
  static int process(jack_nframes_t frames, void* self);
  static int on_xrun(void* self);

  static constexpr std::size_t kCapacity = 1 << 16;

  jack_port_t* in_ = nullptr;
  jack_port_t* out_ = nullptr;
  std::unique_ptr<ReceivedMidi[]> outgoing_{new ReceivedMidi[kCapacity]};
  std::atomic<std::size_t> queued_{0};  // written by send
  std::atomic<std::size_t> sent_{0};    // written by the process thread
  std::string input_name_;
  std::string output_name_;
  std::unique_ptr<ReceivedMidi[]> log_{new ReceivedMidi[kCapacity]};
  std::atomic<std::size_t> count_{0};
  std::atomic<uint64_t> xruns_{0};
  std::size_t first_kept_ = 0;
  std::unique_ptr<JackClient> jack_;  // last: deactivated before the rest goes
};

// Polls `done` every millisecond until it holds or the timeout passes; the
// timeout is stretched in sanitizer builds and for a busy machine.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);

}  // namespace lumerand::test
