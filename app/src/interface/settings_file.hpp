// The settings file "interface.json" in the per-user application data folder:
// read once at start-up, replaced whenever the settings are set. Every failure
// around it is silent to the user; callers get nothing, or an error they drop.
#pragma once

#include <filesystem>
#include <optional>

#include "interface/config.hpp"

namespace lumerand::interface {

// The application data folder: $XDG_DATA_HOME/<identifier> when XDG_DATA_HOME
// holds an absolute path, else $HOME/.local/share/<identifier>; none when
// neither can be determined. Nothing is created.
std::optional<std::filesystem::path> app_data_folder();

// The path of "interface.json" in the application data folder, which is
// created with any missing parent folders; none when the folder cannot be
// determined or created.
std::optional<std::filesystem::path> interface_file();

// The same in a given application data folder (the one the shell names).
std::optional<std::filesystem::path> interface_file_in(const std::filesystem::path& folder);

// The settings held in the file; none when it is missing, unreadable, not a
// regular file (a FIFO or a device is never waited on), larger than 1 MB, or
// its text does not read as settings (text after the object included).
std::optional<Config> read_settings(const std::filesystem::path& file);

// Replaces the file by the settings' indented text with the kit's
// replace_file, so a failed write leaves the old file as it was; the error
// is the operating system's text.
Result<void> write_settings(const std::filesystem::path& file, const Config& config);

}  // namespace lumerand::interface
