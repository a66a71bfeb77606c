// The audio side of the program's JACK client (jack_session.hpp): the other
// clients' audio ports as devices, and the interface's streams as ports of
// our client, "outport N" played into a device's input ports and "inport N"
// recorded from its output ports.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio_stream.hpp"
#include "platform/jack_session.hpp"
#include "result.hpp"

namespace lumerand::jack {

// A JACK client with audio ports, as a device: its name, the input ports one
// can play into (outputs) and the output ports one can record from (inputs).
struct Device {
  std::string name;
  uint32_t outputs = 0;
  uint32_t inputs = 0;
};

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

  // An output stream for an output handler, an input stream for an input
  // handler. Error texts: the audio stream layer's (audio_stream.hpp).
  static Result<std::unique_ptr<AudioStream>> open(std::string_view device, uint16_t channels, uint32_t rate,
                                                   audio::HandlerRef handler);

  // The server went away under the stream (or the client was closed).
  bool lost() const;
  unsigned buffer_frames() const;

 private:
  AudioStream() = default;
  std::shared_ptr<Session> session_;
  std::unique_ptr<StreamPorts> ports_;
};

}  // namespace lumerand::jack
