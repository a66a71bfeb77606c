// The loopback HTTP server of the update tests: one thread accepts, one
// thread per connection answers; every connection is closed after its reply.
#include "support/http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace lumerand::test {

namespace {

// Answers HTTP requests on a loopback port from a table of replies that the tests fill. The
// constructor binds the port and starts the accepting thread, which gives each connection a thread
// of its own running answer; that reads the request head, counts the path, copies the matching
// reply and sends it. While the server runs, one mutex guards the replies, the hit counts, the
// connection threads and the stop flag, and it is not held while bytes are sent. The destructor
// raises the flag and then waits for the threads.
bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // When the client has hung up early, MSG_NOSIGNAL makes this an ordinary error; otherwise
    // SIGPIPE could end the whole test program.
    const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

}  // namespace

HttpServer::HttpServer() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return;  // port() stays 0; the tests then fail to connect
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

// The accepting thread is joined first, so connections_ no longer grows while its threads are
// joined. The mutex is released before the joins, since the threads being waited for take it
// themselves.
HttpServer::~HttpServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopped_.notify_all();
  if (acceptor_.joinable()) acceptor_.join();
  for (std::thread& connection : connections_) connection.join();
  if (listener_ >= 0) ::close(listener_);
}

std::string HttpServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void HttpServer::serve(const std::string& path, HttpReply reply) {
  std::lock_guard lock(mutex_);
  replies_[path] = std::move(reply);
}

int HttpServer::hits(const std::string& path) const {
  std::lock_guard lock(mutex_);
  const auto found = hits_.find(path);
  return found == hits_.end() ? 0 : found->second;
}

void HttpServer::accept_loop() {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    pollfd waiting{listener_, POLLIN, 0};
    // The 50 ms limit brings the loop back to stopping_ even when no client connects.
    if (::poll(&waiting, 1, 50) <= 0) continue;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    connections_.emplace_back([this, fd] { answer(fd); });
  }
}

void HttpServer::answer(int fd) {
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
    pollfd waiting{fd, POLLIN, 0};
    if (::poll(&waiting, 1, 2000) <= 0) break;
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    request.append(buffer, static_cast<size_t>(got));
  }
  // "GET /path HTTP/1.1"
  const size_t start = request.find(' ');
  // The path lies between the first two spaces: in "GET /a HTTP/1.1" they are at 3 and 6, which
  // gives the two characters "/a". A request without both spaces counts as the empty path.
  const size_t end = start == std::string::npos ? start : request.find(' ', start + 1);
  const std::string path = end == std::string::npos ? "" : request.substr(start + 1, end - start - 1);
  HttpReply reply;
  {
    std::lock_guard lock(mutex_);
    ++hits_[path];
    const auto found = replies_.find(path);
    if (found == replies_.end()) {
      reply.status = 404;
      reply.body = "not here";
    } else {
      reply = found->second;
    }
  }
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
  // The declared length is that of the whole body even when less is sent: with a body of 10 bytes
  // and sent_before_cut 4, the client is promised 10 and gets 4.
  if (reply.declare_length) head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
  for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
  head += "Connection: close\r\n\r\n";
  const bool whole = reply.mode == HttpReply::Mode::Whole;
  const std::string_view body =
      whole ? std::string_view(reply.body) : std::string_view(reply.body).substr(0, reply.sent_before_cut);
  if (send_all(fd, head) && send_all(fd, body) && reply.mode == HttpReply::Mode::Stall) {
    // Keep the connection open, sending nothing, until the server stops.
    std::unique_lock lock(mutex_);
    stopped_.wait_for(lock, std::chrono::seconds(60), [this] { return stopping_; });
  }
  ::close(fd);
}

}  // namespace lumerand::test
