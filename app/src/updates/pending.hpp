// Pending and Available: the update found by the last check, which the
// install takes, and what a check answers the page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "locked.hpp"

namespace lumerand::updates {

// One release found by a check: what the facility needs to install it.
struct Update {
  std::string version;
  std::optional<std::string> notes;
  std::string archive_url;  // where the archive is downloaded from
  std::string signature;    // the minisign signature file's text
  std::optional<uint64_t> size;  // the archive's length in bytes, when the manifest declares it
};

// A check's answer when it found an update; JSON {"version":..,"notes":..|null}.
struct Available {
  std::string version;
  std::optional<std::string> notes;
};

}  // namespace lumerand::updates

namespace lumerand {

// The managed state of the update commands: only update_check writes it.
struct Pending {
  Locked<std::optional<updates::Update>> update;
};

}  // namespace lumerand
