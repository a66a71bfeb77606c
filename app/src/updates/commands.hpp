// The update commands of the command bridge: `update_check` asks the
// self-update facility for a newer release and keeps it in `Pending`;
// `update_install` installs the pending release and restarts the program.
#pragma once

#include <string>

#include "app_handle.hpp"
#include "result.hpp"
#include "updates/pending.hpp"

namespace lumerand::updates {

// Available as {"version":..,"notes":..|null}, or null when nothing newer is
// released; the facility's error text otherwise.
Result<std::string> update_check(const AppHandle& app, Pending& pending);

// Downloads, verifies and installs the pending update, then restarts the
// program (no answer). "There's no update to install" when none is pending.
Result<std::string> update_install(AppHandle& app, Pending& pending);

}  // namespace lumerand::updates
