// The interface thread and the passes it makes for new settings.
#include "interface/thread.hpp"

#include <pthread.h>

#include <bit>
#include <chrono>
#include <string>
#include <thread>

#include "cv/renderer.hpp"
#include "epoch.hpp"
#include "interface/callbacks.hpp"
#include "platform/device_loss.hpp"
#include "shared.hpp"

namespace lumerand::interface {

namespace {

// The least pulses per quarter note of a CV clock.
constexpr double kLeastCvPpqn = 0.0625;

// Replaces the clock follower by the one that CV clock pulses drive: free
// running, with the settings' pulses per quarter note (at least 1/16; a value
// that is not a number counts as 1/16). Only then is the CV clock marked
// active, so MIDI clock stops reaching a follower that is ready.
void start_cv_clock(Shared& shared, const CvClock& clock) {
  const double ppqn = static_cast<double>(clock.ppqn);
  shared.clock_follower.put(ClockFollower::make(ppqn >= kLeastCvPpqn ? ppqn : kLeastCvPpqn, true));
  shared.cv_clock_active.store(true, std::memory_order_release);
}

// Ends a CV clock that was active: the plain MIDI follower takes its place.
// A follower that MIDI drives is left as it is.
void end_cv_clock(Shared& shared) {
  if (shared.cv_clock_active.exchange(false, std::memory_order_acq_rel)) {
    shared.clock_follower.put(ClockFollower::make(24, false));
  }
}

Status failed(std::string text) {
  Status status;
  status.error = std::move(text);
  return status;
}

// Steps 7 on of a pass with a device: find it, work out its output settings
// and open everything.
Result<Opened> open_device(const std::shared_ptr<Shared>& shared, const Config& settings, const std::string& name) {
  const std::optional<audio::StreamDevice> device = find(name, audio::Direction::Output);
  if (!device) return Error{name + " isn't connected"};
  const Result<audio::StreamConfig> config = audio::stream_config(*device, audio::Direction::Output);
  if (!config) return Error{config.error()};
  return open(shared, settings, *device, config.value());
}

// How often the thread looks again after a first loss while other streams
// of the pass still run, and for how many looks the failure waits for them.
constexpr std::chrono::milliseconds kLossPoll{50};
constexpr int kLossGrace = 20;

void publish(Shared& shared, Status status) {
  shared.interface_status.put(std::move(status));
  // After the status lock is released: a waiter that sees the new
  // generation reads the new status.
  shared.status_generation.fetch_add(1, std::memory_order_acq_rel);
}

}  // namespace

std::optional<audio::StreamDevice> find(std::string_view name, audio::Direction direction) {
  return audio::find_device(name, direction);
}

Result<Opened> open(const std::shared_ptr<Shared>& shared, const Config& settings, const audio::StreamDevice& device,
                    audio::StreamConfig config) {
  Renderer renderer(es5_active(settings) ? settings.es5 : std::nullopt, config.channels, config.sample_rate);
  auto output = audio::Stream::open(device, config, std::make_unique<OutputCallback>(shared, std::move(renderer)));
  if (!output) return Error{output.error()};

  Opened opened;
  opened.streams.push_back(std::move(output.value()));
  opened.status.running = true;
  opened.status.sample_rate = config.sample_rate;
  opened.status.outputs = config.channels;

  // No input device, or one without usable settings: the output runs alone.
  const std::optional<audio::StreamDevice> input_device = find(settings.input.value_or(device.name), audio::Direction::Input);
  if (!input_device) return opened;
  const Result<audio::StreamConfig> input_config = audio::stream_config(*input_device, audio::Direction::Input);
  if (!input_config) return opened;

  if (settings.clock) start_cv_clock(*shared, *settings.clock);
  Edges edges;
  edges.channels = input_config.value().channels;
  edges.period = 1.0 / static_cast<double>(input_config.value().sample_rate);
  edges.clock = settings.clock;
  auto input = audio::Stream::open(*input_device, input_config.value(),
                                   std::make_unique<InputCallback>(shared, std::move(edges)));
  // The interface runs with everything found or not at all: dropping
  // `opened` closes the output stream too. Its CV clock ends with it, so
  // that MIDI clock drives the follower while the interface does not run.
  if (!input) {
    end_cv_clock(*shared);
    return Error{input.error()};
  }
  opened.streams.push_back(std::move(input.value()));
  opened.status.inputs = input_config.value().channels;
  return opened;
}

void apply(const std::shared_ptr<Shared>& shared, const Config& settings, Streams& streams) {
  // Closed first, so the old input callback no longer writes when the CV
  // clock ends and the CV inputs start from 0.
  streams.clear();
  end_cv_clock(*shared);
  for (auto& value : shared->cv_input_values) value.store(std::bit_cast<uint32_t>(0.0f), std::memory_order_relaxed);

  Status status;  // no device: not running, no error
  if (settings.device) {
    Result<Opened> opened = open_device(shared, settings, *settings.device);
    if (opened) {
      streams = std::move(opened.value().streams);
      status = opened.value().status;
    } else {
      status = failed(opened.error());
    }
  }
  publish(*shared, std::move(status));
}

bool watch_streams(Shared& shared, Streams& streams, LossWatch& watch) {
  std::size_t lost = 0;
  const audio::Stream* first_lost = nullptr;
  for (const std::unique_ptr<audio::Stream>& stream : streams) {
    if (!stream->check_lost()) continue;
    ++lost;
    if (first_lost == nullptr) first_lost = stream.get();
  }
  if (lost == 0) return false;
  // The failure waits for the back-end to finish with the other streams of
  // the same device, for at most kLossGrace looks.
  if (!watch.published && (lost == streams.size() || ++watch.looks_since_loss >= kLossGrace)) {
    // The status it ran with, stopped: its channel counts stay, so the jacks
    // it had are still listed (and named) while its device is not.
    Status stopped = *shared.interface_status.lock();
    stopped.running = false;
    stopped.error = audio::lost_stream_text(first_lost->device());
    // No more pulses come from a stopped interface: its CV clock ends, and
    // MIDI clock from the chosen input drives the follower until the
    // settings are applied again.
    end_cv_clock(shared);
    publish(shared, std::move(stopped));
    watch.published = true;
  }
  return lost == streams.size();
}

void run(std::shared_ptr<Shared> shared, SettingsReceiver receiver) {
  // Linux allows thread names of 15 characters.
  pthread_setname_np(pthread_self(), "lumerand-iface");
  seconds_since_epoch();  // fixes the epoch if nothing has read it yet

  Streams streams;
  LossWatch watch;  // over this pass's streams
  // A device that goes away wakes the wait for settings, so the thread looks
  // at its streams at once; between losses it sleeps in the wait.
  const device_loss::Listener listener(receiver.waker());
  for (;;) {
    // While a loss waits for the other streams of its device, the thread
    // looks again every 50 ms.
    const Wake wake = watch.waiting() ? receiver.wait_for(kLossPoll) : receiver.wait();
    if (wake == Wake::End) break;
    if (wake != Wake::Value) {
      watch_streams(*shared, streams, watch);
      continue;
    }
    std::optional<Config> settings = receiver.try_receive();
    if (!settings) continue;
    // After a loss, the back-end closes the other streams of the gone device
    // on threads of its own; they are left to finish (1 s at most) before the
    // pass closes the streams itself.
    for (int wait = 0; watch.waiting() && wait < 100; ++wait) {
      if (watch_streams(*shared, streams, watch)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Only the newest of the values waiting is applied.
    while (std::optional<Config> newer = receiver.try_receive()) settings = std::move(newer);
    apply(shared, *settings, streams);
    watch = LossWatch{};
  }
  streams.clear();
}

void spawn(std::shared_ptr<Shared> shared) {
  auto [sender, receiver] = make_settings_channel();
  std::thread(run, shared, std::move(receiver)).detach();
  shared->interface_sender.put(std::move(sender));
}

}  // namespace lumerand::interface
