// read_regular_file against the things that can stand where a small file is
// expected: a FIFO with no writer, a link to /dev/zero, a folder, a file over
// the limit, one that grows past it, and a missing file. None of them may
// wait or read more than the limit.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "vantorell/kit/read_file.hpp"

namespace vantorell::kit {
namespace {

namespace fs = std::filesystem;
using Failure = FileRead::Failure;

class ReadRegularFile : public testing::Test {
 protected:
  ReadRegularFile() {
    std::string pattern = (fs::temp_directory_path() / "kit-read-XXXXXX").string();
    folder = ::mkdtemp(pattern.data()) != nullptr ? fs::path(pattern) : fs::path();
  }
  ~ReadRegularFile() override {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
  fs::path put(const char* name, const std::string& bytes) {
    std::ofstream(folder / name, std::ios::binary) << bytes;
    return folder / name;
  }

  fs::path folder;
};

TEST_F(ReadRegularFile, OnlyARegularFileWithinTheLimitIsRead) {
  const fs::path small = put("small", "{\"a\":1}");
  const fs::path at_limit = put("at-limit", std::string(64, 'x'));
  const fs::path over = put("over", std::string(65, 'x'));
  // A sparse file far over the limit: refused from its size, nothing read.
  const fs::path huge = folder / "huge";
  {
    std::ofstream(huge).put('x');
    fs::resize_file(huge, 200u << 20);
  }
  const fs::path fifo = folder / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path zero = folder / "zero";
  fs::create_symlink("/dev/zero", zero);
  const fs::path link = folder / "link";
  fs::create_symlink(small, link);
  fs::create_directory(folder / "sub");

  struct Row {
    const char* label;
    fs::path file;
    Failure failure;
    int error_number;
    std::string bytes;
  };
  const Row rows[] = {
      {"small file", small, Failure::None, 0, "{\"a\":1}"},
      {"link to a small file", link, Failure::None, 0, "{\"a\":1}"},
      {"exactly the limit", at_limit, Failure::None, 0, std::string(64, 'x')},
      {"empty file", put("empty", ""), Failure::None, 0, ""},
      {"one byte over the limit", over, Failure::TooLarge, 0, ""},
      {"200 MB", huge, Failure::TooLarge, 0, ""},
      {"FIFO without a writer", fifo, Failure::NotAFile, 0, ""},
      {"link to /dev/zero", zero, Failure::NotAFile, 0, ""},
      {"folder", folder / "sub", Failure::System, EISDIR, ""},
      {"missing", folder / "missing", Failure::System, ENOENT, ""},
      {"link to nothing", folder / "dangling", Failure::System, ENOENT, ""},
  };
  fs::create_symlink(folder / "nowhere", folder / "dangling");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const FileRead read = read_regular_file(row.file, 64);
    EXPECT_EQ(read.failure, row.failure);
    EXPECT_EQ(read.error_number, row.error_number);
    EXPECT_EQ(read.bytes, row.bytes);
    EXPECT_EQ(static_cast<bool>(read), row.failure == Failure::None);
  }
}

// A file that reports no size but has content (as the kernel's own files
// do) is cut off at the limit, not read to its end.
TEST_F(ReadRegularFile, AFileThatReportsNoSizeStopsAtTheLimit) {
  const FileRead read = read_regular_file("/proc/self/maps", 16);
  EXPECT_EQ(read.failure, Failure::TooLarge);
  EXPECT_TRUE(read.bytes.empty());
  const FileRead whole = read_regular_file("/proc/self/maps", 1u << 20);
  EXPECT_EQ(whole.failure, Failure::None);
  EXPECT_FALSE(whole.bytes.empty());
}

}  // namespace
}  // namespace vantorell::kit
