// Reading the release file without following links or waiting on a FIFO.
#include "updates/release_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "json/read.hpp"
#include "updates/version.hpp"

namespace lumerand::updates {

namespace {

constexpr off_t kMaxBytes = 64 * 1024;
constexpr json::Field kFields[] = {{"version", true}};
constexpr json::RecordShape kRelease{"struct Release", "struct Release with 1 element", kFields};

}  // namespace

Result<std::string> release_version(std::string_view text) {
  json::Reader r(text);
  std::string version;
  if (r.peek() != '{') return Error{"it is not a JSON object"};
  const bool read = json::read_record(r, kRelease, [&](int) { return json::read_string(r, version); });
  if (!read || !r.finish()) return Error{"it cannot be read: " + r.error_text()};
  if (!parse_version(version)) return Error{"it names an invalid version: \u201C" + version + "\u201D"};
  return version;
}

Result<std::string> read_release_file(int folder) {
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
      if (text.size() > static_cast<size_t>(kMaxBytes)) {
        problem = "it is larger than " + std::to_string(kMaxBytes) + " bytes";
        break;
      }
    }
  }
  ::close(fd);
  if (!problem.empty()) return Error{problem};
  return release_version(text);
}

}  // namespace lumerand::updates
