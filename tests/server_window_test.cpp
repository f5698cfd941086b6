// Choosing a server in the real program: the page calls server_choose, the program saves the
// choice, stops the helper, and replaces itself; the next page carries the server's origins in
// its policy header, and the restarted program is still the one instance on the bus.
//
// Driven from outside through WebKitWebDriver, attached to the program's inspector server.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/e2e.h"  // driving the program from outside
#include "util/files.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

const fs::path kProgram = fs::path(QUARN_BINARY_DIR) / "quarn-ai";
const char* kDriver = "/usr/bin/WebKitWebDriver";

using e2e::bus_owner_pid;
using e2e::Child;
using e2e::cmdline;
using e2e::Driver;
using e2e::free_port;

std::string policy_header_script() {
  return "const done = arguments[0];"
         "fetch(location.href).then(r => done(r.headers.get('content-security-policy')), e => done('error: ' + e));";
}

// Every stop reason written while it runs. The restarted page, signed out on its new server,
// reports so at once and writes its own reason over the restart's, so one read afterwards
// cannot tell whether the restart wrote one; the writes are whole-file renames.
class ReasonsSeen {
 public:
  explicit ReasonsSeen(fs::path file)
      : watcher_([this, file](std::stop_token stop) {
          while (!stop.stop_requested()) {
            auto j = json::parse(quarn::util::read_file(file).value_or("{}"), nullptr, false);
            if (j.is_object() && j.contains("reason")) {
              std::lock_guard lock(mutex_);
              seen_.insert(j.value("reason", ""));
            }
            std::this_thread::sleep_for(2ms);
          }
        }) {}
  std::set<std::string> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  std::mutex mutex_;
  std::set<std::string> seen_;
  std::jthread watcher_;
};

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
  const std::string unset = e2e::kUnset;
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
  ReasonsSeen reasons(root / "node" / "stop-reason.json");
  {
    Driver driver(inspector, root / "driver-1.log");
    ASSERT_TRUE(driver.connect(30s)) << "no WebDriver session; see " << root;
    auto before = driver.run(policy_header_script(), true);
    ASSERT_TRUE(before && before->is_string());
    EXPECT_EQ(before->get<std::string>().find("10.11.12.13"), std::string::npos);
    // The call never answers: the program restarts underneath it, and may do so before this
    // script's own answer gets back. What it did is read from the restarted program below.
    (void)driver.run(R"(
      fetch('ipc://localhost/server_choose', {method: 'POST', headers: {'content-type': 'application/json'},
        body: JSON.stringify({server: {origin: 'http://10.11.12.13:8080', apiUrl: 'http://10.11.12.13:8080/api',
                                       edgeUrl: 'http://10.11.12.14:8081', webUrl: 'http://10.11.12.13:8080'}})});
      return true;)");
  }

  fs::path saved = root / "data" / "dev.ferolt.desktop" / "server.json";
  Driver driver(inspector, root / "driver-2.log");
  // Generous limit: on a busy machine the new image and a WebDriver session on it take a while.
  const json last = driver.poll_across_restart(
      policy_header_script(), true,
      [&](const json& v) { return v.is_string() && v.get<std::string>().find(origins) != std::string::npos; }, 90s);
  const std::string policy = last.is_string() ? last.get<std::string>() : "";
  EXPECT_NE(policy.find("connect-src " + origins + " ws://10.11.12.14:8081 'self'"), std::string::npos) << policy;
  EXPECT_NE(policy.find("img-src " + origins + " 'self'"), std::string::npos) << policy;

  EXPECT_EQ(quarn::util::read_file(saved).value_or(""),
            "{\n  \"origin\": \"http://10.11.12.13:8080\",\n  \"apiUrl\": \"http://10.11.12.13:8080/api\",\n"
            "  \"edgeUrl\": \"http://10.11.12.14:8081\",\n  \"webUrl\": \"http://10.11.12.13:8080\"\n}");
  EXPECT_TRUE(reasons.seen().contains("app_restarted"));

  // The same process, now the new image, still the one instance, without the launch's extras.
  ASSERT_TRUE(app.alive());
  EXPECT_EQ(cmdline(app.pid()), (std::vector<std::string>{kProgram.string(), "--automation"}));
  EXPECT_EQ(bus_owner_pid("dev.ferolt.desktop"), static_cast<unsigned>(app.pid()));
}
