// RtAudio back-end choice and device enumeration.
#include "platform/audio.hpp"
#include "platform/audio_stream.hpp"
#include "platform/client_lock.hpp"
#include "platform/midi.hpp"

#include <rtaudio/RtAudio.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace lumerand::audio {

namespace {

// The back-end named by LUMERAND_AUDIO_API when it is compiled in, else
// UNSPECIFIED (RtAudio chooses).
RtAudio::Api chosen_api() {
  const char* chosen = std::getenv("LUMERAND_AUDIO_API");
  if (chosen == nullptr) return RtAudio::UNSPECIFIED;
  const std::string_view name = chosen;
  if (name != "jack" && name != "alsa" && name != "pulse") return RtAudio::UNSPECIFIED;
  std::vector<RtAudio::Api> compiled;
  RtAudio::getCompiledApi(compiled);
  const RtAudio::Api api = RtAudio::getCompiledApiByName(std::string(name));
  return std::find(compiled.begin(), compiled.end(), api) != compiled.end() ? api : RtAudio::UNSPECIFIED;
}

}  // namespace

std::unique_ptr<RtAudio> open_backend() {
  const ClientLockGuard client_guard(client_lock());
  try {
    auto audio = std::make_unique<RtAudio>(chosen_api());
    audio->showWarnings(false);
    return audio;
  } catch (...) {
    return nullptr;
  }
}

std::vector<Device> list_devices(RtAudio& audio) {
  const ClientLockGuard client_guard(client_lock());
  std::vector<Device> devices;
  unsigned int count = 0;
  try {
    count = audio.getDeviceCount();
  } catch (...) {
    return devices;
  }
  for (unsigned int id = 0; id < count; ++id) {
    try {
      const RtAudio::DeviceInfo info = audio.getDeviceInfo(id);
      // The program's own streams show up as JACK clients; choosing one would
      // connect the program to itself.
      if (info.name.empty() || is_own_port(info.name)) continue;
      Device device;
      device.id = id;
      device.name = info.name;
      if (info.probed) {
        device.outputs = info.outputChannels;
        device.inputs = info.inputChannels;
        device.float32 = (info.nativeFormats & RTAUDIO_FLOAT32) != 0;
        device.sample_rates.assign(info.sampleRates.begin(), info.sampleRates.end());
        device.preferred_rate = info.preferredSampleRate;
      }
      devices.push_back(std::move(device));
    } catch (...) {
      // A device that cannot be described is left out.
    }
  }
  return devices;
}

std::vector<Device> list_devices() {
  // Listing opens a client of the back-end: not while RtAudio's JACK back-end
  // still closes streams of a server that went away (libjack can deadlock).
  // The list is empty then, as when no server runs.
  if (back_end_closing_streams()) return {};
  const ClientLockGuard client_guard(client_lock());
  const std::unique_ptr<RtAudio> audio = open_backend();
  if (!audio) return {};
  return list_devices(*audio);
}

}  // namespace lumerand::audio
