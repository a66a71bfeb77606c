// The folder swap.
#include "updates/swap.hpp"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace lumerand::updates {

namespace {

// Moves the unpacked "staging" folder to the program folder's name, by one exchange or by two
// renames that are undone when the second fails. Both ways name folders relative to descriptors,
// and every failure comes back through the lambda that words the error.
std::string curly(const std::filesystem::path& path) { return "\u201C" + path.string() + "\u201D"; }

}  // namespace

Result<void> swap_folders(const ProgramPlace& place, WorkFolder& work, const SwapWay& way) {
  const int around = place.around.get();
  const char* program = place.name.c_str();
  const auto cannot = [&](const std::string& why) {
    return Error{"The program folder " + curly(place.program) + " cannot be replaced: " + why};
  };
  if (way.exchange) {
    if (::renameat2(work.fd(), "staging", around, program, RENAME_EXCHANGE) == 0) return {};
    // These three codes mean that the exchange is not supported here, so the two renames are
    // tried; another code is final.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return cannot(std::strerror(errno));
  }
  const RenameFunction rename = way.rename != nullptr ? way.rename : &::renameat;
  if (rename(around, program, work.fd(), "old") != 0) return cannot(std::strerror(errno));
  if (rename(work.fd(), "staging", around, program) != 0) {
    // Saved now, because the rename back may overwrite errno.
    const std::string why = std::strerror(errno);
    if (rename(work.fd(), "old", around, program) != 0) {
      work.keep();
      return cannot(why + "; the old program folder could not be put back and is at " + curly(work.path() / "old"));
    }
    return cannot(why);
  }
  return {};
}

}  // namespace lumerand::updates
