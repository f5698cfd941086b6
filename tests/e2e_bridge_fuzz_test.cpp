// A seeded fuzz of the bridge in the real program: every command, the framework's included,
// called from the main window and a chat window with hostile names, methods, headers,
// arguments and bodies (wrong types, deep nesting, bodies of a few MB, Blobs, streams, form
// data, NUL and bytes that are not UTF-8). Afterwards the program is alive, answers app_info
// and has kept its memory within a bound; along the way no answer is of an unexpected kind
// and no refusal differs from what the capabilities grant.
//
// QUARN_FUZZ_SEED picks another seed (the failure output names the one used).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include "chatwin.h"  // percent_encode
#include "framework/acl.h"
#include "framework/protocol.h"
#include "lib/context.h"
#include "lib/dispatcher.h"
#include "support/e2e.h"
#include "util/utf8.h"

namespace fs = std::filesystem;
using e2e::json;
using namespace std::chrono_literals;
using namespace std::string_view_literals;

namespace {

constexpr int kCalls = 1200;
constexpr int kBatch = 30;
// Growth of the program's process tree (its own process and the engine's) over the run.
constexpr long kMemoryBoundKb = 512 * 1024;

// Commands that quit or restart the program, open a modal dialog, a window or an outside
// program: they get only calls that fail before they act.
const std::set<std::string> kGuarded = {
    "server_choose", "update_install",  "open_chat_window", "windows_reopen",   "pick_files",
    "save_file_target", "remove_computer", "computer_add_folder", "computer_full_access_set",
    "open_external", "open_logs",       "local_login",      "computer_request_access", "plugin:window|start_dragging",
};

const char* kArgNames[] = {"event",  "payload", "target", "rid",   "clientConfig", "key",     "value", "signedIn",
                           "text",   "url",     "path",   "name",  "id",           "server",  "rows",  "on",
                           "action", "chatId",  "label",  "title", "decision",     "browser", "app",   "helper"};

long rss_kb(const std::vector<pid_t>& pids) {
  long total = 0;
  for (pid_t p : pids) {
    std::ifstream in("/proc/" + std::to_string(p) + "/status");
    for (std::string line; std::getline(in, line);)
      if (line.starts_with("VmRSS:")) total += std::stol(line.substr(6));
  }
  return total;
}
long tree_rss_kb(pid_t root) { return rss_kb(e2e::process_tree(root)); }

class Fuzz {
 public:
  explicit Fuzz(unsigned seed) : rng_(seed) {
    for (const auto& c : quarn::command_names()) commands_.emplace_back(c);
    for (const char* c : {"plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit", "plugin:event|emit_to",
                          "plugin:http|fetch", "plugin:http|fetch_send", "plugin:http|fetch_read_body",
                          "plugin:http|fetch_cancel", "plugin:http|fetch_cancel_body", "plugin:window|start_dragging",
                          "plugin:window|set_theme",
                          // refused to every page, and names of nothing at all
                          "plugin:dialog|open", "plugin:updater|check", "plugin:nowhere|x", "no_such_command", "",
                          "plugin:event|"})
      commands_.emplace_back(c);
    manifests_ = fw::acl::builtin_manifests(quarn::command_names());
    table_ = fw::acl::table_from_json(json::parse(quarn_builtin_acl_json));
  }

  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool chance(int percent) { return below(100) < percent; }

  std::string word() {
    static const char* words[] = {"a", "main", "win-1", "quarn://x", "..", "/etc/passwd", "%00", "deep-link",
                                  "visibility", "\u00e9t\u00e9", "\xF0\x9F\x98\x80", "", " ", "null"};
    std::string w = words[below(std::size(words))];
    if (chance(10)) w += std::string(1, '\0') + "tail";
    return w;
  }

  json value(int depth = 0) {
    switch (below(depth > 2 ? 6 : 9)) {
      case 0: return nullptr;
      case 1: return chance(50);
      case 2: {
        static const json numbers[] = {0, -1, 1, 4294967296LL, -9223372036854775807LL - 1, 18446744073709551615ULL,
                                       1.5, -0.0, 1e308};
        return numbers[below(std::size(numbers))];
      }
      case 3:
      case 4: return word();
      case 5: return std::string(static_cast<std::size_t>(below(3) == 0 ? below(200000) : below(40)), 'x');
      case 6: {
        json a = json::array();
        for (int i = below(4); i > 0; --i) a.push_back(value(depth + 1));
        return a;
      }
      default: {
        json o = json::object();
        for (int i = below(4); i > 0; --i) o[kArgNames[below(std::size(kArgNames))]] = value(depth + 1);
        return o;
      }
    }
  }

  json args() {
    json o = json::object();
    for (int i = below(5); i > 0; --i) o[kArgNames[below(std::size(kArgNames))]] = value();
    if (chance(15)) {  // a well-formed fetch now and then, to a port where nothing listens
      o["clientConfig"] = {{"method", chance(50) ? "GET" : "POST"}, {"url", "http://127.0.0.1:9/x"},
                           {"headers", json::array()}, {"data", chance(50) ? json(nullptr) : json::array({1, 2})}};
      o["rid"] = below(40);
    }
    return o;
  }

  static json bytes_of(const std::string& s) {
    json a = json::array();
    for (unsigned char c : s) a.push_back(c);
    return a;
  }

  // A body that the transport refuses before any command runs.
  json refused_body() {
    switch (below(5)) {
      case 0: return {{"t", "deep"}, {"pre", "{\"a\":"}, {"open", "["}, {"n", 600 + below(100000)}, {"post", "}"}};
      case 1: return {{"t", "text"}, {"v", chance(50) ? "[1,2]" : "\"text\""}};
      case 2: return {{"t", "bytes"}, {"v", bytes_of(std::string("{\"a\":\"\xFF\xFE\"}"))}};
      case 3: return {{"t", "text"}, {"v", "{not json"}};
      default: return {{"t", "blob"}, {"v", bytes_of("[1]")}, {"type", "application/json"}};
    }
  }

  json body() {
    switch (below(12)) {
      case 0: return {{"t", "none"}};
      case 1: return {{"t", "bytes"}, {"v", bytes_of(std::string("{\"key\":\"\0\xC0\xAF\",\"text\":1}"sv))}};
      case 2: return {{"t", "deep"}, {"pre", "{\"payload\":"}, {"open", chance(50) ? "[" : "{\"a\":"},
                      {"n", chance(50) ? 100000 : 400 + below(200)}, {"post", ""}};
      case 3: return {{"t", "big"}, {"key", kArgNames[below(std::size(kArgNames))]}, {"n", 1 + below(3'000'000)}};
      case 4: return {{"t", "bigbytes"}, {"n", below(3'000'000)}, {"fill", below(256)}};
      case 5: return {{"t", "blob"}, {"v", bytes_of(args().dump())}, {"type", chance(50) ? "application/json" : ""}};
      case 6: return {{"t", "form"}, {"v", word()}, {"blob", chance(50)}};
      case 7: return {{"t", "params"}, {"v", "a=1&b=%FF"}};
      case 8: return {{"t", "stream"}, {"v", args().dump()}};
      case 9: return refused_body();
      default: return {{"t", "text"}, {"v", args().dump(-1, ' ', false, json::error_handler_t::replace)}};
    }
  }

  json headers(bool guarded) {
    json h = json::object();
    static const char* types[] = {"application/json", "application/octet-stream", "text/plain", "application/json; x=\"",
                                  "multipart/form-data"};
    if (!chance(10)) h["Content-Type"] = guarded ? "application/json" : types[below(std::size(types))];
    if (chance(15)) h["x-http-client-config"] = chance(50) ? "%7B%22method%22" : "{\"method\":\"GET\",\"url\":\"http://127.0.0.1:9/\"}";
    if (chance(10)) h["x-save-path"] = "%2Fetc%2Fpasswd";
    if (chance(5)) h["X-Odd"] = "line\r\nbreak";  // the engine refuses to send it
    return h;
  }

  // One call's description for the page, and what the program may answer to it.
  struct Case {
    json spec;
    std::string command;  // as the program decodes it
    bool post = true, transport_refuses = false;
  };

  Case next() {
    Case c;
    c.command = commands_[below(static_cast<int>(commands_.size()))];
    bool guarded = kGuarded.contains(c.command);
    std::string path = quarn::percent_encode(c.command);
    if (!guarded && chance(5)) {
      path += "%FF%00";  // not UTF-8, with a NUL: shown with a replacement character
      c.command = quarn::util::to_valid_utf8(fw::percent_decode(path));
    }
    static const char* methods[] = {"GET", "PUT", "DELETE", "PATCH", "HEAD", "OPTIONS"};
    std::string method = chance(guarded ? 30 : 10) ? methods[below(std::size(methods))] : "POST";
    c.post = method == "POST";
    json b = guarded && c.post ? refused_body() : body();
    c.transport_refuses = guarded;
    c.spec = {{"path", path}, {"method", method}, {"headers", headers(guarded)}, {"body", b}};
    return c;
  }

  // Empty when the answer fits the call; otherwise what is wrong with it.
  std::string judge(const Case& c, const std::string& window, int status, const std::string& text, bool utf8) {
    if (!utf8) return "the answer is not UTF-8";
    if (status == 0) return {};  // the engine itself did not send the call
    const std::string method = c.spec["method"];
    if (method == "OPTIONS") return status == 204 ? "" : "a preflight answered " + std::to_string(status);
    if (!c.post) return status == 405 ? "" : method + " answered " + std::to_string(status);
    fw::Call call;
    call.command = c.command;
    call.window = window;
    call.origin = std::string(fw::kAppOrigin);
    bool known = fw::acl::is_command(manifests_, c.command);
    auto allowed = fw::acl::check(table_, call, true);
    // Names and grants are settled before the body is read: a body never changes these answers.
    if (!known) return status == 404 ? "" : "an unknown command answered " + std::to_string(status) + " " + text;
    if (!allowed)
      return status == 403 && text == allowed.error()
                 ? ""
                 : "not granted, yet answered " + std::to_string(status) + " " + text;
    if ((status == 400 && (text.find(": the payload ") != std::string::npos ||
                           text.find("the request body cannot be read") != std::string::npos)) ||
        (status == 413 && text.find(": the payload is larger than ") != std::string::npos))
      return {};  // refused by the transport before the command
    if (c.transport_refuses) return "a guarded command was reached: " + std::to_string(status) + " " + text;
    if (status == 403) {
      bool reserved = c.command.starts_with("plugin:event|emit") && text.ends_with("can only be sent by the application");
      return reserved ? "" : "granted, yet refused: " + text;
    }
    return status == 200 || status == 400 ? "" : "answered " + std::to_string(status);
  }

 private:
  std::mt19937 rng_;
  std::vector<std::string> commands_;
  fw::acl::Manifests manifests_;
  fw::acl::ResolvedTable table_;
};

// Starts specs in the page, one after another; window.__fuzzOut then gets an answer per call,
// [status, text, text is UTF-8]. (A batch may outlast one WebDriver request: it is polled.)
const char* kRunBatch = R"(
  const specs = arguments[0];
  window.__fuzzOut = null;
  const bytes = (b) => Uint8Array.from(b);
  const make = (s) => {
    switch (s.t) {
      case 'none': return undefined;
      case 'text': return s.v;
      case 'bytes': return bytes(s.v);
      case 'deep': return s.pre + s.open.repeat(s.n) + s.post;
      case 'big': return '{"' + s.key + '":"' + 'x'.repeat(s.n) + '"}';
      case 'bigbytes': return new Uint8Array(s.n).fill(s.fill);
      case 'blob': return new Blob([bytes(s.v)], s.type ? {type: s.type} : {});
      case 'form': { const f = new FormData(); f.append('a', s.v); if (s.blob) f.append('b', new Blob([s.v]), 'b.bin'); return f; }
      case 'params': return new URLSearchParams(s.v);
      case 'stream': return new ReadableStream({start(c) { c.enqueue(new TextEncoder().encode(s.v)); c.close(); }});
    }
  };
  (async () => {
    const out = [];
    for (const s of specs) {
      const init = {method: s.method, headers: s.headers};
      const body = make(s.body);
      if (body !== undefined) init.body = body;
      if (s.body.t === 'stream') init.duplex = 'half';
      try {
        const r = await fetch('ipc://localhost/' + s.path, init);
        const raw = await r.arrayBuffer();
        let text = '', utf8 = true;
        try { text = new TextDecoder('utf-8', {fatal: true}).decode(raw); } catch (e) { utf8 = false; }
        out.push([r.status, text.slice(0, 400), utf8]);
      } catch (e) {
        out.push([0, String(e).slice(0, 200), true]);
      }
    }
    return out;
  })().then(out => { window.__fuzzOut = out; }, e => { window.__fuzzOut = {error: String(e)}; });
  return true;
)";

std::optional<json> run_batch(e2e::Program& p, const json& specs) {
  auto& d = p.driver();
  if (!e2e::webdriver(d.port, "POST", "/session/" + d.session + "/execute/sync",
                      {{"script", kRunBatch}, {"args", json::array({specs})}}))
    return std::nullopt;
  json out = p.poll("return window.__fuzzOut;", [](const json& v) { return !v.is_null(); }, 90s);
  if (out.is_null()) return std::nullopt;
  return out;
}

// Starts an async script that leaves its result in window.__out; the result once there.
json run_until_out(e2e::Program& p, const std::string& body, const json& args, std::chrono::seconds limit) {
  auto& d = p.driver();
  const std::string script = "window.__out = null; (async (args) => {" + body +
                             "})(arguments[0]).then(v => { window.__out = v; }, e => { window.__out = {error: String(e)}; });"
                             " return true;";
  if (!e2e::webdriver(d.port, "POST", "/session/" + d.session + "/execute/sync",
                      {{"script", script}, {"args", json::array({args})}}))
    return nullptr;
  return p.poll("return window.__out;", [](const json& v) { return !v.is_null(); }, limit);
}

bool switch_to(e2e::Driver& d, const std::string& handle) {
  return e2e::webdriver(d.port, "POST", "/session/" + d.session + "/window", {{"handle", handle}}).has_value();
}

class BridgeFuzz : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(e2e::built_program()) || !fs::exists("/usr/bin/WebKitWebDriver") ||
        !fs::exists("/usr/bin/dbus-daemon") || !fs::exists("/usr/bin/gnome-keyring-daemon"))
      GTEST_SKIP() << "needs the built program, WebKitWebDriver, dbus-daemon and gnome-keyring-daemon";
  }
};

// The program on its main page with one chat window open, each reached through its own window
// handle.
struct TwoWindows {
  e2e::Program p{{.program = e2e::built_program(), .service_source = e2e::service_source(), .keyring = true}};
  std::string main_handle, chat_handle, chat;

  // Empty when ready; otherwise what went wrong.
  std::string start() {
    if (!p.attach()) return "no WebDriver session\n" + p.log();
    auto& d = p.driver();
    auto ready = p.poll("return location.origin === 'quarn-app://localhost' && document.readyState === 'complete';",
                        [](const json& v) { return v == true; });
    if (ready != true) return "the main page did not load\n" + p.log();
    auto main = e2e::webdriver(d.port, "GET", "/session/" + d.session + "/window");
    if (!main || !main->is_string()) return "no main window handle";
    main_handle = *main;
    auto opened = p.run(e2e::ipc_script("open_chat_window"), true).value_or(json());
    if (opened.value("status", 0) != 200) return "no chat window: " + opened.dump();
    chat = json::parse(opened.value("text", "null"), nullptr, false).get<std::string>();
    for (auto end = std::chrono::steady_clock::now() + 20s; chat_handle.empty() && std::chrono::steady_clock::now() < end;) {
      if (auto hs = e2e::webdriver(d.port, "GET", "/session/" + d.session + "/window/handles"); hs && hs->is_array())
        for (const auto& h : *hs)
          if (h != main_handle) chat_handle = h;
      std::this_thread::sleep_for(100ms);
    }
    return chat_handle.empty() ? "the chat window has no handle\n" + p.log() : "";
  }
};

}  // namespace

TEST_F(BridgeFuzz, HostileCallsFromTwoWindowsLeaveTheProgramServingWithinItsMemory) {
  unsigned seed = 53;
  if (const char* s = std::getenv("QUARN_FUZZ_SEED")) seed = static_cast<unsigned>(std::stoul(s));
  SCOPED_TRACE("seed " + std::to_string(seed));
  Fuzz fuzz(seed);

  TwoWindows w;
  ASSERT_EQ(w.start(), "");
  auto& p = w.p;
  auto& d = p.driver();
  const std::string& chat = w.chat;
  const std::string& chat_handle = w.chat_handle;
  const std::string& main_handle = w.main_handle;

  const long rss_before = tree_rss_kb(p.pid()), own_before = rss_kb({p.pid()});
  int calls = 0, failures = 0;
  const auto started = std::chrono::steady_clock::now();
  for (int batch = 0; calls < kCalls; ++batch) {
    const bool in_chat = batch % 2 == 1;
    ASSERT_TRUE(switch_to(d, in_chat ? chat_handle : main_handle));
    const std::string window = in_chat ? chat : "main";
    std::vector<Fuzz::Case> cases;
    json specs = json::array();
    for (int i = 0; i < kBatch; ++i) {
      cases.push_back(fuzz.next());
      specs.push_back(cases.back().spec);
    }
    auto answers = run_batch(p, specs);
    ASSERT_TRUE(e2e::process_alive(p.pid())) << "the program died in batch " << batch << "\n" << p.log();
    ASSERT_TRUE(answers && answers->is_array() && answers->size() == cases.size())
        << "batch " << batch << " in " << window << " got no answers: " << (answers ? answers->dump() : "none");
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const json& a = (*answers)[i];
      auto wrong = fuzz.judge(cases[i], window, a[0].get<int>(), a[1].get<std::string>(), a[2].get<bool>());
      if (!wrong.empty() && ++failures <= 20)
        ADD_FAILURE() << window << " " << cases[i].spec.dump(-1, ' ', false, json::error_handler_t::replace).substr(0, 300)
                      << "\n  " << wrong;
    }
    calls += kBatch;
  }
  const auto took = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
  EXPECT_EQ(failures, 0);

  // Still serving, from both windows, and within its memory.
  for (const auto& handle : {chat_handle, main_handle}) {
    ASSERT_TRUE(switch_to(d, handle));
    auto info = p.run(e2e::ipc_script("app_info"), true).value_or(json());
    EXPECT_EQ(info.value("status", 0), 200) << info.dump() << "\n" << p.log();
  }
  const long rss_after = tree_rss_kb(p.pid()), own_after = rss_kb({p.pid()});
  EXPECT_LE(rss_after - rss_before, kMemoryBoundKb)
      << "memory grew from " << rss_before / 1024 << " MB to " << rss_after / 1024 << " MB over " << calls << " calls";
  std::printf("bridge fuzz: %d calls in %lld s; memory of the process tree %ld -> %ld MB, of the program %ld -> %ld MB\n",
              calls, static_cast<long long>(took.count()), rss_before / 1024, rss_after / 1024, own_before / 1024,
              own_after / 1024);
  EXPECT_EQ(p.stop(), std::vector<pid_t>{}) << "processes left behind";
}

// What the fuzz found, each in the real program: Blob bodies called over and over leave the
// program's memory where it was; huge bodies from one window hold up no call from another, even
// when they go to a command that does not exist; chat windows stop at their bound.
TEST_F(BridgeFuzz, BlobBodiesHugeBodiesAndChatWindowsStayWithinTheirBounds) {
  TwoWindows w;
  ASSERT_EQ(w.start(), "");
  auto& p = w.p;
  auto& d = p.driver();

  // Blob bodies, eight calls at a time, from the page and from a classic and a module worker it
  // starts (which run none of the page's own scripts): each used to leave about 1.6 KB behind in
  // the program.
  const std::string lanes = R"(
    let ok = 0; const other = [];
    const lane = async (n) => {
      for (let i = 0; i < n; i++) {
        const res = await fetch('ipc://localhost/chat_windows', {method: 'POST', body: new Blob(['{}'], {type: 'application/json'})});
        await res.arrayBuffer();
        if (res.status === 200) ok++; else if (other.length < 5) other.push(res.status);
      }
    };
    await Promise.all(Array.from({length: 8}, () => lane(args.n / 8)));
    return {ok, other};)";
  const std::string in_page = lanes;
  const auto in_worker = [&](std::string_view options) {
    return "const code = " + json("onmessage = async (e) => { const args = e.data; postMessage(await (async () => {" + lanes + "})()); };").dump() + R"(;
    const url = URL.createObjectURL(new Blob([code], {type: 'text/javascript'}));
    const worker = new Worker(url, )" + std::string(options) + R"();
    URL.revokeObjectURL(url);  // as pages do: the worker has its script
    const done = new Promise((resolve) => { worker.onmessage = (e) => resolve(e.data); worker.onerror = (e) => resolve({error: String(e.message)}); });
    worker.postMessage(args);
    const out = await done;
    worker.terminate();
    return out;)";
  };
  for (const auto& [where, blobs] : {std::pair{"the page", in_page}, std::pair{"a worker", in_worker("{}")},
                                     std::pair{"a module worker", in_worker("{type: 'module'}")}}) {
    SCOPED_TRACE(where);
    auto warm = run_until_out(p, blobs, {{"n", 400}}, 120s);
    EXPECT_EQ(warm.value("ok", 0), 400) << warm.dump();
    const long before = rss_kb({p.pid()});
    auto many = run_until_out(p, blobs, {{"n", 3000}}, 180s);
    EXPECT_EQ(many.value("ok", 0), 3000) << many.dump();
    const long after = rss_kb({p.pid()});
    EXPECT_LE(after - before, 2 * 1024) << "the program grew from " << before / 1024 << " MB to " << after / 1024
                                        << " MB over 3,000 Blob calls from " << where;
    std::printf("blob calls from %s: the program %ld -> %ld KB over 3,000\n", where, before, after);
  }

  // The front end's own module workers start through the same wrapping: the diff worker, as the
  // program serves it, still answers.
  std::string diff_worker;
  for (const auto& e : fs::directory_iterator(fs::path(QUARN_SOURCE_DIR) / "web" / "dist" / "assets"))
    if (e.path().filename().string().starts_with("diff-worker-")) diff_worker = "/assets/" + e.path().filename().string();
  ASSERT_FALSE(diff_worker.empty());
  auto highlighted = run_until_out(p, R"(
    const worker = new Worker(args.url, {type: 'module', name: 'diff'});
    const out = await new Promise((resolve) => {
      worker.onmessage = (e) => resolve({id: e.data.id, files: Array.isArray(e.data.files) ? e.data.files.length : e.data.error});
      worker.onerror = (e) => resolve({error: String(e.message)});
      worker.postMessage({id: 7, text: 'diff --git a/a.txt b/a.txt\n--- a/a.txt\n+++ b/a.txt\n@@ -1 +1 @@\n-a\n+b\n'});
    });
    worker.terminate();
    return out;)", {{"url", diff_worker}}, 60s);
  EXPECT_EQ(highlighted, (json{{"id", 7}, {"files", 1}}));

  // Huge bodies from the main window, answered without being read (no such command) or once past
  // their bound; meanwhile the chat window's calls are answered within a bound that a busy machine
  // keeps. (Handing the program a body of 32 MB holds its UI thread for about half a second in the
  // engine itself, 1.5 s on a loaded machine and over 3 s on a crowded one, so they go one at a
  // time; reading and parsing such a body there held it for about 5 s even on an idle machine.)
  // The main window sends once the chat window's calls are under way, and says when it is done.
  ASSERT_TRUE(e2e::webdriver(d.port, "POST", "/session/" + d.session + "/execute/sync", {{"script", R"(
    window.__big = null;
    const channel = new BroadcastChannel('big');
    channel.onmessage = async () => {
      const body = '{"text":"' + 'x'.repeat(32 * 1024 * 1024) + '"}';
      const send = (cmd) => fetch('ipc://localhost/' + cmd, {method: 'POST', headers: {'Content-Type': 'application/json'}, body})
                              .then(r => r.status, () => 0);
      const st = [];
      for (const cmd of ['nosuch_command', 'copy_text', 'plugin:event|emit']) st.push(await send(cmd));
      window.__big = {st};
      channel.postMessage('done');
    };
    return true;)"}, {"args", json::array()}}));
  ASSERT_TRUE(switch_to(d, w.chat_handle));
  auto beside = run_until_out(p, R"(
    let done = false;
    const channel = new BroadcastChannel('big');
    channel.onmessage = () => { done = true; };
    channel.postMessage('go');
    const until = Date.now() + 90000;
    let worst = 0, calls = 0;
    while (!done && Date.now() < until) {
      const t = Date.now();
      const res = await fetch('ipc://localhost/app_info', {method: 'POST', headers: {'Content-Type': 'application/json'}, body: '{}'});
      await res.text();
      if (res.status === 200) calls++;
      worst = Math.max(worst, Date.now() - t);
      await new Promise((r) => setTimeout(r, 20));
    }
    return {done, worst, calls};)", json::object(), 120s);
  ASSERT_TRUE(switch_to(d, w.main_handle));
  auto big = p.poll("return window.__big;", [](const json& v) { return !v.is_null(); }, 60s);
  EXPECT_EQ(big.value("st", json()), json::parse("[404, 413, 413]")) << big.dump();
  EXPECT_EQ(beside.value("done", false), true) << beside.dump();
  EXPECT_GT(beside.value("calls", 0), 0) << beside.dump();
  EXPECT_LT(beside.value("worst", 1e9), 4500) << beside.dump();
  std::printf("beside 3 bodies of 32 MB: %d calls, the slowest %.0f ms\n", beside.value("calls", 0),
              beside.value("worst", 0.0));

  // Chat windows: one is open, eleven more open, the next callers are told why not.
  auto opened = run_until_out(p, R"(
    const out = [];
    for (let i = 0; i < 13; i++) {
      const res = await fetch('ipc://localhost/open_chat_window', {method: 'POST', headers: {'Content-Type': 'application/json'}, body: '{}'});
      out.push([res.status, await res.text()]);
    }
    return out;)", json::object(), 120s);
  ASSERT_TRUE(opened.is_array() && opened.size() == 13) << opened.dump();
  for (std::size_t i = 0; i < opened.size(); ++i) {
    SCOPED_TRACE(i);
    if (i + 1 < quarn::kMaxChatWindows) {
      EXPECT_EQ(opened[i][0], 200) << opened[i];
    } else {
      EXPECT_EQ(opened[i][0], 400);
      EXPECT_EQ(opened[i][1], "You can have at most 12 chat windows open. Close one to open another.");
    }
  }
  auto handles = e2e::webdriver(d.port, "GET", "/session/" + d.session + "/window/handles");
  ASSERT_TRUE(handles && handles->is_array());
  EXPECT_EQ(handles->size(), quarn::kMaxChatWindows + 1) << "the main window and the chat windows";
  EXPECT_EQ(p.stop(), std::vector<pid_t>{}) << "processes left behind";
}
