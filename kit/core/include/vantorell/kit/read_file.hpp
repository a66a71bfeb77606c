// Reading a whole small file that anyone may have put in our way: the
// preset files, the program's settings file, the desktop's user-dirs file.
// The read never waits and never grows without bound: the file is opened
// without blocking and must be a regular file (a FIFO, a device such as
// /dev/zero behind a link, a socket or a folder is refused before a byte is
// read), and a file larger than the caller's limit is refused from its size,
// or as soon as more bytes than the limit arrive (a file that grows while it
// is read, or one that reports no size).
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace vantorell::kit {

struct FileRead {
  enum class Failure {
    None,
    System,    // the system refused: `error_number` holds its errno (EISDIR for a folder)
    NotAFile,  // something other than a regular file or a folder
    TooLarge,  // more than the limit
  };

  std::string bytes;  // the whole content when `failure` is None
  Failure failure = Failure::None;
  int error_number = 0;

  explicit operator bool() const { return failure == Failure::None; }
};

// The whole content of `file` when it is a regular file of at most `limit`
// bytes; otherwise the reason it was not read.
FileRead read_regular_file(const std::filesystem::path& file, std::size_t limit);

}  // namespace vantorell::kit
