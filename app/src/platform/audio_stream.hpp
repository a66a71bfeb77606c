// The audio stream layer: a thin adapter of RtAudio to what the interface
// thread needs. It finds a device by its exact name, works out the stream
// settings of one direction (channel count, sample rate; 32-bit float samples,
// the buffer size left to the back-end), and opens and starts output and input
// streams of interleaved 32-bit float samples whose data go to a handler.
// Closing a stream is destroying it.
//
// RtAudio exceptions and error reports never leave this layer: every failure
// comes back as one of the program's error texts below. Errors of a running
// stream are written to standard error as "interface output: " or
// "interface input: " followed by the text.
//
// A stream whose device goes away while it runs is lost, for its owner to ask
// with Stream::check_lost; the loss is also reported (device_loss.hpp), so
// the owner knows when to ask. RtAudio's error callback carries no user data, so
// its device-gone reports mark every open stream of that direction (through a
// small static registry of the open streams); a JACK stream is lost when the
// program's JACK client lost its server.
//
// Devices are found on the back-end that the audio platform layer chooses
// (platform/audio.hpp); a stream is opened on the back-end its device was
// found on: JACK streams are ports of the program's own JACK client
// (platform/jack_audio.hpp), the others RtAudio streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "result.hpp"

namespace lumerand::audio {

namespace stream_error {
inline constexpr std::string_view kNoFloat = "The interface doesn't offer 32-bit float audio";
inline constexpr std::string_view kDeviceGone =
    "The requested device is no longer available. For example, it has been unplugged.";
inline constexpr std::string_view kDirectionUnsupported = "The requested stream type is not supported by the device.";
inline constexpr std::string_view kConfigRefused = "The requested stream configuration is not supported by the device.";
inline constexpr std::string_view kInvalidArgument =
    "The requested device does not support this capability (invalid argument)";
inline constexpr std::string_view kStreamGone = "the device associated with the stream is no longer available";
inline constexpr std::string_view kBackend = "A backend-specific error has occurred: ";
}  // namespace stream_error

enum class Direction { Output, Input };

// The back-end number of a device of the program's own JACK client.
inline constexpr int kJackApi = -1;

// A device found by name, as streams are opened on it.
struct StreamDevice {
  int api = 0;         // the RtAudio back-end it belongs to, or kJackApi
  unsigned index = 0;  // its position in that back-end's list
  std::string name;
};

// The settings of a stream in one direction. Samples are 32-bit floats; the
// buffer size is always the back-end's own choice.
struct StreamConfig {
  uint16_t channels = 0;
  uint32_t sample_rate = 0;
};

// The first device that supports the direction and whose name equals `name`
// exactly; none when there is no such device or enumeration fails. Devices
// whose name cannot be read are skipped.
std::optional<StreamDevice> find_device(std::string_view name, Direction direction);

// The device's name as the back-end reports it now, or the back-end's
// description of why it cannot be read.
Result<std::string> device_name(const StreamDevice& device);

// The stream settings of the device in one direction: the device's preferred
// sample rate and, at that rate, its channel count.
Result<StreamConfig> stream_config(const StreamDevice& device, Direction direction);

// What an output stream does with each buffer: fill all its samples
// (interleaved, frame by frame). Runs on the back-end's real-time thread.
class OutputHandler {
 public:
  virtual ~OutputHandler() = default;
  virtual void fill(std::span<float> samples) noexcept = 0;
};

// What an input stream does with each buffer of samples.
class InputHandler {
 public:
  virtual ~InputHandler() = default;
  virtual void read(std::span<const float> samples) noexcept = 0;
};

// The handler of a stream, which says the stream's direction: an output
// handler makes an output stream, an input handler an input stream.
using Handler = std::variant<std::unique_ptr<OutputHandler>, std::unique_ptr<InputHandler>>;
// The same, not owned.
using HandlerRef = std::variant<OutputHandler*, InputHandler*>;

inline Direction direction_of(const Handler& handler) {
  return handler.index() == 0 ? Direction::Output : Direction::Input;
}
inline Direction direction_of(const HandlerRef& handler) {
  return handler.index() == 0 ? Direction::Output : Direction::Input;
}

// An open, started stream. Destroying it stops and closes the stream before
// its handler goes.
class Stream {
 public:
  struct Backend;

  ~Stream();
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // Builds a stream on the device with the given settings, in the
  // handler's direction, and starts it.
  static Result<std::unique_ptr<Stream>> open(const StreamDevice& device, StreamConfig config, Handler handler);

  // The stream's buffer size in frames, as the back-end chose it.
  unsigned buffer_frames() const;

  // The device the stream was opened on.
  const StreamDevice& device() const { return device_; }

  // Whether the stream's device went away while it ran (the stream has
  // stopped then). The first call that finds a loss that no error callback
  // has written yet writes its line, "interface output: " or
  // "interface input: " and kStreamGone; call it from the owner's thread.
  bool check_lost();

 private:
  Stream() = default;
  StreamDevice device_;
  std::unique_ptr<Backend> backend_;
};

// What the user is told when a running stream's device went away, in the
// program's words: on JACK, that the server stopped, so the device (named
// between curly double quotes) is no longer connected; on another back-end,
// that the device went away.
std::string lost_stream_text(const StreamDevice& device);

// The error reports of running streams: "interface output: " or
// "interface input: ", the text and a line break on standard error. Nothing
// else happens; the stream is not closed and the status stays as it was.
void on_output_error(std::string_view text);
void on_input_error(std::string_view text);

}  // namespace lumerand::audio
