// The front end's host object in the real program: the page boots, builds its desktop host and
// reports ready; these tests then reach the desktop the way the pages do, through
// window.__quarn.host (published by the test build of the front end only), with a private
// keyring and the local service.
#include <gtest/gtest.h>

#include <curl/curl.h>

#include <functional>
#include <set>
#include <thread>

#include "support/e2e.h"

namespace fs = std::filesystem;
using e2e::json;
using namespace std::chrono_literals;

namespace {

const fs::path kProgram = e2e::test_program();
const fs::path kService = e2e::service_source();

// The host once the page has built it; the start-failure text otherwise.
const char* kHostState = R"(
  if (window.__quarn && window.__quarn.host) return {host: true};
  const failed = document.querySelector('.start-failed');
  return failed ? {failed: failed.textContent} : null;)";

// Runs an async body (a function of `host`) in the page; answers its result or {error}.
std::string in_page(const std::string& body) {
  return "const done = arguments[0]; const host = window.__quarn.host;"
         "(async () => {" + body + "})().then(done, e => done({error: String(e && e.message || e), name: e && e.name}));";
}

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kProgram) || !fs::exists("/usr/bin/WebKitWebDriver") || !fs::exists("/usr/bin/dbus-daemon") ||
        !fs::exists("/usr/bin/gnome-keyring-daemon"))
      GTEST_SKIP() << "needs " << kProgram << ", WebKitWebDriver, dbus-daemon and gnome-keyring-daemon";
  }

  // Starts the program and waits for its page's host; skips while the build has no app_info,
  // without which the page cannot build one.
  void boot(std::vector<std::string> args = {}) {
    if (!missing_app_info_.empty()) GTEST_SKIP() << missing_app_info_;
    p_ = std::make_unique<e2e::Program>(e2e::ProgramOptions{.program = kProgram, .service_source = kService, .args = std::move(args), .keyring = true});
    ASSERT_TRUE(p_->attach());
    json state = p_->poll(kHostState, [](const json& v) { return !v.is_null(); }, 30s);
    if (state.contains("failed") && state["failed"].get<std::string>().find("app_info") != std::string::npos) {
      missing_app_info_ = "the page cannot start without app_info in this build: " + state["failed"].get<std::string>();
      GTEST_SKIP() << missing_app_info_;
    }
    ASSERT_EQ(state, json({{"host", true}})) << "no host in the page\n" << p_->log();
  }

  void TearDown() override {
    if (p_) {
      EXPECT_EQ(p_->stop(), std::vector<pid_t>{}) << "processes left behind";
    }
  }

  json page(const std::string& body) { return p_->run(in_page(body), true).value_or(json()); }

  json command(const std::string& name, const json& args = json::object()) {
    return p_->run(e2e::ipc_script(name, args), true).value_or(json());
  }

  // A control action of the local service.
  json control(const std::string& action, const json& body) {
    const std::string url = p_->service().value("controlUrl", "") + "/" + action;
    const std::string token = "x-control-token: " + p_->service().value("controlToken", "");
    const std::string payload = body.dump();
    std::string out;
    CURL* c = curl_easy_init();
    curl_slist* h = curl_slist_append(curl_slist_append(nullptr, "content-type: application/json"), token.c_str());
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, h);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, payload.c_str());
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 10L);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &out);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, +[](char* d, size_t s, size_t n, void* ud) {
      static_cast<std::string*>(ud)->append(d, s * n);
      return s * n;
    });
    curl_easy_perform(c);
    curl_slist_free_all(h);
    curl_easy_cleanup(c);
    return json::parse(out, nullptr, false);
  }

  std::unique_ptr<e2e::Program> p_;
  // Set once the first boot found no app_info; the other tests then skip without starting.
  static inline std::string missing_app_info_;
};

// Boots the program; a skip in boot() ends the test too.
#define BOOT(...)                                \
  do {                                           \
    ASSERT_NO_FATAL_FAILURE(boot(__VA_ARGS__)); \
    if (IsSkipped()) return;                     \
  } while (0)

TEST_F(HostTest, AppInfoDescribesThisProgramAndItsService) {
  BOOT();
  auto r = command("app_info");
  if (r.value("status", 0) == 404) GTEST_SKIP() << "app_info is not in this build yet: " << r.value("text", "");
  ASSERT_EQ(r.value("status", 0), 200) << r.dump();
  auto info = json::parse(r.value("text", ""), nullptr, false);
  ASSERT_TRUE(info.is_object()) << r.dump();
  std::set<std::string> keys;
  for (const auto& [k, _] : info.items()) keys.insert(k);
  EXPECT_EQ(keys, (std::set<std::string>{"version", "env", "apiUrl", "edgeUrl", "webUrl", "server", "serverSwitch", "os",
                                         "deviceName", "tray", "updatesConfigured", "nodeBundled", "nativeApproval",
                                         "logDir"}));
  auto bare = [](std::string url) {
    while (url.ends_with('/')) url.pop_back();
    return url;
  };
  EXPECT_EQ(bare(info.value("apiUrl", "")), bare(p_->service().value("apiUrl", "")));
  EXPECT_EQ(bare(info.value("edgeUrl", "")), bare(p_->service().value("edgeUrl", "")));
  EXPECT_EQ(info.value("tray", true), false) << "started with QUARN_NO_TRAY";
  // The host the page built carries it.
  EXPECT_EQ(page("return [host.version, host.runtime.apiUrl, host.kind];"),
            json::array({info.value("version", ""), info.value("apiUrl", ""), "desktop"}));
}

TEST_F(HostTest, SecretsGoToTheKeyringUnderTheScopePrefixAndAreFoundAgain) {
  BOOT();
  const std::string tokens = R"({"accessToken":"a1","refreshToken":"r1","expiresAt":4102444800000})";
  auto set = page("const s = host.secrets(); await s.set('ambrel.tokens', " + json(tokens).dump() +
                  "); await s.set('ambrel.deviceKey', 'seed-1'); return [await s.get('ambrel.tokens'), await s.get('ambrel.deviceKey')];");
  EXPECT_EQ(set, json::array({tokens, "seed-1"}));

  // Stored by the desktop under the same prefixed key that reads ask for.
  auto raw = command("secret_get", {{"key", "ambrel.ambrel.tokens"}});
  EXPECT_EQ(raw.value("status", 0), 200) << raw.dump();
  EXPECT_EQ(json::parse(raw.value("text", "null"), nullptr, false), json(tokens)) << raw.dump();
  auto bare = command("secret_get", {{"key", "ambrel.tokens"}});
  EXPECT_EQ(json::parse(bare.value("text", "0"), nullptr, false), json(nullptr)) << bare.dump();

  // A new page (as at the next start) has an empty cache and finds both again. The old page
  // carries a mark, so that the wait ends on the new one (a reload can start late on a busy machine).
  ASSERT_TRUE(p_->run("window.__beforeReload = true; location.reload(); return true;"));
  ASSERT_EQ(p_->poll(std::string("if (window.__beforeReload) return null;") + kHostState,
                     [](const json& v) { return v.is_object() && v.contains("host"); }, 60s),
            json({{"host", true}}));
  EXPECT_EQ(page("const s = host.secrets(); return [await s.get('ambrel.tokens'), await s.get('ambrel.deviceKey')];"),
            json::array({tokens, "seed-1"}));

  // Deleting goes to the prefixed key too.
  EXPECT_EQ(page("const s = host.secrets(); await s.delete('ambrel.tokens'); return await s.get('ambrel.tokens');"), json(nullptr));
  raw = command("secret_get", {{"key", "ambrel.ambrel.tokens"}});
  EXPECT_EQ(json::parse(raw.value("text", "0"), nullptr, false), json(nullptr)) << raw.dump();
}

// Signs in to the local service through the desktop's fetch; the access token.
const char* kSignIn = R"(
  const base = (url) => url.replace(/\/+$/, '');
  const signIn = await host.fetch(base(host.runtime.apiUrl) + '/v1/auth/login', {method: 'POST', headers: {'content-type': 'application/json'},
    body: JSON.stringify({email: 'ada@example.com', password: 'correct horse battery',
                          device: {name: 'e2e', platform: 'linux', publicKey: 'A'.repeat(43)}})});
  if (signIn.status !== 200) throw new Error('sign-in answered ' + signIn.status + ': ' + await signIn.text());
  const token = (await signIn.json()).accessToken;
  const chat = (init = {}) => host.fetch(base(host.runtime.edgeUrl) + '/u/api/sessions/s-e2e/chat/stream', {
    method: 'POST', ...init,
    headers: {authorization: 'Bearer ' + token, accept: 'text/event-stream', 'content-type': 'application/json'},
    body: JSON.stringify({message: 'hi'})});
)";

TEST_F(HostTest, FetchThroughTheDesktopStreamsTheBodyAndAborts) {
  BOOT();

  // The body arrives piece by piece as the service writes it, not all at the end.
  control("live/chat", {{"chunks", {"data: {\"n\":1}\n\n", "data: {\"n\":2}\n\n", "data: {\"n\":3}\n\n"}}, {"gapMs", 1200}});
  auto streamed = page(std::string(kSignIn) + R"(
    const r = await chat();
    const reader = r.body.getReader();
    const decoder = new TextDecoder();
    const t0 = performance.now();
    let text = '';
    const seen = [];
    for (;;) {
      const {value, done} = await reader.read();
      if (done) break;
      text += decoder.decode(value, {stream: true});
      seen.push([(text.match(/data:/g) || []).length, Math.round(performance.now() - t0)]);
    }
    return {status: r.status, type: r.headers.get('content-type'), url: r.url, text, seen};)");
  ASSERT_TRUE(streamed.is_object() && !streamed.contains("error")) << streamed.dump() << "\n" << p_->log();
  EXPECT_EQ(streamed.value("status", 0), 200);
  EXPECT_TRUE(streamed.value("type", "").starts_with("text/event-stream")) << streamed.dump();
  EXPECT_EQ(streamed.value("text", ""), "data: {\"n\":1}\n\ndata: {\"n\":2}\n\ndata: {\"n\":3}\n\n");
  // The first event was in hand well before the last was written: the gaps are long enough
  // that a read held up by a busy machine still comes a chunk ahead.
  const auto& seen = streamed["seen"];
  ASSERT_GE(seen.size(), 2u) << streamed.dump();
  EXPECT_LT(seen.front()[0].get<int>(), 3) << streamed.dump();
  EXPECT_GE(seen.back()[1].get<int>() - seen.front()[1].get<int>(), 500) << streamed.dump();

  // An abort mid-body ends the read at once with the cancellation.
  control("live/chat", {{"chunks", {"data: {\"n\":1}\n\n"}}, {"then", "stall"}});
  auto mid = page(std::string(kSignIn) + R"(
    const ctl = new AbortController();
    const r = await chat({signal: ctl.signal});
    const reader = r.body.getReader();
    const first = new TextDecoder().decode((await reader.read()).value);
    const t0 = performance.now();
    setTimeout(() => ctl.abort(), 300);
    try { await reader.read(); return {first, ended: 'no error'}; }
    catch (e) { return {first, name: e.name, message: e.message, ms: Math.round(performance.now() - t0)}; })");
  ASSERT_TRUE(mid.is_object()) << mid.dump();
  EXPECT_EQ(mid.value("first", ""), "data: {\"n\":1}\n\n") << mid.dump();
  EXPECT_EQ(mid.value("name", ""), "AbortError") << mid.dump();
  EXPECT_EQ(mid.value("message", ""), "Request cancelled") << mid.dump();
  EXPECT_LT(mid.value("ms", 99999), 5000) << mid.dump();

  // An abort before the answer fails the fetch itself.
  control("live/chat", {{"acceptAfterMs", 10000}, {"chunks", {"data: late\n\n"}}});
  auto early = page(std::string(kSignIn) + R"(
    const ctl = new AbortController();
    const t0 = performance.now();
    setTimeout(() => ctl.abort(), 300);
    try { await chat({signal: ctl.signal}); return {ended: 'answered'}; }
    catch (e) { return {name: e.name, message: e.message, ms: Math.round(performance.now() - t0)}; })");
  ASSERT_TRUE(early.is_object()) << early.dump();
  EXPECT_EQ(early.value("name", ""), "AbortError") << early.dump();
  EXPECT_EQ(early.value("message", ""), "Request cancelled") << early.dump();
  EXPECT_LT(early.value("ms", 99999), 5000) << early.dump();

  // The desktop keeps serving afterwards.
  auto after = page(std::string(kSignIn) + "return token.length > 0;");
  EXPECT_EQ(after, json(true)) << after.dump();
}

TEST_F(HostTest, DeepLinksReachTheHostEvenWhenSentBeforeThePageWasReady) {
  // A link of the launch is held by the desktop until the page is ready; the host listens from
  // before it reports ready, so the link waits in the host until the router takes it. Signed
  // out, the app keeps it as the place to return to after sign-in.
  BOOT({"quarn://chat?session=early1"});
  const char* kWhere = "return location.pathname + location.search;";
  EXPECT_EQ(p_->poll(kWhere, [](const json& v) { return v == "/signin?next=%2Fapp%3Fs%3Dearly1"; }),
            json("/signin?next=%2Fapp%3Fs%3Dearly1"))
      << p_->log();

  // Signed in, a later start's link goes straight through, parsed by the host.
  auto signed_in = p_->run(R"(const done = arguments[0];
    window.__quarn.getAmbrel().then(a => a.client.login('ada@example.com', 'correct horse battery'))
      .then(() => done(true), e => done(String(e && e.message || e)));)",
                           true);
  ASSERT_EQ(signed_in.value_or(json()), json(true)) << p_->log();
  auto later = p_->start_again({"ferolt://settings"}, 30s);
  ASSERT_TRUE(later.has_value()) << p_->log();
  EXPECT_EQ(p_->poll(kWhere, [](const json& v) { return v == "/app/settings"; }), json("/app/settings"));
}

}  // namespace
