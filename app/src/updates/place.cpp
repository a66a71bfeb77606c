// The program's place and the work folder, through descriptors.
#include "updates/place.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "updates/release_file.hpp"

namespace lumerand::updates {

namespace fs = std::filesystem;

namespace {

std::string curly(const fs::path& path) { return "\u201C" + path.string() + "\u201D"; }

Error cannot_write(const fs::path& program, int error) {
  return Error{"The program folder " + curly(program) + " cannot be written: " + std::strerror(error)};
}

// An inode number is unique only within its file system, so the device must match as well.
bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Removes everything inside the open folder `folder`, links as links. A
// folder left without write permission by an archive is opened up first.
void remove_content(int folder) {
  // closedir closes the descriptor that fdopendir took over, so the listing gets a duplicate and
  // `folder` stays open for the calls below and for the caller. Failures here are passed over
  // silently, as the destructor that calls this has no way to report them.
  const int listed = ::dup(folder);
  if (listed < 0) return;
  DIR* listing = ::fdopendir(listed);
  if (listing == nullptr) {
    ::close(listed);
    return;
  }
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    // Without following links, a link to a folder is not seen as a folder, so the link itself is
    // unlinked and its target is left alone.
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      // If the entry became a link after the check above, O_NOFOLLOW makes the open fail and the
      // entry is skipped.
      const Descriptor inner(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!inner.valid()) continue;
      (void)::fchmod(inner.get(), 0700);
      remove_content(inner.get());
      ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
    } else {
      ::unlinkat(folder, name.c_str(), 0);
    }
  }
  ::closedir(listing);
}

std::string random_suffix() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[6] = {};
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += static_cast<size_t>(n);
    else if (errno != EINTR) break;
  }
  std::string suffix;
  // The 62 letters are indexed by remainder: a byte of 200 gives 14, the letter "o". The suffix
  // need not be unique, since WorkFolder::create tries another when the name is taken.
  for (unsigned char b : bytes) suffix += kLetters[b % (sizeof kLetters - 1)];
  return suffix;
}

}  // namespace

Descriptor::~Descriptor() {
  if (fd_ >= 0) ::close(fd_);
}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  // Moving an object onto itself would otherwise close its descriptor and keep the stale number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

Result<void> holds_only_its_release(const ProgramPlace& place) {
  const Descriptor opened(
      ::openat(place.around.get(), place.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!opened.valid()) {
    return Error{"The program folder " + curly(place.program) + " cannot be read: " + std::strerror(errno)};
  }
  // A foreign folder is named as a whole, not looked into.
  std::vector<std::string> foreign;
  // A known folder answers true, so its content is checked entry by entry. A foreign one answers
  // false and is listed once, however much it holds. The release file passes even when its own
  // list leaves it out.
  const Result<void> seen = visit_entries(opened.get(), [&](const std::string& path, bool) {
    if (path == kReleaseFile || place.placed.count(path) != 0) return true;
    foreign.push_back(path);
    return false;
  });
  if (!seen) return Error{"The program folder " + curly(place.program) + " cannot be read: " + seen.error()};
  if (foreign.empty()) return {};
  // readdir has no fixed order; sorting keeps the message the same from one attempt to the next.
  std::sort(foreign.begin(), foreign.end());
  constexpr size_t kNamed = 3;
  std::string named;
  for (size_t i = 0; i < foreign.size() && i < kNamed; ++i) {
    // Two names read "a and b", three "a, b and c", and five "a, b, c and 2 more"; "and" goes
    // before the last name only when every name is shown.
    if (i > 0) named += i + 1 == foreign.size() ? " and " : ", ";
    named += "\u201C" + foreign[i] + "\u201D";
  }
  if (foreign.size() > kNamed) named += " and " + std::to_string(foreign.size() - kNamed) + " more";
  return Error{"The program folder " + curly(place.program) + " holds " + named +
               ", which the installed release did not put there. An update replaces the whole folder and would "
               "delete " + (foreign.size() == 1 ? "it" : "them") + ", so nothing was changed: move " +
               (foreign.size() == 1 ? "it" : "them") + " out of the folder, then update again"};
}

Result<ProgramPlace> open_program_place(const fs::path& program, const fs::path& executable) {
  ProgramPlace place;
  place.program = program;
  // A path that ends in a slash has an empty filename; the lookup below then fails and the folder
  // is reported as not found.
  place.name = program.filename().string();
  const fs::path around_path = program.parent_path();
  // Links in the path to the surrounding folder are followed, but the program folder itself must
  // be a real folder: a link in its place is refused below.
  place.around = Descriptor(::open(around_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat folder {};
  if (!place.around.valid() || ::fstatat(place.around.get(), place.name.c_str(), &folder, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISDIR(folder.st_mode)) {
    return Error{"The program folder " + curly(program) + " cannot be found"};
  }

  // Only an installed program folder is replaced: a program run from its
  // build folder, or copied alone into a folder of other files, would take
  // everything beside it along.
  const Descriptor opened(
      ::openat(place.around.get(), place.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  const Result<Release> release =
      opened.valid() ? read_release_file(opened.get()) : Result<Release>(Error{std::strerror(errno)});
  if (!release) {
    return Error{"This copy of Vantorell Lumerand was not installed, so it can't update itself: its folder " +
                 curly(program) + " holds no usable \u201C" + kReleaseFile + "\u201D (" + release.error() + ")"};
  }
  // A release file with an empty list still counts as listing its files; only a missing list takes
  // the older-install branch.
  if (release.value().files) {
    place.placed.insert(release.value().files->begin(), release.value().files->end());
  } else {
    place.placed = {kReleaseFile, executable.generic_string()};
  }

  struct stat around {};
  // Asked of the open descriptor, so owner and mode are those of the folder held in `place`, even
  // if the path has since come to name another.
  if (::fstat(place.around.get(), &around) != 0) return cannot_write(program, errno);
  if (around.st_uid != ::geteuid() && around.st_uid != 0) {
    return Error{"The folder " + curly(around_path) +
                 " around the program folder belongs to another user, who could put another program in its place; "
                 "updates are installed only where no other user can"};
  }
  // Mode 0755 passes, 0775 is refused and 1777 passes because of its sticky bit.
  if ((around.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (around.st_mode & S_ISVTX) == 0) {
    return Error{"The folder " + curly(around_path) +
                 " around the program folder can be written by other users, who could put another program in its "
                 "place; updates are installed only where no other user can"};
  }
  // AT_EACCESS tests the effective user, the same one the owner check above uses. The surrounding
  // folder must be writable because WorkFolder::create makes its folder there.
  if (::faccessat(place.around.get(), place.name.c_str(), W_OK, AT_EACCESS) != 0 ||
      ::faccessat(place.around.get(), ".", W_OK, AT_EACCESS) != 0) {
    return cannot_write(program, errno);
  }
  // This comes last because it needs `placed` filled in and walks the program folder.
  if (Result<void> only = holds_only_its_release(place); !only) return Error{only.error()};
  return place;
}

Result<WorkFolder> WorkFolder::create(const ProgramPlace& place) {
  const int around = place.around.get();
  // Only a name already taken leads to another attempt; any other failure ends at once, and a
  // hundred taken names are reported as EEXIST.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = "." + place.name + ".update-" + random_suffix();
    if (::mkdirat(around, name.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      return cannot_write(place.program, errno);
    }
    Descriptor fd(::openat(around, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    // Made by us a moment ago; checked all the same, since everything of the
    // update passes through it.
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || info.st_uid != ::geteuid() ||
        (info.st_mode & 07777) != 0700) {
      // A wrong owner or mode sets no errno, so EPERM stands for it once the folder could be
      // opened.
      const int error = fd.valid() ? EPERM : errno;
      ::unlinkat(around, name.c_str(), AT_REMOVEDIR);  // removes only an empty folder
      return Error{"The update's work folder " + curly(place.program.parent_path() / name) +
                   " is not one only this user can write: " + std::strerror(error)};
    }
    // `around` is passed as a bare number that the work folder does not own, so the place's
    // descriptor must stay open until the work folder is gone.
    return WorkFolder(around, name, place.program.parent_path() / name, std::move(fd));
  }
  return cannot_write(place.program, EEXIST);
}

bool WorkFolder::in_place() const {
  struct stat named {};
  struct stat held {};
  return ::fstatat(around_, name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd_.get(), &held) == 0 &&
         same_file(named, held);
}

WorkFolder::~WorkFolder() {
  // A moved-from object has given up its descriptor and so removes nothing, which is what lets the
  // move constructor be defaulted.
  if (!fd_.valid() || kept_) return;
  remove_content(fd_.get());
  // Only our own folder goes: a folder put at its name by someone else stays.
  if (in_place()) ::unlinkat(around_, name_.c_str(), AT_REMOVEDIR);
}

}  // namespace lumerand::updates
