// Secure extraction over libarchive. libarchive writes relative to the
// working folder, and its secure flags refuse absolute paths, so extraction
// runs with the staging folder as the working folder (one extraction at a
// time in the process; the folder before it is restored afterwards). Our own
// checks come first and give the error texts; libarchive's flags stay on as a
// second guard. Every warning of the disk writer counts as a failure: it
// reports a failed write (a full disk) as a mere warning.
#include "updates/unpack.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lumerand::updates {

namespace {

constexpr int kExtractFlags = ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                              ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS | ARCHIVE_EXTRACT_TIME;

std::string curly(std::string_view text) { return "\u201C" + std::string(text) + "\u201D"; }

Error refused(std::string_view why, std::string_view path) {
  return Error{"The update archive holds " + std::string(why) + ": " + curly(path)};
}

// The components of a relative path, without "." and empty ones; none when
// the path is absolute.
std::optional<std::vector<std::string>> components(std::string_view path) {
  if (!path.empty() && path.front() == '/') return std::nullopt;
  std::vector<std::string> parts;
  while (!path.empty()) {
    const size_t at = path.find('/');
    const std::string_view part = path.substr(0, at);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    if (at == std::string_view::npos) break;
    path.remove_prefix(at + 1);
  }
  return parts;
}

bool has_dot_dot(const std::vector<std::string>& parts) {
  for (const std::string& part : parts) {
    if (part == "..") return true;
  }
  return false;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string path;
  for (const std::string& part : parts) {
    if (!path.empty()) path += '/';
    path += part;
  }
  return path;
}

// Whether a symbolic link at `entry` with `target` stays inside the folder.
// The target may climb with leading ".." only: a ".." after a name could
// climb out of whatever that name resolves to (another link, say "a/b/l"
// pointing to "../.."), which no reading of the text alone can rule out.
// The link's own folder is a real folder (nothing is written through links),
// so leading ".." climb real folders, and every link met while descending is
// held to the same rule.
bool link_stays_inside(const std::vector<std::string>& entry, std::string_view target) {
  const std::optional<std::vector<std::string>> parts = components(target);
  if (!parts || parts->empty()) return false;
  size_t depth = entry.size() - 1;  // the link's own folder
  bool descended = false;
  for (const std::string& part : *parts) {
    if (part == "..") {
      if (descended || depth == 0) return false;
      --depth;
    } else {
      descended = true;
      ++depth;
    }
  }
  return true;
}

// The working folder, changed for the time of one extraction.
class InFolder {
 public:
  explicit InFolder(int folder) : lock_(mutex()) {
    previous_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    entered_ = previous_ >= 0 && ::fchdir(folder) == 0;
    if (!entered_) error_ = errno;
  }
  ~InFolder() {
    if (entered_) (void)::fchdir(previous_);
    if (previous_ >= 0) ::close(previous_);
  }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;
  bool entered() const { return entered_; }
  int error() const { return error_; }

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  std::lock_guard<std::mutex> lock_;
  int previous_ = -1;
  bool entered_ = false;
  int error_ = 0;
};

// The disk writer's message, with the system's reason when it has one
// ("Write failed: No space left on device").
std::string writer_error(archive* out) {
  const char* text = archive_error_string(out);
  std::string message = text != nullptr ? text : "unknown error";
  const int error = archive_errno(out);
  if (error > 0 && message.find(std::strerror(error)) == std::string::npos) message += std::string(": ") + std::strerror(error);
  return message;
}

// The archive's bytes as libarchive asks for them: read through the one
// descriptor whose content was verified, from its start, and never beyond
// the verified length.
struct VerifiedBytes {
  int fd;
  uint64_t length;
  uint64_t offset = 0;
  std::vector<char> buffer = std::vector<char>(size_t{1} << 16);
};

la_ssize_t read_verified(archive* a, void* user, const void** block) {
  auto& bytes = *static_cast<VerifiedBytes*>(user);
  const size_t want = static_cast<size_t>(std::min<uint64_t>(bytes.buffer.size(), bytes.length - bytes.offset));
  if (want == 0) return 0;
  for (;;) {
    const ssize_t got = ::pread(bytes.fd, bytes.buffer.data(), want, static_cast<off_t>(bytes.offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      archive_set_error(a, got < 0 ? errno : EIO, "the downloaded archive ended early");
      return -1;
    }
    bytes.offset += static_cast<uint64_t>(got);
    *block = bytes.buffer.data();
    return got;
  }
}

// Zip archives are read from their directory at the end: moving within the
// verified bytes.
la_int64_t seek_verified(archive*, void* user, la_int64_t offset, int whence) {
  auto& bytes = *static_cast<VerifiedBytes*>(user);
  const la_int64_t length = static_cast<la_int64_t>(bytes.length);
  const la_int64_t from = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<la_int64_t>(bytes.offset) : length;
  const la_int64_t to = from + offset;
  if (to < 0 || to > length) return ARCHIVE_FATAL;
  bytes.offset = static_cast<uint64_t>(to);
  return to;
}

using ReadHandle = std::unique_ptr<archive, decltype(&archive_read_free)>;
using WriteHandle = std::unique_ptr<archive, decltype(&archive_write_free)>;

Result<void> extract(archive* in, archive* out, uint64_t max_bytes) {
  uint64_t written = 0;
  const Error too_large{"The unpacked update is larger than the limit of " + std::to_string(max_bytes) + " bytes"};
  for (;;) {
    archive_entry* entry = nullptr;
    const int next = archive_read_next_header(in, &entry);
    if (next == ARCHIVE_EOF) break;
    if (next < ARCHIVE_WARN) return Error{"The update archive cannot be read: " + std::string(archive_error_string(in))};
    const char* raw_path = archive_entry_pathname(entry);
    if (raw_path == nullptr) return Error{"The update archive holds an entry without a name"};
    const std::optional<std::vector<std::string>> parts = components(raw_path);
    if (!parts) return refused("an absolute path", raw_path);
    if (has_dot_dot(*parts)) return refused("a path that leaves the program folder", raw_path);
    if (parts->empty()) continue;  // the archive's top folder itself
    const mode_t mode = archive_entry_mode(entry);
    if (mode & (S_ISUID | S_ISGID)) return refused("a file with the setuid or setgid bit", raw_path);
    const char* hardlink = archive_entry_hardlink(entry);
    if (hardlink != nullptr) {
      const std::optional<std::vector<std::string>> target = components(hardlink);
      if (!target || target->empty() || has_dot_dot(*target)) {
        return refused("a hard link that points outside the program folder", raw_path);
      }
      archive_entry_set_hardlink(entry, joined(*target).c_str());
    } else {
      switch (archive_entry_filetype(entry)) {
        case AE_IFREG:
        case AE_IFDIR: break;
        case AE_IFLNK: {
          const char* target = archive_entry_symlink(entry);
          if (target == nullptr || !link_stays_inside(*parts, target)) {
            return refused("a symbolic link that points outside the program folder", raw_path);
          }
          break;
        }
        default: return refused("a device file or another special file", raw_path);
      }
    }
    archive_entry_set_pathname(entry, joined(*parts).c_str());
    archive_entry_set_perm(entry, mode & 0777);
    if (archive_entry_size_is_set(entry) && static_cast<uint64_t>(archive_entry_size(entry)) > max_bytes - written) {
      return too_large;
    }
    if (archive_write_header(out, entry) != ARCHIVE_OK) {
      return Error{"The update cannot be unpacked at " + curly(raw_path) + ": " + writer_error(out)};
    }
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
      const int got = archive_read_data_block(in, &block, &size, &offset);
      if (got == ARCHIVE_EOF) break;
      if (got < ARCHIVE_WARN) return Error{"The update archive cannot be read: " + std::string(archive_error_string(in))};
      if (size > max_bytes - written) return too_large;
      written += size;
      if (archive_write_data_block(out, block, size, offset) != ARCHIVE_OK) {
        return Error{"The update cannot be unpacked at " + curly(raw_path) + ": " + writer_error(out)};
      }
    }
    if (archive_write_finish_entry(out) != ARCHIVE_OK) {
      return Error{"The update cannot be unpacked at " + curly(raw_path) + ": " + writer_error(out)};
    }
  }
  if (archive_write_close(out) != ARCHIVE_OK) {
    return Error{"The update cannot be unpacked: " + writer_error(out)};
  }
  return {};
}

}  // namespace

Result<void> unpack_archive(int archive_fd, uint64_t length, int staging, const std::filesystem::path& shown,
                            const std::filesystem::path& executable, uint64_t max_bytes) {
  ReadHandle in(archive_read_new(), archive_read_free);
  WriteHandle out(archive_write_disk_new(), archive_write_free);
  if (!in || !out) return Error{"The update cannot be unpacked: out of memory"};
  archive_read_support_filter_gzip(in.get());
  archive_read_support_filter_xz(in.get());
  archive_read_support_filter_bzip2(in.get());
  archive_read_support_filter_zstd(in.get());
  archive_read_support_format_tar(in.get());
  archive_read_support_format_zip(in.get());
  archive_write_disk_set_options(out.get(), kExtractFlags);
  VerifiedBytes bytes{archive_fd, length};
  archive_read_set_callback_data(in.get(), &bytes);
  archive_read_set_read_callback(in.get(), read_verified);
  archive_read_set_seek_callback(in.get(), seek_verified);
  if (archive_read_open1(in.get()) != ARCHIVE_OK) {
    return Error{"The update archive cannot be read: " + std::string(archive_error_string(in.get()))};
  }
  {
    const InFolder inside(staging);
    if (!inside.entered()) {
      return Error{"The update cannot be unpacked into " + curly(shown.string()) + ": " + std::strerror(inside.error())};
    }
    const Result<void> done = extract(in.get(), out.get(), max_bytes);
    if (!done) return done;
  }
  struct stat info {};
  if (::fstatat(staging, executable.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
      (info.st_mode & 0111) == 0) {
    return Error{"The update archive does not hold the program " + curly(executable.string())};
  }
  return {};
}

}  // namespace lumerand::updates
