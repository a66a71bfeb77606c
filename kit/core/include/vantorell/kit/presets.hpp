// Presets: the preset store. A preset is a text saved by the user under a
// name, one file per preset in one folder the user can see, copy and back up:
// Documents/"Vantorell Lumerand"/"Presets"/<name>.qlorn. The store knows
// nothing of what the text means; whoever writes hands it a check function.
//
// A Presets value is made for one call and holds no state besides the folder:
// the folder itself is the state. Every operation gives one error text on
// failure and changes nothing then.
//
// Names: white space is trimmed from both ends (Unicode white space, U+00A0
// and U+3000 included); a trimmed name that is empty, starts with ".", or
// holds "/", ":", "\", a NUL character or bytes that are not UTF-8 is
// refused, so a name always stays one file inside the folder. Letter case is
// the file system's: on Linux "Bass" and "bass" are two presets.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "vantorell/kit/result.hpp"

namespace vantorell::kit {

// The largest preset file that is read or written: far more than any patch
// needs, small enough that a stray huge file cannot fill the memory.
inline constexpr std::size_t kMaxPresetBytes = std::size_t{64} << 20;
inline constexpr const char* kMaxPresetSizeText = "64 MB";

class Presets {
 public:
  // The check run on a text before it is written: success, or the error text
  // that refuses it.
  using Check = std::function<Result<void>(std::string_view text)>;

  // The store in `folder`, or one that answers every operation with the
  // error text of naming its folder.
  explicit Presets(Result<std::filesystem::path> folder, std::string ext = "qlorn");

  // The store of the user's Documents folder (or of the error of naming it):
  // documents/"Vantorell Lumerand"/"Presets".
  static Presets in_documents(const Result<std::filesystem::path>& documents);

  // The folder, created with its missing parents first (on every call, so a
  // folder deleted meanwhile comes back).
  Result<std::filesystem::path> dir() const;

  // The file of a name: the folder joined with the trimmed name, a dot and
  // the extension. Refuses names as described above; creates the folder.
  Result<std::filesystem::path> path(std::string_view name) const;

  // The names of every "<name>.<ext>" entry of the folder, ordered by their
  // lower-case form (ties keep the folder's order). Bytes of a file name that
  // are not UTF-8 become U+FFFD.
  Result<std::vector<std::string>> list() const;

  // The whole text of a preset; a file that is not UTF-8 text, not a regular
  // file or larger than kMaxPresetBytes is an error (and never a wait).
  Result<std::string> read(std::string_view name) const;

  // Writes the text as the preset `name` after `check` accepted it (a refused
  // text is answered before the name is looked at or the folder made; a text
  // larger than kMaxPresetBytes is refused next). The file is replaced with
  // replace_file, so a failed write leaves the old preset as it was.
  Result<void> write(std::string_view name, std::string_view text, const Check& check) const;

  // Start-up: removes what writes killed part-way left in the folder (see
  // replace_file.hpp). The folder is not created; nothing is reported.
  void remove_stale_temporaries() const;

  // Deletes a preset's file (the store's `delete`; that word is taken in C++).
  Result<void> remove(std::string_view name) const;

  // Renames a preset; refused when anything exists under the new name.
  Result<void> rename(std::string_view from, std::string_view to) const;

  const std::string& ext() const { return ext_; }

 private:
  Result<std::filesystem::path> folder_;
  std::string ext_;
};

// The refusal of a name, which quotes it as the caller gave it.
std::string refused_name_text(std::string_view name);

}  // namespace vantorell::kit
