// Replacing the program folder by the unpacked one with renames, so that at
// every moment one whole program folder stands at the program's place. Both
// renames go through descriptors of the folder around the program folder and
// of the work folder, never through paths that could have been changed.
#pragma once


#include "result.hpp"
#include "updates/place.hpp"

namespace lumerand::updates {

// The rename used for the two-step way (renameat's form); tests give one that
// fails on purpose.
using RenameFunction = int (*)(int from_folder, const char* from, int to_folder, const char* to);

struct SwapWay {
  // Exchange both folders in one atomic rename (RENAME_EXCHANGE) where the
  // file system supports it; otherwise, or when false, two renames.
  bool exchange = true;
  RenameFunction rename = nullptr;  // nullptr: ::renameat
};

// Puts the work folder's "staging" at the program folder's place. Afterwards
// the old program folder is in the work folder, as "staging" (exchange) or
// "old" (two renames), and goes with it. On failure the old folder is back in
// place (or, if even that rename failed, the text says where it is and the
// work folder is kept).
Result<void> swap_folders(const ProgramPlace& place, WorkFolder& work, const SwapWay& way);

}  // namespace lumerand::updates
