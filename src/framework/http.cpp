/*
 * Runs HTTP requests for pages over the bridge: a page describes a request, sends it, then reads
 * the body piece by piece. A fetch checks the URL against the call's scope and stores a Request
 * under a new id; a send starts a detached thread that drives curl hop by hop, and reads collect
 * what that thread's callbacks have buffered. The thread and the commands meet in the Request's
 * stage, buffer and waiters, under the Service's one mutex. A request leaves the live map through
 * retire, which keeps its outcome for later calls, and a background thread gives up requests their
 * page has stopped using.
 */
#include "framework/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <charconv>
#include <cmath>
#include <deque>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "framework/log.h"
#include "framework/protocol.h"
#include "framework/runtime.h"
#include "util/json.h"
#include "util/ascii.h"

namespace fw {

namespace {

using quarn::util::lower_ascii;
using quarn::util::iequals_ascii;

using nlohmann::json;

constexpr std::string_view kCancelled = "Request cancelled";
// Body bytes held for a page that has not read them yet; past this the transfer pauses,
// so a large body streams through instead of piling up in memory.
constexpr std::size_t kBufferCap = 512 * 1024;
// Applies when maxRedirections is missing or null. A page that sends 0 gets the redirect response
// itself.
constexpr int kDefaultMaxRedirections = 20;
// How many finished request ids still answer with their outcome rather than "not found".
constexpr std::size_t kRememberedEnds = 1024;

std::shared_ptr<spdlog::logger> http_log() {
  static auto l = log::target("quarn_desktop_lib::http");
  return l;
}

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlPtr = std::unique_ptr<CURLU, UrlDeleter>;

// Gives an empty string both for a part that is absent and for a failure, so callers cannot tell
// the two apart. curl allocates the text, hence the copy and curl_free.
std::string url_part(CURLU* u, CURLUPart part, unsigned flags = 0) {
  char* s = nullptr;
  if (curl_url_get(u, part, &s, flags) != CURLUE_OK || !s) return {};
  std::string out(s);
  curl_free(s);
  return out;
}

// --- scope ---------------------------------------------------------------------------------

struct UrlParts {
  // Scheme and host are held in lower case, the host as punycode; the path keeps its case, so
  // paths match case-sensitively.
  std::string scheme, host, path;
  long port = -1;
};

std::optional<UrlParts> parts_of(CURLU* u) {
  UrlParts p;
  p.scheme = lower_ascii(url_part(u, CURLUPART_SCHEME));
  p.host = lower_ascii(url_part(u, CURLUPART_HOST, CURLU_PUNYCODE));
  p.path = url_part(u, CURLUPART_PATH);
  std::string port = url_part(u, CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (p.scheme.empty() || p.host.empty() ||
      std::from_chars(port.data(), port.data() + port.size(), p.port).ec != std::errc())
    return std::nullopt;
  return p;
}

// The -1 for other schemes equals no real port, so a pattern without a port can match http and
// https only.
long default_port(std::string_view scheme) { return scheme == "https" ? 443 : scheme == "http" ? 80 : -1; }

// Shell-style glob over the whole text; in host patterns "*" stands for at least one
// character, so "*.example.com" never matches "example.com" itself.
bool glob(std::string_view pat, std::string_view s, bool star_nonempty) {
  if (pat.empty()) return s.empty();
  if (pat.front() == '*') {
    for (std::size_t skip = star_nonempty ? 1 : 0; skip <= s.size(); ++skip)
      if (glob(pat.substr(1), s.substr(skip), star_nonempty)) return true;
    return false;
  }
  return !s.empty() && pat.front() == s.front() && glob(pat.substr(1), s.substr(1), star_nonempty);
}

// Splits the pattern into scheme, host, port and path and matches each on its own, so a star in
// the host cannot reach into the path. A pattern without "://" matches nothing.
bool pattern_matches(std::string_view pattern, const UrlParts& u) {
  auto sep = pattern.find("://");
  if (sep == std::string_view::npos) return false;
  if (lower_ascii(pattern.substr(0, sep)) != u.scheme) return false;
  std::string_view rest = pattern.substr(sep + 3);
  rest = rest.substr(0, rest.find_first_of("?#"));
  auto slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  std::optional<std::string_view> path;
  if (slash != std::string_view::npos) path = rest.substr(slash);

  std::string_view host = authority, port;
  // A bracketed IPv6 host has colons of its own, so the port's colon is looked for after the
  // bracket: "[::1]:8080" splits into "[::1]" and "8080".
  std::size_t colon = authority.starts_with('[') ? authority.find(':', authority.find(']')) : authority.rfind(':');
  if (colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty() || !glob(lower_ascii(host), u.host, true)) return false;
  if (port.empty()) {
    if (u.port != default_port(u.scheme)) return false;
  } else if (port != "*") {
    long want = -1;
    if (std::from_chars(port.data(), port.data() + port.size(), want).ec != std::errc() || want != u.port) return false;
  }
  return !path || glob(*path, u.path, false);
}

// A scope entry is a pattern string or an object with a "url" string; an entry of another shape
// matches nothing.
bool value_matches(const json& scope_value, const UrlParts& u) {
  if (scope_value.is_string()) return pattern_matches(scope_value.get<std::string>(), u);
  if (scope_value.is_object()) {
    auto it = scope_value.find("url");
    return it != scope_value.end() && it->is_string() && pattern_matches(it->get<std::string>(), u);
  }
  return false;
}

// Deny wins over allow, an empty allow list refuses everything, and so does a URL that cannot be
// split into parts.
bool in_scope(CURLU* url, const std::vector<json>& allow, const std::vector<json>& deny) {
  auto parts = parts_of(url);
  if (!parts) return false;
  auto hit = [&](const json& v) { return value_matches(v, *parts); };
  return std::any_of(allow.begin(), allow.end(), hit) && std::none_of(deny.begin(), deny.end(), hit);
}

// --- the request's description ----------------------------------------------------------------

struct Proxy {
  std::string url, no_proxy, user, password;
  bool has_auth = false;
};

// What the page asked for. The transfer rewrites it between hops, since a redirect can change the
// method and drop the body and some headers.
struct ClientConfig {
  std::string method;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::uint8_t> body;
  // Tells an empty body from no body: an empty data list still sends a body, of length 0.
  bool has_body = false;
  int max_redirections = kDefaultMaxRedirections;
  // 0 leaves curl's own connect time-out in force.
  long connect_timeout_ms = 0;
  std::optional<Proxy> proxy_all, proxy_http, proxy_https;
};

// cmd_fetch catches this exception and answers the call with its text; at that point nothing has
// been stored yet.
[[noreturn]] void bad(const std::string& what) { throw std::invalid_argument("invalid clientConfig: " + what); }

// Accepts the characters HTTP allows in a method or header name, and at least one of them. The
// unsigned char matters, because std::isalnum is undefined for negative values.
bool is_token(std::string_view s) {
  static constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) {
    return std::isalnum(c) || extra.find(static_cast<char>(c)) != std::string_view::npos;
  });
}

// Takes a bare URL or an object with a url. Incomplete credentials are refused instead of being
// dropped, so the page does not go to its proxy without them unawares.
Proxy parse_proxy(const json& j, const char* which) {
  Proxy p;
  if (j.is_string()) {
    p.url = j.get<std::string>();
  } else if (j.is_object() && j.contains("url") && j["url"].is_string()) {
    p.url = j["url"].get<std::string>();
    if (auto np = j.find("noProxy"); np != j.end() && np->is_string()) p.no_proxy = np->get<std::string>();
    if (auto a = j.find("basicAuth"); a != j.end() && a->is_object()) {
      if (!a->contains("username") || !(*a)["username"].is_string() || !a->contains("password") ||
          !(*a)["password"].is_string())
        bad(std::string("proxy.") + which + ".basicAuth needs a username and a password");
      p.user = (*a)["username"].get<std::string>();
      p.password = (*a)["password"].get<std::string>();
      p.has_auth = true;
    }
  } else {
    bad(std::string("proxy.") + which + " must be a URL or {url}");
  }
  if (p.url.empty()) bad(std::string("proxy.") + which + " has no URL");
  return p;
}

// Reads the config; the URL comes back separately, parsed by the same parser the
// transfer uses, so the address that is checked is the address that is sent to.
ClientConfig parse_config(const json& c, UrlPtr& url_out) {
  if (!c.is_object()) bad("expected an object");
  ClientConfig cfg;
  if (!c.contains("method") || !c["method"].is_string() || !is_token(c["method"].get<std::string>()))
    bad("method must be an HTTP method name");
  cfg.method = c["method"].get<std::string>();
  // Method names are case-sensitive and configure compares with upper-case ones, so "post" becomes
  // "POST" here. A method outside this list stays as the page wrote it.
  for (auto m : {"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"})
    if (iequals_ascii(cfg.method, m)) cfg.method = m;

  if (!c.contains("url") || !c["url"].is_string()) bad("url must be a string");
  std::string url = c["url"].get<std::string>();
  UrlPtr u(curl_url());
  // With no flags set curl does not guess a missing scheme, so "example.com/x" is refused here.
  if (CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0); rc != CURLUE_OK)
    throw std::invalid_argument("invalid URL " + url + ": " + curl_url_strerror(rc));
  url_out = std::move(u);

  if (auto h = c.find("headers"); h != c.end() && !h->is_null()) {
    if (!h->is_array()) bad("headers must be a list of [name, value] pairs");
    for (const auto& pair : *h) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
        bad("headers must be a list of [name, value] pairs");
      std::string name = pair[0].get<std::string>(), value = pair[1].get<std::string>();
      // A line break in a value would let a page add headers of its own choosing.
      if (!is_token(name) || value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
        bad("header " + name + " is not a valid header");
      cfg.headers.emplace_back(std::move(name), std::move(value));
    }
  }
  if (auto d = c.find("data"); d != c.end() && !d->is_null()) {
    if (!d->is_array()) bad("data must be a list of bytes or null");
    cfg.body.reserve(d->size());
    for (const auto& b : *d) {
      // The range is checked before the value is narrowed; 256 would otherwise wrap to 0.
      if (!b.is_number_integer() || b.get<std::int64_t>() < 0 || b.get<std::int64_t>() > 255)
        bad("data must be a list of bytes or null");
      cfg.body.push_back(static_cast<std::uint8_t>(b.get<std::int64_t>()));
    }
    cfg.has_body = true;
  }
  if (auto m = c.find("maxRedirections"); m != c.end() && !m->is_null()) {
    if (!m->is_number_integer() || m->get<std::int64_t>() < 0 || m->get<std::int64_t>() > 1000)
      bad("maxRedirections must be a whole number from 0");
    cfg.max_redirections = m->get<int>();
  }
  if (auto t = c.find("connectTimeout"); t != c.end() && !t->is_null()) {
    // Checked as a number before it becomes a whole one: a value past the range of long has no
    // conversion, and would leave the request without a time-out at all.
    const double ms = t->is_number() ? t->get<double>() : -1;
    // Anything that is not a number arrives as -1 and fails here. The test is written as "not
    // inside the range" so that a value that compares false with everything fails too.
    if (!(ms >= 0 && ms <= kMaxConnectTimeoutMs))
      bad("connectTimeout must be a number of milliseconds from 0 to " + std::to_string(kMaxConnectTimeoutMs));
    // 0.2 becomes 1; cutting it off would give 0, which configure reads as no limit set.
    cfg.connect_timeout_ms = static_cast<long>(std::ceil(ms));  // a fraction of a millisecond still bounds the wait
  }
  if (auto p = c.find("proxy"); p != c.end() && !p->is_null()) {
    if (!p->is_object()) bad("proxy must be an object");
    if (p->contains("all") && !(*p)["all"].is_null()) cfg.proxy_all = parse_proxy((*p)["all"], "all");
    if (p->contains("http") && !(*p)["http"].is_null()) cfg.proxy_http = parse_proxy((*p)["http"], "http");
    if (p->contains("https") && !(*p)["https"].is_null()) cfg.proxy_https = parse_proxy((*p)["https"], "https");
  }
  return cfg;
}

// --- requests ----------------------------------------------------------------------------------

enum class Stage { Created, Sending, Streaming };

// One request from fetch to its end. The live map and the transfer thread share it, so it outlasts
// its removal from the map until that thread is done. After the send, cfg and url are used by the
// transfer thread alone, which is why it reads them without the mutex.
struct Request {
  std::uint32_t id = 0;
  std::string window;
  // Also renewed when the head arrives, when a waiting read gets bytes and when the transfer ends,
  // so the page has the full idle limit to react to each.
  std::chrono::steady_clock::time_point touched = std::chrono::steady_clock::now();  // the page's last call on it
  // Fixed at fetch, so that cmd_fetch can add up a window's bodies without looking at cfg.body,
  // which the transfer thread may be clearing on a redirect.
  std::size_t body_bytes = 0;  // the request body it holds (cfg.body belongs to the transfer once sent)
  ClientConfig cfg;
  UrlPtr url;
  std::vector<json> allow, deny;
  // The rest is guarded by the service's mutex.
  Stage stage = Stage::Created;
  // Once set, the waiters have been answered and the id retired, so the transfer thread must leave
  // without settling anything.
  bool cancelled = false;
  bool finished = false;  // the transfer is over; what is left of the body is in buf
  // A failure that a read has yet to report; bytes received before it are handed out first.
  std::optional<std::string> error;
  std::vector<std::uint8_t> buf;
  // Set by on_body when the buffer is full, cleared by run_hop when it resumes the transfer.
  bool paused = false;
  CURLM* multi = nullptr;  // set while the transfer runs, for wake-ups
  // Each is taken with std::exchange before it is answered, so a call gets exactly one answer from
  // whichever side settles it.
  ResponderPtr send_waiter, read_waiter;
};

// State shared by the commands, the transfer threads and the reaper. It is made as a shared
// pointer because cmd_send hands each transfer thread its own reference through shared_from_this.
struct Service : std::enable_shared_from_this<Service> {
  HttpLimits limits;
  std::mutex m;
  std::uint32_t next_id = 1;
  std::map<std::uint32_t, std::shared_ptr<Request>> live;
  // Ended requests: empty text = the body was complete, else the failure to repeat.
  std::map<std::uint32_t, std::string> ended;
  std::deque<std::uint32_t> ended_order;

  // Moves a request from live to ended; the caller holds the mutex. Only the map's reference goes,
  // so a caller that still uses the request needs a reference of its own.
  void retire(std::uint32_t id, std::string outcome) {
    live.erase(id);
    ended[id] = std::move(outcome);
    ended_order.push_back(id);
    // The 1025th entry pushes out the oldest, whose id is answered with "not found" from then on.
    if (ended_order.size() > kRememberedEnds) {
      ended.erase(ended_order.front());
      ended_order.pop_front();
    }
  }
  // Cuts short the poll in run_hop; curl_multi_wakeup may be called from another thread. The
  // caller holds the mutex, which keeps the handle from being destroyed meanwhile.
  void wake(Request& r) {
    if (r.multi) curl_multi_wakeup(r.multi);
  }
};

// Ends a live request for good: its waiters get text, its transfer stops, its memory goes.
// Caller holds the service's mutex.
void give_up(Service& svc, Request& req, const std::string& text) {
  // run_hop and the curl callbacks look at this flag under the mutex and then stop without
  // answering, since both waiters are settled here.
  req.cancelled = true;
  if (auto w = std::exchange(req.send_waiter, nullptr)) w->fail(text);
  if (auto w = std::exchange(req.read_waiter, nullptr)) w->fail(text);
  req.buf = {};
  svc.wake(req);
  svc.retire(req.id, text);
}

// A request the page has stopped using: created and never sent, or a response (or its end)
// waiting for reads that do not come. One with a call of the page waiting is in use.
bool idle(const Request& r, std::chrono::steady_clock::time_point now, std::chrono::milliseconds limit) {
  if (r.send_waiter || r.read_waiter || now - r.touched < limit) return false;
  // A request in the Sending stage does not count as idle: there the page waits for the server,
  // not the other way round.
  return r.stage == Stage::Created || r.stage == Stage::Streaming;
}

// Gives up idle requests until the service goes away.
void reap_idle(std::weak_ptr<Service> weak) {
  name_this_thread("http-reaper");
  for (;;) {
    std::chrono::milliseconds tick;
    {
      // The strong reference lasts for this block only, so the sleep below does not keep the
      // service alive. It is declared before the lock, so the mutex is released before the service
      // can be destroyed.
      auto svc = weak.lock();
      if (!svc) return;
      std::lock_guard lk(svc->m);
      auto now = std::chrono::steady_clock::now();
      // Collected first and given up afterwards, because give_up erases from the map this loop
      // walks. The copies also keep each request alive through give_up.
      std::vector<std::shared_ptr<Request>> stale;
      for (auto& [id, r] : svc->live)
        if (idle(*r, now, svc->limits.idle)) stale.push_back(r);
      for (auto& r : stale) {
        http_log()->warn("request {} gave up: unused for {} ms", r->id, svc->limits.idle.count());
        give_up(*svc, *r, "Request " + std::to_string(r->id) + " was given up: unused for too long");
      }
      // Looks four times per idle limit, within bounds: a limit of 60 s gives 15 s, cut to 5 s; a
      // limit of 20 ms gives 5 ms, raised to 10 ms.
      tick = std::clamp(svc->limits.idle / 4, std::chrono::milliseconds(10), std::chrono::milliseconds(5000));
    }
    std::this_thread::sleep_for(tick);
  }
}

// A body reply ends in one extra byte: 1 when it is the last piece, 0 when more may follow. The
// bytes "ab" with more to come travel as 'a', 'b', 0.
std::vector<std::uint8_t> with_flag(std::vector<std::uint8_t> data, bool last) {
  data.push_back(last ? 1 : 0);
  return data;
}

// --- the transfer ------------------------------------------------------------------------------

struct Hop {
  // Plain pointers are enough, as transfer holds shared pointers to both for longer than a hop
  // lasts.
  Service* svc;
  Request* req;
  CURL* easy;
  bool published = false;  // the final head went to the page
  bool redirect = false;   // this hop answered a redirect that is to be followed
  long status = 0;
  std::string location;
  std::string reason;
  json headers = json::array();
  // Zeroed, so that an empty first byte tells transfer that curl wrote no detail and the general
  // error text has to do.
  char errbuf[CURL_ERROR_SIZE] = {};
};

// 300 and 304 are left out and go to the page like ordinary answers.
bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string trim_ows(std::string_view s) {
  auto b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(" \t");
  return std::string(s.substr(b, e - b + 1));
}

// curl calls this once per header line, and with a blank line at the end of a head. Returning a
// count other than len makes curl abort the transfer, which is how redirects and cancelled
// requests are stopped.
std::size_t on_header(char* data, std::size_t size, std::size_t n, void* ud) {
  auto& hop = *static_cast<Hop*>(ud);
  std::size_t len = size * n;
  if (hop.published) return len;  // trailers
  std::string_view line(data, len);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);

  // A status line starts a new head, so what an informational answer left behind is dropped.
  if (line.starts_with("HTTP/")) {
    hop.headers = json::array();
    hop.reason.clear();
    // The reason is what follows the second space: "HTTP/1.1 404 Not Found" gives "Not Found". A
    // line without one leaves it empty.
    auto sp = line.find(' ');
    auto sp2 = sp == std::string_view::npos ? sp : line.find(' ', sp + 1);
    if (sp2 != std::string_view::npos) hop.reason = trim_ows(line.substr(sp2 + 1));
    return len;
  }
  if (!line.empty()) {
    // A line that begins with a blank continues the value of the header before it, joined with a
    // single space.
    if ((line.front() == ' ' || line.front() == '\t') && !hop.headers.empty()) {
      auto& last = hop.headers.back()[1];
      last = last.get<std::string>() + " " + trim_ows(line);
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
      hop.headers.push_back({std::string(line.substr(0, colon)), trim_ows(line.substr(colon + 1))});
    }
    return len;
  }

  // End of one head.
  long status = 0;
  curl_easy_getinfo(hop.easy, CURLINFO_RESPONSE_CODE, &status);
  hop.status = status;
  // 101 is let through because it is a final answer, with no other head after it.
  if (status >= 100 && status < 200 && status != 101) return len;  // informational; the real head follows
  // Reads cfg without the mutex, as it belongs to this thread. With a limit of 0 the redirect is
  // published to the page as it is.
  if (is_redirect(status) && hop.req->cfg.max_redirections > 0) {
    for (const auto& h : hop.headers)
      if (iequals_ascii(h[0].get<std::string>(), "location")) hop.location = h[1].get<std::string>();
    // A redirect without a usable Location cannot be followed, so it falls through and is
    // published as a normal response.
    if (!hop.location.empty()) {
      hop.redirect = true;
      return 0;  // stop here; the transfer loop goes on to the target
    }
  }
  // From here on the request's shared state is touched; everything before used only this thread's
  // data.
  std::lock_guard lk(hop.svc->m);
  Request& r = *hop.req;
  if (r.cancelled) return 0;
  // The url reported is that of the current hop, so after redirects the page sees the final
  // address.
  json head = {{"status", status},
               {"statusText", hop.reason},
               {"url", url_part(r.url.get(), CURLUPART_URL)},
               {"headers", hop.headers},
               {"rid", r.id}};
  r.stage = Stage::Streaming;
  r.touched = std::chrono::steady_clock::now();
  hop.published = true;
  if (auto w = std::exchange(r.send_waiter, nullptr)) w->ok(std::move(head));
  return len;
}

std::size_t on_body(char* data, std::size_t size, std::size_t n, void* ud) {
  auto& hop = *static_cast<Hop*>(ud);
  std::size_t len = size * n;
  std::lock_guard lk(hop.svc->m);
  Request& r = *hop.req;
  // Bytes are taken only once the head has gone to the page; otherwise this ends the transfer with
  // a write error.
  if (r.cancelled || !hop.published) return CURL_WRITEFUNC_ERROR;
  // Tested before the insert, so the buffer can pass the cap by one piece: one byte under 512 KB,
  // the next piece still goes in whole.
  if (r.buf.size() >= kBufferCap) {
    r.paused = true;
    return CURL_WRITEFUNC_PAUSE;  // curl hands the same bytes again once resumed
  }
  r.buf.insert(r.buf.end(), data, data + len);
  // A read waits only while the buffer is empty, so it gets just the piece that arrived. The flag
  // is false because the end is not known until complete_request.
  if (auto w = std::exchange(r.read_waiter, nullptr)) {
    r.touched = std::chrono::steady_clock::now();
    w->reply(Reply::raw(with_flag(std::exchange(r.buf, {}), false)));
  }
  return len;
}

// Builds the list anew for each hop, since a redirect may have dropped headers. The caller frees
// it, after the easy handle is gone.
curl_slist* header_list(const ClientConfig& cfg) {
  curl_slist* list = nullptr;
  bool has_type = false, has_expect = false;
  for (const auto& [name, value] : cfg.headers) {
    // curl frames the body itself; a page's own framing headers could contradict it.
    if (iequals_ascii(name, "content-length") || iequals_ascii(name, "transfer-encoding")) continue;
    has_type |= iequals_ascii(name, "content-type");
    has_expect |= iequals_ascii(name, "expect");
    // "Name;" is curl's way to send a header with an empty value.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    list = curl_slist_append(list, line.c_str());
  }
  if (cfg.has_body && !has_type) list = curl_slist_append(list, "Content-Type:");  // no made-up type
  // A name with nothing after the colon removes a header curl would add itself. Otherwise curl can
  // send "Expect: 100-continue" with a larger body and hold the body back for an answer.
  if (!has_expect) list = curl_slist_append(list, "Expect:");
  return list;
}

// The proxy for the scheme goes before "all". It is chosen per hop, so a redirect from http to
// https can change it. Null leaves the choice to curl's own defaults.
const Proxy* proxy_for(const ClientConfig& cfg, std::string_view scheme) {
  if (scheme == "https" && cfg.proxy_https) return &*cfg.proxy_https;
  if (scheme == "http" && cfg.proxy_http) return &*cfg.proxy_http;
  return cfg.proxy_all ? &*cfg.proxy_all : nullptr;
}

// The handle keeps pointers to the hop, the URL, the header list and the body bytes without
// copying them, so all of these must stay put until the handle is cleaned up.
void configure(CURL* e, Hop& hop, const ClientConfig& cfg, CURLU* url, curl_slist* headers) {
  curl_easy_setopt(e, CURLOPT_CURLU, url);
  // Keeps curl from using signals for time-outs, which does not work in a process with several
  // threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  // curl must not follow redirects itself: transfer checks each target against the scope and
  // strips headers before it goes on.
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
  // Without this the head of a proxy's answer to CONNECT would reach on_header and be published as
  // the server's.
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, hop.errbuf);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &hop);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &hop);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
  if (cfg.connect_timeout_ms > 0) curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, cfg.connect_timeout_ms);
  if (const Proxy* p = proxy_for(cfg, lower_ascii(url_part(url, CURLUPART_SCHEME)))) {
    curl_easy_setopt(e, CURLOPT_PROXY, p->url.c_str());
    // The page named its proxy: it applies to every host but those it exempts itself.
    curl_easy_setopt(e, CURLOPT_NOPROXY, p->no_proxy.c_str());
    if (p->has_auth) {
      curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, p->user.c_str());
      curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, p->password.c_str());
    }
  }
  // Tells curl that no body follows; with only the method name changed it would wait for the bytes
  // that Content-Length announces.
  if (cfg.method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (cfg.has_body || cfg.method == "POST" || cfg.method == "PUT" || cfg.method == "PATCH") {
    // The size is given explicitly because the body may contain zero bytes, where curl would
    // otherwise stop counting. POST, PUT and PATCH come here without a body too and send a length
    // of 0.
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(cfg.body.size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, cfg.body.empty() ? "" : reinterpret_cast<const char*>(cfg.body.data()));
    // Setting post fields makes curl send a POST, so for another method only the word in the
    // request line is replaced.
    if (cfg.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, cfg.method.c_str());
  } else {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    if (cfg.method != "GET") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, cfg.method.c_str());
  }
}

std::string origin_of(CURLU* u) {
  auto p = parts_of(u);
  return p ? p->scheme + "://" + p->host + ":" + std::to_string(p->port) : std::string();
}

void drop_headers(ClientConfig& cfg, std::initializer_list<std::string_view> names) {
  std::erase_if(cfg.headers, [&](const auto& h) {
    return std::any_of(names.begin(), names.end(), [&](std::string_view n) { return iequals_ascii(h.first, n); });
  });
}

// Runs one hop: nothing when it was cancelled, otherwise the curl result.
std::optional<CURLcode> run_hop(Service& svc, Request& req, Hop& hop) {
  CURL* e = curl_easy_init();
  // The multi interface serves even this single transfer, because its poll can be woken from
  // another thread for a cancel or a resume.
  CURLM* multi = curl_multi_init();
  curl_slist* headers = header_list(req.cfg);
  hop.easy = e;
  configure(e, hop, req.cfg, req.url.get(), headers);
  {
    std::lock_guard lk(svc.m);
    // A cancel before this point found no handle to wake, so the flag is checked under the same
    // lock that publishes the handle. A later cancel can wake the poll.
    if (req.cancelled) {
      curl_slist_free_all(headers);
      curl_easy_cleanup(e);
      curl_multi_cleanup(multi);
      return std::nullopt;
    }
    req.multi = multi;
  }
  curl_multi_add_handle(multi, e);
  CURLcode result = CURLE_OK;
  bool cancelled = false;
  for (;;) {
    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    // Read before the running check, because the perform that brings the count to 0 is also the
    // one that leaves the result.
    while (CURLMsg* msg = curl_multi_info_read(multi, &left))
      if (msg->msg == CURLMSG_DONE) result = msg->data.result;
    if (!running) break;
    bool resume = false;
    {
      std::lock_guard lk(svc.m);
      cancelled = req.cancelled;
      // Resumes once less than 256 KB is held. cmd_read takes the whole buffer at once, so a
      // single read is enough.
      if (req.paused && req.buf.size() < kBufferCap / 2) {
        req.paused = false;
        resume = true;
      }
    }
    if (cancelled) break;
    // Must run without the mutex: curl may call on_body from inside, which locks it, and
    // std::mutex cannot be locked twice by one thread.
    if (resume) curl_easy_pause(e, CURLPAUSE_CONT);  // may deliver the held bytes right away
    // A cancel or a read ends this wait early through wake; without one the flags are looked at
    // again after a second at most.
    curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  {
    std::lock_guard lk(svc.m);
    // Cleared under the mutex before the handle is destroyed, so that wake cannot reach a dead
    // handle.
    req.multi = nullptr;
    // Catches a cancel that came after the loop last looked.
    cancelled = cancelled || req.cancelled;
  }
  // The easy handle has to leave the multi handle before either is cleaned up, and the header list
  // goes last because the easy handle points to it.
  curl_multi_remove_handle(multi, e);
  curl_easy_cleanup(e);
  curl_multi_cleanup(multi);
  curl_slist_free_all(headers);
  if (cancelled) return std::nullopt;
  return result;
}

// Settles the request with a failure, before or after its head went out.
void fail_request(Service& svc, Request& req, const std::string& text) {
  std::lock_guard lk(svc.m);
  // give_up has already answered the waiters and retired the id; a second retire would enter it
  // twice.
  if (req.cancelled) return;
  req.finished = true;
  req.touched = std::chrono::steady_clock::now();
  // No head was published yet, so the failure is the answer to the send call and nothing is left
  // to read.
  if (auto w = std::exchange(req.send_waiter, nullptr)) {
    w->fail(text);
    svc.retire(req.id, text);
    return;
  }
  req.error = text;
  if (auto w = std::exchange(req.read_waiter, nullptr)) {
    if (!req.buf.empty()) {
      w->reply(Reply::raw(with_flag(std::exchange(req.buf, {}), false)));
    } else {
      w->fail(text);
      svc.retire(req.id, text);
      return;
    }
  }
  // With bytes still buffered the request stays live: cmd_read hands them out and a later read
  // reports the error. Otherwise the remembered outcome answers the next read.
  if (req.buf.empty()) svc.retire(req.id, text);
}

// Ends a transfer that went well. If bytes are left and no read waits, the request stays live but
// finished, and cmd_read retires it after handing them out.
void complete_request(Service& svc, Request& req) {
  std::lock_guard lk(svc.m);
  if (req.cancelled) return;
  req.finished = true;
  req.touched = std::chrono::steady_clock::now();
  if (auto w = std::exchange(req.read_waiter, nullptr)) {
    w->reply(Reply::raw(with_flag(std::exchange(req.buf, {}), true)));
    svc.retire(req.id, "");
  } else if (req.buf.empty()) {
    // Nothing left to read (a 204, a HEAD, an empty body): a later read still gets the end.
    svc.retire(req.id, "");
  }
}

// Body of the transfer thread: runs hops until one settles the request. Both arguments are held by
// value, which keeps service and request alive even after the request has left the map.
void transfer(std::shared_ptr<Service> svc, std::shared_ptr<Request> req) {
  name_this_thread("http-transfer");
  int followed = 0;
  for (;;) {
    Hop hop{svc.get(), req.get(), nullptr};
    std::string at = url_part(req->url.get(), CURLUPART_URL);
    auto result = run_hop(*svc, *req, hop);
    if (!result) return;  // cancelled: the cancel answered every waiter
    // Must be asked before the result is judged: on_header stops a redirect by aborting, so curl
    // reports that hop as failed.
    if (!hop.redirect) {
      if (*result == CURLE_OK && hop.published) {
        complete_request(*svc, *req);
      } else {
        std::string why = hop.errbuf[0] ? hop.errbuf : curl_easy_strerror(*result);
        http_log()->warn("request {} to {} failed: {}", req->id, origin_of(req->url.get()), why);
        fail_request(
            *svc, *req,
            (hop.published ? "error reading the response body: " : "error sending request for url (" + at + "): ") +
                why);
      }
      return;
    }
    // With a limit of 20, twenty redirects are followed and the twenty-first fails.
    if (followed >= req->cfg.max_redirections) {
      fail_request(*svc, *req,
                   "error following redirect for url (" + at + "): too many redirects (the limit is " +
                       std::to_string(req->cfg.max_redirections) + ")");
      return;
    }
    UrlPtr next(curl_url_dup(req->url.get()));
    if (curl_url_set(next.get(), CURLUPART_URL, hop.location.c_str(), 0) != CURLUE_OK) {
      fail_request(*svc, *req, "error following redirect for url (" + at + "): invalid location " + hop.location);
      return;
    }
    std::string target = url_part(next.get(), CURLUPART_URL);
    // Every hop answers to the same scope as the first one.
    if (!in_scope(next.get(), req->allow, req->deny)) {
      http_log()->warn("request {}: redirect to {} is outside the scope", req->id, origin_of(next.get()));
      fail_request(*svc, *req, "url not allowed on the configured scope: " + target);
      return;
    }
    ++followed;
    // Carry the method and body over as browsers do: 303 turns everything but HEAD into a
    // GET, 301 and 302 turn a POST into one; 307 and 308 resend the request as it was.
    auto& cfg = req->cfg;
    // A PUT answered with 302 stays a PUT with its body; answered with 303 it becomes a GET
    // without one.
    if ((hop.status == 303 && cfg.method != "HEAD") ||
        ((hop.status == 301 || hop.status == 302) && cfg.method == "POST")) {
      cfg.method = "GET";
      cfg.body.clear();
      cfg.has_body = false;
      // These headers describe the body, so they go with it.
      drop_headers(cfg, {"content-type", "content-encoding", "content-language", "content-location"});
    }
    // Credentials meant for one origin do not follow the request to another.
    if (origin_of(next.get()) != origin_of(req->url.get()))
      drop_headers(cfg, {"authorization", "cookie", "proxy-authorization"});
    req->url = std::move(next);
  }
}

// --- commands ------------------------------------------------------------------------------

std::optional<std::uint32_t> rid_of(const Call& call) {
  // Checked as a 64-bit number before narrowing: 4294967296 gives no id instead of wrapping to 0.
  auto it = call.args.find("rid");
  if (it == call.args.end() || !it->is_number_integer() || it->get<std::int64_t>() < 0 ||
      it->get<std::int64_t>() > UINT32_MAX)
    return std::nullopt;
  return static_cast<std::uint32_t>(it->get<std::int64_t>());
}

// The live request of a call, or the answer that settles the call at once.
std::shared_ptr<Request> find_live(Service& svc, const Call& call, const ResponderPtr& r, bool& ended_ok) {
  // The caller holds the mutex. A null result means r was already failed, except when ended_ok is
  // true: then the body had ended well and the caller still has to answer.
  ended_ok = false;
  auto id = rid_of(call);
  if (!id) {
    r->fail("invalid args for command " + call.command + ": rid must be a request id");
    return nullptr;
  }
  // An id that is live in another window is answered like an unknown one, with "not found".
  if (auto it = svc.live.find(*id); it != svc.live.end() && it->second->window == call.window) {
    it->second->touched = std::chrono::steady_clock::now();
    return it->second;
  }
  if (auto it = svc.ended.find(*id); it != svc.ended.end()) {
    if (it->second.empty()) {
      ended_ok = true;
    } else {
      r->fail(it->second);
    }
    return nullptr;
  }
  r->fail("Request " + std::to_string(*id) + " not found");
  return nullptr;
}

// Takes the request in two forms: a raw call has its config as JSON in a header and the body as
// its own bytes, another call has both in clientConfig. Answers with an id; nothing goes over the
// network until cmd_send.
void cmd_fetch(Service& svc, Call& call, const ResponderPtr& r) {
  json config;
  if (call.raw) {
    auto h = call.headers.find("x-http-client-config");
    if (h == call.headers.end()) {
      r->fail("invalid args for command fetch: the header x-http-client-config is missing");
      return;
    }
    // A JSON object cannot begin with '%', so that character marks percent-encoded text.
    std::string text = h->second.starts_with('%') ? percent_decode(h->second) : h->second;
    // Text that does not parse becomes a null value and meets the same answer as JSON of the wrong
    // kind.
    config = quarn::util::parse_json(text, kMaxBodyNesting).value_or(json());
    if (!config.is_object()) {
      r->fail("invalid args for command fetch: the header x-http-client-config is not a JSON object");
      return;
    }
    // The raw body takes the place of data below, so a list in the header need not be parsed.
    config.erase("data");
  } else {
    auto c = call.args.find("clientConfig");
    if (c == call.args.end()) {
      r->fail("invalid args for command fetch: missing clientConfig");
      return;
    }
    config = *c;
  }
  // Not shared with another thread yet, so parsing and the scope check run without the mutex.
  auto req = std::make_shared<Request>();
  try {
    req->cfg = parse_config(config, req->url);
  } catch (const std::invalid_argument& e) {
    r->fail(e.what());
    return;
  }
  if (call.raw) {
    req->cfg.body = std::move(call.body);
    req->cfg.has_body = true;
  }
  if (!in_scope(req->url.get(), call.scope_allow, call.scope_deny)) {
    http_log()->warn("refused a request to {}: outside the scope", origin_of(req->url.get()));
    r->fail("url not allowed on the configured scope: " + url_part(req->url.get(), CURLUPART_URL));
    return;
  }
  req->window = call.window;
  // The scope is kept with the request, since redirects are checked long after this call is over.
  req->allow = call.scope_allow;
  req->deny = call.scope_deny;
  std::lock_guard lk(svc.m);
  req->body_bytes = req->cfg.body.size();
  // The count leaves out the new request and the bytes include it, hence >= for one limit and >
  // for the other: with a limit of 8 the eighth request sees 7 and passes, the ninth is refused.
  std::size_t count = 0, bytes = req->body_bytes;
  for (const auto& [id, other] : svc.live)
    if (other->window == call.window) {
      ++count;
      bytes += other->body_bytes;
    }
  if (count >= svc.limits.requests_per_window) {
    r->fail("Too many open requests in this window (at most " + std::to_string(svc.limits.requests_per_window) +
            "): finish or cancel some first");
    return;
  }
  if (bytes > svc.limits.body_bytes_per_window) {
    r->fail("The request bodies of this window would exceed " +
            std::to_string(svc.limits.body_bytes_per_window >> 20) + " MB: finish or cancel some requests first");
    return;
  }
  req->id = svc.next_id++;
  svc.live[req->id] = req;
  r->ok(req->id);
}

void cmd_send(Service& svc, const Call& call, const ResponderPtr& r) {
  std::shared_ptr<Request> req;
  {
    std::lock_guard lk(svc.m);
    bool ended_ok = false;
    req = find_live(svc, call, r, ended_ok);
    // For a body that ended well find_live leaves the answer to its caller, so it is given here. A
    // request that failed was already answered with its text.
    if (ended_ok || (req && req->stage != Stage::Created)) {
      r->fail("Request " + std::to_string(*rid_of(call)) + " was already sent");
      return;
    }
    if (!req) return;
    // Stage and waiter are set before the thread exists, so the transfer finds the call to answer
    // and a second send is refused. The lock ends before the thread starts, because fail_request
    // below takes it again.
    req->stage = Stage::Sending;
    req->send_waiter = r;
  }
  try {
    // The send call stays open; on_header answers it with the head, or fail_request or give_up
    // with a failure.
    std::thread(transfer, svc.shared_from_this(), req).detach();
  } catch (const std::system_error& e) {
    fail_request(svc, *req, std::string("could not start the request: ") + e.what());
  }
}

// Answers with all that is buffered, with the end, or by waiting for the next bytes.
void cmd_read(Service& svc, const Call& call, const ResponderPtr& r) {
  std::lock_guard lk(svc.m);
  bool ended_ok = false;
  auto req = find_live(svc, call, r, ended_ok);
  // The lone byte is the end flag without data. The request is null in this case, so the next line
  // returns.
  if (ended_ok) r->reply(Reply::raw({1}));
  if (!req) return;
  if (req->stage != Stage::Streaming) {
    r->fail("Request " + std::to_string(req->id) + " has no response yet");
    return;
  }
  if (req->read_waiter) {
    r->fail("a read of this body is already waiting");
    return;
  }
  if (!req->buf.empty()) {
    // After a failure the last bytes go out flagged as not last, so that the page reads again and
    // gets the error.
    bool last = req->finished && !req->error;
    r->reply(Reply::raw(with_flag(std::exchange(req->buf, {}), last)));
    if (last) svc.retire(req->id, "");
    // The buffer was just emptied, so the transfer can resume now instead of at the end of its
    // poll.
    if (req->paused) svc.wake(*req);
  } else if (req->finished) {
    if (req->error) {
      r->fail(*req->error);
      svc.retire(req->id, *req->error);
    } else {
      r->reply(Reply::raw({1}));
      svc.retire(req->id, "");
    }
  } else {
    // Answered later by on_body, complete_request, fail_request or give_up, whichever comes first.
    req->read_waiter = r;
  }
}

void cmd_cancel(Service& svc, const Call& call, const ResponderPtr& r) {
  std::lock_guard lk(svc.m);
  bool ended_ok = false;
  auto id = rid_of(call);
  // Cancelling what already ended is harmless.
  if (id && svc.ended.contains(*id)) {
    r->ok();
    return;
  }
  auto req = find_live(svc, call, r, ended_ok);
  if (!req) return;
  // A send or read still waiting on this request fails with this text before the cancel itself is
  // answered.
  give_up(svc, *req, std::string(kCancelled));
  r->ok();
}

}  // namespace

// Sets curl up once per process, before the first handle is made, and registers the commands.
// Their handlers hold the service; the reaper has only a weak reference, so it stops once the last
// handler and transfer are gone.
void install_http_service(Bridge& bridge, HttpLimits limits) {
  static std::once_flag curl_ready;
  std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  auto svc = std::make_shared<Service>();
  svc->limits = limits;
  std::thread(reap_idle, std::weak_ptr<Service>(svc)).detach();
  // A page that went away leaves nothing behind: its requests end with it.
  bridge.on_page_gone([weak = std::weak_ptr<Service>(svc)](const std::string& window) {
    // A weak reference, so this hook does not prolong the service's life.
    auto svc = weak.lock();
    if (!svc) return;
    std::lock_guard lk(svc->m);
    std::vector<std::shared_ptr<Request>> gone;
    for (auto& [id, r] : svc->live)
      if (r->window == window) gone.push_back(r);
    // A separate pass, because give_up erases from the map walked above.
    for (auto& r : gone) give_up(*svc, *r, std::string(kCancelled));
  });
  auto add = [&](const char* name, void (*fn)(Service&, Call&, const ResponderPtr&),
                 std::size_t max_raw_body = kMaxArgsBodyBytes) {
    bridge.add_plugin_command(
        std::string("plugin:http|") + name,
        [svc, fn](Call& call, const ResponderPtr& r) {
          fn(*svc, call, r);
          return true;
        },
        max_raw_body);
  };
  // A request body can be as large as a window may hold in bodies at all.
  add("fetch", [](Service& s, Call& c, const ResponderPtr& r) { cmd_fetch(s, c, r); }, limits.body_bytes_per_window);
  add("fetch_send", [](Service& s, Call& c, const ResponderPtr& r) { cmd_send(s, c, r); });
  add("fetch_read_body", [](Service& s, Call& c, const ResponderPtr& r) { cmd_read(s, c, r); });
  add("fetch_cancel", [](Service& s, Call& c, const ResponderPtr& r) { cmd_cancel(s, c, r); });
  // Cancelling the body ends the whole request, so both names share one handler.
  add("fetch_cancel_body", [](Service& s, Call& c, const ResponderPtr& r) { cmd_cancel(s, c, r); });
}

}  // namespace fw
