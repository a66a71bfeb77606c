// The user's Documents and application data folders on a Linux desktop: the
// XDG_DOCUMENTS_DIR line of "user-dirs.dirs", the fall-back to ~/Documents,
// and "unknown path" without a home folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "desktop_paths.hpp"
#include "support/dispatch.hpp"
#include "support/stuck_reads.hpp"

namespace lumerand {
namespace {

namespace fs = std::filesystem;

// Checks how the Documents and data folders are found, first on plain text and then through the
// real environment. The first test hands text and a home folder straight to
// documents_in_user_dirs, with no files involved. The others go through DesktopPaths, which reads
// HOME and the XDG variables, so set() has to come before each lookup it is meant to affect.
// TearDown undoes those changes, since the environment belongs to the whole process.
TEST(DesktopPaths, TheDocumentsLineOfUserDirsIsReadAsTheShellWould) {
  struct Row {
    const char* label;
    std::string text;
    std::optional<fs::path> documents;
  };
  const fs::path home = "/home/ada";
  // A line that is commented out, holds a relative path or names another variable yields nullopt,
  // which leaves the fall-back to the caller. Blanks before the name and a carriage return at the
  // end are dropped, and a backslashed quote becomes a plain one.
  const Row rows[] = {
      {"home relative", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", home / "Dokumente"},
      {"absolute", "XDG_DOCUMENTS_DIR=\"/data/docs\"\n", fs::path("/data/docs")},
      {"escaped quote and blanks", "  XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"\"\r\n", home / "My \"Docs\""},
      {"home itself", "XDG_DOCUMENTS_DIR=\"$HOME\"", home},
      {"among other lines, the last counts",
       "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/a\"\n"
       "XDG_DOCUMENTS_DIR=\"$HOME/b\"\n",
       home / "b"},
      {"commented out", "#XDG_DOCUMENTS_DIR=\"$HOME/x\"\n", std::nullopt},
      {"relative path", "XDG_DOCUMENTS_DIR=\"docs\"\n", std::nullopt},
      {"other variables only", "XDG_MUSIC_DIR=\"$HOME/Music\"\n", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(documents_in_user_dirs(row.text, home), row.documents);
  }
}

// Sets environment variables for one test and puts the old values back.
class DesktopFolders : public testing::Test {
 protected:
  void set(const char* name, const char* value) {
    // The old value is copied into a std::string because the pointer from getenv may stop being
    // valid once setenv changes the variable.
    if (const char* old = std::getenv(name)) saved_.emplace_back(name, std::string(old));
    else saved_.emplace_back(name, std::nullopt);
    if (value != nullptr) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  void TearDown() override {
    // Going backwards puts the oldest saved value back last. A test that sets HOME twice has saved
    // the original and then its own first value; restored forwards, that first value would stay.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else ::unsetenv(it->first.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(DesktopFolders, DocumentsComeFromUserDirsElseFromTheHomeFolder) {
  test::TempFolder home;
  set("HOME", home.path().c_str());
  set("XDG_CONFIG_HOME", nullptr);
  EXPECT_EQ(DesktopPaths::document_dir().value(), home.path() / "Documents");

  fs::create_directories(home.path() / ".config");
  // The temporary stream is closed at the end of the statement, so the line is written before
  // document_dir reads it.
  std::ofstream(home.path() / ".config" / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Papiere\"\n";
  EXPECT_EQ(DesktopPaths::document_dir().value(), home.path() / "Papiere");

  test::TempFolder config;
  std::ofstream(config.path() / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"/srv/docs\"\n";
  set("XDG_CONFIG_HOME", config.path().c_str());
  // The file in ~/.config still names Papiere, so this answer shows that XDG_CONFIG_HOME replaces
  // that folder.
  EXPECT_EQ(DesktopPaths::document_dir().value(), fs::path("/srv/docs"));
}

// A user-dirs file that is a FIFO, a link to an endless device or a huge file
// is passed over as if it were missing: the Documents folder is ~/Documents,
// at once.
TEST_F(DesktopFolders, AUserDirsFileThatIsNoSmallRegularFileCountsAsMissing) {
  test::TempFolder home;
  set("HOME", home.path().c_str());
  set("XDG_CONFIG_HOME", nullptr);
  const fs::path file = home.path() / ".config" / "user-dirs.dirs";
  fs::create_directories(file.parent_path());

  // Opening a FIFO for reading normally blocks until a writer comes, and none does here.
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  std::optional<fs::path> documents;
  EXPECT_TRUE(test::returns_without_waiting([&] { documents = DesktopPaths::document_dir().value(); }, file));
  EXPECT_EQ(documents, home.path() / "Documents");

  fs::remove(file);
  fs::create_symlink("/dev/zero", file);
  EXPECT_EQ(DesktopPaths::document_dir().value(), home.path() / "Documents");

  // The link must go first: opening the stream through it would write to /dev/zero and create no
  // file.
  fs::remove(file);
  // A valid line followed by 2 << 20 = 2,097,152 filler bytes: Papiere would be the answer if just
  // the start of the file were read.
  std::ofstream(file) << "XDG_DOCUMENTS_DIR=\"$HOME/Papiere\"\n" << std::string(2u << 20, '#');
  EXPECT_EQ(DesktopPaths::document_dir().value(), home.path() / "Documents");
}

TEST_F(DesktopFolders, WithoutAHomeFolderThePathsAreUnknown) {
  set("HOME", nullptr);
  set("XDG_DATA_HOME", nullptr);
  EXPECT_EQ(DesktopPaths::document_dir().error(), "unknown path");
  EXPECT_EQ(DesktopPaths::app_data_dir().error(), "unknown path");
  set("HOME", "");
  EXPECT_EQ(DesktopPaths::document_dir().error(), "unknown path");
}

TEST_F(DesktopFolders, TheDataFolderIsNamedAfterTheProgram) {
  set("XDG_DATA_HOME", "/var/tmp/data");
  EXPECT_EQ(DesktopPaths::app_data_dir().value(), fs::path("/var/tmp/data/com.vantorell.lumerand"));
}

}  // namespace
}  // namespace lumerand
