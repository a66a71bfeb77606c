// Replacing a whole file so that a reader only ever finds the old text or the
// new one, and clearing what replacements that were killed left behind. The
// preset files and the program's settings file are written this way.
//
// The new text goes to a temporary file in the file's own folder (so the
// rename never crosses file systems), named ".write-<16 hexadecimal
// digits>.tmp": hidden, and with an ending no store lists. Its writer holds an
// exclusive lock on it from its creation until the rename, so a temporary
// whose lock can be taken belongs to a writer that is gone.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "vantorell/kit/result.hpp"

namespace vantorell::kit {

// Replaces `file` by a file holding `bytes`: written, flushed to the disk and
// renamed over the old file, then the folder flushed so the new name lasts
// too. A new file gets the usual permissions (0666 less the process's
// creation mask). On any failure the old file is as it was, no temporary
// stays, and the error is the operating system's text.
Result<void> replace_file(const std::filesystem::path& file, std::string_view bytes);

// The same for the file `name` in the open folder `folder`, for callers that
// hold their folder open so that no change of a path in between can lead
// the write elsewhere.
Result<void> replace_file_at(int folder, const std::string& name, std::string_view bytes);

// Removes from `folder` the temporaries of replace_file whose writer is gone
// (killed before its rename): regular files of this user, named as above,
// whose lock can be taken. A write still going on, in this process or
// another, keeps its file; links, folders, other users' files and names that
// merely look alike stay. A missing folder is fine; nothing is created and
// nothing is reported.
void remove_stale_temporaries(const std::filesystem::path& folder);

}  // namespace vantorell::kit
