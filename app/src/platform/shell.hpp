// Shell: the desktop window that carries the page. One window, `main`, with
// one web view that shows the page files from inside the program at
// lumerand://app/, a bridge over which the page calls the program's commands
// and the shell's built-in calls, and the event loop the program ends in.
//
// This header is the whole interface; the GTK and WebKitGTK back-end lives in
// shell_gtk.cpp and no toolkit type appears here.
//
// Threads: build the shell and call run() on the main thread. dispatch() and
// the answers of Calls may come from any thread; they are carried over to the
// main thread, where every toolkit call happens.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "context/app_config.hpp"
#include "dispatcher/call.hpp"
#include "result.hpp"

namespace lumerand {

// The page files: the plain bytes of the file at an absolute path
// ("/index.html"), or none; and the content type of a path.
struct ShellPages {
  std::function<std::optional<std::string>(std::string_view path)> file;
  std::function<std::string_view(std::string_view path)> content_type;
};

// The program's own commands: takes one Call per page call. True when the
// name is known (the Call is then answered now or later, from any thread);
// false when it is not, and the shell answers "Command {} not found".
using CommandHandler = std::function<bool(Call)>;

// Called once on the main thread after the window `main` exists, while the
// page loads in WebKit's processes and before any call of the page is
// answered. An error stops the program with "Failed to setup app: "
// and its text on standard error, exit status 101.
using SetupHook = std::function<Result<std::monostate>()>;

struct ShellOptions {
  // Lets WebKitWebDriver drive the window (the program was started with
  // --automation); off otherwise.
  bool automation = false;
  // The application data folder; the web view keeps its local storage and
  // other website data in "webview" inside it, so they last across restarts.
  std::filesystem::path data_dir;
  // The window icon: 32 by 32 pixels of 8-bit RGBA, or empty for none.
  std::span<const uint8_t> window_icon;
  // Runs on the window's thread once the window has closed, before the
  // process ends: lets go of what a sound server holds for the program.
  std::function<void()> before_exit;
};

class Shell {
 public:
  Shell(const AppConfig& config, ShellPages pages, CommandHandler commands, SetupHook setup, ShellOptions options);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Starts loading the page, opens the window, calls the setup hook and runs
  // the event loop. It does not return once the loop runs: closing the window
  // ends the process with status 0. It returns only the error of a shell that
  // cannot start at all (no display to open).
  Error run();

  // Runs `fn` on the main thread, later; callable from any thread.
  void dispatch(std::function<void()> fn) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Whether the opener may hand `url` to the browser: it must match one of the
// "https://host/*" patterns of `scope`: scheme https, exactly that host, no
// user information, no port, any path. Addresses are parsed, not compared as
// text. Exposed for tests.
bool opener_allows(std::span<const std::string> scope, std::string_view url);

}  // namespace lumerand
