// The desktop's application handle.
#include "startup/desktop_app.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "desktop_paths.hpp"
#include "updates/updater.hpp"

namespace lumerand {

DesktopApp::DesktopApp(std::vector<std::string> argv) : argv_(std::move(argv)) {}

Result<std::filesystem::path> DesktopApp::document_dir() const { return DesktopPaths::document_dir(); }

Result<std::filesystem::path> DesktopApp::app_data_dir() const { return DesktopPaths::app_data_dir(); }

Result<std::shared_ptr<updates::Updater>> DesktopApp::updater() const {
  std::lock_guard lock(mutex_);
  if (!updater_) return Error{"the updater is not registered"};
  return updater_;
}

void DesktopApp::register_updater(std::shared_ptr<updates::Updater> updater) {
  std::lock_guard lock(mutex_);
  updater_ = std::move(updater);
}

void DesktopApp::restart() {
  std::string executable = "/proc/self/exe";
  {
    std::lock_guard lock(mutex_);
    if (updater_) executable = updater_->executable().string();
  }
  std::vector<char*> args;
  for (std::string& arg : argv_) args.push_back(arg.data());
  args.push_back(nullptr);
  std::fflush(nullptr);
  ::execv(executable.c_str(), args.data());
  // execv returns only on failure; the old program cannot go on as if nothing
  // happened after its folder was replaced, so it ends with the reason.
  std::fprintf(stderr, "restart: %s: %s\n", executable.c_str(), std::strerror(errno));
  std::_Exit(101);
}

}  // namespace lumerand
