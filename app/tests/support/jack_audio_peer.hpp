// A JACK audio client of the tests' own, written with the JACK C API: the
// other side of the program's audio streams. Its input ports record every
// sample they receive; each output port plays a constant level or a pulse
// train. The process thread reaches the recordings and the settings only
// through atomics, so it never locks or allocates.
#pragma once

#include <jack/jack.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/jack_client.hpp"

namespace lumerand::test {

class JackAudioPeer {
 public:
  // A peer whose client name starts with `name`, with `inputs` recording and
  // `outputs` playing ports; nullptr when no JACK server is reachable.
  static std::unique_ptr<JackAudioPeer> open(const std::string& name, std::size_t inputs, std::size_t outputs);

  std::string input_port(std::size_t i) const { return jack_port_name(inputs_[i].port); }
  std::string output_port(std::size_t i) const { return jack_port_name(outputs_[i].port); }

  // Connects two ports by their full names and returns once the connection
  // carries samples.
  bool connect(const std::string& source, const std::string& destination) { return jack_->connect(source, destination); }
  // Waits for two process cycles to pass.
  void settle() const { jack_->settle(); }

  uint32_t sample_rate() const { return jack_get_sample_rate(jack_->get()); }

  // Samples recorded so far on input i, and the newest `count` of them.
  uint64_t recorded(std::size_t input) const;
  std::vector<float> newest(std::size_t input, std::size_t count) const;

  // Output i plays `level` for `high` frames out of every `period` frames
  // (0 between pulses), counted from the next cycle; a period of 0 plays
  // `level` constantly.
  void play(std::size_t output, float level, uint32_t period = 0, uint32_t high = 0);

  // The full names of the audio ports of the program's clients ("Vantorell
  // Lumerand", or renamed "Vantorell Lumerand-NN") whose short name is
  // `short_name`: its output ports for JackPortIsOutput, its input ports for
  // JackPortIsInput.
  std::vector<std::string> program_ports(unsigned long flags, const std::string& short_name) const {
    return jack_->program_ports(JACK_DEFAULT_AUDIO_TYPE, flags, short_name);
  }

 private:
  JackAudioPeer() = default;
  static int process(jack_nframes_t frames, void* self);

  static constexpr std::size_t kRecordRoom = 1 << 16;

  struct Recorder {
    jack_port_t* port = nullptr;
    std::unique_ptr<std::atomic<float>[]> samples{new std::atomic<float>[kRecordRoom]};
    std::atomic<uint64_t> count{0};
  };
  struct Player {
    jack_port_t* port = nullptr;
    std::atomic<float> level{0};
    std::atomic<uint32_t> period{0};
    std::atomic<uint32_t> high{0};
    std::atomic<uint64_t> restart{0};  // increased by play: the pulse train starts again
    uint64_t seen_restart = 0;         // process thread only
    uint64_t frame = 0;                // process thread only
  };

  std::vector<Recorder> inputs_;
  std::vector<Player> outputs_;
  std::unique_ptr<JackClient> jack_;  // last: deactivated before the rest goes
};

}  // namespace lumerand::test
