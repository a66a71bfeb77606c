// The update command bodies.
#include "updates/commands.hpp"

#include <cstdlib>
#include <optional>

#include "json/writer.hpp"
#include "updates/updater.hpp"

namespace lumerand::updates {

namespace {

std::string available_json(const Available& available) {
  json::Writer w;
  w.begin_object();
  w.key("version");
  w.string(available.version);
  w.key("notes");
  w.string_or_null(available.notes);
  w.end_object();
  return w.take();
}

}  // namespace

Result<std::string> update_check(const AppHandle& app, Pending& pending) {
  const Result<std::shared_ptr<Updater>> updater = app.updater();
  if (!updater) return Error{updater.error()};
  Result<std::optional<Update>> found = updater.value()->check();
  if (!found) return Error{found.error()};
  std::optional<Available> available;
  if (found.value()) available = Available{found.value()->version, found.value()->notes};
  // The lock is held only while the content is replaced.
  pending.update.put(std::move(found).value());
  return available ? available_json(*available) : std::string("null");
}

Result<std::string> update_install(AppHandle& app, Pending& pending) {
  const std::optional<Update> update = *pending.update.lock();
  if (!update) return Error{"There's no update to install"};
  const Result<std::shared_ptr<Updater>> updater = app.updater();
  if (!updater) return Error{updater.error()};
  const Result<void> installed = updater.value()->download_and_install(*update);
  if (!installed) return Error{installed.error()};
  app.restart();
  // restart() does not return; a handle that breaks that promise must not
  // let the command answer as if nothing had happened.
  std::abort();
}

}  // namespace lumerand::updates
