// Engine commands and the live readout.
#include "engine_commands.hpp"

#include <algorithm>
#include <bit>
#include <optional>
#include <vector>

#include "driver.hpp"
#include "epoch.hpp"
#include "json/writer.hpp"
#include "shared.hpp"

namespace lumerand {

namespace {

template <class Numbers>
void write_floats(json::Writer& out, std::string_view key, const Numbers& values) {
  out.member(key, [&] {
    out.begin_array();
    for (const float value : values) out.number(value);
    out.end_array();
  });
}


}  // namespace

Result<std::string> set_patch(Shared& shared, std::string_view text) {
  // Read before any lock is taken, so a long patch delays no other thread.
  // The installation is prepared here too, so the stepping threads only
  // swap it in.
  Result<Patch> patch = Patch::from_json(text);
  if (!patch) return Error{patch.error()};
  post_patch(shared, std::move(patch).value());
  return std::string("null");
}

Result<std::string> restart(Shared& shared) {
  shared.restart_requested.store(true, std::memory_order_release);
  return std::string("null");
}

Result<std::string> live_values(Shared& shared) {
  const LiveValues live = *shared.live_readout.lock();

  // The frames are copied out and the list keeps its room, so the stepping
  // threads never grow it.
  std::vector<float> trace;
  {
    auto taken = shared.trace_buffer.lock();
    trace.assign(taken->begin(), taken->end());
    taken->clear();
  }

  std::optional<float> clock;
  bool clock_playing = false;
  std::array<float, kCvInputCount> cv_inputs{};
  std::size_t cv_count = 0;
  {
    auto follower = shared.clock_follower.lock();
    const ClockInfo followed = followed_clock(*follower, seconds_since_epoch());
    clock = followed.tempo;
    clock_playing = followed.beats.has_value();  // fresh and playing
    // Only a running interface has inputs to read: a stopped one keeps the
    // count it ran with (for its jacks), not its values.
    uint16_t inputs = 0;
    {
      const auto status = shared.interface_status.lock();
      if (status->running) inputs = status->inputs;
    }
    cv_count = std::min<std::size_t>(inputs, kCvInputCount);
    for (std::size_t k = 0; k < cv_count; ++k) {
      cv_inputs[k] = std::bit_cast<float>(shared.cv_input_values[k].load(std::memory_order_relaxed));
    }
  }

  json::Writer out;
  // Room for the usual answer: about 8 bytes per number.
  out.reserve(8 * (live.sources.size() + live.outputs.size() + trace.size() + cv_count) + 128);
  out.begin_object();
  write_floats(out, "sources", live.sources);
  write_floats(out, "outputs", live.outputs);
  write_floats(out, "trace", trace);
  out.member("clock", [&] { out.value_or_null(clock, [&](float tempo) { out.number(tempo); }); });
  out.member("clock_playing", clock_playing);
  write_floats(out, "cv_inputs", std::span<const float>(cv_inputs.data(), cv_count));
  out.member("beat", live.beat);
  out.member("devices", device_news(shared));
  out.end_object();
  return out.take();
}

Result<std::string> engine_state(Shared& shared) {
  wait_for_default_midi(shared);
  std::optional<std::string> output;
  std::optional<std::string> input;
  std::optional<std::string> output_error;
  std::optional<std::string> input_error;
  {
    // A port that went away with its JACK server keeps its name, and says so.
    auto out = shared.midi_out.lock();
    if (out->has_value()) {
      output = (*out)->name;
      if ((*out)->link.gone()) output_error = lost_port_text((*out)->name);
    }
    auto in = shared.midi_in.lock();
    if (in->has_value()) {
      input = (*in)->name;
      const Result<MidiInLink>& link = (*in)->link;
      if (!link) input_error = link.error();
      else if (link.value().gone()) input_error = lost_port_text((*in)->name);
    }
  }

  json::Writer json;
  json.begin_object();
  json.member("output", output);
  json.member("input", input);
  json.member("output_error", output_error);
  json.member("input_error", input_error);
  json.end_object();
  return json.take();
}

}  // namespace lumerand
