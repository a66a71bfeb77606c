// The program's own JACK client, spoken to through libjack directly: one
// client named "Vantorell Lumerand" per process carries the audio
// interface's streams ("outport N", "inport N") and the MIDI ports
// ("vantorell-lumerand-out", "vantorell-lumerand-in"). The audio and MIDI
// platform layers use it whenever their back-end is JACK.
//
// One process callback does all the real-time work of a cycle, in this
// order: MIDI input to the input's packet handler, the input stream's
// samples to its handler, the output stream's handler into the output ports,
// then the engine's queued MIDI events into the output port at their frames
// (midi_event_queue.hpp). It allocates nothing, takes no lock and does no
// I/O; what it reads is published to it through atomics, and a stream or port
// that closes is first unhooked and waited out (at most one cycle).
//
// Server loss: libjack's shutdown callback only marks the client lost and
// reports the loss (device_loss.hpp), which wakes the interface thread. Every
// object made on that client then reports itself lost or gone and makes no
// libjack call when it closes; the next operation that needs a client (a
// device list, a stream, a MIDI choice) drops the dead client, unclosed, and
// opens a new one, at which libjack reclaims the dead one; what the process
// callback reads of it is kept until then. No thread of ours waits on a dead
// server, and no call is made to one.
//
// Opening and closing clients, ports and connections happens under the
// process-wide client lock (client_lock.hpp); the process callback never
// takes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/midi.hpp"
#include "result.hpp"

namespace lumerand::audio {
class OutputHandler;
class InputHandler;
}  // namespace lumerand::audio

namespace lumerand::jack {

struct Session;

// A JACK client with audio ports, as a device: its name, the input ports one
// can play into (outputs) and the output ports one can record from (inputs).
struct Device {
  std::string name;
  uint32_t outputs = 0;
  uint32_t inputs = 0;
};

// Whether a server is reachable: the client is open (opened now when there
// was none or the one there had lost its server).
bool reachable();

// The server's devices in its port order, without the program's own client;
// none when no server is reachable.
std::optional<std::vector<Device>> devices();

// The server's sample rate; 0 when no server is reachable.
uint32_t sample_rate();

// An audio stream on the client: `channels` ports "outport N" connected to
// the device's input ports in order (or "inport N" from its output ports),
// whose buffers go to the handler in interleaved frames. Destroying it
// unhooks the handler (waiting out a running cycle) and unregisters the
// ports; the handler must outlive it.
class AudioStream {
 public:
  ~AudioStream();
  AudioStream(const AudioStream&) = delete;
  AudioStream& operator=(const AudioStream&) = delete;

  // Error texts: the audio stream layer's (audio_stream.hpp).
  static Result<std::unique_ptr<AudioStream>> open_output(std::string_view device, uint16_t channels, uint32_t rate,
                                                          audio::OutputHandler& handler);
  static Result<std::unique_ptr<AudioStream>> open_input(std::string_view device, uint16_t channels, uint32_t rate,
                                                         audio::InputHandler& handler);

  // The server went away under the stream (or the client was closed).
  bool lost() const;
  unsigned buffer_frames() const;

  struct Ports;

 private:
  AudioStream() = default;
  std::shared_ptr<Session> session_;
  std::unique_ptr<Ports> ports_;
};

// The names ("client:port") of the server's MIDI destinations (input ports)
// or sources (output ports), without the program's own; none when no server
// is reachable.
std::optional<std::vector<std::string>> midi_port_names(bool destinations);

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

// Closes the client, if one is open (before the program starts itself
// again, so the new program gets the same client name). Objects still made
// on it report themselves lost.
void close();

// For the tests' proof that the process callback allocates nothing and takes
// no lock: called on the process thread at the start (true) and the end
// (false) of every cycle. Null (the default) calls nothing.
using CycleProbe = void (*)(bool begin);
void set_cycle_probe(CycleProbe probe);

}  // namespace lumerand::jack
