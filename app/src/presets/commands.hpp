// The preset commands: the program's preset store in the user's Documents
// folder, the check that only patch text is saved, and the five command
// bodies. Each builds its store afresh (nothing is cached between calls),
// answers the error of naming the Documents folder at once, and gives the
// JSON text of its result or one error text. No lock of Shared is taken.
#pragma once

#include <string>
#include <string_view>

#include "result.hpp"
#include "vantorell/kit/presets.hpp"

namespace lumerand {

class AppHandle;

// The store in Documents/"Vantorell Lumerand"/"Presets" of the handle's
// Documents folder, or one holding the error text of naming that folder.
vantorell::kit::Presets presets(const AppHandle& app);

// Success when the text reads as a patch; otherwise the patch reader's message
// with its line and column. The patch read is thrown away.
vantorell::kit::Result<void> check_patch(std::string_view text);

// ["name", ...] in the store's order.
Result<std::string> presets_list(const AppHandle& app);
// The preset's text as a JSON string.
Result<std::string> preset_read(const AppHandle& app, std::string_view name);
// Saves patch text under the name after check_patch; null.
Result<std::string> preset_write(const AppHandle& app, std::string_view name, std::string_view patch);
// null.
Result<std::string> preset_delete(const AppHandle& app, std::string_view name);
// null.
Result<std::string> preset_rename(const AppHandle& app, std::string_view from, std::string_view to);

}  // namespace lumerand
