// The self-update facility: check and install.
#include "updates/updater.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "updates/manifest.hpp"
#include "updates/release_file.hpp"
#include "updates/unpack.hpp"

namespace lumerand::updates {

namespace fs = std::filesystem;

namespace {

// Finds a newer release and puts it in the program folder's place. create validates the options
// and yields an Updater; check asks the endpoints for a manifest, and its Update is what
// download_and_install takes. That method refuses what it can without a download, opens the
// program's place and a work folder, and leaves the rest to install. There the archive is fetched,
// verified, unpacked and compared with the manifest, strictly in this order, before the folders
// are swapped.
std::string curly(const fs::path& path) { return "\u201C" + path.string() + "\u201D"; }

// Judges the result of lexically_relative, which is "." when both paths are equal and starts with
// ".." when the path lies elsewhere. Both are refused, as is the empty result for paths that
// cannot be related.
bool inside(const fs::path& relative) {
  if (relative.empty() || relative.is_absolute()) return false;
  for (const fs::path& part : relative) {
    if (part == ".." || part == ".") return false;
  }
  return true;
}

}  // namespace

Updater::Updater(UpdaterOptions options, PublicKey key, Version running)
    : options_(std::move(options)), key_(key), running_(std::move(running)) {
  rules_.connect_timeout = options_.connect_timeout;
  rules_.stall_timeout = options_.stall_timeout;
  rules_.allow_loopback_http = options_.allow_loopback_http;
  rules_.user_agent = "Vantorell Lumerand/" + options_.running_version;
  // Relies on create having normalised both paths: "/opt/app/bin/run" in "/opt/app" gives
  // "bin/run". The same relative path is later looked up in the staging folder.
  relative_executable_ = options_.executable.lexically_relative(options_.program_folder);
}

// Refuses unusable options up front, so that the later methods can count on a readable key, at
// least one endpoint, a parsed running version and an executable inside the program folder.
Result<std::shared_ptr<Updater>> Updater::create(UpdaterOptions options) {
  const Result<PublicKey> key = read_public_key(options.pubkey);
  if (!key) return Error{key.error()};
  if (options.endpoints.empty()) return Error{"The updater has no HTTPS endpoint"};
  TransferRules rules;
  // The only rule check_address reads; the time-outs do not matter here.
  rules.allow_loopback_http = options.allow_loopback_http;
  for (const std::string& endpoint : options.endpoints) {
    const Result<void> allowed = check_address(endpoint, rules);
    if (!allowed) return Error{"The updater's endpoint is unusable: " + allowed.error()};
  }
  const std::optional<Version> running = parse_version(options.running_version);
  if (!running) return Error{"The running version \u201C" + options.running_version + "\u201D is not a semantic version"};
  // Compared in normal form, so "/opt/app/../other/run" counts as outside "/opt/app". This works
  // on the text alone and does not resolve symbolic links.
  if (!options.program_folder.is_absolute() || !options.executable.is_absolute() ||
      !inside(options.executable.lexically_normal().lexically_relative(options.program_folder.lexically_normal()))) {
    return Error{"The program " + curly(options.executable) + " is not inside the program folder " +
                 curly(options.program_folder)};
  }
  options.program_folder = options.program_folder.lexically_normal();
  // Normalising keeps a trailing slash, and "/opt/app/" has an empty last component. parent_path
  // then drops just the slash and gives "/opt/app".
  if (!options.program_folder.has_filename()) options.program_folder = options.program_folder.parent_path();
  options.executable = options.executable.lexically_normal();
  return std::shared_ptr<Updater>(new Updater(std::move(options), key.value(), *running));
}

// The endpoints are tried in order, and the first readable manifest decides, even when it names
// nothing newer: later endpoints are only for failures. An empty optional means up to date; an
// error means that no endpoint gave a usable manifest, and carries the last reason.
Result<std::optional<Update>> Updater::check() const {
  std::string last_error;
  for (const std::string& endpoint : options_.endpoints) {
    const Result<std::string> text = fetch_text(endpoint, rules_, options_.max_manifest_bytes);
    if (!text) {
      last_error = text.error();
      continue;
    }
    Result<Update> update = read_manifest(text.value());
    if (!update) {
      last_error = update.error();
      continue;
    }
    // The dereference needs read_manifest to accept only versions that parse_version can read. An
    // equal version counts as nothing new.
    if (compare_versions(*parse_version(update.value().version), running_) <= 0) return std::optional<Update>{};
    return std::optional<Update>{std::move(update).value()};
  }
  return Error{last_error};
}

Result<void> Updater::download_and_install(const Update& update) const {
  // A second call meanwhile gets an error at once instead of waiting. The lock is held until this
  // method returns, so it covers the download and the swap.
  std::unique_lock lock(installing_, std::try_to_lock);
  if (!lock.owns_lock()) return Error{"An update is being installed already"};
  // Everything that can be refused without touching the disk comes first.
  const std::optional<Version> version = parse_version(update.version);
  // Tested again although check did so, because the caller may hand over any Update; this keeps an
  // older or equal release from being installed.
  if (!version || compare_versions(*version, running_) <= 0) {
    return Error{"The update \u201C" + update.version + "\u201D is not newer than the running version \u201C" +
                 options_.running_version + "\u201D"};
  }
  const Result<Signature> signature = read_signature(update.signature);
  if (!signature) return Error{signature.error()};
  // The key id only allows an early, clear refusal. The proof is the verification of the
  // downloaded bytes in install.
  if (signature.value().key_id != key_.key_id) {
    return Error{"The update is signed with another key (key id " + key_id_text(signature.value().key_id) +
                 ", expected " + key_id_text(key_.key_id) + ")"};
  }
  const Result<void> allowed = check_address(update.archive_url, rules_);
  if (!allowed) return allowed;

  // Declared before the work folder and therefore destroyed after it, so the place is still open
  // while the work folder is cleaned up.
  Result<ProgramPlace> place = open_program_place(options_.program_folder, relative_executable_);
  if (!place) return Error{place.error()};
  // The work folder goes in every case, with the unpacked release or the old
  // program folder in it; only an old folder that could not be put back stays.
  Result<WorkFolder> work = WorkFolder::create(place.value());
  if (!work) return Error{work.error()};
  return install(update, signature.value(), place.value(), work.value());
}

Result<void> Updater::install(const Update& update, const Signature& signature, const ProgramPlace& place,
                              WorkFolder& work) const {
  const auto cannot_write = [&](int error) {
    return Error{"The program folder " + curly(place.program) + " cannot be written: " + std::strerror(error)};
  };
  // The archive has no name once it is open: whatever is put in the work
  // folder later, what is verified and what is unpacked are the bytes of this
  // one descriptor.
  const Descriptor archive(
      ::openat(work.fd(), "archive", O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  // O_EXCL makes the open fail if the name already exists, so the descriptor belongs to a new,
  // empty file, as fetch_file expects.
  if (!archive.valid()) return cannot_write(errno);
  ::unlinkat(work.fd(), "archive", 0);
  // The manifest's size goes in as the declared length. The length that comes back is used for
  // both verifying and unpacking, so the two cover the same range of bytes.
  const Result<uint64_t> length =
      fetch_file(update.archive_url, rules_, options_.max_archive_bytes, update.size, archive.get());
  if (!length) return Error{length.error()};
  // Nothing is unpacked unless the signature verifies.
  const Result<void> verified = verify_file(key_, signature, archive.get(), length.value());
  if (!verified) return Error{verified.error()};
  // An optional hook that runs between verifying and unpacking, while the archive is open but no
  // longer has a name in the work folder.
  if (options_.after_verifying) options_.after_verifying(work.path());

  if (::mkdirat(work.fd(), "staging", 0755) != 0) return cannot_write(errno);
  // Unpacking, reading the release file, listing and recording all go through this one descriptor,
  // so they act on the same folder even if its name is changed meanwhile.
  const Descriptor staging(::openat(work.fd(), "staging", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!staging.valid()) return cannot_write(errno);
  const Result<void> unpacked = unpack_archive(archive.get(), length.value(), staging.get(), work.path() / "staging",
                                               relative_executable_, options_.max_unpacked_bytes);
  if (!unpacked) return unpacked;

  // The version comes from inside what was signed: the manifest's word alone
  // could pass an older signed release off as a newer one.
  Result<Release> release = read_release_file(staging.get());
  if (!release) {
    return Error{"The update archive holds no usable \u201C" + std::string(kReleaseFile) + "\u201D (" +
                 release.error() + ")"};
  }
  // Compared as exact text, not by precedence: versions that differ only in build metadata, such
  // as "1.2.0" and "1.2.0+b1", do not match.
  if (release.value().version != update.version) {
    return Error{"The update archive holds release \u201C" + release.value().version + "\u201D, not the \u201C" +
                 update.version + "\u201D its manifest names"};
  }
  // The new release file lists what was unpacked, whatever the archive's
  // own said: the next update then replaces exactly that.
  std::vector<std::string> files;
  const Result<void> listed = visit_entries(staging.get(), [&](const std::string& path, bool) {
    files.push_back(path);
    return true;
  });
  if (!listed) return Error{"The unpacked update cannot be read: " + listed.error()};
  // Makes the recorded list independent of the order in which the folder is read.
  std::sort(files.begin(), files.end());
  release.value().files = std::move(files);
  if (const Result<void> recorded = write_release_file(staging.get(), release.value()); !recorded) {
    return Error{"The program folder " + curly(place.program) + " cannot be written: " + recorded.error()};
  }
  // Asked this late because the swap takes "staging" from the work folder, and a download may have
  // left much time for changes.
  if (!work.in_place()) {
    return Error{"The update's work folder " + curly(work.path()) + " was moved or replaced while it was in use"};
  }
  // Whatever was put in the program folder while the update downloaded stays.
  if (Result<void> only = holds_only_its_release(place); !only) return only;
  // Comes last because it moves the program folder itself; every check above must have passed by
  // now.
  return swap_folders(place, work, options_.swap);
}

// Options that are not set here, such as the size limits and time-outs, keep the defaults of
// UpdaterOptions.
UpdaterOptions updater_options(const UpdaterConfig& config, std::string running_version, fs::path program_folder,
                               fs::path executable) {
  UpdaterOptions options;
  options.endpoints = config.endpoints;
  options.pubkey = config.pubkey;
  options.running_version = std::move(running_version);
  options.program_folder = std::move(program_folder);
  options.executable = std::move(executable);
  return options;
}

Result<std::shared_ptr<Updater>> make_updater(const UpdaterConfig& config, std::string running_version,
                                              fs::path program_folder, fs::path executable) {
  return Updater::create(updater_options(config, std::move(running_version), std::move(program_folder),
                                         std::move(executable)));
}

// Linux keeps this link pointing at the running file, and it follows the file when its folder is
// renamed. After a swap it therefore no longer names the program's usual place, so the location
// has to be read before an update is installed.
Result<ProgramLocation> program_location() {
  std::error_code error;
  const fs::path executable = fs::read_symlink("/proc/self/exe", error);
  if (error) return Error{"The program's own path cannot be read: " + error.message()};
  // The folder directly around the executable is taken as the program folder.
  return ProgramLocation{executable.parent_path(), executable};
}

}  // namespace lumerand::updates
