// The JACK client's devices and audio streams, and their part of a cycle.
#include "platform/jack_audio.hpp"

#include <jack/jack.h>

#include <algorithm>
#include <atomic>

#include "platform/client_lock.hpp"

namespace lumerand::jack {

// The ports of one audio stream and what its cycles need, made before the
// stream is hooked into the process callback.
struct StreamPorts {
  std::vector<jack_port_t*> ports;
  std::vector<float*> buffers;     // the ports' buffers of the current cycle
  std::vector<float> interleaved;  // kChunkFrames frames
  audio::HandlerRef handler;
};

namespace {

// The frames handed to a stream's handler at once; a longer period is
// handed over in several runs.
constexpr std::size_t kChunkFrames = 4096;

// The device's audio ports of one direction, in order.
std::vector<std::string> device_ports(jack_client_t* client, std::string_view device, unsigned long flags) {
  std::vector<std::string> found;
  for (std::string& name : port_names(client, JACK_DEFAULT_AUDIO_TYPE, flags)) {
    if (name.find(':') != std::string::npos && client_part(name) == device) found.push_back(std::move(name));
  }
  return found;
}

std::string backend_text(std::string_view text) { return std::string(audio::stream_error::kBackend) + std::string(text); }

void unregister_ports(jack_client_t* client, const std::vector<jack_port_t*>& ports) {
  for (jack_port_t* port : ports) jack_port_unregister(client, port);
}

// Builds and connects the ports of a stream of one direction.
Result<std::unique_ptr<StreamPorts>> open_ports(Session& session, std::string_view device, audio::Direction direction,
                                                uint16_t channels, uint32_t rate) {
  if (channels == 0) return Error{std::string(audio::stream_error::kConfigRefused)};
  if (static_cast<double>(rate) != session.rate) {
    return Error{backend_text("the JACK server runs at " + std::to_string(static_cast<uint32_t>(session.rate)) +
                              " Hz, not at " + std::to_string(rate) + " Hz")};
  }
  const bool output = direction == audio::Direction::Output;
  // We play into the device's input ports and record from its output ports.
  const std::vector<std::string> theirs = device_ports(session.client, device, output ? JackPortIsInput : JackPortIsOutput);
  if (theirs.empty()) return Error{std::string(audio::stream_error::kDeviceGone)};
  std::atomic<StreamPorts*>& slot = output ? session.output : session.input;
  if (slot.load() != nullptr) return Error{backend_text("the JACK client already runs a stream in that direction")};

  const std::string kind = output ? "output" : "input";
  auto stream = std::make_unique<StreamPorts>();
  for (uint16_t c = 0; c < channels; ++c) {
    const std::string name = (output ? "outport " : "inport ") + std::to_string(c);
    jack_port_t* port = jack_port_register(session.client, name.c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                           output ? JackPortIsOutput : JackPortIsInput, 0);
    if (port == nullptr) {
      unregister_ports(session.client, stream->ports);
      return Error{backend_text("error registering " + kind + " ports")};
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
      return Error{backend_text("error connecting " + kind + " ports")};
    }
  }
  return stream;
}

}  // namespace

void serve_stream(StreamPorts& stream, jack_nframes_t frames) {
  const std::size_t channels = stream.ports.size();
  for (std::size_t c = 0; c < channels; ++c) {
    stream.buffers[c] = static_cast<float*>(jack_port_get_buffer(stream.ports[c], frames));
  }
  audio::OutputHandler* const* output = std::get_if<audio::OutputHandler*>(&stream.handler);
  for (std::size_t start = 0; start < frames; start += kChunkFrames) {
    const std::size_t run = std::min<std::size_t>(kChunkFrames, frames - start);
    const std::span<float> chunk(stream.interleaved.data(), run * channels);
    if (output != nullptr) (*output)->fill(chunk);
    // Interleaved frames to the ports' buffers for an output, the other way
    // for an input.
    for (std::size_t k = 0; k < run; ++k) {
      for (std::size_t c = 0; c < channels; ++c) {
        float& ours = chunk[k * channels + c];
        float& theirs = stream.buffers[c][start + k];
        if (output != nullptr) {
          theirs = ours;
        } else {
          ours = theirs;
        }
      }
    }
    if (output == nullptr) std::get<audio::InputHandler*>(stream.handler)->read(chunk);
  }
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
  for (std::atomic<StreamPorts*>* slot : {&session_->output, &session_->input}) {
    StreamPorts* mine = ports_.get();
    slot->compare_exchange_strong(mine, nullptr);
  }
  // The ports and the buffers go only once no cycle uses them.
  wait_out_cycle(*session_);
  if (session_->alive()) unregister_ports(session_->client, ports_->ports);
}

Result<std::unique_ptr<AudioStream>> AudioStream::open(std::string_view device, uint16_t channels, uint32_t rate,
                                                       audio::HandlerRef handler) {
  const ClientLockGuard client_guard(client_lock());
  std::shared_ptr<Session> session = acquire();
  if (!session) return Error{backend_text("the JACK server is not reachable")};
  const audio::Direction direction = audio::direction_of(handler);
  Result<std::unique_ptr<StreamPorts>> ports = open_ports(*session, device, direction, channels, rate);
  if (!ports) return Error{ports.error()};
  std::unique_ptr<AudioStream> stream(new AudioStream());
  stream->session_ = std::move(session);
  stream->ports_ = std::move(ports.value());
  stream->ports_->handler = handler;
  // Hooked in last, complete.
  (direction == audio::Direction::Output ? stream->session_->output : stream->session_->input)
      .store(stream->ports_.get());
  return stream;
}

bool AudioStream::lost() const { return !session_->alive(); }

unsigned AudioStream::buffer_frames() const {
  const ClientLockGuard client_guard(client_lock());
  return session_->alive() ? jack_get_buffer_size(session_->client) : 0;
}

}  // namespace lumerand::jack
