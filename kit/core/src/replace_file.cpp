// Whole-file replacement through a locked temporary, and the sweep of the
// temporaries that killed writers left.
#include "vantorell/kit/replace_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>  // renameat, snprintf
#include <cstring>
#include <string>

namespace vantorell::kit {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPrefix = ".write-";
constexpr std::string_view kSuffix = ".tmp";
constexpr std::size_t kDigits = 16;

Error os_error(int number) { return Error{std::strerror(number)}; }

// Whether `name` is ".write-" followed by 16 lower-case hexadecimal digits
// and ".tmp".
bool is_temporary_name(std::string_view name) {
  if (name.size() != kPrefix.size() + kDigits + kSuffix.size()) return false;
  if (name.substr(0, kPrefix.size()) != kPrefix || name.substr(kPrefix.size() + kDigits) != kSuffix) return false;
  for (const char c : name.substr(kPrefix.size(), kDigits)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string temporary_name() {
  uint64_t value = 0;
  std::size_t got = 0;
  auto* bytes = reinterpret_cast<unsigned char*>(&value);
  while (got < sizeof value) {
    const ssize_t n = ::getrandom(bytes + got, sizeof value - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (errno != EINTR) {
      break;  // what was drawn so far; creating it exclusively settles any clash
    }
  }
  char name[40];
  std::snprintf(name, sizeof name, ".write-%016llx.tmp", static_cast<unsigned long long>(value));
  return name;
}

// A new temporary file in the open folder `folder`, created exclusively and
// locked; its name goes to `temporary`. The lock is taken after the creation,
// so a start-up's sweep may take the file for stale in between and remove
// it: a file that has lost its name is given up for another.
int create_locked_temporary(int folder, std::string& temporary) {
  for (int attempt = 0; attempt < 64; ++attempt) {
    temporary = temporary_name();
    const int fd = ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    struct stat info {};
    if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &info) == 0 && info.st_nlink > 0) return fd;
    ::close(fd);
  }
  errno = EEXIST;
  return -1;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

Result<void> replace_file(const fs::path& file, std::string_view bytes) {
  const fs::path folder_path = file.parent_path().empty() ? fs::path(".") : file.parent_path();
  const int folder = ::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return os_error(errno);
  Result<void> replaced = replace_file_at(folder, file.filename().string(), bytes);
  ::close(folder);
  return replaced;
}

Result<void> replace_file_at(int folder, const std::string& name, std::string_view bytes) {
  std::string temporary;
  const int fd = create_locked_temporary(folder, temporary);
  if (fd < 0) return os_error(errno);
  int failure = 0;
  if (!write_all(fd, bytes) || ::fsync(fd) != 0) failure = errno;
  // Renamed while still locked, so the temporary never looks stale while its
  // writer lives.
  if (failure == 0 && ::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) failure = errno;
  if (failure != 0) ::unlinkat(folder, temporary.c_str(), 0);
  ::close(fd);  // the text was flushed already; the lock goes with the descriptor
  if (failure != 0) return os_error(failure);
  // The new name itself lasts once the folder is flushed; the file is
  // replaced whatever this gives.
  ::fsync(folder);
  return {};
}

void remove_stale_temporaries(const fs::path& folder) {
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  DIR* entries = ::fdopendir(dir);
  if (entries == nullptr) {
    ::close(dir);
    return;
  }
  while (const dirent* entry = ::readdir(entries)) {
    if (!is_temporary_name(entry->d_name)) continue;
    // Opened without following a link and without waiting; only a regular
    // file of this user whose writer no longer holds its lock goes, and only
    // while its name still leads to the file that was judged.
    const int fd = ::openat(dir, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat opened {};
    struct stat named {};
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstatat(dir, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
      ::unlinkat(dir, entry->d_name, 0);
    }
    ::close(fd);
  }
  ::closedir(entries);  // closes `dir` too
}

}  // namespace vantorell::kit
