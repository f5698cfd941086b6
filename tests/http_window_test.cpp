// A page's fetch through the desktop, in a real window, to a loopback HTTP server.
#include <gtest/gtest.h>

#include "framework/http.h"
#include "support/http_server.h"
#include "support/window_harness.h"

using nlohmann::json;
using testing_support::HttpExchange;
using testing_support::HttpRequest;
using testing_support::HttpServer;
using testing_support::open_window;
using testing_support::run_js;

namespace {

// Runs scripts in real windows that call the HTTP commands as a page would, and checks what the
// page receives from a loopback server. The suite's set-up starts the server, installs the service
// on the test application's bridge and attaches a fixed scope to HTTP commands; each test then
// puts kHttp in front of its own script and gets the script's return value back as JSON. Server,
// bridge and counters are shared by the whole suite, so a connection count means something only
// against one taken earlier in the same test.
constexpr std::size_t kBigBody = 6 * 1024 * 1024;

HttpServer* server = nullptr;
// Written by the server's handler and read by the test, hence atomic. Neither value is reset, so
// another test using /endless would start from what the first one left.
std::atomic<std::size_t> endless_written{0};
std::atomic<bool> endless_hung_up{false};

// i * 7 alone repeats every 256 bytes, so a lost block could go unnoticed. Adding i >> 12 shifts
// the pattern by one every 4096 bytes: index 0 gives 0 and index 4096 gives 1. The script in the
// large-body test computes the same formula, and the two must be changed together.
std::uint8_t pattern_byte(std::size_t i) { return static_cast<std::uint8_t>(i * 7 + (i >> 12)); }

class HttpWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server = new HttpServer();
    server->route("/greet", [](const HttpRequest& req, HttpExchange& ex) {
      ex.respond(201, "hello " + req.header("x-asked"), {{"X-Reply", "ok"}, {"Content-Type", "text/plain"}});
    });
    server->route("/big", [](const HttpRequest&, HttpExchange& ex) {
      ex.start(200, {{"Content-Type", "application/octet-stream"}});
      std::string block(64 * 1024, '\0');
      // kBigBody is 96 whole blocks, so the loop sends exactly that many bytes. A different size
      // has to stay a multiple of the block or the total will be too large.
      for (std::size_t at = 0; at < kBigBody; at += block.size()) {
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(pattern_byte(at + i));
        if (!ex.write(block)) return;
      }
    });
    server->route("/endless", [](const HttpRequest&, HttpExchange& ex) {
      std::string block(64 * 1024, 'z');
      ex.start(200);
      while (endless_written < 1024u * 1024 * 1024 && ex.write(block)) endless_written += block.size();
      endless_hung_up = ex.gone();
    });
    for (int i = 0; i <= 3; ++i)
      server->route("/hop/" + std::to_string(i), [i](const HttpRequest&, HttpExchange& ex) {
        if (i == 0) return ex.respond(200, "landed");
        ex.redirect("/hop/" + std::to_string(i - 1), 302);
      });

    auto& app = testing_support::test_app();
    fw::install_http_service(app.bridge());
    // Stands in for the permission check: the HTTP service's scope of the main windows.
    app.bridge().set_authorizer([](fw::Call& call) -> std::expected<void, std::string> {
      // The scope goes to HTTP commands from any window, whatever its name. Other commands pass
      // without one, since the empty return value means permission.
      if (call.command.starts_with("plugin:http|"))
        call.scope_allow = {
            {{"url", "https://*.quarn.ai"}}, {{"url", "http://127.0.0.1:*"}}, {{"url", "http://localhost:*"}}};
      return {};
    });
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  // Several tests open a window named "main", so the previous one has to be gone first.
  void TearDown() override { testing_support::close_all_windows(); }
};

// The page side of the protocol, as a page would speak it.
const char* kHttp = R"(
  const call = async (cmd, args) => {
    const res = await fetch('ipc://localhost/' + encodeURIComponent('plugin:http|' + cmd),
      {method: 'POST', headers: {'Content-Type': 'application/json'}, body: JSON.stringify(args)});
    if (!res.ok) throw new Error(await res.text());
    const type = res.headers.get('content-type') || '';
    return type.startsWith('application/octet-stream') ? new Uint8Array(await res.arrayBuffer()) : res.json();
  };
  const send = async (url, extra = {}) => {
    const rid = await call('fetch', {clientConfig: {method: 'GET', url, headers: [], data: null, ...extra}});
    return call('fetch_send', {rid});
  };
  const read = async (rid) => {
    const chunk = await call('fetch_read_body', {rid});
    return {data: chunk.subarray(0, chunk.length - 1), last: chunk[chunk.length - 1] === 1};
  };
  const text = async (rid) => {
    let out = '';
    for (;;) { const c = await read(rid); out += new TextDecoder().decode(c.data); if (c.last) return out; }
  };
)";

}  // namespace

TEST_F(HttpWindow, StatusHeadersAndBodyReachThePage) {
  auto* w = open_window("main");
  auto r = run_js(w, std::string(kHttp) + R"(
    const head = await send(')" +
                         server->url("/greet") + R"(', {headers: [['X-Asked', 'page']]});
    return {status: head.status, statusText: head.statusText, url: head.url,
            reply: head.headers.find(([n]) => n.toLowerCase() === 'x-reply'), body: await text(head.rid)};)");
  // The server gives no reason phrase, so the standard one for 201 is expected. The two strings
  // under reply form a JSON array, the name and value pair that find returns.
  EXPECT_EQ(r, json({{"status", 201},
                     {"statusText", "Created"},
                     {"url", server->url("/greet")},
                     {"reply", {"X-Reply", "ok"}},
                     {"body", "hello page"}}));
}

TEST_F(HttpWindow, LargeBodyStreamsChunkByChunk) {
  auto* w = open_window("main");
  // Every byte is compared at its position in the whole body, so a lost, repeated or swapped chunk
  // shows even when the total is right. After the first difference the comparing stops, but
  // reading goes on to the end.
  auto r = run_js(w, std::string(kHttp) + R"(
    const head = await send(')" +
                         server->url("/big") + R"(');
    let total = 0, chunks = 0, biggest = 0, same = true, last = false;
    while (!last) {
      const c = await read(head.rid);
      for (let i = 0; same && i < c.data.length; i++) {
        const at = total + i;
        same = c.data[i] === ((at * 7 + Math.floor(at / 4096)) & 255);
      }
      total += c.data.length; chunks++; biggest = Math.max(biggest, c.data.length); last = c.last;
    }
    return {status: head.status, total, chunks, biggest, same};)");
  ASSERT_EQ(r.value("status", 0), 200) << r.dump();
  EXPECT_EQ(r["total"], kBigBody);
  EXPECT_EQ(r["same"], true);
  // With chunks of at most 1 MiB the 6 MiB need at least 6 reads, so a handful or fewer would mean
  // that the body was collected first.
  EXPECT_GT(r["chunks"].get<int>(), 4);
  EXPECT_LE(r["biggest"].get<std::size_t>(), 1024u * 1024) << "a chunk far beyond the buffer bound";
}

TEST_F(HttpWindow, CancelMidBodyStopsTheTransfer) {
  auto* w = open_window("main");
  // The id is put on window because the constants of one script are gone when the next one runs,
  // and the cancel below needs it.
  auto r = run_js(w, std::string(kHttp) + R"(
    const head = await send(')" +
                         server->url("/endless") + R"(');
    window.rid = head.rid;
    const first = await read(head.rid);
    return {status: head.status, got: first.data.length > 0, last: first.last};)");
  ASSERT_EQ(r, json({{"status", 200}, {"got", true}, {"last", false}}));
  r = run_js(w, std::string(kHttp) + R"(
    await call('fetch_cancel_body', {rid: window.rid});
    try { await read(window.rid); return 'read after cancel'; } catch (e) { return e.message; })");
  EXPECT_EQ(r, "Request cancelled");
  EXPECT_TRUE(testing_support::spin_until([] { return endless_hung_up.load(); }, std::chrono::seconds(10)))
      << "the server kept sending after the cancel";
  // Below the handler's own limit of 1 GiB, so its loop ended because a write failed and not
  // because it had sent everything.
  EXPECT_LT(endless_written.load(), 1024u * 1024 * 1024);
}

TEST_F(HttpWindow, RedirectLimitHolds) {
  auto* w = open_window("win-2");
  // /hop/2 needs exactly the 2 redirects allowed and /hop/3 one more. An error reply makes the
  // helper throw, so the refusal arrives in catch with the service's text as its message.
  auto r = run_js(w, std::string(kHttp) + R"(
    const within = await send(')" +
                         server->url("/hop/2") + R"(', {maxRedirections: 2});
    await text(within.rid);
    let beyond;
    try { await send(')" +
                         server->url("/hop/3") + R"(', {maxRedirections: 2}); beyond = 'followed'; }
    catch (e) { beyond = e.message; }
    const none = await send(')" +
                         server->url("/hop/1") + R"(', {maxRedirections: 0});
    return {within: [within.status, within.url], beyond, none: none.status};)");
  EXPECT_EQ(r["within"], json({200, server->url("/hop/0")})) << r.dump();
  EXPECT_NE(r["beyond"].get<std::string>().find("too many redirects"), std::string::npos) << r.dump();
  // With a limit of 0 the redirect is handed to the page as an ordinary answer.
  EXPECT_EQ(r["none"], 302);
}

TEST_F(HttpWindow, UrlOutsideTheScopeIsRefused) {
  auto* w = open_window("main");
  // Earlier tests have used the same server, so only the difference counts.
  std::size_t before = server->connections();
  auto r = run_js(w, std::string(kHttp) + R"(
    const out = [];
    for (const url of [')" +
                         "https://127.0.0.1:" + std::to_string(server->port()) + R"(/greet', 'https://quarn.ai/']) {
      try { await send(url); out.push('sent'); } catch (e) { out.push(e.message); }
    }
    return out;)");
  // A script that failed as a whole would not return the list, and the loop over the messages
  // needs one.
  ASSERT_TRUE(r.is_array()) << r.dump();
  for (const auto& m : r) EXPECT_TRUE(m.get<std::string>().starts_with("url not allowed on the configured scope")) << m;
  // The first URL names this server's own port, so an unchanged count shows that it was refused
  // before connecting.
  EXPECT_EQ(server->connections(), before);
}
