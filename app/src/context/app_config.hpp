// AppConfig: the application configuration carried inside the program: its
// identity, its one window, the self-update settings, the page's grants for
// the shell's built-in calls and the opener's allowed addresses. The text is
// compiled in from the page's folder and read once at start-up.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"

namespace lumerand {

struct WindowConfig {
  std::string label = "main";
  std::string url = "index.html";  // a page of the embedded files
  std::string title;
  int width = 0, height = 0;          // inner size, logical pixels
  int min_width = 0, min_height = 0;  // minimum inner size
  std::array<uint8_t, 4> background{0, 0, 0, 255};  // RGBA
  bool drag_drop = false;  // the web view's own handling of dropped files
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;  // HTTPS addresses of the release manifest
  std::string pubkey;                  // Base64 of a minisign public-key file
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string package_name;
  std::string description;
  WindowConfig window;
  std::string dev_url;  // the page's development server
  UpdaterConfig updater;
  // Built-in calls of the shell that the window may make, by full name
  // ("plugin:window|start_dragging").
  std::vector<std::string> grants;
  // Addresses the opener may open: "https://host/*" patterns.
  std::vector<std::string> opener_scope;

  // Reads the configuration text; the reader's message on failure.
  static Result<AppConfig> from_json(std::string_view text);
};

// The configuration text compiled into the program.
std::string_view embedded_app_config();
// The default window icon: 32 by 32 pixels, 8-bit RGBA, 4,096 bytes.
std::span<const uint8_t> default_window_icon();

}  // namespace lumerand
