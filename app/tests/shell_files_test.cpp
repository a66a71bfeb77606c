// The filters of the file chooser that a file input of the page opens: the
// Scala tuning kind gets its own filter with "All files" as the other
// choice, and what each filter's patterns take, matched as GTK matches them
// (shell-style globs on the file's name).
#include <fnmatch.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/shell_files.hpp"

namespace lumerand {
namespace {

bool takes(const FileFilter& filter, const char* name) {
  for (const std::string& pattern : filter.patterns) {
    if (fnmatch(pattern.c_str(), name, 0) == 0) return true;
  }
  return false;
}

TEST(FileChooserFilters, AScalaInputGetsItsFilterThenAllFiles) {
  const std::vector<std::string_view> accept = {kScalaTuningType};
  std::vector<FileFilter> filters = file_chooser_filters(accept);
  ASSERT_EQ(filters.size(), 2u);
  EXPECT_EQ(filters[0].name, "Scala tunings (*.scl)");
  EXPECT_EQ(filters[1].name, "All files");
  for (const char* name : {"12-tet.scl", "Werckmeister III.SCL", "a.Scl", ".scl"}) {
    EXPECT_TRUE(takes(filters[0], name)) << name;
    EXPECT_TRUE(takes(filters[1], name)) << name;
  }
  for (const char* name : {"notes.txt", "tuning.scl.bak", "scl", "tuning.kbm"}) {
    EXPECT_FALSE(takes(filters[0], name)) << name;
    EXPECT_TRUE(takes(filters[1], name)) << name;
  }
}

TEST(FileChooserFilters, AnInputOfNoKnownKindIsLeftToWebKit) {
  EXPECT_TRUE(file_chooser_filters({}).empty());
  const std::vector<std::string_view> other = {"text/plain", "image/png"};
  EXPECT_TRUE(file_chooser_filters(other).empty());
  const std::vector<std::string_view> mixed = {"text/plain", kScalaTuningType};
  EXPECT_EQ(file_chooser_filters(mixed).size(), 2u);
}

}  // namespace
}  // namespace lumerand
