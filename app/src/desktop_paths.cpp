// The user's folders from the environment and the user-dirs file that the
// desktop's xdg-user-dirs tool keeps.
#include "desktop_paths.hpp"

#include <cstdlib>
#include <string>

#include "interface/settings_file.hpp"
#include "vantorell/kit/read_file.hpp"

namespace lumerand {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kUnknownPath = "unknown path";
// A user-dirs file holds a dozen short lines.
constexpr std::size_t kMaxUserDirsBytes = std::size_t{1} << 20;

std::optional<fs::path> home_folder() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return std::nullopt;
  return fs::path(home);
}

// A value of the file undone as the shell would: double quotes removed and
// backslash escapes inside them taken literally.
std::string unquote(std::string_view value) {
  if (value.size() < 2 || value.front() != '"') return std::string(value);
  std::string out;
  for (std::size_t i = 1; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '"') break;
    if (c == '\\' && i + 1 < value.size()) {
      out += value[++i];
      continue;
    }
    out += c;
  }
  return out;
}

}  // namespace

std::optional<fs::path> documents_in_user_dirs(std::string_view text, const fs::path& home) {
  constexpr std::string_view kKey = "XDG_DOCUMENTS_DIR=";
  std::optional<fs::path> found;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
    if (line.substr(0, kKey.size()) != kKey) continue;
    const std::string value = unquote(line.substr(kKey.size()));
    if (value == "$HOME") {
      found = home;
    } else if (value.rfind("$HOME/", 0) == 0) {
      found = home / value.substr(6);
    } else if (!value.empty() && value.front() == '/') {
      found = fs::path(value);
    }
  }
  return found;
}

Result<fs::path> DesktopPaths::document_dir() {
  const std::optional<fs::path> home = home_folder();
  if (!home) return Error{std::string(kUnknownPath)};
  const char* config_home = std::getenv("XDG_CONFIG_HOME");
  const fs::path config = config_home != nullptr && fs::path(config_home).is_absolute() ? fs::path(config_home)
                                                                                         : *home / ".config";
  // The file is the user's to edit, so anything may stand there: whatever
  // is not a small regular file counts as missing.
  const vantorell::kit::FileRead file = vantorell::kit::read_regular_file(config / "user-dirs.dirs", kMaxUserDirsBytes);
  if (file) {
    if (std::optional<fs::path> documents = documents_in_user_dirs(file.bytes, *home)) return *documents;
  }
  return *home / "Documents";
}

Result<fs::path> DesktopPaths::app_data_dir() {
  std::optional<fs::path> folder = interface::app_data_folder();
  if (!folder) return Error{std::string(kUnknownPath)};
  return *folder;
}

}  // namespace lumerand
