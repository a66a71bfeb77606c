// Replacing a file whole, and the start-up sweep of the temporaries that
// killed writes leave: a real write killed part-way, the writes still going
// on, and everything that only looks like a temporary.
#include "vantorell/kit/replace_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <string>

#include "files_support.hpp"

namespace vantorell::kit {
namespace {

namespace fs = std::filesystem;

using test::TempFolder;
using test::entries;
using test::file_text;
using test::put;

TEST(ReplaceFile, CreatesAndReplacesLeavingOnlyTheFile) {
  TempFolder folder;
  const fs::path file = folder.path() / "settings.json";
  ASSERT_TRUE(replace_file(file, "a longer first text").ok());
  EXPECT_EQ(file_text(file), "a longer first text");
  ASSERT_TRUE(replace_file(file, "short").ok());
  EXPECT_EQ(file_text(file), "short");
  ASSERT_TRUE(replace_file(file, "").ok());
  EXPECT_EQ(file_text(file), "");
  EXPECT_EQ(entries(folder.path()), std::set<std::string>{"settings.json"});

  // A new file gets 0666 less the creation mask, not a temporary's 0600.
  const mode_t mask = ::umask(022);
  ASSERT_TRUE(replace_file(folder.path() / "new", "x").ok());
  ::umask(mask);
  EXPECT_EQ(fs::status(folder.path() / "new").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

TEST(ReplaceFile, AFailureKeepsTheOldFileAndLeavesNoTemporary) {
  TempFolder folder;
  const fs::path file = folder.path() / "settings.json";
  ASSERT_TRUE(replace_file(file, "old").ok());

  Result<void> written;
  test::with_small_file_limit([&] { written = replace_file(file, std::string(4096, 'n')); });

  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "File too large");
  EXPECT_EQ(file_text(file), "old");
  EXPECT_EQ(entries(folder.path()), std::set<std::string>{"settings.json"});

  // No folder, and a folder in the file's place.
  EXPECT_EQ(replace_file(folder.path() / "missing" / "file", "x").error(), "No such file or directory");
  fs::create_directory(folder.path() / "taken");
  EXPECT_EQ(replace_file(folder.path() / "taken", "x").error(), "Is a directory");
  EXPECT_EQ(entries(folder.path()), (std::set<std::string>{"settings.json", "taken"}));
}

// Through a folder held open, the file goes where the folder is now, not
// where its old path leads.
TEST(ReplaceFile, AtAFolderHeldOpenFollowsTheFolderNotItsPath) {
  TempFolder root;
  fs::create_directory(root.path() / "work");
  const int folder = ::open((root.path() / "work").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  fs::rename(root.path() / "work", root.path() / "moved");
  fs::create_directory(root.path() / "work");
  const Result<void> written = replace_file_at(folder, "release.json", "{}");
  ::close(folder);
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(file_text(root.path() / "moved" / "release.json"), "{}");
  EXPECT_EQ(entries(root.path() / "moved"), std::set<std::string>{"release.json"});
  EXPECT_TRUE(entries(root.path() / "work").empty());
}

// A write killed part-way leaves its temporary; the sweep removes it and
// leaves the old file as it was.
TEST(RemoveStaleTemporaries, RemovesWhatAKilledWriteLeft) {
  TempFolder folder;
  const fs::path file = folder.path() / "Bass.qlorn";
  ASSERT_TRUE(replace_file(file, "old").ok());

  const int status = test::killed_part_way([&] { (void)replace_file(file, std::string(4096, 'n')); });
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "the write was not killed: " << status;
  std::set<std::string> left = entries(folder.path());
  ASSERT_EQ(left.size(), 2u) << "the killed write left no temporary";
  left.erase("Bass.qlorn");
  const std::string temporary = *left.begin();
  EXPECT_EQ(fs::file_size(folder.path() / temporary), 16u);
  EXPECT_EQ(file_text(file), "old");

  remove_stale_temporaries(folder.path());
  EXPECT_EQ(entries(folder.path()), std::set<std::string>{"Bass.qlorn"});
  EXPECT_EQ(file_text(file), "old");

  // Nothing to do, and no folder at all: nothing happens, nothing is made.
  remove_stale_temporaries(folder.path());
  remove_stale_temporaries(folder.path() / "missing");
  EXPECT_EQ(entries(folder.path()), std::set<std::string>{"Bass.qlorn"});
}

// Only temporaries of this user whose writer is gone go: not one whose write
// is still going on (its writer holds the lock), nor another user's, nor a
// link or a folder of that name, nor anything that merely looks alike.
TEST(RemoveStaleTemporaries, KeepsWritesGoingOnAndEverythingElse) {
  TempFolder folder;
  const auto make = [&](const std::string& name) {
    put(folder.path() / name, "{\"dev");
    return folder.path() / name;
  };
  const std::set<std::string> stale = {".write-0123456789abcdef.tmp", ".write-ffffffffffffffff.tmp"};
  for (const std::string& name : stale) make(name);

  const fs::path in_progress = make(".write-00000000000000aa.tmp");
  const int writer = ::open(in_progress.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::flock(writer, LOCK_EX), 0);
  const fs::path others = make(".write-00000000000000bb.tmp");
  ASSERT_EQ(::lchown(others.c_str(), 65534, 65534), 0);

  const std::set<std::string> kept_names = {
      ".write-0123456789ABCDEF.tmp",   // upper-case digits
      ".write-0123456789abcde.tmp",    // 15 digits
      ".write-0123456789abcdef0.tmp",  // 17 digits
      ".write-0123456789abcdeg.tmp",   // not hexadecimal
      ".write-0123456789abcdef.tmpx",  // another ending
      "write-0123456789abcdef.tmp",    // not hidden
      ".writes-0123456789abcdef.tmp",  // another prefix
      "interface.json",                // what the folder is for
  };
  for (const std::string& name : kept_names) make(name);
  fs::create_directory(folder.path() / ".write-00000000000000cc.tmp");
  fs::create_symlink(folder.path() / "interface.json", folder.path() / ".write-00000000000000dd.tmp");

  remove_stale_temporaries(folder.path());
  ::close(writer);

  std::set<std::string> expected = kept_names;
  expected.insert({".write-00000000000000aa.tmp", ".write-00000000000000bb.tmp", ".write-00000000000000cc.tmp",
                   ".write-00000000000000dd.tmp"});
  EXPECT_EQ(entries(folder.path()), expected);
  EXPECT_EQ(file_text(folder.path() / "interface.json"), "{\"dev");  // a link is never followed
}

}  // namespace
}  // namespace vantorell::kit
