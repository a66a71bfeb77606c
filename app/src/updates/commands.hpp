// The update commands: update_check asks the self-update facility for a newer
// release and remembers it in Pending; update_install installs the
// remembered release and restarts the program. Each answers the JSON text of
// its result or one error text.
#pragma once

#include <string>

#include "app_handle.hpp"
#include "result.hpp"
#include "updates/pending.hpp"

namespace lumerand::updates {

// The Available found (or null); the facility's error text on failure.
Result<std::string> update_check(const AppHandle& app, Pending& pending);

// Installs the pending update and restarts (never answers then);
// "There's no update to install" when no check found one.
Result<std::string> update_install(AppHandle& app, Pending& pending);

}  // namespace lumerand::updates
