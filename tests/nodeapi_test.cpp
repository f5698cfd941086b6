// The helper's local API and home files, against the stand-in helper over real loopback sockets.
#include "nodeapi.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <set>
#include <thread>

#include "fakes/node/harness.h"
#include "util/clock.h"
#include "util/files.h"
#include "util/json.h"
#include "util/utf8.h"

using nlohmann::json;
using quarn::NodeConfig;
using quarn::NodeError;
using namespace std::chrono_literals;
using Kind = NodeError::Kind;

namespace {

constexpr const char* kApi = "https://api.example.test";

// Sets the connect and write limits alone; the time allowed for the whole answer is the last
// argument each test gives to node_call.
NodeConfig config_for(const fake_node::TempHome& home, std::optional<std::string> api = kApi) {
  auto c = NodeConfig::with_api_base(home.path(), std::move(api));
  c.limits.connect = 500ms;
  c.limits.write = 1s;
  return c;
}

// The outcome of a call in one comparable line: "ok <result>" or "<kind> <code> | <text>".
std::string outcome(const quarn::NodeResult& r) {
  if (r) return "ok " + r->dump();
  // Indexed by the numeric value of the kind, so the order must match the declaration of
  // NodeError::Kind. A kind inserted in the middle would shift the labels and break the expected
  // strings throughout these tests.
  static const char* names[] = {"NotRunning", "Failed", "Coded", "Local"};
  const auto& e = r.error();
  std::string s = names[static_cast<int>(e.kind())];
  if (e.kind() == Kind::Coded) s += " " + e.code();
  return s + " | " + e.display_text();
}

// Creating an IPv6 socket can succeed on a machine that has no ::1 address, so the bind is the
// real test. Port 0 lets the system choose a free port, which keeps a port already in use from
// looking like missing IPv6. EndpointForms skips its ::1 row when this returns false.
bool ipv6_loopback_available() {
  int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// Scenarios are JSON, which cannot carry bytes that are not UTF-8, so such a reply is passed as
// hex digits. The loop variable is unsigned because a signed 0xff would be negative and index
// before the digits; here it gives 15 and 15, hence "ff".
std::string hex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The id of a logged request line.
std::uint64_t id_of(const std::string& raw) { return json::parse(raw).at("id").get<std::uint64_t>(); }

}  // namespace

// --- where the home is -------------------------------------------------------------------

TEST(NodeHome, FollowsTheEnvironmentFallbacks) {
  // A name missing from env is an unset variable, while "" is one that is set but empty. The rows
  // go down the fallbacks: a non-empty AMBREL_NODE_HOME, then an absolute XDG_DATA_HOME, then an
  // absolute HOME with .local/share, then HOME as it stands, then a bare relative name. With
  // XDG_DATA_HOME "not-absolute" and HOME "/h", the second step is passed over and the third gives
  // /h/.local/share/Quarn/node.
  struct Row {
    std::map<std::string, std::string> env;
    std::string home;
  } rows[] = {
      {{{"AMBREL_NODE_HOME", "/srv/node"}, {"XDG_DATA_HOME", "/d"}, {"HOME", "/h"}}, "/srv/node"},
      {{{"AMBREL_NODE_HOME", "relative/node"}}, "relative/node"},  // used unchanged
      // Empty AMBREL_NODE_HOME falls back to the data folder rule (APPDATA on Windows).
      {{{"AMBREL_NODE_HOME", ""}, {"XDG_DATA_HOME", "/d"}, {"HOME", "/h"}}, "/d/Quarn/node"},
      {{{"HOME", "/h"}}, "/h/.local/share/Quarn/node"},
      {{{"XDG_DATA_HOME", "not-absolute"}, {"HOME", "/h"}}, "/h/.local/share/Quarn/node"},
      {{{"XDG_DATA_HOME", ""}, {"HOME", "/h"}}, "/h/.local/share/Quarn/node"},
      // No data folder: the user's folder (USERPROFILE on Windows), else a relative name.
      {{{"HOME", "h"}}, "h/.ambrel-node"},
      {{}, ".ambrel-node"},
  };
  for (const auto& row : rows) {
    // The lookup is passed in as a function, so the rows need not change the environment of the
    // test process, which other tests share.
    auto home = quarn::node_home([&](const char* name) -> std::optional<std::string> {
      auto it = row.env.find(name);
      if (it == row.env.end()) return std::nullopt;
      return it->second;
    });
    EXPECT_EQ(home.string(), row.home) << json(row.env).dump();
  }
}

// All trailing slashes go, not just one. paired_elsewhere compares addresses byte by byte, so a
// slash left here would make a computer look paired with another API. A missing base stays missing
// and does not become empty text.
TEST(NodeHome, ConfigTrimsTrailingSlashesOfTheApiBase) {
  EXPECT_EQ(NodeConfig::with_api_base("/h", "https://a.test///").api_base, "https://a.test");
  EXPECT_EQ(NodeConfig::with_api_base("/h", std::nullopt).api_base, std::nullopt);
}

// --- the call ----------------------------------------------------------------------------

TEST(NodeCall, EndpointForms) {
  struct Row {
    const char* name;
    json run;  // the stand-in's "run" knobs: how it listens and what it writes
    std::string expected;
  } rows[] = {
      {"IPv4 loopback", json::object(), R"(ok {"pong":true})"},
      {"any 127.x address", {{"listen", "127.0.0.2"}}, R"(ok {"pong":true})"},
      {"IPv6 in brackets", {{"listen", "::1"}}, R"(ok {"pong":true})"},
      {"other members ignored", {{"endpoint_extra", {{"pid", 7}, {"host6", "x"}}}}, R"(ok {"pong":true})"},
      {"IPv6 without brackets", {{"endpoint_host", "::1"}}, "Local | bad endpoint file"},
      {"host name", {{"endpoint_host", "localhost"}}, "Local | bad endpoint file"},
      {"empty host", {{"endpoint_host", ""}}, "Local | bad endpoint file"},
      {"host with port", {{"endpoint_host", "127.0.0.1:80"}}, "Local | bad endpoint file"},
      {"private address", {{"endpoint_host", "192.168.1.10"}}, "Local | endpoint is not a loopback address"},
      {"mapped IPv4 loopback", {{"endpoint_host", "[::ffff:127.0.0.1]"}}, "Local | endpoint is not a loopback address"},
      {"port too large", {{"endpoint_port", 70000}}, "Local | unreadable node.endpoint"},
      {"negative port", {{"endpoint_port", -1}}, "Local | unreadable node.endpoint"},
      {"port as text", {{"endpoint_port", "5010"}}, "Local | unreadable node.endpoint"},
      {"port as float", {{"endpoint_port", 5010.5}}, "Local | unreadable node.endpoint"},
      {"host not text", {{"endpoint_host", 127}}, "Local | unreadable node.endpoint"},
      {"not JSON", {{"endpoint_raw", "127.0.0.1:5010"}}, "Local | unreadable node.endpoint"},
      {"empty file", {{"endpoint_raw", ""}}, "Local | unreadable node.endpoint"},
      {"not an object", {{"endpoint_raw", "[\"127.0.0.1\",5010]"}}, "Local | unreadable node.endpoint"},
  };
  bool v6 = ipv6_loopback_available();
  for (const auto& row : rows) {
    if (!v6 && row.run.value("listen", "") == "::1") continue;
    fake_node::TempHome home;
    home.scenario({{"run", row.run}});
    fake_node::Helper helper(home.path());
    auto before = home.requests().size();
    EXPECT_EQ(outcome(quarn::node_call(config_for(home), "ping", json::object(), 2s)), row.expected) << row.name;
    // A refused endpoint never reaches the helper.
    EXPECT_EQ(home.requests().size() - before, row.expected.starts_with("ok") ? 1u : 0u) << row.name;
  }
}

TEST(NodeCall, AFixedPortIsReached) {
  // Binding to port 0 makes the system pick a free port, and getsockname reads back which one. The
  // probe is closed before the helper starts, because the helper has to bind the same port. It
  // never listened or connected, so closing it leaves no lingering connection on the port.
  int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&a), &len);
  int port = ntohs(a.sin_port);
  ::close(probe);

  fake_node::TempHome home;
  home.scenario({{"run", {{"port", port}}}});
  fake_node::Helper helper(home.path());
  EXPECT_EQ(helper.port(), port);
  // Compared as text, so the file must hold these two members in this order, without spaces or a
  // line end.
  EXPECT_EQ(home.read("node.endpoint"), R"({"host":"127.0.0.1","port":)" + std::to_string(port) + "}");
  EXPECT_EQ(outcome(quarn::node_call(config_for(home), "ping", {}, 2s)), R"(ok {"pong":true})");
}

TEST(NodeCall, OnlyTheAllowedOperationsAreSent) {
  fake_node::TempHome home;
  // No helper at all: the name is refused before anything is read.
  for (std::string op : {"shell.exec", "", "Ping", "status ", "coder.keys\n"})
    EXPECT_EQ(outcome(quarn::node_call(config_for(home), op, {}, 1s)), "Local | operation not allowed: " + op);
  // Pins the size of the list: adding or removing an allowed operation means changing this number
  // too.
  EXPECT_EQ(quarn::allowed_ops.size(), 21u);
  // "ping" passes the name check and fails at the next step, as there is no endpoint file. The
  // refused names above differ from it in being unknown, empty, or off by case or trailing white
  // space, so names are matched exactly.
  EXPECT_EQ(outcome(quarn::node_call(config_for(home), "ping", {}, 1s)),
            "NotRunning | The Quarn AI helper is not running.");
}

TEST(NodeCall, RequestLinesHaveTheExactByteForm) {
  fake_node::TempHome home;
  // A fixed token text lets the expected lines be written out in full.
  home.scenario({{"run", {{"token_text", "tok-1"}}}});
  fake_node::Helper helper(home.path());
  ASSERT_EQ(helper.token(), "tok-1");
  auto cfg = config_for(home);

  // Parameters that are not an object are dropped, so an array, text, null and a number all give
  // the same bare line. Members of an object are merged with the request's own and sorted by byte
  // value: "Alpha" comes before "id" because capitals sort below small letters, "_" (0x5F) before
  // "b" (0x62), and "é", which starts with 0xC3, after "token".
  struct Row {
    std::string op;
    json params;
    std::string line;  // with ID for the id
  } rows[] = {
      {"status", {{"fresh", false}}, R"({"fresh":false,"id":ID,"op":"status","token":"tok-1"})"},
      {"ping", json::array({1, 2}), R"({"id":ID,"op":"ping","token":"tok-1"})"},
      {"ping", "text", R"({"id":ID,"op":"ping","token":"tok-1"})"},
      {"ping", nullptr, R"({"id":ID,"op":"ping","token":"tok-1"})"},
      {"ping", 42, R"({"id":ID,"op":"ping","token":"tok-1"})"},
      // "op", "id" and "token" of the parameters are replaced by the real ones.
      {"ping",
       {{"op", "shell.exec"}, {"id", 99}, {"token", "mine"}, {"zeta", 1}, {"Alpha", 2}},
       R"({"Alpha":2,"id":ID,"op":"ping","token":"tok-1","zeta":1})"},
      // Nested members sorted too; text written as UTF-8 with JSON escapes; names in byte order.
      {"apps.untrust",
       {{"b", {{"z", json::array({{{"y", 1}, {"x", "é\n\"/"}}})}, {"a", nullptr}}}, {"é", 1}, {"_", true}},
       R"({"_":true,"b":{"a":null,"z":[{"x":"é\n\"/","y":1}]},"id":ID,"op":"apps.untrust","token":"tok-1","é":1})"},
      {"factory.bridge",
       {{"origins", {"quarn-app://localhost"}}},
       R"({"id":ID,"op":"factory.bridge","origins":["quarn-app://localhost"],"token":"tok-1"})"},
  };
  for (const auto& row : rows) ASSERT_TRUE(quarn::node_call(cfg, row.op, row.params, 2s)) << row.line;

  auto lines = home.request_lines();
  ASSERT_EQ(lines.size(), std::size(rows));
  // The id counter belongs to the process and earlier tests may have moved it, so the first id is
  // taken from the log and not assumed to be 1.
  std::uint64_t first = id_of(lines[0]);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string expected = rows[i].line;
    // The search is case-sensitive, so it passes over the member name "id" and finds the
    // placeholder. If the first id is 12, the row at index 2 expects 14.
    expected.replace(expected.find("ID"), 2, std::to_string(first + i));  // one id per request, in order
    EXPECT_EQ(lines[i], expected + "\n");
  }
}

// A token file that is absent, empty or blank counts as no token in all three cases. The caller's
// "token" is then left in the request, but the caller's "id" is still replaced by the counter's
// number.
TEST(NodeCall, WithoutAControlTokenNoTokenIsSentAndTheCallersOneStays) {
  for (std::string mode : {"absent", "empty", "blank"}) {
    fake_node::TempHome home;
    home.scenario({{"run", {{"token", mode}}}});
    fake_node::Helper helper(home.path());
    auto cfg = config_for(home);
    ASSERT_TRUE(quarn::node_call(cfg, "ping", {}, 2s)) << mode;
    ASSERT_TRUE(quarn::node_call(cfg, "ping", {{"token", "mine"}, {"id", "x"}}, 2s)) << mode;
    auto lines = home.request_lines();
    ASSERT_EQ(lines.size(), 2u);
    auto id = id_of(lines[0]);
    EXPECT_EQ(lines[0], R"({"id":)" + std::to_string(id) +
                            R"(,"op":"ping"})"
                            "\n")
        << mode;
    EXPECT_EQ(lines[1], R"({"id":)" + std::to_string(id + 1) +
                            R"(,"op":"ping","token":"mine"})"
                            "\n")
        << mode;
  }
}

TEST(NodeCall, TheTokenIsReadAfreshAndAWrongOneIsRefused) {
  fake_node::TempHome home;
  // The same config serves both helpers below, so a port or token remembered from the first one
  // would make the last call fail.
  auto cfg = config_for(home);
  {
    fake_node::Helper helper(home.path());
    EXPECT_TRUE(quarn::node_call(cfg, "ping", {}, 2s));
    home.write("control.token", "  not-the-token \n");
    EXPECT_EQ(outcome(quarn::node_call(cfg, "ping", {}, 2s)), "Failed | bad token");
    helper.kill();
  }
  // A restarted helper on another port with another token is reached at the next call.
  fake_node::Helper again(home.path());
  EXPECT_EQ(outcome(quarn::node_call(cfg, "ping", {}, 2s)), R"(ok {"pong":true})");
  EXPECT_EQ(json::parse(home.request_lines().back()).value("token", ""), again.token());
}

TEST(NodeCall, AnswerForms) {
  fake_node::TempHome home;
  fake_node::Helper helper(home.path());
  auto cfg = config_for(home);
  // Success needs "ok" to be the boolean true; "true" as text and 1 are failures. A failure takes
  // its text from "error" if that is text, else "request failed", and a "code" that is text turns
  // it into Coded. A line that is not valid JSON is Local, and so are 200,000 nested brackets,
  // which a recursive parser without a depth limit could answer with a stack overflow. Bytes that
  // are not UTF-8 are reported separately, as EILSEQ.
  struct Row {
    json knobs;  // for the operation "status"
    std::string expected;
  } rows[] = {
      {{{"raw_reply", "{\"ok\":\"true\"}\n"}}, "Failed | request failed"},
      {{{"raw_reply", "{\"ok\":true}\n"}}, "ok null"},
      {{{"raw_reply", "{\"ok\":1,\"result\":2}\n"}}, "Failed | request failed"},
      {{{"raw_reply", "{\"ok\":false,\"error\":\"nope\",\"code\":\"proof_required\"}\n"}},
       "Coded proof_required | nope"},
      {{{"raw_reply", "{\"ok\":false,\"error\":\"nope\"}\n"}}, "Failed | nope"},
      {{{"raw_reply", "{\"ok\":false,\"error\":5,\"code\":7}\n"}}, "Failed | request failed"},
      {{{"raw_reply", "{\"ok\":false,\"code\":\"x\"}\n"}}, "Coded x | request failed"},
      {{{"raw_reply", "[true]\n"}}, "Failed | request failed"},
      {{{"raw_reply", " \t{\"ok\":true,\"result\":5} \r\n"}}, "ok 5"},
      {{{"raw_reply", "{\"ok\":true,\"result\":[1,2]}"}}, "ok [1,2]"},  // no line end: the stream's end counts
      {{{"raw_reply", "{\"ok\":true,\"result\":1}\n{\"ok\":false}\nmore"}}, "ok 1"},  // only the first line counts
      {{{"error", "disk full"}}, "Failed | disk full"},
      {{{"error", "no"}, {"code", "proof_required"}}, "Coded proof_required | no"},
      {{{"raw_reply", "not json\n"}}, "Local | The Quarn AI helper sent an unreadable answer."},
      {{{"raw_reply", "{\"ok\":true\n"}}, "Local | The Quarn AI helper sent an unreadable answer."},
      {{{"raw_reply", "\n"}}, "Local | The Quarn AI helper sent an unreadable answer."},
      {{{"close_without_reply", true}}, "Local | The Quarn AI helper sent an unreadable answer."},
      {{{"raw_reply", std::string(200'000, '[') + std::string(200'000, ']') + "\n"}},
       "Local | The Quarn AI helper sent an unreadable answer."},
      {{{"raw_reply_hex", hex("{\"ok\":true,\"result\":\"\xff\xfe\"}\n")}},
       "Local | local API: " + std::generic_category().message(EILSEQ)},
  };
  for (const auto& row : rows) {
    home.scenario({{"ops", {{"status", row.knobs}}}});
    EXPECT_EQ(outcome(quarn::node_call(cfg, "status", {{"fresh", false}}, 2s)), row.expected) << row.knobs.dump();
  }
}

TEST(NodeCall, ASlowHelperHitsTheTimeLimit) {
  fake_node::TempHome home;
  home.scenario({{"run", {{"ignore_ping", true}}},
                 {"ops", {{"status", {{"delay_ms", 5000}}}, {"activity", {{"delay_ms", 50}}}}}});
  fake_node::Helper helper(home.path());
  auto cfg = config_for(home);
  // The wording is taken from the system's own message for the error number, so the test does not
  // depend on one C library's text.
  const std::string timed_out = "Local | local API: " + std::generic_category().message(ETIMEDOUT);
  for (std::string op : {"status", "ping"}) {  // answering late, and never answering
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(outcome(quarn::node_call(cfg, op, {}, 300ms)), timed_out) << op;
    auto took = std::chrono::steady_clock::now() - start;
    // The lower bound shows that the limit was really waited out and the call did not give up
    // early.
    EXPECT_GE(took, 300ms) << op;
    EXPECT_LT(took, 4s) << op;  // well before the helper's 5 s delay
  }
  // An answer inside the limit is fine.
  EXPECT_TRUE(quarn::node_call(cfg, "activity", {}, 2s));
  // A limit of zero would mean no limit at all to a socket: refused before sending. Only
  // "activity" lines are counted: the helper may still be logging the late ones above.
  auto activity_requests = [&] {
    return std::ranges::count_if(home.requests(), [](const auto& r) { return r.value("raw", "").find("\"activity\"") != std::string::npos; });
  };
  auto before = activity_requests();
  EXPECT_EQ(outcome(quarn::node_call(cfg, "activity", {}, 0ms)),
            "Local | local API: " + std::generic_category().message(EINVAL));
  EXPECT_EQ(activity_requests(), before);
}

TEST(NodeCall, AnOverLongLineIsAnErrorNeitherACrashNorAHang) {
  fake_node::TempHome home;
  // 24 << 20 is 25,165,824 bytes, or 24 MiB, sent for a single answer. The call has to stop with
  // EMSGSIZE before it has stored an endless line, and the 8 s bound below lies under the 10 s
  // limit, so the size ends the call and not the clock.
  home.scenario({{"ops", {{"status", {{"flood_bytes", 24 << 20}}}}}});
  fake_node::Helper helper(home.path());
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(outcome(quarn::node_call(config_for(home), "status", {}, 10s)),
            "Local | local API: " + std::generic_category().message(EMSGSIZE));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
  // The helper is still there for the next call.
  EXPECT_TRUE(quarn::node_call(config_for(home), "ping", {}, 2s));
}

TEST(NodeCall, ADeadHelperIsNotRunning) {
  const std::string not_running = "NotRunning | The Quarn AI helper is not running.";
  fake_node::TempHome home;
  auto cfg = config_for(home);
  {
    fake_node::Helper helper(home.path());
    ASSERT_TRUE(quarn::node_call(cfg, "ping", {}, 2s));
    helper.kill();  // a crash: node.endpoint stays behind, nobody listens
  }
  ASSERT_TRUE(home.exists("node.endpoint"));
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(outcome(quarn::node_call(cfg, "ping", {}, 10s)), not_running);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);  // refused at once, no waiting for an answer

  // No endpoint file, a folder in its place, or no home at all.
  std::filesystem::remove(home.file("node.endpoint"));
  EXPECT_EQ(outcome(quarn::node_call(cfg, "ping", {}, 2s)), not_running);
  // Bytes that are not UTF-8 make the file count as one that could not be read, which means not
  // running. This differs from readable text that is not valid JSON, which EndpointForms expects
  // as "unreadable node.endpoint".
  home.write("node.endpoint", "{\"host\":\"127.0.0.1\",\"port\":1,\"x\":\"\xff\"}");  // not text
  EXPECT_EQ(outcome(quarn::node_call(cfg, "ping", {}, 2s)), not_running);
  std::filesystem::remove(home.file("node.endpoint"));
  std::filesystem::create_directory(home.file("node.endpoint"));
  EXPECT_EQ(outcome(quarn::node_call(cfg, "ping", {}, 2s)), not_running);
  // The home folder itself is absent here; the call reports the same state and does not surface a
  // file error.
  auto missing = NodeConfig::with_api_base(home.file("no-such-folder"), kApi);
  EXPECT_EQ(outcome(quarn::node_call(missing, "status", {}, 2s)), not_running);
}

TEST(NodeCall, ConcurrentCallsEachGetTheirOwnConnectionAndId) {
  fake_node::TempHome home;
  fake_node::Helper helper(home.path());
  auto cfg = config_for(home);
  // The threads count failures in an atomic and the main thread checks the total after joining
  // them, so the count is final when it is read.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i)
        if (!quarn::node_call(cfg, "ping", {}, 5s)) ++failures;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  std::set<std::uint64_t> ids, conns;
  for (const auto& r : home.requests()) {
    ids.insert(id_of(r.at("raw")));
    conns.insert(r.at("conn").get<std::uint64_t>());
  }
  EXPECT_EQ(ids.size(), 80u);
  EXPECT_EQ(conns.size(), 80u);
  // The set is sorted, so this is the highest id minus the lowest. With 80 distinct ids, a span of
  // 79 leaves no room for a gap: ids 5 to 84 would pass, while 5 to 85 with one missing would give
  // 80.
  EXPECT_EQ(*ids.rbegin() - *ids.begin(), 79u);  // no id skipped or repeated
}

// --- coding operations ---------------------------------------------------------------------

TEST(CoderNodeCall, MapsUnknownOperationsToAnUpdateRequest) {
  fake_node::TempHome home;
  auto cfg = config_for(home);
  // The error here is plain text and not a NodeError; a helper that is not running keeps its usual
  // sentence and is not turned into the update request.
  EXPECT_EQ(quarn::coder_node_call(cfg, "coder.keys", {}, 1s).error(), "The Quarn AI helper is not running.");

  // The disabled operations are answered as unknown, as by a helper that lacks them. The
  // coder.clear_key entry puts the same phrase in the middle of a longer error and adds a code,
  // and the mapping must still apply. The error for coder.check lacks the phrase and must come
  // through unchanged.
  home.scenario({{"disabled_ops", {"coder.keys", "factory.bridge"}},
                 {"ops",
                  {{"coder.check", {{"error", "invalid key for codex"}}},
                   {"coder.clear_key", {{"error", "helper says: unknown op coder.clear_key"}, {"code", "x"}}}}}});
  fake_node::Helper helper(home.path());
  struct Row {
    const char* op;
    json params;
    std::string expected;  // "ok <json>" or the error text
  } rows[] = {
      {"coder.keys", {}, std::string(quarn::kUpdateForApiKeys)},
      {"factory.bridge", {{"origins", {"quarn-app://localhost"}}}, std::string(quarn::kUpdateForApiKeys)},
      {"coder.clear_key", {{"agent", "codex"}}, std::string(quarn::kUpdateForApiKeys)},  // anywhere in the text
      {"coder.check", {{"agent", "codex"}}, "invalid key for codex"},
      {"coder.set_key", {{"agent", "codex"}, {"key", "sk-test"}}, "ok {}"},
  };
  for (const auto& row : rows) {
    auto r = quarn::coder_node_call(cfg, row.op, row.params, 2s);
    EXPECT_EQ(r ? "ok " + r->dump() : r.error(), row.expected) << row.op;
  }
}

// --- home files ----------------------------------------------------------------------------

TEST(HomeFiles, PairingStateFollowsTheHelpersFiles) {
  fake_node::TempHome home;
  auto cfg = config_for(home);
  EXPECT_FALSE(quarn::is_paired(cfg));
  EXPECT_EQ(quarn::node_device_id(cfg), std::nullopt);

  // The stand-in's login writes paired.json, tokens.json and config.json as the helper does.
  auto login = fake_node::run(home.path(),
                              {"login", "--json", "--api", std::string(kApi) + "//", "--edge", "e", "--name", "PC"});
  ASSERT_EQ(login.code, 0) << login.err;
  EXPECT_TRUE(quarn::is_paired(cfg));  // "api_url" with extra trailing slashes is the same API
  EXPECT_FALSE(quarn::paired_elsewhere(cfg));
  EXPECT_EQ(quarn::node_device_id(cfg), "dev-1");

  // The address in config.json loses its trailing slashes and is then compared with the config's
  // base. A missing file, broken JSON, a value that is not text and one made of slashes alone all
  // stand for the production API, so they count as elsewhere for kApi but not for the production
  // base. Without a base there is nothing to compare, and the result is false.
  struct Row {
    std::optional<std::string> config_json;  // none: no file
    std::optional<std::string> api_base;
    bool elsewhere;
  } rows[] = {
      {R"({"api_url":"https://other.example.test"})", kApi, true},
      {R"({"api_url":"https://api.example.test/"})", kApi, false},
      {R"({"api_url":"https://API.example.test"})", kApi, true},  // exact byte comparison
      {R"({"api_url":"https://other.example.test"})", std::nullopt, false},
      {std::nullopt, kApi, true},  // no file: the production API
      {std::nullopt, std::string(quarn::kProductionApiBase), false},
      {"not json", std::string(quarn::kProductionApiBase), false},
      {R"({"api_url":"///"})", std::string(quarn::kProductionApiBase), false},
      {R"({"api_url":42})", std::string(quarn::kProductionApiBase), false},
      {R"(["https://api.example.test"])", kApi, true},
  };
  for (const auto& row : rows) {
    // Removed first so that a row without a config really has no file and does not inherit the
    // previous row's.
    std::filesystem::remove(home.file("config.json"));
    if (row.config_json) home.write("config.json", *row.config_json);
    auto c = NodeConfig::with_api_base(home.path(), row.api_base);
    EXPECT_EQ(quarn::paired_elsewhere(c), row.elsewhere) << row.config_json.value_or("(none)");
    // The pairing files from the login above stay in place through all rows, so is_paired changes
    // here with the API comparison alone.
    EXPECT_EQ(quarn::is_paired(c), !row.elsewhere) << row.config_json.value_or("(none)");
  }
}

TEST(HomeFiles, ExistsMeansARegularFile) {
  fake_node::TempHome home;
  // There is no config.json in this home, which stands for the production API. With another base,
  // is_paired would be false for that reason and the checks on folders and files would prove
  // nothing.
  auto cfg = NodeConfig::with_api_base(home.path(), std::string(quarn::kProductionApiBase));
  std::filesystem::create_directory(home.file("tokens.json"));
  std::filesystem::create_directory(home.file("revoked.json"));
  std::filesystem::create_directory(home.file("setup-done"));
  EXPECT_FALSE(quarn::is_paired(cfg));
  EXPECT_FALSE(quarn::is_revoked(cfg));
  EXPECT_FALSE(quarn::is_setup_done(cfg));
  EXPECT_TRUE(quarn::mark_setup_done(cfg));  // the folder is in the way: the error comes back

  home.write("paired.json", R"({"deviceId":""})");
  // An existing file is enough for pairing, even with an empty device id inside.
  EXPECT_TRUE(quarn::is_paired(cfg));
  // The device id: paired.json first, tokens.json second, only non-empty text counts.
  std::filesystem::remove(home.file("tokens.json"));
  // paired.json still holds an empty id at this point, so the lookup moves on to this file.
  home.write("tokens.json", R"({"deviceId":"dev-from-tokens"})");
  EXPECT_EQ(quarn::node_device_id(cfg), "dev-from-tokens");
  home.write("paired.json", R"({"deviceId":"dev-from-paired"})");
  EXPECT_EQ(quarn::node_device_id(cfg), "dev-from-paired");
  // A number is not accepted as an id, and the cut-off tokens.json below cannot be parsed, so both
  // sources fail without an exception.
  home.write("paired.json", R"({"deviceId":7})");
  home.write("tokens.json", "{");
  EXPECT_EQ(quarn::node_device_id(cfg), std::nullopt);

  std::filesystem::remove(home.file("revoked.json"));
  home.write("revoked.json", "anything");
  EXPECT_TRUE(quarn::is_revoked(cfg));
  quarn::clear_revoked(cfg);
  EXPECT_FALSE(quarn::is_revoked(cfg));
  quarn::clear_revoked(cfg);  // already gone: ignored

  EXPECT_EQ(quarn::read_link_file(cfg), std::nullopt);
  // Valid JSON, but not an object, so it is treated like a missing link file.
  home.write("link.json", R"(["connected"])");
  EXPECT_EQ(quarn::read_link_file(cfg), std::nullopt);
  home.write("link.json", R"({"state":"backoff","next_retry_s":4})");
  EXPECT_EQ(quarn::read_link_file(cfg), json({{"state", "backoff"}, {"next_retry_s", 4}}));
}

TEST(HomeFiles, MarkersAreWrittenOnceAndCreateTheHome) {
  fake_node::TempHome root;
  // Three folder levels are missing here, so writing the marker has to create the whole path.
  auto cfg = NodeConfig::with_api_base(root.file("a") / "b" / "home", kApi);
  EXPECT_FALSE(quarn::is_setup_done(cfg));
  // The result is an error, so false means success. mark_autostart_set below is the other way
  // round: it returns true when this call wrote the marker.
  EXPECT_FALSE(quarn::mark_setup_done(cfg));
  EXPECT_TRUE(quarn::is_setup_done(cfg));
  EXPECT_EQ(fake_node::read_text(cfg.home / "setup-done"), "1\n");
  // Different content makes a second write visible: if the marker were written again, "kept" would
  // turn back into "1".
  fake_node::write_text(cfg.home / "setup-done", "kept");
  EXPECT_FALSE(quarn::mark_setup_done(cfg));
  EXPECT_EQ(fake_node::read_text(cfg.home / "setup-done"), "kept");

  auto other = NodeConfig::with_api_base(root.file("c") / "home", kApi);
  EXPECT_TRUE(quarn::mark_autostart_set(other));  // written by this call
  EXPECT_EQ(fake_node::read_text(other.home / "autostart-set"), "1\n");
  EXPECT_FALSE(quarn::mark_autostart_set(other));  // already there
}

// --- the writers and files the helper integration shares -----------------------------------

TEST(Writers, GenericMapsAreSortedAndRecordsKeepTheirOrder) {
  // Sorting goes by byte value and reaches objects inside arrays: "B" (0x42) comes before "a"
  // (0x61), "é" comes last, and "y" precedes "z" inside "d".
  json generic = json::parse(R"({"b":1,"a":{"d":[{"z":1,"y":2}],"c":null},"B":0,"é":"x\u0001"})");
  EXPECT_EQ(quarn::util::write_compact(generic), R"({"B":0,"a":{"c":null,"d":[{"y":2,"z":1}]},"b":1,"é":"x\u0001"})");
  // ordered_json keeps the order of insertion, so the order of these assignments is the order in
  // the output.
  nlohmann::ordered_json record;
  record["helper"] = "running";
  record["paired"] = true;
  record["approvals"] = 0;
  EXPECT_EQ(quarn::util::write_record(record), R"({"helper":"running","paired":true,"approvals":0})");
  // Time stamps in the shortest form that reads back exactly.
  EXPECT_EQ(quarn::util::write_compact({{"reason", "app_quit"}, {"at", 1700000000.125}}),
            R"({"at":1700000000.125,"reason":"app_quit"})");
  EXPECT_EQ(quarn::util::write_compact(0.1), "0.1");
  // Invalid UTF-8 never throws out of a writer.
  EXPECT_EQ(quarn::util::write_compact(std::string("a\xff")), "\"a\xEF\xBF\xBD\"");
  EXPECT_EQ(quarn::util::write_pretty({{"b", 1}, {"a", {{"y", true}}}}),
            "{\n  \"a\": {\n    \"y\": true\n  },\n  \"b\": 1\n}");
}

TEST(Writers, ParsingRefusesTrailingTextAndDeepNesting) {
  EXPECT_EQ(quarn::util::parse_json(R"({"a":[1]})"), json({{"a", {1}}}));
  EXPECT_EQ(quarn::util::parse_json("{} {}"), std::nullopt);
  EXPECT_EQ(quarn::util::parse_json(""), std::nullopt);
  // The last argument is the deepest nesting allowed: three brackets pass a limit of 3, and the
  // four on the next line do not.
  EXPECT_EQ(quarn::util::parse_json(std::string(3, '[') + std::string(3, ']'), 3), json::parse("[[[]]]"));
  EXPECT_EQ(quarn::util::parse_json(std::string(4, '[') + std::string(4, ']'), 3), std::nullopt);
  // Just the outer array counts towards the limit of 1. The escaped quote must not end the text
  // early, or the braces after it would be counted as nesting.
  EXPECT_EQ(quarn::util::parse_json(R"(["[[[[\"{{{{"])", 1), json({"[[[[\"{{{{"}));  // brackets in text do not count
}

TEST(Utf8, ValidityAndCharacterLimits) {
  for (std::string ok : {"", "plain", "é", "\xF0\x9F\x98\x80", "\xEF\xBF\xBF"})
    EXPECT_TRUE(quarn::util::is_valid_utf8(ok)) << ok;
  // In order: a byte that never occurs in UTF-8, an overlong form, a surrogate, a value above
  // U+10FFFF, a sequence cut short, and a continuation byte with nothing before it.
  for (std::string bad : {"\xff", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "a\x80"})
    EXPECT_FALSE(quarn::util::is_valid_utf8(bad));
  // The limit counts code points and not bytes. The six kept here take 10 bytes, two for "é" and
  // four for the last one, and the cut never falls inside a character.
  EXPECT_EQ(quarn::util::take_chars("héllo\xF0\x9F\x98\x80!", 6), "héllo\xF0\x9F\x98\x80");
  EXPECT_EQ(quarn::util::take_chars("ab", 5), "ab");
  EXPECT_EQ(quarn::util::count_chars("é\xF0\x9F\x98\x80"), 2u);
}

TEST(AtomicWrite, WritesBesideTheTargetAndRenames) {
  fake_node::TempHome dir;
  auto target = dir.file("server.json");
  // The process id keeps two processes from choosing the same temporary name, and the counter does
  // so for two writes in one process. The declarators are evaluated left to right, so b's number
  // is exactly one above a's.
  auto a = quarn::util::temp_sibling(target), b = quarn::util::temp_sibling(target);
  std::string prefix = "server.tmp" + std::to_string(::getpid()) + "-";
  ASSERT_TRUE(a.filename().string().starts_with(prefix)) << a;
  EXPECT_EQ(std::stoull(b.filename().string().substr(prefix.size())),
            std::stoull(a.filename().string().substr(prefix.size())) + 1);
  // The temporary file must share the target's folder, because a rename replaces a file in one
  // step only within one file system.
  EXPECT_EQ(quarn::util::temp_sibling(dir.file("setup-done")).parent_path(), dir.path());

  // The return value is an error, so false means the write succeeded.
  EXPECT_FALSE(quarn::util::write_file_atomically(target, "first"));
  EXPECT_FALSE(quarn::util::write_file_atomically(target, "second"));
  EXPECT_EQ(dir.read("server.json"), "second");
  // The third argument names the temporary file to use in place of a generated one.
  EXPECT_FALSE(quarn::util::write_file_atomically(dir.file("config.json"), "{}", dir.file("config.json.tmp")));
  EXPECT_EQ(dir.read("config.json"), "{}");

  // A failure leaves the target as it was and no temporary file behind.
  std::filesystem::create_directory(dir.file("taken.json"));
  std::filesystem::create_directory(dir.file("taken.json") / "inside");
  // A file cannot be renamed over a folder, so this fails in the last step, when the temporary
  // file already exists and has to be removed. In the next call the parent folder is missing, so
  // no temporary file can be created at all.
  EXPECT_TRUE(quarn::util::write_file_atomically(dir.file("taken.json"), "x"));
  EXPECT_TRUE(quarn::util::write_file_atomically(dir.file("missing") / "a.json", "x"));
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  // A directory iterator gives no fixed order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"config.json", "server.json", "taken.json"}));
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("taken.json") / "inside"));
}

TEST(ManualClock, SleepsMoveTimeOrWaitForIt) {
  quarn::util::ManualClock clock;  // auto-advance: a sleep returns at once with its time passed
  auto t0 = clock.now();
  auto w0 = clock.wall_now();
  clock.sleep_for(60s);
  EXPECT_EQ(clock.now() - t0, 60s);
  EXPECT_EQ(clock.wall_now() - w0, 60s);
  EXPECT_EQ(clock.slept(), 60s);

  clock.set_auto_advance(false);  // now a sleeper waits until another thread moves time
  std::atomic<bool> woke{false};
  std::thread sleeper([&] {
    clock.sleep_for(2s);
    woke = true;
  });
  while (clock.sleepers() == 0) std::this_thread::sleep_for(1ms);
  // Time may move only once the sleeper is registered, which the loop above waits for. If the
  // clock advanced earlier, the 2 s would be counted from the later time, the two steps of 1 s
  // would not be enough, and the join would hang.
  clock.advance(1s);
  // Real time, which gives a sleeper woken too early the chance to set the flag before it is
  // checked.
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(woke);
  clock.advance(1s);
  sleeper.join();
  EXPECT_TRUE(woke);
}
