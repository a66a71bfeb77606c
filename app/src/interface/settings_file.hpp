// The settings file "interface.json" in the per-user application data folder:
// read once at start-up, replaced whenever the settings are set. Every failure
// around it is silent; callers just get nothing (or false).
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

// Replaces the file by the settings' indented text. The text goes to a
// temporary file in the same folder that is then renamed over the file, so a
// failed write leaves the old file as it was. False on any failure.
bool write_settings(const std::filesystem::path& file, const Config& config);

// Removes the temporary files that writes of `file` left when they were
// killed before their rename: regular files of this user named like the
// write's temporaries whose writer is gone. A write still in progress, in
// this process or another, keeps its file. Silent.
void remove_stale_temporaries(const std::filesystem::path& file);

}  // namespace lumerand::interface
