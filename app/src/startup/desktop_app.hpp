// DesktopApp: the application handle the commands get on the desktop: the
// user's folders, the self-update facility once the setup hook registered
// it, and restarting the program.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app_handle.hpp"

namespace lumerand {

class DesktopApp final : public AppHandle {
 public:
  // `argv` is kept to start the program again with the same arguments.
  explicit DesktopApp(std::vector<std::string> argv);

  Result<std::filesystem::path> document_dir() const override;
  Result<std::filesystem::path> app_data_dir() const override;
  Result<std::shared_ptr<updates::Updater>> updater() const override;
  // Replaces the process with the program's executable (the one the updater
  // installs into, else this process's own), with the same arguments, after
  // the hook set by before_restart (it lets go of MIDI and the JACK client).
  [[noreturn]] void restart() override;

  void register_updater(std::shared_ptr<updates::Updater> updater);
  void before_restart(std::function<void()> hook);

 private:
  std::vector<std::string> argv_;
  mutable std::mutex mutex_;
  std::shared_ptr<updates::Updater> updater_;
  std::function<void()> before_restart_;
};

}  // namespace lumerand
