// Stand-in bodies of the update commands until the self-update facility is
// built: they answer the error of obtaining the updater, and an install with
// nothing pending answers that there is nothing to install.
#include "updates/commands.hpp"

namespace lumerand::updates {

namespace {

// Until the facility exists no check or install can run.
const char* const kNotBuilt = "updates are not available in this build";

}  // namespace

Result<std::string> update_check(const AppHandle& app, Pending& /*pending*/) {
  const auto updater = app.updater();
  if (!updater) return Error{updater.error()};
  return Error{kNotBuilt};
}

Result<std::string> update_install(AppHandle& app, Pending& pending) {
  if (!pending.update.lock()->has_value()) return Error{"There's no update to install"};
  const auto updater = app.updater();
  if (!updater) return Error{updater.error()};
  return Error{kNotBuilt};
}

}  // namespace lumerand::updates
