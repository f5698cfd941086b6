// Calls a hostile page can make on the bridge in a real window: every kind of request body the
// engine hands over, ill-typed and deeply nested arguments, odd methods and names. The program
// answers each one and keeps serving.
#include <gtest/gtest.h>

#include "framework/events.h"
#include "support/window_harness.h"
#include "util/utf8.h"

using nlohmann::json;
using testing_support::open_window;
using testing_support::run_js;

namespace {

class HostileBridge : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto& app = testing_support::test_app();
    fw::install_event_service(app);
    app.bridge().set_handler([](fw::Call& call, const fw::ResponderPtr& r) {
      if (call.command != "echo") return false;
      r->ok({{"raw", call.raw}, {"bytes", call.body.size()}, {"args", call.args}});
      return true;
    });
    app.bridge().set_known([](std::string_view c) { return c == "echo"; });
  }
  void TearDown() override { testing_support::close_all_windows(); }
};

// post(cmd, init) answers {status, text} whatever happens, and alive() proves the bridge still serves.
const char* kPost = R"(
  const post = async (cmd, init) => {
    try {
      const res = await fetch('ipc://localhost/' + cmd, Object.assign({method: 'POST'}, init));
      return {status: res.status, text: await res.text()};
    } catch (e) { return {status: 0, text: String(e)}; }
  };
  const alive = async () => (await post('echo', {body: '{"ok":1}', headers: {'Content-Type': 'application/json'}})).status;
)";

}  // namespace

TEST_F(HostileBridge, EveryKindOfBodyIsAnsweredAndNoneEndsTheProgram) {
  auto* w = open_window("main");
  // Each case: the body, and what the command must see (null: the call is refused as unreadable).
  auto r = run_js(w, std::string(kPost) + R"(
    const json = {'Content-Type': 'application/json'}, raw = {'Content-Type': 'application/octet-stream'};
    const form = new FormData(); form.append('a', 'b');
    const fileForm = new FormData(); fileForm.append('f', new Blob(['x']), 'f.txt');
    const stream = () => new ReadableStream({start(c) { c.enqueue(new TextEncoder().encode('{}')); c.close(); }});
    const cases = {
      none: {},
      emptyText: {body: ''},
      text: {body: '{"a":1}', headers: json},
      bytes: {body: new Uint8Array([1, 2, 3]), headers: raw},
      arrayBuffer: {body: new Uint8Array([7]).buffer, headers: raw},
      emptyBlob: {body: new Blob([])},
      blob: {body: new Blob(['{"a":1}']), headers: json},
      typedBlob: {body: new Blob(['{"a":1}'], {type: 'application/json'})},
      rawBlob: {body: new Blob([new Uint8Array([1, 2])]), headers: raw},
      file: {body: new File(['x'], 'x.bin'), headers: raw},
      form: {body: form},
      fileForm: {body: fileForm},
      params: {body: new URLSearchParams('a=1')},
      stream: {body: stream(), duplex: 'half', headers: json},
    };
    const out = {};
    for (const [name, init] of Object.entries(cases)) {
      const got = await post('echo', init);
      out[name] = {status: got.status, text: got.text, alive: await alive()};
    }
    return out;)");
  ASSERT_TRUE(r.is_object()) << r.dump();
  const auto expect = [&](const char* name, int status, const json& seen = nullptr) {
    SCOPED_TRACE(name);
    const json& got = r[name];
    EXPECT_EQ(got.value("alive", 0), 200) << got.dump();
    if (got.value("status", -1) == 0) return;  // the engine itself refused to send it
    EXPECT_EQ(got.value("status", 0), status) << got.dump();
    EXPECT_TRUE(quarn::util::is_valid_utf8(got.value("text", ""))) << got.dump();
    if (!seen.is_null()) {
      EXPECT_EQ(json::parse(got.value("text", "null"), nullptr, false), seen) << got.dump();
    }
  };
  expect("none", 200, {{"raw", false}, {"bytes", 0}, {"args", json::object()}});
  expect("emptyText", 200, {{"raw", false}, {"bytes", 0}, {"args", json::object()}});
  expect("text", 200, {{"raw", false}, {"bytes", 0}, {"args", {{"a", 1}}}});
  expect("bytes", 200, {{"raw", true}, {"bytes", 3}, {"args", json::object()}});
  expect("arrayBuffer", 200, {{"raw", true}, {"bytes", 1}, {"args", json::object()}});
  expect("form", 400);    // multipart text is not a JSON object
  expect("params", 400);  // nor is a=1
  // Blob bodies, alone or inside form data, cannot be read by this process: refused, not a crash.
  for (const char* name : {"emptyBlob", "blob", "typedBlob", "rawBlob", "file", "fileForm", "stream"}) {
    expect(name, 400);
    if (r[name].value("status", 0) == 400) {
      EXPECT_NE(r[name].value("text", "").find("cannot be read"), std::string::npos) << name << r[name].dump();
    }
  }
}

TEST_F(HostileBridge, IllTypedEventArgumentsFailWithTheArgumentTexts) {
  auto* w = open_window("main");
  auto r = run_js(w, std::string(kPost) + R"(
    const call = (cmd, args) => post(cmd, {body: JSON.stringify(args), headers: {'Content-Type': 'application/json'}});
    const out = [];
    for (const event of [5, null, true, [], {}]) out.push(await call('plugin:event|emit', {event, payload: 1}));
    out.push(await call('plugin:event|emit', {payload: 1}));
    out.push(await call('plugin:event|emit_to', {event: 'e', target: {label: 5}}));
    out.push(await call('plugin:event|emit_to', {event: 'e', target: 7}));
    out.push(await call('plugin:event|listen', {event: 9}));
    out.push(await alive());
    return out;)");
  ASSERT_TRUE(r.is_array() && r.size() == 10) << r.dump();
  const json texts = {
      "invalid args `event` for command `emit`: invalid type: integer `5`, expected a string",
      "invalid args `event` for command `emit`: invalid type: null, expected a string",
      "invalid args `event` for command `emit`: invalid type: boolean `true`, expected a string",
      "invalid args `event` for command `emit`: invalid type: sequence, expected a string",
      "invalid args `event` for command `emit`: invalid type: map, expected a string",
      "invalid args `event` for command `emit`: command emit missing required key event",
      "invalid args `target` for command `emit_to`: invalid type: integer `5`, expected a window label or a map with one",
      "invalid args `target` for command `emit_to`: invalid type: integer `7`, expected a window label or a map with one",
      "invalid args `event` for command `listen`: invalid type: integer `9`, expected a string",
  };
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(r[i].value("status", 0), 400) << i << r[i].dump();
    EXPECT_EQ(r[i].value("text", ""), texts[i]) << i;
  }
  EXPECT_EQ(r[9], 200);
}

TEST_F(HostileBridge, DeepNestingIsRefusedBeforeAnythingWalksIt) {
  auto* w = open_window("main");
  auto r = run_js(w, std::string(kPost) + R"(
    const deep = (n) => '{"event":"e","payload":' + '['.repeat(n) + ']'.repeat(n) + '}';
    const json = {'Content-Type': 'application/json'};
    const cfg = encodeURIComponent('{"method":"GET","url":"http://127.0.0.1:9/","headers":' + '['.repeat(100000) + '}');
    return [await post('plugin:event|emit', {body: deep(100000), headers: json}),
            await post('echo', {body: deep(100000), headers: json}),
            await post('echo', {body: '{"a":' + '{"a":'.repeat(100000), headers: json}),
            await post('echo', {body: deep(500), headers: json}),
            await alive()];)");
  ASSERT_TRUE(r.is_array() && r.size() == 5) << r.dump().substr(0, 500);
  for (int i : {0, 1, 2}) {
    EXPECT_EQ(r[i].value("status", 0), 400) << i;
    EXPECT_NE(r[i].value("text", "").find("nests deeper than 512 levels"), std::string::npos) << r[i].dump();
  }
  EXPECT_EQ(r[3].value("status", 0), 200) << "nesting within the limit still works";
  EXPECT_EQ(r[4], 200);
}

TEST_F(HostileBridge, UnknownNamesOddMethodsAndBadBytesInTheAddress) {
  auto* w = open_window("main");
  auto r = run_js(w, std::string(kPost) + R"(
    const json = {'Content-Type': 'application/json'};
    const out = {
      unknown: await post('no_such_command', {body: '{}', headers: json}),
      unknownPlugin: await post('plugin:nowhere|x', {body: '{}', headers: json}),
      badBytes: await post('%FF%FEcmd%C0%AF', {body: '{}', headers: json}),
    };
    for (const method of ['GET', 'PUT', 'DELETE', 'PATCH', 'HEAD']) out[method] = await post('echo', {method});
    out.alive = await alive();
    return out;)");
  ASSERT_TRUE(r.is_object()) << r.dump();
  EXPECT_EQ(r["unknown"].value("status", 0), 404) << r.dump();
  EXPECT_EQ(r["unknown"].value("text", ""), "Command no_such_command not found");
  EXPECT_EQ(r["unknownPlugin"].value("status", 0), 404) << r.dump();
  EXPECT_EQ(r["badBytes"].value("status", 0), 404) << r.dump();
  EXPECT_TRUE(quarn::util::is_valid_utf8(r["badBytes"].value("text", ""))) << r.dump();
  EXPECT_NE(r["badBytes"].value("text", "").find("cmd"), std::string::npos) << r.dump();
  for (const char* method : {"GET", "PUT", "DELETE", "PATCH", "HEAD"}) EXPECT_EQ(r[method].value("status", 0), 405) << method;
  EXPECT_EQ(r["alive"], 200);
}
