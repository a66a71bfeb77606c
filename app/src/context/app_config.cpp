// Reading the application configuration (ui/lumerand.config.json, compiled
// into the program) with the project's JSON reader, then checking the
// settings that the shell and the self-update facility rely on: a bad text
// fails with one message that names the setting.
#include "context/app_config.hpp"

#include <sodium.h>

#include <cctype>

#include "json/read.hpp"

namespace lumerand {

namespace embedded {
// Declared as arrays of unknown bound, so sizeof cannot give their lengths; each one comes with a
// size object of its own, and the two must be used together.
extern const uint8_t app_config[];
extern const size_t app_config_size;
extern const uint8_t window_icon[];
extern const size_t window_icon_size;
}  // namespace embedded

namespace {

// The Base64 text of a minisign public-key file: two lines, 152 characters.
constexpr size_t kPubkeyLength = 152;
// The window's sizes are logical pixels; anything larger is a mistake.
constexpr uint64_t kMaxPixels = 100000;
constexpr std::string_view kPixels = "a size in logical pixels";

// The order of a field table matters: read_record hands the reading function a field's index in
// it, and the switch in read_app_config goes by that number. Moving, adding or removing an entry
// means renumbering the cases and correcting the element count in the shape's text below. The
// window and updater tables are bound to their readers in the same way.
constexpr json::Field kConfigFields[] = {
    {"product_name", true}, {"version", true}, {"identifier", true}, {"package_name", true}, {"description", true},
    {"window", true},       {"dev_url", true}, {"updater", true},    {"grants", true},       {"opener_scope", true},
};
constexpr json::RecordShape kConfig{"struct AppConfig", "struct AppConfig with 10 elements", kConfigFields};

constexpr json::Field kWindowFields[] = {
    {"label", true},     {"url", true},        {"title", true},      {"width", true},     {"height", true},
    {"min_width", true}, {"min_height", true}, {"background", true}, {"drag_drop", true},
};
constexpr json::RecordShape kWindow{"struct WindowConfig", "struct WindowConfig with 9 elements", kWindowFields};

constexpr json::Field kUpdaterFields[] = {{"endpoints", true}, {"pubkey", true}};
constexpr json::RecordShape kUpdater{"struct UpdaterConfig", "struct UpdaterConfig with 2 elements", kUpdaterFields};

bool read_strings(json::Reader& r, std::vector<std::string>& out) {
  return json::read_list(r, out, [&](std::string& text) { return json::read_string(r, text); });
}

// The limit of 100000 is what lets the value fit an int. On failure `out` keeps its old value.
// Zero is let through here; check() refuses it later.
bool read_pixels(json::Reader& r, int& out) {
  uint64_t value = 0;
  if (!json::read_unsigned(r, kMaxPixels, kPixels, value)) return false;
  out = static_cast<int>(value);
  return true;
}

// The background colour's text is kept until the whole text has been read;
// its form is checked with the other settings.
bool read_window(json::Reader& r, WindowConfig& window, std::string& background) {
  // The numbers are positions in kWindowFields. The default case stands for the last one,
  // drag_drop, so a field added to the table without a case of its own would be read as that
  // boolean.
  return json::read_record(r, kWindow, [&](int field) {
    switch (field) {
      case 0: return json::read_string(r, window.label);
      case 1: return json::read_string(r, window.url);
      case 2: return json::read_string(r, window.title);
      case 3: return read_pixels(r, window.width);
      case 4: return read_pixels(r, window.height);
      case 5: return read_pixels(r, window.min_width);
      case 6: return read_pixels(r, window.min_height);
      case 7: return json::read_string(r, background);
      default: return json::read_bool(r, window.drag_drop);
    }
  });
}

bool read_updater(json::Reader& r, UpdaterConfig& updater) {
  return json::read_record(r, kUpdater, [&](int field) {
    return field == 0 ? read_strings(r, updater.endpoints) : json::read_string(r, updater.pubkey);
  });
}

bool read_app_config(json::Reader& r, AppConfig& config, std::string& background) {
  return json::read_record(r, kConfig, [&](int field) {
    switch (field) {
      case 0: return json::read_string(r, config.product_name);
      case 1: return json::read_string(r, config.version);
      case 2: return json::read_string(r, config.identifier);
      case 3: return json::read_string(r, config.package_name);
      case 4: return json::read_string(r, config.description);
      case 5: return read_window(r, config.window, background);
      case 6: return json::read_string(r, config.dev_url);
      case 7: return read_updater(r, config.updater);
      case 8: return read_strings(r, config.grants);
      default: return read_strings(r, config.opener_scope);
    }
  });
}

// ---------------------------------------------------------------- checks

bool is_lower_name(std::string_view text, std::string_view extra) {
  // An empty text is no name. is_host relies on this: it takes the label's front() and back() only
  // after this function has accepted it.
  if (text.empty()) return false;
  for (char c : text) {
    // The casts are needed because the <cctype> functions are undefined for negative values, which
    // a plain char can hold for bytes above 127.
    if (!std::islower(static_cast<unsigned char>(c)) && !std::isdigit(static_cast<unsigned char>(c)) &&
        extra.find(c) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// Dot-separated labels of lower-case letters, digits and hyphens, at least two.
bool is_host(std::string_view host) {
  // `labels` counts the dots passed so far, so the last label makes it labels + 1: "a.b" ends with
  // 1 + 1 = 2 and passes, "a" ends with 0 + 1 and fails. A leading, doubled or trailing dot gives
  // an empty label, which is refused, and so is a port, since ':' is not an allowed character.
  size_t labels = 0;
  for (size_t start = 0;; ++labels) {
    const size_t dot = host.find('.', start);
    const std::string_view label = host.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (!is_lower_name(label, "-") || label.front() == '-' || label.back() == '-') return false;
    if (dot == std::string_view::npos) return labels + 1 >= 2;
    start = dot + 1;
  }
}

bool is_version(std::string_view text) {
  // Exactly three parts of digits: "1.2" stops at 1 + 1 = 2 and fails, and "1.2.3-rc" fails on its
  // third part. The numbers have no upper limit here, and leading zeros pass.
  int parts = 0;
  for (size_t start = 0;; ++parts) {
    const size_t dot = text.find('.', start);
    const std::string_view part = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (part.empty() || part.find_first_not_of("0123456789") != std::string_view::npos) return false;
    if (dot == std::string_view::npos) return parts + 1 == 3;
    start = dot + 1;
  }
}

bool parse_colour(std::string_view text, std::array<uint8_t, 4>& rgba) {
  if ((text.size() != 7 && text.size() != 9) || text[0] != '#') return false;
  // Opaque unless the nine-character form overwrites it below.
  rgba[3] = 255;
  // Each pair of digits starts at an odd index, and i / 2 turns 1, 3, 5, 7 into the channels 0 to
  // 3. In "#1a2b3c" the first pair gives 1 * 16 + 10 = 26 for red. A bad digit can leave earlier
  // channels already written, so the result counts only when true is returned.
  for (size_t i = 1; i < text.size(); i += 2) {
    uint8_t byte = 0;
    for (char c : text.substr(i, 2)) {
      const int digit = std::isdigit(static_cast<unsigned char>(c))   ? c - '0'
                        : c >= 'a' && c <= 'f'                         ? c - 'a' + 10
                        : c >= 'A' && c <= 'F'                         ? c - 'A' + 10
                                                                       : -1;
      if (digit < 0) return false;
      byte = static_cast<uint8_t>(byte * 16 + digit);
    }
    rgba[i / 2] = byte;
  }
  return true;
}

std::optional<std::string> decode_base64(std::string_view text) {
  // Base64 turns four characters into at most three bytes, so a buffer as long as the text is
  // large enough; it is cut to the decoded length at the end.
  std::string bytes(text.size(), '\0');
  size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium reports success even when it stops at a foreign character, so
  // the comparison with the text's end is what refuses trailing matter. No characters are set to
  // be ignored: a line break inside the text fails too.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(),
                        nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

// A minisign public-key file: "untrusted comment: ..." then the Base64 of
// the key record (signature algorithm "Ed", key id, Ed25519 key: 42 bytes).
std::optional<std::string> check_pubkey(std::string_view pubkey) {
  // Two layers are undone: the setting decodes to the file's text, and the second line of that
  // decodes to the key record. Only the form is checked, not the key id or the key itself.
  const std::string what = "updater.pubkey must be the Base64 text of a minisign public-key file (152 characters)";
  if (pubkey.size() != kPubkeyLength) return what + ", not a text of " + std::to_string(pubkey.size()) + " characters";
  const auto file = decode_base64(pubkey);
  if (!file) return what + "; it is not Base64";
  const size_t newline = file->find('\n');
  // Without a newline the key line is empty and decodes to zero bytes, which the size test below
  // refuses.
  const std::string_view key_line =
      newline == std::string::npos ? std::string_view() : std::string_view(*file).substr(newline + 1);
  const auto key = decode_base64(key_line.substr(0, key_line.find('\n')));
  if (!file->starts_with("untrusted comment: ") || !key || key->size() != 42 || !key->starts_with("Ed")) {
    return what + "; its text is not such a file";
  }
  return std::nullopt;
}

// Built by appending: g++ 12 at -O3 warns falsely (-Wrestrict) about "x" + string.
std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.append(1, '"').append(text).append(1, '"');
  return out;
}

// Returns the first fault found, worded to follow "the application configuration is wrong: ", or
// nothing when all checks pass.
std::optional<std::string> check(const AppConfig& c) {
  if (c.product_name.empty()) return "product_name is empty";
  if (!is_version(c.version)) return "version " + quoted(c.version) + " is not a version of the form 1.2.3";
  if (!is_host(c.identifier)) return "identifier " + quoted(c.identifier) + " is not a reverse-domain identifier";
  if (!is_lower_name(c.package_name, "-")) return "package_name " + quoted(c.package_name) + " is not a package name";
  const WindowConfig& w = c.window;
  if (w.label.empty() || w.url.empty()) return "window.label and window.url must not be empty";
  // With the minimum above 0 and the size no smaller than it, the size is above 0 as well.
  if (w.min_width == 0 || w.min_height == 0 || w.width < w.min_width || w.height < w.min_height) {
    return "window: the inner size " + std::to_string(w.width) + " by " + std::to_string(w.height) +
           " must be at least the minimum size " + std::to_string(w.min_width) + " by " +
           std::to_string(w.min_height) + ", and that above 0";
  }
  if (c.updater.endpoints.empty()) return "updater.endpoints is empty";
  for (const std::string& endpoint : c.updater.endpoints) {
    const std::string_view rest = std::string_view(endpoint).substr(std::min<size_t>(endpoint.size(), 8));
    if (!endpoint.starts_with("https://") || !is_host(rest.substr(0, rest.find('/')))) {
      return "updater.endpoints: " + quoted(endpoint) + " is not an HTTPS address";
    }
  }
  if (auto fault = check_pubkey(c.updater.pubkey)) return fault;
  for (const std::string& grant : c.grants) {
    const std::string_view name = grant;
    // In "plugin:opener|open_url" the bar is at 13, so the module is the 13 - 7 = 6 characters
    // "opener". The prefix is tested first, which puts the bar at 7 or later and keeps the
    // subtraction from wrapping.
    const size_t bar = name.find('|');
    if (!name.starts_with("plugin:") || bar == std::string_view::npos ||
        !is_lower_name(name.substr(7, bar - 7), "-_") || !is_lower_name(name.substr(bar + 1), "_")) {
      return "grants: " + quoted(grant) + " is not a built-in call of the form plugin:<module>|<call>";
    }
  }
  if (c.opener_scope.empty()) return "opener_scope is empty";
  for (const std::string& pattern : c.opener_scope) {
    const std::string_view p = pattern;
    if (!p.starts_with("https://") || !p.ends_with("/*") || p.size() < 10 || !is_host(p.substr(8, p.size() - 10))) {
      return "opener_scope: " + quoted(pattern) + " is not an address pattern of the form https://<host>/*";
    }
  }
  return std::nullopt;
}

}  // namespace

Result<AppConfig> AppConfig::from_json(std::string_view text) {
  json::Reader reader(text);
  AppConfig config;
  std::string background;
  // finish() runs only after the record has been read, and both failures take their message from
  // the same reader.
  if (!read_app_config(reader, config, background) || !reader.finish()) {
    return Error{"the application configuration cannot be read: " + reader.error_text()};
  }
  // Checked ahead of the other settings, so a bad colour is the fault reported when there are
  // several.
  if (!parse_colour(background, config.window.background)) {
    return Error{"the application configuration is wrong: window.background " + quoted(background) +
                 " is not a colour of the form #rrggbb or #rrggbbaa"};
  }
  if (auto fault = check(config)) return Error{"the application configuration is wrong: " + *fault};
  return config;
}

// The view refers to data that lasts as long as the program. Its length comes from the size
// object, not from a terminating zero.
std::string_view embedded_app_config() {
  return {reinterpret_cast<const char*>(embedded::app_config), embedded::app_config_size};
}

std::span<const uint8_t> default_window_icon() { return {embedded::window_icon, embedded::window_icon_size}; }

}  // namespace lumerand
