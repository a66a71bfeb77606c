// The release file "lumerand-release.json": a JSON object whose "version" is
// the release's version and whose "files" lists what the release put in the
// program folder (other keys are ignored, so older readers read it too). The
// install writes it at the top of the program folder, and every release
// archive carries it at its top. It marks a folder as an installed program
// folder, the only kind an update replaces; it is what an update's version is
// read from (it lies inside the signed archive, where the manifest's word
// does not); and an update replaces only a program folder that holds nothing
// but what its release put there, then records what it unpacked.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"

namespace lumerand::updates {

inline constexpr const char* kReleaseFile = "lumerand-release.json";

struct Release {
  std::string version;
  // Every entry the release put in the program folder, the release file
  // included: paths relative to the folder, "/" between their parts, folders
  // as well as what they hold. None in the release files of older installs.
  std::optional<std::vector<std::string>> files;
};

// The release a release file's text names.
Result<Release> read_release(std::string_view text);

// The version alone.
Result<std::string> release_version(std::string_view text);

// The release named by the release file in the open folder `folder`: a
// regular file (not a link, FIFO or device) of at most 64 KiB.
Result<Release> read_release_file(int folder);

// The release file's text: {"version":…,"files":[…]}.
std::string release_text(const Release& release);

// Replaces the release file in the open folder `folder` (the unpacked
// release, before it becomes the program folder).
Result<void> write_release_file(int folder, const Release& release);

// Visits the entries below the open folder `folder`, links as links and
// never followed: `visit` gets each entry's path (relative, "/" between its
// parts) and whether it is a folder, and for a folder answers whether to look
// inside it. The error is the system's text for a folder that cannot be read
// or whose listing fails part-way.
Result<void> visit_entries(int folder, const std::function<bool(const std::string& path, bool is_folder)>& visit);

}  // namespace lumerand::updates
