// The settings file: its folder, reading it, and replacing it with the kit's
// replace_file.
#include "interface/settings_file.hpp"

#include <cstdlib>
#include <string>
#include <system_error>

#include "app_identity.hpp"
#include "vantorell/kit/read_file.hpp"
#include "vantorell/kit/replace_file.hpp"

namespace lumerand::interface {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFileName = "interface.json";

// Far more than any settings take (a few hundred bytes); a larger file is
// not ours and is never read.
constexpr std::size_t kMaxSettingsBytes = std::size_t{1} << 20;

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

Result<void> write_settings(const fs::path& file, const Config& config) {
  return vantorell::kit::replace_file(file, config.to_json_pretty());
}

}  // namespace lumerand::interface
