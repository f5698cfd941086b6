// The host bridge in real windows: commands, errors, raw bytes, events and the policy.
#include <gtest/gtest.h>

#include "framework/runtime.h"
#include "support/window_harness.h"

using testing_support::open_window;
using testing_support::run_js;
using nlohmann::json;

namespace {

// The command handler is installed once for the suite on the shared app, while windows last for
// one test only: TearDown closes them, so the next test can open the label "main" again.
class BridgeWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto& app = testing_support::test_app();
    // Returning true means the call was taken, even if its answer comes later from another thread.
    // Returning false leaves an unknown command to the bridge, and the page sees 404.
    app.bridge().set_handler([&app](fw::Call& call, const fw::ResponderPtr& r) {
      if (call.command == "echo") {
        r->ok({{"args", call.args}, {"window", call.window}});
      } else if (call.command == "fail") {
        r->fail("That file is larger than 64 MB.");
      } else if (call.command == "bytes_echo") {
        // Reverse on the pool: proves async answers from another thread arrive.
        fw::blocking_pool().post([r, body = call.body, h = call.headers]() mutable {
          // The job owns copies of the body and headers, since it can run after the handler has
          // returned and `call` is gone.
          std::reverse(body.begin(), body.end());
          // One extra byte reports whether the header arrived, so n bytes in give n + 1 bytes out.
          body.push_back(h.count("x-save-path") ? 1 : 0);
          r->reply(fw::Reply::raw(std::move(body)));
        });
      } else if (call.command == "emit") {
        app.emit_to(call.args.at("to"), call.args.at("event"), call.args.at("payload"));
        r->ok();
      } else {
        return false;
      }
      return true;
    });
  }
  void TearDown() override { testing_support::close_all_windows(); }
};

// Prepended to a test's script. fetch resolves for 4xx answers too, so refusals come back as
// ordinary values with their status and text.
const char* kPost = R"(
  const post = async (cmd, body, headers) => {
    const res = await fetch('ipc://localhost/' + encodeURIComponent(cmd), {method: 'POST', headers, body});
    return {status: res.status, type: res.headers.get('content-type'), text: await res.text()};
  };
)";

}  // namespace

TEST_F(BridgeWindow, JsonCommandAnswersAndKnowsTheCallingWindow) {
  auto* w = open_window("main");
  auto r = run_js(w, std::string(kPost) + R"(
    return await post('echo', JSON.stringify({chatId: 'c1', n: 3}), {'Content-Type': 'application/json'});)");
  ASSERT_EQ(r.value("status", 0), 200) << r.dump();
  EXPECT_EQ(r["type"], "application/json");
  // Parsed before comparing, so key order and spacing don't matter. The window label was not in
  // the request; the bridge supplied it.
  EXPECT_EQ(json::parse(r["text"].get<std::string>()),
            json({{"args", {{"chatId", "c1"}, {"n", 3}}}, {"window", "main"}}));
}

TEST_F(BridgeWindow, ErrorsRejectWithTheirText) {
  auto* w = open_window("win-3");
  auto r = run_js(w, std::string(kPost) + R"(
    return [await post('fail', '{}', {'Content-Type': 'application/json'}),
            await post('no_such_command', '{}', {'Content-Type': 'application/json'}),
            await post('echo', '[1,2]', {'Content-Type': 'application/json'})];)");
  ASSERT_TRUE(r.is_array()) << r.dump();
  EXPECT_EQ(r[0]["status"], 400);
  EXPECT_EQ(r[0]["text"], "That file is larger than 64 MB.");
  EXPECT_EQ(r[1]["status"], 404);
  // The echo handler would answer any arguments with success, so this 400 shows that a JSON list
  // is refused before the handler runs.
  EXPECT_EQ(r[2]["status"], 400);
}

TEST_F(BridgeWindow, RawBytesTravelBothWaysIntact) {
  auto* w = open_window("main");
  // The `i >> 8` term shifts each 256-byte block by one (data[0] is 0, data[256] is 1), so swapped
  // or lost blocks would show. The comparison runs in the page, and only its result crosses back
  // as JSON.
  auto r = run_js(w, R"(
    const n = 3 * 1024 * 1024 + 17;
    const data = new Uint8Array(n);
    for (let i = 0; i < n; i++) data[i] = (i * 31 + (i >> 8)) & 255;
    const res = await fetch('ipc://localhost/bytes_echo', {method: 'POST',
      headers: {'Content-Type': 'application/octet-stream', 'x-save-path': '%2Ftmp%2Fa'}, body: data});
    const back = new Uint8Array(await res.arrayBuffer());
    let same = back.length === n + 1 && back[n] === 1;
    for (let i = 0; same && i < n; i++) same = back[i] === data[n - 1 - i];
    return {status: res.status, type: res.headers.get('content-type'), same, len: back.length};)");
  EXPECT_EQ(r["status"], 200) << r.dump();
  EXPECT_EQ(r["type"], "application/octet-stream");
  EXPECT_EQ(r["same"], true);
}

TEST_F(BridgeWindow, EventReachesOnlyTheAddressedWindow) {
  auto* a = open_window("main");
  auto* b = open_window("win-1");
  // The event is emitted once, so the page must be listening first or it could miss it.
  ASSERT_TRUE(testing_support::spin_until([&] { return testing_support::page_listens(b); }));
  auto r = run_js(a, std::string(kPost) + R"(
    return await post('emit', JSON.stringify({to: 'win-1', event: 'deep-link', payload: {x: 'quarn://a?b=1'}}),
                      {'Content-Type': 'application/json'});)");
  ASSERT_EQ(r["status"], 200);
  ASSERT_TRUE(testing_support::spin_until([&] { return run_js(b, "return window.events.length;") == 1; }));
  EXPECT_EQ(run_js(b, "return window.events;"), json::parse(R"([["deep-link", {"x": "quarn://a?b=1"}]])"));
  // Checked after the other window has received the event, so an empty list here is not just an
  // early look.
  EXPECT_EQ(run_js(a, "return window.events;"), json::array());
}

TEST_F(BridgeWindow, PolicyRunsHashedScriptsOnly) {
  auto* w = open_window("main");
  // The module script may still be on its way on a loaded machine; wait for it rather than race it.
  EXPECT_TRUE(testing_support::spin_until([&] { return run_js(w, "return window.externalRan === true;") == true; }));
  EXPECT_EQ(run_js(w, "return window.inlineRan === undefined;"), true);
}

TEST_F(BridgeWindow, PageOfAnotherOriginIsRefused) {
  auto& app = testing_support::test_app();
  fw::WindowOptions o;
  // The label is the same one other tests get answers with, so the refusal must come from the
  // page's address.
  o.label = "main";
  o.url = "about:blank";
  auto* w = app.create_window(o);
  // The condition is never true: this simply runs the event loop for 300 ms so that the blank page
  // can settle.
  testing_support::spin_until([] { return false; }, std::chrono::milliseconds(300));
  auto r = run_js(w, R"(
    try { const res = await fetch('ipc://localhost/echo', {method: 'POST', body: '{}'});
          return {status: res.status}; } catch (e) { return {blocked: true}; })");
  // Either outcome counts as refusal: fetch throws, or the bridge answers 403.
  EXPECT_TRUE(r.contains("blocked") || r.value("status", 0) == 403) << r.dump();
}
