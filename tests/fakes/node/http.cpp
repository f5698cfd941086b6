/*
 * Sends one JSON POST over a fresh TCP connection and reads until the peer closes it. The base
 * address is split into host and port, each resolved address is tried in turn, and the socket that
 * connects carries the single exchange. A failure, up to a reply without a status line, comes back
 * as nullopt with a text in error; an HTTP error status still counts as an answer.
 */
#include "http.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "util/json.h"

namespace fake {

namespace {

struct Target {
  std::string host, port;
};

std::optional<Target> parse_base(const std::string& base, std::string& error) {
  const std::string scheme = "http://";
  if (base.rfind(scheme, 0) != 0) {
    error = "the stand-in helper talks plain HTTP only: " + base;
    return std::nullopt;
  }
  std::string rest = base.substr(scheme.size());
  rest = rest.substr(0, rest.find('/'));
  Target t;
  if (!rest.empty() && rest.front() == '[') {
    auto close = rest.find(']');
    if (close != std::string::npos) {
      t.host = rest.substr(1, close - 1);
      rest = rest.substr(close + 1);
      t.port = rest.rfind(':', 0) == 0 ? rest.substr(1) : "80";
    }
  } else {
    auto colon = rest.rfind(':');
    t.host = rest.substr(0, colon);
    t.port = colon == std::string::npos ? "80" : rest.substr(colon + 1);
  }
  if (t.host.empty()) {
    error = "bad address: " + base;
    return std::nullopt;
  }
  return t;
}

// Returns a connected socket that the caller must close, or -1. The return value decides: error
// can hold the text of an address that failed before a later one connected.
int connect_to(const Target& t, std::string& error) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (int rc = ::getaddrinfo(t.host.c_str(), t.port.c_str(), &hints, &found); rc != 0) {
    error = std::string("cannot resolve ") + t.host + ": " + ::gai_strerror(rc);
    return -1;
  }
  int fd = -1;
  for (addrinfo* a = found; a; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) break;
    error = std::string("cannot connect to ") + t.host + ":" + t.port + ": " + std::strerror(errno);
    ::close(fd);
    fd = -1;
  }
  ::freeaddrinfo(found);
  return fd;
}

}  // namespace

std::optional<HttpAnswer> post_json(const std::string& base, const std::string& path, const json& body, std::string& error) {
  auto target = parse_base(base, error);
  if (!target) return std::nullopt;
  int fd = connect_to(*target, error);
  if (fd < 0) return std::nullopt;
  std::string payload = quarn::util::write_compact(body);
  // HTTP/1.0: the answer comes whole, without chunks, and the service closes the connection.
  std::string request = "POST " + path + " HTTP/1.0\r\nHost: " + target->host + ":" + target->port +
                        "\r\nUser-Agent: quarn-node/stand-in\r\nContent-Type: application/json\r\nContent-Length: " +
                        std::to_string(payload.size()) + "\r\n\r\n" + payload;
  write_fd(fd, request);
  std::string raw;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    raw.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  auto head_end = raw.find("\r\n\r\n");
  int status = 0;
  // The version is skipped and the number after it kept, so "HTTP/1.1 200 OK" gives 200.
  if (head_end == std::string::npos || std::sscanf(raw.c_str(), "HTTP/%*s %d", &status) != 1) {
    error = "the service gave no HTTP answer";
    return std::nullopt;
  }
  HttpAnswer answer{status, nullptr};
  if (auto v = quarn::util::parse_json(raw.substr(head_end + 4))) answer.body = *v;
  return answer;
}

}  // namespace fake
