// The chosen server: address rules, the record's JSON forms, "server.json" at start, the
// policy and the run-time capability, discovery against a loopback server, and choosing.
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <map>

#include "framework/acl.h"
#include "framework/app.h"
#include "framework/csp.h"
#include "framework/log.h"
#include "framework/protocol.h"
#include "lib/context.h"
#include "lib/dispatcher.h"
#include "server.h"
#include "state.h"
#include "support/http_server.h"
#include "util/files.h"

namespace fs = std::filesystem;
using nlohmann::json;
using quarn::ServerChoice;
using testing_support::HttpExchange;
using testing_support::HttpRequest;
using testing_support::HttpServer;

namespace {

// Names the folder under the data root. DataRoot::folder() and the calls to load_saved_server and
// server_choose must use the same id, or the tests would write one server.json and the code would
// read another.
const std::string kId = "dev.ferolt.desktop";

// Wraps a fixed map as the environment, so no test depends on the variables of the machine it runs
// on. The lambda holds its own copy of the map and may outlive the argument. A name mapped to ""
// comes back as a set but empty variable, while an absent name gives nullopt; the tests for
// FEROLT_ENV need that difference.
quarn::EnvLookup vars(std::map<std::string, std::string> m) {
  return [m](const char* name) -> std::optional<std::string> {
    auto it = m.find(name);
    if (it == m.end()) return std::nullopt;
    return it->second;
  };
}

// An unreadable or absent file gives "<missing>" rather than "", so a comparison can tell an empty
// file from none at all.
std::string read(const fs::path& p) { return quarn::util::read_file(p).value_or("<missing>"); }

// A private data root for one test: XDG_DATA_HOME points into a fresh folder.
struct DataRoot {
  fs::path root;
  DataRoot() {
    // The process id keeps test programs running at the same time apart, and the counter keeps
    // several DataRoots within one process apart. The remove_all that follows clears what an
    // earlier run with the same process id may have left.
    root = fs::temp_directory_path() / ("server-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
    fs::remove_all(root);
    fs::create_directories(root);
    // The 1 replaces a value that is already set. The destructor deletes the folder but does not
    // restore the variable, so a test that touches saved files needs a DataRoot of its own.
    setenv("XDG_DATA_HOME", root.c_str(), 1);
  }
  ~DataRoot() { fs::remove_all(root); }
  fs::path folder() const { return root / kId; }
  fs::path file() const { return folder() / "server.json"; }
  // The folder comes first because an ofstream does not create missing directories. Binary mode
  // and the string_view keep odd bytes, NUL included, as given. The stream is a temporary, closed
  // at the end of its statement, so the text is on file before a loader looks.
  void write(std::string_view text) const {
    fs::create_directories(folder());
    std::ofstream(file(), std::ios::binary) << text;
  }
  static int& counter() {
    static int n = 0;
    return n;
  }
};

// Records of the log target the server module writes to.
struct LogCapture {
  // The buffer holds the latest 64 records and drops older ones, which is plenty for checks that
  // expect no output at all.
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
  std::shared_ptr<spdlog::logger> logger = fw::log::target("quarn_desktop_lib");
  LogCapture() { logger->sinks().push_back(sink); }
  // Takes off whichever sink is last, so captures must end in the reverse order of their start,
  // and nothing else may add a sink to this logger and leave it there while one is alive.
  ~LogCapture() { logger->sinks().pop_back(); }
  std::string text() const {
    std::string all;
    for (const auto& l : sink->last_formatted()) all += l;
    return all;
  }
};

// Values in field order: origin, API, edge, web. Three of them share the host srv.example and one
// is on edge.srv.example, so four URLs make two distinct origins.
const ServerChoice kHttps{"https://srv.example", "https://srv.example/api", "https://edge.srv.example",
                          "https://srv.example"};

}  // namespace

// --- address rules -----------------------------------------------------------------------------

TEST(ServerUrl, CheckAndOrigin) {
  // One address judged by both functions. parse_origin is the stricter one: in this table it
  // accepts nothing that check_server_url refuses.
  struct Case {
    std::string text;
    bool url;     // passes check_server_url
    bool origin;  // passes parse_origin
  };
  // Where the two columns differ, the address has a path, even if only "/". The private 172 block
  // runs from 172.16 to 172.31, hence the rows on both sides of 172.32. "notquarn.ai" passes and
  // "api.quarn.ai" does not, so the domain has to match at a dot and not merely as the end of the
  // text.
  const Case cases[] = {
      {"https://srv.example", true, true},
      {"https://srv.example/", true, false},
      {"https://srv.example/api/v1", true, false},
      {"https://srv.example:8443", true, true},
      {"https://srv.example:443", false, false},  // the parser would drop the port
      {"HTTPS://srv.example", false, false},      // ... lower the scheme
      {"https://Srv.Example", false, false},      // ... and the host
      {"https://srv.example/a/../b", false, false},
      {"http://srv.example", false, false},  // http only on loopback or private addresses
      {"http://192.168.1.20:8080", true, true},
      {"http://10.0.0.1", true, true},
      {"http://172.16.0.1", true, true},
      {"http://172.31.255.1", true, true},
      {"http://172.32.0.1", false, false},
      {"http://localhost:3000", true, true},
      {"http://app.localhost:3000", true, true},
      {"http://127.0.0.2:3000", true, true},
      {"http://[::1]:3000", true, true},
      {"http://[fd00::1]:3000", true, true},
      {"http://[fe80::1]", true, true},
      {"http://[2001:db8::1]", false, false},
      {"https://quarn.ai", false, false},  // the maker's own servers come built in
      {"https://api.quarn.ai", false, false},
      {"https://quarn.ai.", false, false},
      {"https://notquarn.ai", true, true},
      {"https://user@srv.example", false, false},
      {"https://srv.example/a%20b", false, false},
      {"https://srv.example/?q", false, false},
      {"https://srv.example/#x", false, false},
      {"https://srv.example/a;b", false, false},
      {"https://srv.example/a,b", false, false},
      {"https://srv.example/a'b", false, false},
      {"https://srv.example/a*b", false, false},
      {"https://srv.example/a\\b", false, false},
      {"https://srv.example/a b", false, false},
      {"https://bücher.example", false, false},
      {"ftp://srv.example", false, false},
      {"srv.example", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quarn::check_server_url(c.text).has_value(), c.url) << c.text;
    EXPECT_EQ(quarn::parse_origin(c.text).has_value(), c.origin) << c.text;
  }
  // The length rule: 300 bytes pass, 301 do not.
  std::string base = "https://srv.example/";
  // The base is 20 bytes long, so 280 letters bring it to exactly 300 and 281 letters to 301.
  EXPECT_TRUE(quarn::check_server_url(base + std::string(300 - base.size(), 'a')));
  EXPECT_FALSE(quarn::check_server_url(base + std::string(301 - base.size(), 'a')));
}

TEST(ServerChoice, Validation) {
  struct Case {
    ServerChoice c;
    bool valid;
    const char* why;
  };
  const Case cases[] = {
      {kHttps, true, "https throughout, API on a path, edge on another host"},
      {{"https://srv.example/", "https://srv.example", "https://srv.example", "https://srv.example"}, false,
       "origin with a trailing slash"},
      {{"https://srv.example", "http://192.168.1.20/api", "https://srv.example", "https://srv.example"}, false,
       "http URL under an https origin"},
      {{"https://srv.example", "https://localhost/api", "https://srv.example", "https://srv.example"}, false,
       "public origin pointing at this computer"},
      {{"https://srv.example", "https://10.0.0.2/api", "https://srv.example", "https://srv.example"}, false,
       "public origin pointing into the network"},
      {{"http://192.168.1.20:8080", "http://localhost:8080/api", "http://192.168.1.20:8080", "http://192.168.1.20:8080"},
       false, "loopback URL under a private origin"},
      {{"http://localhost:3000", "http://localhost:3000/api", "http://localhost:3001", "http://192.168.1.20:3000"}, true,
       "private URL under a loopback origin"},
      {{"http://192.168.1.20:8080", "http://192.168.1.20:8080/api", "http://192.168.1.21:8081", "https://srv.example"},
       true, "private origin with an https site"},
      {{"https://srv.example", "https://srv.example", "https://edge.quarn.ai", "https://srv.example"}, false,
       "edge on the maker's domain"},
  };
  for (const auto& c : cases) EXPECT_EQ(quarn::validate_server_choice(c.c), c.valid) << c.why;
}

TEST(ServerChoice, OriginsAndKey) {
  EXPECT_EQ(quarn::server_origins(kHttps), (std::vector<std::string>{"https://edge.srv.example", "https://srv.example"}));
  ServerChoice bad = kHttps;
  // Plain http on a public host makes the whole choice invalid. The result must then be empty, not
  // the list of the origins that are still good.
  bad.edge_url = "http://srv.example";
  EXPECT_TRUE(quarn::server_origins(bad).empty());
  // SHA-256 of origin, apiUrl and edgeUrl joined by "\n"; webUrl takes no part.
  EXPECT_EQ(quarn::server_key(kHttps), "34e2b58f381bea6b1aaf0078b6ea278c");
  // The expected key above has 32 hex digits, where a full SHA-256 has 64, so it is a shortened
  // digest.
  ServerChoice other_web = kHttps;
  other_web.web_url = "https://www.srv.example";
  EXPECT_EQ(quarn::server_key(other_web), quarn::server_key(kHttps));
}

// --- JSON forms --------------------------------------------------------------------------------

TEST(ServerChoice, JsonForms) {
  EXPECT_EQ(quarn::server_file_text(kHttps),
            "{\n  \"origin\": \"https://srv.example\",\n  \"apiUrl\": \"https://srv.example/api\",\n"
            "  \"edgeUrl\": \"https://edge.srv.example\",\n  \"webUrl\": \"https://srv.example\"\n}");
  // The keys must come out with origin first. The default nlohmann::json object sorts its keys and
  // would start with apiUrl, so to_json() has to return something that keeps the order of
  // insertion.
  EXPECT_EQ(kHttps.to_json().dump(),
            R"({"origin":"https://srv.example","apiUrl":"https://srv.example/api","edgeUrl":"https://edge.srv.example","webUrl":"https://srv.example"})");

  struct Case {
    // A plain json object, which sorts its keys. The first case therefore reaches the parser with
    // apiUrl ahead of origin, and must be accepted all the same.
    json value;
    std::string error;  // "" when accepted
  };
  // The letters "a" to "e" are not addresses, yet the expected errors speak only of shape: length,
  // type, missing or unknown field. Shape is thus judged before any address rule. In the object
  // rows, nlohmann turns a braced list into an object because each inner pair starts with a
  // string.
  const Case cases[] = {
      {kHttps.to_json(), ""},
      {json::array({"https://srv.example", "https://srv.example/api", "https://edge.srv.example", "https://srv.example"}), ""},
      {json::array({"a", "b", "c"}), "invalid length 3, expected struct ServerChoice with 4 elements"},
      {json::array({"a", "b", "c", "d", "e"}), "invalid length 5, expected struct ServerChoice with 4 elements"},
      {json::array({"a", "b", 3, "d"}), "invalid type: integer `3`, expected a string"},
      {{{"origin", "a"}, {"apiUrl", "b"}, {"edgeUrl", "c"}}, "missing field `webUrl`"},
      {{{"origin", "a"}, {"apiUrl", "b"}, {"edgeUrl", "c"}, {"webUrl", "d"}, {"extra", "e"}},
       "unknown field `extra`, expected one of `origin`, `apiUrl`, `edgeUrl`, `webUrl`"},
      {{{"origin", "a"}, {"apiUrl", nullptr}, {"edgeUrl", "c"}, {"webUrl", "d"}}, "invalid type: null, expected a string"},
      {"https://srv.example", "invalid type: string \"https://srv.example\", expected struct ServerChoice"},
      {true, "invalid type: boolean `true`, expected struct ServerChoice"},
  };
  for (const auto& c : cases) {
    auto r = quarn::server_choice_from_json(c.value);
    if (c.error.empty()) {
      // ASSERT, not EXPECT, because the next line dereferences the result, which is only allowed
      // when it holds a value.
      ASSERT_TRUE(r) << c.value.dump() << ": " << r.error();
      EXPECT_EQ(*r, kHttps);
    } else {
      ASSERT_FALSE(r) << c.value.dump();
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

// --- server.json at start ---------------------------------------------------------------------

TEST(SavedServer, ValidFileGivesSelfHosted) {
  DataRoot data;
  data.write(quarn::server_file_text(kHttps));
  auto loaded = quarn::load_saved_server(kId, vars({}));
  ASSERT_TRUE(loaded.choice);
  EXPECT_EQ(*loaded.choice, kHttps);
  EXPECT_EQ(loaded.environment.env_name, "self-hosted");
  // A URL without a path prints with a final "/", here and for the edge, while "/api" stays as
  // written. These are parsed URLs, so they need not equal the text in the file.
  EXPECT_EQ(loaded.environment.site_url.text(), "https://srv.example/");
  EXPECT_EQ(loaded.environment.api_base_url.text(), "https://srv.example/api");
  EXPECT_EQ(loaded.environment.edge_base_url.text(), "https://edge.srv.example/");

  // The array form, surrounded by white space, is accepted too.
  data.write(" \n[\"https://srv.example\", \"https://srv.example/api\", \"https://edge.srv.example\", \"https://srv.example\"]\n\t");
  EXPECT_TRUE(quarn::load_saved_server(kId, vars({})).choice);

  // Variables that fix the environment keep the file unread, even when they fail the custom test.
  for (auto env : {std::map<std::string, std::string>{{"FEROLT_ENV", ""}},
                   std::map<std::string, std::string>{{"FEROLT_API_URL", "http://x.example"}, {"FEROLT_EDGE_URL", ""}}}) {
    // The file on disk is valid at this point, so an empty choice can only come from the
    // variables. FEROLT_ENV counts even when set to "", and the two URL variables count as a pair
    // even when one is empty.
    auto fixed = quarn::load_saved_server(kId, vars(env));
    EXPECT_FALSE(fixed.choice);
    EXPECT_EQ(fixed.environment.env_name, "production");
  }
  // Only one of the pair: the saved choice still counts.
  EXPECT_TRUE(quarn::load_saved_server(kId, vars({{"FEROLT_API_URL", "http://127.0.0.1:9000"}})).choice);
}

TEST(SavedServer, UnusableFileNeverStopsStartup) {
  const std::string valid = quarn::server_file_text(kHttps);
  struct Case {
    const char* what;
    // A std::string, since the "binary" case starts with a NUL byte. That case passes its length
    // of 4, as a bare literal would end at once and repeat the "empty" case.
    std::string text;
  };
  // Several rows are a good file with one thing wrong, so that only the rule in question can
  // refuse them. The repeated origin has the same value both times and would slip through a parser
  // that keeps the last one. The "too large" row is padded with spaces, which are accepted around
  // a value, so size alone decides. The 100000 brackets would exhaust the stack of a parser that
  // recurses once per level.
  const Case cases[] = {
      {"empty", ""},
      {"truncated", valid.substr(0, valid.size() / 2)},
      {"text after the value", valid + " {}"},
      {"a fifth key", R"({"origin":"https://srv.example","apiUrl":"https://srv.example/api","edgeUrl":"https://edge.srv.example","webUrl":"https://srv.example","x":"y"})"},
      {"a key twice", R"({"origin":"https://srv.example","apiUrl":"https://srv.example/api","edgeUrl":"https://edge.srv.example","webUrl":"https://srv.example","origin":"https://srv.example"})"},
      {"three texts", R"(["https://srv.example","https://srv.example/api","https://edge.srv.example"])"},
      {"a refused address", R"({"origin":"http://evil.example","apiUrl":"http://evil.example","edgeUrl":"http://evil.example","webUrl":"http://evil.example"})"},
      {"the maker's domain", R"({"origin":"https://quarn.ai","apiUrl":"https://api.quarn.ai","edgeUrl":"https://edge.quarn.ai","webUrl":"https://quarn.ai"})"},
      {"not UTF-8", "{\"origin\":\"https://srv.example\xff\"}"},
      {"a byte-order mark", "\xEF\xBB\xBF" + valid},
      {"deep nesting", std::string(100000, '[') + std::string(100000, ']')},
      {"too large", valid + std::string(quarn::kMaxServerFileBytes, ' ')},
      {"binary", std::string("\0\x01\x02\xfe", 4)},
  };
  for (const auto& c : cases) {
    // A new folder and a new capture for each case, so neither a file nor a log record can carry
    // over from the case before.
    DataRoot data;
    data.write(c.text);
    LogCapture log;
    auto loaded = quarn::load_saved_server(kId, vars({}));
    EXPECT_FALSE(loaded.choice) << c.what;
    EXPECT_EQ(loaded.environment.env_name, "production") << c.what;
    // Compares every byte: a loader that repaired, renamed or deleted a bad file would fail here.
    EXPECT_EQ(read(data.file()), c.text) << c.what << ": the file is the user's";
    EXPECT_EQ(log.text(), "") << c.what << ": reading the saved server is silent";
  }
  // Things under the name that are not files: a folder, a FIFO that would block a reader.
  {
    DataRoot data;
    // This makes server.json itself a directory, not just the folder that holds it.
    fs::create_directories(data.file());
    EXPECT_FALSE(quarn::load_saved_server(kId, vars({})).choice);
    EXPECT_TRUE(fs::is_directory(data.file()));
  }
  {
    DataRoot data;
    fs::create_directories(data.folder());
    // Opening a FIFO for reading normally waits until a writer appears, and none will. A loader
    // that simply opened the path would hang the test rather than fail it, so the kind of file
    // must be settled without a blocking open.
    ASSERT_EQ(mkfifo(data.file().c_str(), 0600), 0);
    EXPECT_FALSE(quarn::load_saved_server(kId, vars({})).choice);
  }
  // No file at all: nothing to say either.
  {
    DataRoot data;
    LogCapture log;
    EXPECT_FALSE(quarn::load_saved_server(kId, vars({})).choice);
    EXPECT_EQ(log.text(), "");
  }
}

// save_server_choice returns an error code, so a false result means success throughout this test.
// A choice writes the file and nullopt removes it.
TEST(SavedServer, SaveAndClear) {
  DataRoot data;
  // The folder is created on the way.
  ASSERT_FALSE(quarn::save_server_choice(data.folder(), kHttps));
  EXPECT_EQ(read(data.file()), quarn::server_file_text(kHttps));
  // Counts the entries of the folder. A save that goes through a second file must have moved or
  // deleted it by the time it returns.
  EXPECT_EQ(std::distance(fs::directory_iterator(data.folder()), fs::directory_iterator()), 1) << "no temporary left";
  ASSERT_FALSE(quarn::save_server_choice(data.folder(), std::nullopt));
  EXPECT_FALSE(fs::exists(data.file()));
  EXPECT_FALSE(quarn::save_server_choice(data.folder(), std::nullopt)) << "clearing without a file succeeds";

  // A failed write leaves what was there.
  fs::create_directories(data.file() / "inside");
  // server.json is now a folder with something in it, so no file can take its place. The inner
  // folder matters for the clearing below as well: std::filesystem::remove deletes an empty
  // directory but fails on one that has contents.
  auto ec = quarn::save_server_choice(data.folder(), kHttps);
  EXPECT_TRUE(ec);
  EXPECT_TRUE(fs::is_directory(data.file() / "inside"));
  EXPECT_TRUE(quarn::save_server_choice(data.folder(), std::nullopt)) << "a folder of that name is not removed";
  EXPECT_TRUE(fs::is_directory(data.file() / "inside"));
}

// --- the policy and the capability ---------------------------------------------------------

TEST(ChosenServer, PolicySourcesComeFirst) {
  auto ctx = quarn::build_context(nullptr);
  // Keeps the policy as it was before the server is added, so that the expected lists can be built
  // from the real built-in sources and need no update when those change.
  std::string before = ctx.policy;
  ctx.policy = quarn::add_server_to_policy(ctx.policy, kHttps);
  auto directives = fw::parse_policy(ctx.policy);
  // Gives the sources of one directive, or an empty list when the policy does not have it.
  auto sources = [&](std::string_view name) {
    for (const auto& [n, s] : directives)
      if (n == name) return s;
    return std::vector<std::string>{};
  };
  auto builtin = fw::parse_policy(before);
  auto builtin_sources = [&](std::string_view name) {
    for (const auto& [n, s] : builtin)
      if (n == name) return s;
    return std::vector<std::string>{};
  };
  // The server's sources stand ahead of the built-in ones. Only the edge gets a WebSocket source:
  // srv.example has no wss entry, and img-src further down has none at all.
  std::vector<std::string> connect = {"https://edge.srv.example", "https://srv.example", "wss://edge.srv.example"};
  for (const auto& s : builtin_sources("connect-src")) connect.push_back(s);
  EXPECT_EQ(sources("connect-src"), connect);
  std::vector<std::string> img = {"https://edge.srv.example", "https://srv.example"};
  for (const auto& s : builtin_sources("img-src")) img.push_back(s);
  EXPECT_EQ(sources("img-src"), img);
  // Choosing a server lets the page connect to it and show its images, but must not let it load
  // scripts from there.
  EXPECT_EQ(sources("script-src"), builtin_sources("script-src"));

  // An http edge becomes a ws source; a policy without the directives stays as it is.
  ServerChoice lan{"http://192.168.1.20:8080", "http://192.168.1.20:8080/api", "http://192.168.1.20:8081",
                   "http://192.168.1.20:8080"};
  EXPECT_EQ(quarn::add_server_to_policy("default-src 'self'; connect-src 'self'; img-src 'self'", lan),
            "default-src 'self'; connect-src http://192.168.1.20:8080 http://192.168.1.20:8081 ws://192.168.1.20:8081 "
            "'self'; img-src http://192.168.1.20:8080 http://192.168.1.20:8081 'self'");
  // By the CSP rules a missing connect-src or img-src falls back to default-src. Adding the
  // directive would replace that fallback, so the policy comes back as it was.
  EXPECT_EQ(quarn::add_server_to_policy("default-src 'self'", lan), "default-src 'self'");
}

TEST(ChosenServer, CapabilityLetsAppWindowsFetchFromTheServer) {
  auto ctx = quarn::build_context(nullptr);
  fw::App app(fw::AppOptions{.app_id = "", .unique = false});
  // The permissions must be known before apply_chosen_server runs, because the capability it adds
  // refers to "http:default". The bare app at the end shows the refusal when they are not.
  app.set_permissions(ctx.permissions, ctx.manifests);
  std::vector<json> granted;
  // The handler does nothing but record the scope that the bridge resolved for the call. It is
  // reached only if the bridge lets the window use the command.
  app.bridge().add_plugin_command("plugin:http|fetch", [&](fw::Call& call, const fw::ResponderPtr& r) {
    granted = call.scope_allow;
    r->ok();
    return true;
  });
  // All four URLs share one origin, paths aside, so a scope entry added per field would show up as
  // a count of 4 instead of 1.
  ServerChoice same_origin{"https://srv.example", "https://srv.example/api", "https://srv.example/edge",
                           "https://srv.example"};
  ASSERT_TRUE(quarn::apply_chosen_server(app, same_origin));

  auto fetch_from = [&](const char* window) {
    fw::Call call;
    call.command = "plugin:http|fetch";
    call.window = window;
    call.origin = std::string(fw::kAppOrigin);
    // Without this, a refused window would still show the scope granted to the window before it.
    granted.clear();
    fw::Reply reply;
    // The reply is read as soon as dispatch returns, and the responder refers to a local variable,
    // so this relies on the answer coming within the dispatch call.
    app.bridge().dispatch(call, std::make_shared<fw::Responder>([&](fw::Reply r) { reply = std::move(r); }));
    return reply;
  };
  for (const char* window : {"main", "win-3"}) {
    auto r = fetch_from(window);
    ASSERT_EQ(r.kind, fw::Reply::Kind::Json) << window << ": " << r.error;
    EXPECT_EQ(std::count(granted.begin(), granted.end(), json{{"url", "https://srv.example"}}), 1)
        << window << ": one entry per distinct origin";
  }
  // The capability covers the main window and the numbered ones only. These two must be turned
  // away even though the command exists and the server has been applied.
  for (const char* window : {"quickask", "approval"}) EXPECT_NE(fetch_from(window).kind, fw::Reply::Kind::Json) << window;

  // A framework that does not know the HTTP service's permissions refuses the capability.
  fw::App bare(fw::AppOptions{.app_id = "", .unique = false});
  bare.set_permissions({}, {});
  auto applied = quarn::apply_chosen_server(bare, kHttps);
  ASSERT_FALSE(applied);
  // The message must name the permission that could not be resolved, so that the cause is plain
  // from the error alone.
  EXPECT_NE(applied.error().find("http:default"), std::string::npos) << applied.error();
}

// --- discovery -------------------------------------------------------------------------------

TEST(Discovery, AnswersAsTheServerSentThem) {
  HttpServer srv;
  // As long as the longest body that is accepted. The cases below send exactly this, and then one
  // byte more.
  std::string big(16384, 'x');
  srv.route("/.well-known/quarn.json", [](const HttpRequest&, HttpExchange& ex) {
    ex.respond(200, R"({"service":"quarn"})", {{"Content-Type", "application/json"}});
  });
  auto ok = quarn::server_discover(srv.origin());
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->body, R"({"service":"quarn"})");
  auto reqs = srv.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "GET");
  EXPECT_EQ(reqs[0].path, "/.well-known/quarn.json");
  EXPECT_EQ(reqs[0].header("accept"), "application/json");

  struct Case {
    const char* what;
    testing_support::HttpHandler handler;
    // Any HTTP status counts as an answer, 404 and 500 included. 0 marks the cases where
    // server_discover itself must fail.
    int status;
    std::string body;  // expected body, or the error when status is 0
  };
  const Case cases[] = {
      {"redirect not followed",
       [&](const HttpRequest&, HttpExchange& ex) { ex.respond(301, "moved", {{"Location", srv.url("/elsewhere")}}); },
       301, "moved"},
      {"not found", [](const HttpRequest&, HttpExchange& ex) { ex.respond(404, "no such thing"); }, 404, "no such thing"},
      {"server error", [](const HttpRequest&, HttpExchange& ex) { ex.respond(500, "boom"); }, 500, "boom"},
      {"body at the limit", [&](const HttpRequest&, HttpExchange& ex) { ex.respond(200, big); }, 200, big},
      {"body over the limit", [&](const HttpRequest&, HttpExchange& ex) { ex.respond(200, big + "y"); }, 0,
       "The answer is too large."},
      {"chunked body without end",
       [](const HttpRequest&, HttpExchange& ex) {
         ex.start(200);
         std::string chunk(4096, 'z');
         // Four chunks of 4096 make 16384, which is still allowed, so the fifth goes over the
         // limit. A chunked answer states no length in advance, which means the client has to
         // count while it reads. The loop ends when a write fails, or after 100000 chunks at the
         // latest.
         for (int i = 0; i < 100'000 && ex.write(chunk);) ++i;
       },
       0, "The answer is too large."},
      {"invalid UTF-8", [](const HttpRequest&, HttpExchange& ex) { ex.respond(200, "a\xff" "b\xe2\x82" "c\xed\xa0\x80"); },
       200, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    // Each case has its own server, so its route and its list of requests belong to that case
    // alone.
    HttpServer one;
    one.route("/.well-known/quarn.json", c.handler);
    one.route("/elsewhere", [](const HttpRequest&, HttpExchange& ex) { ex.respond(200, "visited"); });
    auto r = quarn::server_discover(one.origin());
    if (c.status == 0) {
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(r.error(), c.body) << c.what;
    } else {
      ASSERT_TRUE(r) << c.what << ": " << r.error();
      EXPECT_EQ(r->status, c.status) << c.what;
      EXPECT_EQ(r->body, c.body) << c.what;
    }
    for (const auto& req : one.requests()) EXPECT_NE(req.path, "/elsewhere") << c.what;
  }
}

TEST(Discovery, RefusalsAndFailures) {
  HttpServer srv;
  // Not a bare origin, or not one we may ask: refused before anything is sent.
  for (std::string bad : {srv.origin() + "/", srv.origin() + "/x", std::string("http://srv.example"),
                          std::string("https://quarn.ai"), std::string("not a url")}) {
    auto r = quarn::server_discover(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), "This server address is not allowed.") << bad;
  }
  // The first two addresses point at this server and differ from its origin only by a path. A
  // check made after connecting would be counted here.
  EXPECT_EQ(srv.connections(), 0u);

  // A server that does not finish in time: the client's own words.
  srv.route("/.well-known/quarn.json", [](const HttpRequest&, HttpExchange& ex) {
    // Promises 10 bytes, sends 5 and then holds the connection open. Closing it early would give a
    // different error from the timeout wanted here.
    ex.start(200, {{"Content-Length", "10"}});
    ex.write("12345");
    ex.wait(std::chrono::seconds(5));
  });
  // The 300 ms cover the whole exchange, body included. That is far below the 5 seconds the
  // handler waits, so the client is the one to give up.
  auto slow = quarn::server_discover(srv.origin(), {.total = std::chrono::milliseconds(300)});
  ASSERT_FALSE(slow);
  EXPECT_NE(slow.error().find("timed out"), std::string::npos) << slow.error();

  // Nobody listening.
  std::string closed;
  {
    // The server lives only in this block. Its address is copied out first, and once it is gone
    // nothing answers on that port.
    HttpServer gone;
    closed = gone.origin();
  }
  auto refused = quarn::server_discover(closed);
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().empty());
}

TEST(Discovery, LossyDecoding) {
  struct Case {
    std::string in, out;
  };
  // U+FFFD in UTF-8. A cut-off start of a valid character becomes one of these, and otherwise each
  // bad byte becomes its own: F0 9F 98 could still have become a character, so it gives one. After
  // ED the next byte may be at most 9F, so ED A0 80 gives three. After F4 it may be at most 8F, so
  // F4 90 80 80 gives four.
  const std::string R = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"\x80", R},
      {"\xC0\xAF", R + R},          // overlong
      {"\xE0\x80\x80", R + R + R},  // overlong three-byte
      {"\xF0\x9F\x98", R},          // one maximal subpart, cut short
      {"\xF4\x90\x80\x80", R + R + R + R},
      {"\xED\xA0\x80x", R + R + R + "x"},  // surrogate
      {"a\xE2\x82", "a" + R},
  };
  for (const auto& c : cases) EXPECT_EQ(quarn::decode_utf8_lossy(c.in), c.out) << c.in;
}

// --- choosing --------------------------------------------------------------------------------

TEST(Choose, RestartArguments) {
  // Links of both schemes and "--minimized" are dropped and the rest is kept, so the restarted
  // program neither follows the old link again nor starts out of sight.
  EXPECT_EQ(quarn::restart_arguments({"--minimized", "quarn://chat/1", "ferolt://connect-computer", "--automation"}),
            (std::vector<std::string>{"--automation"}));
  EXPECT_EQ(quarn::restart_arguments({}), std::vector<std::string>{});
}

TEST(Choose, SavesThenStopsTheHelperThenRestarts) {
  DataRoot data;
  std::vector<std::string> steps;
  // The first action stops the helper and the second restarts. The first records what server.json
  // holds at that moment, which proves that the save came before it. Both refer to locals of this
  // test, so the default actions must be back in place before it ends.
  quarn::set_restart_actions({[&](fw::App&) { steps.push_back("shutdown:" + read(data.file())); },
                              [&](fw::App&) { steps.push_back(std::string("restart:") + (quarn::quitting ? "quitting" : "")); }});
  fw::App app(fw::AppOptions{.app_id = "", .unique = false});

  // Environment variables fix the server: nothing is touched, also when clearing.
  data.write("keep");
  for (auto choice : {std::optional<ServerChoice>(kHttps), std::optional<ServerChoice>()})
    EXPECT_EQ(quarn::server_choose(app, kId, choice, vars({{"FEROLT_ENV", "staging"}})),
              "The server is set by this computer's environment.");
  ServerChoice bad = kHttps;
  // The address is private and the origin is public, so it is the choice as a whole that fails,
  // before anything is written.
  bad.api_url = "http://10.0.0.1/api";
  EXPECT_EQ(quarn::server_choose(app, kId, bad, vars({})), "This server address is not allowed.");
  // "keep" is not a valid server file, so either a write or a removal by the refused calls would
  // show here.
  EXPECT_EQ(read(data.file()), "keep");
  EXPECT_TRUE(steps.empty());
  EXPECT_FALSE(quarn::quitting);

  // Saved first, then the helper stops, then the restart, with the quitting flag up.
  EXPECT_EQ(quarn::server_choose(app, kId, kHttps, vars({})), "");
  EXPECT_EQ(steps, (std::vector<std::string>{"shutdown:" + quarn::server_file_text(kHttps), "restart:quitting"}));
  // server_choose raises this global flag and leaves it up, since the real program is about to be
  // replaced. The test lowers it so that later checks start from false.
  quarn::quitting = false;

  // Clearing removes the file and restarts as well, also when there is nothing to remove.
  steps.clear();
  EXPECT_EQ(quarn::server_choose(app, kId, std::nullopt, vars({})), "");
  EXPECT_EQ(quarn::server_choose(app, kId, std::nullopt, vars({})), "");
  EXPECT_FALSE(fs::exists(data.file()));
  // Two calls with two steps each. The second call finds no file and still stops the helper and
  // restarts.
  EXPECT_EQ(steps.size(), 4u);
  quarn::quitting = false;

  // A failed save is the operating system's message, and nothing else happens.
  steps.clear();
  // A folder with contents in the place of server.json makes the save fail, as in SaveAndClear.
  fs::create_directories(data.file() / "x");
  std::string err = quarn::server_choose(app, kId, kHttps, vars({}));
  EXPECT_FALSE(err.empty());
  // The helper must not be stopped for a choice that was not saved, because the program goes on
  // running with the old server.
  EXPECT_TRUE(steps.empty());
  EXPECT_FALSE(quarn::quitting);
  quarn::set_restart_actions(quarn::default_restart_actions());
}

TEST(Choose, ArgumentErrorsComeBeforeTheBody) {
  DataRoot data;
  bool restarted = false;
  quarn::set_restart_actions({[](fw::App&) {}, [&](fw::App&) { restarted = true; }});
  // The state belongs to the whole process and may already be there from another test, so it is
  // registered only when absent.
  if (!quarn::app_state()) quarn::register_app_state(std::make_unique<quarn::AppState>());
  quarn::install_commands();
  static fw::App app(fw::AppOptions{.app_id = "", .unique = false});
  // Sends a command the way a page would and waits for its reply. The future lets the answer come
  // from this thread or another, but a command that does not answer would block here for good.
  auto call = [&](const std::string& command, json args) {
    fw::Call c;
    c.command = command;
    c.window = "main";
    c.args = std::move(args);
    std::promise<fw::Reply> p;
    auto fut = p.get_future();
    auto r = std::make_shared<fw::Responder>([&p](fw::Reply rep) { p.set_value(std::move(rep)); });
    EXPECT_TRUE(quarn::invoke_handler(app, c, r));
    return fut.get();
  };
  json extra = kHttps.to_json();
  // Everything else in the object is valid, so the extra key alone must cause the error.
  extra["more"] = "x";
  auto r = call("server_choose", {{"server", extra}});
  EXPECT_EQ(r.kind, fw::Reply::Kind::Error);
  EXPECT_EQ(r.error,
            "invalid args `server` for command `server_choose`: unknown field `more`, expected one of `origin`, "
            "`apiUrl`, `edgeUrl`, `webUrl`");
  // Arguments are decoded before the command's body runs. A bad one must leave neither a file nor
  // a restart behind.
  EXPECT_FALSE(fs::exists(data.file()));
  EXPECT_FALSE(restarted);

  r = call("server_discover", json::object());
  EXPECT_EQ(r.error, "invalid args `server` for command `server_discover`: command server_discover missing required key server");

  r = call("server_choose", {{"server", json::array({"https://srv.example", "https://srv.example/api",
                                                     "https://edge.srv.example", "https://srv.example"})}});
  EXPECT_EQ(r.kind, fw::Reply::Kind::Json) << r.error;
  EXPECT_TRUE(restarted);
  // The argument came as an array, but the file is written in the object form: the form of the
  // input does not reach the disk.
  EXPECT_EQ(read(data.file()), quarn::server_file_text(kHttps));
  quarn::quitting = false;
  quarn::set_restart_actions(quarn::default_restart_actions());
}
