/*
 * Starts the program under test in a private world and drives it from outside. Program builds a
 * scratch folder, a message bus and the optional helpers, then runs the binary as a Child with an
 * environment pointing at them. A Driver runs WebKitWebDriver against the program's inspector
 * port, and scripts travel to it as HTTP requests through webdriver(). Waiting is done by polling
 * with a deadline. Teardown goes the other way round, with the bus last because the keyring and
 * tray host are connected to it.
 */
#include "support/e2e.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>

extern char** environ;

namespace e2e {

using namespace std::chrono_literals;

namespace {

const char* kDriverBin = "/usr/bin/WebKitWebDriver";

// A missing file reads as empty text, which the callers rely on for logs not yet written and for
// /proc entries of processes that have gone.
std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The condition is tested before the clock, so a limit of zero makes exactly one check;
// Child::alive uses it that way.
bool wait_until(std::chrono::milliseconds limit, const auto& done) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// The first line of a log that parses as a JSON object, once one is there.
std::optional<json> json_line(const fs::path& log) {
  std::istringstream in(read_text(log));
  for (std::string line; std::getline(in, line);) {
    // Only a line starting with a brace can be an object. One that is still being written fails to
    // parse and is picked up by a later call, which reads the log afresh.
    if (line.empty() || line.front() != '{') continue;
    auto j = json::parse(line, nullptr, false);
    if (!j.is_discarded()) return j;
  }
  return std::nullopt;
}

}  // namespace

// Ports below the kernel's ephemeral range: the kernel hands those out to every bind(0) and
// outgoing connection on the machine, so one just released may be taken again before the child
// binds it, more so with many suites side by side. Below the range only another caller
// of this picking the same random number could take it.
int free_port() {
  // The generator is shared by all callers in the process and is not thread-safe, hence the lock
  // around its use.
  static std::mutex lock;
  static std::mt19937 pick(std::random_device{}());
  int low = 32768;
  std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low;
  // Returns the port that was bound, or 0 on failure. getsockname matters for port 0, where the
  // kernel chooses the number.
  auto bindable = [](int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t len = sizeof a;
    bool ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
              getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0;
    close(fd);
    return ok ? static_cast<int>(ntohs(a.sin_port)) : 0;
  };
  // With the usual low of 32768 the draw is from 10000 to 32767. When the range starts at 12000 or
  // lower, or 200 draws all fail, the kernel picks the port instead.
  if (low > 12000) {
    std::lock_guard guard(lock);
    std::uniform_int_distribution<int> range(10000, low - 1);
    for (int i = 0; i < 200; ++i)
      if (int port = bindable(range(pick))) return port;
  }
  return bindable(0);
}

// --- Scratch -----------------------------------------------------------------------------

Scratch::Scratch(const std::string& prefix) {
  // mkdtemp overwrites the six X in place, so it needs a writable buffer, and the result is read
  // back from it.
  std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path = pattern;
}

Scratch::~Scratch() {
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(path, ec);
}

// --- Child -------------------------------------------------------------------------------

Child::Child(std::vector<std::string> argv, const Env& env, const fs::path& log, const fs::path& cwd) {
  std::vector<std::string> envs;
  // Inherited variables that env also names are skipped here, so each name appears once. A value
  // of kUnset is then not added back, which removes the variable from the child.
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    if (!env.contains(kv.substr(0, kv.find('=')))) envs.push_back(kv);
  }
  for (const auto& [k, v] : env)
    if (v != kUnset) envs.push_back(k + "=" + v);
  std::vector<char*> a, e;
  for (auto& s : argv) a.push_back(s.data());
  a.push_back(nullptr);
  for (auto& s : envs) e.push_back(s.data());
  e.push_back(nullptr);
  // The strings and pointer arrays are complete before the fork because a child forked from a
  // threaded process may not allocate: another thread could have held the heap lock.
  pid_ = fork();
  if (pid_ == 0) {
    // A group of its own lets stop() signal the child together with the descendants that stay in
    // it.
    setpgid(0, 0);
    // Appending lets several starts share one log. dup2 does not copy the close-on-exec flag, so
    // descriptors 1 and 2 survive the exec while this one closes.
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null >= 0) dup2(null, 0);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    execve(a[0], a.data(), e.data());
    // _exit skips the exit handlers and stream buffers copied from the parent. Codes 126 and 127
    // mark a failed chdir and a failed exec.
    _exit(127);
  }
  // Set from both sides, so the group exists before either goes on.
  if (pid_ > 0) setpgid(pid_, pid_);
}

// Checking reaps a child that has ended and discards its status, so a caller that wants the status
// must call wait_exit first.
bool Child::alive() { return !reaped_ && pid_ > 0 && !wait_exit(0ms); }

// Yields the raw wait status, not the exit code: an exit with 1 comes back as 256. Nothing is
// returned on time-out, and also when the child was reaped earlier.
std::optional<int> Child::wait_exit(std::chrono::milliseconds limit) {
  if (pid_ <= 0 || reaped_) return std::nullopt;
  std::optional<int> status;
  wait_until(limit, [&] {
    int st = 0;
    if (waitpid(pid_, &st, WNOHANG) == pid_) status = st;
    return status.has_value();
  });
  if (status) reaped_ = true;
  return status;
}

void Child::stop() {
  // After a failed fork pid_ is -1, and the kill below would then signal every process the user
  // may signal.
  if (pid_ <= 0) return;
  killpg(pid_, SIGTERM);
  if (!reaped_) wait_exit(3s);
  // The group outlives its leader when the leader's children ignore the signal.
  if (!wait_until(2s, [&] { return !group_alive(pid_); })) killpg(pid_, SIGKILL);
  // SIGKILL cannot be ignored, so the wait without a time limit is acceptable here. Reaping also
  // removes the zombie.
  if (!reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    reaped_ = true;
  }
  wait_until(2s, [&] { return !group_alive(pid_); });
}

bool process_alive(pid_t pid) {
  if (pid <= 0 || kill(pid, 0) != 0) return false;
  // Signal 0 also succeeds for a zombie, so the state is read as well. It follows the command
  // name, which may itself contain parentheses, hence the search for the last one: in "81 (a) b) Z
  // 1" the character two past it is Z.
  auto stat = read_text("/proc/" + std::to_string(pid) + "/stat");
  auto close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'Z';
}

std::vector<pid_t> process_tree(pid_t root) {
  // The list doubles as the queue: children are appended while the loop walks it, which gives the
  // root first and then its descendants level by level. An index is used because push_back may
  // move the elements.
  std::vector<pid_t> out{root};
  for (std::size_t i = 0; i < out.size(); ++i) {
    std::error_code ec;
    // The kernel lists children per thread, so each task of the process has to be read. A process
    // that has gone gives an empty iteration.
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(out[i]) + "/task", ec)) {
      std::istringstream in(read_text(task.path() / "children"));
      for (pid_t child; in >> child;) out.push_back(child);
    }
  }
  return out;
}

bool group_alive(pid_t pgid) {
  // Signal 0 only tests for members, which settles the common case without scanning /proc.
  if (killpg(pgid, 0) != 0) return false;
  // Only zombies left counts as gone: their parent (init, once we reaped the leader) reaps them.
  std::error_code ec;
  for (const auto& d : fs::directory_iterator("/proc", ec)) {
    const auto name = d.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    pid_t p = std::stoi(name);
    if (getpgid(p) == pgid && process_alive(p)) return true;
  }
  return false;
}

// --- WebDriver ---------------------------------------------------------------------------

std::optional<json> webdriver(int port, const std::string& method, const std::string& path, const json& body) {
  // Sends one command and returns the "value" member of the answer. A transport error, a status
  // other than 200 or an unreadable body gives nothing, whereas a script that returns null gives a
  // JSON null, so callers can tell the two apart.
  CURL* c = curl_easy_init();
  std::string url = "http://127.0.0.1:" + std::to_string(port) + path, out,
              payload = body.is_null() ? "" : body.dump();
  curl_slist* h = curl_slist_append(nullptr, "content-type: application/json");
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, h);
  // Generous: on a busy small machine one answer (a screenshot, a script that waits for the
  // page) can take long; a working step never comes near it.
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 45L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // curl keeps only the pointer, so payload has to live until the transfer is over.
  if (method == "POST") curl_easy_setopt(c, CURLOPT_POSTFIELDS, payload.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &out);
  // The plus sign turns the lambda into a plain function pointer, which a variadic call needs.
  // Returning anything but the full size would make curl abort.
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

Driver::Driver(int inspector_port, const fs::path& log) : inspector_(inspector_port), log_(log) { start(free_port()); }

// Points the new driver at the same inspector port as before; only the driver's own port changes.
void Driver::start(int new_port) {
  proc.reset();
  port = new_port;
  proc = std::make_unique<Child>(std::vector<std::string>{kDriverBin, "--port=" + std::to_string(port),
                                                          "--target=127.0.0.1:" + std::to_string(inspector_)},
                                 Env{}, log_);
}

bool Driver::connect(std::chrono::seconds limit) {
  return wait_until(limit, [&] {
    // A driver that could not listen on its port ends at once: start it again on another.
    if (!proc->alive()) start(free_port());
    // Refused until both the driver listens and the program can be reached, so a failure here just
    // means another try.
    auto v = webdriver(port, "POST", "/session", {{"capabilities", json::object()}});
    if (!v || !v->contains("sessionId")) return false;
    session = (*v)["sessionId"];
    return true;
  });
}

std::optional<json> Driver::run(const std::string& script, bool async) {
  // The async endpoint appends a completion callback to the arguments. As args is empty, a script
  // finds it at arguments[0], where ipc_script looks for it.
  return webdriver(port, "POST", "/session/" + session + (async ? "/execute/async" : "/execute/sync"),
                   {{"script", script}, {"args", json::array()}});
}

// For a script whose answer is expected only after the program has replaced itself. The result is
// the last value seen, or null if there was none, whether or not done() accepted it, so the caller
// must check it. One connect may take 10 s, so the limit can be overrun.
json Driver::poll_across_restart(const std::string& script, bool async, const std::function<bool(const json&)>& done,
                                 std::chrono::seconds limit) {
  json last;
  for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
    if (session.empty() && !connect(10s)) continue;
    auto v = run(script, async);
    if (v) last = *v;
    if (v && done(last)) break;
    // A driver attached to the old image may still answer, from a page that is gone: the next
    // try starts a new driver, which attaches to the new image once it is there.
    session.clear();
    start(free_port());
    std::this_thread::sleep_for(100ms);
  }
  return last;
}

// To be run with async set, since it reports through the callback. An answer of any HTTP status
// gives that status and its text; a failed fetch gives status 0 and the error.
std::string ipc_script(const std::string& command, const json& args) {
  return "const done = arguments[0];"
         "fetch('ipc://localhost/" + command + "', {method: 'POST', headers: {'Content-Type': 'application/json'}, body: " +
         json(args.dump()).dump() +
         "}).then(r => r.text().then(t => done({status: r.status, text: t})), e => done({status: 0, text: String(e)}));";
}

// --- bus and processes -------------------------------------------------------------------

SessionBus::SessionBus(const fs::path& dir, bool activation) {
  fs::create_directories(dir);
  fs::path log = dir / "bus.log";
  const std::string listen = "unix:path=" + (dir / "socket").string();
  // Without forking, the daemon stays the direct child that can be stopped. Its address goes to
  // standard output, which Child sends to the log read below.
  std::vector<std::string> argv = {"/usr/bin/dbus-daemon", "--nofork", "--nopidfile", "--print-address=1"};
  if (activation) {
    // The stock session configuration includes the service folders, so the bus can start services
    // on demand.
    argv.insert(argv.end(), {"--session", "--address=" + listen});
  } else {
    // The session bus's rules without its service folders.
    fs::path conf = dir / "bus.conf";
    std::ofstream(conf) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                           "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig><type>session</type><keep_umask/><listen>" << listen << "</listen><auth>EXTERNAL</auth>"
                           "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    argv.push_back("--config-file=" + conf.string());
  }
  daemon = std::make_unique<Child>(argv, Env{}, log);
  wait_until(10s, [&] {
    auto text = read_text(log);
    auto nl = text.find('\n');
    // The newline shows that the line is complete; without that test a half-written address could
    // be taken.
    if (text.starts_with("unix:") && nl != std::string::npos) address = text.substr(0, nl);
    return !address.empty();
  });
  if (address.empty()) throw std::runtime_error("no session bus: " + read_text(log));
}

std::optional<unsigned> bus_owner_pid(const std::string& name, const std::string& address) {
  GDBusConnection* bus =
      address.empty()
          ? g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)
          : g_dbus_connection_new_for_address_sync(
                address.c_str(),
                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, nullptr);
  if (!bus) return std::nullopt;
  GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                            "GetConnectionUnixProcessID", g_variant_new("(s)", name.c_str()),
                                            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  // Only the private connection is closed. The session one is shared within the process, so just
  // the reference is dropped.
  if (!address.empty()) g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  if (!r) return std::nullopt;
  unsigned pid = 0;
  g_variant_get(r, "(u)", &pid);
  g_variant_unref(r);
  return pid;
}

std::vector<std::string> cmdline(pid_t pid) {
  auto text = read_text("/proc/" + std::to_string(pid) + "/cmdline");
  std::vector<std::string> out;
  for (size_t at = 0; at < text.size();) {
    auto end = text.find('\0', at);
    out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

LocalService::LocalService(const fs::path& src, const fs::path& dir, const std::vector<std::string>& args) {
  fs::create_directories(dir / "home");
  fs::create_directories(dir / "tmp");
  fs::path log = dir / "service.log";
  // Child uses execve, which does not search PATH, so the full path is looked up here.
  gchar* node = g_find_program_in_path("node");
  if (!node) throw std::runtime_error("the local service needs node on PATH");
  std::string node_path = node;
  g_free(node);
  std::vector<std::string> command{node_path, "start.mjs", "--api-port", "0", "--edge-port", "0"};
  command.insert(command.end(), args.begin(), args.end());
  proc = std::make_unique<Child>(command,
      Env{{"HOME", (dir / "home").string()}, {"TMPDIR", (dir / "tmp").string()}}, log, src);
  std::optional<json> line;
  // Generous: a start that bundles the sources afresh on a busy machine takes a while.
  wait_until(90s, [&] { return (line = json_line(log)).has_value() || !proc->alive(); });
  if (!line) throw std::runtime_error("the local service did not start: " + read_text(log));
  addresses = *line;
}

// --- Program -----------------------------------------------------------------------------

Program::Program(ProgramOptions options) : options_(std::move(options)), scratch_("quarn-e2e") {
  // Order matters: the folders come before the files and logs placed in them, the bus before the
  // keyring and tray host that connect to it, and the service before the environment that quotes
  // its addresses.
  for (auto d : {"data", "config", "cache", "home", "node", "runtime", "tmp"}) fs::create_directories(root() / d);
  for (const auto& [name, text] : options_.node_files) std::ofstream(node_home() / name, std::ios::binary) << text;
  for (const auto& [name, text] : options_.files) {
    fs::create_directories((root() / name).parent_path());
    std::ofstream(root() / name, std::ios::binary) << text;
  }
  // The XDG specification requires the runtime folder to be accessible to its owner alone.
  fs::permissions(root() / "runtime", fs::perms::owner_all);
  bus_ = std::make_unique<SessionBus>(root() / "bus", options_.bus_activation);
  if (options_.keyring) keyring_ = std::make_unique<testing_support::TestKeyring>(bus_->address);
  if (options_.tray) tray_host_ = std::make_unique<testing_support::SniWatcher>(true, bus_->address);
  if (!options_.service_source.empty())
    service_ = std::make_unique<LocalService>(options_.service_source, root() / "service", options_.service_args);
  inspector_ = free_port();
  // Kept as a member because relaunch and start_again use it again. Entries set to kUnset keep the
  // developer's own settings from leaking into the program.
  env_ = {{"XDG_DATA_HOME", (root() / "data").string()},
          {"XDG_CONFIG_HOME", (root() / "config").string()},
          {"XDG_CACHE_HOME", (root() / "cache").string()},
          {"XDG_RUNTIME_DIR", (root() / "runtime").string()},
          {"HOME", (root() / "home").string()},
          {"TMPDIR", (root() / "tmp").string()},
          {"DBUS_SESSION_BUS_ADDRESS", bus_->address},
          {"AMBREL_NODE_HOME", node_home().string()},
          {"QUARN_NODE_BIN", FAKE_NODE_BIN},
          {"QUARN_NO_TRAY", options_.tray ? kUnset : "1"},
          {"WEBKIT_INSPECTOR_SERVER", "127.0.0.1:" + std::to_string(inspector_)},
          {"QUARN_MULTI_INSTANCE", kUnset},
          {"FEROLT_ENV", kUnset},
          {"FEROLT_API_URL", service_ && options_.point_at_service ? service_->addresses.value("apiUrl", "") : kUnset},
          {"FEROLT_EDGE_URL", service_ && options_.point_at_service ? service_->addresses.value("edgeUrl", "") : kUnset},
          {"QUARN_LOCAL_HOST", kUnset},
          {"ASAN_OPTIONS", kUnset}};
  // Applied last, so a test can override any entry above, or remove one with kUnset.
  for (const auto& [name, value] : options_.env) env_[name] = value;
  std::vector<std::string> argv = {options_.program.string(), "--automation"};
  argv.insert(argv.end(), options_.args.begin(), options_.args.end());
  app_ = std::make_unique<Child>(argv, env_, root() / "program.log");
}

Program::~Program() { stop(); }

bool Program::attach(std::chrono::seconds limit) {
  // Each attempt gets a numbered log, so a later driver's output does not mix with an earlier
  // one's.
  driver_ = std::make_unique<Driver>(inspector_, root() / ("driver-" + std::to_string(++drivers_) + ".log"));
  if (driver_->connect(limit)) return true;
  ADD_FAILURE() << "no WebDriver session on the program; its log:\n" << log();
  return false;
}

// Runs the binary beside the first instance, with the same folders and bus but without
// --automation or the original arguments. Returns the raw wait status, or nothing if it is still
// running at the limit.
std::optional<int> Program::start_again(const std::vector<std::string>& args, std::chrono::milliseconds limit) {
  std::vector<std::string> argv = {options_.program.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  Env env = env_;
  env["WEBKIT_INSPECTOR_SERVER"] = kUnset;  // the port belongs to the first start
  Child second(argv, env, root() / "second.log");
  return second.wait_exit(limit);
}

// Restarts only the program; the folders, bus and helpers stay, so stored state carries over. The
// driver belongs to the old inspector port and is dropped, so attach must be called again before
// scripts can run.
void Program::relaunch() {
  driver_.reset();
  if (app_) app_->stop();
  app_.reset();
  inspector_ = free_port();
  env_["WEBKIT_INSPECTOR_SERVER"] = "127.0.0.1:" + std::to_string(inspector_);
  std::vector<std::string> argv = {options_.program.string(), "--automation"};
  argv.insert(argv.end(), options_.args.begin(), options_.args.end());
  app_ = std::make_unique<Child>(argv, env_, root() / "program.log");
}

// Returns what survived: the program's group id, if members are left, and the pids of recorded
// helpers. A second call finds no program and returns an empty list.
std::vector<pid_t> Program::stop() {
  driver_.reset();
  if (!app_) return {};
  const pid_t group = app_->pid();
  app_->stop();
  // Helper processes record themselves in their home; they may run in groups of their own.
  std::set<pid_t> helpers;
  std::istringstream lines(read_text(node_home() / "fake-invocations.jsonl"));
  for (std::string line; std::getline(lines, line);) {
    auto j = json::parse(line, nullptr, false);
    if (j.is_discarded()) continue;
    // A helper may have recorded the test runner's own group, and killing that would end the test
    // run itself.
    if (j.value("pgid", 0) > 0 && j.value("pgid", 0) != getpgrp()) killpg(j.value("pgid", 0), SIGKILL);
    if (j.value("pid", 0) > 0) helpers.insert(j.value("pid", 0));
  }
  for (pid_t p : helpers) kill(p, SIGKILL);
  std::vector<pid_t> left;
  // Members killed by a signal vanish with a delay, so survivors are counted only after a grace
  // period.
  wait_until(3s, [&] { return !group_alive(group); });
  if (group_alive(group)) left.push_back(group);
  for (pid_t p : helpers)
    if (wait_until(2s, [&] { return !process_alive(p); }); process_alive(p)) left.push_back(p);
  app_.reset();
  service_.reset();
  keyring_.reset();
  tray_host_.reset();
  bus_.reset();
  return left;
}

std::string Program::log() const { return read_text(root() / "program.log"); }

std::vector<testing_support::DbusMenuItem> Program::tray_menu() const {
  if (!tray_host_ || !bus_) return {};
  auto items = tray_host_->items();
  // The program's bus is not the session bus of this process, so its address has to be passed
  // along.
  return items.empty() ? std::vector<testing_support::DbusMenuItem>{} : testing_support::dbus_menu_items(items.back(), bus_->address);
}

// Unlike poll_across_restart, this keeps the session through failed runs. The last answer is
// returned even if done() never accepted it, and null if there was none.
json Program::poll(const std::string& script, const std::function<bool(const json&)>& done, std::chrono::seconds limit) {
  json last;
  for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
    if (auto v = run(script)) {
      last = *v;
      if (done(last)) break;
    }
    std::this_thread::sleep_for(100ms);
  }
  return last;
}

}  // namespace e2e
