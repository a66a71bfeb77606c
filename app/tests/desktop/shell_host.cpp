// lumerand_shell_host: the desktop shell with a small page of its own and a
// fake command handler, for the desktop tests (app/tests/desktop/*.test.mjs),
// which drive it through WebKitWebDriver.
//
// Commands: "echo" answers its arguments at once, "echo_text" the JSON text
// they came as (as a string); "later" answers them from
// another thread after a short wait; "fail" answers the error "it failed";
// "setup_state" tells how often the setup hook ran and whether on the main
// thread. Every other name is unknown.
//
// Arguments: --automation (WebKitWebDriver passes it), --fail-setup (the
// setup hook fails). Website data goes to $XDG_DATA_HOME/<identifier>
// (default ~/.local/share/<identifier>).
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <thread>

#include "json/writer.hpp"
#include "platform/shell.hpp"

namespace {

using lumerand::Call;
using lumerand::Error;
using lumerand::Result;

// A WebAssembly module exporting answer() -> 42.
constexpr unsigned char kAnswerWasm[] = {0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00, 0x01, 0x05, 0x01, 0x60,
                                         0x00, 0x01, 0x7f, 0x03, 0x02, 0x01, 0x00, 0x07, 0x0a, 0x01, 0x06, 0x61,
                                         0x6e, 0x73, 0x77, 0x65, 0x72, 0x00, 0x00, 0x0a, 0x06, 0x01, 0x04, 0x00,
                                         0x41, 0x2a, 0x0b};

// The page checks what the scheme must carry: module scripts, static and
// dynamic imports, fetch (found and missing) and WebAssembly compiled from a
// streamed response; it records the shell's events as they come.
const std::map<std::string, std::string, std::less<>>& page_files() {
  static const std::map<std::string, std::string, std::less<>> files = {
      {"/index.html", R"html(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Shell host</title>
<script type="module" crossorigin src="/assets/main.js"></script>
</head>
<body>
<a id="away" href="https://maker.example/away">away</a>
<a id="blank-allowed" target="_blank" href="https://maker.example/blank">blank allowed</a>
<a id="blank-refused" target="_blank" href="https://elsewhere.example/blank">blank refused</a>
</body>
</html>
)html"},
      {"/assets/main.js", R"js(import { twice } from "./helper.js";
window.shellEvents = [];
if (window.__LUMERAND_SHELL__) {
  for (const name of ["lumerand://focus", "lumerand://blur"]) {
    window.__LUMERAND_SHELL__.listen(name, (payload) => window.shellEvents.push([name, payload]));
  }
}
window.pageChecks = (async () => {
  const late = await import("./late.js");
  const data = await (await fetch("/assets/data.json")).json();
  const missing = (await fetch("/assets/missing.json")).status;
  const wasm = await WebAssembly.instantiateStreaming(fetch("/assets/answer.wasm"));
  return { module: twice(21), dynamicImport: late.word, fetch: data.value, missing,
           wasm: wasm.instance.exports.answer() };
})();
)js"},
      {"/assets/helper.js", "export const twice = (n) => n * 2;\n"},
      {"/assets/late.js", "export const word = \"late\";\n"},
      {"/assets/data.json", "{\"value\": \"fetched\"}\n"},
      {"/assets/answer.wasm", std::string(reinterpret_cast<const char*>(kAnswerWasm), sizeof kAnswerWasm)},
  };
  return files;
}

std::string_view content_type(std::string_view path) {
  auto ends = [&](std::string_view tail) { return path.size() >= tail.size() && path.substr(path.size() - tail.size()) == tail; };
  if (ends(".html")) return "text/html";
  if (ends(".js")) return "text/javascript";
  if (ends(".json")) return "application/json";
  if (ends(".wasm")) return "application/wasm";
  return "application/octet-stream";
}

lumerand::AppConfig host_config() {
  lumerand::AppConfig config;
  config.product_name = "Shell Host";
  config.version = "0.0.1-test";
  config.identifier = "org.lumerand.shellhost";
  config.window.title = "Shell Host";
  config.window.width = 1280;
  config.window.height = 800;
  config.window.min_width = 900;
  config.window.min_height = 560;
  config.window.background = {0x0e, 0x10, 0x13, 0xff};
  config.grants = {"plugin:window|is_focused",  "plugin:window|start_dragging", "plugin:window|toggle_maximize",
                   "plugin:webview|set_webview_zoom", "plugin:app|version",     "plugin:app|name",
                   "plugin:app|identifier",     "plugin:event|listen",          "plugin:event|unlisten",
                   "plugin:opener|open_url",
                   // granted, but the shell has no such call
                   "plugin:window|title"};
  config.opener_scope = {"https://maker.example/*", "https://product.example/*"};
  return config;
}

std::filesystem::path data_dir(const std::string& identifier) {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] != '\0')
    return std::filesystem::path(xdg) / identifier;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home != nullptr ? home : "/tmp") / ".local" / "share" / identifier;
}

std::array<uint8_t, 32 * 32 * 4> icon_pixels() {
  std::array<uint8_t, 32 * 32 * 4> pixels{};
  for (size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = 0x30;
    pixels[i + 1] = 0xc0;
    pixels[i + 2] = 0xb0;
    pixels[i + 3] = 0xff;
  }
  return pixels;
}

}  // namespace

int main(int argc, char** argv) {
  bool automation = false, fail_setup = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--automation") automation = true;
    if (arg == "--fail-setup") fail_setup = true;
  }

  const std::thread::id main_thread = std::this_thread::get_id();
  int setup_runs = 0;
  bool setup_on_main = false;

  lumerand::AppConfig config = host_config();
  static const auto icon = icon_pixels();
  lumerand::ShellOptions options{automation, data_dir(config.identifier), icon, {}};

  lumerand::ShellPages pages{[](std::string_view path) -> std::optional<std::string> {
                               auto found = page_files().find(path);
                               if (found == page_files().end()) return std::nullopt;
                               return found->second;
                             },
                             content_type};

  auto commands = [&](Call call) {
    if (call.name() == "echo") {
      call.answer(call.args());
    } else if (call.name() == "echo_text") {
      std::string text;
      lumerand::json::append_quoted(text, call.args());
      call.answer(text);
    } else if (call.name() == "later") {
      std::thread([call] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        call.answer(call.args());
      }).detach();
    } else if (call.name() == "fail") {
      call.answer(Error{"it failed"});
    } else if (call.name() == "setup_state") {
      call.answer("{\"runs\":" + std::to_string(setup_runs) + ",\"main_thread\":" + (setup_on_main ? "true" : "false") + "}");
    } else {
      return false;
    }
    return true;
  };

  auto setup = [&]() -> Result<void> {
    ++setup_runs;
    setup_on_main = std::this_thread::get_id() == main_thread;
    if (fail_setup) return Error{"the test asked for it"};
    return {};
  };

  lumerand::Shell shell(config, pages, commands, setup, options);
  Error error = shell.run();
  std::fprintf(stderr, "error while running Shell Host: %s\n", error.text.c_str());
  return 101;
}
