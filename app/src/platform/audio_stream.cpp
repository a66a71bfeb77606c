// The audio stream layer: JACK devices through the program's own JACK client,
// the others through RtAudio. Every RtAudio call runs inside a try block. RtAudio throws while a stream is being built; once it is built, its
// reports go to the stream's error callback instead, so while a stream is
// being started on this thread the callback hands the text back to the
// caller rather than printing it.
#include "platform/audio_stream.hpp"
#include "platform/client_lock.hpp"
#include "platform/jack_audio.hpp"

#include <rtaudio/RtAudio.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/audio.hpp"
#include "platform/device_loss.hpp"

namespace lumerand::audio {

namespace {

// The name under which the streams appear in back-ends that name their
// clients.
constexpr const char* kStreamName = "Vantorell Lumerand";
// The loss notice of one open stream. The slots live in static storage, so a
// callback without user data (RtAudio's error callback) reaches them and none
// is ever freed under a callback; a stream takes one while it is open. Only
// atomics: the callbacks that write them run on the back-end's threads.
struct LossSlot {
  std::atomic<bool> used{false};
  std::atomic<bool> output{false};
  std::atomic<bool> lost{false};  // the stream's device went away
};

// More than the interface thread ever has open at once (two).
constexpr std::size_t kLossSlots = 16;
LossSlot loss_slots[kLossSlots];

// A free slot for a stream of this direction, reset; none when all are taken
// (that stream then has no loss notice).
LossSlot* take_loss_slot(bool output) {
  for (LossSlot& slot : loss_slots) {
    bool free = false;
    if (!slot.used.compare_exchange_strong(free, true, std::memory_order_acq_rel)) continue;
    slot.output.store(output, std::memory_order_relaxed);
    slot.lost.store(false, std::memory_order_release);
    return &slot;
  }
  return nullptr;
}

// An error callback said that a device is gone (and wrote its line): every
// open stream of that direction is marked lost. Allocates nothing.
void mark_lost(bool output) {
  for (LossSlot& slot : loss_slots) {
    if (!slot.used.load(std::memory_order_acquire) || slot.output.load(std::memory_order_relaxed) != output) continue;
    slot.lost.store(true, std::memory_order_release);
  }
}

// A quiet RtAudio on the given back-end: its warnings are not printed.
std::unique_ptr<RtAudio> make_audio(int api) {
  auto audio = std::make_unique<RtAudio>(static_cast<RtAudio::Api>(api));
  audio->showWarnings(false);
  return audio;
}

std::string backend_text(std::string_view description) {
  return std::string(stream_error::kBackend) + std::string(description);
}

// Whether a report says that the stream's device went away: the system no
// longer has the device.
bool says_device_gone(std::string_view text) { return text.find("No such device") != std::string_view::npos; }

// The program's text for a failure to build a stream.
std::string build_error_text(const RtAudioError& error) {
  switch (error.getType()) {
    case RtAudioError::INVALID_DEVICE:
    case RtAudioError::NO_DEVICES_FOUND:
      return std::string(stream_error::kDeviceGone);
    case RtAudioError::INVALID_PARAMETER:
      return std::string(stream_error::kConfigRefused);
    case RtAudioError::INVALID_USE:
      return std::string(stream_error::kInvalidArgument);
    default:
      return backend_text(error.getMessage());
  }
}

// The program's text for a failure to start a stream.
std::string start_error_text(std::string_view text) {
  if (says_device_gone(text)) return std::string(stream_error::kStreamGone);
  return backend_text(text);
}

// What a stream reported while it was being started: the first text, and
// whether any report was an error rather than a warning.
struct StartReport {
  std::optional<std::string> text;
  bool error = false;
};

// While a stream is started on this thread, its reports land here.
thread_local StartReport* start_report = nullptr;

void report(RtAudioError::Type type, const std::string& text, bool output) {
  if (type == RtAudioError::DEBUG_WARNING) return;
  if (start_report != nullptr) {
    if (!start_report->text) start_report->text = text;
    if (type != RtAudioError::WARNING) start_report->error = true;
    return;
  }
  const bool gone = says_device_gone(text);
  (output ? on_output_error : on_input_error)(gone ? stream_error::kStreamGone : std::string_view(text));
  if (gone) {
    mark_lost(output);
    device_loss::report();
  }
}

void output_error(RtAudioError::Type type, const std::string& text) { report(type, text, true); }
void input_error(RtAudioError::Type type, const std::string& text) { report(type, text, false); }

void print_report(std::string_view prefix, std::string_view text) {
  std::string line;
  line.reserve(prefix.size() + text.size() + 1);
  line.append(prefix).append(text).push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

struct Stream::Backend {
  std::unique_ptr<OutputHandler> output;
  std::unique_ptr<InputHandler> input;
  std::size_t channels = 0;
  unsigned frames = 0;
  int api = 0;                // the RtAudio back-end of the stream, or kJackApi
  LossSlot* loss = nullptr;   // none when every slot was taken
  bool loss_written = false;  // check_lost wrote the line of a lost JACK stream
  // Declared after the handlers so that they go first: the stream is closed
  // (its callbacks have ended) before the handlers are destroyed.
  std::unique_ptr<jack::AudioStream> jack;
  std::unique_ptr<RtAudio> audio;

  ~Backend() {
    const ClientLockGuard client_guard(client_lock());
    jack.reset();
    try {
      if (audio && audio->isStreamOpen()) audio->closeStream();
    } catch (...) {
      // A stream that fails to close is dropped all the same.
    }
    audio.reset();
    // Last: no callback of this stream can reach the slot any more.
    if (loss != nullptr) loss->used.store(false, std::memory_order_release);
  }

  // RtAudio's data callback: one buffer of `frames` interleaved frames.
  static int process(void* out, void* in, unsigned frames, double, RtAudioStreamStatus, void* user) {
    auto* self = static_cast<Backend*>(user);
    const std::size_t samples = static_cast<std::size_t>(frames) * self->channels;
    if (self->output && out != nullptr) self->output->fill(std::span(static_cast<float*>(out), samples));
    if (self->input && in != nullptr) self->input->read(std::span(static_cast<const float*>(in), samples));
    return 0;
  }
};

namespace {

// The JACK device at its place in the list, when it is still there.
std::optional<jack::Device> jack_device(const StreamDevice& device) {
  const std::optional<std::vector<jack::Device>> list = jack::devices();
  if (!list || device.index >= list->size() || (*list)[device.index].name != device.name) return std::nullopt;
  return (*list)[device.index];
}

}  // namespace

std::optional<StreamDevice> find_device(std::string_view name, Direction direction) {
  const ClientLockGuard client_guard(client_lock());
  const Backend backend = choose_backend();
  if (backend.jack) {
    const std::optional<std::vector<jack::Device>> list = jack::devices();
    if (!list) return std::nullopt;
    for (std::size_t i = 0; i < list->size(); ++i) {
      const jack::Device& device = (*list)[i];
      const uint32_t channels = direction == Direction::Output ? device.outputs : device.inputs;
      if (channels > 0 && device.name == name) return StreamDevice{kJackApi, static_cast<unsigned>(i), device.name};
    }
    return std::nullopt;
  }
  const std::unique_ptr<RtAudio> audio = open_rtaudio(backend.rtaudio_api);
  if (!audio) return std::nullopt;
  for (const Device& device : list_devices(*audio)) {
    const uint32_t channels = direction == Direction::Output ? device.outputs : device.inputs;
    if (channels > 0 && device.name == name) return StreamDevice{audio->getCurrentApi(), device.id, device.name};
  }
  return std::nullopt;
}

Result<std::string> device_name(const StreamDevice& device) {
  const ClientLockGuard client_guard(client_lock());
  if (device.api == kJackApi) {
    const std::optional<jack::Device> found = jack_device(device);
    if (!found) return Error{backend_text("the device is not in the list")};
    return found->name;
  }
  try {
    auto audio = make_audio(device.api);
    if (device.index >= audio->getDeviceCount()) return Error{backend_text("the device is not in the list")};
    const RtAudio::DeviceInfo info = audio->getDeviceInfo(device.index);
    if (!info.probed) return Error{backend_text("the device could not be probed")};
    return info.name;
  } catch (const RtAudioError& error) {
    return Error{backend_text(error.getMessage())};
  } catch (...) {
    return Error{backend_text("the device list could not be read")};
  }
}

Result<StreamConfig> stream_config(const StreamDevice& device, Direction direction) {
  const ClientLockGuard client_guard(client_lock());
  if (device.api == kJackApi) {
    // One port per channel, at the server's rate.
    const std::optional<jack::Device> found = jack_device(device);
    const uint32_t rate = jack::sample_rate();
    if (!found || rate == 0) return Error{std::string(stream_error::kDeviceGone)};
    const uint32_t channels = direction == Direction::Output ? found->outputs : found->inputs;
    if (channels == 0) return Error{std::string(stream_error::kDirectionUnsupported)};
    return StreamConfig{static_cast<uint16_t>(std::min<uint32_t>(channels, UINT16_MAX)), rate};
  }
  RtAudio::DeviceInfo info;
  try {
    auto audio = make_audio(device.api);
    if (device.index >= audio->getDeviceCount()) return Error{std::string(stream_error::kDeviceGone)};
    info = audio->getDeviceInfo(device.index);
  } catch (const RtAudioError& error) {
    return Error{build_error_text(error)};
  } catch (...) {
    return Error{backend_text("the device list could not be read")};
  }
  // The list moved under us or the device stopped answering: it is gone.
  if (!info.probed || info.name != device.name) return Error{std::string(stream_error::kDeviceGone)};

  // The default configuration: the preferred rate in this direction.
  const unsigned channels = direction == Direction::Output ? info.outputChannels : info.inputChannels;
  if (channels == 0) return Error{std::string(stream_error::kDirectionUnsupported)};
  const unsigned rate = info.preferredSampleRate;

  // RtAudio hands out 32-bit float samples for every native format it
  // reads; a usable configuration needs some native format and the
  // preferred rate among the device's rates.
  const bool rate_offered = std::find(info.sampleRates.begin(), info.sampleRates.end(), rate) != info.sampleRates.end();
  if (info.nativeFormats == 0 || rate == 0 || !rate_offered) return Error{std::string(stream_error::kNoFloat)};

  return StreamConfig{static_cast<uint16_t>(std::min<unsigned>(channels, UINT16_MAX)), rate};
}

namespace {

// Builds and starts a stream in one direction for an already prepared
// backend record.
Result<std::unique_ptr<Stream::Backend>> start(const StreamDevice& device, StreamConfig config, Direction direction,
                                               std::unique_ptr<Stream::Backend> backend) {
  const ClientLockGuard client_guard(client_lock());
  if (config.channels == 0) return Error{std::string(stream_error::kConfigRefused)};
  backend->channels = config.channels;
  const bool output = direction == Direction::Output;
  backend->api = device.api;
  if (device.api == kJackApi) {
    const HandlerRef handler = output ? HandlerRef(backend->output.get()) : HandlerRef(backend->input.get());
    auto jack = jack::AudioStream::open(device.name, config.channels, config.sample_rate, handler);
    if (!jack) return Error{jack.error()};
    backend->jack = std::move(jack.value());
    backend->frames = backend->jack->buffer_frames();
    return backend;
  }
  backend->loss = take_loss_slot(output);
  try {
    backend->audio = make_audio(device.api);
  } catch (...) {
    return Error{backend_text("the audio back-end could not be opened")};
  }
  RtAudio& audio = *backend->audio;

  RtAudio::StreamParameters parameters;
  parameters.deviceId = device.index;
  parameters.nChannels = config.channels;
  parameters.firstChannel = 0;
  RtAudio::StreamOptions options;
  options.streamName = kStreamName;
  unsigned frames = 0;  // the back-end's own buffer size
  try {
    if (device.index >= audio.getDeviceCount() || audio.getDeviceInfo(device.index).name != device.name) {
      return Error{std::string(stream_error::kDeviceGone)};
    }
    audio.openStream(output ? &parameters : nullptr, output ? nullptr : &parameters, RTAUDIO_FLOAT32,
                     config.sample_rate, &frames, &Stream::Backend::process, backend.get(), &options,
                     output ? output_error : input_error);
  } catch (const RtAudioError& error) {
    return Error{build_error_text(error)};
  } catch (...) {
    return Error{backend_text("the stream could not be built")};
  }
  backend->frames = frames;

  // A warning while starting is no failure as long as the stream runs.
  StartReport reported;
  start_report = &reported;
  try {
    audio.startStream();
  } catch (const RtAudioError& error) {
    reported.text = error.getMessage();
    reported.error = true;
  } catch (...) {
    reported.text = "the stream could not be started";
    reported.error = true;
  }
  start_report = nullptr;
  if (reported.error || !audio.isStreamRunning()) {
    return Error{start_error_text(reported.text.value_or("the stream did not start"))};
  }
  return backend;
}

}  // namespace

Stream::~Stream() = default;

Result<std::unique_ptr<Stream>> Stream::open(const StreamDevice& device, StreamConfig config, Handler handler) {
  auto backend = std::make_unique<Backend>();
  const Direction direction = direction_of(handler);
  if (direction == Direction::Output) {
    backend->output = std::move(std::get<std::unique_ptr<OutputHandler>>(handler));
  } else {
    backend->input = std::move(std::get<std::unique_ptr<InputHandler>>(handler));
  }
  auto started = start(device, config, direction, std::move(backend));
  if (!started) return Error{started.error()};
  std::unique_ptr<Stream> stream(new Stream());
  stream->device_ = device;
  stream->backend_ = std::move(started.value());
  return stream;
}

unsigned Stream::buffer_frames() const { return backend_->frames; }

bool Stream::check_lost() {
  Backend& b = *backend_;
  if (b.loss != nullptr && b.loss->lost.load(std::memory_order_acquire)) return true;
  // The JACK client's shutdown callback only marks the loss; the line is
  // written here, on the owner's thread.
  if (!b.jack || !b.jack->lost()) return false;
  if (!b.loss_written) {
    b.loss_written = true;
    (b.output ? on_output_error : on_input_error)(stream_error::kStreamGone);
  }
  return true;
}

std::string lost_stream_text(const StreamDevice& device) {
  const std::string name = "\u201c" + device.name + "\u201d";
  if (device.api == kJackApi) return "The JACK server stopped, so " + name + " is no longer connected";
  return name + " went away (unplugged or stopped), so it is no longer connected";
}

void on_output_error(std::string_view text) { print_report("interface output: ", text); }
void on_input_error(std::string_view text) { print_report("interface input: ", text); }

}  // namespace lumerand::audio
