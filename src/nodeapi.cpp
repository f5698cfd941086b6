/*
 * Talks to the agent helper over a loopback TCP socket and reads and writes the small files in its
 * home folder. A call reads the endpoint file, refuses anything but a numeric loopback address,
 * connects, sends one JSON line and reads one JSON line back. Connecting, writing and reading each
 * have their own time limit. Failures come back as a NodeError, where "not running" stands for an
 * unreadable endpoint file or a failed connection. The request counter is the one piece of memory
 * that calls share; everything else is read from disk again each time.
 */
#include "nodeapi.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "framework/paths.h"
#include "util/files.h"
#include "util/json.h"
#include "util/utf8.h"
#include "util/ascii.h"

namespace quarn {

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

// Taken once per request that reaches the sending stage; the first request carries 1.
std::atomic<std::uint64_t> next_request_id{1};


// Lets two spellings of one base address compare equal; a text made of slashes alone becomes
// empty.
std::string strip_trailing_slashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

std::string os_text(int err) { return std::generic_category().message(err); }
NodeError local_os(int err) { return NodeError::local("local API: " + os_text(err)); }

// Closes the socket on every return path of node_call. Copying is deleted because two owners would
// close the same descriptor twice.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// A socket address parsed from "a.b.c.d:port" or "[v6]:port"; host names are not resolved.
struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;
  int family() const { return storage.ss_family; }
};

std::optional<std::uint16_t> parse_port(std::string_view s) {
  // Five digits are enough for 65535 and keep the value far from overflowing. "70000" passes this
  // test and is refused by the range check below, while "80x" is refused because parsing stops
  // before the end.
  if (s.empty() || s.size() > 5) return std::nullopt;
  unsigned v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || v > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(v);
}

std::optional<SocketAddress> parse_socket_address(std::string_view text) {
  SocketAddress a;
  if (!text.empty() && text.front() == '[') {
    // In "[::1]:5010" the match is at index 4, so the host is the three characters from index 1
    // and the port text starts at index 6.
    auto close = text.find("]:");
    if (close == std::string_view::npos) return std::nullopt;
    std::string host(text.substr(1, close - 1));
    auto port = parse_port(text.substr(close + 2));
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&a.storage);
    if (!port || ::inet_pton(AF_INET6, host.c_str(), &in6->sin6_addr) != 1) return std::nullopt;
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(*port);
    a.length = sizeof(sockaddr_in6);
    return a;
  }
  // The last colon separates the port. An IPv6 address without brackets, such as "::1:5010",
  // leaves the host "::1", which the IPv4 parser refuses.
  auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string host(text.substr(0, colon));
  auto port = parse_port(text.substr(colon + 1));
  auto* in4 = reinterpret_cast<sockaddr_in*>(&a.storage);
  if (!port || ::inet_pton(AF_INET, host.c_str(), &in4->sin_addr) != 1) return std::nullopt;
  in4->sin_family = AF_INET;
  in4->sin_port = htons(*port);
  a.length = sizeof(sockaddr_in);
  return a;
}

bool is_loopback(const SocketAddress& a) {
  if (a.family() == AF_INET) {
    auto* in4 = reinterpret_cast<const sockaddr_in*>(&a.storage);
    return (ntohl(in4->sin_addr.s_addr) >> 24) == 127;
  }
  auto* in6 = reinterpret_cast<const sockaddr_in6*>(&a.storage);
  // For IPv6 this accepts ::1 alone; an IPv4-mapped loopback address does not pass.
  return IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr);
}

// Rounds up, so 0.3 ms left gives 1 rather than 0, which wait_ready takes as expired. The cap
// keeps a distant deadline within the int that poll expects.
int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

// Waits until fd is ready for events or the deadline passes; an errno value on failure.
int wait_ready(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    int ms = remaining_ms(deadline);
    if (ms == 0) return ETIMEDOUT;
    pollfd p{fd, events, 0};
    int rc = ::poll(&p, 1, ms);
    // An error or hang-up also counts as ready; the socket call that the caller makes next reports
    // what happened.
    if (rc > 0) return 0;
    if (rc == 0) return ETIMEDOUT;
    // An interrupted wait starts over with the time that is left, so signals cannot stretch the
    // deadline.
    if (errno != EINTR) return errno;
  }
}

// Connects within the limit; false on any failure.
bool connect_within(int fd, const SocketAddress& a, std::chrono::milliseconds limit) {
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&a.storage), a.length) == 0) return true;
  // The socket is non-blocking, so a connection that is still being made reports EINPROGRESS and
  // is finished by waiting for writability.
  if (errno != EINPROGRESS && errno != EINTR) return false;
  if (wait_ready(fd, POLLOUT, Clock::now() + limit) != 0) return false;
  // Writability shows that the attempt has ended, not that it succeeded; SO_ERROR holds the
  // outcome.
  int err = 0;
  socklen_t len = sizeof err;
  return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
}

// Writes the whole text before the deadline; 0 or an errno value.
int send_all(int fd, std::string_view data, Clock::time_point deadline) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error; without it SIGPIPE could end the whole
    // process.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n >= 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return errno;
    // Sending is tried first and the deadline is consulted when the socket buffer is full.
    if (int e = wait_ready(fd, POLLOUT, deadline)) return e;
  }
  return 0;
}

// Reads up to and including the first "\n" (or to the end of the stream) before the
// deadline, 8,192 bytes at a time. The deadline bounds the whole line, so a helper that
// trickles bytes cannot hold the caller beyond its limit.
std::expected<std::string, int> read_line(int fd, Clock::time_point deadline) {
  std::string buf;
  char chunk[8192];
  // Marks where the unsearched bytes begin, so a long answer arriving in many chunks is not
  // searched from its start each time.
  std::size_t scanned = 0;
  for (;;) {
    auto nl = buf.find('\n', scanned);
    if (nl != std::string::npos) {
      // The limit includes the newline: a line of exactly kMaxAnswerLine bytes is accepted, one
      // byte more is EMSGSIZE.
      if (nl + 1 > kMaxAnswerLine) return std::unexpected(EMSGSIZE);
      buf.resize(nl + 1);
      return buf;
    }
    scanned = buf.size();
    // Stops a line that never ends. The buffer can pass the limit by at most one chunk before this
    // check sees it.
    if (buf.size() > kMaxAnswerLine) return std::unexpected(EMSGSIZE);
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n > 0) {
      buf.append(chunk, static_cast<std::size_t>(n));
      continue;
    }
    // The peer closed the stream: whatever arrived is returned, possibly nothing, and the caller's
    // JSON parse decides whether it is an answer.
    if (n == 0) return buf;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return std::unexpected(errno);
    if (int e = wait_ready(fd, POLLIN, deadline)) return std::unexpected(e);
  }
}

// A missing, non-UTF-8 or blank file all give none, and the request then goes out without a
// "token" field.
std::optional<std::string> read_token(const std::filesystem::path& home) {
  auto text = util::read_file(home / node_files::control_token, 1 << 20);
  if (!text || !util::is_valid_utf8(*text)) return std::nullopt;
  auto t = util::trim_ascii(*text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

std::optional<json> read_json_file(const std::filesystem::path& p) {
  auto text = util::read_file(p);
  if (!text) return std::nullopt;
  return util::parse_json(*text);
}

}  // namespace

// --- configuration and home ------------------------------------------------------------

NodeConfig NodeConfig::with_api_base(std::filesystem::path home, std::optional<std::string> api_base) {
  NodeConfig c;
  c.home = std::move(home);
  if (api_base) c.api_base = strip_trailing_slashes(std::move(*api_base));
  return c;
}

// The first usable variable wins, and an empty one counts as unset. With XDG_DATA_HOME=/data the
// result is /data/Quarn/node; without it, HOME=/home/u gives /home/u/.local/share/Quarn/node.
std::filesystem::path node_home(const EnvLookup& env) {
  auto value = [&](const char* name) -> std::string {
    auto v = env(name);
    return v ? *v : std::string();
  };
  if (auto h = value("AMBREL_NODE_HOME"); !h.empty()) return h;
  // The user data folder stands where Windows keeps APPDATA; relative values are invalid by
  // the XDG rules and are ignored.
  auto home = value("HOME");
  if (auto d = value("XDG_DATA_HOME"); !d.empty() && d.front() == '/')
    return std::filesystem::path(d) / "Quarn" / "node";
  if (!home.empty() && home.front() == '/') return std::filesystem::path(home) / ".local" / "share" / "Quarn" / "node";
  // A relative HOME cannot anchor the data folder, so the result here, like the last fallback,
  // depends on the working directory.
  if (!home.empty()) return std::filesystem::path(home) / ".ambrel-node";
  return ".ambrel-node";
}

std::filesystem::path node_home() {
  return node_home([](const char* name) -> std::optional<std::string> {
    // HOME as the framework resolves it, so the helper's home follows the same data folder rule.
    if (std::string_view(name) == "HOME") return fw::paths::home().string();
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
  });
}

std::optional<Endpoint> Endpoint::parse(std::string_view text) {
  auto v = util::parse_json(text);
  if (!v || !v->is_object()) return std::nullopt;
  auto host = v->find("host");
  auto port = v->find("port");
  if (host == v->end() || !host->is_string() || port == v->end()) return std::nullopt;
  // Integers only (5010.0 is not a port); the parser gives non-negative ones as unsigned.
  if (!port->is_number_integer() || !port->is_number_unsigned()) return std::nullopt;
  auto p = port->get<std::uint64_t>();
  // Checked before the narrowing cast, which would turn 65536 into 0.
  if (p > 65535) return std::nullopt;
  return Endpoint{host->get<std::string>(), static_cast<std::uint16_t>(p)};
}

// --- errors, requests and answers --------------------------------------------------------

std::string NodeError::display_text() const {
  if (kind_ == Kind::NotRunning) return std::string(kNotRunningText);
  return message_;
}

bool is_allowed_op(std::string_view op) {
  return std::find(allowed_ops.begin(), allowed_ops.end(), op) != allowed_ops.end();
}

std::string NodeRequest::line() const {
  // Parameters that are not an object are dropped. The fields below are written after the copy, so
  // an "op" inside the parameters cannot replace the operation that node_call checked against the
  // allowed list.
  json obj = params.is_object() ? params : json::object();
  obj["op"] = op;
  obj["id"] = id;
  if (token) obj["token"] = *token;
  return util::write_compact(obj) + "\n";
}

std::optional<NodeResponse> NodeResponse::parse(std::string_view line) {
  auto v = util::parse_json(util::trim_ascii(line));
  if (!v) return std::nullopt;
  NodeResponse r;
  // Set first so that an answer such as [] or one without a textual "error" still has something to
  // show. Fields of the wrong type are skipped as if absent, and none is returned just for text
  // that is not JSON.
  r.error = "request failed";
  if (!v->is_object()) return r;
  if (auto ok = v->find("ok"); ok != v->end() && ok->is_boolean()) r.ok = ok->get<bool>();
  if (auto res = v->find("result"); res != v->end()) r.result = *res;
  if (auto err = v->find("error"); err != v->end() && err->is_string()) r.error = err->get<std::string>();
  if (auto code = v->find("code"); code != v->end() && code->is_string()) r.code = code->get<std::string>();
  return r;
}

// --- the call ----------------------------------------------------------------------------

NodeResult node_call(const NodeConfig& config, std::string_view op, const json& params,
                     std::chrono::milliseconds limit) {
  // Refused before any file is read or socket opened.
  if (!is_allowed_op(op)) return std::unexpected(NodeError::local("operation not allowed: " + std::string(op)));

  // Read as text: bytes that are not UTF-8 make the file unreadable, like a missing one.
  auto endpoint_text = util::read_file(config.home / node_files::endpoint, 1 << 20);
  if (!endpoint_text || !util::is_valid_utf8(*endpoint_text)) return std::unexpected(NodeError::not_running());
  auto endpoint = Endpoint::parse(*endpoint_text);
  if (!endpoint) return std::unexpected(NodeError::local("unreadable node.endpoint"));
  // The host is joined to the port as it stands, so an IPv6 host must carry its brackets in the
  // endpoint file.
  auto address = parse_socket_address(endpoint->host + ":" + std::to_string(endpoint->port));
  if (!address) return std::unexpected(NodeError::local("bad endpoint file"));
  if (!is_loopback(*address)) return std::unexpected(NodeError::local("endpoint is not a loopback address"));

  Fd sock(::socket(address->family(), SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (sock.fd < 0 || !connect_within(sock.fd, *address, config.limits.connect))
    return std::unexpected(NodeError::not_running());

  // Read anew for each call, once the connection stands, so a token that has changed on disk is
  // used by the next call.
  auto token = read_token(config.home);

  // A zero read limit would mean "no limit" to the socket layer; it is refused instead.
  if (limit <= std::chrono::milliseconds::zero() || config.limits.write <= std::chrono::milliseconds::zero())
    return std::unexpected(local_os(EINVAL));

  // fetch_add gives concurrent callers different ids without a lock.
  NodeRequest request{std::string(op), params, next_request_id.fetch_add(1), token};
  if (int e = send_all(sock.fd, request.line(), Clock::now() + config.limits.write))
    return std::unexpected(local_os(e));

  // The read limit starts after the request has been sent. With the default limits and a read
  // limit of 10 s, the socket stages can take about 2 + 5 + 10 = 17 s together.
  auto line = read_line(sock.fd, Clock::now() + limit);
  if (!line) return std::unexpected(local_os(line.error()));
  if (!util::is_valid_utf8(*line)) return std::unexpected(local_os(EILSEQ));

  auto response = NodeResponse::parse(*line);
  if (!response) return std::unexpected(NodeError::local(std::string(kUnreadableAnswerText)));
  if (response->ok) return std::move(response->result);
  // A code from the helper is kept in the error so that callers can tell cases apart without
  // matching text.
  if (response->code) return std::unexpected(NodeError::coded(*response->code, response->error));
  return std::unexpected(NodeError::failed(response->error));
}

std::expected<json, std::string> coder_node_call(const NodeConfig& config, std::string_view op, const json& params,
                                                 std::chrono::milliseconds limit) {
  auto r = node_call(config, op, params, limit);
  if (r) return std::move(*r);
  auto text = r.error().display_text();
  // This message is recognised by its wording and replaced with kUpdateForApiKeys; other errors
  // pass through as their display text.
  if (text.find("unknown op") != std::string::npos) return std::unexpected(std::string(kUpdateForApiKeys));
  return std::unexpected(std::move(text));
}

// --- home files --------------------------------------------------------------------------

bool is_paired(const NodeConfig& config) {
  bool files = util::is_regular_file(config.home / node_files::tokens) ||
               util::is_regular_file(config.home / node_files::paired);
  // The files alone are not enough: a pairing made with another server does not count for this
  // one.
  return files && !paired_elsewhere(config);
}

bool paired_elsewhere(const NodeConfig& config) {
  // Without a configured base there is nothing to compare, so no pairing is treated as foreign.
  if (!config.api_base) return false;
  std::string named;
  if (auto cfg = read_json_file(config.home / node_files::config); cfg && cfg->is_object()) {
    if (auto u = cfg->find("api_url"); u != cfg->end() && u->is_string())
      named = strip_trailing_slashes(u->get<std::string>());
  }
  // A missing or unreadable config, or one without a usable "api_url", is taken to mean the
  // production server. Both sides have lost their trailing slashes, so those never make a
  // difference.
  if (named.empty()) named = strip_trailing_slashes(std::string(kProductionApiBase));
  return named != *config.api_base;
}

bool is_revoked(const NodeConfig& config) { return util::is_regular_file(config.home / node_files::revoked); }

// The result of unlink is ignored, so a marker that is already gone is no error.
void clear_revoked(const NodeConfig& config) { ::unlink((config.home / node_files::revoked).c_str()); }

bool is_setup_done(const NodeConfig& config) { return util::is_regular_file(config.home / node_files::setup_done); }

std::error_code mark_setup_done(const NodeConfig& config) {
  // An existing marker is success and is not rewritten. Otherwise a folder that could not be
  // created shows up as the error of the write below.
  if (is_setup_done(config)) return {};
  (void)util::create_folders(config.home);
  return util::write_file(config.home / node_files::setup_done, "1\n");
}

bool mark_autostart_set(const NodeConfig& config) {
  // True is returned just to the call that writes the marker: a later call stops here, and a
  // failed write gives false as well.
  if (util::is_regular_file(config.home / node_files::autostart_set)) return false;
  (void)util::create_folders(config.home);
  return !util::write_file(config.home / node_files::autostart_set, "1\n");
}

std::optional<std::string> node_device_id(const NodeConfig& config) {
  // The paired file is asked first. If it is missing, malformed or has an empty "deviceId", the
  // tokens file gets its turn.
  for (const char* name : {node_files::paired, node_files::tokens}) {
    auto v = read_json_file(config.home / name);
    if (!v || !v->is_object()) continue;
    if (auto id = v->find("deviceId"); id != v->end() && id->is_string() && !id->get<std::string>().empty())
      return id->get<std::string>();
  }
  return std::nullopt;
}

std::optional<json> read_link_file(const NodeConfig& config) {
  auto v = read_json_file(config.home / node_files::link);
  // Valid JSON that is not an object, such as a list, is treated like a missing file, so callers
  // can look up keys directly.
  if (!v || !v->is_object()) return std::nullopt;
  return v;
}

}  // namespace quarn
