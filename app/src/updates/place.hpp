// Where an install happens: the program folder, the folder around it (held
// open, so that every later step names the same folder whatever happens to
// the path), and the work folder in which the update is downloaded and
// unpacked before it takes the program folder's place.
//
// An install goes ahead only where no other user can change what is being
// installed: the folder around the program folder must belong to the user
// (or to root) and must not be writable by others unless it has the sticky
// bit (then they cannot rename or remove what is ours). The work folder is
// made by us with mode 0700 and checked after it is opened.
#pragma once

#include <filesystem>
#include <set>
#include <string>

#include "result.hpp"

namespace lumerand::updates {

// An open descriptor, closed with its owner.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor();
  Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

struct ProgramPlace {
  std::filesystem::path program;  // the program folder, as shown in texts
  std::string name;               // its name in the folder around it
  Descriptor around;              // the folder around it, open
  // What the installed release put in the program folder: its release
  // file's list, or for a release file of an older install, which lists
  // nothing, the release file and the program (all such an install put there).
  std::set<std::string> placed;
};

// Opens the place of `program` (whose program is `executable`, relative to
// it) for an install. Refused, with a text, when the folder is not an
// installed program folder (it holds no release file), when it holds
// anything its release did not put there (an update replaces the whole
// folder, which would delete it), when the folder around it is not safe from
// other users, or when either cannot be written.
Result<ProgramPlace> open_program_place(const std::filesystem::path& program, const std::filesystem::path& executable);

// Refused, with a text naming them, when the program folder holds entries its
// release did not put there.
Result<void> holds_only_its_release(const ProgramPlace& place);

// A new hidden folder ".<program>.update-XXXXXX" beside the program folder,
// on the same file system so that the swap is a rename. Removed with its
// content when the object ends, unless kept.
class WorkFolder {
 public:
  static Result<WorkFolder> create(const ProgramPlace& place);
  WorkFolder(WorkFolder&&) = default;
  WorkFolder& operator=(WorkFolder&&) = delete;
  ~WorkFolder();

  int fd() const { return fd_.get(); }
  const std::filesystem::path& path() const { return path_; }
  // Whether its name beside the program folder still leads to this folder.
  bool in_place() const;
  // Leaves it on disk (it holds an old program folder that could not be put back).
  void keep() { kept_ = true; }

 private:
  WorkFolder(int around, std::string name, std::filesystem::path path, Descriptor fd)
      : around_(around), name_(std::move(name)), path_(std::move(path)), fd_(std::move(fd)) {}
  int around_;
  std::string name_;
  std::filesystem::path path_;
  Descriptor fd_;
  bool kept_ = false;
};

}  // namespace lumerand::updates
