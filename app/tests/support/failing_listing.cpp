// The test program's readdir: the C library's, except for the folder a
// FailingListing arms, whose listings fail with EIO after their first entries.
#include "support/failing_listing.hpp"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <stdexcept>

namespace lumerand::test {
namespace {

struct Armed {
  std::mutex lock;
  bool on = false;
  dev_t device = 0;
  ino_t inode = 0;
  int shown = 0;
  std::map<DIR*, int> given;  // entries given so far, per open listing of the folder
  int failures = 0;
};

Armed& armed() {
  static Armed state;
  return state;
}

// The function the name stands for after this program's own.
template <class Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

void forget(DIR* dir) {
  Armed& a = armed();
  const std::lock_guard guard(a.lock);
  a.given.erase(dir);
}

// Whether the listing is of the armed folder and has given all it may.
bool fails_now(DIR* dir) {
  Armed& a = armed();
  const std::lock_guard guard(a.lock);
  if (!a.on) return false;
  struct stat info {};
  if (::fstat(::dirfd(dir), &info) != 0 || info.st_dev != a.device || info.st_ino != a.inode) return false;
  if (a.given[dir]++ < a.shown) return false;
  ++a.failures;
  return true;
}

}  // namespace

FailingListing::FailingListing(const std::filesystem::path& folder, int shown) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) throw std::runtime_error("no folder to arm: " + folder.string());
  Armed& a = armed();
  const std::lock_guard guard(a.lock);
  a.on = true;
  a.device = info.st_dev;
  a.inode = info.st_ino;
  a.shown = shown;
  a.given.clear();
  a.failures = 0;
}

FailingListing::~FailingListing() {
  Armed& a = armed();
  const std::lock_guard guard(a.lock);
  a.on = false;
  a.given.clear();
}

int FailingListing::failures() const {
  Armed& a = armed();
  const std::lock_guard guard(a.lock);
  return a.failures;
}

}  // namespace lumerand::test

extern "C" dirent* readdir(DIR* dir) {
  if (lumerand::test::fails_now(dir)) {
    errno = EIO;
    return nullptr;
  }
  static const auto library_readdir = lumerand::test::next<dirent* (*)(DIR*)>("readdir");
  return library_readdir(dir);
}

// A listing closed is forgotten, so that the next one, which may get the same
// address, starts its count again.
extern "C" int closedir(DIR* dir) {
  lumerand::test::forget(dir);
  static const auto library_closedir = lumerand::test::next<int (*)(DIR*)>("closedir");
  return library_closedir(dir);
}
