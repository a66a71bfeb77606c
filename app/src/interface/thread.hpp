// The interface thread: it owns the audio interface. For every new settings
// value it closes the streams it has, opens an output stream on the named
// device (and an input stream when an input device is found), sets up a CV
// clock when asked, and publishes the outcome as Status, then increases the
// status generation on which interface_set waits. While the output stream
// runs, its callback drives the engine and the engine thread stays idle. When
// a running stream's device goes away, the thread publishes that failure too.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "interface/channel.hpp"
#include "interface/config.hpp"
#include "interface/status.hpp"
#include "platform/audio_stream.hpp"
#include "result.hpp"

namespace lumerand {
struct Shared;
}

namespace lumerand::interface {

// The open streams, the output stream first and the input stream, when there
// is one, second. Closing a stream is dropping it.
using Streams = std::vector<std::unique_ptr<audio::Stream>>;

// The first device supporting the direction whose name is `name` exactly.
std::optional<audio::StreamDevice> find(std::string_view name, audio::Direction direction);

// What one pass achieved: the streams it left open and the status to publish.
struct Opened {
  Streams streams;
  Status status;
};

// Builds the renderer and the output stream on `device` with `config`, then
// the input stream and, when the settings ask for one, the CV clock. Either
// everything found runs or nothing stays open.
Result<Opened> open(const std::shared_ptr<Shared>& shared, const Config& settings, const audio::StreamDevice& device,
                    audio::StreamConfig config);

// One pass with the given settings over the streams that are open: closes
// them, ends a CV clock, zeroes the CV inputs, opens what the settings ask
// for, and publishes the status (then increases the generation).
void apply(const std::shared_ptr<Shared>& shared, const Config& settings, Streams& streams);

// What the thread knows of the loss of its current streams.
struct LossWatch {
  bool published = false;    // the failure has been published
  int looks_since_loss = 0;  // looks since the first loss while some stream still ran

  // Some stream is lost and the failure waits for the others.
  bool waiting() const { return !published && looks_since_loss > 0; }
};

// Looks for streams whose device went away while they ran (each writes its
// error line once). Once every stream is lost (the back-end has finished
// closing them), or about a second after the first loss, the failed status is
// published the way a pass publishes, once per pass: not running, the loss in
// the program's words (audio::lost_stream_text of the first lost stream's
// device), and the rate and channel counts it ran with, so that the stopped
// interface's jacks are still known. A CV clock ends then (MIDI clock drives
// the follower again). The streams stay as they are until the next settings;
// nothing reopens by itself. True when every stream is lost.
bool watch_streams(Shared& shared, Streams& streams, LossWatch& watch);

// The thread body: one pass for the newest settings waiting; it returns when
// every sender of the channel is gone. A device loss reported by the platform
// layers (device_loss.hpp) wakes it to look at its streams (watch_streams);
// otherwise it sleeps until settings arrive.
void run(std::shared_ptr<Shared> shared, SettingsReceiver receiver);

// Creates the settings channel, starts run on a detached thread named
// "lumerand-iface" and stores the sending end in Shared.
void spawn(std::shared_ptr<Shared> shared);

}  // namespace lumerand::interface
