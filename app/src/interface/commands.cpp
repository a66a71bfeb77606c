// interface_info, interface_set and the start-up restore of the settings.
#include "interface/commands.hpp"

#include <thread>

#include "interface/devices.hpp"
#include "interface/ports.hpp"
#include "interface/settings_file.hpp"
#include "shared.hpp"
#include "vantorell/kit/replace_file.hpp"

namespace lumerand::interface {

namespace {

// Stores the settings, then sends them: the two locks one after the other.
void store_and_send(Shared& shared, const Config& config) {
  shared.interface_config.put(config);
  auto sender = shared.interface_sender.lock();
  if (sender->has_value()) (*sender)->send(config);  // a receiver that is gone is ignored
}

}  // namespace

InterfaceInfo interface_info_now(Shared& shared, std::vector<DeviceInfo> devices) {
  InterfaceInfo info;
  info.config = *shared.interface_config.lock();
  info.status = *shared.interface_status.lock();

  // The counts of the streams that run; else those of the named device's
  // entry; else those of the status (the counts of streams that were lost,
  // so a stopped interface keeps its jacks while its device is not listed;
  // 0 after a pass that failed).
  uint32_t outputs = info.status.outputs;
  uint32_t inputs = info.status.inputs;
  if (!info.status.running && info.config.device) {
    // The input count comes from the output device's entry even when another
    // input device is named.
    for (const DeviceInfo& device : devices) {
      if (device.name == *info.config.device) {
        outputs = device.outputs;
        inputs = device.inputs;
        break;
      }
    }
  }
  info.devices = std::move(devices);
  info.ports = output_ports(info.config, outputs);
  info.inputs = input_list(info.config, inputs);
  return info;
}

Result<std::string> interface_info(Shared& shared) { return interface_info_now(shared, devices()).to_json(); }

Result<std::string> interface_set(Shared& shared, const Config& config,
                                  const std::optional<std::filesystem::path>& settings_file, StatusWait wait) {
  if (settings_file) (void)write_settings(*settings_file, config);  // a failed save is ignored

  // Noted before the settings are handed over, so that the thread's answer
  // to them cannot be missed.
  const uint64_t generation = shared.status_generation.load(std::memory_order_acquire);
  store_and_send(shared, config);

  for (int sleeps = 0; sleeps < wait.polls; ++sleeps) {
    if (shared.status_generation.load(std::memory_order_acquire) != generation) break;
    std::this_thread::sleep_for(wait.poll);
  }
  return interface_info_now(shared, devices()).to_json();
}

void restore_settings(Shared& shared, const std::optional<std::filesystem::path>& settings_file) {
  if (!settings_file) return;
  vantorell::kit::remove_stale_temporaries(settings_file->parent_path());
  const std::optional<Config> config = read_settings(*settings_file);
  if (config) store_and_send(shared, *config);
}

}  // namespace lumerand::interface
