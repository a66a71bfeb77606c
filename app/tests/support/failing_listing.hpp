// For tests of code that walks folders: a listing made to fail part-way, as a
// read error of the disk would. While a FailingListing lives, every listing of
// its folder (found by device and inode, however it was opened) gives the
// folder's first entries and then fails with EIO; other folders list as
// usual. The test program's own readdir stands in front of the C library's
// for this (support/failing_listing.cpp).
#pragma once

#include <filesystem>

namespace lumerand::test {

class FailingListing {
 public:
  // `shown`: how many entries ("." and ".." included) a listing gives before
  // it fails.
  FailingListing(const std::filesystem::path& folder, int shown);
  ~FailingListing();
  FailingListing(const FailingListing&) = delete;
  FailingListing& operator=(const FailingListing&) = delete;

  // How many listings of the folder failed so far.
  int failures() const;
};

}  // namespace lumerand::test
