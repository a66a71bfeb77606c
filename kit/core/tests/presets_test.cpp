// The preset store against a temporary Documents folder: which names reach
// which file and which are refused (with their exact texts), listing order,
// round trips of write, read, list, rename and delete, the errors of files
// and folders in unexpected states, and writes that fail part-way.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "files_support.hpp"
#include "vantorell/kit/presets.hpp"

namespace vantorell::kit {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// A Documents folder of its own, removed at the end.
class TempDocuments {
 public:
  TempDocuments() {
    std::string pattern = (fs::temp_directory_path() / "kit-presets-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data()) != nullptr ? fs::path(pattern) : fs::path();
    ::chmod(path_.c_str(), 0755);  // reachable by the unprivileged user of the read-only test
  }
  ~TempDocuments() {
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(path_, ignored)) {
      if (entry.is_directory(ignored)) fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

const Presets::Check kAccept = [](std::string_view) -> Result<void> { return {}; };

using test::entries;
using test::file_text;
using test::put;

class PresetStore : public testing::Test {
 protected:
  fs::path folder() const { return documents.path() / "Vantorell Lumerand" / "Presets"; }
  // The folder made beforehand, for tests that place files in it.
  fs::path made_folder() const {
    fs::create_directories(folder());
    return folder();
  }

  TempDocuments documents;
  Presets store = Presets::in_documents(documents.path());
};

// ---------------------------------------------------------------- names

struct NameCase {
  const char* label;
  std::string name;
  std::string file;     // the file name it reaches, or "" when refused
  std::string refusal;  // the exact refusal text
};

std::string refusal(const std::string& quoted_name) {
  return "\u201C" + quoted_name + "\u201D can't be used as a preset name";
}

const NameCase kNames[] = {
    {"plain", "Bass", "Bass.qlorn", ""},
    {"blanks around", "  Bass  ", "Bass.qlorn", ""},
    {"tabs and line breaks around", "\tBass\n", "Bass.qlorn", ""},
    {"no-break and ideographic spaces around", "\u00A0Bass\u3000", "Bass.qlorn", ""},
    {"inner blanks kept", "Deep  Bass", "Deep  Bass.qlorn", ""},
    {"further dots", "e.f", "e.f.qlorn", ""},
    {"trailing dot", "Bass.", "Bass..qlorn", ""},
    {"non-ASCII letters", "\u00C4rger \u03A9 \u97F3", "\u00C4rger \u03A9 \u97F3.qlorn", ""},
    {"empty", "", "", refusal("")},
    {"blanks only", "   ", "", refusal("   ")},
    {"no-break and ideographic spaces only", "\u00A0\u3000", "", refusal("\u00A0\u3000")},
    {"leading dot", ".hidden", "", refusal(".hidden")},
    {"leading dot after blanks", "  .x ", "", refusal("  .x ")},
    {"parent folder", "..", "", refusal("..")},
    {"slash", "a/b", "", refusal("a/b")},
    {"absolute path", "/etc/passwd", "", refusal("/etc/passwd")},
    {"colon", "a:b", "", refusal("a:b")},
    {"backslash", "a\\b", "", refusal("a\\b")},
    {"NUL after another preset's file name", "keep.qlorn\0"s, "", refusal("keep.qlorn\0"s)},
    {"NUL alone (the folder itself)", "\0"s, "", refusal("\0"s)},
    {"NUL inside", "a\0b"s, "", refusal("a\0b"s)},
    {"bytes that are not UTF-8", "\xff\xfe", "", refusal("\uFFFD\uFFFD")},
    {"cut UTF-8 sequence", "ab\xc3", "", refusal("ab\uFFFD")},
    {"encoded surrogate", "\xed\xa0\x80", "", refusal("\uFFFD\uFFFD\uFFFD")},
};

TEST_F(PresetStore, NamesReachTheirFileOrAreRefusedWithTheNameAsGiven) {
  for (const NameCase& c : kNames) {
    SCOPED_TRACE(c.label);
    const Result<fs::path> path = store.path(c.name);
    if (c.file.empty()) {
      ASSERT_FALSE(path.ok());
      EXPECT_EQ(path.error(), c.refusal);
      EXPECT_EQ(store.read(c.name).error(), c.refusal);
      EXPECT_EQ(store.remove(c.name).error(), c.refusal);
      EXPECT_EQ(store.write(c.name, "{}", kAccept).error(), c.refusal);
      EXPECT_EQ(store.rename(c.name, "fresh").error(), c.refusal);
      EXPECT_EQ(store.rename("Bass", c.name).error(), c.refusal);
    } else {
      ASSERT_TRUE(path.ok()) << path.error();
      EXPECT_EQ(path.value(), folder() / c.file);
    }
  }
}

TEST_F(PresetStore, ARefusedNameCreatesNoFolder) {
  EXPECT_FALSE(store.path(".x").ok());
  EXPECT_FALSE(store.write("", "{}", kAccept).ok());
  EXPECT_FALSE(fs::exists(documents.path() / "Vantorell Lumerand"));
}

TEST_F(PresetStore, ANameLongerThanTheFileSystemAllowsGetsItsErrorAndWritesNothing) {
  const std::string name(250, 'a');  // 250 + ".qlorn" is beyond 255 bytes
  EXPECT_EQ(store.write(name, "{}", kAccept).error(), "File name too long");
  EXPECT_EQ(store.read(name).error(), "File name too long");
  EXPECT_TRUE(entries(folder()).empty());
}

// ---------------------------------------------------------------- round trips

TEST_F(PresetStore, WrittenTextIsListedAndReadBackByteForByte) {
  const std::string text = "{\"tempo\": 97.5,\n \"name\": \"\u00C4 \u266B\"}\r\n";
  ASSERT_TRUE(store.write("  Bass  ", text, kAccept).ok());
  EXPECT_EQ(file_text(folder() / "Bass.qlorn"), text);
  EXPECT_EQ(store.read("Bass").value(), text);
  EXPECT_EQ(store.read("\u00A0Bass").value(), text);
  EXPECT_EQ(store.list().value(), std::vector<std::string>{"Bass"});

  ASSERT_TRUE(store.write("Bass", "{}", kAccept).ok());  // overwritten without a question
  EXPECT_EQ(store.read("Bass").value(), "{}");
  EXPECT_EQ(entries(folder()), std::set<std::string>{"Bass.qlorn"});
}

TEST_F(PresetStore, RenameMovesTheTextAndDeleteRemovesIt) {
  ASSERT_TRUE(store.write("Lead", "{\"a\":1}", kAccept).ok());
  ASSERT_TRUE(store.rename(" Lead ", " Solo ").ok());
  EXPECT_EQ(store.list().value(), std::vector<std::string>{"Solo"});
  EXPECT_EQ(store.read("Solo").value(), "{\"a\":1}");
  EXPECT_EQ(store.read("Lead").error(), "No such file or directory");

  ASSERT_TRUE(store.remove("Solo").ok());
  EXPECT_TRUE(store.list().value().empty());
  EXPECT_EQ(store.remove("Solo").error(), "No such file or directory");
}

// ---------------------------------------------------------------- listing

TEST_F(PresetStore, ListKeepsOnlyTheExtensionAndSortsByLowerCase) {
  const fs::path f = made_folder();
  for (const char* name : {"b.qlorn", "A.qlorn", "c.QLORN", ".qlorn", "d.qlorn.txt", "e.f.qlorn", "qlorn", "g.qlorn~"}) {
    put(f / name, "{}");
  }
  EXPECT_EQ(store.list().value(), (std::vector<std::string>{"A", "b", "e.f"}));
}

TEST_F(PresetStore, ListLowersNonAsciiLettersAndRepairsFileNamesThatAreNotUtf8) {
  const fs::path f = made_folder();
  for (const char* name : {"\u00C4pfel.qlorn", "apfel.qlorn", "Zebra.qlorn", "\u00E4hm.qlorn", "\xff.qlorn"}) {
    put(f / name, "{}");
  }
  fs::create_directory(f / "folder.qlorn");  // folders are not told apart from files
  // Lower-case forms compared byte by byte: "apfel" < "folder" < "zebra" <
  // "ähm" < "äpfel" < U+FFFD.
  EXPECT_EQ(store.list().value(),
            (std::vector<std::string>{"apfel", "folder", "Zebra", "\u00E4hm", "\u00C4pfel", "\uFFFD"}));
}

TEST_F(PresetStore, AListedDotNameIsRefusedByTheOtherOperations) {
  put(made_folder() / ".x.qlorn", "{}");
  EXPECT_EQ(store.list().value(), std::vector<std::string>{".x"});
  EXPECT_EQ(store.read(".x").error(), refusal(".x"));
  EXPECT_EQ(store.remove(".x").error(), refusal(".x"));
  EXPECT_EQ(store.rename(".x", "y").error(), refusal(".x"));
  EXPECT_TRUE(fs::exists(folder() / ".x.qlorn"));
}

TEST_F(PresetStore, ADeletedFolderIsMadeAgainByTheNextCall) {
  ASSERT_TRUE(store.write("Bass", "{}", kAccept).ok());
  fs::remove_all(documents.path() / "Vantorell Lumerand");
  EXPECT_TRUE(store.list().value().empty());
  EXPECT_TRUE(fs::is_directory(folder()));
}

// ---------------------------------------------------------------- the folder

TEST_F(PresetStore, TheErrorOfNamingTheDocumentsFolderAnswersEveryOperation) {
  const Presets nowhere = Presets::in_documents(Error{"unknown path"});
  EXPECT_EQ(nowhere.dir().error(), "unknown path");
  EXPECT_EQ(nowhere.list().error(), "unknown path");
  EXPECT_EQ(nowhere.read("Bass").error(), "unknown path");
  EXPECT_EQ(nowhere.write("Bass", "{}", kAccept).error(), "unknown path");
  EXPECT_EQ(nowhere.remove("Bass").error(), "unknown path");
  EXPECT_EQ(nowhere.rename("Bass", "Lead").error(), "unknown path");
  // A refused name still answers with its refusal first.
  EXPECT_EQ(nowhere.read(".x").error(), refusal(".x"));
}

TEST_F(PresetStore, APresetsPathThatIsAFileIsAnErrorAndStaysAFile) {
  fs::create_directories(documents.path() / "Vantorell Lumerand");
  put(folder(), "not a folder");
  EXPECT_EQ(store.list().error(), "Not a directory");
  EXPECT_EQ(store.write("Bass", "{}", kAccept).error(), "Not a directory");
  EXPECT_EQ(file_text(folder()), "not a folder");
}

// ---------------------------------------------------------------- files in odd states

TEST_F(PresetStore, APresetFileThatIsAFolderIsNeverReadReplacedOrRemoved) {
  const fs::path f = made_folder();
  fs::create_directory(f / "x.qlorn");
  put(f / "x.qlorn" / "inside", "kept");
  EXPECT_EQ(store.read("x").error(), "Is a directory");
  EXPECT_EQ(store.write("x", "{}", kAccept).error(), "Is a directory");
  EXPECT_EQ(store.remove("x").error(), "Is a directory");
  EXPECT_EQ(store.rename("x", "y").error(), "Is a directory");
  EXPECT_EQ(file_text(f / "x.qlorn" / "inside"), "kept");
  EXPECT_EQ(entries(f), std::set<std::string>{"x.qlorn"});  // no temporary left
}

TEST_F(PresetStore, AFileThatIsNotUtf8OrNotAFileIsAnError) {
  const fs::path f = made_folder();
  put(f / "latin1.qlorn", "{\"name\":\"\xe4\"}");
  EXPECT_EQ(store.read("latin1").error(), "The preset \u201Clatin1\u201D isn't UTF-8 text");
  ASSERT_EQ(::mkfifo((f / "pipe.qlorn").c_str(), 0644), 0);
  EXPECT_EQ(store.read("pipe").error(), "The preset \u201Cpipe\u201D isn't a file");  // and no wait for a writer
  EXPECT_EQ(store.read("missing").error(), "No such file or directory");
}

// Nothing larger than the limit is read into memory or written, so what is
// written can always be read back; a link to an endless device is no file.
TEST_F(PresetStore, APresetOverTheSizeLimitIsNeitherReadNorWritten) {
  const fs::path f = made_folder();
  put(f / "big.qlorn", "{");
  fs::resize_file(f / "big.qlorn", kMaxPresetBytes + 1);  // sparse: no disk space taken
  EXPECT_EQ(store.read("big").error(), "The preset \u201Cbig\u201D is larger than 64 MB");
  fs::create_symlink("/dev/zero", f / "zero.qlorn");
  EXPECT_EQ(store.read("zero").error(), "The preset \u201Czero\u201D isn't a file");

  const std::string over(kMaxPresetBytes + 1, ' ');
  EXPECT_EQ(store.write("over", over, kAccept).error(), "A preset can't be larger than 64 MB");
  EXPECT_EQ(entries(f), (std::set<std::string>{"big.qlorn", "zero.qlorn"}));
}

// ---------------------------------------------------------------- rename

TEST_F(PresetStore, RenameNeverReplacesWhatExistsUnderTheNewName) {
  ASSERT_TRUE(store.write("Bass", "bass", kAccept).ok());
  ASSERT_TRUE(store.write("Lead", "lead", kAccept).ok());
  const std::string taken_lead = "There's already a preset called \u201CLead\u201D";
  EXPECT_EQ(store.rename("Bass", "  Lead ").error(), taken_lead);
  EXPECT_EQ(store.rename("Bass", "Bass").error(), "There's already a preset called \u201CBass\u201D");
  EXPECT_EQ(store.rename(" Bass", "Bass\u3000").error(), "There's already a preset called \u201CBass\u201D");
  // A link that leads nowhere still counts as existing.
  fs::create_symlink(folder() / "nowhere", folder() / "Link.qlorn");
  EXPECT_EQ(store.rename("Bass", "Link").error(), "There's already a preset called \u201CLink\u201D");
  EXPECT_EQ(store.read("Bass").value(), "bass");
  EXPECT_EQ(store.read("Lead").value(), "lead");
  EXPECT_TRUE(fs::is_symlink(folder() / "Link.qlorn"));

  EXPECT_EQ(store.rename("Missing", "Other").error(), "No such file or directory");
  EXPECT_FALSE(fs::exists(folder() / "Other.qlorn"));
}

// Linux file systems tell letter case apart, so a rename that changes only
// the case renames, where a case-insensitive volume would refuse it.
TEST_F(PresetStore, RenameThatChangesOnlyLetterCaseRenamesOnACaseSensitiveFolder) {
  ASSERT_TRUE(store.write("bass", "bass", kAccept).ok());
  ASSERT_TRUE(store.rename("bass", "Bass").ok());
  EXPECT_EQ(store.list().value(), std::vector<std::string>{"Bass"});
}

// ---------------------------------------------------------------- write

TEST_F(PresetStore, TheCheckAnswersBeforeTheNameAndBeforeTheFolderIsMade) {
  const Presets::Check refuse = [](std::string_view text) -> Result<void> {
    return Error{"refused " + std::string(text)};
  };
  EXPECT_EQ(store.write(".bad", "text", refuse).error(), "refused text");
  EXPECT_EQ(store.write("Good", "text", refuse).error(), "refused text");
  EXPECT_FALSE(fs::exists(documents.path() / "Vantorell Lumerand"));
}

TEST_F(PresetStore, AWriteThatFailsPartWayKeepsTheOldFileAndLeavesNoTemporary) {
  ASSERT_TRUE(store.write("Bass", "old", kAccept).ok());

  // Files may not grow past 16 bytes: the new text fails after its first bytes.
  Result<void> written;
  test::with_small_file_limit([&] { written = store.write("Bass", std::string(4096, 'n'), kAccept); });

  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "File too large");
  EXPECT_EQ(store.read("Bass").value(), "old");
  EXPECT_EQ(entries(folder()), std::set<std::string>{"Bass.qlorn"});
}

// A save killed part-way (here by the system, at a file size limit) leaves
// a hidden temporary that is never listed; the next start removes it, and
// the preset saved before stays as it was.
TEST_F(PresetStore, ASaveKilledPartWayLeavesATemporaryTheNextStartRemoves) {
  ASSERT_TRUE(store.write("Bass", "old", kAccept).ok());
  const int status = test::killed_part_way([&] { (void)store.write("Bass", std::string(4096, 'n'), kAccept); });
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "the save was not killed: " << status;
  ASSERT_EQ(entries(folder()).size(), 2u) << "the killed save left no temporary";
  EXPECT_EQ(store.list().value(), std::vector<std::string>{"Bass"});

  store.remove_stale_temporaries();
  EXPECT_EQ(entries(folder()), std::set<std::string>{"Bass.qlorn"});
  EXPECT_EQ(store.read("Bass").value(), "old");

  // A store whose folder was never made does not make it.
  TempDocuments fresh;
  Presets::in_documents(fresh.path()).remove_stale_temporaries();
  Presets(Error{"unknown path"}).remove_stale_temporaries();
  EXPECT_FALSE(fs::exists(fresh.path() / "Vantorell Lumerand"));
}

// A read-only folder refuses the write for an ordinary user. The tests may run
// as root, whom permissions do not stop, so the write then runs in a child
// process that has given up root for the "nobody" user.
TEST_F(PresetStore, AWriteIntoAReadOnlyFolderKeepsTheOldFile) {
  ASSERT_TRUE(store.write("Bass", "old", kAccept).ok());
  fs::permissions(folder(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(documents.path() / "Vantorell Lumerand", fs::perms::others_read | fs::perms::others_exec,
                  fs::perm_options::add);

  std::string error;
  if (::geteuid() != 0) {
    const Result<void> written = store.write("Bass", "new", kAccept);
    error = written.ok() ? "written" : written.error();
  } else {
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipe_ends[0]);
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
      const Result<void> written = store.write("Bass", "new", kAccept);
      const std::string answer = written.ok() ? "written" : written.error();
      if (::write(pipe_ends[1], answer.data(), answer.size()) < 0) ::_exit(3);
      ::_exit(0);
    }
    ::close(pipe_ends[1]);
    char buffer[256];
    ssize_t got = 0;
    while ((got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0) error.append(buffer, static_cast<std::size_t>(got));
    ::close(pipe_ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child could not run as nobody";
  }

  EXPECT_EQ(error, "Permission denied");
  EXPECT_EQ(store.read("Bass").value(), "old");
  EXPECT_EQ(entries(folder()), std::set<std::string>{"Bass.qlorn"});
}

}  // namespace
}  // namespace vantorell::kit
