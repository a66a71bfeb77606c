// Transfers of the updater over libcurl: the manifest into memory, the
// archive into an open file. HTTPS only (plain HTTP to the loopback address only
// when a test asks for it), time-outs for connecting and for a transfer that
// stalls, a size cap checked against the declared length and while the bytes
// arrive, redirects followed only to the same scheme, host and port, and
// error statuses named in the error text.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "result.hpp"

namespace lumerand::updates {

struct TransferRules {
  std::chrono::milliseconds connect_timeout{15000};
  std::chrono::milliseconds stall_timeout{30000};  // longest time without a byte
  bool allow_loopback_http = false;                 // http://127.0.0.1 (tests only)
  std::string user_agent;
};

// Checks that an address may be used: an absolute HTTPS address, or plain
// HTTP to 127.0.0.1 when the rules allow it.
Result<void> check_address(std::string_view url, const TransferRules& rules);

// The body of `url`, at most `max_bytes` long.
Result<std::string> fetch_text(const std::string& url, const TransferRules& rules, uint64_t max_bytes);

// Writes the body of `url` into the open, empty file `fd` from its start and
// gives its length. At most `max_bytes`; when `declared` is given, the body
// must be exactly that long (and that length must be within the cap).
Result<uint64_t> fetch_file(const std::string& url, const TransferRules& rules, uint64_t max_bytes,
                            std::optional<uint64_t> declared, int fd);

}  // namespace lumerand::updates
