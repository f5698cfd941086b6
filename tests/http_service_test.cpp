// The pages' HTTP service through the bridge, without a window: scope, requests and
// answers, redirects, proxy, connect time-out, buffering and cancellation.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>

#include "framework/http.h"
#include "framework/protocol.h"
#include "support/http_server.h"

using nlohmann::json;
using testing_support::HttpExchange;
using testing_support::HttpRequest;
using testing_support::HttpServer;

namespace {

// Sends hand-built calls through a bridge to the HTTP commands and compares the replies with what
// a loopback server recorded. A request takes three steps: fetch returns an id, fetch_send returns
// the status and headers for that id, and fetch_read_body is repeated until a chunk carries the
// end mark. The fixture wraps these steps and waits for each answer, so a test reads as a plain
// sequence; tests that cancel or leave a request open make the calls one by one. Bridge and server
// belong to the fixture, so each test begins with zero requests and connections and can compare
// exact counts.
const std::vector<json> kAppScope = {
    {{"url", "https://*.quarn.ai"}}, {{"url", "http://127.0.0.1:*"}}, {{"url", "http://localhost:*"}}};

// The defaults matter to callers: an omitted scope or {} grants kAppScope, while Scope{{}, {}}
// sets both lists to empty and grants nothing.
struct Scope {
  std::vector<json> allow = kAppScope, deny = {};
};

class HttpService : public ::testing::Test {
 protected:
  HttpService() { fw::install_http_service(bridge); }

  // Turns the asynchronous dispatch into a blocking call: the responder fulfils a promise and this
  // thread waits for it. A missing answer becomes a test failure and an error reply after 20
  // seconds, so a lost response cannot hang the whole run.
  fw::Reply call(const std::string& cmd, json args, const Scope& scope = {}, const std::string& window = "main",
                 std::vector<std::uint8_t> raw = {}, std::map<std::string, std::string> headers = {}) {
    fw::Call c;
    c.command = "plugin:http|" + cmd;
    c.window = window;
    c.origin = std::string(fw::kAppOrigin);
    c.args = std::move(args);
    c.scope_allow = scope.allow;
    c.scope_deny = scope.deny;
    // Headers alone decide whether the call is raw. With headers and an empty body it still goes
    // out raw, and a body passed without headers is dropped.
    if (!headers.empty()) {
      c.raw = true;
      c.body = std::move(raw);
      c.headers = std::move(headers);
    }
    // Held by a shared pointer that the responder copies, because an answer may come after the
    // time-out below has returned. The promise must still exist then.
    auto p = std::make_shared<std::promise<fw::Reply>>();
    auto fut = p->get_future();
    bridge.dispatch(c, std::make_shared<fw::Responder>([p](fw::Reply r) { p->set_value(std::move(r)); }));
    if (fut.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << cmd << " never answered";
      return fw::Reply::fail("no answer");
    }
    return fut.get();
  }

  // fetch + fetch_send; the head, or the error text as {"error": ...}.
  json request(json config, const Scope& scope = {}) {
    // config is a copy, so adding the default leaves the caller's object as it was and the same
    // config can be sent twice.
    if (!config.contains("method")) config["method"] = "GET";
    auto f = call("fetch", {{"clientConfig", config}}, scope);
    if (f.kind != fw::Reply::Kind::Json) return {{"error", f.error}};
    auto s = call("fetch_send", {{"rid", f.value}});
    if (s.kind != fw::Reply::Kind::Json) return {{"error", s.error}};
    return s.value;
  }

  // Reads a body to its end; the chunk sizes go to sizes when given.
  std::string read_all(const json& rid, std::vector<std::size_t>* sizes = nullptr) {
    std::string out;
    // The bound turns a body that never carries its end mark into a failure instead of an endless
    // loop.
    for (int guard = 0; guard < 100000; ++guard) {
      auto r = call("fetch_read_body", {{"rid", rid}});
      // Even a chunk without data has its mark byte, so an empty reply is an error here, not the
      // end of the body.
      if (r.kind != fw::Reply::Kind::Bytes || r.bytes.empty()) {
        ADD_FAILURE() << "read failed: " << r.error;
        return out;
      }
      // The last byte is the mark, not data: 1 means the body is complete. A final chunk of 'o',
      // 'k', 1 adds "ok" to the result and counts as size 2.
      bool last = r.bytes.back() == 1;
      out.append(r.bytes.begin(), r.bytes.end() - 1);
      if (sizes) sizes->push_back(r.bytes.size() - 1);
      if (last) return out;
    }
    ADD_FAILURE() << "body never ended";
    return out;
  }

  // Compares names exactly, case included, and returns the first match, or an empty string when
  // there is none. A repeated header such as Set-Cookie has to be searched for in the list itself.
  static std::string header(const json& head, const std::string& name) {
    for (const auto& h : head["headers"])
      if (h[0].get<std::string>() == name) return h[1];
    return {};
  }

  fw::Bridge bridge;
  HttpServer server;
};

}  // namespace

TEST_F(HttpService, ScopeDecidesWhereARequestMayGo) {
  // Answers on every path, so a request that should have been refused would show up in the counts
  // at the end.
  server.route("*", [](const HttpRequest&, HttpExchange& ex) { ex.respond(200, "ok"); });
  const std::string port = std::to_string(server.port());
  Scope pinned{{{{"url", "http://localhost:" + port + "/api/*"}}}, {}};
  // The two lists overlap on purpose: /private/a matches both and has to be refused, so a deny
  // entry wins over an allow entry.
  Scope with_deny{{{{"url", "http://127.0.0.1:*"}}}, {{{"url", "http://127.0.0.1:*/private/*"}}}};
  struct Case {
    std::string url;
    bool allowed;
    Scope scope = {};
  };
  const std::vector<Case> cases = {
      {"https://app.quarn.ai/v1/me", true},
      {"https://a.b.quarn.ai:443/x?y=1", true},
      {"https://APP.Quarn.AI/", true},
      {"https://quarn.ai/", false},           // the bare domain is not a subdomain
      {"http://app.quarn.ai/", false},        // plain http to the service
      {"https://app.quarn.ai:8443/", false},  // no port in the pattern: default port only
      {"https://evilquarn.ai/", false},
      {"https://app.quarn.ai.evil.example/", false},
      {"https://app.quarn.ai@evil.example/", false},  // user info, not the host
      {"https://127.0.0.1:" + port + "/", false},     // https to the loopback address
      {"http://[::1]:" + port + "/", false},
      {"ftp://127.0.0.1:" + port + "/", false},
      {"not a url", false},
      {"http://127.0.0.1:" + port + "/a", true},
      {"http://localhost:" + port + "/b", true},
      {"http://localhost:" + port + "/api/v1", true, pinned},
      {"http://localhost:" + port + "/apix", false, pinned},
      {"http://localhost:1/api/v1", false, pinned},
      {"http://127.0.0.1:" + port + "/public/a", true, with_deny},
      {"http://127.0.0.1:" + port + "/private/a", false, with_deny},
      {"http://127.0.0.1:" + port + "/x", false, Scope{{}, {}}},  // no scope granted: nothing
  };
  std::size_t reached = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto f = call("fetch", {{"clientConfig", {{"method", "GET"}, {"url", c.url}}}}, c.scope);
    if (!c.allowed) {
      ASSERT_EQ(f.kind, fw::Reply::Kind::Error);
      // Two texts are accepted because a string that is no URL fails before there is anything to
      // match against the scope.
      EXPECT_TRUE(f.error.starts_with("url not allowed on the configured scope") || f.error.starts_with("invalid URL"))
          << f.error;
      continue;
    }
    ASSERT_EQ(f.kind, fw::Reply::Kind::Json) << f.error;
    EXPECT_TRUE(f.value.is_number_unsigned());
    // Only URLs with the local server's port are sent on. The allowed quarn.ai addresses stop
    // after fetch, so the test needs no outside network.
    if (c.url.find(port) != std::string::npos) {
      auto head = call("fetch_send", {{"rid", f.value}}, c.scope);
      ASSERT_EQ(head.kind, fw::Reply::Kind::Json) << head.error;
      EXPECT_EQ(read_all(f.value), "ok");
      ++reached;
    }
  }
  // Only the allowed requests arrived; the refused ones opened no connection at all.
  EXPECT_EQ(server.requests().size(), reached);
  // Holds as long as each request opens its own connection. With this table both numbers are 4:
  // /a, /b, /api/v1 and /public/a.
  EXPECT_EQ(server.connections(), reached);
}

TEST_F(HttpService, RequestAndAnswerTravelIntact) {
  server.route("/echo", [](const HttpRequest& req, HttpExchange& ex) {
    // Set-Cookie is sent twice and the reason phrase is not the standard one for 201, so merged
    // headers or a phrase looked up from the status would be noticed.
    ex.start(201, {{"X-Reply", "yes"}, {"Set-Cookie", "a=1"}, {"Set-Cookie", "b=2"}}, "Made It");
    ex.write(req.method + " " + req.body);
  });
  server.route("/empty", [](const HttpRequest&, HttpExchange& ex) { ex.respond(204); });

  // The method is given in lower case and must arrive as POST. The data bytes are 'h', 'i', a zero
  // and 255, which a text conversion on the way would cut short or alter.
  auto head =
      request({{"method", "post"},
               {"url", server.url("/echo?q=1")},
               {"headers", json::array({json::array({"X-Token", "t1"}), json::array({"Accept", "text/plain"})})},
               {"data", {104, 105, 0, 255}}});
  ASSERT_FALSE(head.contains("error")) << head.dump();
  EXPECT_EQ(head["status"], 201);
  EXPECT_EQ(head["statusText"], "Made It");
  EXPECT_EQ(head["url"], server.url("/echo?q=1"));
  EXPECT_EQ(header(head, "X-Reply"), "yes");
  // Looks for the exact second pair, since header() would stop at the first Set-Cookie.
  EXPECT_EQ(std::count(head["headers"].begin(), head["headers"].end(), json({"Set-Cookie", "b=2"})), 1);
  // The length is explicit because the string holds a zero byte, where the constructor would
  // otherwise stop: 5 characters of "POST " and 4 bytes of data make 9.
  EXPECT_EQ(read_all(head["rid"]), std::string("POST hi\0\xff", 9));
  auto seen = server.requests().back();
  EXPECT_EQ(seen.header("x-token"), "t1");
  EXPECT_EQ(seen.header("accept"), "text/plain");
  EXPECT_FALSE(seen.has_header("content-type"));  // the page set none, so none is invented
  EXPECT_FALSE(seen.has_header("expect"));

  // A raw call: the body as bytes, the config in a header (percent-encoded here).
  std::vector<std::uint8_t> upload(3 * 1024 * 1024 + 5);
  // 13 is odd, so any 256 bytes in a row hold every byte value once; index 20, for example, gives
  // 260, stored as 4. The 5 extra bytes keep the length off a round block size.
  for (std::size_t i = 0; i < upload.size(); ++i) upload[i] = static_cast<std::uint8_t>(i * 13);
  json cfg = {{"method", "PUT"},
              {"url", server.url("/echo")},
              {"headers", json::array({json::array({"Content-Type", "application/x-thing"})})}};
  std::string encoded;
  // unsigned char keeps a byte above 127 from turning negative, which would print more than two
  // digits. Each byte becomes three characters, '{' for instance %7B, and hex has room for them
  // and the closing zero.
  for (unsigned char ch : cfg.dump()) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%%%02X", ch);
    encoded += hex;
  }
  // The content type given here describes the call to the bridge. The one for the server is inside
  // the config, and the check after the read makes sure that it is the one that arrives.
  auto f = call("fetch", json::object(), {}, "main", upload,
                {{"content-type", "application/octet-stream"}, {"x-http-client-config", encoded}});
  ASSERT_EQ(f.kind, fw::Reply::Kind::Json) << f.error;
  auto s = call("fetch_send", {{"rid", f.value}});
  ASSERT_EQ(s.kind, fw::Reply::Kind::Json) << s.error;
  EXPECT_EQ(read_all(f.value), "PUT " + std::string(upload.begin(), upload.end()));
  EXPECT_EQ(server.requests().back().header("content-type"), "application/x-thing");

  // No body at all: the first read is already the end.
  head = request({{"url", server.url("/empty")}});
  EXPECT_EQ(head["status"], 204);
  EXPECT_EQ(read_all(head["rid"]), "");
}

TEST_F(HttpService, BadConfigsFailClearly) {
  // Each text is a fragment that the error must contain. The line break in the third config would
  // put a second header line into the request, and 300 in the fifth does not fit into a byte.
  const std::vector<std::pair<json, std::string>> cases = {
      {{{"method", "GET"}}, "url must be a string"},
      {{{"method", "G ET"}, {"url", server.url()}}, "method"},
      {{{"method", "GET"},
        {"url", server.url()},
        {"headers", json::array({json::array({"X-A", "1\r\nX-Injected: 1"})})}},
       "header X-A"},
      {{{"method", "GET"}, {"url", server.url()}, {"headers", json::array({json::array({"X-A"})})}}, "[name, value]"},
      {{{"method", "POST"}, {"url", server.url()}, {"data", {1, 300}}}, "data"},
      {{{"method", "GET"}, {"url", server.url()}, {"maxRedirections", -1}}, "maxRedirections"},
  };
  for (const auto& [cfg, text] : cases) {
    SCOPED_TRACE(cfg.dump());
    auto r = call("fetch", {{"clientConfig", cfg}});
    ASSERT_EQ(r.kind, fw::Reply::Kind::Error);
    EXPECT_NE(r.error.find(text), std::string::npos) << r.error;
  }
  // All the configs fail in fetch, before a connection is opened.
  EXPECT_EQ(server.connections(), 0u);
}

TEST_F(HttpService, RedirectsFollowTheRulesAndTheScope) {
  // /hop/n needs n redirects to reach /hop/0, so the number in the path can be compared directly
  // with the limit.
  for (int i = 0; i <= 4; ++i)
    server.route("/hop/" + std::to_string(i), [i](const HttpRequest&, HttpExchange& ex) {
      if (i == 0) return ex.respond(200, "landed");
      ex.redirect("/hop/" + std::to_string(i - 1));
    });
  server.route("/see-other", [](const HttpRequest&, HttpExchange& ex) { ex.redirect("/method", 303); });
  server.route("/temporary", [](const HttpRequest&, HttpExchange& ex) { ex.redirect("/method", 307); });
  server.route("/method",
               [](const HttpRequest& req, HttpExchange& ex) { ex.respond(200, req.method + ":" + req.body); });

  struct Case {
    std::string path;
    json max;  // null: the default
    std::string expect;
  };
  // expect is a fragment of the error, or the status and the final path. From /hop/3 with a limit
  // of 2 the redirects to /hop/2 and /hop/1 are followed and the third is an error. A limit of 0
  // is no error: the 302 itself is the answer.
  const std::vector<Case> cases = {
      {"/hop/4", nullptr, "200 /hop/0"},
      {"/hop/2", 2, "200 /hop/0"},
      {"/hop/3", 2, "too many redirects (the limit is 2)"},
      {"/hop/1", 0, "302 /hop/1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto head = request({{"url", server.url(c.path)}, {"maxRedirections", c.max}});
    // An unexpected error fails here too, because its text does not contain a status and path such
    // as "200 /hop/0".
    if (head.contains("error")) {
      EXPECT_NE(head["error"].get<std::string>().find(c.expect), std::string::npos) << head;
      continue;
    }
    std::string url = head["url"];
    // Cuts the origin off the final URL, which leaves the path to compare.
    EXPECT_EQ(std::to_string(head["status"].get<int>()) + " " + url.substr(server.origin().size()), c.expect);
    if (c.max == 0) {
      // The relative target is passed on as the server sent it, not resolved to a full URL.
      EXPECT_EQ(header(head, "Location"), "/hop/0");
    }
    read_all(head["rid"]);
  }

  // 303 turns a POST into a GET without its body; 307 repeats it as it was.
  auto see = request({{"method", "POST"}, {"url", server.url("/see-other")}, {"data", {65}}});
  EXPECT_EQ(read_all(see["rid"]), "GET:");
  auto temp = request({{"method", "POST"}, {"url", server.url("/temporary")}, {"data", {65}}});
  EXPECT_EQ(read_all(temp["rid"]), "POST:A");
}

TEST_F(HttpService, RedirectToAnotherOriginKeepsToTheScopeAndDropsCredentials) {
  // Same host but another port, which is enough to make it a different origin.
  HttpServer other;
  other.route("/landing", [](const HttpRequest&, HttpExchange& ex) { ex.respond(200, "other"); });
  server.route("/away", [&](const HttpRequest&, HttpExchange& ex) { ex.redirect(other.url("/landing"), 302); });
  json cfg = {
      {"url", server.url("/away")},
      {"headers", json::array({json::array({"Authorization", "Bearer s3cret"}), json::array({"X-Plain", "1"})})}};

  // Only the first server is in scope: the redirect fails and nothing reaches the other.
  Scope first_only{{{{"url", server.origin()}}}, {}};
  auto refused = request(cfg, first_only);
  ASSERT_TRUE(refused.contains("error")) << refused;
  EXPECT_TRUE(refused["error"].get<std::string>().starts_with("url not allowed on the configured scope")) << refused;
  // The scope is checked again for the redirect's target, and before connecting to it.
  EXPECT_EQ(other.connections(), 0u);

  // Both in scope: it arrives, without the credentials meant for the first origin.
  auto head = request(cfg);
  ASSERT_EQ(head.value("status", 0), 200) << head;
  EXPECT_EQ(read_all(head["rid"]), "other");
  // Exactly one, because the refused run above must not have reached this server.
  ASSERT_EQ(other.requests().size(), 1u);
  EXPECT_FALSE(other.requests()[0].has_header("authorization"));
  EXPECT_EQ(other.requests()[0].header("x-plain"), "1");
  // The first entry comes from the refused run: the credentials do go to the origin they were
  // given for, and only the redirect drops them.
  EXPECT_EQ(server.requests()[0].header("authorization"), "Bearer s3cret");
}

TEST_F(HttpService, ProxyCarriesTheRequest) {
  server.route("*", [](const HttpRequest& req, HttpExchange& ex) { ex.respond(200, "via proxy " + req.target); });
  // Port 9 on localhost has no server: only the proxy can answer.
  for (const json& proxy : {json{{"all", server.origin()}}, json{{"http", {{"url", server.origin()}}}}}) {
    SCOPED_TRACE(proxy.dump());
    auto head = request({{"url", "http://localhost:9/thing?x=1"}, {"proxy", proxy}});
    ASSERT_EQ(head.value("status", 0), 200) << head;
    // A proxy receives the whole URL in the request line, where a server addressed directly would
    // see just /thing?x=1. The echoed target therefore shows which way the request went.
    EXPECT_EQ(read_all(head["rid"]), "via proxy http://localhost:9/thing?x=1");
  }
}

TEST_F(HttpService, ConnectTimeoutEndsAHangingConnect) {
  // A listener whose backlog is full: further connects hang until the client gives up.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still 0, so the system picks a free one; getsockname below reads it back into a
  // for the connects and the URL.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ::listen(fd, 0);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  std::vector<int> fillers;
  // Nothing ever accepts, so these connections stay queued and use up the backlog. They are
  // non-blocking because a connect to a full queue would otherwise hold up the test itself.
  for (int i = 0; i < 3; ++i) {
    int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
    fillers.push_back(c);
  }
  auto head =
      request({{"url", "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/"}, {"connectTimeout", 300}});
  // Closed before the checks, since a failing ASSERT returns from the test at once and would leave
  // the descriptors open.
  for (int c : fillers) ::close(c);
  ::close(fd);
  ASSERT_TRUE(head.contains("error")) << head;
  EXPECT_NE(head["error"].get<std::string>().find("error sending request for url"), std::string::npos) << head;
  // Without its first letter the word matches both "Timeout" and "timeout".
  EXPECT_NE(head["error"].get<std::string>().find("imeout"), std::string::npos) << head;
}

TEST_F(HttpService, ConnectTimeoutOutsideItsRangeIsRefusedBeforeItIsUsed) {
  const std::string refused = "invalid clientConfig: connectTimeout must be a number of milliseconds from 0 to 3600000";
  // Each value, and whether a request may carry it.
  const std::vector<std::pair<json, bool>> cases = {
      {1e308, false}, {-1, false}, {-0.5, false}, {3'600'001, false}, {9223372036854775807LL, false},
      {18446744073709551615ULL, false}, {"300", false}, {true, false}, {json::array({300}), false},
      {0, true}, {0.5, true}, {300, true}, {3'600'000, true}, {nullptr, true},
  };
  // Both ends of the range are valid, fractions are too, and null counts as not set. The huge
  // numbers include the largest signed and unsigned 64-bit values, which must be refused before a
  // conversion could overflow.
  for (const auto& [value, ok] : cases) {
    SCOPED_TRACE(value.dump());
    // Only fetch is called, so no connection is attempted and it does not matter that nothing
    // listens on the port.
    auto f = call("fetch", {{"clientConfig", {{"method", "GET"}, {"url", "http://127.0.0.1:9/"}, {"connectTimeout", value}}}});
    if (ok) {
      EXPECT_EQ(f.kind, fw::Reply::Kind::Json) << f.error;
      // Gives the accepted request up again, since open requests count towards the window's bound.
      if (f.kind == fw::Reply::Kind::Json) call("fetch_cancel", {{"rid", f.value}});
    } else {
      EXPECT_EQ(f.kind, fw::Reply::Kind::Error);
      EXPECT_EQ(f.error, refused);
    }
  }
}

TEST_F(HttpService, UnreadBodyHoldsBackTheTransferAndCancelStopsIt) {
  // The handler runs on another thread while the test polls these values, so both are atomic.
  std::atomic<std::size_t> written{0};
  std::atomic<bool> hung_up{false};
  server.route("/endless", [&](const HttpRequest&, HttpExchange& ex) {
    std::string block(64 * 1024, 'x');
    ex.start(200);
    while (written < 512u * 1024 * 1024 && ex.write(block)) written += block.size();
    hung_up = ex.gone();
  });
  auto head = request({{"url", server.url("/endless")}});
  ASSERT_EQ(head.value("status", 0), 200) << head;
  std::vector<std::size_t> sizes;
  // One read shows that data flows before the test stops reading.
  auto first = call("fetch_read_body", {{"rid", head["rid"]}});
  ASSERT_EQ(first.kind, fw::Reply::Kind::Bytes);
  // Nobody reads: the service holds a bounded buffer and the server stalls on the socket.
  std::size_t before = 0;
  // Waits until two looks 100 ms apart find the same count, for about 5 seconds at most. When the
  // count is still growing by then, the comparison below usually catches it.
  for (int i = 0; i < 50 && written != before; ++i) {
    before = written;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Far below the 512 MiB at which the handler stops by itself, so it was the unread body that
  // held the transfer back.
  EXPECT_LT(written.load(), 64u * 1024 * 1024);
  EXPECT_EQ(written.load(), before) << "the transfer kept pulling an unread body";

  EXPECT_EQ(call("fetch_cancel_body", {{"rid", head["rid"]}}).kind, fw::Reply::Kind::Json);
  for (int i = 0; i < 1000 && !hung_up; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(hung_up) << "the connection outlived the cancel";
  auto after = call("fetch_read_body", {{"rid", head["rid"]}});
  // The cancel also ends reading: the page gets this error, not the rest of the buffer.
  EXPECT_EQ(after.error, "Request cancelled");
  EXPECT_EQ(call("fetch_cancel", {{"rid", head["rid"]}}).kind, fw::Reply::Kind::Json);  // again: harmless
}

TEST_F(HttpService, RequestIdsAreCheckedAndCancelIsFinal) {
  std::atomic<bool> hung_up{false};
  server.route("/slow", [&](const HttpRequest&, HttpExchange& ex) {
    if (ex.wait(std::chrono::seconds(20))) ex.respond(200, "late");
    hung_up = ex.gone();
  });
  server.route("/fast", [](const HttpRequest&, HttpExchange& ex) { ex.respond(200, "x"); });

  // Cancelled before it was sent: nothing goes out, and sending fails.
  auto f = call("fetch", {{"clientConfig", {{"method", "GET"}, {"url", server.url("/fast")}}}});
  call("fetch_cancel", {{"rid", f.value}});
  EXPECT_EQ(call("fetch_send", {{"rid", f.value}}).error, "Request cancelled");

  // Cancelled while waiting for the head: the waiting send fails and the server is left.
  f = call("fetch", {{"clientConfig", {{"method", "GET"}, {"url", server.url("/slow")}}}});
  // Dispatched by hand because call() would block until the answer, and the cancel has to come
  // while the send is still waiting.
  auto p = std::make_shared<std::promise<fw::Reply>>();
  auto pending = p->get_future();
  fw::Call send;
  send.command = "plugin:http|fetch_send";
  send.window = "main";
  send.origin = std::string(fw::kAppOrigin);
  send.args = {{"rid", f.value}};
  bridge.dispatch(send, std::make_shared<fw::Responder>([p](fw::Reply r) { p->set_value(std::move(r)); }));
  // Without this wait the cancel could overtake the send and repeat the case above instead of
  // stopping a request in progress.
  ASSERT_TRUE(server.wait_for_requests(1));
  call("fetch_cancel", {{"rid", f.value}});
  ASSERT_EQ(pending.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(pending.get().error, "Request cancelled");
  for (int i = 0; i < 1000 && !hung_up; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(hung_up);

  // Ids: unknown, another window's, sent twice, read past the end.
  EXPECT_EQ(call("fetch_read_body", {{"rid", 999999}}).error, "Request 999999 not found");
  // The id has to be a number; a string holding digits is not converted.
  EXPECT_NE(call("fetch_send", {{"rid", "1"}}).error.find("rid"), std::string::npos);
  f = call("fetch", {{"clientConfig", {{"method", "GET"}, {"url", server.url("/fast")}}}});
  // Another window gets the same text as for an unknown id. The attempt leaves the request as it
  // was, so its own window can send it next.
  EXPECT_EQ(call("fetch_send", {{"rid", f.value}}, {}, "win-2").error,
            "Request " + std::to_string(f.value.get<int>()) + " not found");
  ASSERT_EQ(call("fetch_send", {{"rid", f.value}}).kind, fw::Reply::Kind::Json);
  EXPECT_NE(call("fetch_send", {{"rid", f.value}}).error.find("already sent"), std::string::npos);
  EXPECT_EQ(read_all(f.value), "x");
  auto again = call("fetch_read_body", {{"rid", f.value}});
  // Reading past the end is no error: each further read gives the end mark without data.
  EXPECT_EQ(again.bytes, std::vector<std::uint8_t>{1});
}

TEST_F(HttpService, AWindowHoldsBoundedRequestsThatEndWithItsPageOrWhenLeftUnused) {
  // Installed again over the fixture's defaults, with limits small enough to reach in a test and
  // an idle time short enough to wait for.
  fw::install_http_service(bridge, {.requests_per_window = 4, .body_bytes_per_window = 3u << 20,
                                    .idle = std::chrono::seconds(1)});
  server.route("/big", [](const HttpRequest&, HttpExchange& ex) {
    ex.start(200);
    std::string block(64 * 1024, 'x');
    while (ex.write(block)) {
    }
  });
  // Plain JSON in the header this time, without percent-encoding.
  const std::string config = json({{"method", "POST"}, {"url", server.url("/big")}}).dump();
  // Only creates the request and never sends it. The header makes the call raw even when
  // body_bytes is 0.
  auto create = [&](const std::string& window, std::size_t body_bytes) {
    return call("fetch", nullptr, {}, window, std::vector<std::uint8_t>(body_bytes, 'b'),
                {{"x-http-client-config", config}});
  };
  // Bodies past the window's byte bound, then requests past its count, are refused.
  std::vector<json> rids;
  // Three bodies of 1 MiB fill the 3 MiB exactly, which is still allowed; the next one would make
  // 4.
  for (int i = 0; i < 3; ++i) {
    auto f = create("main", 1u << 20);
    ASSERT_EQ(f.kind, fw::Reply::Kind::Json) << f.error;
    rids.push_back(f.value);
  }
  EXPECT_NE(create("main", 1u << 20).error.find("request bodies of this window"), std::string::npos);
  // An empty body adds no bytes, so it passes the byte bound and takes the fourth and last place.
  // The refused request before it must not have used one up.
  rids.push_back(create("main", 0).value);
  EXPECT_NE(create("main", 0).error.find("Too many open requests"), std::string::npos);
  EXPECT_EQ(create("win-2", 1u << 20).kind, fw::Reply::Kind::Json) << "another window has its own bounds";

  // The page went away: everything it held ends, and the window may start over.
  bridge.page_gone("main");
  for (const auto& rid : rids) EXPECT_EQ(call("fetch_send", {{"rid", rid}}).error, "Request cancelled");
  // Shows that the bytes were given back as well: before page_gone this size was refused.
  auto kept = create("main", 1u << 20);
  ASSERT_EQ(kept.kind, fw::Reply::Kind::Json) << kept.error;

  // A request never sent, and a response whose body nobody reads, are given up once unused.
  auto head = call("fetch_send", {{"rid", create("main", 0).value}});
  ASSERT_EQ(head.kind, fw::Reply::Kind::Json) << head.error;
  // Several times the idle bound: the sweep runs late on a loaded machine, and asking too early
  // would send the request instead.
  std::this_thread::sleep_for(std::chrono::seconds(5));
  EXPECT_NE(call("fetch_send", {{"rid", kept.value}}).error.find("given up"), std::string::npos);
  EXPECT_NE(call("fetch_read_body", {{"rid", head.value["rid"]}}).error.find("given up"), std::string::npos);
  // Four is the full count, so this works only when both requests given up above have released
  // their places.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(create("main", 0).kind, fw::Reply::Kind::Json) << "the bound is free again";
}
