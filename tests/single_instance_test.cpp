// One instance per user, with the real program: a later start hands its links to the running
// one and ends; command lines from other users are refused. Each test runs its own session bus
// and its own temporary home, and ends every process it starts.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/self_process.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string kProgram = std::string(QUARN_BINARY_DIR) + "/quarn-ai";

std::string read_all(const fs::path& p) {
  std::ifstream in(p);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds limit = 30s) {
  for (auto end = std::chrono::steady_clock::now() + limit; !pred();) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// A child process with its output in a file; ended (the whole process) when dropped.
class Child {
 public:
  Child(const std::vector<std::string>& args, const std::map<std::string, std::string>& env, const fs::path& out) {
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) {
      std::string kv = *e;
      if (!env.count(kv.substr(0, kv.find('=')))) envs.push_back(kv);
    }
    for (const auto& [k, v] : env)
      if (!v.empty()) envs.push_back(k + "=" + v);  // an empty value removes the variable
    std::vector<char*> argv, envp;
    for (auto& a : const_cast<std::vector<std::string>&>(args)) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
  }
  ~Child() {
    if (pid_ <= 0 || exited()) return;
    kill(pid_, SIGTERM);
    if (!wait_until([&] { return exited(); }, 5s)) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status_, 0);
    }
  }
  pid_t pid() const { return pid_; }
  bool exited() {
    if (done_) return true;
    done_ = waitpid(pid_, &status_, WNOHANG) == pid_;
    return done_;
  }
  // The exit code once the process has ended by itself within the limit.
  std::optional<int> exit_code(std::chrono::milliseconds limit = 60s) {
    if (!wait_until([&] { return exited(); }, limit) || !WIFEXITED(status_)) return std::nullopt;
    return WEXITSTATUS(status_);
  }

 private:
  pid_t pid_ = -1;
  int status_ = 0;
  bool done_ = false;
};

// A session bus of our own. Like the usual session bus it admits only our user, unless told to
// admit everyone (a bus set up that way is what the sender check guards against).
class Bus {
 public:
  explicit Bus(bool open_to_all_users) : dir_(testing_support::make_temp_dir("bus")) {
    fs::permissions(dir_, fs::perms::all);
    fs::path conf = dir_ / "bus.conf";
    std::ofstream(conf) << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=)" << dir_.string() << R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">)" << (open_to_all_users ? R"(<allow user="*"/>)" : "") << R"(
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
    fs::permissions(conf, fs::perms::owner_read | fs::perms::owner_write);
    fs::path addr = dir_ / "address";
    daemon_.emplace(std::vector<std::string>{"/usr/bin/dbus-daemon", "--config-file=" + conf.string(), "--nofork",
                                             "--print-address=1"},
                    std::map<std::string, std::string>{}, addr);
    wait_until([&] { return read_all(addr).find('\n') != std::string::npos; }, 10s);
    address_ = read_all(addr);
    if (auto nl = address_.find('\n'); nl != std::string::npos) address_.resize(nl);
  }
  ~Bus() {
    daemon_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  const std::string& address() const { return address_; }

 private:
  fs::path dir_;
  std::optional<Child> daemon_;
  std::string address_;
};

// The real program in a temporary home on a bus of its own.
class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(kProgram)) << kProgram << " is missing: build the quarn-ai target first";
    home_ = testing_support::make_temp_dir("home");
    fs::create_directories(home_ / "run");
    fs::permissions(home_ / "run", fs::perms::owner_all);
  }
  void TearDown() override {
    first_.reset();
    bus_.reset();
    // Quietly: a process the program started may still be writing its cache there as it ends.
    std::error_code ec;
    fs::remove_all(home_, ec);
  }
  std::map<std::string, std::string> env() const {
    return {{"DBUS_SESSION_BUS_ADDRESS", bus_->address()},
            {"HOME", home_.string()},
            {"XDG_DATA_HOME", (home_ / "data").string()},
            {"XDG_CONFIG_HOME", (home_ / "config").string()},
            {"XDG_CACHE_HOME", (home_ / "cache").string()},
            {"XDG_RUNTIME_DIR", (home_ / "run").string()},
            {"QUARN_MULTI_INSTANCE", ""},
            {"QUARN_QUICK_ASK_HOTKEY", ""},
            {"NO_AT_BRIDGE", "1"},
            {"GSETTINGS_BACKEND", "memory"}};
  }
  void start_first(bool open_bus = false) {
    bus_.emplace(open_bus);
    ASSERT_FALSE(bus_->address().empty());
    first_.emplace(std::vector<std::string>{kProgram}, env(), log_path());
    ASSERT_TRUE(wait_until([&] { return log().find(" started") != std::string::npos; })) << log();
  }
  // A later start; its exit code.
  std::optional<int> start_again(std::vector<std::string> args) {
    args.insert(args.begin(), kProgram);
    Child second(args, env(), home_ / "second.out");
    return second.exit_code();
  }
  fs::path log_path() const { return home_ / "first.out"; }
  std::string log() const { return read_all(log_path()); }
  bool logged(const std::string& line, std::size_t times = 1) const {
    return wait_until([&] { return count(log(), line) >= times; });
  }
  // The first instance's main window is mapped on the display.
  bool main_window_shown() const {
    std::string cmd = "xdotool search --onlyvisible --pid " + std::to_string(first_->pid()) +
                      " --name '^Quarn AI$' >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
  }

  fs::path home_;
  std::optional<Bus> bus_;
  std::optional<Child> first_;
};

}  // namespace

TEST_F(SingleInstanceTest, LaterStartsHandTheirLinksToTheFirstAndEnd) {
  start_first();
  ASSERT_TRUE(wait_until([&] { return main_window_shown(); })) << log();

  EXPECT_EQ(start_again({"QUARN://Auth/callback?exchange=s3cret"}), 0);
  EXPECT_TRUE(logged("passing a quarn deep link to the main window")) << log();

  // An oversized link and a link of another scheme get no further.
  const std::string oversized = "ferolt://x/s3cret" + std::string(8192, 'a');
  EXPECT_EQ(start_again({oversized, "https://example.org/s3cret"}), 0);
  EXPECT_TRUE(logged("ignored an unknown deep link")) << log();

  // A later start without a link brings the hidden main window back.
  ASSERT_EQ(std::system(("xdotool search --onlyvisible --pid " + std::to_string(first_->pid()) +
                         " --name '^Quarn AI$' windowunmap --sync >/dev/null 2>&1")
                            .c_str()),
            0);
  EXPECT_FALSE(main_window_shown());
  EXPECT_EQ(start_again({}), 0);
  EXPECT_TRUE(wait_until([&] { return main_window_shown(); }));

  std::string text = log();
  EXPECT_EQ(count(text, "deep link"), 2u) << text;
  EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;  // links never reach the log
  EXPECT_FALSE(first_->exited());
}

TEST_F(SingleInstanceTest, CommandLinesOfOtherUsersAreRefused) {
  if (getuid() != 0 || !fs::exists("/usr/bin/setpriv") || !fs::exists("/usr/bin/gdbus"))
    GTEST_SKIP() << "needs root, setpriv and gdbus to act as another user";
  // What the other user sends: GApplication's own hand-over call, with a forged sender.
  auto hand_over = [&](bool as_other_user, const std::string& link, const std::string& forged_sender) {
    std::string call = "gdbus call --session --dest dev.ferolt.desktop --object-path /dev/ferolt/desktop "
                       "--method org.gtk.Application.CommandLine /x \"[b'quarn-ai', b'" +
                       link + "']\" \"{'fw-sender': <'" + forged_sender + "'>}\"";
    std::string cmd = "DBUS_SESSION_BUS_ADDRESS='" + bus_->address() + "' " +
                      (as_other_user ? "setpriv --reuid=65534 --regid=65534 --clear-groups env HOME=/tmp " : "") +
                      call + " 2>&1";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
      char buf[512];
      while (fgets(buf, sizeof buf, p)) out += buf;
      pclose(p);
    }
    return out;
  };

  // The usual session bus does not even let another user connect.
  start_first(false);
  std::string out = hand_over(true, "quarn://s3cret", "");
  EXPECT_EQ(out.find("(0,)"), std::string::npos) << out;
  EXPECT_EQ(out.find("(1,)"), std::string::npos) << out;
  first_.reset();
  bus_.reset();

  // On a bus open to everyone the first instance refuses them itself, even when they name a
  // sender of ours (the first instance's own bus name).
  fs::remove(log_path());
  start_first(true);
  std::string owner;
  if (FILE* p = popen(("DBUS_SESSION_BUS_ADDRESS='" + bus_->address() +
                       "' gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus "
                       "--method org.freedesktop.DBus.GetNameOwner dev.ferolt.desktop")
                          .c_str(),
                      "r")) {
    char buf[256];
    while (fgets(buf, sizeof buf, p)) owner += buf;
    pclose(p);
  }
  ASSERT_TRUE(owner.starts_with("(':")) << owner;
  owner = owner.substr(2, owner.find('\'', 2) - 2);
  out = hand_over(true, "quarn://s3cret", owner);
  EXPECT_NE(out.find("(1,)"), std::string::npos) << out;
  EXPECT_TRUE(logged("refused a command line handed over by another user")) << log();
  out = hand_over(false, "quarn://mine", "");
  EXPECT_NE(out.find("(0,)"), std::string::npos) << out;
  EXPECT_TRUE(logged("passing a quarn deep link to the main window")) << log();
  EXPECT_EQ(count(log(), "passing a quarn deep link"), 1u);
  EXPECT_EQ(log().find("s3cret"), std::string::npos);
}

// Without a display the application cannot be built: the program says so and ends.
TEST_F(SingleInstanceTest, AnApplicationThatCannotBeBuiltEndsTheProgramWithItsError) {
  bus_.emplace(false);
  auto vars = env();
  vars["DISPLAY"] = "";  // an empty value removes the variable
  vars["WAYLAND_DISPLAY"] = "";
  Child program({kProgram}, vars, log_path());
  auto code = program.exit_code();
  ASSERT_TRUE(code) << log();
  EXPECT_NE(*code, 0);
  EXPECT_NE(log().find("error while building Quarn AI: cannot open display"), std::string::npos) << log();
  EXPECT_EQ(log().find(" started"), std::string::npos) << log();
}
