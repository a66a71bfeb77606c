// The filters of the system's file chooser that a file input of the page
// opens (shell_files.cpp); the GTK back-end of the shell builds the chooser
// from them.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lumerand {

// One filter of the system's file chooser: its name and the file-name
// patterns it shows.
struct FileFilter {
  std::string name;
  std::vector<std::string> patterns;
};

// The MIME type by which the page's file input asks for Scala tunings,
// beside the extension ".scl".
inline constexpr std::string_view kScalaTuningType = "text/x-scala-tuning";

// The filters of the file chooser for a file input of the page that accepts
// `mime_types`: the filter of each file kind the shell knows among them, then
// "All files"; none when it knows none of them (WebKit's own chooser then
// filters by the MIME types). Exposed for tests.
std::vector<FileFilter> file_chooser_filters(std::span<const std::string_view> mime_types);

}  // namespace lumerand
