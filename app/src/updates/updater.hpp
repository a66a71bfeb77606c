// The self-update facility: built once at start-up from the updater settings
// (endpoints and minisign public key), the running version and where the
// program lies. `check` reads the release manifest and says whether it names
// a newer version; `download_and_install` downloads the archive into a work
// folder beside the program folder that only the user can write, verifies
// its signature before anything is unpacked, unpacks those same bytes,
// checks that the archive's own release file names the version the manifest
// offered, records in it what was unpacked, and swaps the program folder for
// the unpacked one. Restarting is the shell's job (AppHandle::restart runs
// `executable()` again).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "context/app_config.hpp"
#include "result.hpp"
#include "updates/minisign.hpp"
#include "updates/pending.hpp"
#include "updates/place.hpp"
#include "updates/swap.hpp"
#include "updates/transfer.hpp"
#include "updates/version.hpp"

namespace lumerand::updates {

struct UpdaterOptions {
  std::vector<std::string> endpoints;  // manifest addresses, tried in order
  std::string pubkey;                  // Base64 of a minisign public-key file
  std::string running_version;         // a semantic version
  std::filesystem::path program_folder;  // absolute; replaced as a whole
  std::filesystem::path executable;      // absolute, inside program_folder

  std::chrono::milliseconds connect_timeout{15000};
  std::chrono::milliseconds stall_timeout{30000};
  uint64_t max_manifest_bytes = 64 * 1024;
  uint64_t max_archive_bytes = uint64_t{512} << 20;
  uint64_t max_unpacked_bytes = uint64_t{2} << 30;
  // Tests only: plain HTTP to 127.0.0.1. The program never sets it.
  bool allow_loopback_http = false;
  SwapWay swap;
  // Tests only: called with the work folder once the archive's signature has
  // verified, before it is unpacked, to change what lies there.
  std::function<void(const std::filesystem::path& work)> after_verifying;
};

class Updater {
 public:
  // Fails with a text when the key is not a minisign public key, no endpoint
  // is given or one is not HTTPS, the running version is not a semantic
  // version, or the executable is not inside the program folder.
  static Result<std::shared_ptr<Updater>> create(UpdaterOptions options);

  // The manifest's release when it is newer than the running version, none
  // when it is the same or older.
  Result<std::optional<Update>> check() const;

  // Downloads, verifies, unpacks and swaps in `update`. On failure nothing is
  // installed and the program folder is as it was. Refused before anything
  // is downloaded when `update` is not newer than the running version, when
  // the program folder is not an installed one (it holds no release file),
  // when it holds anything its release did not put there (checked again just
  // before the swap) or when other users could change it.
  Result<void> download_and_install(const Update& update) const;

  const std::filesystem::path& program_folder() const { return options_.program_folder; }
  // The program to start again after an install (the same path, new content).
  const std::filesystem::path& executable() const { return options_.executable; }

 private:
  Updater(UpdaterOptions options, PublicKey key, Version running);
  Result<void> install(const Update& update, const Signature& signature, const ProgramPlace& place,
                       WorkFolder& work) const;

  UpdaterOptions options_;
  PublicKey key_;
  Version running_;
  TransferRules rules_;
  std::filesystem::path relative_executable_;
  mutable std::mutex installing_;
};

// The options start-up makes the facility from: the updater settings, the
// running version and the program's place, every other option as it is.
UpdaterOptions updater_options(const UpdaterConfig& config, std::string running_version,
                               std::filesystem::path program_folder, std::filesystem::path executable);

// The facility as start-up registers it: production options from the
// updater settings.
Result<std::shared_ptr<Updater>> make_updater(const UpdaterConfig& config, std::string running_version,
                                              std::filesystem::path program_folder,
                                              std::filesystem::path executable);

// Where the running program lies: the executable from /proc/self/exe and the
// folder that holds it. Read it at start-up: after an install renames the
// folder, /proc/self/exe no longer names the program's place.
struct ProgramLocation {
  std::filesystem::path folder;
  std::filesystem::path executable;
};
Result<ProgramLocation> program_location();

}  // namespace lumerand::updates
