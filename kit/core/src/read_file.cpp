// read_regular_file: one open without blocking, a check of what was opened,
// then plain reads that stop at the limit.
#include "vantorell/kit/read_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vantorell::kit {

namespace {

FileRead failed(FileRead::Failure failure, int number = 0) {
  FileRead out;
  out.failure = failure;
  out.error_number = number;
  return out;
}

// What a file of this kind gives instead of its content, if anything.
FileRead::Failure refusal_of(mode_t mode, int& number) {
  if (S_ISREG(mode)) return FileRead::Failure::None;
  if (S_ISDIR(mode)) {
    number = EISDIR;
    return FileRead::Failure::System;
  }
  return FileRead::Failure::NotAFile;
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

FileRead read_regular_file(const std::filesystem::path& file, std::size_t limit) {
  // A look before opening, so that no device is even opened (opening some has
  // effects of its own); what is opened is checked again below, since the
  // path may change in between.
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return failed(FileRead::Failure::System, errno);
  int number = 0;
  if (FileRead::Failure refused = refusal_of(info.st_mode, number); refused != FileRead::Failure::None) {
    return failed(refused, number);
  }

  // O_NONBLOCK: a FIFO put in place meanwhile opens at once instead of
  // waiting for a writer, and a file that would block a read answers EAGAIN.
  const Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) return failed(FileRead::Failure::System, errno);
  if (::fstat(fd.get(), &info) != 0) return failed(FileRead::Failure::System, errno);
  if (FileRead::Failure refused = refusal_of(info.st_mode, number); refused != FileRead::Failure::None) {
    return failed(refused, number);
  }
  if (info.st_size < 0 || static_cast<unsigned long long>(info.st_size) > limit) {
    return failed(FileRead::Failure::TooLarge);
  }

  FileRead out;
  out.bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return failed(FileRead::Failure::System, errno);
    if (got == 0) break;
    if (static_cast<std::size_t>(got) > limit - out.bytes.size()) return failed(FileRead::Failure::TooLarge);
    out.bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return out;
}

}  // namespace vantorell::kit
