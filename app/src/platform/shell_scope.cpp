// The opener's scope check: which web addresses the page may hand to the
// system's browser. Both the address and the configured patterns are parsed
// with GLib's strict URI parser; nothing is decided by comparing text
// prefixes, so "https://host.evil/", "https://host@evil/" or
// "https://host:8080/" never pass for "https://host/*".
#include <glib.h>

#include <memory>
#include <string>

#include "platform/shell.hpp"

namespace lumerand {
namespace {

struct UriDeleter {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};
using UriPtr = std::unique_ptr<GUri, UriDeleter>;

UriPtr parse_uri(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return nullptr;
  std::string copy(text);
  return UriPtr(g_uri_parse(copy.c_str(), G_URI_FLAGS_NONE, nullptr));
}

// An https address on a named host with neither user information nor port.
bool plain_https(GUri* uri) {
  const char* scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  return scheme != nullptr && g_ascii_strcasecmp(scheme, "https") == 0 && host != nullptr && host[0] != '\0' &&
         g_uri_get_userinfo(uri) == nullptr && g_uri_get_port(uri) == -1;
}

std::string_view path_of(GUri* uri) {
  std::string_view path = g_uri_get_path(uri);
  return path.empty() ? std::string_view("/") : path;
}

bool matches(GUri* pattern, GUri* address) {
  if (!plain_https(pattern)) return false;
  if (g_ascii_strcasecmp(g_uri_get_host(pattern), g_uri_get_host(address)) != 0) return false;
  std::string_view pattern_path = path_of(pattern);
  if (pattern_path.empty() || pattern_path.back() != '*') return path_of(address) == pattern_path;
  pattern_path.remove_suffix(1);
  return path_of(address).substr(0, pattern_path.size()) == pattern_path;
}

}  // namespace

bool opener_allows(std::span<const std::string> scope, std::string_view url) {
  UriPtr address = parse_uri(url);
  if (!address || !plain_https(address.get())) return false;
  for (const std::string& text : scope) {
    UriPtr pattern = parse_uri(text);
    if (pattern && matches(pattern.get(), address.get())) return true;
  }
  return false;
}

}  // namespace lumerand
