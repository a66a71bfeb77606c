// Semantic version reading and precedence.
#include "updates/version.hpp"

#include <algorithm>
#include <charconv>

namespace lumerand::updates {

namespace {

// An empty text does not count as digits, so read_number refuses the empty middle part of "1..3".
bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// A numeric part: digits without a leading zero, within 64 bits.
bool read_number(std::string_view s, uint64_t& out) {
  // A lone "0" passes, "01" does not, and a sign already fails the digit test.
  if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return false;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), out);
  // Digits beyond 64 bits, such as 18446744073709551616, end in an error here, so the version is
  // refused instead of wrapping round.
  return error == std::errc() && end == s.data() + s.size();
}

// Empty parts are kept: "a..b" gives "a", "" and "b", and an empty text gives one empty part,
// which the callers' checks then refuse. The parts point into the caller's text.
std::vector<std::string_view> split(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const size_t at = s.find(separator);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  Version version;
  // Build metadata is cut off first because it may hold hyphens: the one in "1.0.0+a-b" must not
  // start a pre-release.
  const size_t plus = text.find('+');
  if (plus != std::string_view::npos) {
    for (std::string_view id : split(text.substr(plus + 1), '.')) {
      if (!is_identifier(id)) return std::nullopt;
    }
    text = text.substr(0, plus);
  }
  // Only the first hyphen separates; "1.0.0-x-y" has the single identifier "x-y".
  const size_t dash = text.find('-');
  if (dash != std::string_view::npos) {
    for (std::string_view id : split(text.substr(dash + 1), '.')) {
      // "1.0.0-01" is refused but "1.0.0-0a" is not. compare_versions relies on this when it ranks
      // numbers by their length.
      if (!is_identifier(id) || (is_digits(id) && id.size() > 1 && id[0] == '0')) return std::nullopt;
      version.pre.emplace_back(id);
    }
    text = text.substr(0, dash);
  }
  const std::vector<std::string_view> core = split(text, '.');
  if (core.size() != 3 || !read_number(core[0], version.major) || !read_number(core[1], version.minor) ||
      !read_number(core[2], version.patch)) {
    return std::nullopt;
  }
  return version;
}

int compare_versions(const Version& a, const Version& b) {
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
  // A release ranks above any of its pre-releases.
  if (a.pre.empty() || b.pre.empty()) return a.pre.empty() == b.pre.empty() ? 0 : (a.pre.empty() ? 1 : -1);
  for (size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i) {
    const std::string& x = a.pre[i];
    const std::string& y = b.pre[i];
    const bool x_num = is_digits(x);
    const bool y_num = is_digits(y);
    if (x_num && y_num) {
      // No leading zeros, so the longer number is the larger one.
      if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
      // At equal length, text order is numeric order, so numbers too large for 64 bits compare
      // without conversion.
      if (x != y) return x < y ? -1 : 1;
    } else if (x_num != y_num) {
      return x_num ? -1 : 1;  // numeric identifiers rank below alphanumeric ones
    } else if (x != y) {
      return x < y ? -1 : 1;  // ASCII order
    }
  }
  // With all shared identifiers equal, the longer list ranks higher: 1.0.0-alpha is below
  // 1.0.0-alpha.1.
  if (a.pre.size() == b.pre.size()) return 0;
  return a.pre.size() < b.pre.size() ? -1 : 1;
}

}  // namespace lumerand::updates
