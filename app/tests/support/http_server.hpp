// A small HTTP server on 127.0.0.1 for the update tests: it serves fixed
// replies by path and can answer any status, redirect, stall after part of a
// body or close the connection before the declared length has been sent.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace lumerand::test {

struct HttpReply {
  enum class Mode { Whole, Stall, Truncate };
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // e.g. {"Location", "…"}
  Mode mode = Mode::Whole;
  size_t sent_before_cut = 0;  // Stall and Truncate: body bytes sent first
  bool declare_length = true;  // send Content-Length (the whole body's length)
};

inline HttpReply replying(int status, std::string body,
                          std::vector<std::pair<std::string, std::string>> headers = {}) {
  HttpReply reply;
  reply.status = status;
  reply.body = std::move(body);
  reply.headers = std::move(headers);
  return reply;
}

class HttpServer {
 public:
  HttpServer();  // listens on a free port of 127.0.0.1
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port><path>"
  std::string url(std::string_view path) const;
  void serve(const std::string& path, HttpReply reply);
  // How many requests asked for `path`.
  int hits(const std::string& path) const;

 private:
  void accept_loop();
  void answer(int fd);

  int listener_ = -1;
  uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  std::map<std::string, HttpReply> replies_;
  std::map<std::string, int> hits_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace lumerand::test
