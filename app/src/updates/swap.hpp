// Replacing the program folder by the staging folder with renames, so that at
// every moment one whole program folder stands at the program's place.
#pragma once

#include <filesystem>
#include <variant>

#include "result.hpp"

namespace lumerand::updates {

// The rename used for the two-step way; tests give one that fails on purpose.
using RenameFunction = int (*)(const char* from, const char* to);

struct SwapWay {
  // Exchange both folders in one atomic rename (RENAME_EXCHANGE) where the
  // file system supports it; otherwise, or when false, two renames.
  bool exchange = true;
  RenameFunction rename = nullptr;  // nullptr: ::rename
};

// Puts `staging` at `program`'s place. Afterwards the old program folder is
// at `staging` (exchange) or at `old` (two renames), and the caller removes
// it. On failure the old folder is back in place (or, if even that rename
// failed, the text says where it is and `kept_old` is set).
Result<std::monostate> swap_folders(const std::filesystem::path& program, const std::filesystem::path& staging,
                                    const std::filesystem::path& old, const SwapWay& way, bool& kept_old);

}  // namespace lumerand::updates
