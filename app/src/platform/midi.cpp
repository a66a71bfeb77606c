// RtMidi behind the program's MIDI vocabulary. Every RtMidi call runs inside a
// try block, and RtMidi's error reports are captured by an error callback
// rather than thrown or printed, so each step of opening a port can be mapped
// to the program's own error text. The JACK back-end is the program's own
// JACK client (platform/jack_midi.hpp), never RtMidi's.
#include "platform/midi.hpp"
#include "platform/client_lock.hpp"
#include "platform/jack_midi.hpp"

#include <RtMidi.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <type_traits>

namespace lumerand {

namespace {

// What RtMidi reported during the current operation. Filled by the error
// callback on the thread that calls RtMidi; it allocates nothing.
struct ErrorLog {
  bool failed = false;
  bool connection = false;  // the report was about making a port connection

  void clear() { *this = {}; }
};

void record_error(RtMidiError::Type type, const std::string& text, void* user) {
  if (type == RtMidiError::DEBUG_WARNING) return;
  auto* log = static_cast<ErrorLog*>(user);
  log->failed = true;
  if (text.find("connection") != std::string::npos) log->connection = true;
}

// Runs one RtMidi call and says whether it went through: neither thrown nor
// reported to the error callback.
template <class Call>
bool attempt(ErrorLog& log, Call&& call) {
  log.clear();
  try {
    call();
  } catch (const RtMidiError& error) {
    log.failed = true;
    if (error.getMessage().find("connection") != std::string::npos) log.connection = true;
  } catch (...) {
    log.failed = true;
  }
  return !log.failed;
}

std::vector<RtMidi::Api> compiled_apis() {
  std::vector<RtMidi::Api> apis;
  RtMidi::getCompiledApi(apis);
  std::erase(apis, RtMidi::RTMIDI_DUMMY);
  return apis;
}

// The back-end LUMERAND_MIDI_API chooses: one it names ("jack" or "alsa")
// that this build has. Any other value, or a back-end the build lacks,
// chooses nothing.
std::optional<RtMidi::Api> api_chosen_by_variable() {
  const char* chosen = std::getenv("LUMERAND_MIDI_API");
  if (chosen == nullptr) return std::nullopt;
  const std::string_view name = chosen;
  const std::optional<RtMidi::Api> api = name == "jack"   ? std::optional(RtMidi::UNIX_JACK)
                                         : name == "alsa" ? std::optional(RtMidi::LINUX_ALSA)
                                                          : std::nullopt;
  const std::vector<RtMidi::Api> apis = compiled_apis();
  if (api && std::find(apis.begin(), apis.end(), *api) != apis.end()) return api;
  return std::nullopt;
}

// The back-ends to try, in order: the one LUMERAND_MIDI_API chooses, else
// RtMidi's compiled back-ends in RtMidi's order.
std::vector<RtMidi::Api> candidate_apis() {
  if (const std::optional<RtMidi::Api> api = api_chosen_by_variable()) return {*api};
  return compiled_apis();
}

// Where the ALSA sequencer is reached; missing where its kernel module is
// not loaded, as in most containers.
constexpr const char* kAlsaSequencer = "/dev/snd/seq";

// Why no client could be made on any of the back-ends tried: the client
// error, then which MIDI systems were tried and what each lacks, what to do,
// and that the refresh button lists the ports once there is MIDI (the page
// lists them again only when asked).
std::string no_midi_text(const std::vector<RtMidi::Api>& tried) {
  std::string text(midi_error::kNoClient);
  const bool alsa = std::find(tried.begin(), tried.end(), RtMidi::LINUX_ALSA) != tried.end();
  const bool jack = std::find(tried.begin(), tried.end(), RtMidi::UNIX_JACK) != tried.end();
  if (!alsa && !jack) return text;
  const std::string sequencer = kAlsaSequencer;
  const bool no_sequencer = access(kAlsaSequencer, F_OK) != 0;
  // The variable, named only when it chose the back-end: a value it does
  // not take leaves the usual order, which it then had no part in.
  const std::string chosen =
      api_chosen_by_variable() ? " (LUMERAND_MIDI_API=" + std::string(std::getenv("LUMERAND_MIDI_API")) + ")" : "";
  if (alsa && jack) {
    text += no_sequencer ? ": there is no ALSA sequencer (" + sequencer + " is missing)"
                         : ": the ALSA sequencer (" + sequencer + ") could not be opened";
    text += " and no JACK server is running. Start a JACK server or ";
    text += no_sequencer ? "load the ALSA sequencer (sudo modprobe snd-seq)" : "make sure you may open " + sequencer;
  } else if (jack) {
    text += ": MIDI goes through JACK" + chosen + " and no JACK server is running. Start one";
  } else {
    text += ": MIDI goes through the ALSA sequencer" + chosen;
    text += no_sequencer ? " and there is none (" + sequencer + " is missing). Load it (sudo modprobe snd-seq)"
                         : " and it could not be opened. Make sure you may open " + sequencer;
  }
  text += ", then press the refresh button beside \u201cSend to\u201d to list the MIDI ports again.";
  return text;
}

}  // namespace

// What an open output or input holds: the RtMidi port (the ALSA sequencer)
// or the JACK client's port, and the error reports of RtMidi's calls.
template <class Rt, class Jack>
struct LinkClient {
  ErrorLog log;
  // Declared before `midi` and `jack`: the port is closed (and its
  // deliveries stopped) before the input's handler is destroyed. Outputs
  // leave it empty.
  PacketHandler handler;
  std::unique_ptr<Rt> midi;
  std::unique_ptr<Jack> jack;

  ~LinkClient() {
    const ClientLockGuard client_guard(client_lock());
    midi.reset();
    jack.reset();
  }

  void open(RtMidi::Api api) { midi = std::make_unique<Rt>(api, std::string(kMidiClientName)); }
};

struct MidiOutLink::Client : LinkClient<RtMidiOut, jack::MidiOut> {
  // The JACK client's output port, to `chosen` (none: the virtual port).
  Result<std::unique_ptr<jack::MidiOut>> open_jack(std::optional<std::string_view> chosen) {
    return jack::MidiOut::open(chosen);
  }
};

struct MidiInLink::Client : LinkClient<RtMidiIn, jack::MidiIn> {
  // The JACK client's input port, from `chosen` (none: the virtual port),
  // with its own copy of the handler.
  Result<std::unique_ptr<jack::MidiIn>> open_jack(std::optional<std::string_view> chosen) {
    return jack::MidiIn::open(chosen, handler);
  }
};

namespace {

// RtMidi's input callback: each delivered message is one packet.
void deliver(double, std::vector<unsigned char>* message, void* user) {
  auto* client = static_cast<MidiInLink::Client*>(user);
  if (message != nullptr && client->handler) {
    client->handler(std::span<const uint8_t>(message->data(), message->size()));
  }
}

// Creates a MIDI client named "Vantorell Lumerand" on the first back-end that
// works. `prepared` already holds what the back-end's threads may read (the
// input's handler), so that it is in place before any such thread starts.
// A JACK client that cannot reach its server only warns while it is made; it
// tries again, and reports through the error callback, when asked for ports.
template <class ClientT>
Result<std::unique_ptr<ClientT>> client(std::unique_ptr<ClientT> prepared,
                                        const std::vector<RtMidi::Api>& apis) {
  for (RtMidi::Api api : apis) {
    try {
      prepared->log.clear();
      prepared->open(api);
      prepared->midi->setErrorCallback(record_error, &prepared->log);
      prepared->midi->getPortCount();
      if (!prepared->log.failed) return prepared;
    } catch (...) {
      // This back-end cannot serve; the next one of the list is tried.
    }
    prepared->midi.reset();
  }
  return Error{std::string(midi_error::kNoClient)};
}

// The names of the ports a client sees, unreadable names included as "".
template <class Midi>
std::vector<std::string> port_names(Midi& midi) {
  std::vector<std::string> names;
  const unsigned count = midi.getPortCount();
  for (unsigned i = 0; i < count; ++i) names.push_back(midi.getPortName(i));
  return names;
}

// The index of the first port named exactly `name`.
template <class Midi>
std::optional<unsigned> find_port(Midi& midi, std::string_view name) {
  const std::vector<std::string> names = port_names(midi);
  for (unsigned i = 0; i < names.size(); ++i) {
    if (!names[i].empty() && names[i] == name) return i;
  }
  return std::nullopt;
}

// The port names on the first back-end, in the usual order, whose client can
// be made.
template <class ClientT>
Result<std::vector<std::string>> listed_names(audio::Direction direction) {
  const ClientLockGuard client_guard(client_lock());
  const std::vector<RtMidi::Api> apis = candidate_apis();
  for (RtMidi::Api api : apis) {
    if (api == RtMidi::UNIX_JACK) {
      if (std::optional<std::vector<std::string>> names = jack::midi_port_names(direction)) return *names;
      continue;
    }
    auto made = client(std::make_unique<ClientT>(), {api});
    if (!made) continue;
    ClientT& c = *made.value();
    std::vector<std::string> names;
    try {
      for (std::string& name : port_names(*c.midi)) {
        if (!name.empty() && !is_own_port(name)) names.push_back(std::move(name));
      }
    } catch (...) {
      // A back-end that fails half-way through the list gives what it had.
    }
    return names;
  }
  return Error{no_midi_text(apis)};
}

}  // namespace

std::string lost_port_text(std::string_view name) {
  return "The JACK server stopped, so \u201c" + std::string(name) + "\u201d is no longer connected";
}

bool is_own_port(std::string_view name) {
  const std::string_view client_part = name.substr(0, name.find(':'));
  if (client_part == kMidiClientName) return true;
  if (!client_part.starts_with(kMidiClientName)) return false;
  const std::string_view suffix = client_part.substr(kMidiClientName.size());
  return suffix.size() > 1 && suffix[0] == '-' &&
         std::all_of(suffix.begin() + 1, suffix.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

MidiOutLink::MidiOutLink(Kind kind, std::unique_ptr<Client> client) : kind_(kind), client_(std::move(client)) {}
MidiOutLink::MidiOutLink(MidiOutLink&&) noexcept = default;
MidiOutLink& MidiOutLink::operator=(MidiOutLink&&) noexcept = default;
MidiOutLink::~MidiOutLink() = default;

void MidiOutLink::send(const uint8_t* bytes, std::size_t size, double time) noexcept {
  if (!client_) return;
  if (client_->jack) {
    client_->jack->send(bytes, size, time);
    return;
  }
  if (!client_->midi) return;
  try {
    client_->midi->sendMessage(bytes, size);
  } catch (...) {
    // A send that fails is ignored; the next one is tried as usual.
  }
}

bool MidiOutLink::gone() const { return client_ && client_->jack && client_->jack->gone(); }

MidiInLink::MidiInLink(Kind kind, std::unique_ptr<Client> client) : kind_(kind), client_(std::move(client)) {}
MidiInLink::MidiInLink(MidiInLink&&) noexcept = default;
MidiInLink& MidiInLink::operator=(MidiInLink&&) noexcept = default;
MidiInLink::~MidiInLink() = default;

bool MidiInLink::gone() const { return client_ && client_->jack && client_->jack->gone(); }

Result<std::vector<std::string>> destination_names() {
  return listed_names<MidiOutLink::Client>(audio::Direction::Output);
}
Result<std::vector<std::string>> source_names() { return listed_names<MidiInLink::Client>(audio::Direction::Input); }

namespace {

template <class Link>
constexpr audio::Direction direction_of_link = std::is_same_v<Link, MidiOutLink> ? audio::Direction::Output
                                                                                  : audio::Direction::Input;

// An output or input on RtMidi (the ALSA sequencer) for a client that is made.
template <class Link>
Result<Link> open_on_rtmidi(std::string_view name, std::unique_ptr<typename Link::Client> c) {
  constexpr bool output = direction_of_link<Link> == audio::Direction::Output;
  if constexpr (!output) {
    try {
      // Clock and system-exclusive messages reach the receive handling, which
      // drops what it does not want itself.
      c->midi->ignoreTypes(false, false, false);
      c->midi->setCallback(deliver, c.get());
    } catch (...) {
      return Error{std::string(midi_error::kInputPort)};
    }
  }

  if (name == kVirtualPortLabel) {
    if (!attempt(c->log, [&] { c->midi->openVirtualPort(std::string(kMidiClientName)); })) {
      return Error{std::string(output ? midi_error::kVirtualSource : midi_error::kInputPort)};
    }
    return Link(Link::Kind::Virtual, std::move(c));
  }

  std::optional<unsigned> index;
  try {
    index = find_port(*c->midi, name);
  } catch (...) {
    // A port list that cannot be read finds no port: answered as not connected below.
  }
  if (!index) return Error{std::string(name) + std::string(midi_error::kNotConnected)};

  // RtMidi makes the port and its connection in one call; the ALSA back-end
  // reports a failed input connection apart from a failed port ("making port
  // connection").
  if (!attempt(c->log, [&] { c->midi->openPort(*index, std::string(output ? kOutputPortName : kInputPortName)); })) {
    if (output) return Error{std::string(midi_error::kOutputPort)};
    return Error{std::string(c->log.connection ? midi_error::kConnectInput : midi_error::kInputPort)};
  }
  return Link(Link::Kind::Port, std::move(c));
}

// Opens an output or input on the first back-end, in the usual order, whose
// client can be made. `prepare` makes a client record holding what the
// back-end's threads may read (the input's handler), one for each try.
template <class Link, class Prepare>
Result<Link> open_link(std::string_view name, Prepare prepare) {
  const ClientLockGuard client_guard(client_lock());
  const bool virtual_port = name == kVirtualPortLabel;
  const std::vector<RtMidi::Api> apis = candidate_apis();
  for (RtMidi::Api api : apis) {
    std::unique_ptr<typename Link::Client> prepared = prepare();
    if (api == RtMidi::UNIX_JACK) {
      auto jack = prepared->open_jack(virtual_port ? std::nullopt : std::optional(name));
      if (!jack && jack.error() == midi_error::kNoClient) continue;
      if (!jack) return Error{jack.error()};
      prepared->jack = std::move(jack.value());
      return Link(virtual_port ? Link::Kind::Virtual : Link::Kind::Port, std::move(prepared));
    }
    auto made = client(std::move(prepared), {api});
    if (made) return open_on_rtmidi<Link>(name, std::move(made.value()));
  }
  return Error{no_midi_text(apis)};
}

}  // namespace

Result<MidiOutLink> connect(std::string_view name) {
  return open_link<MidiOutLink>(name, [] { return std::make_unique<MidiOutLink::Client>(); });
}

Result<MidiInLink> listen(std::string_view name, PacketHandler handler) {
  return open_link<MidiInLink>(name, [&] {
    auto prepared = std::make_unique<MidiInLink::Client>();
    prepared->handler = handler;
    return prepared;
  });
}

}  // namespace lumerand
