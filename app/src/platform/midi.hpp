// The MIDI platform layer: a thin adapter of RtMidi (ALSA sequencer) and of the
// program's own JACK client to the program's vocabulary: a client, the names of the system's MIDI
// destinations and sources, an output opened by `connect` and an input opened
// by `listen`, and the program's error texts. RtMidi exceptions and error
// reports never leave this layer; every failure comes back as one of the texts
// below.
//
// Port names are the back-end's own: on JACK the full port name
// "client:port" as libjack lists it (e.g. "system:midi_playback_1"), on the
// ALSA sequencer what RtMidi's getPortName gives, "client:port
// clientnumber:portnumber" (e.g. "Midi Through:Midi Through Port-0 14:0").
// These are the names the page shows and the names a choice is matched
// against, exactly.
//
// On JACK both directions are ports of the program's one JACK client
// (platform/jack_midi.hpp): the output port "vantorell-lumerand-out" and the
// input port "vantorell-lumerand-in", left unconnected for the virtual-port
// choice (others connect to them) and connected to the chosen destination or
// from the chosen source otherwise. The engine's events reach the output port
// through a wait-free queue, each written at the frame that keeps the time it
// was made, one period later; the input hands on real-time bytes at once even
// inside a system-exclusive message that never ends. When the JACK server goes
// away the ports are gone (gone() says so) until a new choice opens them on a
// new client.
//
// The back-end is the one named by the environment variable LUMERAND_MIDI_API
// ("jack" or "alsa"); without it, the first of RtMidi's compiled back-ends, in
// RtMidi's own order, whose client can be created.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"

namespace lumerand {

// The choice that stands for the program's own virtual source and destination.
inline constexpr std::string_view kVirtualPortLabel = "Vantorell Lumerand (virtual port)";
// The name of every MIDI client the program creates and of its virtual ports.
inline constexpr std::string_view kMidiClientName = "Vantorell Lumerand";
inline constexpr std::string_view kOutputPortName = "vantorell-lumerand-out";
inline constexpr std::string_view kInputPortName = "vantorell-lumerand-in";

namespace midi_error {
// No back-end could make a client. The commands' error begins with it and
// goes on with which MIDI systems were tried, what each lacks (no ALSA
// sequencer, no JACK server running), what to do, and that the page's
// refresh button lists the ports again.
inline constexpr std::string_view kNoClient = "MIDI support could not be initialized";
inline constexpr std::string_view kVirtualSource = "error creating virtual MIDI source";
inline constexpr std::string_view kNotConnected = " isn't connected";
inline constexpr std::string_view kOutputPort = "error creating MIDI output port";
inline constexpr std::string_view kInputPort = "error creating MIDI input port";
inline constexpr std::string_view kConnectInput = "error connecting MIDI input port";
}  // namespace midi_error

// What is said of a chosen port (by its chosen name) that went away with its
// JACK server.
std::string lost_port_text(std::string_view name);

// Whether a port name belongs to the program's own client (or to any client
// named "Vantorell Lumerand"), however the back-end spells it: the client part
// before the first ':' is "Vantorell Lumerand", or that name with a "-NN"
// suffix that JACK adds when the name is taken.
bool is_own_port(std::string_view name);

// The open MIDI output: the program's virtual source, or an output port
// connected to a chosen destination. Closing it (destroying it) disposes of its
// port and client.
class MidiOutLink {
 public:
  enum class Kind { Virtual, Port };
  struct Client;

  explicit MidiOutLink(Kind kind, std::unique_ptr<Client> client);
  MidiOutLink(MidiOutLink&&) noexcept;
  MidiOutLink& operator=(MidiOutLink&&) noexcept;
  ~MidiOutLink();

  Kind kind() const { return kind_; }

  // Sends one message made at `time` (seconds since the epoch). On JACK it is
  // queued for the process callback, which writes it at the frame that keeps
  // that time: wait-free, allocating nothing. On the ALSA sequencer RtMidi
  // writes it to the sequencer at once, which may wait while the sequencer's
  // output is full. A failed send is ignored.
  void send(const uint8_t* bytes, std::size_t size, double time) noexcept;

  // The port went away with its server (JACK); its sends are dropped.
  bool gone() const;

 private:
  Kind kind_;
  std::unique_ptr<Client> client_;
};

// What an input does with each MIDI packet it receives (runs on the MIDI
// back-end's receive thread, on JACK the process thread). The JACK input
// also calls it with an empty packet once per cycle, so that what a handler
// keeps waiting can go on.
using PacketHandler = std::function<void(std::span<const uint8_t> packet)>;

// The open MIDI input: the program's virtual destination, or an input port
// connected to a chosen source. It owns the packet handler; closing it stops
// the deliveries before the handler is freed.
class MidiInLink {
 public:
  enum class Kind { Virtual, Port };
  struct Client;

  explicit MidiInLink(Kind kind, std::unique_ptr<Client> client);
  MidiInLink(MidiInLink&&) noexcept;
  MidiInLink& operator=(MidiInLink&&) noexcept;
  ~MidiInLink();

  Kind kind() const { return kind_; }

  // The port went away with its server (JACK).
  bool gone() const;

 private:
  Kind kind_;
  std::unique_ptr<Client> client_;
};

// The names of the system's MIDI destinations (ports one can send to) and
// sources (ports one can receive from), in the back-end's order, without
// unreadable names and without the program's own ports.
Result<std::vector<std::string>> destination_names();
Result<std::vector<std::string>> source_names();

// Opens a MIDI output: the virtual source for the virtual-port label, else the
// first destination whose name equals `name`.
Result<MidiOutLink> connect(std::string_view name);

// Opens a MIDI input whose packets go to `handler`: the virtual destination for
// the virtual-port label, else an input port connected to the first source
// whose name equals `name`.
Result<MidiInLink> listen(std::string_view name, PacketHandler handler);

}  // namespace lumerand
