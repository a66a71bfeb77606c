// Back-end choice and device enumeration: JACK through the program's own
// client, the other back-ends through RtAudio.
#include "platform/audio.hpp"
#include "platform/client_lock.hpp"
#include "platform/jack_audio.hpp"
#include "platform/midi.hpp"

#include <rtaudio/RtAudio.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace lumerand::audio {

namespace {

// RtAudio's compiled back-ends other than its JACK one, in its order.
std::vector<RtAudio::Api> rtaudio_apis() {
  std::vector<RtAudio::Api> compiled;
  RtAudio::getCompiledApi(compiled);
  // Two entries go: JACK, because the program's own client serves it, and the dummy, which has no
  // real devices. The result can be empty, which the callers have to allow for.
  std::erase_if(compiled, [](RtAudio::Api api) { return api == RtAudio::UNIX_JACK || api == RtAudio::RTAUDIO_DUMMY; });
  return compiled;
}

// The first of them that finds a device, else the first of them.
int first_rtaudio_api_with_devices(const std::vector<RtAudio::Api>& apis) {
  for (RtAudio::Api api : apis) {
    // A back-end that can't be opened gives null, and one that throws while counting is caught
    // below; both count as having no device, so the search moves on.
    const std::unique_ptr<RtAudio> audio = open_rtaudio(api);
    try {
      if (audio && audio->getDeviceCount() > 0) return api;
    } catch (...) {
    }
  }
  return apis.empty() ? RtAudio::RTAUDIO_DUMMY : apis.front();
}

}  // namespace

Backend choose_backend() {
  const char* chosen = std::getenv("LUMERAND_AUDIO_API");
  // A string_view can't be built from a null pointer, so an unset variable becomes an empty name,
  // which matches no back-end and leads to the automatic choice.
  const std::string_view name = chosen != nullptr ? chosen : "";
  // Returned without asking whether a server is reachable; if none is, list_devices() comes back
  // empty rather than falling back to RtAudio.
  if (name == "jack") return Backend{true, 0};
  const std::vector<RtAudio::Api> apis = rtaudio_apis();
  if (name == "alsa" || name == "pulse") {
    const RtAudio::Api api = RtAudio::getCompiledApiByName(std::string(name));
    // A named back-end that isn't compiled in fails this test and falls through to the automatic
    // choice.
    if (std::find(apis.begin(), apis.end(), api) != apis.end()) return Backend{false, api};
  }
  const std::optional<std::vector<jack::Device>> jack_devices = jack::devices();
  if (jack_devices && !jack_devices->empty()) return Backend{true, 0};
  return Backend{false, first_rtaudio_api_with_devices(apis)};
}

std::unique_ptr<RtAudio> open_rtaudio(int api) {
  // find_device already holds this lock when it calls here and list_devices, so the lock has to
  // allow nesting on one thread.
  const ClientLockGuard client_guard(client_lock());
  try {
    auto audio = std::make_unique<RtAudio>(static_cast<RtAudio::Api>(api));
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
      if (info.name.empty()) continue;
      Device device;
      // The number is RtAudio's, not the place in the result: if device 1 of 0, 1 and 2 has no
      // name, the result holds ids 0 and 2.
      device.id = id;
      device.name = info.name;
      // An unprobed device stays listed by name with zero channels, so find_device never picks it.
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
  const Backend backend = choose_backend();
  if (!backend.jack) {
    const std::unique_ptr<RtAudio> audio = open_rtaudio(backend.rtaudio_api);
    if (!audio) return {};
    return list_devices(*audio);
  }
  const std::optional<std::vector<jack::Device>> jack_devices = jack::devices();
  if (!jack_devices) return {};
  const uint32_t rate = jack::sample_rate();
  std::vector<Device> devices;
  for (const jack::Device& found : *jack_devices) {
    // The id stays 0 for every JACK device; find_device uses the position in the JACK list
    // instead.
    Device device;
    device.name = found.name;
    device.outputs = found.outputs;
    device.inputs = found.inputs;
    device.float32 = true;  // JACK's audio ports carry 32-bit floats
    // A rate of 0 means none is known, so the list of rates stays empty instead of offering 0.
    if (rate != 0) device.sample_rates = {rate};
    device.preferred_rate = rate;
    devices.push_back(std::move(device));
  }
  return devices;
}

}  // namespace lumerand::audio
