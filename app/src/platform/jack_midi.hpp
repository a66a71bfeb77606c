// The MIDI side of the program's JACK client (jack_session.hpp): the other
// clients' MIDI ports by name, and the program's two MIDI ports,
// "vantorell-lumerand-out" and "vantorell-lumerand-in", each left unconnected
// for the virtual-port choice (others connect to it) or connected to the
// chosen port alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio_stream.hpp"
#include "platform/jack_session.hpp"
#include "platform/midi.hpp"
#include "result.hpp"

namespace lumerand::jack {

// The names ("client:port") of the server's MIDI destinations (input ports,
// for Direction::Output: where the program sends) or sources (output ports,
// for Direction::Input), without the program's own; none when no server is
// reachable.
std::optional<std::vector<std::string>> midi_port_names(audio::Direction direction);

// The MIDI output port "vantorell-lumerand-out": unconnected for the
// virtual-port choice (others connect to it), else connected to the chosen
// destination alone. The newest MidiOut owns the port; an older one that
// closes leaves it as it is, the owner that closes unregisters it.
class MidiOut {
 public:
  ~MidiOut();
  MidiOut(const MidiOut&) = delete;
  MidiOut& operator=(const MidiOut&) = delete;

  // The MIDI layer's error texts (midi.hpp); `destination` none is the
  // virtual-port choice.
  static Result<std::unique_ptr<MidiOut>> open(std::optional<std::string_view> destination);

  // Queues one message made at `time` (seconds since the epoch) for the
  // process callback. Wait-free; dropped when the port is gone or the queue
  // is full.
  void send(const uint8_t* bytes, std::size_t size, double time) noexcept;

  // The port went away with its server.
  bool gone() const;

 private:
  MidiOut() = default;
  std::shared_ptr<Session> session_;
  uint64_t id_ = 0;
};

// The MIDI input port "vantorell-lumerand-in", unconnected for the
// virtual-port choice, else connected from the chosen source; its events go
// to the handler on the process thread (real-time bytes split out first,
// midi_split.hpp). Ownership as for MidiOut.
class MidiIn {
 public:
  ~MidiIn();
  MidiIn(const MidiIn&) = delete;
  MidiIn& operator=(const MidiIn&) = delete;

  static Result<std::unique_ptr<MidiIn>> open(std::optional<std::string_view> source, PacketHandler handler);

  bool gone() const;

 private:
  MidiIn() = default;
  std::shared_ptr<Session> session_;
  uint64_t id_ = 0;
  std::unique_ptr<PacketHandler> handler_;
};

}  // namespace lumerand::jack
