// The page file table against the page build it was made from (ui/dist):
// every entry gives the file's exact bytes, the script digests are those
// that sha256sum gives for the files, the main page is as the window expects
// it, and any path that is not exactly one of the table's finds nothing.
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

#include "context/page_files.hpp"

namespace fs = std::filesystem;

namespace lumerand {
namespace {

const fs::path kDist = LUMERAND_PAGE_DIST;

std::string read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::set<std::string> dist_paths() {
  std::set<std::string> paths;
  for (const auto& entry : fs::recursive_directory_iterator(kDist)) {
    if (entry.is_regular_file()) paths.insert("/" + fs::relative(entry.path(), kDist).generic_string());
  }
  return paths;
}

// The SHA-256 of a file in hexadecimal as coreutils' sha256sum computes it:
// apart from the library that the build step hashes the scripts with.
std::string sha256sum_hex(const fs::path& file) {
  const std::string name = file.string();
  if (name.find('\'') != std::string::npos) return "a name with a quote: " + name;
  FILE* pipe = ::popen(("sha256sum --binary '" + name + "'").c_str(), "r");
  if (pipe == nullptr) return "sha256sum did not start";
  std::string line(128, '\0');
  const bool read = std::fgets(line.data(), static_cast<int>(line.size()), pipe) != nullptr;
  const int status = ::pclose(pipe);
  if (!read || status != 0) return "sha256sum failed on " + name;
  return line.substr(0, 64);
}

// The hexadecimal of the 32 bytes that a "'sha256-<Base64>'" text carries, or
// what is wrong with the text.
std::string digest_hex(std::string_view text) {
  constexpr std::string_view kPrefix = "'sha256-";
  if (!text.starts_with(kPrefix) || !text.ends_with('\'')) return "not a digest text: " + std::string(text);
  const std::string base64(text.substr(kPrefix.size(), text.size() - kPrefix.size() - 1));
  unsigned char hash[crypto_hash_sha256_BYTES];
  std::size_t length = 0;
  if (sodium_base642bin(hash, sizeof hash, base64.data(), base64.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      length != sizeof hash) {
    return "not 32 bytes of Base64: " + base64;
  }
  char hex[2 * sizeof hash + 1];
  sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
  return hex;
}

TEST(PageFiles, EveryFileOfThePageBuildComesBackByteForByte) {
  const auto paths = page_file_paths();
  EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end()));
  EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()), dist_paths());
  for (std::string_view path : paths) {
    const auto bytes = page_file(path);
    ASSERT_TRUE(bytes) << path;
    EXPECT_TRUE(*bytes == read_bytes(kDist / fs::path(path).relative_path())) << path;
  }
}

TEST(PageFiles, TheBuildHoldsThePageTheShellModulesAndTheirNames) {
  std::set<std::string> shapes;
  for (std::string_view path : page_file_paths()) {
    shapes.insert(std::regex_replace(std::string(path), std::regex("-[A-Za-z0-9_-]{8}\\."), "-<hash>."));
  }
  for (const char* expected : {"/index.html", "/assets/index-<hash>.js", "/assets/index-<hash>.css",
                               "/assets/core-<hash>.js", "/assets/window-<hash>.js", "/assets/webview-<hash>.js",
                               "/assets/app-<hash>.js", "/assets/image-<hash>.js", "/assets/dist-js-<hash>.js"}) {
    EXPECT_TRUE(shapes.count(expected)) << expected;
  }
}

TEST(PageFiles, ScriptDigestsAreTheSha256OfEveryScriptInAscendingOrder) {
  ASSERT_GE(sodium_init(), 0);
  // Every script of the page build, hashed by another program.
  std::multiset<std::string> expected;
  for (const std::string& path : dist_paths()) {
    if (path.ends_with(".js")) expected.insert(sha256sum_hex(kDist / fs::path(path).relative_path()));
  }
  ASSERT_FALSE(expected.empty());
  const auto digests = page_script_digests();
  EXPECT_TRUE(std::is_sorted(digests.begin(), digests.end()));
  std::multiset<std::string> carried;
  for (std::string_view digest : digests) {
    EXPECT_EQ(digest.size(), 53u) << digest;
    carried.insert(digest_hex(digest));
  }
  EXPECT_EQ(carried, expected);
}

TEST(PageFiles, TheMainPageLoadsTheScriptAndStylesIntoOneEmptyApp) {
  const auto page = page_file("/index.html");
  ASSERT_TRUE(page);
  const std::string& html = *page;
  // The parts of the page in the order they must come.
  const std::regex layout(
      "^<!doctype html>\\s*<html lang=\"en\">\\s*<head>\\s*"
      "<meta charset=\"UTF-8\" />\\s*"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0, viewport-fit=cover\" />\\s*"
      "<title>Vantorell Lumerand</title>\\s*"
      "<script type=\"module\" crossorigin src=\"(/assets/index-[A-Za-z0-9_-]{8}\\.js)\"></script>\\s*"
      "<link rel=\"stylesheet\" crossorigin href=\"(/assets/index-[A-Za-z0-9_-]{8}\\.css)\">\\s*"
      "</head>\\s*<body>\\s*<div id=\"app\"></div>\\s*</body>\\s*</html>\\s*$",
      std::regex::icase);
  std::smatch parts;
  ASSERT_TRUE(std::regex_match(html, parts, layout)) << html;
  EXPECT_TRUE(page_file(parts[1].str())) << parts[1];
  EXPECT_TRUE(page_file(parts[2].str())) << parts[2];
}

TEST(PageFiles, OnlyTheExactPathFindsAFile) {
  // A real script path of this build to bend in each way.
  std::string script;
  for (std::string_view path : page_file_paths()) {
    if (path.starts_with("/assets/core-")) script = path;
  }
  ASSERT_FALSE(script.empty());
  std::string upper = script;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  const std::string bad[] = {
      "",
      "/",
      "index.html",
      "/index.html/",
      "/index.html?v=1",
      "/index.html#top",
      "/INDEX.HTML",
      "/Index.html",
      "//index.html",
      "/./index.html",
      "/assets/../index.html",
      "/%69ndex.html",
      "/index%2Ehtml",
      "/index.html ",
      std::string("/index.html\0", 12),
      "/assets",
      "/assets/",
      script + "?x",
      script + "/",
      script.substr(0, script.size() - 1),
      upper,
      "/assets/./" + script.substr(8),
      "/assets/%2E%2E/index.html",
      "/missing.js",
  };
  for (const std::string& path : bad) EXPECT_FALSE(page_file(path)) << '"' << path << '"';
}

TEST(PageFiles, ContentTypesByExtension) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/index-abcdefgh.js", "text/javascript"},
      {"/assets/index-abcdefgh.css", "text/css"},
      {"/assets/lumerand_bg-abcdefgh.wasm", "application/wasm"},
      {"/manifest.json", "application/json"},
      {"/icon.png", "image/png"},
      {"/logo.svg", "image/svg+xml"},
      {"/notes.txt", "application/octet-stream"},
      {"/assets.d/file", "application/octet-stream"},
      {"/file.JS", "application/octet-stream"},
      {"/file.js.map", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(page_content_type(path), type) << path;
}

}  // namespace
}  // namespace lumerand
