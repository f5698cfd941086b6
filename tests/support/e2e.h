// Driving the real program from outside: the built executable with its embedded front end, a
// private session bus, private HOME/XDG folders, the stand-in helper's home, optionally the
// local service, and WebKitWebDriver attached to the program's inspector server so that a test
// runs script in the real main page. Everything started here is stopped and removed again.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/dbus_menu.h"
#include "support/keyring.h"
#include "support/sni_watcher.h"

namespace e2e {

namespace fs = std::filesystem;
using json = nlohmann::json;

// In an environment map: remove the variable instead of setting it.
inline const std::string kUnset = "\x01unset";
using Env = std::map<std::string, std::string>;

// A loopback port that nothing listens on, for a child to listen on.
int free_port();

// A fresh folder under the system temporary folder, removed with everything in it.
struct Scratch {
  fs::path path;
  explicit Scratch(const std::string& prefix);
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
};

// A child in its own process group, so that stopping it takes everything it started. Output
// goes to log; env overrides the inherited environment.
class Child {
 public:
  Child(std::vector<std::string> argv, const Env& env, const fs::path& log, const fs::path& cwd = {});
  ~Child() { stop(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  bool alive();
  // The wait status once it exits by itself within limit.
  std::optional<int> wait_exit(std::chrono::milliseconds limit);
  // SIGTERM to the group, SIGKILL after a grace period; reaps the child.
  void stop();

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// True while any process is in the group.
bool group_alive(pid_t pgid);

// Alive and not a zombie waiting for its parent.
bool process_alive(pid_t pid);

// The process and all its descendants now, parents before their children.
std::vector<pid_t> process_tree(pid_t root);

// One W3C WebDriver request; the answer's "value", or none on any failure.
std::optional<json> webdriver(int port, const std::string& method, const std::string& path, const json& body = nullptr);

// WebKitWebDriver attached to an inspector server, with a session on the program's first window.
struct Driver {
  int port = 0;
  std::unique_ptr<Child> proc;
  std::string session;
  Driver(int inspector_port, const fs::path& log);
  // Retries while the program (or its page) is not there yet.
  bool connect(std::chrono::seconds limit);
  std::optional<json> run(const std::string& script, bool async = false);
  // Across the program replacing itself: runs script every 100 ms, each time through a new driver
  // (one attached to the old image may answer from a page that is gone), until done accepts its
  // result or limit passes; 10 s per connect, as the new image takes a while on a busy machine.
  // The last result.
  json poll_across_restart(const std::string& script, bool async, const std::function<bool(const json&)>& done,
                           std::chrono::seconds limit);

 private:
  void start(int new_port);
  int inspector_;
  fs::path log_;
};

// Script for execute/async: calls a command through the page's bridge endpoint and answers
// {"status": HTTP status, "text": body} (status 0 when the fetch itself failed).
std::string ipc_script(const std::string& command, const json& args = json::object());

// A private session bus (the program is one instance per user on the bus).
struct SessionBus {
  std::unique_ptr<Child> daemon;
  std::string address;
  // With `activation` off the bus starts no installed service on demand (no Secret Service
  // appears unless a test starts one), as on a desktop that has none.
  explicit SessionBus(const fs::path& dir, bool activation = true);
};

// The unique name's owner on the bus at address (the process's own session bus when empty).
std::optional<unsigned> bus_owner_pid(const std::string& name, const std::string& address = {});

// The process's command line, one entry per argument.
std::vector<std::string> cmdline(pid_t pid);

// The local service stand-in, run from its source folder with its own HOME and TMPDIR.
struct LocalService {
  std::unique_ptr<Child> proc;
  json addresses;  // apiUrl, edgeUrl, controlUrl, controlToken
  LocalService(const fs::path& source, const fs::path& dir, const std::vector<std::string>& args = {});
};

struct ProgramOptions {
  fs::path program;                 // the built executable
  fs::path service_source;          // the local service's folder; empty: no service
  std::vector<std::string> service_args;  // more of the service's command line
  std::vector<std::string> args;    // after "--automation"
  std::map<std::string, std::string> node_files;  // written into the helper's home before the start
  // Written under the program's root before the start: its XDG folders are data/ and config/.
  std::map<std::string, std::string> files;
  bool keyring = false;             // a private Secret Service on the program's bus
  bool bus_activation = true;       // installed D-Bus services start on demand (see SessionBus)
  // Whether the program's environment names the local service; without, it starts on its
  // built-in server and the page can point it at the service.
  bool point_at_service = true;
  Env env;                          // more of the program's environment, over the variables set here
  // A tray host on the program's bus, so that the program makes its tray icon (without, it
  // runs with QUARN_NO_TRAY).
  bool tray = false;
};

#ifdef QUARN_BINARY_DIR
// The built executable and the local service's source folder, as the test programs see them.
inline fs::path built_program() { return fs::path(QUARN_BINARY_DIR) / "quarn-ai"; }
// The same program with the front end's test build, the only one that publishes the page's host
// as window.__quarn: for tests that drive the desktop through the host as the pages do.
inline fs::path test_program() { return fs::path(QUARN_BINARY_DIR) / "quarn-ai-e2e"; }
inline fs::path service_source() { return fs::path(QUARN_SOURCE_DIR) / "tests" / "fakes" / "service"; }
#endif

// The whole set-up around one running program.
class Program {
 public:
  explicit Program(ProgramOptions options);
  ~Program();

  const fs::path& root() const { return scratch_.path; }
  // The private Secret Service (options.keyring), or null.
  testing_support::TestKeyring* keyring() const { return keyring_.get(); }
  fs::path node_home() const { return root() / "node"; }
  pid_t pid() const { return app_->pid(); }
  const std::string& bus_address() const { return bus_->address; }
  const json& service() const { return service_->addresses; }
  // The tray menu's top-level entries as a desktop shell reads them (with the `tray` option);
  // empty while the program has registered no tray icon.
  std::vector<testing_support::DbusMenuItem> tray_menu() const;
  Driver& driver() { return *driver_; }

  // Opens a WebDriver session on the main page; false (with the program's log in the
  // failure output) when none came within limit.
  bool attach(std::chrono::seconds limit = std::chrono::seconds(60));
  // Runs script in the page (async: it calls arguments[0] with its result).
  std::optional<json> run(const std::string& script, bool async = false) { return driver_->run(script, async); }
  // The program's wait status once it ends by itself within limit.
  std::optional<int> wait_exit(std::chrono::milliseconds limit) { return app_->wait_exit(limit); }
  // A second start of the program with the same environment; its wait status.
  std::optional<int> start_again(const std::vector<std::string>& args, std::chrono::milliseconds limit);

  // Ends the program and starts it again with the same folders, bus and service, as a person
  // closing and reopening it; attach() afterwards reaches the new start.
  void relaunch();

  // Stops the program, the helper processes it left and the driver; afterwards the pids of
  // whatever is still running (empty when the process tree is gone).
  std::vector<pid_t> stop();
  std::string log() const;

  // The script's result, run again every 100 ms while it is not (yet) what done wants, up to limit
  // (generous: with every suite running side by side a page can take many times its idle time).
  json poll(const std::string& script, const std::function<bool(const json&)>& done,
            std::chrono::seconds limit = std::chrono::seconds(60));
  // The same across a restart of the program (Driver::poll_across_restart).
  json poll_across_restart(const std::string& script, const std::function<bool(const json&)>& done,
                           std::chrono::seconds limit = std::chrono::seconds(90)) {
    return driver_->poll_across_restart(script, false, done, limit);
  }

 private:
  ProgramOptions options_;
  Scratch scratch_;
  std::unique_ptr<SessionBus> bus_;
  std::unique_ptr<testing_support::TestKeyring> keyring_;
  std::unique_ptr<testing_support::SniWatcher> tray_host_;
  std::unique_ptr<LocalService> service_;
  Env env_;
  int inspector_ = 0;
  std::unique_ptr<Child> app_;
  std::unique_ptr<Driver> driver_;
  int drivers_ = 0;
};

}  // namespace e2e
