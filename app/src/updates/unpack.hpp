// Unpacking a verified update archive (tar, optionally gzip, xz, bzip2 or
// zstd compressed; or zip) into an empty staging folder. Entries are checked
// before anything is written: no absolute paths, no "..", no links pointing
// outside the folder, no device files, FIFOs or sockets, no setuid or setgid
// bits; permissions are kept to the rwx bits and owners are not restored.
#pragma once

#include <cstdint>
#include <filesystem>

#include "result.hpp"

namespace lumerand::updates {

// Unpacks the first `length` bytes of the open file `archive` (the bytes
// whose signature was checked, read through the same descriptor) into the
// open, empty folder `staging`, writing at most `max_bytes` of file content,
// and checks that the program `executable` (a path relative to the folder) is
// inside as an executable regular file. `shown` names the folder in texts.
Result<void> unpack_archive(int archive, uint64_t length, int staging, const std::filesystem::path& shown,
                            const std::filesystem::path& executable, uint64_t max_bytes);

}  // namespace lumerand::updates
