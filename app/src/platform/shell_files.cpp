// The filters of the system's file chooser that a file input of the page
// opens. WebKit hands the shell the MIME types of an input's accept list but
// not its file extensions, so a file kind that has no MIME type of the
// system's own is named by the page with one of the program's (beside its
// extension, which a plain browser's chooser goes by), and this table turns
// it into a named filter.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/shell_files.hpp"

namespace lumerand {
namespace {

struct FileKind {
  std::string_view mime_type;
  const char* name;
  // GTK's patterns are case-sensitive: "*.[sS][cC][lL]" takes "Tuning.SCL" too.
  const char* pattern;
};

constexpr FileKind kFileKinds[] = {
    {kScalaTuningType, "Scala tunings (*.scl)", "*.[sS][cC][lL]"},
};

}  // namespace

std::vector<FileFilter> file_chooser_filters(std::span<const std::string_view> mime_types) {
  std::vector<FileFilter> filters;
  for (const FileKind& kind : kFileKinds) {
    if (std::find(mime_types.begin(), mime_types.end(), kind.mime_type) != mime_types.end())
      filters.push_back(FileFilter{kind.name, {kind.pattern}});
  }
  if (!filters.empty()) filters.push_back(FileFilter{"All files", {"*"}});
  return filters;
}

}  // namespace lumerand
