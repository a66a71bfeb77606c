// The self-update facility: check and install.
#include "updates/updater.hpp"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "updates/manifest.hpp"
#include "updates/unpack.hpp"

namespace lumerand::updates {

namespace fs = std::filesystem;

namespace {

std::string curly(const fs::path& path) { return "\u201C" + path.string() + "\u201D"; }

bool inside(const fs::path& relative) {
  if (relative.empty() || relative.is_absolute()) return false;
  for (const fs::path& part : relative) {
    if (part == ".." || part == ".") return false;
  }
  return true;
}

// Removes a work folder and whatever it holds; errors are ignored (it is a
// hidden sibling, and the next install makes a new one).
void remove_folder(const fs::path& folder) {
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

}  // namespace

Updater::Updater(UpdaterOptions options, PublicKey key, Version running)
    : options_(std::move(options)), key_(key), running_(std::move(running)) {
  rules_.connect_timeout = options_.connect_timeout;
  rules_.stall_timeout = options_.stall_timeout;
  rules_.allow_loopback_http = options_.allow_loopback_http;
  rules_.user_agent = "Vantorell Lumerand/" + options_.running_version;
  relative_executable_ = options_.executable.lexically_relative(options_.program_folder);
}

Result<std::shared_ptr<Updater>> Updater::create(UpdaterOptions options) {
  const Result<PublicKey> key = read_public_key(options.pubkey);
  if (!key) return Error{key.error()};
  if (options.endpoints.empty()) return Error{"The updater has no HTTPS endpoint"};
  TransferRules rules;
  rules.allow_loopback_http = options.allow_loopback_http;
  for (const std::string& endpoint : options.endpoints) {
    const Result<std::monostate> allowed = check_address(endpoint, rules);
    if (!allowed) return Error{"The updater's endpoint is unusable: " + allowed.error()};
  }
  const std::optional<Version> running = parse_version(options.running_version);
  if (!running) return Error{"The running version \u201C" + options.running_version + "\u201D is not a semantic version"};
  if (!options.program_folder.is_absolute() || !options.executable.is_absolute() ||
      !inside(options.executable.lexically_normal().lexically_relative(options.program_folder.lexically_normal()))) {
    return Error{"The program " + curly(options.executable) + " is not inside the program folder " +
                 curly(options.program_folder)};
  }
  options.program_folder = options.program_folder.lexically_normal();
  if (!options.program_folder.has_filename()) options.program_folder = options.program_folder.parent_path();
  options.executable = options.executable.lexically_normal();
  return std::shared_ptr<Updater>(new Updater(std::move(options), key.value(), *running));
}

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
    if (compare_versions(*parse_version(update.value().version), running_) <= 0) return std::optional<Update>{};
    return std::optional<Update>{std::move(update).value()};
  }
  return Error{last_error};
}

Result<std::monostate> Updater::download_and_install(const Update& update) const {
  std::unique_lock lock(installing_, std::try_to_lock);
  if (!lock.owns_lock()) return Error{"An update is being installed already"};
  // Everything that can be refused without touching the disk comes first.
  const Result<Signature> signature = read_signature(update.signature);
  if (!signature) return Error{signature.error()};
  if (signature.value().key_id != key_.key_id) {
    return Error{"The update is signed with another key (key id " + key_id_text(signature.value().key_id) +
                 ", expected " + key_id_text(key_.key_id) + ")"};
  }
  const Result<std::monostate> allowed = check_address(update.archive_url, rules_);
  if (!allowed) return allowed;

  const fs::path& program = options_.program_folder;
  struct stat info {};
  if (::stat(program.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return Error{"The program folder " + curly(program) + " cannot be found"};
  }
  if (::access(program.c_str(), W_OK) != 0) {
    return Error{"The program folder " + curly(program) + " cannot be written: " + std::strerror(errno)};
  }
  // The work folder is a hidden sibling, on the same file system, so that
  // the swap is a rename.
  std::string pattern = (program.parent_path() / ("." + program.filename().string() + ".update-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    return Error{"The program folder " + curly(program) + " cannot be written: " + std::strerror(errno)};
  }
  const fs::path work = pattern;
  bool kept_old = false;
  const Result<std::monostate> done = install(update, signature.value(), work, kept_old);
  // The work folder goes in every case, with the staging folder or the old
  // program folder in it; only an old folder that could not be put back stays.
  if (!kept_old) remove_folder(work);
  return done;
}

Result<std::monostate> Updater::install(const Update& update, const Signature& signature, const fs::path& work,
                                        bool& kept_old) const {
  const fs::path archive = work / "archive";
  const Result<uint64_t> length =
      fetch_file(update.archive_url, rules_, options_.max_archive_bytes, update.size, archive);
  if (!length) return Error{length.error()};
  // Nothing is unpacked unless the signature verifies.
  const Result<Done> verified = verify_file(key_, signature, archive);
  if (!verified) return Error{verified.error()};
  const fs::path staging = work / "staging";
  if (::mkdir(staging.c_str(), 0755) != 0) {
    return Error{"The program folder " + curly(options_.program_folder) + " cannot be written: " + std::strerror(errno)};
  }
  const Result<std::monostate> unpacked =
      unpack_archive(archive, staging, relative_executable_, options_.max_unpacked_bytes);
  if (!unpacked) return unpacked;
  ::unlink(archive.c_str());
  return swap_folders(options_.program_folder, staging, work / "old", options_.swap, kept_old);
}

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

Result<ProgramLocation> program_location() {
  std::error_code error;
  const fs::path executable = fs::read_symlink("/proc/self/exe", error);
  if (error) return Error{"The program's own path cannot be read: " + error.message()};
  return ProgramLocation{executable.parent_path(), executable};
}

}  // namespace lumerand::updates
