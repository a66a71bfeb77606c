// DesktopPaths: where the user's folders are on a Linux desktop, for the
// shell's application handle. The Documents folder is XDG_DOCUMENTS_DIR from
// the user's "user-dirs.dirs" when it names one, else ~/Documents; a
// user-dirs file that is no regular file of at most 1 MB counts as missing.
// The application data folder is $XDG_DATA_HOME/<identifier>. Without a home
// folder both answer "unknown path". Nothing is created.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "result.hpp"

namespace lumerand {

struct DesktopPaths {
  static Result<std::filesystem::path> document_dir();
  static Result<std::filesystem::path> app_data_dir();
};

// The Documents folder that the text of a "user-dirs.dirs" file names
// (the last XDG_DOCUMENTS_DIR line that holds "$HOME/..." or an absolute
// path, shell quoting undone); none when it names none.
std::optional<std::filesystem::path> documents_in_user_dirs(std::string_view text, const std::filesystem::path& home);

}  // namespace lumerand
