// The audio platform layer: a thin adapter of RtAudio (JACK, ALSA or
// PulseAudio) to the program's vocabulary. RtAudio exceptions never leave
// this layer; a failure gives an empty list or nothing.
//
// The back-end is the one named by the environment variable LUMERAND_AUDIO_API
// ("jack", "alsa" or "pulse") when RtAudio was built with it; otherwise
// RtAudio's own choice (the first of its compiled back-ends, in its order,
// that finds a device).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class RtAudio;

namespace lumerand::audio {

// One device as the back-end describes it. The channel counts are the largest
// the device offers in each direction (0 for none); RtAudio reports one
// channel count per direction for all of its sample formats and rates.
struct Device {
  unsigned int id = 0;  // RtAudio's device number, valid for the RtAudio object that listed it
  std::string name;
  uint32_t outputs = 0;
  uint32_t inputs = 0;
  bool float32 = false;                // offers 32-bit float samples
  std::vector<uint32_t> sample_rates;  // the rates it offers
  uint32_t preferred_rate = 0;         // its own rate (0 when it names none)
};

// An RtAudio object on the chosen back-end; none when it cannot be made.
std::unique_ptr<RtAudio> open_backend();

// Every device of the back-end whose description can be read, in the
// back-end's order; devices without a name are left out. Empty when the
// back-end cannot enumerate.
std::vector<Device> list_devices(RtAudio& audio);

// The same with an RtAudio object of its own.
std::vector<Device> list_devices();

}  // namespace lumerand::audio
