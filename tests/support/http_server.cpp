/*
 * Serves HTTP/1.1 from a real socket, with one thread accepting and one thread per connection. A
 * connection's thread reads a request, records it, picks a handler by path and lets it answer
 * through an HttpExchange, then reads the next request from the same socket. Routes, recorded
 * requests, open sockets and threads are shared under m_. Shutdown sets stopping_ and shuts the
 * sockets down, which wakes threads blocked on them.
 */
#include "support/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>

namespace testing_support {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  // The unsigned parameter matters: tolower is undefined for the negative values that bytes above
  // 0x7f can have as plain char.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string trim(std::string_view s) {
  auto b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  // For "  a b " the first kept index is 2 and the last is 4, so 3 characters remain: "a b".
  return std::string(s.substr(b, s.find_last_not_of(" \t") - b + 1));
}

const char* reason_for(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

// Reads from fd into buf until it holds `until` (or n bytes when until is empty).
class Reader {
 public:
  // One Reader has to serve the whole connection, because a single recv may bring the body or the
  // next request along with a head, and those bytes wait in buf_.
  explicit Reader(int fd) : fd_(fd) {}
  bool line_block(std::string& out) {  // up to and without the blank line
    for (;;) {
      if (auto end = buf_.find("\r\n\r\n"); end != std::string::npos) {
        out = buf_.substr(0, end);
        buf_.erase(0, end + 4);
        return true;
      }
      if (!fill()) return false;
    }
  }
  bool line(std::string& out) {
    for (;;) {
      if (auto end = buf_.find("\r\n"); end != std::string::npos) {
        out = buf_.substr(0, end);
        buf_.erase(0, end + 2);
        return true;
      }
      if (!fill()) return false;
    }
  }
  // Appends to out, so that successive chunks build up one body.
  bool bytes(std::size_t n, std::string& out) {
    while (buf_.size() < n)
      if (!fill()) return false;
    out.append(buf_, 0, n);
    buf_.erase(0, n);
    return true;
  }

 private:
  bool fill() {
    char tmp[16384];
    ssize_t n = ::recv(fd_, tmp, sizeof tmp, 0);
    // Zero means the peer closed or the socket was shut down, negative is an error; either way no
    // more input is expected.
    if (n <= 0) return false;
    buf_.append(tmp, static_cast<std::size_t>(n));
    return true;
  }
  int fd_;
  std::string buf_;
};

bool read_request(Reader& in, HttpRequest& req, int fd) {
  std::string head;
  if (!in.line_block(head) || !parse_request_head(head, req)) return false;
  // Such a client may hold its body back until it gets this interim answer, so it goes out before
  // the body is read.
  if (lower(req.header("expect")) == "100-continue") {
    std::string cont = "HTTP/1.1 100 Continue\r\n\r\n";
    ::send(fd, cont.data(), cont.size(), MSG_NOSIGNAL);
  }
  // Chunked framing takes precedence over Content-Length. For example, "5\r\nhello\r\n0\r\n\r\n"
  // gives the body "hello".
  if (lower(req.header("transfer-encoding")).find("chunked") != std::string::npos) {
    for (;;) {
      std::string size_line;
      if (!in.line(size_line)) return false;
      // Parsing stops at the first character that is not a hex digit, so "1a;name=x" reads as 26
      // and a chunk extension is ignored.
      std::size_t n = std::stoul(size_line, nullptr, 16);
      if (n == 0) {
        // Trailer lines are consumed up to the empty one, or they would be taken for the start of
        // the next request.
        std::string trailer;
        while (in.line(trailer) && !trailer.empty()) {
        }
        break;
      }
      std::string crlf;
      if (!in.bytes(n, req.body) || !in.bytes(2, crlf)) return false;
    }
  } else if (auto len = req.header("content-length"); !len.empty()) {
    if (!in.bytes(std::stoul(len), req.body)) return false;
  }
  return true;
}

}  // namespace

bool parse_request_head(std::string_view head, HttpRequest& req) {
  std::size_t pos = head.find("\r\n");
  std::string_view first = head.substr(0, pos);
  // Splitting at the first and last space needs two separate spaces, and leaves any others inside
  // the target.
  auto s1 = first.find(' '), s2 = first.rfind(' ');
  if (s1 == std::string_view::npos || s2 == s1) return false;
  req.method = std::string(first.substr(0, s1));
  req.target = std::string(first.substr(s1 + 1, s2 - s1 - 1));
  req.version = std::string(first.substr(s2 + 1));
  std::string_view path = req.target;
  if (auto scheme = path.find("://"); scheme != std::string_view::npos && !path.starts_with("/")) {
    auto slash = path.find('/', scheme + 3);
    path = slash == std::string_view::npos ? "/" : path.substr(slash);
  }
  req.path = std::string(path.substr(0, path.find_first_of("?#")));
  // pos stands on the line break before the next header, hence the steps of 2. Names are stored in
  // lower case, which the lookups rely on.
  while (pos != std::string_view::npos) {
    std::size_t next = head.find("\r\n", pos + 2);
    std::string_view line = head.substr(pos + 2, next == std::string_view::npos ? std::string_view::npos : next - pos - 2);
    if (auto colon = line.find(':'); colon != std::string_view::npos)
      req.headers.emplace_back(lower(line.substr(0, colon)), trim(line.substr(colon + 1)));
    pos = next;
  }
  return true;
}

// The first of several equal headers wins. A missing header and an empty one both give "", so
// has_header is needed to tell them apart.
std::string HttpRequest::header(std::string_view name) const {
  std::string n = lower(name);
  for (const auto& [k, v] : headers)
    if (k == n) return v;
  return {};
}

bool HttpRequest::has_header(std::string_view name) const {
  std::string n = lower(name);
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return h.first == n; });
}

// --- exchange ------------------------------------------------------------------------------

bool HttpExchange::send_all(std::string_view data) {
  while (!data.empty() && !gone_) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error here instead of a SIGPIPE that would end the process.
    ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) {
      gone_ = true;
      break;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return !gone_;
}

void HttpExchange::start(int status, HttpHeaders headers, std::string reason) {
  // Only the first call sends a head; later ones do nothing.
  if (started_) return;
  started_ = true;
  no_body_ = head_ || status == 204 || status == 304 || status < 200;
  bool has_length =
      std::any_of(headers.begin(), headers.end(), [](auto& h) { return lower(h.first) == "content-length"; });
  // Without a Content-Length the client could not tell where the body ends on a connection that
  // stays open, so the body is sent in chunks.
  chunked_ = !has_length && !no_body_;
  std::string out =
      "HTTP/1.1 " + std::to_string(status) + " " + (reason.empty() ? reason_for(status) : reason) + "\r\n";
  for (const auto& [k, v] : headers) out += k + ": " + v + "\r\n";
  if (chunked_) out += "Transfer-Encoding: chunked\r\n";
  out += "\r\n";
  send_all(out);
}

bool HttpExchange::write(std::string_view data) {
  if (!started_) start(200);
  // An empty write must not become a chunk, since a chunk of size zero ends the body.
  if (no_body_ || data.empty()) return !gone_;
  if (!chunked_) return send_all(data);
  char size[32];
  // The size is in hex: 26 bytes are announced as "1a".
  int n = std::snprintf(size, sizeof size, "%zx\r\n", data.size());
  return send_all(std::string_view(size, static_cast<std::size_t>(n))) && send_all(data) && send_all("\r\n");
}

void HttpExchange::respond(int status, std::string_view body, HttpHeaders headers) {
  headers.emplace_back("Content-Length", std::to_string(body.size()));
  start(status, std::move(headers));
  // A HEAD request still gets the body's length in the head, but not the body.
  if (!no_body_) send_all(body);
  finished_ = true;
}

void HttpExchange::redirect(const std::string& location, int status) { respond(status, "", {{"Location", location}}); }

bool HttpExchange::wait(std::chrono::milliseconds d) {
  auto end = std::chrono::steady_clock::now() + d;
  while (!gone_ && !*stopping_ && std::chrono::steady_clock::now() < end) {
    // Waits in slices of 10 ms so that stopping_ is noticed soon. Only a hang-up or error is
    // looked for; unread request bytes do not cut the wait short.
    pollfd p{fd_, POLLRDHUP, 0};
    if (::poll(&p, 1, 10) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) gone_ = true;
  }
  return !gone_ && !*stopping_;
}

// A handler that sent nothing yields an empty 200. A chunked body gets its closing chunk here,
// without which the client would keep waiting.
void HttpExchange::finish() {
  if (!started_) respond(200);
  if (chunked_ && !finished_) send_all("0\r\n\r\n");
  finished_ = true;
}

// --- server --------------------------------------------------------------------------------

HttpServer::HttpServer(std::string host) : host_(std::move(host)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // Port 0 lets the system pick a free port, which getsockname reads back below.
  addr.sin_port = 0;
  if (::inet_pton(AF_INET, host_.c_str(), &addr.sin_addr) != 1 ||
      ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 64) != 0)
    throw std::runtime_error("test HTTP server cannot listen on " + host_);
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

HttpServer::~HttpServer() {
  // Set before the shutdown, so that the accept loop, woken by a failing accept, returns instead
  // of trying again. Once it is joined, no connection can be added.
  stopping_ = true;
  ::shutdown(listen_fd_, SHUT_RDWR);
  acceptor_.join();
  ::close(listen_fd_);
  std::vector<std::thread> threads;
  {
    std::lock_guard lk(m_);
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
    threads.swap(threads_);
  }
  // Joined without holding m_, because each serve takes that lock to finish and would otherwise
  // deadlock with this thread.
  for (auto& t : threads) t.join();
}

std::string HttpServer::origin() const { return "http://" + host_ + ":" + std::to_string(port_); }
std::string HttpServer::url(std::string_view path) const { return origin() + std::string(path); }

void HttpServer::route(const std::string& path, HttpHandler handler) {
  std::lock_guard lk(m_);
  routes_[path] = std::move(handler);
}

std::vector<HttpRequest> HttpServer::requests() const {
  std::lock_guard lk(m_);
  return requests_;
}

// A request counts once it has been read, before its handler runs, so true does not mean that it
// was answered.
bool HttpServer::wait_for_requests(std::size_t n, std::chrono::milliseconds limit) const {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    {
      std::lock_guard lk(m_);
      if (requests_.size() >= n) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

void HttpServer::accept_loop() {
  for (;;) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (stopping_) return;
      continue;
    }
    ++connections_;
    std::lock_guard lk(m_);
    if (stopping_) {
      ::close(fd);
      return;
    }
    // Recorded before the thread starts, so that the destructor can shut the socket down and serve
    // finds the entry to remove.
    open_fds_.push_back(fd);
    threads_.emplace_back([this, fd] { serve(fd); });
  }
}

void HttpServer::serve(int fd) {
  Reader in(fd);
  for (;;) {
    HttpRequest req;
    if (stopping_ || !read_request(in, req, fd)) break;
    // The handler is copied under the lock and called outside it, so it may run long or call
    // route() and requests() without blocking on m_.
    HttpHandler handler;
    {
      std::lock_guard lk(m_);
      requests_.push_back(req);
      auto it = routes_.find(req.path);
      if (it == routes_.end()) it = routes_.find("*");
      if (it != routes_.end()) handler = it->second;
    }
    HttpExchange ex(fd, req.method == "HEAD", &stopping_);
    if (handler) {
      handler(req, ex);
    } else {
      ex.respond(404, "not found");
    }
    if (ex.gone()) break;
    ex.finish();
    if (ex.gone() || lower(req.header("connection")) == "close") break;
  }
  {
    // Removing and closing happen under one lock; otherwise the destructor could shut down a
    // descriptor number that had already been reused.
    std::lock_guard lk(m_);
    std::erase(open_fds_, fd);
    ::close(fd);
  }
}

}  // namespace testing_support
