// Reading and writing the release file without following links or waiting on
// a FIFO, and walking a folder's entries through descriptors.
#include "updates/release_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "json/read.hpp"
#include "json/writer.hpp"
#include "updates/version.hpp"
#include "vantorell/kit/replace_file.hpp"

namespace lumerand::updates {

namespace {

constexpr off_t kMaxBytes = 64 * 1024;
// The position is the field number read_release's callback gets: 0 for the version, otherwise the
// list.
constexpr json::Field kFields[] = {{"version", true}, {"files", false}};
constexpr json::RecordShape kRelease{"struct Release", "struct Release with 2 elements", kFields};

Result<void> visit_below(int folder, const std::string& prefix,
                         const std::function<bool(const std::string& path, bool is_folder)>& visit) {
  // closedir closes what fdopendir took over; the duplicate leaves `folder` open for the fstatat
  // and openat calls below and for its owner.
  const int listed = ::dup(folder);
  if (listed < 0) return Error{std::strerror(errno)};
  DIR* listing = ::fdopendir(listed);
  if (listing == nullptr) {
    // Saved before close, which may change errno.
    const int error = errno;
    ::close(listed);
    return Error{std::strerror(error)};
  }
  Result<void> outcome;
  for (;;) {
    // readdir answers the end of the listing and a failed read alike; only
    // errno tells them apart. A listing cut short is an error: what it did
    // not show may be exactly what the caller is looking for.
    errno = 0;
    const dirent* entry = ::readdir(listing);
    if (entry == nullptr) {
      if (errno != 0) outcome = Error{std::strerror(errno)};
      break;
    }
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    // Unlike a removal, which can skip an entry, a walk that cannot examine one stops with an
    // error, so the caller does not take a partial list for a full one.
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      outcome = Error{std::strerror(errno)};
      break;
    }
    const std::string path = prefix + name;
    const bool is_folder = S_ISDIR(info.st_mode);
    // A folder is visited before its content: "bin" comes first, then "bin/app". The answer
    // matters only for folders; for other entries the walk goes on either way.
    if (!visit(path, is_folder) || !is_folder) continue;
    const int inner = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (inner < 0) {
      outcome = Error{std::strerror(errno)};
      break;
    }
    // An error from any depth ends the walk at each level above it, and each level closes its own
    // descriptors on the way out.
    outcome = visit_below(inner, path + "/", visit);
    ::close(inner);
    if (!outcome) break;
  }
  ::closedir(listing);
  return outcome;
}

}  // namespace

Result<Release> read_release(std::string_view text) {
  json::Reader r(text);
  Release release;
  if (r.peek() != '{') return Error{"it is not a JSON object"};
  const bool read = json::read_record(r, kRelease, [&](int field) {
    if (field == 0) return json::read_string(r, release.version);
    // Created before reading, so an empty "files" list differs from a missing one;
    // open_program_place treats only the missing one as an older install.
    release.files.emplace();
    return json::read_list(r, *release.files, [&](std::string& path) { return json::read_string(r, path); });
  });
  if (!read || !r.finish()) return Error{"it cannot be read: " + r.error_text()};
  if (!parse_version(release.version)) {
    return Error{"it names an invalid version: \u201C" + release.version + "\u201D"};
  }
  return release;
}

Result<std::string> release_version(std::string_view text) {
  Result<Release> release = read_release(text);
  if (!release) return Error{release.error()};
  return std::move(release.value().version);
}

Result<Release> read_release_file(int folder) {
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer, and O_NOCTTY keeps a
  // terminal from becoming the controlling one. A link fails here; the other kinds are refused by
  // the fstat check below.
  const int fd = ::openat(folder, kReleaseFile, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return Error{errno == ENOENT ? std::string("there is none") : std::strerror(errno)};
  std::string text;
  struct stat info {};
  std::string problem;
  if (::fstat(fd, &info) != 0) {
    problem = std::strerror(errno);
  } else if (!S_ISREG(info.st_mode)) {
    problem = "it is not a regular file";
  } else if (info.st_size > kMaxBytes) {
    problem = "it is larger than " + std::to_string(kMaxBytes) + " bytes";
  } else {
    char buffer[4096];
    for (;;) {
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) problem = std::strerror(errno);
      if (got <= 0) break;
      text.append(buffer, static_cast<size_t>(got));
      // Counted again while reading, since the file may grow after fstat. Exactly 65536 bytes are
      // accepted and 65537 refused, with at most one buffer read past the limit.
      if (text.size() > static_cast<size_t>(kMaxBytes)) {
        problem = "it is larger than " + std::to_string(kMaxBytes) + " bytes";
        break;
      }
    }
  }
  ::close(fd);
  if (!problem.empty()) return Error{problem};
  return read_release(text);
}

std::string release_text(const Release& release) {
  json::Writer w;
  w.begin_object();
  w.key("version");
  w.string(release.version);
  // With no list the key is left out rather than written empty, so reading the text back again
  // gives a release without a list.
  if (release.files) {
    w.key("files");
    w.begin_array();
    for (const std::string& path : *release.files) w.string(path);
    w.end_array();
  }
  w.end_object();
  return w.take() + "\n";
}

Result<void> write_release_file(int folder, const Release& release) {
  return vantorell::kit::replace_file_at(folder, kReleaseFile, release_text(release));
}

Result<void> visit_entries(int folder, const std::function<bool(const std::string& path, bool is_folder)>& visit) {
  // The empty prefix makes top-level paths bare names, the form in which holds_only_its_release
  // compares them with kReleaseFile and the placed entries.
  return visit_below(folder, "", visit);
}

}  // namespace lumerand::updates
