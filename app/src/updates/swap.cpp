// The folder swap.
#include "updates/swap.hpp"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace lumerand::updates {

namespace {

std::string curly(const std::filesystem::path& path) { return "\u201C" + path.string() + "\u201D"; }

}  // namespace

Result<std::monostate> swap_folders(const std::filesystem::path& program, const std::filesystem::path& staging,
                                    const std::filesystem::path& old, const SwapWay& way, bool& kept_old) {
  kept_old = false;
  if (way.exchange) {
    if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, program.c_str(), RENAME_EXCHANGE) == 0) {
      return std::monostate{};
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
      return Error{"The program folder " + curly(program) + " cannot be replaced: " + std::strerror(errno)};
    }
  }
  const RenameFunction rename = way.rename != nullptr ? way.rename : &::rename;
  if (rename(program.c_str(), old.c_str()) != 0) {
    return Error{"The program folder " + curly(program) + " cannot be replaced: " + std::strerror(errno)};
  }
  if (rename(staging.c_str(), program.c_str()) != 0) {
    const std::string why = std::strerror(errno);
    if (rename(old.c_str(), program.c_str()) != 0) {
      kept_old = true;
      return Error{"The program folder " + curly(program) + " cannot be replaced: " + why +
                   "; the old program folder could not be put back and is at " + curly(old)};
    }
    return Error{"The program folder " + curly(program) + " cannot be replaced: " + why};
  }
  return std::monostate{};
}

}  // namespace lumerand::updates
