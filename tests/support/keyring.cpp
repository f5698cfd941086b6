/*
 * Runs a private gnome-keyring daemon for a test and lets the test pause it, delete its keyrings
 * or query it with secret-tool. The constructor checks that nobody owns the Secret Service name,
 * forks the daemon with an environment pointing into a temporary root, feeds it a password and
 * polls the bus until the name belongs to that child. stop() undoes this for both the destructor
 * and a failed start. Bus calls go through call(), on a connection that session_bus() opens and
 * drop_bus() releases with the same address.
 */
#include "support/keyring.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <libsecret/secret.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace testing_support {

namespace {

constexpr const char* kSecretsName = "org.freedesktop.secrets";

// This process's session bus, or a connection of its own to the bus at address; release with
// drop_bus.
GDBusConnection* session_bus(const std::string& address = {}) {
  if (address.empty() && !std::getenv("DBUS_SESSION_BUS_ADDRESS"))
    throw std::runtime_error("no session bus: run the tests under scripts/with-session");
  GError* error = nullptr;
  GDBusConnection* bus =
      address.empty() ? g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error)
                      : g_dbus_connection_new_for_address_sync(
                            address.c_str(),
                            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                            nullptr, nullptr, &error);
  if (!bus) {
    std::string text = error->message;
    g_error_free(error);
    throw std::runtime_error("cannot reach the session bus: " + text);
  }
  return bus;
}

// g_bus_get_sync hands out one connection shared by the whole process, so it is only unreferenced
// here; a connection opened by address is ours to close.
void drop_bus(GDBusConnection* bus, const std::string& address) {
  if (!address.empty()) g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
}

// Calls a method with a 5 s limit; the reply, or null with the error text in *why.
GVariant* call(GDBusConnection* bus, const char* name, const char* path, const char* iface, const char* method,
               GVariant* params, const char* reply_type, std::string* why = nullptr) {
  GError* error = nullptr;
  // Without auto-start, a call to an absent service fails instead of launching one.
  GVariant* reply = g_dbus_connection_call_sync(bus, name, path, iface, method, params,
                                                reply_type ? G_VARIANT_TYPE(reply_type) : nullptr,
                                                G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, &error);
  if (!reply) {
    if (why) *why = error->message;
    g_error_free(error);
  }
  return reply;
}

// The process that owns the Secret Service name; 0 when nobody does.
pid_t secrets_owner(GDBusConnection* bus) {
  // The bus itself answers this, so a paused daemon still counts as the owner. A failed call also
  // reads as 0.
  GVariant* reply = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "GetConnectionUnixProcessID", g_variant_new("(s)", kSecretsName), "(u)");
  if (!reply) return 0;
  guint32 pid = 0;
  g_variant_get(reply, "(u)", &pid);
  g_variant_unref(reply);
  return static_cast<pid_t>(pid);
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TestKeyring::TestKeyring(std::string bus_address) : bus_address_(std::move(bus_address)) {
  GDBusConnection* bus = session_bus(bus_address_);
  if (secrets_owner(bus) != 0) {
    drop_bus(bus, bus_address_);
    throw std::runtime_error(
        "a Secret Service already answers on this bus; refusing to use it (run the tests under scripts/with-session)");
  }

  char tmpl[] = "/tmp/quarn-keyring-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("cannot make a temporary folder");
  root_ = tmpl;
  for (const char* dir : {"home", "data", "config", "cache", "runtime"}) std::filesystem::create_directory(root_ / dir);
  chmod((root_ / "runtime").c_str(), 0700);

  // The daemon's environment: ours, with every folder it could keep keyrings in moved here.
  std::vector<std::string> env;
  const std::vector<std::pair<std::string, std::filesystem::path>> homes = {
      {"HOME", root_ / "home"},          {"XDG_DATA_HOME", root_ / "data"},     {"XDG_CONFIG_HOME", root_ / "config"},
      {"XDG_CACHE_HOME", root_ / "cache"}, {"XDG_RUNTIME_DIR", root_ / "runtime"}};
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    bool replaced = entry.starts_with("GNOME_KEYRING_CONTROL=") ||
                    (!bus_address_.empty() && entry.starts_with("DBUS_SESSION_BUS_ADDRESS="));
    // The "=" keeps the match to whole names: HOME=/x is replaced, while HOMEPAGE=x is kept.
    for (const auto& [name, _] : homes) replaced = replaced || entry.starts_with(name + "=");
    if (!replaced) env.emplace_back(entry);
  }
  for (const auto& [name, dir] : homes) env.push_back(name + "=" + dir.string());
  if (!bus_address_.empty()) env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus_address_);
  std::vector<char*> envp;
  // Pointers are taken only once env is complete, since a growing vector would move its strings.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const char* argv[] = {"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets", nullptr};
  const std::string log_path = (root_ / "daemon.log").string();

  int in[2];
  // Without O_CLOEXEC the daemon would inherit the write end of its own standard input and never
  // see it end. The copies that dup2 makes on 0, 1 and 2 do stay open across exec.
  if (pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const pid_t parent = getpid();
  // Strings and arrays are built before the fork, because the child of a threaded process may only
  // make async-signal-safe calls until exec.
  pid_ = fork();
  if (pid_ == 0) {
    // Ends with the test program even when it crashes.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl took effect, no signal will come; a changed parent pid shows
    // that. The signal is tied to the thread that forked, so that thread must live as long as the
    // daemon is needed.
    if (getppid() != parent) _exit(1);
    dup2(in[0], 0);
    dup2(log, 1);
    dup2(log, 2);
    execve("/usr/bin/gnome-keyring-daemon", const_cast<char**>(argv), envp.data());
    // Reached only when exec fails. _exit skips the exit handlers copied from the parent, and the
    // wait loop below sees the child end.
    _exit(127);
  }
  close(in[0]);
  close(log);
  if (pid_ < 0) {
    close(in[1]);
    throw std::runtime_error("fork failed");
  }
  // "--unlock" reads the login keyring's password until end of input.
  const char password[] = "test";
  // sizeof counts the terminating zero: 5 - 1 = 4 bytes are written, without a newline.
  [[maybe_unused]] auto n = write(in[1], password, sizeof password - 1);
  close(in[1]);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::string failure;
  // The child is checked before the name, so a daemon that died is reported with its log at once
  // instead of after 10 s.
  for (;;) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // Already reaped: -1 keeps stop() from signalling a pid that the system may have given to
      // another process.
      pid_ = -1;
      failure = "gnome-keyring-daemon ended at start: " + read_file(log_path);
      break;
    }
    pid_t owner = secrets_owner(bus);
    if (owner == pid_) break;
    if (owner != 0) {
      failure = "another process took the Secret Service name";
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      failure = "gnome-keyring-daemon did not serve the bus within 10 s: " + read_file(log_path);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (failure.empty()) {
    GVariant* alias = call(bus, kSecretsName, "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
                           "ReadAlias", g_variant_new("(s)", "default"), "(o)", &failure);
    if (alias) {
      const char* path = nullptr;
      g_variant_get(alias, "(&o)", &path);
      if (std::strcmp(path, kLoginCollection) != 0)
        failure = std::string("the default keyring is not the login keyring but ") + path;
      g_variant_unref(alias);
    }
  }
  drop_bus(bus, bus_address_);
  if (!failure.empty()) {
    // A constructor that throws gets no destructor call, so the cleanup is done here.
    stop();
    throw std::runtime_error(failure);
  }
}

TestKeyring::~TestKeyring() { stop(); }

// Can run after a partial start and more than once: pid_ and root_ are reset when dealt with, and
// unset ones are skipped.
void TestKeyring::stop() {
  // libsecret keeps one connection and session per process; the next daemon needs new ones.
  secret_service_disconnect();
  if (pid_ > 0) {
    // A stopped process would keep SIGTERM pending, so it is continued first.
    kill(pid_, SIGCONT);
    kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
    // The bus lets the name go a moment after the process ends; the next daemon needs it free.
    GDBusConnection* bus = session_bus(bus_address_);
    const auto free_by = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (secrets_owner(bus) != 0 && std::chrono::steady_clock::now() < free_by)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    drop_bus(bus, bus_address_);
  }
  if (!root_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
    root_.clear();
  }
}

// pid_ is positive from a successful construction until stop(); kill() with -1 would signal every
// process that the user may signal.
void TestKeyring::pause() { kill(pid_, SIGSTOP); }

void TestKeyring::resume() { kill(pid_, SIGCONT); }

void TestKeyring::delete_collection(const std::string& path) {
  GDBusConnection* bus = session_bus(bus_address_);
  std::string why;
  // A paused daemon makes this fail after the 5 s limit in call(). The object path in the reply is
  // not looked at.
  GVariant* reply = call(bus, kSecretsName, path.c_str(), "org.freedesktop.Secret.Collection", "Delete", nullptr,
                         "(o)", &why);
  drop_bus(bus, bus_address_);
  if (!reply) throw std::runtime_error("cannot delete " + path + ": " + why);
  g_variant_unref(reply);
}

// The tool inherits this process's environment, so it uses the session bus named there, not an
// address given to a TestKeyring. Throws only when the program cannot be launched; a non-zero exit
// is returned in exit_code.
ToolRun secret_tool(const std::vector<std::string>& args, const std::string& input) {
  std::vector<const char*> argv{"secret-tool"};
  for (const auto& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  GError* error = nullptr;
  GSubprocess* proc = g_subprocess_newv(
      argv.data(),
      static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                    G_SUBPROCESS_FLAGS_STDERR_PIPE),
      &error);
  if (!proc) {
    std::string text = error->message;
    g_error_free(error);
    throw std::runtime_error("cannot run secret-tool: " + text);
  }
  GBytes* in = g_bytes_new(input.data(), input.size());
  GBytes* out = nullptr;
  GBytes* err = nullptr;
  ToolRun run;
  // Feeds the input and drains both pipes together, so a full pipe cannot block the tool.
  // exit_code is -1 after death by a signal, and stays -1 when the exchange itself fails.
  if (g_subprocess_communicate(proc, in, nullptr, &out, &err, &error)) {
    run.exit_code = g_subprocess_get_if_exited(proc) ? g_subprocess_get_exit_status(proc) : -1;
    gsize size = 0;
    auto* data = static_cast<const char*>(g_bytes_get_data(out, &size));
    run.out.assign(data ? data : "", size);
    data = static_cast<const char*>(g_bytes_get_data(err, &size));
    run.err.assign(data ? data : "", size);
  } else {
    run.err = error->message;
    g_error_free(error);
  }
  g_bytes_unref(in);
  if (out) g_bytes_unref(out);
  if (err) g_bytes_unref(err);
  g_object_unref(proc);
  return run;
}

}  // namespace testing_support
