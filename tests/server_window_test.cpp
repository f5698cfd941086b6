// Choosing a server in the real program: the page calls server_choose, the program saves the
// choice, stops the helper, and replaces itself; the next page carries the server's origins in
// its policy header, and the restarted program is still the one instance on the bus.
//
// Driven from outside through WebKitWebDriver, attached to the program's inspector server.
#include <gtest/gtest.h>
#include <curl/curl.h>
#include <gio/gio.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include <nlohmann/json.hpp>

#include "util/files.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

extern char** environ;

namespace {

const fs::path kProgram = fs::path(QUARN_BINARY_DIR) / "quarn-ai";
const char* kDriver = "/usr/bin/WebKitWebDriver";

int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

// A child in its own process group, so it goes with everything it started.
struct Child {
  pid_t pid = -1;
  Child(std::vector<std::string> argv, const std::map<std::string, std::string>& env, const fs::path& log) {
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) {
      std::string kv = *e;
      std::string k = kv.substr(0, kv.find('='));
      if (!env.contains(k)) envs.push_back(kv);
    }
    for (const auto& [k, v] : env)
      if (v != "\x01unset") envs.push_back(k + "=" + v);
    std::vector<char*> a, e;
    for (auto& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    for (auto& s : envs) e.push_back(s.data());
    e.push_back(nullptr);
    pid = fork();
    if (pid == 0) {
      setpgid(0, 0);
      FILE* out = fopen(log.c_str(), "a");
      if (out) {
        dup2(fileno(out), 1);
        dup2(fileno(out), 2);
      }
      execve(a[0], a.data(), e.data());
      _exit(127);
    }
  }
  bool alive() const { return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0; }
  ~Child() {
    if (pid <= 0) return;
    killpg(pid, SIGTERM);
    for (int i = 0; i < 300 && waitpid(pid, nullptr, WNOHANG) == 0; ++i) std::this_thread::sleep_for(10ms);
    killpg(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
};

// One W3C WebDriver request; the answer's "value", or none on any failure.
std::optional<json> webdriver(int port, const std::string& method, const std::string& path, const json& body = nullptr) {
  CURL* c = curl_easy_init();
  std::string url = "http://127.0.0.1:" + std::to_string(port) + path, out, payload = body.is_null() ? "" : body.dump();
  curl_slist* h = curl_slist_append(nullptr, "content-type: application/json");
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, h);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 15L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  if (method == "POST") curl_easy_setopt(c, CURLOPT_POSTFIELDS, payload.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &out);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, +[](char* p, size_t s, size_t n, void* ud) {
    static_cast<std::string*>(ud)->append(p, s * n);
    return s * n;
  });
  CURLcode rc = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(h);
  curl_easy_cleanup(c);
  if (rc != CURLE_OK || status != 200) return std::nullopt;
  auto j = json::parse(out, nullptr, false);
  if (j.is_discarded() || !j.contains("value")) return std::nullopt;
  return j["value"];
}

// A driver attached to the program's inspector server, with a session on its first window.
struct Driver {
  int port = free_port();
  std::unique_ptr<Child> proc;
  std::string session;
  Driver(int inspector_port, const fs::path& log) {
    proc = std::make_unique<Child>(
        std::vector<std::string>{kDriver, "--port=" + std::to_string(port),
                                 "--target=127.0.0.1:" + std::to_string(inspector_port)},
        std::map<std::string, std::string>{}, log);
  }
  // Retries while the program (or its page) is not there yet.
  bool connect(std::chrono::seconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (auto v = webdriver(port, "POST", "/session", {{"capabilities", json::object()}}); v && v->contains("sessionId")) {
        session = (*v)["sessionId"];
        return true;
      }
      std::this_thread::sleep_for(200ms);
    }
    return false;
  }
  std::optional<json> run(const std::string& script, bool async = false) {
    return webdriver(port, "POST", "/session/" + session + (async ? "/execute/async" : "/execute/sync"),
                     {{"script", script}, {"args", json::array()}});
  }
};

std::string policy_header_script() {
  return "const done = arguments[0];"
         "fetch(location.href).then(r => done(r.headers.get('content-security-policy')), e => done('error: ' + e));";
}

std::optional<unsigned> bus_owner_pid(const std::string& name) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return std::nullopt;
  GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                            "GetConnectionUnixProcessID", g_variant_new("(s)", name.c_str()),
                                            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  g_object_unref(bus);
  if (!r) return std::nullopt;
  unsigned pid = 0;
  g_variant_get(r, "(u)", &pid);
  g_variant_unref(r);
  return pid;
}

std::vector<std::string> cmdline(pid_t pid) {
  auto text = quarn::util::read_file("/proc/" + std::to_string(pid) + "/cmdline").value_or("");
  std::vector<std::string> out;
  for (size_t at = 0; at < text.size();) {
    auto end = text.find('\0', at);
    out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

}  // namespace

TEST(ServerChooseProgram, RestartsOnTheNewServer) {
  if (!fs::exists(kProgram) || !fs::exists(kDriver)) GTEST_SKIP() << "needs " << kProgram << " and " << kDriver;
  fs::path root = fs::temp_directory_path() / ("server-restart-" + std::to_string(getpid()));
  fs::remove_all(root);
  for (auto d : {"data", "config", "cache", "home", "node"}) fs::create_directories(root / d);
  struct Cleanup {
    fs::path p;
    ~Cleanup() {
      if (!::testing::Test::HasFailure()) fs::remove_all(p);
    }
  } cleanup{root};

  int inspector = free_port();
  const std::string unset = "\x01unset";
  std::map<std::string, std::string> env = {
      {"XDG_DATA_HOME", (root / "data").string()}, {"XDG_CONFIG_HOME", (root / "config").string()},
      {"XDG_CACHE_HOME", (root / "cache").string()}, {"HOME", (root / "home").string()},
      {"AMBREL_NODE_HOME", (root / "node").string()}, {"QUARN_NODE_BIN", (root / "no-helper").string()},
      {"QUARN_NO_TRAY", "1"}, {"WEBKIT_INSPECTOR_SERVER", "127.0.0.1:" + std::to_string(inspector)},
      {"QUARN_MULTI_INSTANCE", unset}, {"FEROLT_ENV", unset}, {"FEROLT_API_URL", unset}, {"FEROLT_EDGE_URL", unset},
      {"QUARN_LOCAL_HOST", unset}, {"ASAN_OPTIONS", unset}};
  // "--minimized" and the deep link must not come back after the restart.
  Child app({kProgram.string(), "--automation", "--minimized", "quarn://chat"}, env, root / "program.log");

  const std::string origins = "http://10.11.12.13:8080 http://10.11.12.14:8081";
  {
    Driver driver(inspector, root / "driver-1.log");
    ASSERT_TRUE(driver.connect(30s)) << "no WebDriver session; see " << root;
    auto before = driver.run(policy_header_script(), true);
    ASSERT_TRUE(before && before->is_string());
    EXPECT_EQ(before->get<std::string>().find("10.11.12.13"), std::string::npos);
    // The call never answers: the program restarts underneath it.
    ASSERT_TRUE(driver.run(R"(
      fetch('ipc://localhost/server_choose', {method: 'POST', headers: {'content-type': 'application/json'},
        body: JSON.stringify({server: {origin: 'http://10.11.12.13:8080', apiUrl: 'http://10.11.12.13:8080/api',
                                       edgeUrl: 'http://10.11.12.14:8081', webUrl: 'http://10.11.12.13:8080'}})});
      return true;)"));
  }

  fs::path saved = root / "data" / "dev.ferolt.desktop" / "server.json";
  Driver driver(inspector, root / "driver-2.log");
  std::string policy;
  auto end = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < end && policy.find(origins) == std::string::npos) {
    if (driver.session.empty() && !driver.connect(2s)) continue;
    auto v = driver.run(policy_header_script(), true);
    if (v && v->is_string()) policy = *v;
    else driver.session.clear();  // the session went with the old image
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_NE(policy.find("connect-src " + origins + " ws://10.11.12.14:8081 'self'"), std::string::npos) << policy;
  EXPECT_NE(policy.find("img-src " + origins + " 'self'"), std::string::npos) << policy;

  EXPECT_EQ(quarn::util::read_file(saved).value_or(""),
            "{\n  \"origin\": \"http://10.11.12.13:8080\",\n  \"apiUrl\": \"http://10.11.12.13:8080/api\",\n"
            "  \"edgeUrl\": \"http://10.11.12.14:8081\",\n  \"webUrl\": \"http://10.11.12.13:8080\"\n}");
  auto reason = json::parse(quarn::util::read_file(root / "node" / "stop-reason.json").value_or("{}"), nullptr, false);
  EXPECT_EQ(reason.value("reason", ""), "app_restarted");

  // The same process, now the new image, still the one instance, without the launch's extras.
  ASSERT_TRUE(app.alive());
  EXPECT_EQ(cmdline(app.pid), (std::vector<std::string>{kProgram.string(), "--automation"}));
  EXPECT_EQ(bus_owner_pid("dev.ferolt.desktop"), static_cast<unsigned>(app.pid));
}
