// The settings file: its folder, reading, and replacing it through a
// temporary file.
#include "interface/settings_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>  // rename
#include <cstdlib>
#include <string>
#include <system_error>

#include "app_identity.hpp"

namespace lumerand::interface {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFileName = "interface.json";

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

// The whole content of a file (plain reads: a folder or an unreadable file
// is a failure, never an exception).
bool read_all(const fs::path& file, std::string& text) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[4096];
  bool ok = true;
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ok = false;
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return ok;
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
  std::string text;
  if (!read_all(file, text)) return std::nullopt;
  Result<Config> config = Config::from_json(text);
  if (!config) return std::nullopt;
  return std::move(config).value();
}

bool write_settings(const fs::path& file, const Config& config) {
  const std::string text = config.to_json_pretty();
  // The temporary file: the file's name with a unique ending, in its folder,
  // so that the rename never crosses file systems.
  std::string temporary = file.string() + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return false;
  const bool written = write_all(fd, text) && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || ::rename(temporary.c_str(), file.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace lumerand::interface
