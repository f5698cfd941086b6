// Calls a hostile page can make on the bridge in a real window: every kind of request body the
// engine hands over, from the page, a worker and XMLHttpRequest, bodies past their command's
// bound, ill-typed and deeply nested arguments, odd methods and names. The program answers each
// one and keeps serving.
#include <gtest/gtest.h>

#include <atomic>
#include <expected>

#include "framework/events.h"
#include "support/window_harness.h"
#include "util/utf8.h"

using nlohmann::json;
using testing_support::open_window;
using testing_support::run_js;

namespace {

// The bridge handlers belong to the one app shared by the whole suite, while each test opens its
// own window labelled "main" and TearDown closes it again.
class HostileBridge : public ::testing::Test {
 protected:
  // Runs once before the first test. The handlers outlive each test object, so the lambdas capture
  // nothing and use only static members.
  static void SetUpTestSuite() {
    auto& app = testing_support::test_app();
    // Supplies the plugin:event commands that the ill-typed and deep nesting tests call; the
    // handler set below declines them.
    fw::install_event_service(app);
    app.bridge().set_handler([](fw::Call& call, const fw::ResponderPtr& r) {
      // Returning false says the call was not taken here. "secret" is declined too, so it could
      // not succeed through this handler even if the authorizer let it pass.
      if (call.command != "echo" && call.command != "upload") return false;
      // Only echo is counted. The form test reads this count to show that no call arrived, and
      // alive() raises it as well, since it posts to echo.
      if (call.command == "echo") ++echoes;
      // An upload's answer only counts what came, so that large ones stay quick.
      if (call.command == "upload") r->ok({{"raw", call.raw}, {"bytes", call.body.size()}, {"args", call.args.size()}});
      else r->ok({{"raw", call.raw}, {"bytes", call.body.size()}, {"args", call.args}});
      return true;
    });
    // "secret" is listed although no handler takes it: a known name that is not granted must
    // answer 403, while a name not known answers 404.
    app.bridge().set_known([](std::string_view c) { return c == "echo" || c == "upload" || c == "secret"; });
    // The error string reaches the page unchanged as the text of the 403 answer; the bounds test
    // compares it word for word.
    app.bridge().set_authorizer([](fw::Call& call) -> std::expected<void, std::string> {
      if (call.command == "secret") return std::unexpected("Command secret not allowed for window \"main\"");
      return {};
    });
    // This bound governs raw bytes only. Upload gets 12 MB and other names fall back to the bound
    // for named arguments, so raising upload's figure does not let it take larger JSON.
    app.bridge().set_raw_body_limit([](std::string_view c) { return c == "upload" ? kUploadBytes : fw::kMaxArgsBodyBytes; });
  }
  // 12 << 20 is 12582912 bytes. The bounds test sends exactly this many and then one more, and
  // expects "12 MB" in the refusal, so the figures there must change with this one.
  static constexpr std::size_t kUploadBytes = std::size_t{12} << 20;
  // Never reset between tests, so a test has to compare it with a reading it took itself, not with
  // zero.
  static inline std::atomic<int> echoes{0};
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

// The script runs the cases one after another and stores status, text and a fresh alive() result
// under each case's name. Checking alive after each case, not once at the end, shows which body
// stopped the bridge from serving.
TEST_F(HostileBridge, EveryKindOfBodyIsReadOrRefusedAndNoneEndsTheProgram) {
  auto* w = open_window("main");
  // Each case: the body, and what the command must see (null: the call is refused).
  auto r = run_js(w, std::string(kPost) + R"(
    const json = {'Content-Type': 'application/json'}, raw = {'Content-Type': 'application/octet-stream'};
    const form = new FormData(); form.append('a', 'b');
    const fileForm = new FormData(); fileForm.append('f', new Blob(['x']), 'f.txt');
    const stream = () => new ReadableStream({start(c) { c.enqueue(new TextEncoder().encode('{"s":1}')); c.close(); }});
    const xhr = (body, headers = {}) => new Promise((done) => {
      const x = new XMLHttpRequest();
      x.open('POST', 'ipc://localhost/echo');
      for (const [k, v] of Object.entries(headers)) x.setRequestHeader(k, v);
      x.onload = () => done({status: x.status, text: x.responseText});
      x.onerror = () => done({status: 0, text: 'error'});
      x.send(body);
    });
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
      endless: {body: new ReadableStream({start(c) { c.enqueue(new TextEncoder().encode('{')); }}), duplex: 'half', headers: json},
    };
    const out = {};
    for (const [name, init] of Object.entries(cases)) {
      const got = await post('echo', init);
      out[name] = {status: got.status, text: got.text, alive: await alive()};
    }
    out.request = await (async () => {
      const res = await fetch(new Request('ipc://localhost/echo', {method: 'POST', body: new Blob(['{"q":2}'])}));
      return {status: res.status, text: await res.text(), alive: await alive()};
    })();
    // A frame the page makes itself: the same as the page.
    const frame = document.body.appendChild(document.createElement('iframe')).contentWindow;
    out.frame = await (async () => {
      const res = await frame.fetch('ipc://localhost/echo', {method: 'POST', body: new frame.Blob(['{"f":3}'])});
      return {status: res.status, text: await res.text(), alive: await alive()};
    })();
    out.xhrBlob = Object.assign(await xhr(new Blob(['{"x":4}'], {type: 'application/json'})), {alive: await alive()});
    out.xhrRaw = Object.assign(await xhr(new Blob([new Uint8Array([9])]), raw), {alive: await alive()});
    try {
      const x = new XMLHttpRequest();
      x.open('POST', 'ipc://localhost/echo', false);
      x.send(new Blob(['{}']));
      out.syncXhr = {status: x.status, text: x.responseText, alive: await alive()};
    } catch (e) { out.syncXhr = {status: -1, text: e.name, alive: await alive()}; }
    // This page's policy refuses blob: workers, so its worker starts with none of the page's
    // script (the program's own policy allows them): its Blob reaches the engine as one.
    out.worker = await new Promise((done) => {
      const worker = new Worker('/assets/bridge-worker.js');
      worker.onmessage = (e) => done(e.data);
      worker.onerror = (e) => done({status: 0, text: String(e.message)});
      worker.postMessage('{"w":5}');
    });
    out.worker.alive = await alive();
    return out;)");
  // The checks below index by name, which throws on a JSON array or string, so the test stops here
  // if the script gave back something else.
  ASSERT_TRUE(r.is_object()) << r.dump();
  // A null `seen` means the answer's text is not compared, as for refusals; the status, the alive
  // result and valid UTF-8 are still checked.
  const auto expect = [&](const char* name, int status, const json& seen = nullptr) {
    SCOPED_TRACE(name);
    // Names must match the keys of the script's `out`: a missing one would be inserted as null,
    // and value() throws on null.
    const json& got = r[name];
    EXPECT_EQ(got.value("alive", 0), 200) << got.dump();
    EXPECT_EQ(got.value("status", 0), status) << got.dump();
    EXPECT_TRUE(quarn::util::is_valid_utf8(got.value("text", ""))) << got.dump();
    if (!seen.is_null()) {
      // Parsing with exceptions off turns text that is not JSON into a discarded value, which
      // equals no expected object, so the check fails with the dump instead of throwing.
      EXPECT_EQ(json::parse(got.value("text", "null"), nullptr, false), seen) << got.dump();
    }
  };
  // What echo reports for a JSON call: the content is in args and the body counts zero bytes. The
  // text {"a":1} gives raw false, bytes 0, args {"a":1}.
  const auto args = [](json a) { return json{{"raw", false}, {"bytes", 0}, {"args", std::move(a)}}; };
  // What echo reports for a raw call: the bytes stay in the body and args is an empty object. The
  // array [1, 2, 3] gives raw true, bytes 3.
  const auto bytes = [](int n) { return json{{"raw", true}, {"bytes", n}, {"args", json::object()}}; };
  // No body and an empty body both count as a call without arguments, not as malformed JSON.
  expect("none", 200, args(json::object()));
  expect("emptyText", 200, args(json::object()));
  expect("text", 200, args({{"a", 1}}));
  expect("bytes", 200, bytes(3));
  expect("arrayBuffer", 200, bytes(1));
  // Blobs, files and streams arrive as their bytes, wherever the page's script sends them from.
  expect("emptyBlob", 200, args(json::object()));
  expect("blob", 200, args({{"a", 1}}));
  // No header is set here; fetch takes the content type from the Blob's own type.
  expect("typedBlob", 200, args({{"a", 1}}));
  expect("rawBlob", 200, bytes(2));
  expect("file", 200, bytes(1));
  expect("stream", 200, args({{"s", 1}}));
  // This Blob has no type and the request no content type, yet it is read as named arguments: in
  // these cases only application/octet-stream makes a body raw.
  expect("request", 200, args({{"q", 2}}));
  // A stream that never ends: the page's call fails after its wait, and nothing reaches the bridge.
  expect("endless", 0);
  // Status 0 comes from the catch in post(), so this text is the page's own error and not an
  // answer from the bridge.
  EXPECT_NE(r["endless"].value("text", "").find("did not end"), std::string::npos) << r["endless"].dump();
  expect("frame", 200, args({{"f", 3}}));
  expect("xhrBlob", 200, args({{"x", 4}}));
  expect("xhrRaw", 200, bytes(1));
  expect("form", 400);    // multipart text is not a JSON object
  expect("params", 400);  // nor is a=1
  // Form data holding a Blob the page's engine cannot read itself: nothing is sent.
  EXPECT_EQ(r["fileForm"].value("status", -1), 0) << r["fileForm"].dump();
  EXPECT_EQ(r["fileForm"].value("alive", 0), 200);
  // The script stores the exception's name as the text, so this passes only if the synchronous
  // send throws; a normal answer would leave the response text here.
  EXPECT_EQ(r["syncXhr"].value("text", ""), "NotSupportedError") << r["syncXhr"].dump();
  EXPECT_EQ(r["syncXhr"].value("alive", 0), 200);
  // That worker's Blob cannot be read by this process: refused, not a crash.
  expect("worker", 400);
  EXPECT_NE(r["worker"].value("text", "").find("cannot be read"), std::string::npos) << r["worker"].dump();
}

// The first two bodies are 16 MB, past every bound set here. Getting 404 and 403 instead of 413
// shows that the name and the permission are decided before the size.
TEST_F(HostileBridge, BodiesAreBoundedPerCommandAndRefusedCallsNeverReadTheirs) {
  auto* w = open_window("main");
  // In big(n) the wrapper {"a":""} takes 8 characters, so n - 8 letters make a body of exactly n
  // bytes. For 4 MB that is 4194296 letters, which lets the cases land right on the bound and one
  // byte past it.
  auto r = run_js(w, std::string(kPost) + R"(
    const json = {'Content-Type': 'application/json'}, raw = {'Content-Type': 'application/octet-stream'};
    const big = (n) => '{"a":"' + 'x'.repeat(n - 8) + '"}';
    const MB = 1 << 20;
    const out = {};
    // Not a command, or not granted: answered as such whatever the body.
    out.unknown = await post('no_such_command', {body: big(16 * MB), headers: json});
    out.refused = await post('secret', {body: new Uint8Array(16 * MB), headers: raw});
    // Named arguments: 4 MB for every command.
    out.argsAtBound = await post('upload', {body: big(4 * MB), headers: json});
    out.argsPast = await post('echo', {body: big(4 * MB + 1), headers: json});
    out.argsPastUpload = await post('upload', {body: big(4 * MB + 1), headers: json});
    // Raw bytes: what the command takes.
    out.rawPast = await post('echo', {body: new Uint8Array(4 * MB + 1), headers: raw});
    out.upload = await post('upload', {body: new Uint8Array(12 * MB), headers: raw});
    out.uploadPast = await post('upload', {body: new Uint8Array(12 * MB + 1), headers: raw});
    out.alive = await alive();
    return out;)");
  ASSERT_TRUE(r.is_object()) << r.dump().substr(0, 500);
  const auto status = [&](const char* name) { return r[name].value("status", 0); };
  const auto text = [&](const char* name) { return r[name].value("text", ""); };
  EXPECT_EQ(status("unknown"), 404);
  EXPECT_EQ(text("unknown"), "Command no_such_command not found");
  EXPECT_EQ(status("refused"), 403);
  EXPECT_EQ(text("refused"), "Command secret not allowed for window \"main\"");
  // The bound is inclusive: exactly 4 MB passes, one byte more is refused.
  EXPECT_EQ(status("argsAtBound"), 200);
  EXPECT_EQ(status("argsPast"), 413);
  EXPECT_EQ(text("argsPast"), "invalid args for command echo: the payload is larger than 4 MB");
  EXPECT_EQ(status("argsPastUpload"), 413) << "a large raw bound is no bound for named arguments";
  EXPECT_EQ(status("rawPast"), 413);
  EXPECT_EQ(status("upload"), 200);
  // The count shows that the whole body arrived, not just that the call was accepted.
  EXPECT_EQ(json::parse(text("upload"), nullptr, false).value("bytes", 0), 12 << 20);
  EXPECT_EQ(status("uploadPast"), 413);
  EXPECT_EQ(text("uploadPast"), "invalid args for command upload: the payload is larger than 12 MB");
  EXPECT_EQ(r["alive"], 200);
}

// Submitting a form is a navigation and not a fetch, so it takes a different way to the ipc
// address than the other tests do.
TEST_F(HostileBridge, AFormAimedAtTheBridgeGoesNowhere) {
  auto* w = open_window("main");
  // Earlier tests have already raised the count, so only the difference matters.
  const int before = echoes;
  // A form of the page itself posts a file the script made (a Blob to the engine), replacing the page.
  auto r = run_js(w, R"(
    const form = Object.assign(document.createElement('form'), {method: 'post', action: 'ipc://localhost/echo',
                                                               enctype: 'multipart/form-data'});
    const field = Object.assign(document.createElement('input'), {type: 'file', name: 'f'});
    const files = new DataTransfer();
    files.items.add(new File(['{"a":1}'], 'a.json'));
    field.files = files.files;
    form.appendChild(field);
    document.body.appendChild(form);
    setTimeout(() => form.submit(), 0);
    return true;)");
  // The submit is deferred with setTimeout so that the script can return true before a navigation
  // could replace the page and lose the result.
  ASSERT_EQ(r, true) << r.dump();
  // The condition is never true, so this waits out the full 1.5 seconds. That something does not
  // happen can only be shown by giving it time.
  testing_support::spin_until([] { return false; }, std::chrono::milliseconds(1500));
  EXPECT_EQ(echoes, before) << "the form reached the bridge";
  // rfind with position 0 is a prefix test: the window must still show the program's own page.
  EXPECT_EQ(std::string(webkit_web_view_get_uri(w->view())).rfind("quarn-app://", 0), 0u) << webkit_web_view_get_uri(w->view());
  // Must come after the count check, because alive() itself calls echo and raises the count.
  EXPECT_EQ(run_js(w, std::string(kPost) + "return await alive();"), 200);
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
  // Nine refused calls and then the bare status from alive().
  ASSERT_TRUE(r.is_array() && r.size() == 10) << r.dump();
  // The order follows the pushes in the script: five wrong types for event, a missing event, two
  // bad targets, one bad listen. A null event and an absent one have different texts, and for
  // target {label: 5} the text names the inner 5.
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
  // deep(n) nests n arrays inside one object, so deep(500) has 501 levels and stays under the
  // limit of 512, while 100000 is far past it. The third body is never closed, yet the depth is
  // what must be reported, so the refusal cannot depend on reaching its end.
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
  // An init's method replaces post()'s default POST. The odd methods carry no body, since fetch
  // itself throws for GET or HEAD with one, and that would show as status 0 instead of an answer.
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
  // The escapes decode to bytes that are not valid UTF-8. The name is simply unknown, and the
  // answer quoting it must be valid UTF-8 and still contain the readable part, "cmd".
  EXPECT_EQ(r["badBytes"].value("status", 0), 404) << r.dump();
  EXPECT_TRUE(quarn::util::is_valid_utf8(r["badBytes"].value("text", ""))) << r.dump();
  EXPECT_NE(r["badBytes"].value("text", "").find("cmd"), std::string::npos) << r.dump();
  // Echo is a known and granted command, so 405 can only be about the method. HEAD answers carry
  // no text, which is why just the status is compared.
  for (const char* method : {"GET", "PUT", "DELETE", "PATCH", "HEAD"}) EXPECT_EQ(r[method].value("status", 0), 405) << method;
  EXPECT_EQ(r["alive"], 200);
}
