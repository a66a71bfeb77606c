// lumerand_update_host: the program's own start-up with its self-update
// pointed at a test's server, for the desktop tests of updating
// (app/tests/desktop/program_update.test.mjs). Built with the tests, never
// installed; the shipped program's entry point (app/main/main.cpp) reads
// none of what this one reads.
//
// Environment: LUMERAND_UPDATE_ENDPOINT (the release manifest's address;
// plain http to 127.0.0.1 is allowed) and LUMERAND_UPDATE_PUBKEY (Base64 of a
// minisign public-key file). The running version is the one named by the
// release file "lumerand-release.json" beside the executable (the file that
// makes the folder an installed program folder), so that an update archive
// holding this same executable and the release file of a newer release
// starts again as that release; the file is held open while the program
// runs. Without any of the three it ends with status 2 and a line on
// standard error.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "context/app_config.hpp"
#include "startup/startup.hpp"
#include "updates/release_file.hpp"
#include "updates/updater.hpp"

namespace {

int refuse(const std::string& why) {
  std::fprintf(stderr, "lumerand_update_host: %s\n", why.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const char* endpoint = std::getenv("LUMERAND_UPDATE_ENDPOINT");
  const char* pubkey = std::getenv("LUMERAND_UPDATE_PUBKEY");
  if (endpoint == nullptr || pubkey == nullptr) {
    return refuse("set LUMERAND_UPDATE_ENDPOINT and LUMERAND_UPDATE_PUBKEY");
  }
  const lumerand::Result<lumerand::updates::ProgramLocation> place = lumerand::updates::program_location();
  if (!place) return refuse(place.error());
  const std::filesystem::path release_file = place.value().folder / lumerand::updates::kReleaseFile;
  // The file stays open for the life of the program, as the descriptors of
  // any library do (JACK's among them): a restart after an update must not
  // pass it on to the new program, and the tests look for it there.
  std::ifstream file(release_file);
  const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  const lumerand::Result<std::string> read = lumerand::updates::release_version(text);
  if (!file || !read) return refuse("no release in " + release_file.string());
  const std::string version = read.value();

  lumerand::StartAdjustments adjust;
  adjust.config = [endpoint = std::string(endpoint), pubkey = std::string(pubkey), version](lumerand::AppConfig& config) {
    config.version = version;
    config.updater.endpoints = {endpoint};
    config.updater.pubkey = pubkey;
  };
  adjust.updater = [](lumerand::updates::UpdaterOptions& options) { options.allow_loopback_http = true; };
  lumerand::run(argc, argv, adjust);
}
