// The device list through the program's own JACK client against the test JACK
// server (the dummy back-end with 16 playback and 16 capture channels).
#include <gtest/gtest.h>
#include <jack/jack.h>

#include <algorithm>
#include <cstdlib>

#include "interface/devices.hpp"
#include "platform/audio.hpp"

namespace lumerand::interface {
namespace {

bool jack_server_reachable() {
  jack_status_t status{};
  jack_client_t* probe = jack_client_open("lumerand-probe", JackNoStartServer, &status);
  if (probe == nullptr) return false;
  jack_client_close(probe);
  return true;
}

TEST(InterfaceDevicesJack, ListsTheServersSystemDevice) {
  setenv("LUMERAND_AUDIO_API", "jack", 1);
  if (!jack_server_reachable()) {
    GTEST_SKIP() << "no JACK server is reachable; start one with: source scripts/jack-server && jack_server_start";
  }
  const std::vector<DeviceInfo> list = devices();
  // A JACK device is the client that owns the ports: the server's own ports
  // belong to "system".
  const auto system = std::find_if(list.begin(), list.end(), [](const DeviceInfo& d) { return d.name == "system"; });
  ASSERT_NE(system, list.end()) << "devices: " << list.size();
  EXPECT_EQ(system->outputs, 16);
  EXPECT_EQ(system->inputs, 16);
  EXPECT_EQ(system->profile, Profile::Generic);
  for (const DeviceInfo& device : list) {
    EXPECT_FALSE(device.name.empty());
    EXPECT_TRUE(device.outputs > 0 || device.inputs > 0) << device.name;
  }

  // The platform layer also tells what a stream can use.
  const std::vector<audio::Device> raw = audio::list_devices();
  const auto raw_system = std::find_if(raw.begin(), raw.end(), [](const audio::Device& d) { return d.name == "system"; });
  ASSERT_NE(raw_system, raw.end());
  EXPECT_TRUE(raw_system->float32);
  EXPECT_NE(std::find(raw_system->sample_rates.begin(), raw_system->sample_rates.end(), 48000u),
            raw_system->sample_rates.end());
}

}  // namespace
}  // namespace lumerand::interface
