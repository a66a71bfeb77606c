// AppHandle: what the command bodies need of the desktop shell: the user's
// folders, the self-update facility and a restart. The shell gives the real
// one; tests give their own.
#pragma once

#include <filesystem>
#include <memory>

#include "result.hpp"

namespace lumerand {

namespace updates {
class Updater;
}

class AppHandle {
 public:
  virtual ~AppHandle() = default;
  // The user's Documents folder; "unknown path" when the home folder cannot
  // be determined. Nothing is created.
  virtual Result<std::filesystem::path> document_dir() const = 0;
  // The application data folder ($XDG_DATA_HOME/<identifier>). Nothing is created.
  virtual Result<std::filesystem::path> app_data_dir() const = 0;
  // The self-update facility registered at start-up, or the error text of
  // obtaining it.
  virtual Result<std::shared_ptr<updates::Updater>> updater() const = 0;
  // Ends the program and starts it again from its entry point.
  [[noreturn]] virtual void restart() = 0;
};

}  // namespace lumerand
