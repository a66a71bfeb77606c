// The interface commands and what they are built from: the InterfaceInfo of
// the current settings and status, interface_info, interface_set, and the
// restoring of the saved settings at start-up. The commands answer with the
// compact JSON text of an InterfaceInfo and never fail.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "interface/config.hpp"
#include "interface/records.hpp"
#include "result.hpp"

namespace lumerand {
struct Shared;
}

namespace lumerand::interface {

// The settings and the status (copied one after the other, never under both
// locks), `devices`, and the port and input lists. The channel counts are the
// status's while the interface runs; otherwise those of the first device in
// `devices` named like the settings' device (0 and 0 when none is).
InterfaceInfo interface_info_now(Shared& shared, std::vector<DeviceInfo> devices);

// The device list and interface_info_now.
Result<std::string> interface_info(Shared& shared);

// How interface_set waits for the interface thread to publish a status: it
// checks the status generation, then sleeps `poll`, at most `polls` times.
struct StatusWait {
  std::chrono::milliseconds poll{50};
  int polls = 60;
};

// Saves the settings to `settings_file` (when there is one; a failure is
// ignored), stores them in Shared, sends them to the interface thread, waits
// until the thread publishes a status or the wait runs out, then answers
// interface_info_now with a fresh device list.
Result<std::string> interface_set(Shared& shared, const Config& config,
                                  const std::optional<std::filesystem::path>& settings_file, StatusWait wait = {});

// Start-up: removes the temporaries that killed writes left in the folder of
// `settings_file` (the kit's remove_stale_temporaries); then, when the file
// holds settings, stores them in Shared and sends them to the interface
// thread, and otherwise changes nothing. Silent.
void restore_settings(Shared& shared, const std::optional<std::filesystem::path>& settings_file);

}  // namespace lumerand::interface
