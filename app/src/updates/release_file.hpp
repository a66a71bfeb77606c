// The release file "lumerand-release.json": a JSON object whose "version" is
// the release's version (other keys are ignored). The install writes it at
// the top of the program folder, and every release archive carries it at its
// top. It marks a folder as an installed program folder, the only kind an
// update replaces, and it is what an update's version is read from: it lies
// inside the signed archive, where the manifest's word does not.
#pragma once

#include <string>
#include <string_view>

#include "result.hpp"

namespace lumerand::updates {

inline constexpr const char* kReleaseFile = "lumerand-release.json";

// The version the release file's text names.
Result<std::string> release_version(std::string_view text);

// The version named by the release file in the open folder `folder`: a
// regular file (not a link, FIFO or device) of at most 64 KiB.
Result<std::string> read_release_file(int folder);

}  // namespace lumerand::updates
