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

// 1200 calls in batches of 30 make 40 batches, 20 from each of the two windows.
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

// The keys for arguments, nested objects and the big body all come from this pool. A name drawn
// twice overwrites its earlier value, so an object can end up with fewer entries than were drawn.
const char* kArgNames[] = {"event",  "payload", "target", "rid",   "clientConfig", "key",     "value", "signedIn",
                           "text",   "url",     "path",   "name",  "id",           "server",  "rows",  "on",
                           "action", "chatId",  "label",  "title", "decision",     "browser", "app",   "helper"};

// Adds up the resident memory that Linux reports in kB. A process that has ended in the meantime
// has no status file and simply adds nothing. Memory shared between processes is counted once for
// each of them.
long rss_kb(const std::vector<pid_t>& pids) {
  long total = 0;
  for (pid_t p : pids) {
    std::ifstream in("/proc/" + std::to_string(p) + "/status");
    for (std::string line; std::getline(in, line);)
      if (line.starts_with("VmRSS:")) total += std::stol(line.substr(6));
  }
  return total;
}
// The process list is read anew on each call, so engine processes started during the run are
// counted as well.
long tree_rss_kb(pid_t root) { return rss_kb(e2e::process_tree(root)); }

// Makes the calls and judges the answers. next() draws a call together with what has to be known
// to judge it, and judge() compares the answer with the same manifests and capability table that
// are built into the program. Every random choice comes from the one generator, so a seed repeats
// the same sequence of calls as long as the order of the draws is not changed.
class Fuzz {
 public:
  explicit Fuzz(unsigned seed) : rng_(seed) {
    // The program's own commands come first, then the framework's, then names that must be refused
    // or are unknown, the empty name among them.
    for (const auto& c : quarn::command_names()) commands_.emplace_back(c);
    for (const char* c : {"plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit", "plugin:event|emit_to",
                          "plugin:http|fetch", "plugin:http|fetch_send", "plugin:http|fetch_read_body",
                          "plugin:http|fetch_cancel", "plugin:http|fetch_cancel_body", "plugin:window|start_dragging",
                          // refused to every page, and names of nothing at all
                          "plugin:dialog|open", "plugin:updater|check", "plugin:nowhere|x", "no_such_command", "",
                          "plugin:event|"})
      commands_.emplace_back(c);
    manifests_ = fw::acl::builtin_manifests(quarn::command_names());
    table_ = fw::acl::table_from_json(json::parse(quarn_builtin_acl_json));
  }

  // A number from 0 to n - 1; n must be at least 1, or the distribution has no valid range.
  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool chance(int percent) { return below(100) < percent; }

  std::string word() {
    static const char* words[] = {"a", "main", "win-1", "quarn://x", "..", "/etc/passwd", "%00", "deep-link",
                                  "visibility", "\u00e9t\u00e9", "\xF0\x9F\x98\x80", "", " ", "null"};
    std::string w = words[below(std::size(words))];
    // Built with an explicit length so that the NUL is kept. "main" followed by NUL and "tail"
    // looks like "main" to code that stops at the NUL.
    if (chance(10)) w += std::string(1, '\0') + "tail";
    return w;
  }

  json value(int depth = 0) {
    // Beyond depth 2 only the first six cases can be drawn, none of which nests, so a value holds
    // at most three containers inside one another. Deeper nesting is left to the "deep" bodies.
    switch (below(depth > 2 ? 6 : 9)) {
      case 0: return nullptr;
      case 1: return chance(50);
      case 2: {
        // Values at the edges of the number types: just past 32 bits, the smallest signed and the
        // largest unsigned 64-bit integer, negative zero and a very large double. The smallest one
        // is written as a subtraction because its digits alone do not fit a signed literal.
        static const json numbers[] = {0, -1, 1, 4294967296LL, -9223372036854775807LL - 1, 18446744073709551615ULL,
                                       1.5, -0.0, 1e308};
        return numbers[below(std::size(numbers))];
      }
      case 3:
      case 4: return word();
      // One string in three may be up to 199,999 characters long; the others stay below 40.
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
      // Ids come from 0 to 39 only, so during the run the same id turns up again for other calls.
      o["rid"] = below(40);
    }
    return o;
  }

  // Turns bytes into a list of numbers, since a JSON string cannot carry bytes that are not UTF-8;
  // the page builds the real byte array from it. Reading them as unsigned char makes 0xFF arrive
  // as 255, not as -1.
  static json bytes_of(const std::string& s) {
    json a = json::array();
    for (unsigned char c : s) a.push_back(c);
    return a;
  }

  // A body that the transport refuses before any command runs.
  json refused_body() {
    // Five ways to fail: nesting at least 600 deep with its brackets left open, JSON that is not
    // an object, bytes that are not UTF-8, text that is not JSON, and a Blob. Guarded commands
    // depend on this, so a body that could be accepted must not be added here.
    switch (below(5)) {
      case 0: return {{"t", "deep"}, {"pre", "{\"a\":"}, {"open", "["}, {"n", 600 + below(100000)}, {"post", "}"}};
      case 1: return {{"t", "text"}, {"v", chance(50) ? "[1,2]" : "\"text\""}};
      case 2: return {{"t", "bytes"}, {"v", bytes_of(std::string("{\"a\":\"\xFF\xFE\"}"))}};
      case 3: return {{"t", "text"}, {"v", "{not json"}};
      default: return {{"t", "blob"}, {"v", bytes_of("{}")}, {"type", "application/json"}};
    }
  }

  json body() {
    // Ten of the twelve draws pick a special form, and the remaining two send ordinary JSON text,
    // so that some calls get as far as the command itself.
    switch (below(12)) {
      case 0: return {{"t", "none"}};
      // The sv suffix keeps the length of the literal; without it the string would end at the NUL
      // and the bad bytes after it would be lost.
      case 1: return {{"t", "bytes"}, {"v", bytes_of(std::string("{\"key\":\"\0\xC0\xAF\",\"text\":1}"sv))}};
      case 2: return {{"t", "deep"}, {"pre", "{\"payload\":"}, {"open", chance(50) ? "[" : "{\"a\":"},
                      {"n", chance(50) ? 100000 : 400 + below(200)}, {"post", ""}};
      // Only the key and the length travel through WebDriver; the page builds the body of up to
      // three million characters itself. The next case does the same with raw bytes.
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
    // A guarded call is sent as JSON or without a type of its own, so its body is not sent under a
    // type that refused_body() was not written for.
    if (!chance(10)) h["Content-Type"] = guarded ? "application/json" : types[below(std::size(types))];
    // Either escaped JSON that breaks off, or complete JSON that was not escaped.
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
    // Command names contain characters such as "|" and ":", so they are escaped to fit into the
    // path.
    std::string path = quarn::percent_encode(c.command);
    if (!guarded && chance(5)) {
      path += "%FF%00";  // not UTF-8, with a NUL: shown with a replacement character
      // The expected name is worked out from the path with the program's own helpers, so judge()
      // looks up the altered name and not the one that was drawn. Guarded names are left whole.
      c.command = quarn::util::to_valid_utf8(fw::percent_decode(path));
    }
    static const char* methods[] = {"GET", "PUT", "DELETE", "PATCH", "HEAD", "OPTIONS"};
    // Any method but POST is refused before a command is looked at, which makes it a second
    // harmless way to call a guarded command; those get one more often.
    std::string method = chance(guarded ? 30 : 10) ? methods[below(std::size(methods))] : "POST";
    c.post = method == "POST";
    // With POST, only the body keeps a guarded command from acting, so it has to be one that is
    // refused. With another method the body does not matter.
    json b = guarded && c.post ? refused_body() : body();
    c.transport_refuses = guarded;
    c.spec = {{"path", path}, {"method", method}, {"headers", headers(guarded)}, {"body", b}};
    return c;
  }

  // Empty when the answer fits the call; otherwise what is wrong with it.
  std::string judge(const Case& c, const std::string& window, int status, const std::string& text, bool utf8) {
    // The order of these checks follows the order in which a call can be turned away: not sent,
    // wrong method, unreadable body, unknown command, not granted, and only then the command's own
    // answer. Moving one up would report correct refusals as faults.
    if (!utf8) return "the answer is not UTF-8";
    // For example, fetch itself throws on a GET or HEAD with a body, and the page reports that as
    // status 0.
    if (status == 0) return {};  // the engine itself did not send the call
    const std::string method = c.spec["method"];
    if (method == "OPTIONS") return status == 204 ? "" : "a preflight answered " + std::to_string(status);
    // Checked before the command name, because another method gets 405 even when the command is
    // unknown or not granted.
    if (!c.post) return status == 405 ? "" : method + " answered " + std::to_string(status);
    // Only these two messages count as a refusal by the transport. Any other 400 goes on to the
    // checks below, where a guarded command fails the test. The page keeps the first 400
    // characters of an answer, so the words have to appear within them.
    if (status == 400 && (text.find(": the payload ") != std::string::npos ||
                          text.find("the request body cannot be read") != std::string::npos))
      return {};  // refused by the transport before any command
    fw::Call call;
    // Rebuilds the call as the program sees it. The window's label is part of it, since a command
    // may be granted to one window and not to another.
    call.command = c.command;
    call.window = window;
    call.origin = std::string(fw::kAppOrigin);
    bool known = fw::acl::is_command(manifests_, c.command);
    auto allowed = fw::acl::check(table_, call, true);
    // Refusals for the method or the body have returned by now, so a guarded call that comes this
    // far got past the point where it had to stop.
    if (c.transport_refuses) return "a guarded command was reached: " + std::to_string(status) + " " + text;
    // An unknown name must give 404, not 403, so this comes before the question of whether it was
    // granted.
    if (!known) return status == 404 ? "" : "an unknown command answered " + std::to_string(status);
    // The text has to be the very message that the check gives here, not just the same status.
    if (!allowed)
      return status == 403 && text == allowed.error()
                 ? ""
                 : "not granted, yet answered " + std::to_string(status) + " " + text;
    if (status == 403) {
      // The one 403 allowed for a granted command: event names that only the application may send.
      // The prefix covers both emit and emit_to.
      bool reserved = c.command.starts_with("plugin:event|emit") && text.ends_with("can only be sent by the application");
      return reserved ? "" : "granted, yet refused: " + text;
    }
    // With random arguments both success and an error from the command are fine; any other status,
    // a server error for instance, is not.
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
  // This request only starts the batch. The script first clears the result, so the poll below
  // cannot pick up the answers of the batch before.
  if (!e2e::webdriver(d.port, "POST", "/session/" + d.session + "/execute/sync",
                      {{"script", kRunBatch}, {"args", json::array({specs})}}))
    return std::nullopt;
  // Waits up to 90 seconds for the whole batch. If the script itself failed, the result is an
  // object with an error, which the caller notices because it expects an array.
  json out = p.poll("return window.__fuzzOut;", [](const json& v) { return !v.is_null(); }, 90s);
  if (out.is_null()) return std::nullopt;
  return out;
}

// Later driver requests go to this window, so it has to be called before each batch and each check
// that is meant for a certain window.
bool switch_to(e2e::Driver& d, const std::string& handle) {
  return e2e::webdriver(d.port, "POST", "/session/" + d.session + "/window", {{"handle", handle}}).has_value();
}

}  // namespace

TEST(BridgeFuzz, HostileCallsFromTwoWindowsLeaveTheProgramServingWithinItsMemory) {
  const fs::path program = e2e::built_program();
  // Without the built program or one of these tools the test is skipped and not failed.
  if (!fs::exists(program) || !fs::exists("/usr/bin/WebKitWebDriver") || !fs::exists("/usr/bin/dbus-daemon") ||
      !fs::exists("/usr/bin/gnome-keyring-daemon"))
    GTEST_SKIP() << "needs " << program << ", WebKitWebDriver, dbus-daemon and gnome-keyring-daemon";
  unsigned seed = 53;
  if (const char* s = std::getenv("QUARN_FUZZ_SEED")) seed = static_cast<unsigned>(std::stoul(s));
  SCOPED_TRACE("seed " + std::to_string(seed));
  Fuzz fuzz(seed);

  e2e::Program p({.program = program, .service_source = e2e::service_source(), .keyring = true});
  ASSERT_TRUE(p.attach());
  auto& d = p.driver();
  // Calls must come from the application's own page, so nothing is sent until that page has its
  // origin and has finished loading.
  auto ready = p.poll("return location.origin === 'quarn-app://localhost' && document.readyState === 'complete';",
                      [](const json& v) { return v == true; });
  ASSERT_EQ(ready, true) << p.log();
  // Taken while the main window is the only one in use, so that any other handle found later can
  // be told apart as the chat window's.
  auto main_handle = e2e::webdriver(d.port, "GET", "/session/" + d.session + "/window");
  ASSERT_TRUE(main_handle && main_handle->is_string());

  // A chat window, reached through its own window handle.
  auto opened = p.run(e2e::ipc_script("open_chat_window"), true).value_or(json());
  ASSERT_EQ(opened.value("status", 0), 200) << opened.dump();
  // The answer's text is JSON in its turn, a quoted window label, and is parsed once more. judge()
  // needs this label to look up the grants.
  const std::string chat = json::parse(opened.value("text", "null"), nullptr, false).get<std::string>();
  std::string chat_handle;
  // The new window may show up in the driver's list only some time after the command has answered,
  // so the list is read again for up to 20 seconds.
  for (auto end = std::chrono::steady_clock::now() + 20s; chat_handle.empty() && std::chrono::steady_clock::now() < end;) {
    if (auto hs = e2e::webdriver(d.port, "GET", "/session/" + d.session + "/window/handles"); hs && hs->is_array())
      for (const auto& h : *hs)
        if (h != *main_handle) chat_handle = h;
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_FALSE(chat_handle.empty()) << p.log();

  // Measured once both windows are open, so the cost of the chat window itself does not count as
  // growth.
  const long rss_before = tree_rss_kb(p.pid()), own_before = rss_kb({p.pid()});
  int calls = 0, failures = 0;
  const auto started = std::chrono::steady_clock::now();
  for (int batch = 0; calls < kCalls; ++batch) {
    // Even batches go to the main window and odd ones to the chat window.
    const bool in_chat = batch % 2 == 1;
    ASSERT_TRUE(switch_to(d, in_chat ? chat_handle : main_handle->get<std::string>()));
    const std::string window = in_chat ? chat : "main";
    std::vector<Fuzz::Case> cases;
    json specs = json::array();
    for (int i = 0; i < kBatch; ++i) {
      // Cases and specs are filled in the same order, and the page answers in that order too, so
      // an answer belongs to the case with the same index.
      cases.push_back(fuzz.next());
      specs.push_back(cases.back().spec);
    }
    auto answers = run_batch(p, specs);
    // Checked before the answers, so that a crash is reported as one, with the batch and the log,
    // and not merely as missing answers.
    ASSERT_TRUE(e2e::process_alive(p.pid())) << "the program died in batch " << batch << "\n" << p.log();
    ASSERT_TRUE(answers && answers->is_array() && answers->size() == cases.size())
        << "batch " << batch << " in " << window << " got no answers: " << (answers ? answers->dump() : "none");
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const json& a = (*answers)[i];
      auto wrong = fuzz.judge(cases[i], window, a[0].get<int>(), a[1].get<std::string>(), a[2].get<bool>());
      // Every failure is counted but only the first 20 are printed, so one broken rule does not
      // flood the output.
      if (!wrong.empty() && ++failures <= 20)
        ADD_FAILURE() << window << " " << cases[i].spec.dump(-1, ' ', false, json::error_handler_t::replace).substr(0, 300)
                      << "\n  " << wrong;
    }
    calls += kBatch;
  }
  const auto took = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
  // Gives the full number of failures, including those that were not printed.
  EXPECT_EQ(failures, 0);

  // Still serving, from both windows, and within its memory.
  for (const auto& handle : {chat_handle, main_handle->get<std::string>()}) {
    ASSERT_TRUE(switch_to(d, handle));
    // A plain call with a known good result: the hostile ones must not have left either window
    // unable to reach the program.
    auto info = p.run(e2e::ipc_script("app_info"), true).value_or(json());
    EXPECT_EQ(info.value("status", 0), 200) << info.dump() << "\n" << p.log();
  }
  const long rss_after = tree_rss_kb(p.pid()), own_after = rss_kb({p.pid()});
  // The bound applies to the growth of the whole process tree, 512 MB, not to its size. The
  // program's own share is only printed, to show where growth happened.
  EXPECT_LE(rss_after - rss_before, kMemoryBoundKb)
      << "memory grew from " << rss_before / 1024 << " MB to " << rss_after / 1024 << " MB over " << calls << " calls";
  std::printf("bridge fuzz: %d calls in %lld s; memory of the process tree %ld -> %ld MB, of the program %ld -> %ld MB\n",
              calls, static_cast<long long>(took.count()), rss_before / 1024, rss_after / 1024, own_before / 1024,
              own_after / 1024);
  // Stopping returns the processes that are still there afterwards, and there must be none.
  EXPECT_EQ(p.stop(), std::vector<pid_t>{}) << "processes left behind";
}
