// libcurl transfers with the updater's rules. Redirects are followed here,
// one hop at a time, so that each new address is checked before it is asked.
#include "updates/transfer.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>

namespace lumerand::updates {

namespace {

// Downloads the body of one address through a pair of callbacks. The two fetch functions each fill
// a Sink and hand it to transfer, which checks the address and makes one request per hop until an
// answer is no redirect. During a request the libcurl callbacks share a Progress record and note
// there why they stopped the transfer. Those notes are read before libcurl's own result code,
// which would only say that a callback gave up.
constexpr int kMaxRedirects = 5;

std::string curly(std::string_view text) { return "\u201C" + std::string(text) + "\u201D"; }

// call_once makes threads that arrive together wait until the one initialisation has finished. The
// request code relies on this having run: transfer parses the address, and so comes through here,
// before it creates its first handle.
void init_curl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The parts of an address that say which server is asked: a redirect may
// lead only to the same scheme, host and port (the default port of the
// scheme when none is written).
struct Address {
  std::string scheme;
  std::string host;
  std::string port;
  bool operator==(const Address&) const = default;
};

// With flags of 0 libcurl's parser refuses text without a scheme, which gives nullopt.
// CURLU_DEFAULT_PORT fills in the port when none is written, so an https address without a port
// and the same one with ":443" compare equal. Lower-casing does the same for "Host" and "host".
std::optional<Address> parse_address(std::string_view url) {
  init_curl();
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), curl_url_cleanup);
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) return std::nullopt;
  Address address;
  for (auto [part, out] : {std::pair{CURLUPART_SCHEME, &address.scheme}, std::pair{CURLUPART_HOST, &address.host},
                           std::pair{CURLUPART_PORT, &address.port}}) {
    char* text = nullptr;
    if (curl_url_get(handle.get(), part, &text, CURLU_DEFAULT_PORT) != CURLUE_OK || text == nullptr) return std::nullopt;
    *out = lower(text);
    // libcurl allocated the text, and the lower-cased copy is already stored, so it is released
    // here on each turn of the loop.
    curl_free(text);
  }
  return address;
}

// Where the received bytes go; reset() forgets what a redirect's body wrote.
struct Sink {
  // Returning false ends the transfer; the reason must be in write_error by then, since the error
  // text is built from it.
  std::function<bool(const char*, size_t)> write;
  std::function<bool()> reset;
  std::string write_error;  // set by write() when it fails
};

struct Progress {
  Sink* sink = nullptr;
  CURL* easy = nullptr;
  uint64_t max_bytes = 0;
  // Counts the bytes of one request only: each hop starts with a new Progress, so a redirect does
  // not use up the cap.
  uint64_t received = 0;
  bool oversize = false;
  bool sink_failed = false;
  bool stalled = false;
  std::chrono::milliseconds stall_timeout{};
  std::chrono::steady_clock::time_point last_byte;
  curl_off_t last_now = 0;
};

// Any return value other than the block's length makes libcurl abort. The cap is tested before the
// block is passed on, so the sink never gets more than max_bytes from one request: with a cap of
// 100 and 90 received, a block of 20 is refused whole.
size_t on_data(char* data, size_t size, size_t count, void* user) {
  auto& p = *static_cast<Progress*>(user);
  const size_t length = size * count;
  long status = 0;
  curl_easy_getinfo(p.easy, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 300 && status < 400) return length;  // a redirect's body is dropped
  if (p.received + length > p.max_bytes) {
    p.oversize = true;
    return 0;
  }
  p.received += length;
  if (!p.sink->write(data, length)) {
    p.sink_failed = true;
    return 0;
  }
  return length;
}

// libcurl calls this repeatedly even while nothing arrives, which is what lets a silent server be
// noticed. Only a changed byte count restarts the clock, so a slow transfer may go on for as long
// as some bytes keep coming. A non-zero return aborts the transfer.
int on_progress(void* user, curl_off_t, curl_off_t now, curl_off_t, curl_off_t) {
  auto& p = *static_cast<Progress*>(user);
  const auto time = std::chrono::steady_clock::now();
  if (now != p.last_now) {
    p.last_now = now;
    p.last_byte = time;
  } else if (time - p.last_byte > p.stall_timeout) {
    p.stalled = true;
    return 1;
  }
  return 0;
}

Error limit_error(const std::string& url, uint64_t max_bytes) {
  return Error{"The download of " + curly(url) + " is larger than the limit of " + std::to_string(max_bytes) + " bytes"};
}

// One request to `url`, no redirect followed. The status of the answer, or an
// error; for a redirect `location` is set.
Result<long> request(const std::string& url, const TransferRules& rules, uint64_t max_bytes, Sink& sink,
                     std::string& location) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
  if (!easy) return Error{"The transfer of " + curly(url) + " cannot be set up"};
  CURL* e = easy.get();
  Progress progress;
  progress.sink = &sink;
  progress.easy = e;
  progress.max_bytes = max_bytes;
  progress.stall_timeout = rules.stall_timeout;
  // Started before the request, so that a server which never sends a byte is measured too.
  progress.last_byte = std::chrono::steady_clock::now();
  char error_buffer[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  // Keeps libcurl from using signals for its time-outs, which would disturb other threads of the
  // program.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, rules.allow_loopback_http ? "http,https" : "https");
  // Loopback requests go direct even when the environment names a proxy.
  curl_easy_setopt(e, CURLOPT_NOPROXY, "127.0.0.1,localhost");
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(rules.connect_timeout.count()));
  // Statuses of 400 and above become CURLE_HTTP_RETURNED_ERROR, so an error page does not end up
  // in the sink as if it were the download.
  curl_easy_setopt(e, CURLOPT_FAILONERROR, 1L);
  // Refuses early when the server announces too large a body; on_data covers answers that announce
  // no length. The minimum keeps the unsigned cap within the signed type libcurl takes.
  curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(std::min<uint64_t>(max_bytes, INT64_MAX)));
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &progress);
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, &progress);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_buffer);
  if (!rules.user_agent.empty()) curl_easy_setopt(e, CURLOPT_USERAGENT, rules.user_agent.c_str());

  const CURLcode code = curl_easy_perform(e);
  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  // The flags come before the switch: a stopped callback reaches it as a general libcurl error and
  // would be reported as an unreachable server.
  if (progress.oversize || code == CURLE_FILESIZE_EXCEEDED) return limit_error(url, max_bytes);
  if (progress.sink_failed) return Error{"The download of " + curly(url) + " cannot be saved: " + sink.write_error};
  if (progress.stalled) {
    return Error{"The transfer of " + curly(url) + " stalled for longer than " +
                 std::to_string(rules.stall_timeout.count()) + " ms"};
  }
  switch (code) {
    case CURLE_OK: break;
    case CURLE_HTTP_RETURNED_ERROR:
      return Error{"The update server answered " + std::to_string(status) + " for " + curly(url)};
    case CURLE_OPERATION_TIMEDOUT: return Error{"The update server did not answer in time: " + curly(url)};
    case CURLE_PARTIAL_FILE: return Error{"The transfer of " + curly(url) + " ended before all of it arrived"};
    default:
      return Error{"The update server cannot be reached at " + curly(url) + ": " +
                   (error_buffer[0] != '\0' ? std::string(error_buffer) : std::string(curl_easy_strerror(code)))};
  }
  if (status >= 300 && status < 400) {
    char* next = nullptr;
    // libcurl gives the absolute address even when the server sent a relative one. The string
    // belongs to the handle, so it is copied into location before the handle goes.
    curl_easy_getinfo(e, CURLINFO_REDIRECT_URL, &next);
    if (next == nullptr) return Error{"The update server answered " + std::to_string(status) + " without a new address for " + curly(url)};
    location = next;
  } else if (status < 200 || status >= 300) {
    return Error{"The update server answered " + std::to_string(status) + " for " + curly(url)};
  }
  return status;
}

// Asks `url`, following redirects to the same scheme, host and port.
Result<void> transfer(const std::string& url, const TransferRules& rules, uint64_t max_bytes, Sink& sink) {
  const Result<void> allowed = check_address(url, rules);
  if (!allowed) return allowed;
  // check_address has just parsed the same text, so there is a value here. Every hop is compared
  // with this first address, not with the one before it.
  const Address origin = *parse_address(url);
  std::string current = url;
  for (int hop = 0;; ++hop) {
    std::string location;
    const Result<long> status = request(current, rules, max_bytes, sink, location);
    if (!status) return Error{status.error()};
    if (location.empty()) return {};
    // Hops count from 0, so five redirects are followed and the sixth request must bring the final
    // answer.
    if (hop == kMaxRedirects) return Error{"The update server redirected too often, last to " + curly(location)};
    const std::optional<Address> next = parse_address(location);
    if (!next || *next != origin) {
      return Error{"The update server redirected to another scheme, host or port: " + curly(location)};
    }
    const Result<void> next_allowed = check_address(location, rules);
    if (!next_allowed) return next_allowed;
    if (!sink.reset()) return Error{"The download of " + curly(url) + " cannot be saved: " + sink.write_error};
    current = location;
  }
}

}  // namespace

Result<void> check_address(std::string_view url, const TransferRules& rules) {
  const std::optional<Address> address = parse_address(url);
  if (!address) return Error{"The update address " + curly(url) + " is not a valid address"};
  if (address->scheme == "https") return {};
  if (address->scheme == "http" && rules.allow_loopback_http && address->host == "127.0.0.1") return {};
  return Error{"The update address " + curly(url) + " does not use HTTPS"};
}

Result<std::string> fetch_text(const std::string& url, const TransferRules& rules, uint64_t max_bytes) {
  std::string body;
  Sink sink;
  sink.write = [&](const char* data, size_t length) {
    body.append(data, length);
    return true;
  };
  sink.reset = [&] {
    body.clear();
    return true;
  };
  const Result<void> done = transfer(url, rules, max_bytes, sink);
  if (!done) return Error{done.error()};
  return body;
}

Result<uint64_t> fetch_file(const std::string& url, const TransferRules& rules, uint64_t max_bytes,
                            std::optional<uint64_t> declared, int fd) {
  // Refused before any request is made, since a body of the declared length could not fit the cap.
  if (declared && *declared > max_bytes) return limit_error(url, max_bytes);
  uint64_t length = 0;
  Sink sink;
  sink.write = [&](const char* data, size_t size) {
    // write() may take only part of a block: if it takes 6000 of 16000 bytes, the loop goes on
    // with the other 10000. A call interrupted by a signal is repeated.
    while (size > 0) {
      const ssize_t written = ::write(fd, data, size);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        // A result of 0 sets no errno, so it is reported as a full disk.
        sink.write_error = std::strerror(written < 0 ? errno : ENOSPC);
        return false;
      }
      data += written;
      size -= static_cast<size_t>(written);
      length += static_cast<uint64_t>(written);
    }
    return true;
  };
  sink.reset = [&] {
    length = 0;
    // Both calls are needed: truncating does not move the file position, and the next write would
    // otherwise leave a gap of zero bytes at the start.
    if (::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0) return true;
    sink.write_error = std::strerror(errno);
    return false;
  };
  // A declared length becomes the cap itself. With 1000 declared, a longer body is stopped as over
  // the limit, and one of 900 bytes is caught by the comparison below.
  const Result<void> done = transfer(url, rules, declared ? *declared : max_bytes, sink);
  if (!done) return Error{done.error()};
  if (declared && length != *declared) {
    return Error{"The download of " + curly(url) + " is " + std::to_string(length) + " bytes long, not the " +
                 std::to_string(*declared) + " bytes the manifest declares"};
  }
  return length;
}

}  // namespace lumerand::updates
