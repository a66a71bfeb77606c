// The settings file: its folder, reading, replacing it through a temporary
// file, and clearing the temporaries of writes that were killed.
#include "interface/settings_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>  // rename
#include <cstdlib>
#include <string>
#include <system_error>

#include "app_identity.hpp"
#include "vantorell/kit/read_file.hpp"

namespace lumerand::interface {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFileName = "interface.json";

// Far more than any settings take (a few hundred bytes); a larger file is
// not ours and is never read.
constexpr std::size_t kMaxSettingsBytes = std::size_t{1} << 20;

// Writes all of `text` to the open descriptor.
bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Whether `name` is `prefix` followed by the six letters or digits that
// mkstemp puts in place of "XXXXXX".
bool is_temporary_name(std::string_view name, std::string_view prefix) {
  if (name.size() != prefix.size() + 6 || name.substr(0, prefix.size()) != prefix) return false;
  for (const char c : name.substr(prefix.size())) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace

std::optional<fs::path> app_data_folder() {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  if (data_home != nullptr && fs::path(data_home).is_absolute()) return fs::path(data_home) / kAppIdentifier;
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return std::nullopt;
  return fs::path(home) / ".local" / "share" / kAppIdentifier;
}

std::optional<fs::path> interface_file() {
  const std::optional<fs::path> folder = app_data_folder();
  if (!folder) return std::nullopt;
  return interface_file_in(*folder);
}

std::optional<fs::path> interface_file_in(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error || !fs::is_directory(folder, error)) return std::nullopt;
  return folder / kFileName;
}

std::optional<Config> read_settings(const fs::path& file) {
  const vantorell::kit::FileRead read = vantorell::kit::read_regular_file(file, kMaxSettingsBytes);
  if (!read) return std::nullopt;
  Result<Config> config = Config::from_json(read.bytes);
  if (!config) return std::nullopt;
  return std::move(config).value();
}

// A temporary file of the settings is "<file name>.XXXXXX" (mkstemp's six
// letters and digits in place of the Xs) in the file's folder. Its writer
// holds an exclusive lock on it from creation until the rename, so a lock
// that can be taken marks a writer that is gone.
bool write_settings(const fs::path& file, const Config& config) {
  const std::string text = config.to_json_pretty();
  // The temporary file: the file's name with a unique ending, in its folder,
  // so that the rename never crosses file systems.
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    temporary = file.string() + ".XXXXXX";
    fd = ::mkstemp(temporary.data());
    if (fd < 0) return false;
    struct stat info {};
    // Between mkstemp and the lock a start-up may have taken it for stale.
    if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &info) != 0 || info.st_nlink == 0) {
      ::close(fd);
      fd = -1;
    }
  }
  if (fd < 0) return false;
  const bool written = write_all(fd, text) && ::fsync(fd) == 0;
  // Renamed while still locked, so the file is never stale under its
  // temporary name while this writer lives.
  const bool renamed = written && ::rename(temporary.c_str(), file.c_str()) == 0;
  if (!renamed) ::unlink(temporary.c_str());
  ::close(fd);  // the text was flushed already; the lock goes with the descriptor
  return renamed;
}

void remove_stale_temporaries(const fs::path& file) {
  const std::string prefix = file.filename().string() + ".";
  const int folder = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return;
  DIR* entries = ::fdopendir(folder);
  if (entries == nullptr) {
    ::close(folder);
    return;
  }
  while (const dirent* entry = ::readdir(entries)) {
    const std::string_view name = entry->d_name;
    if (!is_temporary_name(name, prefix)) continue;
    // Opened without following a link and without waiting; only a regular
    // file of this user whose writer no longer holds its lock goes.
    const int fd = ::openat(folder, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat opened {};
    struct stat named {};
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(folder, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened.st_dev &&
        named.st_ino == opened.st_ino) {
      ::unlinkat(folder, entry->d_name, 0);
    }
    ::close(fd);
  }
  ::closedir(entries);  // closes `folder` too
}

}  // namespace lumerand::interface
