// The audio platform layer: chooses the back-end and lists its devices in the
// program's vocabulary. JACK is served by the program's own libjack client
// (platform/jack_audio.hpp); ALSA and PulseAudio by RtAudio, whose exceptions
// never leave this layer (a failure gives an empty list or nothing).
//
// The back-end is the one named by the environment variable LUMERAND_AUDIO_API
// ("jack", "alsa" or "pulse") when it is available; otherwise JACK when a JACK
// server is reachable and has a device, else the first of RtAudio's other
// compiled back-ends, in its order, that finds a device.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class RtAudio;

namespace lumerand::audio {

// The back-end: JACK through our own client, or RtAudio's back-end of this
// number (an RtAudio::Api, never its JACK one).
struct Backend {
  bool jack = false;
  int rtaudio_api = 0;
};
Backend choose_backend();

// One device as the back-end describes it. The channel counts are the largest
// the device offers in each direction (0 for none); RtAudio reports one
// channel count per direction for all of its sample formats and rates, JACK
// one port per channel at the server's rate.
struct Device {
  unsigned int id = 0;  // RtAudio's device number, valid for the RtAudio object that listed it
  std::string name;
  uint32_t outputs = 0;
  uint32_t inputs = 0;
  bool float32 = false;                // offers 32-bit float samples
  std::vector<uint32_t> sample_rates;  // the rates it offers
  uint32_t preferred_rate = 0;         // its own rate (0 when it names none)
};

// An RtAudio object on an RtAudio back-end; none when it cannot be made.
std::unique_ptr<RtAudio> open_rtaudio(int api);

// Every device of an RtAudio back-end whose description can be read, in the
// back-end's order; devices without a name are left out. Empty when the
// back-end cannot enumerate.
std::vector<Device> list_devices(RtAudio& audio);

// The devices of the chosen back-end. On JACK the list is read through the
// program's one client (opened for it when needed), never a second one; it
// is empty when no server is reachable.
std::vector<Device> list_devices();

}  // namespace lumerand::audio
