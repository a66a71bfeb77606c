// The device list over the audio platform layer.
#include "interface/devices.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "platform/audio.hpp"

namespace lumerand::interface {

namespace {

// Clamps instead of letting the cast wrap: 70000 channels become 65535, where a plain cast would
// give 4464.
uint16_t channel_count(uint32_t count) {
  return static_cast<uint16_t>(std::min<uint32_t>(count, std::numeric_limits<uint16_t>::max()));
}

}  // namespace

// A device with channels in just one direction stays listed, with 0 for the other; only one with
// neither is skipped.
std::vector<DeviceInfo> devices() {
  std::vector<DeviceInfo> list;
  for (const audio::Device& device : audio::list_devices()) {
    if (device.outputs == 0 && device.inputs == 0) continue;
    list.push_back({device.name, channel_count(device.outputs), channel_count(device.inputs),
                    Profile::detect(device.name)});
  }
  return list;
}

}  // namespace lumerand::interface
