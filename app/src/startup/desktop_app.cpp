// The desktop's application handle.
#include "startup/desktop_app.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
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

namespace {

// Marks every descriptor above standard error close-on-exec, so that the
// program started again inherits none of the old one's: its JACK and other
// server connections end with the old program (a JACK client whose socket
// stays open lives on as a zombie that holds the program's port names and
// stalls the server), and no file of the replaced program folder stays open.
// Only the flag changes, so a failed execv leaves the old program working.
void close_descriptors_on_exec() {
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  // Kernels before 5.11: flag each open descriptor that /proc lists.
  DIR* listing = ::opendir("/proc/self/fd");
  if (listing == nullptr) return;
  const int own = ::dirfd(listing);
  while (const dirent* entry = ::readdir(listing)) {
    const int fd = std::atoi(entry->d_name);
    if (fd <= 2 || fd == own) continue;
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
  ::closedir(listing);
}

}  // namespace

void DesktopApp::before_restart(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  before_restart_ = std::move(hook);
}

void DesktopApp::restart() {
  std::string executable = "/proc/self/exe";
  std::function<void()> hook;
  {
    std::lock_guard lock(mutex_);
    if (updater_) executable = updater_->executable().string();
    hook = before_restart_;
  }
  if (hook) hook();
  std::vector<char*> args;
  for (std::string& arg : argv_) args.push_back(arg.data());
  args.push_back(nullptr);
  std::fflush(nullptr);
  close_descriptors_on_exec();
  ::execv(executable.c_str(), args.data());
  // execv returns only on failure; the old program cannot go on as if nothing
  // happened after its folder was replaced, so it ends with the reason.
  std::fprintf(stderr, "restart: %s: %s\n", executable.c_str(), std::strerror(errno));
  std::_Exit(101);
}

}  // namespace lumerand
