// The program's own JACK client, spoken to through libjack directly: one
// client named "Vantorell Lumerand" per process carries the audio
// interface's streams (jack_audio.hpp: "outport N", "inport N") and the MIDI
// ports (jack_midi.hpp: "vantorell-lumerand-out", "vantorell-lumerand-in").
// The audio and MIDI platform layers use it whenever their back-end is JACK.
// This file is the session of that one client and its process callback.
//
// The process callback does all the real-time work of a cycle, in this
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

#include <jack/jack.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/midi.hpp"
#include "platform/midi_event_queue.hpp"
#include "platform/midi_split.hpp"

namespace lumerand::jack {

// Whether a server is reachable: the client is open (opened now when there
// was none or the one there had lost its server).
bool reachable();

// Closes the client, if one is open (before the program starts itself
// again, so the new program gets the same client name). Objects still made
// on it report themselves lost.
void close();

// For the tests' proof that the process callback allocates nothing and takes
// no lock: called on the process thread at the start (true) and the end
// (false) of every cycle. Null (the default) calls nothing.
using CycleProbe = void (*)(bool begin);
void set_cycle_probe(CycleProbe probe);

// ---- For the stream and port files of this layer (jack_audio.cpp,
// jack_midi.cpp) ----

// The ports of one audio stream and what its cycles need (jack_audio.cpp).
struct StreamPorts;

// One open client. The process callback reaches only its atomics, the queue,
// the frame clock and the split room; everything else is the client lock's.
struct Session {
  jack_client_t* client = nullptr;
  double rate = 0;
  std::atomic<bool> lost{false};         // set by the shutdown callback
  std::atomic<uint64_t> late_cycles{0};  // counted by the xrun callback
  std::atomic<uint64_t> new_periods{0};  // counted by the period callback
  std::atomic<bool> closed{false};       // the client is closed; no libjack call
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
  std::atomic<StreamPorts*> output{nullptr};
  std::atomic<StreamPorts*> input{nullptr};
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

// The open client, made now when there is none or the one there lost its
// server; null when no server is reachable. Call with the client lock held.
std::shared_ptr<Session> acquire();

// Waits until no cycle still uses what was unhooked from the session before
// the call.
void wait_out_cycle(const Session& session);

// A new owner of a MIDI port (see MidiOut in jack_midi.hpp).
uint64_t next_owner_id();

// The full names of the server's ports of a type and direction, in the
// server's order.
std::vector<std::string> port_names(jack_client_t* client, const char* type, unsigned long flags);

// The client part of a full port name, before the first ':'.
std::string_view client_part(std::string_view port);

// Connects `source` to `destination` unless they already are.
bool connect_ports(jack_client_t* client, const std::string& source, const std::string& destination);

// Leaves `port` connected to `keep` alone (none: to nothing).
void disconnect_others(jack_client_t* client, jack_port_t* port, const std::optional<std::string>& keep);

// The parts of a cycle that the stream and port files serve, in the order
// the process callback calls them.
void read_midi(Session& session, jack_nframes_t frames);  // jack_midi.cpp
// An input stream's samples to its handler, or an output stream's handler
// into its ports.
void serve_stream(StreamPorts& stream, jack_nframes_t frames);  // jack_audio.cpp
void write_midi(Session& session, jack_nframes_t frames);  // jack_midi.cpp

}  // namespace lumerand::jack
