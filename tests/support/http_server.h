// A small HTTP/1.1 server on a loopback address for tests: real sockets, an ephemeral
// port, routes whose handlers run on the connection's own thread (so they may delay or
// stream a body chunk by chunk), and a record of every request it received.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace testing_support {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method, target, path, version;  // target as sent (absolute through a proxy)
  HttpHeaders headers;                        // names lower-cased, in arrival order
  std::string body;
  std::string header(std::string_view name) const;  // first value, or ""
  bool has_header(std::string_view name) const;
};

// Reads a request head, without the blank line that ends it, into req: the request line and
// the header lines. False when the request line is malformed.
bool parse_request_head(std::string_view head, HttpRequest& req);

// The answer to one request.
class HttpExchange {
 public:
  HttpExchange(int fd, bool head, const std::atomic<bool>* stopping) : fd_(fd), head_(head), stopping_(stopping) {}
  // Status line and headers; without a content-length the body goes out chunked.
  void start(int status, HttpHeaders headers = {}, std::string reason = "");
  // Body bytes; false once the client has gone, which ends a streaming handler.
  bool write(std::string_view data);
  // A whole answer at once.
  void respond(int status, std::string_view body = "", HttpHeaders headers = {});
  void redirect(const std::string& location, int status = 302);
  // Drops the connection without finishing the answer.
  void abort() { gone_ = true; }
  // Waits up to d; false as soon as the client hangs up or the server stops.
  bool wait(std::chrono::milliseconds d);

  bool started() const { return started_; }
  bool gone() const { return gone_; }
  void finish();

 private:
  bool send_all(std::string_view data);
  int fd_;
  bool head_;
  const std::atomic<bool>* stopping_;
  bool started_ = false, chunked_ = false, finished_ = false, gone_ = false, no_body_ = false;
};

using HttpHandler = std::function<void(const HttpRequest&, HttpExchange&)>;

class HttpServer {
 public:
  explicit HttpServer(std::string host = "127.0.0.1");
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  int port() const { return port_; }
  std::string origin() const;                          // "http://127.0.0.1:<port>"
  std::string url(std::string_view path = "/") const;  // origin + path

  // Exact path (query ignored); "*" answers every path without a route of its own.
  // Unrouted paths get 404.
  void route(const std::string& path, HttpHandler handler);

  std::vector<HttpRequest> requests() const;
  std::size_t connections() const { return connections_; }  // accepted, even if silent
  bool wait_for_requests(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

 private:
  void accept_loop();
  void serve(int fd);

  std::string host_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<std::size_t> connections_{0};
  mutable std::mutex m_;
  std::map<std::string, HttpHandler> routes_;
  std::vector<HttpRequest> requests_;
  std::vector<int> open_fds_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

}  // namespace testing_support
