// The audio devices of the system, as the page lists them.
#pragma once

#include <vector>

#include "interface/records.hpp"

namespace lumerand::interface {

// Every device with at least one output or input channel, in the audio
// layer's order, with the kind of interface its name suggests. Rebuilt on
// every call; empty when the devices cannot be enumerated. Takes no lock.
std::vector<DeviceInfo> devices();

}  // namespace lumerand::interface
