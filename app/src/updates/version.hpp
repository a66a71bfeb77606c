// Semantic versions (MAJOR.MINOR.PATCH[-pre.release][+build]): reading them
// strictly and ordering them by precedence, the way the updater decides
// whether a release is newer than the running program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumerand::updates {

struct Version {
  uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // pre-release identifiers; empty for a release
  // Build metadata is read and dropped: it takes no part in the order.
};

// None when the text is not a semantic version (no leading "v", no leading
// zeros in numbers, no empty identifiers).
std::optional<Version> parse_version(std::string_view text);

// Negative, zero or positive as a has lower, equal or higher precedence than b.
int compare_versions(const Version& a, const Version& b);

}  // namespace lumerand::updates
