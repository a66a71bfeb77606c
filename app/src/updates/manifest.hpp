// The release manifest: the small JSON record at the update endpoint that
// names the newest release, its notes, where its archive lies and the
// archive's minisign signature.
//
//   {"version":"1.2.0","notes":"…"|null,"archive":"https://…/x.tar.gz",
//    "size":123456,"signature":"untrusted comment: …\n…\ntrusted comment: …\n…\n"}
//
// "notes" and "size" may be left out; other keys are ignored.
#pragma once

#include <string_view>

#include "result.hpp"
#include "updates/pending.hpp"

namespace lumerand::updates {

// The manifest's release, or the reason it cannot be read ("The update
// manifest cannot be read: …"). The version must be a semantic version.
Result<Update> read_manifest(std::string_view text);

}  // namespace lumerand::updates
