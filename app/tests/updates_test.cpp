// The self-update facility and the update commands against releases made at
// run time: minisign key pairs, signed archives and manifests served by a
// loopback HTTP server, and a program folder in a temporary place. Restarting
// is recorded by a fake application handle.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "json/writer.hpp"
#include "support/failing_listing.hpp"
#include "support/http_server.hpp"
#include "support/release_kit.hpp"
#include "updates/commands.hpp"
#include "updates/manifest.hpp"
#include "updates/release_file.hpp"
#include "updates/updater.hpp"
#include "updates/version.hpp"

namespace lumerand::updates {
namespace {

namespace fs = std::filesystem;
using test::ArchiveEntry;
using test::ArchiveFormat;
using test::HttpReply;
using Type = ArchiveEntry::Type;

// The executable's name inside the program folder. The link target in good_entries and several
// expected error texts spell the same name out, so they have to change together with this
// constant.
constexpr const char* kProgram = "vantorell_lumerand";

// ---------------------------------------------------------------- versions

TEST(UpdatesVersion, PrecedenceFollowsSemanticVersioning) {
  // Each version is lower than the next one.
  const char* ascending[] = {"0.9.9",          "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                             "1.0.0-beta.2",   "1.0.0-beta.11", "1.0.0-rc.1",   "1.0.0",            "1.0.1",
                             "1.1.1",          "1.9.0",        "1.10.0",        "2.0.0-0",          "2.0.0"};
  // Only neighbours are compared, in both directions, so the fifteen versions give fourteen pairs.
  // The list holds the pairs where comparing as text would go wrong: "beta.2" before "beta.11" and
  // 1.9.0 before 1.10.0, where the numbers decide and not the first digit.
  for (size_t i = 0; i + 1 < std::size(ascending); ++i) {
    const auto lower = parse_version(ascending[i]);
    const auto higher = parse_version(ascending[i + 1]);
    ASSERT_TRUE(lower && higher) << ascending[i] << " " << ascending[i + 1];
    EXPECT_LT(compare_versions(*lower, *higher), 0) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(compare_versions(*higher, *lower), 0) << ascending[i + 1] << " > " << ascending[i];
  }
  // Build metadata takes no part in the order.
  EXPECT_EQ(compare_versions(*parse_version("1.2.3+build.7"), *parse_version("1.2.3")), 0);
  // The pre-release part is equal here and only the build metadata differs, so the metadata must
  // be dropped after a pre-release too.
  EXPECT_EQ(compare_versions(*parse_version("1.2.3-rc.1+a"), *parse_version("1.2.3-rc.1+b")), 0);
}

// The texts cover missing and surplus parts, a leading "v", leading zeros (also in a numeric
// pre-release part), empty identifiers, a character outside the permitted set, surrounding blanks
// and a minus sign. The last one has a major number above 18446744073709551615, the largest 64-bit
// value, so it must be refused and not wrapped round.
TEST(UpdatesVersion, RefusesWhatIsNotASemanticVersion) {
  for (const char* text : {"", "1", "1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.02.3", "1.2.3-", "1.2.3-01",
                           "1.2.3-a..b", "1.2.3+", "1.2.3-a_b", " 1.2.3", "1.2.3 ", "1.-2.3",
                           "99999999999999999999.0.0"}) {
    EXPECT_FALSE(parse_version(text)) << '"' << text << '"';
  }
}

// ---------------------------------------------------------------- manifest

TEST(UpdatesManifest, ReadsReleasesAndRefusesBrokenOnes) {
  // The member "extra" is unknown to the reader and must be skipped, whatever its type, so that a
  // manifest may gain members without breaking installed programs. The escaped quotes in the notes
  // have to come out decoded.
  const Result<Update> full = read_manifest(
      R"({"version":"1.2.0","notes":"Faster \"scope\"","archive":"https://x/y.tar.gz","size":42,"signature":"s","extra":[1]})");
  ASSERT_TRUE(full.ok()) << full.error();
  EXPECT_EQ(full.value().version, "1.2.0");
  EXPECT_EQ(full.value().notes, "Faster \"scope\"");
  EXPECT_EQ(full.value().archive_url, "https://x/y.tar.gz");
  EXPECT_EQ(full.value().size, 42u);
  EXPECT_EQ(full.value().signature, "s");
  // The order of the members is free, and a null "notes" reads the same as an absent one. The
  // archive address "a" is accepted at this stage: reading the manifest does not judge addresses.
  const Result<Update> bare = read_manifest(R"({"signature":"s","archive":"a","version":"2.0.0-rc.1","notes":null})");
  ASSERT_TRUE(bare.ok()) << bare.error();
  EXPECT_FALSE(bare.value().notes);
  EXPECT_FALSE(bare.value().size);

  struct Case {
    const char* text;
    const char* error;
  };
  // The texts are compared whole, positions included. Columns count from 1:
  // {"version":"1.2.0","archive":"a"} is 33 characters long, so the missing signature is noticed
  // at its closing brace in column 33, and the number 120 ends in column 14. The invalid version
  // "1.2" has no position, since the JSON itself is well formed there.
  const Case cases[] = {
      {"", "The update manifest cannot be read: EOF while parsing a value at line 1 column 0"},
      {"<html>", "The update manifest cannot be read: expected value at line 1 column 1"},
      {R"({"notes":"n","archive":"a","signature":"s"})",
       "The update manifest cannot be read: missing field `version` at line 1 column 43"},
      {R"({"version":"1.2.0","archive":"a"})",
       "The update manifest cannot be read: missing field `signature` at line 1 column 33"},
      {R"({"version":120,"archive":"a","signature":"s"})",
       "The update manifest cannot be read: invalid type: integer `120`, expected a string at line 1 column 14"},
      {R"({"version":"1.2","archive":"a","signature":"s"})", "The update manifest names an invalid version: \u201C1.2\u201D"},
      {R"({"version":"1.2.0","archive":"a","signature":"s","size":-1})",
       "The update manifest cannot be read: invalid value: integer `-1`, expected u64 at line 1 column 58"},
      {R"({"version":"1.2.0","archive":"a","signature":"s"} x)",
       "The update manifest cannot be read: trailing characters at line 1 column 51"},
  };
  for (const Case& c : cases) {
    const Result<Update> read = read_manifest(c.text);
    ASSERT_FALSE(read.ok()) << c.text;
    EXPECT_EQ(read.error(), c.error) << c.text;
  }
}

// ---------------------------------------------------------------- fixture

// A temporary folder removed with everything in it.
class TempFolder {
 public:
  TempFolder() {
    // mkdtemp writes the generated name over the six X characters, so it needs a string it may
    // change, and the pointer it returns leads to that same buffer.
    std::string pattern = (fs::temp_directory_path() / "lumerand-updates-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ignored;
    // A folder without write permission could not be emptied, so the owner's rights are added
    // first. Only the top folder is treated this way: a test that takes rights from a folder
    // further down has to give them back itself. Both calls take an error code because a
    // destructor must not throw.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Thrown in place of a real restart. It is a type of its own, so EXPECT_THROW cannot take some
// other exception for a restart.
struct Restarted {};

// The shell's handle as the commands see it: it hands out one updater and
// records a restart (which must not return, so it throws to the test).
class FakeApp : public AppHandle {
 public:
  // Takes a Result, so a test can also pass an error and see how the commands answer when no
  // updater could be made.
  explicit FakeApp(Result<std::shared_ptr<Updater>> updater) : updater_(std::move(updater)) {}
  Result<fs::path> document_dir() const override { return Error{"unknown path"}; }
  Result<fs::path> app_data_dir() const override { return Error{"unknown path"}; }
  Result<std::shared_ptr<Updater>> updater() const override { return updater_; }
  [[noreturn]] void restart() override {
    // Counted before the throw, so a test can tell "restarted once" from "never restarted" after
    // catching the exception.
    ++restarts;
    throw Restarted{};
  }
  int restarts = 0;

 private:
  Result<std::shared_ptr<Updater>> updater_;
};

// What a program folder holds: each path with its kind, mode and content.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    // lstat describes a link itself and not its target, so a link replaced by a copy of its target
    // shows up as a change. The mode is stored as a decimal number with the file type in it: a
    // regular file with mode 0755 is 0100755, written as 33261.
    struct stat info {};
    ::lstat(entry.path().c_str(), &info);
    std::string what = std::to_string(info.st_mode);
    if (S_ISLNK(info.st_mode)) what += " -> " + fs::read_symlink(entry.path()).string();
    // Only regular files are read. Opening a FIFO for reading here would block the test, and one
    // of the cases below puts a FIFO into the program folder.
    if (S_ISREG(info.st_mode)) what += " " + test::read_text(entry.path());
    // The key is the path relative to the folder, so a snapshot does not depend on where the
    // folder lies. Owners and times are left out, and two snapshots are equal when paths, kinds,
    // modes and contents are.
    files[entry.path().lexically_relative(folder).string()] = what;
  }
  return files;
}

// Looks at one level only, which is enough to notice a work folder or a set-aside old folder left
// beside the program folder.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

// The entries of a complete release. Their order is relied on by tests that change them by
// position: the program is first, the hard link is at index 3 and the link to the program is last.
// The hard link also has to come after share/readme.txt, the file it names.
std::vector<ArchiveEntry> good_entries() {
  return {
      {kProgram, Type::File, "#!/bin/sh\necho 1.2.0\n", 0755},
      {"share", Type::Folder, "", 0755},
      {"share/readme.txt", Type::File, "the new release\n", 0644},
      {"share/copy.txt", Type::Hardlink, "share/readme.txt", 0644},
      {"lib/libwave.so.1", Type::File, std::string(3000, 'w'), 0644},
      {"lib/libwave.so", Type::Symlink, "libwave.so.1", 0777},
      {"bin/lumerand", Type::Symlink, "../vantorell_lumerand", 0777},
  };
}

// The text of a release file that names a version but lists no files, as in an archive before it
// is installed. The "name" member is one the updater has no need of.
std::string release_json(const std::string& version) { return "{\"version\":\"" + version + "\",\"name\":\"x\"}\n"; }

// What the installed old release put in its program folder (make_program).
const std::vector<std::string> kOldFiles = {kReleaseFile, kProgram, "share", "share/link", "share/readme.txt"};

// The entries of a folder as a release file lists them.
std::vector<std::string> entries_of(const fs::path& folder) {
  // snapshot returns a map, so the paths come out sorted, folders and links as well as files. The
  // install test compares this list directly with the recorded one, which therefore has to be in
  // the same order.
  std::vector<std::string> entries;
  for (const auto& [path, what] : snapshot(folder)) entries.push_back(path);
  return entries;
}

// How a release is published for one case.
struct Publication {
  // Left as it is, a Publication describes a release that installs. A case changes only what it is
  // about, so that a refusal can be put down to that one change.
  std::vector<ArchiveEntry> entries = good_entries();
  // The archive's release file: by default one naming the published version.
  bool release_file = true;
  // Takes the place of the default release file, for instance to name another version or to be a
  // link. It has no effect when release_file is false.
  std::optional<ArchiveEntry> release_entry;
  ArchiveFormat format = ArchiveFormat::TarGz;
  bool legacy = false;
  bool other_signer = false;
  bool sign_other_file = false;
  // The three hooks below run at different moments of publish: this one after signing,
  // archive_reply once the true size has been noted, and tamper_update last, when the update is
  // otherwise complete.
  std::function<void(std::string&)> tamper_signature;
  std::function<void(HttpReply&)> archive_reply;
  std::function<void(Update&)> tamper_update;
  // Not used by publish, which knows nothing of the updater: the test has to apply it to its own
  // options before it makes the updater.
  std::function<void(UpdaterOptions&)> options;
};

// Sets up an installed release 1.1.1 in apps/Lumerand, a site folder for archives and a loopback
// server. A test calls publish to make, sign and serve a release, then either hands the returned
// Update straight to download_and_install, or passes it to serve_manifest and goes through check
// or the commands. make_program may be called again to start from a fresh installation or to place
// it elsewhere; program_ then follows.
class UpdatesRelease : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The two key pairs are made once for the whole suite, since each one starts the minisign
    // tool. Tests only read them, so sharing does not tie one test to another.
    keys_folder_ = new TempFolder;
    trusted_ = new test::KeyPair(test::make_key_pair(keys_folder_->path() / "trusted"));
    other_ = new test::KeyPair(test::make_key_pair(keys_folder_->path() / "other"));
  }
  static void TearDownTestSuite() {
    delete trusted_;
    delete other_;
    delete keys_folder_;
  }

  void SetUp() override {
    // The program folder gets a parent of its own, so anything else found in apps_ was left there
    // by the updater. The archives lie outside it, in site_, and survive when a test removes apps_
    // to start again.
    apps_ = root_.path() / "apps";
    site_ = root_.path() / "site";
    fs::create_directories(site_);
    make_program(apps_ / "Lumerand");
  }

  // The installed old release, whose release file lists what it put there.
  void make_program(const fs::path& folder) {
    // Moves program_ along with the installation: options(), expect_untouched and the tests' own
    // checks use it from here on. The folder must not hold an earlier installation, because
    // creating the link "share/link" a second time would throw. Tests that loop over cases remove
    // apps_ first.
    program_ = folder;
    fs::create_directories(program_ / "share");
    test::write_text(program_ / kReleaseFile, release_text(Release{"1.1.1", kOldFiles}));
    test::write_text(program_ / kProgram, "#!/bin/sh\necho 1.1.1\n");
    fs::permissions(program_ / kProgram, fs::perms(0755));
    test::write_text(program_ / "share" / "readme.txt", "the old release\n");
    fs::create_symlink("readme.txt", program_ / "share" / "link");
  }

  // Built anew at each call from the present program_, so a test that moves the installation must
  // call it after make_program, not before.
  UpdaterOptions options() const {
    UpdaterOptions o;
    o.endpoints = {server_.url("/lumerand.json")};
    o.pubkey = trusted_->setting;
    o.running_version = "1.1.1";
    o.program_folder = program_;
    o.executable = program_ / kProgram;
    o.connect_timeout = std::chrono::milliseconds(2000);
    // Short, so that the cases with a stalled transfer end quickly. The expected error texts name
    // these 400 ms, so both have to change together.
    o.stall_timeout = std::chrono::milliseconds(400);
    // The test server speaks plain HTTP, which the updater otherwise refuses. The last lines of
    // the building test show that make_updater, the way start-up takes, does not accept the same
    // address.
    o.allow_loopback_http = true;
    return o;
  }

  std::shared_ptr<Updater> updater(const UpdaterOptions& o) const {
    Result<std::shared_ptr<Updater>> made = Updater::create(o);
    // ASSERT_TRUE cannot be used in a function that returns a value, so the failure is recorded
    // with EXPECT_TRUE and a null pointer is handed back.
    EXPECT_TRUE(made.ok()) << made.error();
    return made.ok() ? made.value() : nullptr;
  }

  // Writes, signs and serves the archive; gives the update a manifest would name.
  Update publish(const Publication& p, const std::string& version = "1.2.0") {
    // The same file name is used for each publication, so a later one replaces the archive on disk
    // as well as the one being served.
    const fs::path archive = site_ / "release.archive";
    std::vector<ArchiveEntry> entries = p.entries;
    if (p.release_file) {
      // The release file goes in last, after the case has changed its entries, so positions in
      // p.entries stay those of good_entries.
      entries.push_back(p.release_entry.value_or(ArchiveEntry{kReleaseFile, Type::File, release_json(version), 0644}));
    }
    test::write_archive(archive, entries, p.format);
    fs::path signed_file = archive;
    // The signature then is genuine and made with the chosen key, but it covers other bytes. This
    // keeps "wrong file" apart from "wrong key".
    if (p.sign_other_file) {
      signed_file = site_ / "other.bin";
      test::write_text(signed_file, "some other file");
    }
    Update update;
    update.version = version;
    update.notes = "Faster scope";
    update.signature = test::sign_file(p.other_signer ? *other_ : *trusted_, signed_file, p.legacy);
    if (p.tamper_signature) p.tamper_signature(update.signature);
    HttpReply reply;
    reply.body = test::read_text(archive);
    // Taken before archive_reply may change the reply, so the update declares the archive's true
    // size even when the server goes on to send an error, a part of it or no length at all.
    update.size = reply.body.size();
    if (p.archive_reply) p.archive_reply(reply);
    server_.serve("/release.archive", reply);
    // Lets a test that later serves an error at the archive's address put the same signed bytes
    // back without publishing anew.
    published_ = reply.body;
    update.archive_url = server_.url("/release.archive");
    // Runs last so that it can change or remove whatever the steps above filled in, the address
    // and the declared size included.
    if (p.tamper_update) p.tamper_update(update);
    return update;
  }

  void serve_manifest(const Update& update, bool with_notes = true) {
    json::Writer w;
    w.begin_object();
    w.key("version");
    w.string(update.version);
    // Without notes the member is missing altogether; with them, an update that has none writes
    // null. The reader has to treat both alike.
    if (with_notes) {
      w.key("notes");
      w.string_or_null(update.notes);
    }
    w.key("archive");
    w.string(update.archive_url);
    // The size is optional in a manifest, so an update without one leaves the member out and does
    // not declare 0.
    if (update.size) {
      w.key("size");
      w.number(*update.size);
    }
    w.key("signature");
    w.string(update.signature);
    w.end_object();
    server_.serve("/lumerand.json", test::replying(200, w.take()));
  }

  // The program folder and its siblings are as before the failed install.
  void expect_untouched(const std::map<std::string, std::string>& before, const std::string& label) {
    EXPECT_EQ(snapshot(program_), before) << label;
    // The parent folder must hold the program folder and nothing else: a failed install has to
    // clear away its work folder as well as leave the program alone.
    EXPECT_EQ(names_in(program_.parent_path()), std::set<std::string>{program_.filename()}) << label;
  }

  static inline TempFolder* keys_folder_ = nullptr;
  static inline test::KeyPair* trusted_ = nullptr;
  static inline test::KeyPair* other_ = nullptr;
  // Members are destroyed in the reverse of this order, so the server goes first and the temporary
  // folder, which holds everything a test wrote, goes after it.
  TempFolder root_;
  fs::path apps_, site_, program_;
  std::string published_;  // the bytes of the archive published last
  test::HttpServer server_;
};

// ---------------------------------------------------------------- building

TEST_F(UpdatesRelease, BuildingRefusesBadSettingsWithExactTexts) {
  const std::string key_error = "The updater's public key is not a valid minisign public key: ";
  const std::string pub_file = test::read_text(trusted_->public_file);
  // The second line of the public-key file. Its 42 bytes are 14 groups of three, and 14 times four
  // digits make the 56 characters taken here.
  const std::string key_line = pub_file.substr(pub_file.find('\n') + 1, 56);
  struct Case {
    std::function<void(UpdaterOptions&)> change;
    std::string error;
  };
  // The key cases go one layer deeper each time. The bare key line is good Base64 but does not
  // decode to a two-line file. "AAAA" decodes to 3 bytes where 42 are needed. Forty-two "x" bytes
  // have the right length but not the mark of an Ed25519 key. The secret-key file has a comment
  // and a key line too, and is told apart by its length. Of the endpoints, a single unusable one
  // is enough to refuse the settings, even after a good one.
  const Case cases[] = {
      {[](UpdaterOptions& o) { o.pubkey = ""; }, key_error + "it is empty"},
      {[](UpdaterOptions& o) { o.pubkey = "not Base64!"; }, key_error + "it is not Base64 text"},
      {[&](UpdaterOptions& o) { o.pubkey = key_line; },
       key_error + "it is not a public-key file of an untrusted comment line and a key line"},
      {[](UpdaterOptions& o) { o.pubkey = test::base64("untrusted comment: x\nAAAA\n"); },
       key_error + "its key line is not 42 bytes long"},
      {[](UpdaterOptions& o) { o.pubkey = test::base64("untrusted comment: x\n" + test::base64(std::string(42, 'x')) + "\n"); },
       key_error + "it is not an Ed25519 key"},
      {[&](UpdaterOptions& o) { o.pubkey = test::base64(test::read_text(trusted_->secret_file)); },
       key_error + "its key line is not 42 bytes long"},
      {[](UpdaterOptions& o) { o.endpoints.clear(); }, "The updater has no HTTPS endpoint"},
      {[](UpdaterOptions& o) { o.endpoints = {"http://updates.example.com/lumerand.json"}; },
       "The updater's endpoint is unusable: The update address \u201Chttp://updates.example.com/lumerand.json\u201D "
       "does not use HTTPS"},
      {[](UpdaterOptions& o) { o.endpoints = {"https://ok.example.com/a.json", "ftp://x/a.json"}; },
       "The updater's endpoint is unusable: The update address \u201Cftp://x/a.json\u201D does not use HTTPS"},
      {[](UpdaterOptions& o) { o.endpoints = {"lumerand.json"}; },
       "The updater's endpoint is unusable: The update address \u201Clumerand.json\u201D is not a valid address"},
      {[](UpdaterOptions& o) { o.running_version = "1.1"; }, "The running version \u201C1.1\u201D is not a semantic version"},
      {[](UpdaterOptions& o) { o.executable = "/opt/other/vantorell_lumerand"; },
       "The program \u201C/opt/other/vantorell_lumerand\u201D is not inside the program folder \u201C" +
           program_.string() + "\u201D"},
  };
  for (const Case& c : cases) {
    // Each case starts from options that work and changes one setting, so the error can only come
    // from that setting.
    UpdaterOptions o = options();
    c.change(o);
    const Result<std::shared_ptr<Updater>> made = Updater::create(o);
    ASSERT_FALSE(made.ok()) << c.error;
    EXPECT_EQ(made.error(), c.error);
  }

  // Start-up's way: production options, so the loopback address is refused.
  UpdaterConfig config{{"https://updates.example.com/updates/lumerand.json"}, trusted_->setting};
  const auto made = make_updater(config, "1.1.1", program_, program_ / kProgram);
  ASSERT_TRUE(made.ok()) << made.error();
  EXPECT_EQ(made.value()->executable(), program_ / kProgram);
  config.endpoints = {server_.url("/lumerand.json")};
  EXPECT_FALSE(make_updater(config, "1.1.1", program_, program_ / kProgram).ok());
}

TEST(UpdatesLocation, ProgramFolderHoldsTheRunningExecutable) {
  const Result<ProgramLocation> here = program_location();
  ASSERT_TRUE(here.ok()) << here.error();
  // Compares the files themselves and not their paths, since /proc/self/exe is a link to the
  // running test program.
  EXPECT_TRUE(fs::equivalent(here.value().executable, "/proc/self/exe"));
  EXPECT_EQ(here.value().folder, here.value().executable.parent_path());
}

// ---------------------------------------------------------------- check

TEST_F(UpdatesRelease, CheckAnswersNewerReleasesOnly) {
  struct Case {
    const char* version;
    bool found;
  };
  // The running version is 1.1.1. A pre-release counts as newer when its numbers are higher, as
  // 1.2.0-beta.1 does, but 1.1.1-rc.1 comes before 1.1.1. Build metadata does not make
  // 1.1.1+rebuild newer, so it is not offered either.
  for (const Case c : {Case{"1.2.0", true}, Case{"1.1.2", true}, Case{"1.2.0-beta.1", true}, Case{"1.1.1", false},
                       Case{"1.1.1+rebuild", false}, Case{"1.1.1-rc.1", false}, Case{"1.0.9", false}}) {
    Update update;
    update.version = c.version;
    update.archive_url = "https://example.com/a.tar.gz";
    update.signature = "s";
    serve_manifest(update);
    const Result<std::optional<Update>> checked = updater(options())->check();
    ASSERT_TRUE(checked.ok()) << c.version << ": " << checked.error();
    // Finding nothing newer is a success with an empty optional, not an error, so the two are
    // checked separately.
    EXPECT_EQ(checked.value().has_value(), c.found) << c.version;
    if (c.found) {
      EXPECT_EQ(checked.value()->version, c.version);
    }
  }
}

TEST_F(UpdatesRelease, CheckNamesWhatWentWrong) {
  Update update;
  update.version = "1.2.0";
  update.archive_url = "https://example.com/a.tar.gz";
  update.signature = "s";
  serve_manifest(update);
  const std::string manifest = server_.url("/lumerand.json");
  const std::string good_body = "{\"version\":\"1.2.0\",\"archive\":\"https://e/a\",\"signature\":\"s\"}";
  // Another server on the same host, on another port, that would answer well.
  test::HttpServer other_port;
  // The manifest on the other port is a good one. If the redirect there were followed, the check
  // would succeed and the case would be noticed; a missing page would hide it behind an error.
  other_port.serve("/real.json", test::replying(200, good_body));
  struct Case {
    const char* label;
    HttpReply reply;
    std::string error;  // a part of the error text
  };
  HttpReply stall = test::replying(200, good_body);
  // Both broken replies carry a good manifest and are cut after 10 bytes. The stalled one is
  // expected to run into the 400 ms limit of options(), the truncated one to be told from a
  // complete reply although the bytes that came are correct.
  stall.mode = HttpReply::Mode::Stall;
  stall.sent_before_cut = 10;
  HttpReply truncated = test::replying(200, good_body);
  truncated.mode = HttpReply::Mode::Truncate;
  truncated.sent_before_cut = 10;
  const Case cases[] = {
      {"404", test::replying(404, "gone"), "The update server answered 404 for \u201C" + manifest + "\u201D"},
      {"500", test::replying(500, "oops"), "The update server answered 500 for \u201C" + manifest + "\u201D"},
      {"redirect to another host",
       test::replying(302, "", {{"Location", "http://localhost:" + std::to_string(server_.port()) + "/real.json"}}),
       "The update server redirected to another scheme, host or port: \u201Chttp://localhost:"},
      {"redirect to another port of the same host", test::replying(302, "", {{"Location", other_port.url("/real.json")}}),
       "The update server redirected to another scheme, host or port: \u201C" + other_port.url("/real.json")},
      {"redirect to another scheme",
       test::replying(302, "", {{"Location", "https://127.0.0.1:" + std::to_string(server_.port()) + "/real.json"}}),
       "The update server redirected to another scheme, host or port: \u201Chttps://127.0.0.1:"},
      {"redirect loop", test::replying(302, "", {{"Location", "/lumerand.json"}}), "redirected too often"},
      {"stall", stall, "stalled for longer than 400 ms"},
      {"truncated", truncated, "ended before all of it arrived"},
      {"oversize", test::replying(200, std::string(70000, ' ') + good_body), "is larger than the limit of 65536 bytes"},
      {"not JSON", test::replying(200, "<html></html>"), "The update manifest cannot be read: expected value"},
      {"no version", test::replying(200, "{\"archive\":\"a\",\"signature\":\"s\"}"), "missing field `version`"},
  };
  for (const Case& c : cases) {
    server_.serve("/lumerand.json", c.reply);
    const Result<std::optional<Update>> checked = updater(options())->check();
    ASSERT_FALSE(checked.ok()) << c.label;
    // Only a part of the text is compared, because the whole of it may hold the server's port,
    // which is not fixed here.
    EXPECT_NE(checked.error().find(c.error), std::string::npos) << c.label << ": " << checked.error();
  }

  // A redirect on the same scheme, host and port is followed; a manifest that fails at the
  // first endpoint is asked of the next one.
  server_.serve("/real.json", test::replying(200, good_body));
  // Replaces the last failing reply at the usual address, so the check begins at the endpoint of
  // options() and has to follow the redirect to succeed.
  server_.serve("/lumerand.json", test::replying(301, "", {{"Location", server_.url("/real.json")}}));
  const auto followed = updater(options())->check();
  ASSERT_TRUE(followed.ok()) << followed.error();
  EXPECT_EQ(followed.value()->version, "1.2.0");
  UpdaterOptions two = options();
  two.endpoints = {server_.url("/missing.json"), server_.url("/real.json")};
  const auto second = updater(two)->check();
  ASSERT_TRUE(second.ok()) << second.error();
  // One hit on the missing manifest proves that the endpoints are asked in their order and that
  // the failing one was not asked again.
  EXPECT_EQ(server_.hits("/missing.json"), 1);
}

// ---------------------------------------------------------------- install

TEST_F(UpdatesRelease, InstallsAWholeReleaseInPlace) {
  struct Case {
    const char* label;
    Publication publication;
    SwapWay swap;
  };
  Publication legacy;
  legacy.legacy = true;
  Publication zip;
  zip.format = ArchiveFormat::Zip;
  // Index 3 is share/copy.txt in good_entries.
  zip.entries.erase(zip.entries.begin() + 3);  // zip keeps no hard links
  Publication top_folder;
  for (ArchiveEntry& e : top_folder.entries) {
    e.path = "./" + e.path;
    // A hard link names its target by its path in the archive, so it needs the same prefix as the
    // entries. A symbolic link's target is relative to the link's own folder and stays as it is.
    if (e.type == Type::Hardlink) e.data = "./" + e.data;
  }
  const Case cases[] = {
      {"prehashed signature, folders exchanged", Publication{}, SwapWay{}},
      {"legacy signature", legacy, SwapWay{}},
      {"zip archive", zip, SwapWay{}},
      {"entries under ./", top_folder, SwapWay{}},
      {"two renames", Publication{}, SwapWay{false, nullptr}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The round before has replaced the installation by 1.2.0, so each case begins with a fresh
    // 1.1.1. options() is called after that and finds the new folder.
    fs::remove_all(apps_);
    make_program(apps_ / "Lumerand");
    UpdaterOptions o = options();
    o.swap = c.swap;
    const Update update = publish(c.publication);
    const Result<void> installed = updater(o)->download_and_install(update);
    ASSERT_TRUE(installed.ok()) << installed.error();
    // Neither the work folder nor the old program folder may remain beside the new one, whichever
    // way the folders were swapped.
    EXPECT_EQ(names_in(apps_), std::set<std::string>{"Lumerand"});
    EXPECT_EQ(test::read_text(program_ / kProgram), "#!/bin/sh\necho 1.2.0\n");
    // Only the owner's execute bit is compared, so the umask of the test run does not matter.
    EXPECT_EQ(fs::status(program_ / kProgram).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    EXPECT_EQ(test::read_text(program_ / "share" / "readme.txt"), "the new release\n");
    EXPECT_FALSE(fs::exists(program_ / "share" / "link"));  // nothing of the old folder is left
    EXPECT_EQ(fs::read_symlink(program_ / "lib" / "libwave.so"), "libwave.so.1");
    // Reads through the link "../vantorell_lumerand", which shows that a relative link inside the
    // release still leads to the program once the folder is in its final place.
    EXPECT_EQ(test::read_text(program_ / "bin" / "lumerand"), "#!/bin/sh\necho 1.2.0\n");
    // The release file names the archive's release and lists what was unpacked.
    const Result<Release> recorded = read_release(test::read_text(program_ / kReleaseFile));
    ASSERT_TRUE(recorded.ok()) << recorded.error();
    EXPECT_EQ(recorded.value().version, "1.2.0");
    // The archive's own release file lists nothing, so the list was added during the install. It
    // includes the release file itself and the folders, as entries_of does.
    EXPECT_EQ(recorded.value().files, std::optional(entries_of(program_)));
    if (c.publication.format == ArchiveFormat::TarGz) {
      // The two paths must be one file and not two equal copies. The zip case has no such entry,
      // so it is left out.
      EXPECT_TRUE(fs::equivalent(program_ / "share" / "copy.txt", program_ / "share" / "readme.txt"));
    }
  }
}

TEST_F(UpdatesRelease, BadReleasesInstallNothing) {
  // The four helpers below each make a good publication and change one side of it: the archive's
  // entries, the server's reply, the manifest's data, or the updater's limits.
  const auto with = [](std::vector<ArchiveEntry> extra) {
    Publication p;
    p.entries.insert(p.entries.end(), extra.begin(), extra.end());
    return p;
  };
  const auto reply = [](std::function<void(HttpReply&)> change) {
    Publication p;
    p.archive_reply = std::move(change);
    return p;
  };
  const auto update = [](std::function<void(Update&)> change) {
    Publication p;
    p.tamper_update = std::move(change);
    return p;
  };
  const auto limits = [](std::function<void(UpdaterOptions&)> change, std::function<void(HttpReply&)> serve = {},
                         bool declare = true) {
    Publication p;
    p.options = std::move(change);
    p.archive_reply = std::move(serve);
    // Without a declared size the updater cannot refuse the archive from the manifest alone and
    // has to go by the reply's length, or by counting bytes when the reply declares no length
    // either.
    if (!declare) p.tamper_update = [](Update& u) { u.size.reset(); };
    return p;
  };
  const auto tampered_comment = [](std::string& signature) {
    // The text searched for is 18 characters long with its line break, so "not " goes in right at
    // the start of the comment. The signature over the archive stays good, and only the one that
    // covers the comment no longer fits.
    const size_t at = signature.find("\ntrusted comment: ") + 18;
    signature.insert(at, "not ");
  };
  Publication other_key;
  other_key.other_signer = true;
  Publication other_file;
  other_file.sign_other_file = true;
  Publication comment;
  comment.tamper_signature = tampered_comment;
  Publication broken_signature;
  // Takes the first 10 characters from the second line, the Base64 text of the signature, so the
  // text can no longer be read as a signature at all.
  broken_signature.tamper_signature = [](std::string& s) { s.erase(s.find('\n') + 1, 10); };
  // Verification comes before unpacking: a badly signed archive with an unsafe
  // path answers the signature's error.
  Publication unsafe_other_key = with({{"../escape", Type::File, "x", 0644}});
  unsafe_other_key.other_signer = true;
  Publication unsafe_comment = with({{"../escape", Type::File, "x", 0644}});
  unsafe_comment.tamper_signature = tampered_comment;
  Publication no_program;
  // The first entry is the program and the last is the link bin/lumerand that points to it. Both
  // go, so that the missing program is the only thing to object to and not a link that leads
  // nowhere.
  no_program.entries.erase(no_program.entries.begin());
  no_program.entries.pop_back();
  Publication program_not_executable;
  program_not_executable.entries[0].mode = 0644;
  Publication program_is_link;
  // The link leads to a file that is in the archive, so it would pass as a harmless link. It is
  // refused because the program itself has to be a regular file.
  program_is_link.entries[0] = {kProgram, Type::Symlink, "share/readme.txt", 0777};

  struct Case {
    const char* label;
    Publication publication;
    std::string error;  // a part of the error text
  };
  // The link chain needs the links followed, not just the text. Read as text, "../a/b/up/../.."
  // from share ends in "a", inside the folder. But a/b/up already points to the top of the folder,
  // so the last two steps lead two levels above it. The unpack limit of 2000 bytes is passed by
  // lib/libwave.so.1 alone, which has 3000.
  const Case cases[] = {
      {"archive 404", reply([](HttpReply& r) { r.status = 404; }), "The update server answered 404"},
      {"archive 500", reply([](HttpReply& r) { r.status = 500; }), "The update server answered 500"},
      {"redirect to another host",
       reply([&](HttpReply& r) {
         r.status = 302;
         r.headers = {{"Location", "http://localhost:" + std::to_string(server_.port()) + "/release.archive"}};
       }),
       "redirected to another scheme, host or port"},
      {"stalled transfer",
       reply([](HttpReply& r) {
         r.mode = HttpReply::Mode::Stall;
         r.sent_before_cut = 100;
       }),
       "stalled for longer than 400 ms"},
      {"truncated transfer",
       reply([](HttpReply& r) {
         r.mode = HttpReply::Mode::Truncate;
         r.sent_before_cut = 100;
       }),
       "ended before all of it arrived"},
      {"declared size over the cap", limits([](UpdaterOptions& o) { o.max_archive_bytes = 100; }),
       "is larger than the limit of 100 bytes"},
      {"served length over the cap", limits([](UpdaterOptions& o) { o.max_archive_bytes = 100; }, {}, false),
       "is larger than the limit of 100 bytes"},
      {"streamed over the cap",
       limits([](UpdaterOptions& o) { o.max_archive_bytes = 100; }, [](HttpReply& r) { r.declare_length = false; },
              false),
       "is larger than the limit of 100 bytes"},
      {"shorter than declared", update([](Update& u) { *u.size += 10; }), "bytes the manifest declares"},
      {"plain HTTP elsewhere", update([](Update& u) { u.archive_url = "http://example.com/release.archive"; }),
       "does not use HTTPS"},
      {"another key", other_key, "The update is signed with another key"},
      {"another file", other_file, "The update's signature does not match the downloaded archive"},
      {"tampered trusted comment", comment, "The trusted comment of the update's signature does not verify"},
      {"broken signature text", broken_signature, "The update signature cannot be read"},
      {"unsafe archive, another key", unsafe_other_key, "signed with another key"},
      {"unsafe archive, tampered comment", unsafe_comment, "trusted comment"},
      {"dot-dot path", with({{"share/../../escape", Type::File, "x", 0644}}), "a path that leaves the program folder"},
      {"absolute path", with({{"/tmp/lumerand-escape", Type::File, "x", 0644}}), "an absolute path"},
      {"symlink outside", with({{"share/passwd", Type::Symlink, "../../../etc/passwd", 0777}}),
       "a symbolic link that points outside"},
      {"symlink chain climbing out",
       with({{"a/b/up", Type::Symlink, "../..", 0777}, {"share/out", Type::Symlink, "../a/b/up/../..", 0777}}),
       "a symbolic link that points outside"},
      {"absolute symlink", with({{"share/passwd", Type::Symlink, "/etc/passwd", 0777}}),
       "a symbolic link that points outside"},
      {"hard link outside", with({{"share/passwd", Type::Hardlink, "../etc/passwd", 0644}}),
       "a hard link that points outside"},
      {"absolute hard link", with({{"share/passwd", Type::Hardlink, "/etc/passwd", 0644}}),
       "a hard link that points outside"},
      {"write through a link", with({{"data", Type::Symlink, "share", 0777}, {"data/x", Type::File, "x", 0644}}),
       "The update cannot be unpacked at \u201Cdata/x\u201D"},
      {"device file", with({{"share/null", Type::CharDevice, "", 0666}}), "a device file or another special file"},
      {"fifo", with({{"share/pipe", Type::Fifo, "", 0644}}), "a device file or another special file"},
      {"setuid", with({{"share/tool", Type::File, "x", 04755}}), "a file with the setuid or setgid bit"},
      {"setgid", with({{"share/tool", Type::File, "x", 02755}}), "a file with the setuid or setgid bit"},
      {"no program", no_program, "does not hold the program \u201Cvantorell_lumerand\u201D"},
      {"program not executable", program_not_executable, "does not hold the program"},
      {"program is a link", program_is_link, "does not hold the program"},
      // A disk that fills up, simulated by a cap on what is unpacked.
      {"unpacked size over the cap", limits([](UpdaterOptions& o) { o.max_unpacked_bytes = 2000; }),
       "The unpacked update is larger than the limit of 2000 bytes"},
  };
  // One snapshot serves all cases, because none of them may change the program folder. If one did,
  // the cases after it would fail as well.
  const std::map<std::string, std::string> before = snapshot(program_);
  for (const Case& c : cases) {
    UpdaterOptions o = options();
    // Limits are set before the updater is made, since it is created from these options.
    if (c.publication.options) c.publication.options(o);
    const Update bad = publish(c.publication);
    const Result<void> installed = updater(o)->download_and_install(bad);
    ASSERT_FALSE(installed.ok()) << c.label;
    EXPECT_NE(installed.error().find(c.error), std::string::npos) << c.label << ": " << installed.error();
    expect_untouched(before, c.label);
    EXPECT_FALSE(fs::exists("/tmp/lumerand-escape")) << c.label;
    // One level above apps_, where expect_untouched does not look: it lists only the program
    // folder's own siblings.
    EXPECT_FALSE(fs::exists(apps_.parent_path() / "escape")) << c.label;
  }
}

// Stands in for the system's rename during a swap by two renames. The first call, moving the old
// folder aside, is real. The second, moving the new one in, fails with EXDEV, and the third,
// putting the old one back, is real again. The count lasts as long as the process, so another use
// would not start at the first call.
int fail_second_rename(int from_folder, const char* from, int to_folder, const char* to) {
  static int calls = 0;
  if (++calls % 2 == 0) {
    errno = EXDEV;
    return -1;
  }
  return ::renameat(from_folder, from, to_folder, to);
}

TEST_F(UpdatesRelease, FailedSwapPutsTheOldFolderBack) {
  const std::map<std::string, std::string> before = snapshot(program_);
  UpdaterOptions o = options();
  // The false turns off the exchange of both folders in one step. Without that the swap would not
  // be made of separate renames and there would be no second one to fail.
  o.swap = SwapWay{false, &fail_second_rename};
  const Result<void> installed = updater(o)->download_and_install(publish(Publication{}));
  ASSERT_FALSE(installed.ok());
  // "Invalid cross-device link" is the system's text for EXDEV, so the answer names the rename
  // that failed and not the one that restored the folder.
  EXPECT_EQ(installed.error(), "The program folder \u201C" + program_.string() +
                                   "\u201D cannot be replaced: Invalid cross-device link");
  expect_untouched(before, "second rename failed");
}

// ---------------------------------------------------------------- what is installed

// An archive that must never be installed: it is signed by nobody we trust.
std::string unsigned_archive(const fs::path& folder) {
  const fs::path file = folder / "unsigned.archive";
  std::vector<ArchiveEntry> entries = good_entries();
  // The text of the program is the mark by which the test recognises unsigned code. The release
  // file below names the same 1.2.0 as the manifest, so the version check could not tell this
  // archive from the signed one.
  entries[0].data = "#!/bin/sh\necho unsigned\n";
  entries.push_back({kReleaseFile, Type::File, release_json("1.2.0"), 0644});
  test::write_archive(file, entries);
  return test::read_text(file);
}

// Feeds `bytes` to whoever opens the FIFO `path` for reading, until `stop`.
void feed_fifo(const fs::path& path, std::string bytes, const std::atomic<bool>& stop) {
  while (!stop) {
    // Opened without blocking, a FIFO that has no reader gives an error at once. The loop can then
    // look at `stop` again, where a blocking open would wait for ever if nobody reads, and the
    // join with it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    ::fcntl(fd, F_SETFL, 0);
    // A reader is there now and the descriptor blocks again, so a slow reader gets all the bytes.
    // A FIFO takes only a limited amount at once and write may accept less than it is given, hence
    // the loop.
    for (size_t at = 0; at < bytes.size();) {
      const ssize_t put = ::write(fd, bytes.data() + at, bytes.size() - at);
      if (put <= 0) break;
      at += static_cast<size_t>(put);
    }
    ::close(fd);
    // Feeds one reader only.
    return;
  }
}

TEST_F(UpdatesRelease, WorkFolderChangedAfterTheCheckInstallsNoUnsignedCode) {
  const std::string evil = unsigned_archive(site_);
  std::atomic<bool> stop{false};
  std::thread feeder;
  struct Case {
    const char* label;
    std::function<void(const fs::path& work)> change;
    bool installs_the_signed_release;  // else refused with nothing changed
  };
  const Case cases[] = {
      {"archive replaced by another file",
       [&](const fs::path& work) {
         // Removing the file first gives the new bytes a file of their own under the old name.
         // Writing over it would change the very file the updater may still hold open, which is
         // another case than the one meant here.
         fs::remove(work / "archive");
         test::write_text(work / "archive", evil);
       },
       true},
      {"archive replaced by a FIFO",
       [&](const fs::path& work) {
         fs::remove(work / "archive");
         ASSERT_EQ(::mkfifo((work / "archive").c_str(), 0600), 0);
         // std::ref and std::cref are needed to share an object with a thread, which otherwise
         // gets copies. The path and the bytes are copied, so they outlive this call.
         feeder = std::thread(feed_fifo, work / "archive", evil, std::cref(stop));
       },
       true},
      {"work folder replaced by another one",
       [&](const fs::path& work) {
         fs::rename(work, work.string() + ".moved");
         fs::create_directory(work);
         test::write_text(work / "archive", evil);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(apps_);
    make_program(apps_ / "Lumerand");
    const std::map<std::string, std::string> before = snapshot(program_);
    // Set again before a feeder may start, since the round before left it true and the feeder
    // would end at once.
    stop = false;
    UpdaterOptions o = options();
    // Called with the work folder once the signature has been verified and before the swap, so
    // what changes here is exactly what the verification cannot have seen.
    o.after_verifying = [&](const fs::path& work) {
      // Only this user can write the work folder.
      struct stat info {};
      ASSERT_EQ(::lstat(work.c_str(), &info), 0);
      EXPECT_TRUE(S_ISDIR(info.st_mode));
      // The mask takes in the setuid, setgid and sticky bits as well, so the mode has to be 0700
      // and nothing more.
      EXPECT_EQ(info.st_mode & 07777, 0700u);
      EXPECT_EQ(info.st_uid, ::geteuid());
      EXPECT_EQ(work.parent_path(), apps_);
      c.change(work);
    };
    const Result<void> installed = updater(o)->download_and_install(publish(Publication{}));
    // Stopped and joined before anything is checked. When nobody opened the FIFO, the feeder is
    // still polling for a reader, and a thread that is destroyed while joinable ends the program.
    stop = true;
    if (feeder.joinable()) feeder.join();
    // Holds for all three cases, whether the signed release was installed or the update was
    // refused.
    EXPECT_NE(test::read_text(program_ / kProgram), "#!/bin/sh\necho unsigned\n");
    if (c.installs_the_signed_release) {
      ASSERT_TRUE(installed.ok()) << installed.error();
      EXPECT_EQ(test::read_text(program_ / kProgram), "#!/bin/sh\necho 1.2.0\n");
      EXPECT_EQ(names_in(apps_), std::set<std::string>{"Lumerand"});
    } else {
      ASSERT_FALSE(installed.ok());
      EXPECT_NE(installed.error().find("was moved or replaced while it was in use"), std::string::npos)
          << installed.error();
      // Compares only the program folder: the case itself has moved the work folder aside, so its
      // siblings are not as they were.
      EXPECT_EQ(snapshot(program_), before);
    }
  }
}

TEST_F(UpdatesRelease, FolderAroundTheProgramOtherUsersCanChangeIsRefused) {
  struct Case {
    const char* label;
    mode_t mode;
    uid_t owner;
    std::string error;  // empty: installed
  };
  // With the sticky bit, as on /tmp, only the owner of an entry, the folder's owner or root may
  // rename or remove it. Others can add files beside the program folder but not put another in its
  // place, so 01777 is accepted where 0777 is not.
  std::vector<Case> cases = {
      {"writable by all", 0777, ::geteuid(), "can be written by other users"},
      {"writable by the group", 0775, ::geteuid(), "can be written by other users"},
      {"writable by all with the sticky bit", 01777, ::geteuid(), ""},
      {"writable by the user only", 0755, ::geteuid(), ""},
  };
  // Only root can give a folder to another user, so the case is added only then.
  if (::geteuid() == 0) cases.push_back({"another user's", 0755, 4242, "belongs to another user"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(apps_);
    make_program(apps_ / "Lumerand");
    const std::map<std::string, std::string> before = snapshot(program_);
    // chmod sets the mode exactly, whereas a mode given while creating a folder is cut down by the
    // umask.
    ASSERT_EQ(::chmod(apps_.c_str(), c.mode), 0);
    if (c.owner != ::geteuid()) {
      // The group id -1 leaves the group as it is.
      ASSERT_EQ(::chown(apps_.c_str(), c.owner, static_cast<gid_t>(-1)), 0);
    }
    const Update update = publish(Publication{});
    // The server counts over the whole test, and earlier cases have downloaded, so the count is
    // compared with the one from before and not with 0.
    const int downloads = server_.hits("/release.archive");
    const Result<void> installed = updater(options())->download_and_install(update);
    if (c.error.empty()) {
      ASSERT_TRUE(installed.ok()) << installed.error();
      EXPECT_EQ(test::read_text(program_ / kProgram), "#!/bin/sh\necho 1.2.0\n");
    } else {
      ASSERT_FALSE(installed.ok());
      // rfind with position 0 answers 0 only when the error starts with this text, so whatever
      // advice follows it is left open.
      EXPECT_EQ(installed.error().rfind("The folder \u201C" + apps_.string() + "\u201D around the program folder " +
                                            c.error + ", who could put another program in its place",
                                        0),
                0u)
          << installed.error();
      expect_untouched(before, c.label);
      EXPECT_EQ(server_.hits("/release.archive"), downloads);  // nothing was downloaded in vain
    }
  }
}

TEST_F(UpdatesRelease, VersionComesFromTheSignedArchive) {
  // A genuinely signed older release offered under a newer version.
  const auto naming = [](const std::string& version) {
    Publication p;
    // The archive is signed with the right key and names `version` inside, while the manifest
    // offers another one, as publish is told by the case.
    p.release_entry = ArchiveEntry{kReleaseFile, Type::File, release_json(version), 0644};
    return p;
  };
  const auto release_file = [](ArchiveEntry entry) {
    Publication p;
    p.release_entry = std::move(entry);
    return p;
  };
  Publication none;
  none.release_file = false;
  struct Case {
    const char* label;
    Publication publication;
    std::string offered;
    std::string error;
  };
  // In the first two cases the signature is good, and only the release file inside the archive
  // shows that the manifest names another release. "Too many levels of symbolic links" is the
  // system's text for ELOOP: the release file must not be a link, even to a file of the archive.
  // In the last two the archive and the manifest agree, and the update fails for not being above
  // 1.1.1.
  const Case cases[] = {
      {"older release as 9.9.9", naming("1.0.0"), "9.9.9",
       "The update archive holds release \u201C1.0.0\u201D, not the \u201C9.9.9\u201D its manifest names"},
      {"running release as 9.9.9", naming("1.1.1"), "9.9.9",
       "The update archive holds release \u201C1.1.1\u201D, not the \u201C9.9.9\u201D its manifest names"},
      {"no release file", none, "9.9.9",
       "The update archive holds no usable \u201Clumerand-release.json\u201D (there is none)"},
      {"release file as a link", release_file({kReleaseFile, Type::Symlink, "share/readme.txt", 0777}), "9.9.9",
       "The update archive holds no usable \u201Clumerand-release.json\u201D (Too many levels of symbolic links)"},
      {"release file not an object", release_file({kReleaseFile, Type::File, "[\"9.9.9\"]", 0644}), "9.9.9",
       "The update archive holds no usable \u201Clumerand-release.json\u201D (it is not a JSON object)"},
      {"release file without a version", release_file({kReleaseFile, Type::File, "{\"name\":\"x\"}", 0644}), "9.9.9",
       "The update archive holds no usable \u201Clumerand-release.json\u201D (it cannot be read: missing field "
       "`version` at line 1 column 12)"},
      {"the running version", Publication{}, "1.1.1",
       "The update \u201C1.1.1\u201D is not newer than the running version \u201C1.1.1\u201D"},
      {"an older version", Publication{}, "1.0.0",
       "The update \u201C1.0.0\u201D is not newer than the running version \u201C1.1.1\u201D"},
  };
  const std::map<std::string, std::string> before = snapshot(program_);
  for (const Case& c : cases) {
    const Update update = publish(c.publication, c.offered);
    const Result<void> installed = updater(options())->download_and_install(update);
    ASSERT_FALSE(installed.ok()) << c.label;
    EXPECT_EQ(installed.error(), c.error) << c.label;
    expect_untouched(before, c.label);
  }

  // Through the commands: the replayed release is offered, refused, and the
  // program does not restart.
  Pending pending;
  FakeApp app(updater(options()));
  serve_manifest(publish(naming("1.0.0"), "9.9.9"));
  const Result<std::string> offered = update_check(app, pending);
  // The check succeeds because it only sees the manifest, whose 9.9.9 is newer. The archive's own
  // version is known only once it has been downloaded, so the refusal comes from the install.
  ASSERT_TRUE(offered.ok()) << offered.error();
  const Result<std::string> answer = update_install(app, pending);
  ASSERT_FALSE(answer.ok());
  EXPECT_NE(answer.error().find("not the \u201C9.9.9\u201D its manifest names"), std::string::npos) << answer.error();
  EXPECT_EQ(app.restarts, 0);
  expect_untouched(before, "through the commands");
}

TEST_F(UpdatesRelease, OnlyAnInstalledProgramFolderIsReplaced) {
  struct Case {
    const char* label;
    std::function<void()> make;  // what the program folder holds in place of a release file
    std::string why;
  };
  const Case cases[] = {
      {"a build folder", [&] { test::write_text(program_ / "CMakeCache.txt", "x"); }, "there is none"},
      {"a folder of other programs", [&] { test::write_text(program_ / "other-tool", "x"); }, "there is none"},
      {"a link to a release file",
       [&] {
         // The link leads to a proper release file for the running version, so nothing but its
         // being a link can be the reason for the refusal.
         test::write_text(root_.path() / "elsewhere.json", release_json("1.1.1"));
         fs::create_symlink(root_.path() / "elsewhere.json", program_ / kReleaseFile);
       },
       "Too many levels of symbolic links"},
      {"a folder by that name", [&] { fs::create_directory(program_ / kReleaseFile); }, "it is not a regular file"},
      {"a FIFO by that name", [&] { ::mkfifo((program_ / kReleaseFile).c_str(), 0600); }, "it is not a regular file"},
      {"text that is not a release file", [&] { test::write_text(program_ / kReleaseFile, "1.1.1"); },
       "it is not a JSON object"},
      {"a list of files that is not a list",
       [&] { test::write_text(program_ / kReleaseFile, R"({"version":"1.1.1","files":"vantorell_lumerand"})"); },
       "it cannot be read: invalid type: string \"vantorell_lumerand\", expected a sequence at line 1 column 47"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(apps_);
    make_program(apps_ / "Lumerand");
    // make_program has written a good release file. It is taken away first, so that the case can
    // put something else, or nothing, under that name.
    fs::remove(program_ / kReleaseFile);
    c.make();
    const std::map<std::string, std::string> before = snapshot(program_);
    const Update update = publish(Publication{});
    const int downloads = server_.hits("/release.archive");
    const Result<void> installed = updater(options())->download_and_install(update);
    ASSERT_FALSE(installed.ok());
    EXPECT_EQ(installed.error(), "This copy of Vantorell Lumerand was not installed, so it can't update itself: its "
                                 "folder \u201C" + program_.string() + "\u201D holds no usable "
                                 "\u201Clumerand-release.json\u201D (" + c.why + ")");
    expect_untouched(before, c.label);
    // The refusal comes before the download, so a copy that cannot be updated does not fetch an
    // archive in vain.
    EXPECT_EQ(server_.hits("/release.archive"), downloads);
  }
}

// An update replaces the whole program folder: one that holds anything its
// release did not put there (a release unpacked by hand into ~/bin among
// other programs, a user's notes) is refused before anything is downloaded,
// with the entries named, and nothing changes. A release file of an older
// install lists nothing; such an install put there only the release file
// and the program.
TEST_F(UpdatesRelease, AFolderHoldingWhatItsReleaseDidNotPutThereIsRefused) {
  // Builds the whole error text. The path is taken from program_ now, while the cases are being
  // set up; it stays right because each round installs to the same path. `them` is "it" for one
  // entry and "them" for more, and stands in the sentence twice.
  const auto refusal = [&](const std::string& named, const char* them) {
    return "The program folder \u201C" + program_.string() + "\u201D holds " + named +
           ", which the installed release did not put there. An update replaces the whole folder and would delete " +
           them + ", so nothing was changed: move " + them + " out of the folder, then update again";
  };
  // The text has no list of files, unlike the one make_program writes, so the updater has to fall
  // back on what such an install is known to have put there.
  const auto older_release_file = [&] { test::write_text(program_ / kReleaseFile, release_json("1.1.1")); };
  struct Case {
    const char* label;
    std::function<void()> make;  // changes the installed old release
    std::string error;           // empty: the update installs
  };
  const Case cases[] = {
      {"a file of the user's beside the program", [&] { test::write_text(program_ / "notes.txt", "mine"); },
       refusal("\u201Cnotes.txt\u201D", "it")},
      {"a file inside one of the release's folders",
       [&] { test::write_text(program_ / "share" / "mine.txt", "mine"); },
       refusal("\u201Cshare/mine.txt\u201D", "it")},
      {"another program's folder, named as a whole",
       [&] {
         // Nothing under "other" is the release's, so the folder alone is named and not the paths
         // inside it. In the case before, "share" is the release's own, and there the single file
         // is named.
         fs::create_directories(program_ / "other" / "bin");
         test::write_text(program_ / "other" / "bin" / "tool", "x");
       },
       refusal("\u201Cother\u201D", "it")},
      {"a link of the user's", [&] { fs::create_symlink("/etc", program_ / "etc"); },
       refusal("\u201Cetc\u201D", "it")},
      {"many other programs, the first three named",
       [&] {
         // Made in another order than the expected one: the names are sorted before the first
         // three are given, and the fourth is only counted.
         for (const char* name : {"d-tool", "a-tool", "c-tool", "b-tool"}) test::write_text(program_ / name, "x");
       },
       refusal("\u201Ca-tool\u201D, \u201Cb-tool\u201D, \u201Cc-tool\u201D and 1 more", "them")},
      {"two of them", [&] {
         test::write_text(program_ / "a", "x");
         test::write_text(program_ / "b", "x");
       },
       refusal("\u201Ca\u201D and \u201Cb\u201D", "them")},
      {"an older install's release file, with what that install put there", [&] {
         older_release_file();
         // Without the folder, only the release file and the program are left, which is all an
         // older release file accounts for. In the next case "share" stays and is refused,
         // although make_program put it there.
         fs::remove_all(program_ / "share");
       },
       ""},
      {"an older install's release file, with more", older_release_file, refusal("\u201Cshare\u201D", "it")},
      {"what the release put there, some of it deleted", [&] { fs::remove_all(program_ / "share"); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(apps_);
    make_program(apps_ / "Lumerand");
    c.make();
    const std::map<std::string, std::string> before = snapshot(program_);
    const Update update = publish(Publication{});
    const int downloads = server_.hits("/release.archive");
    const Result<void> installed = updater(options())->download_and_install(update);
    if (c.error.empty()) {
      ASSERT_TRUE(installed.ok()) << installed.error();
      EXPECT_EQ(test::read_text(program_ / kProgram), "#!/bin/sh\necho 1.2.0\n");
      continue;
    }
    ASSERT_FALSE(installed.ok());
    EXPECT_EQ(installed.error(), c.error);
    expect_untouched(before, c.label);
    EXPECT_EQ(server_.hits("/release.archive"), downloads);
  }
}

// What the update installed is what its release file lists, so the next
// update replaces it; a file put in the program folder while an update
// downloads stays, and the update is refused before the swap.
TEST_F(UpdatesRelease, TheRecordOfAnUpdateServesTheNextOne) {
  ASSERT_TRUE(updater(options())->download_and_install(publish(Publication{})).ok());
  UpdaterOptions o = options();
  // The updater compares offers with the version it is told is running, so this has to follow the
  // install by hand, as a restart into 1.2.0 would do it.
  o.running_version = "1.2.0";
  const Result<void> again = updater(o)->download_and_install(publish(Publication{}, "1.3.0"));
  ASSERT_TRUE(again.ok()) << again.error();
  // That the second update went through shows that the record left by the first one covers all it
  // had unpacked, links and folders included. An entry missing from the list would have been
  // refused as not the release's own.
  EXPECT_EQ(read_release(test::read_text(program_ / kReleaseFile)).value().version, "1.3.0");

  o.running_version = "1.3.0";
  // The file appears after the first look at the folder has passed and the archive has been
  // downloaded and verified. Only a second look just before the swap can find it.
  o.after_verifying = [&](const fs::path&) { test::write_text(program_ / "saved-meanwhile.txt", "mine"); };
  const Result<void> meanwhile = updater(o)->download_and_install(publish(Publication{}, "1.4.0"));
  ASSERT_FALSE(meanwhile.ok());
  EXPECT_NE(meanwhile.error().find("holds \u201Csaved-meanwhile.txt\u201D, which the installed release did not put"),
            std::string::npos)
      << meanwhile.error();
  EXPECT_EQ(test::read_text(program_ / "saved-meanwhile.txt"), "mine");
  // The installed release is still the one from before the refused update, together with its
  // record.
  EXPECT_EQ(read_release(test::read_text(program_ / kReleaseFile)).value().version, "1.3.0");
  EXPECT_EQ(names_in(apps_), std::set<std::string>{"Lumerand"});
}

// A listing of the program folder that fails part-way (a read error of the
// disk) has not shown everything the folder holds: the update is refused as
// a folder that cannot be read, whether that happens at the first look or at
// the last one before the swap, and nothing changes. A file of the user's
// lies in the folder whose listing fails, where a cut listing could pass
// over it (for the last look it is saved while the update downloads).
TEST_F(UpdatesRelease, AProgramFolderWhoseListingFailsIsNotReplaced) {
  struct Case {
    const char* label;
    bool at_the_swap;  // the file appears, and the listing fails, once the archive is verified
  };
  const Case cases[] = {{"at the first look", false}, {"at the last look before the swap", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(apps_);
    make_program(apps_ / "Lumerand");
    // The listing fails only while this object exists. It is optional so that the failure can
    // begin at the moment the case needs it and end before the test looks at the folder.
    std::optional<test::FailingListing> failing;
    const auto save_and_fail = [&] {
      test::write_text(program_ / "share" / "mine.txt", "mine");
      failing.emplace(program_ / "share", 1);
    };
    UpdaterOptions o = options();
    if (c.at_the_swap) {
      o.after_verifying = [&](const fs::path&) { save_and_fail(); };
    } else {
      save_and_fail();
    }
    const Update update = publish(Publication{});
    const int downloads = server_.hits("/release.archive");
    const Result<void> installed = updater(o)->download_and_install(update);
    ASSERT_FALSE(installed.ok());
    EXPECT_EQ(installed.error(),
              "The program folder \u201C" + program_.string() + "\u201D cannot be read: Input/output error");
    ASSERT_TRUE(failing.has_value());
    // Proves that the prepared failure was really met. Without it, an error with the same text
    // from elsewhere could pass for it.
    EXPECT_GE(failing->failures(), 1);
    // Ended here because the next round removes apps_, which has to list "share" again.
    failing.reset();
    EXPECT_EQ(test::read_text(program_ / "share" / "mine.txt"), "mine");
    EXPECT_EQ(test::read_text(program_ / kProgram), "#!/bin/sh\necho 1.1.1\n");
    EXPECT_EQ(read_release(test::read_text(program_ / kReleaseFile)).value().version, "1.1.1");
    EXPECT_EQ(names_in(apps_), std::set<std::string>{"Lumerand"});
    // In the second case the listing is still good at the first look, so the archive is downloaded
    // once before the last look refuses the update. In the first case nothing may be fetched.
    EXPECT_EQ(server_.hits("/release.archive"), downloads + (c.at_the_swap ? 1 : 0));
  }
}

// A file system of its own (root only): a tmpfs mount, unmounted at the end.
class Mount {
 public:
  Mount(const fs::path& at, const std::string& options) : at_(at) {
    fs::create_directories(at_);
    // Mounting needs root and may be refused even then. The object then stays unmounted and throws
    // nothing, so a test has to ask mounted() and choose another way or skip.
    mounted_ = ::geteuid() == 0 && ::mount("tmpfs", at_.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~Mount() {
    // MNT_DETACH takes the mount out of the tree even when something in it is still in use. A
    // Mount is a local variable of the test, so it is gone before the fixture removes the folder
    // around it.
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  // A remount keeps the contents, so a program folder made while the file system could be written
  // is still there when it no longer can.
  bool read_only() { return ::mount("tmpfs", at_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0; }

 private:
  fs::path at_;
  bool mounted_ = false;
};

TEST_F(UpdatesRelease, ProgramFolderThatCannotBeWrittenChangesNothing) {
  Mount mount(root_.path() / "readonly", "size=1m");
  if (mount.mounted()) {
    // The installation moves into the mount, and program_ with it, before it is made read-only.
    make_program(root_.path() / "readonly" / "Lumerand");
    ASSERT_TRUE(mount.read_only());
  } else {
    fs::permissions(apps_, fs::perms(0555));  // without root, a folder without write permission
  }
  const std::map<std::string, std::string> before = snapshot(program_);
  const Update update = publish(Publication{});
  const Result<void> installed = updater(options())->download_and_install(update);
  ASSERT_FALSE(installed.ok());
  // Only the beginning is compared, since the reason at the end differs: a read-only file system
  // in one setting, missing permission in the other.
  EXPECT_EQ(installed.error().rfind("The program folder \u201C" + program_.string() + "\u201D cannot be written: ", 0), 0u)
      << installed.error();
  EXPECT_EQ(snapshot(program_), before);
  EXPECT_EQ(names_in(program_.parent_path()), std::set<std::string>{"Lumerand"});
  EXPECT_EQ(server_.hits("/release.archive"), 0);  // nothing was downloaded in vain
  // The temporary folder gives back rights only at its own top, so without this the contents of
  // apps_ could not be removed by an ordinary user.
  fs::permissions(apps_, fs::perms(0755));
}

TEST_F(UpdatesRelease, FullDiskInstallsNothing) {
  Mount mount(root_.path() / "small", "size=64k");
  if (!mount.mounted()) GTEST_SKIP() << "a small file system needs root; the unpack cap stands in for it elsewhere";
  make_program(root_.path() / "small" / "Lumerand");
  const std::map<std::string, std::string> before = snapshot(program_);
  Publication big;
  // 256 KiB of one letter shrink to far less than 64 KiB in the gzip archive, so the download
  // still fits on the small file system and the space runs out while unpacking.
  big.entries.push_back({"share/samples.bin", Type::File, std::string(256 * 1024, 's'), 0644});
  const Result<void> installed = updater(options())->download_and_install(publish(big));
  ASSERT_FALSE(installed.ok());
  EXPECT_NE(installed.error().find("No space left on device"), std::string::npos) << installed.error();
  expect_untouched(before, "full disk");
}

// ---------------------------------------------------------------- commands

TEST_F(UpdatesRelease, CommandsCheckKeepAndInstallThePendingUpdate) {
  Pending pending;
  FakeApp app(updater(options()));

  // Nothing checked yet.
  Result<std::string> answer = update_install(app, pending);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "There's no update to install");

  // A newer release, with and without notes.
  const Update update = publish(Publication{});
  // Kept because the archive's address is about to answer 404 for a while and has to serve the
  // same signed bytes again afterwards.
  const std::string archive = published_;
  serve_manifest(update, false);
  answer = update_check(app, pending);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer.value(), R"({"version":"1.2.0","notes":null})");
  serve_manifest(update);
  answer = update_check(app, pending);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer.value(), R"({"version":"1.2.0","notes":"Faster scope"})");
  // lock() gives access to the optional inside, so this looks at the update the check has left for
  // update_install.
  ASSERT_TRUE(pending.update.lock()->has_value());

  // The endpoint fails: the error text, and the update found stays.
  server_.serve("/lumerand.json", test::replying(500, "down"));
  answer = update_check(app, pending);
  ASSERT_FALSE(answer.ok());
  EXPECT_NE(answer.error().find("500"), std::string::npos) << answer.error();
  // A failed check says nothing about newer releases, so it must not be treated like one that
  // found none.
  ASSERT_TRUE(pending.update.lock()->has_value());

  // A failed install answers its error, keeps the update and does not restart.
  server_.serve("/release.archive", test::replying(404, "gone"));
  answer = update_install(app, pending);
  ASSERT_FALSE(answer.ok());
  EXPECT_NE(answer.error().find("404"), std::string::npos) << answer.error();
  EXPECT_EQ(app.restarts, 0);
  ASSERT_TRUE(pending.update.lock()->has_value());

  // The install succeeds and restarts; the update stays pending.
  server_.serve("/release.archive", test::replying(200, archive));
  // FakeApp's restart throws through update_install, which shows that the restart is asked for
  // from within the command and only after a successful install.
  EXPECT_THROW(update_install(app, pending), Restarted);
  EXPECT_EQ(app.restarts, 1);
  EXPECT_EQ(test::read_text(program_ / kProgram), "#!/bin/sh\necho 1.2.0\n");
  ASSERT_TRUE(pending.update.lock()->has_value());
  EXPECT_EQ((*pending.update.lock())->version, "1.2.0");

  // A check that finds nothing newer forgets the pending update.
  Update same = update;
  // The updater still has 1.1.1 as its running version, whatever has been installed meanwhile, so
  // an offer of 1.1.1 is not newer. The answer is the JSON text null, and the pending update is
  // cleared.
  same.version = "1.1.1";
  serve_manifest(same);
  answer = update_check(app, pending);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer.value(), "null");
  answer = update_install(app, pending);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "There's no update to install");
}

TEST_F(UpdatesRelease, CommandsAnswerTheUpdatersErrors) {
  Pending pending;
  // No updater exists here, so the command must hand on the error it got in its place, word for
  // word.
  FakeApp broken(Error{"The updater has no HTTPS endpoint"});
  Result<std::string> answer = update_check(broken, pending);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "The updater has no HTTPS endpoint");

  // A badly signed release is refused and the program keeps running.
  FakeApp app(updater(options()));
  Publication other_key;
  other_key.other_signer = true;
  serve_manifest(publish(other_key));
  // The check does not verify the signature, which covers the archive and not the manifest, so the
  // release is offered and the refusal comes only with the install.
  answer = update_check(app, pending);
  ASSERT_TRUE(answer.ok()) << answer.error();
  const std::map<std::string, std::string> before = snapshot(program_);
  answer = update_install(app, pending);
  ASSERT_FALSE(answer.ok());
  EXPECT_NE(answer.error().find("signed with another key"), std::string::npos) << answer.error();
  EXPECT_EQ(app.restarts, 0);
  expect_untouched(before, "another key");
  // The refused update stays pending, like after any other failed install in these tests, and a
  // later check decides whether it is replaced or dropped.
  EXPECT_TRUE(pending.update.lock()->has_value());
}

}  // namespace
}  // namespace lumerand::updates
