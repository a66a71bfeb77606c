// The preset store over one folder: name rules, listing, and reading,
// replacing (through the kit's replace_file), deleting and renaming preset
// files with plain system calls, so that every failure is the operating
// system's own error text.
#include "vantorell/kit/presets.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>  // renameat2, rename
#include <cstring>

#include "text.hpp"
#include "vantorell/kit/utf8.hpp"
#include "vantorell/kit/read_file.hpp"
#include "vantorell/kit/replace_file.hpp"

namespace vantorell::kit {

namespace fs = std::filesystem;

namespace {

std::string os_error(int number) { return std::strerror(number); }

// The name with the curly quotes the program's messages put around names.
std::string in_quotes(std::string_view name) { return "\u201C" + std::string(name) + "\u201D"; }

// Whether a name (as the caller gave it) names a file inside the folder; the
// NUL check matters because the system would end the path there ("x.qlorn\0"
// would reach the preset x.qlorn, "\0" the folder itself).
bool acceptable_name(std::string_view name) {
  if (!utf8::valid(name) || name.find('\0') != std::string_view::npos) return false;
  const std::string_view trimmed = text::trim_white_space(name);
  return !trimmed.empty() && trimmed.front() != '.' && trimmed.find_first_of("/:\\") == std::string_view::npos;
}

// The whole content of a preset file: a regular file of at most
// kMaxPresetBytes. Anything else (a folder, a pipe that would block, a link to
// a device, a huge file) is an error, never a wait.
Result<std::string> read_file(const fs::path& file, std::string_view name) {
  FileRead read = read_regular_file(file, kMaxPresetBytes);
  switch (read.failure) {
    case FileRead::Failure::None:
      return std::move(read.bytes);
    case FileRead::Failure::System:
      return Error{os_error(read.error_number)};
    case FileRead::Failure::NotAFile:
      return Error{"The preset " + in_quotes(name) + " isn't a file"};
    case FileRead::Failure::TooLarge:
      break;
  }
  return Error{"The preset " + in_quotes(name) + " is larger than " + kMaxPresetSizeText};
}

// Renames without ever replacing what exists at `to`, even when it appears
// between the check and the rename.
int rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the exclusive rename: the caller checked already.
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

bool exists_at(const fs::path& path, struct stat& info) { return ::lstat(path.c_str(), &info) == 0; }

}  // namespace

std::string refused_name_text(std::string_view name) {
  return in_quotes(utf8::repair(name)) + " can't be used as a preset name";
}

Presets::Presets(Result<fs::path> folder, std::string ext) : folder_(std::move(folder)), ext_(std::move(ext)) {}

Presets Presets::in_documents(const Result<fs::path>& documents) {
  if (!documents) return Presets(Error{documents.error()});
  return Presets(documents.value() / "Vantorell Lumerand" / "Presets");
}

Result<fs::path> Presets::dir() const {
  if (!folder_) return Error{folder_.error()};
  const fs::path& folder = folder_.value();
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return Error{error.message()};
  // Something that is not a folder at the path (a file named "Presets").
  if (!fs::is_directory(folder, error)) return Error{os_error(error ? error.value() : ENOTDIR)};
  return folder;
}

Result<fs::path> Presets::path(std::string_view name) const {
  if (!acceptable_name(name)) return Error{refused_name_text(name)};
  Result<fs::path> folder = dir();
  if (!folder) return folder;
  return folder.value() / (std::string(text::trim_white_space(name)) + "." + ext_);
}

Result<std::vector<std::string>> Presets::list() const {
  Result<fs::path> folder = dir();
  if (!folder) return Error{folder.error()};
  DIR* entries = ::opendir(folder.value().c_str());
  if (entries == nullptr) return Error{os_error(errno)};

  struct Named {
    std::string sort_key;
    std::string name;
  };
  std::vector<Named> found;
  while (const dirent* entry = ::readdir(entries)) {
    const std::string_view file = entry->d_name;
    // The extension follows the last dot; a name whose only dot leads has none.
    const std::size_t dot = file.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || file.substr(dot + 1) != ext_) continue;
    std::string name = utf8::repair(file.substr(0, dot));
    std::string sort_key = text::lower_case(name);
    found.push_back({std::move(sort_key), std::move(name)});
  }
  ::closedir(entries);

  std::stable_sort(found.begin(), found.end(), [](const Named& a, const Named& b) { return a.sort_key < b.sort_key; });
  std::vector<std::string> names;
  names.reserve(found.size());
  for (Named& entry : found) names.push_back(std::move(entry.name));
  return names;
}

Result<std::string> Presets::read(std::string_view name) const {
  Result<fs::path> file = path(name);
  if (!file) return Error{file.error()};
  Result<std::string> bytes = read_file(file.value(), text::trim_white_space(name));
  if (!bytes) return bytes;
  if (!utf8::valid(bytes.value())) {
    return Error{"The preset " + in_quotes(text::trim_white_space(name)) + " isn't UTF-8 text"};
  }
  return bytes;
}

Result<void> Presets::write(std::string_view name, std::string_view text, const Check& check) const {
  // The text is judged first: a refused text answers before anything else.
  if (Result<void> checked = check(text); !checked) return checked;
  // What could not be read back is not written.
  if (text.size() > kMaxPresetBytes) return Error{std::string("A preset can't be larger than ") + kMaxPresetSizeText};
  Result<fs::path> file = path(name);
  if (!file) return Error{file.error()};
  return replace_file(file.value(), text);
}

void Presets::remove_stale_temporaries() const {
  if (folder_) vantorell::kit::remove_stale_temporaries(folder_.value());
}

Result<void> Presets::remove(std::string_view name) const {
  Result<fs::path> file = path(name);
  if (!file) return Error{file.error()};
  // unlink, not remove: a folder named like a preset is never taken away.
  if (::unlink(file.value().c_str()) != 0) return Error{os_error(errno)};
  return {};
}

Result<void> Presets::rename(std::string_view from, std::string_view to) const {
  Result<fs::path> old_file = path(from);
  if (!old_file) return Error{old_file.error()};
  Result<fs::path> new_file = path(to);
  if (!new_file) return Error{new_file.error()};
  const std::string taken = "There's already a preset called " + in_quotes(text::trim_white_space(to));
  struct stat info {};
  if (exists_at(new_file.value(), info)) return Error{taken};
  if (exists_at(old_file.value(), info) && S_ISDIR(info.st_mode)) return Error{os_error(EISDIR)};
  const int failure = rename_no_replace(old_file.value(), new_file.value());
  if (failure == EEXIST) return Error{taken};
  if (failure != 0) return Error{os_error(failure)};
  return {};
}

}  // namespace vantorell::kit
