// The helper supervisor against the stand-in helper, driven one pass at a time with a manual
// clock; the processes are real.
#include "supervisor.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "fakes/node/harness.h"
#include "util/clock.h"
#include "util/files.h"

using namespace std::chrono_literals;
using nlohmann::json;
using quarn::SupCmd;
using quarn::SupState;
namespace fs = std::filesystem;

namespace {

constexpr const char* kApi = "https://api.example.test";

// Alive means running or stopped, not gone and not a zombie waiting for its parent.
bool process_alive(pid_t pid) {
  // Signal 0 delivers nothing and only asks whether the process exists. Zero and negative pids are
  // turned away first, because kill() would take them as process groups, and the -1 that the
  // helpers here use for "not found" would address nearly everything.
  if (pid <= 0 || ::kill(pid, 0) != 0) return false;
  auto stat = fake_node::read_text("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return false;
  // The command name stands in parentheses in /proc/<pid>/stat and may itself contain spaces or a
  // ")", so the search starts from the end. In "12 (a) b) Z 1" the last ")" is followed by a space
  // and then the state letter, Z for a zombie. Text that cannot be parsed counts as alive.
  auto close = stat->rfind(')');
  return close == std::string::npos || close + 2 >= stat->size() || (*stat)[close + 2] != 'Z';
}

// Polls in real time. The process is looked at before the deadline, so one that is already gone
// gives true whatever the limit, and a zombie counts as gone.
bool gone_within(pid_t pid, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (process_alive(pid)) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Writes the two files that make a home count as paired. The api_url is the same kApi the tests
// give to NodeConfig::with_api_base; keep the two equal.
void make_paired(const fake_node::TempHome& home) {
  home.write("paired.json", R"({"deviceId":"dev-1"})");
  home.write("config.json", json{{"api_url", kApi}}.dump());
}

// One supervisor over a paired home, passes driven by the test.
class Sup {
 public:
  // The loop keeps a pointer to this object's clock, and its callback captures this, so a Sup must
  // stay where it was built. No pass runs here: a test can still change the home or the scenario
  // before the first one.
  explicit Sup(std::optional<fs::path> bin = fs::path(fake_node::binary()), bool signed_in = true) {
    make_paired(home);
    quarn::SupervisorConfig c;
    c.node = quarn::NodeConfig::with_api_base(home.path(), kApi);
    c.node.limits.connect = 500ms;
    c.log_path = logs.file("node.log");
    c.node_bin = std::move(bin);
    c.signed_in = signed_in;
    c.clock = &clock;
    loop = std::make_unique<quarn::SupervisorLoop>(std::move(c), handle, [this](SupState s) { states.push_back(s); });
  }
  // The loop goes first, while the clock, the handle, the state list and both homes it works with
  // still exist.
  ~Sup() { loop.reset(); }

  SupState state() const { return handle.state(); }
  SupState pass() {
    loop->pass(0ms);
    return state();
  }
  // Queues the command and then runs one pass, so the returned state already shows its effect. The
  // results of handle.send() and loop->pass() are dropped; a test that needs them calls those two
  // directly.
  SupState send(SupCmd c) {
    handle.send(c);
    return pass();
  }
  // Takes fractional seconds so that tests can stop just before or just after a limit. The cast
  // cuts off what is smaller than a clock tick.
  void advance(std::chrono::duration<double> d) {
    clock.advance(std::chrono::duration_cast<quarn::util::Clock::Steady::duration>(d));
  }
  // Passes (in real time, the clock standing still) until the child has exited.
  SupState until_exited() {
    // The deadline uses the real clock, since the manual one stands still here and would never
    // reach it. Because it stands still, no backoff delay can run out during the wait, and the
    // state returned is the one the exit led to.
    auto end = std::chrono::steady_clock::now() + 10s;
    while (loop->child_pid() && std::chrono::steady_clock::now() < end) {
      loop->pass(0ms);
      std::this_thread::sleep_for(5ms);
    }
    EXPECT_FALSE(loop->child_pid()) << "the helper did not exit";
    return state();
  }
  // How many times "run" was started, waiting a little for the last started one to record itself.
  size_t runs(size_t expected) const {
    // Returns as soon as the expected number is recorded, or whatever was counted after five
    // seconds. A surplus start is therefore noticed only if it has been recorded by then.
    // Invocations whose last argument is not "run" do not count.
    auto end = std::chrono::steady_clock::now() + 5s;
    for (;;) {
      size_t n = 0;
      for (auto& i : home.invocations())
        if (!i["argv"].empty() && i["argv"].back() == "run") ++n;
      if (n >= expected || std::chrono::steady_clock::now() > end) return n;
      std::this_thread::sleep_for(5ms);
    }
  }
  // Waits up to ten seconds for the pid file. An empty file means it was created but not yet
  // written, so the wait goes on. Gives -1 on timeout, which callers must check before using it as
  // a pid.
  pid_t grandchild() const {
    auto end = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < end) {
      if (auto t = home.read("fake-grandchild.pid"); t && !t->empty()) return std::stoi(*t);
      std::this_thread::sleep_for(5ms);
    }
    return -1;
  }

  fake_node::TempHome home{"sup-home"};
  fake_node::TempHome logs{"sup-logs"};
  quarn::util::ManualClock clock;
  quarn::SupervisorHandle handle;
  std::vector<SupState> states;
  // Declared last, so that even without the explicit reset it would be destroyed before the
  // members it refers to.
  std::unique_ptr<quarn::SupervisorLoop> loop;
};

// A failing ping keeps a live child in "starting", so state sequences do not depend on how
// fast the stand-in comes up.
json crashing(int exit_code, int after_ms = 30) {
  // crashing(2) gives {"run": {"exit_after_ms": 30, "exit_code": 2}, "ops": {"ping": {"error":
  // "busy"}}}. The time is real time, not the manual clock's.
  return {{"run", {{"exit_after_ms", after_ms}, {"exit_code", exit_code}}}, {"ops", {{"ping", {{"error", "busy"}}}}}};
}

// Checks each delay from both sides of its jitter range, 0.8 to 1.2 times the base, without
// knowing the exact value drawn.
TEST(Supervisor, CrashesBackOffDoublingUpToAMinuteWithinTheJitter) {
  Sup s;
  s.home.scenario(crashing(1));
  ASSERT_EQ(s.pass(), SupState::Starting);
  for (double base : {2, 4, 8, 16, 32, 60, 60}) {
    SCOPED_TRACE(base);
    ASSERT_EQ(s.until_exited(), SupState::Backoff);
    // For base 2 the clock first moves 1.58 s, just under the lower bound of 1.6 s, and then 0.821
    // s more, to 2.401 s, just over the upper bound of 2.4 s. The extra millisecond also covers
    // rounding.
    s.advance(std::chrono::duration<double>(base * 0.79));
    EXPECT_EQ(s.pass(), SupState::Backoff) << "retried before the jitter's lower bound";
    s.advance(std::chrono::duration<double>(base * (1.2 - 0.79) + 0.001));
    ASSERT_EQ(s.pass(), SupState::Starting) << "not retried by the jitter's upper bound";
  }
  // States alternate; nothing else was published.
  ASSERT_EQ(s.states.size(), 15u);
  // The first start plus one Backoff and one Starting for each of the seven delays makes 15
  // states, with Starting at the even positions.
  for (size_t i = 0; i < s.states.size(); ++i)
    EXPECT_EQ(s.states[i], i % 2 ? SupState::Backoff : SupState::Starting) << i;

  // A helper that ran for ten minutes before crashing starts the series again.
  s.until_exited();
  s.advance(73s);  // past the longest delay, 60 s × 1.2
  // The helper now lives 300 ms of real time, which leaves room to move the manual clock before
  // its exit is noticed.
  s.home.scenario(crashing(1, 300));
  ASSERT_EQ(s.pass(), SupState::Starting);
  // The supervisor measures the run with the manual clock, so a process that really lived for a
  // fraction of a second counts as having run for ten minutes.
  s.advance(10min);
  ASSERT_EQ(s.until_exited(), SupState::Backoff);
  // The delay is back at base 2: 1.59 s is below its lower bound of 1.6 s, and 0.82 s more makes
  // 2.41 s, above the upper bound of 2.4 s. Without the reset the delay would be at least 48 s.
  s.advance(1.59s);
  EXPECT_EQ(s.pass(), SupState::Backoff);
  s.advance(0.82s);
  EXPECT_EQ(s.pass(), SupState::Starting);
}

TEST(Supervisor, ExitCodesTwoAndThreeAndRevokedStopAutomaticStarts) {
  struct Case {
    const char* name;
    json scenario;
    SupState after;
    bool auto_run;  // still probing by itself afterwards
  };
  json revoked = crashing(1);
  // The exit code stays 1, which alone would lead to Backoff; the file written before the exit is
  // what turns the result into Revoked.
  revoked["run"]["write_revoked_before_exit"] = true;
  for (const auto& c : std::vector<Case>{{"exit 2", crashing(2), SupState::Unpaired, false},
                                         {"exit 3", crashing(3), SupState::Revoked, false},
                                         {"revoked.json at exit", revoked, SupState::Revoked, true}}) {
    SCOPED_TRACE(c.name);
    Sup s;
    s.home.scenario(c.scenario);
    ASSERT_EQ(s.pass(), SupState::Starting);
    EXPECT_EQ(s.until_exited(), c.after);
    // Longer than the longest possible backoff of 72 s, so a retry that had been wrongly planned
    // would be due in the next pass.
    s.advance(100s);
    // Emptied so that the check below sees only what is published from here on.
    s.states.clear();
    EXPECT_EQ(s.pass(), c.after);
    EXPECT_FALSE(s.loop->child_pid()) << "started again by itself";
    // With revoked.json the checks go on every second, publishing nothing new.
    EXPECT_TRUE(s.states.empty());
    if (c.auto_run) {
      s.advance(1s);
      EXPECT_EQ(s.pass(), SupState::Revoked);
    }
    // A finished pairing removes the file and restarts.
    fs::remove(s.home.file("revoked.json"));
    // Replaces the crashing scenario, which would otherwise make the restarted helper exit the
    // same way again.
    s.home.scenario({});
    EXPECT_EQ(s.send(SupCmd::Restart), SupState::Starting);
    // One run is the helper that exited and the other is this restart; a third would mean an
    // automatic start in between.
    EXPECT_EQ(s.runs(2), 2u);
  }
}

TEST(Supervisor, AHelperKilledByASignalCountsAsACrash) {
  Sup s;
  ASSERT_EQ(s.pass(), SupState::Starting);
  ::kill(*s.loop->child_pid(), SIGSEGV);
  // A death by signal carries no exit code, so it can match neither 2 nor 3 and takes the ordinary
  // crash path.
  EXPECT_EQ(s.until_exited(), SupState::Backoff);
  s.advance(2.41s);
  EXPECT_EQ(s.pass(), SupState::Starting);
}

TEST(Supervisor, AnAnsweringLocalApiIsRunningForOurChildAndExternalOtherwise) {
  Sup s;
  ASSERT_EQ(s.pass(), SupState::Starting);
  auto end = std::chrono::steady_clock::now() + 10s;
  // Both clocks have to move: the sleep gives the real helper time to come up, and the two seconds
  // let checks timed by the manual clock fall due.
  while (s.pass() != SupState::Running && std::chrono::steady_clock::now() < end) {
    s.advance(2s);
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(s.state(), SupState::Running);

  Sup e;
  // This helper serves the same home before the first pass, so the supervisor finds an answering
  // API without having a child of its own.
  fake_node::Helper other(e.home.path());
  EXPECT_EQ(e.pass(), SupState::External);
  // Passes at 4.9 s and at 5 s after the first one must both leave the other helper in charge.
  e.advance(4.9s);
  e.pass();
  e.advance(0.1s);
  EXPECT_EQ(e.pass(), SupState::External);
  EXPECT_FALSE(e.loop->child_pid());
  // The single recorded run is the other helper itself.
  EXPECT_EQ(e.runs(1), 1u) << "the other helper was started twice";
  // Only once that one stops answering does the supervisor start its own.
  other.kill();
  e.advance(5s);
  EXPECT_EQ(e.pass(), SupState::Starting);
}

TEST(Supervisor, AMissingProgramIsLookedForAgainEveryTenSeconds) {
  fake_node::TempHome bin_dir("sup-bin");
  auto bin = bin_dir.file("quarn-node");
  // Covers both ways to have no program: no path given at all, and a path where nothing exists
  // yet.
  for (auto configured : {std::optional<fs::path>(), std::optional<fs::path>(bin)}) {
    Sup s(configured);
    EXPECT_EQ(s.pass(), SupState::Missing);
    // Without a path there is no place where the program could turn up, so the second half applies
    // only to the configured one.
    if (!configured) continue;
    fs::create_symlink(fake_node::binary(), bin);
    // The program exists from here on, but the pass at 9.9 s must not see it yet; the one at 10 s
    // does.
    s.advance(9.9s);
    EXPECT_EQ(s.pass(), SupState::Missing);
    s.advance(0.1s);
    EXPECT_EQ(s.pass(), SupState::Starting);
  }
}

TEST(Supervisor, NotSignedInOrNotPairedStartsNothing) {
  // This home is paired, so the missing sign-in is the only reason not to start. The second
  // supervisor is signed in and lacks only paired.json.
  Sup out(fs::path(fake_node::binary()), /*signed_in=*/false);
  EXPECT_EQ(out.pass(), SupState::SignedOut);
  Sup unpaired;
  fs::remove(unpaired.home.file("paired.json"));
  EXPECT_EQ(unpaired.pass(), SupState::Unpaired);
  EXPECT_FALSE(out.loop->child_pid());
  EXPECT_FALSE(unpaired.loop->child_pid());
}

TEST(Supervisor, CommandsMoveTheStateAndStopTheWholeProcessGroup) {
  Sup s;
  s.home.scenario({{"run", {{"spawn_grandchild", true}}}});
  ASSERT_EQ(s.pass(), SupState::Starting);
  // Taken before Stop, because child_pid() is empty once the helper is gone.
  pid_t helper = *s.loop->child_pid();
  pid_t grandchild = s.grandchild();
  ASSERT_GT(grandchild, 0);

  EXPECT_EQ(s.send(SupCmd::Stop), SupState::Paused);
  // Checked without waiting: the pass that handles Stop returns only after the helper has ended.
  // The grandchild is not the supervisor's own child, so it gets a few seconds to disappear.
  EXPECT_FALSE(process_alive(helper));
  EXPECT_TRUE(gone_within(grandchild, 5s)) << "the helper's own child outlived Stop";
  s.advance(1min);
  EXPECT_EQ(s.pass(), SupState::Paused);

  // A paused helper stays paused through a session change.
  EXPECT_EQ(s.send(SupCmd::SessionSignedOut), SupState::SignedOut);
  EXPECT_EQ(s.send(SupCmd::SessionSignedIn), SupState::Paused);
  EXPECT_FALSE(s.loop->child_pid());

  s.home.scenario({});
  // An explicit Start lifts the pause. That is why the sign-in further down starts the helper
  // again, whereas the one above went back to Paused.
  EXPECT_EQ(s.send(SupCmd::Start), SupState::Starting);
  helper = *s.loop->child_pid();
  EXPECT_EQ(s.send(SupCmd::SessionSignedOut), SupState::SignedOut);
  EXPECT_FALSE(process_alive(helper));
  s.advance(1min);
  EXPECT_EQ(s.pass(), SupState::SignedOut);
  EXPECT_EQ(s.send(SupCmd::SessionSignedIn), SupState::Starting);

  helper = *s.loop->child_pid();
  // One pass both ends the old helper and starts the next, so the state reads Starting at once and
  // only the pid shows the change.
  EXPECT_EQ(s.send(SupCmd::Restart), SupState::Starting);
  EXPECT_FALSE(process_alive(helper));
  EXPECT_NE(*s.loop->child_pid(), helper);

  helper = *s.loop->child_pid();
  // Sent through the handle, not through s.send(), because the result of the pass matters here:
  // false tells the caller that the loop is over, and it stays false on later passes.
  s.handle.send(SupCmd::Shutdown);
  EXPECT_FALSE(s.loop->pass(0ms));
  EXPECT_EQ(s.state(), SupState::Stopped);
  EXPECT_FALSE(process_alive(helper));
  EXPECT_FALSE(s.handle.send(SupCmd::Start)) << "a command after Shutdown is dropped";
  EXPECT_FALSE(s.loop->pass(0ms));
}

TEST(Supervisor, SpawnedThreadStopsOnShutdown) {
  Sup s;  // only its paired home
  std::vector<SupState> seen;
  // The callback runs on the supervisor's thread while the test owns the list. Both are captured
  // by reference and must outlive that thread's use of them.
  std::mutex m;
  quarn::SupervisorConfig c;
  c.node = quarn::NodeConfig::with_api_base(s.home.path(), kApi);
  c.log_path = s.logs.file("node.log");
  c.node_bin = fs::path(fake_node::binary());
  auto h = quarn::spawn_supervisor(c, [&](SupState st) {
    std::lock_guard lk(m);
    seen.push_back(st);
  });
  // One deadline covers both waits, so starting and stopping together have ten seconds.
  auto end = std::chrono::steady_clock::now() + 10s;
  while (h.state() != SupState::Running && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(h.state(), SupState::Running);
  h.send(SupCmd::Shutdown);
  while (h.state() != SupState::Stopped && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(h.state(), SupState::Stopped);
  std::lock_guard lk(m);
  EXPECT_EQ(seen, (std::vector<SupState>{SupState::Starting, SupState::Running, SupState::Stopped}));
}

TEST(Supervisor, TheHelperGetsItsCommandLineEnvironmentAndLog) {
  fake_node::TempHome bin_dir("sup-bin");
  auto bin = bin_dir.file("pythonw");
  fs::create_symlink(fake_node::binary(), bin);
  Sup s(bin);
  s.home.scenario({{"run", {{"stdout_lines", {"out line"}}, {"stderr_lines", {"err line"}}}}});
  // One byte over the size limit, so the start has to move this log aside.
  s.logs.write("node.log", std::string(5'000'001, 'x'));
  ASSERT_EQ(s.pass(), SupState::Starting);
  auto end = std::chrono::steady_clock::now() + 10s;
  while (!s.home.exists("fake-run.json") && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
  auto inv = s.home.invocations();
  ASSERT_EQ(inv.size(), 1u);
  EXPECT_EQ(inv[0]["argv"], json({"-I", "-m", "ambrel_node", "--home", s.home.path().string(), "run"}));
  EXPECT_EQ(inv[0]["env"]["PYTHONUNBUFFERED"], "1");
  EXPECT_EQ(inv[0]["env"]["PYTHONUTF8"], "1");
  EXPECT_TRUE(inv[0]["env"]["QUARN_APP_VERSION"].is_string());
  EXPECT_EQ(inv[0]["stdin"], "null");
  // A group of its own lets the supervisor signal the helper and its children together without
  // hitting the application.
  EXPECT_NE(inv[0]["pgid"], ::getpgrp()) << "the helper shares the application's process group";

  // The old log was moved aside before the start; both streams land in the new one.
  EXPECT_EQ(fs::file_size(s.logs.file("node.log.1")), 5'000'001u);
  // A fresh deadline, since the wait above may have used up most of the first one.
  end = std::chrono::steady_clock::now() + 10s;
  std::string log;
  while (std::chrono::steady_clock::now() < end) {
    log = s.logs.read("node.log").value_or("");
    if (log.find("out line") != std::string::npos && log.find("err line") != std::string::npos) break;
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_NE(log.find("out line"), std::string::npos) << log;
  EXPECT_NE(log.find("err line"), std::string::npos) << log;
  // Neither expected line contains an "x", so finding one would mean that the old log's content is
  // still in the new file.
  EXPECT_EQ(log.find('x'), std::string::npos);
}

TEST(Supervisor, ANodeLogThatIsNotAFileIsMovedAsideAndTheHelperStillStarts) {
  for (bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "fifo" : "link");
    Sup s;
    fake_node::TempHome elsewhere("sup-victim");
    if (fifo) {
      ASSERT_EQ(::mkfifo(s.logs.file("node.log").c_str(), 0600), 0);
    } else {
      elsewhere.write("victim", "the user's own file");
      // Opening the log through this link would write into the file it points to.
      fs::create_symlink(elsewhere.file("victim"), s.logs.file("node.log"));
    }
    // An open for writing would wait for a reader of the FIFO for ever.
    auto passed = std::async(std::launch::async, [&] { return s.pass(); });
    if (passed.wait_for(5s) != std::future_status::ready) {
      // Opening the reading end lets a writer stuck in open() go on, so the pass can finish before
      // the test fails. O_NONBLOCK keeps this open itself from waiting, and the descriptor stays
      // open until the pass is done.
      int fd = ::open(s.logs.file("node.log").c_str(), O_RDONLY | O_NONBLOCK);
      passed.wait();
      ::close(fd);
      FAIL() << "starting the helper blocked on the log";
    }
    EXPECT_EQ(passed.get(), SupState::Starting);
    EXPECT_EQ(s.runs(1), 1u);
    struct stat st {};
    // lstat looks at the entry itself; stat would follow a link left in place and report the
    // regular file behind it. The check on node.log.1 uses symlink_status for the same reason.
    ASSERT_EQ(::lstat(s.logs.file("node.log").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "a new log took the old one's place";
    EXPECT_TRUE(fs::exists(fs::symlink_status(s.logs.file("node.log.1"))));
    if (!fifo) {
      EXPECT_EQ(elsewhere.read("victim"), "the user's own file");
    }
  }
}

TEST(Supervisor, NodeLogIsMovedAsideOnlyOverTheLimit) {
  fake_node::TempHome dir("sup-log");
  for (auto [size, moved] : {std::pair{5'000'000u, false}, std::pair{5'000'001u, true}}) {
    SCOPED_TRACE(size);
    dir.write("node.log", std::string(size, 'x'));
    // Written anew in each round, so the five bytes of "older" show whether the previous log was
    // kept or replaced.
    dir.write("node.log.1", "older");
    quarn::rotate_node_log(dir.file("node.log"));
    EXPECT_EQ(dir.exists("node.log"), !moved);
    // At exactly 5,000,000 bytes nothing moves and node.log.1 keeps its 5 bytes; at 5,000,001 the
    // log takes its place.
    EXPECT_EQ(dir.read("node.log.1")->size(), moved ? size : 5u);
  }
}

TEST(Supervisor, NodeCommandPrefixesPythonAndAddsHome) {
  struct Case {
    const char* program;
    bool python;
  };
  // The name is matched without regard to case and as a whole: Python.exe and PYTHONW count,
  // python3 does not.
  for (auto c : {Case{"/opt/q/pythonw", true}, Case{"/opt/q/Python.exe", true}, Case{"/opt/q/PYTHONW", true},
                 Case{"/opt/q/python3", false}, Case{"/opt/q/quarn-node", false}}) {
    SCOPED_TRACE(c.program);
    // The space in the home shows that the path stays a single argument and is not split or
    // quoted.
    auto cmd = quarn::node_command(c.program, "/h o/me");
    std::vector<std::string> want = {"--home", "/h o/me"};
    if (c.python) want.insert(want.begin(), {"-I", "-m", "ambrel_node"});
    EXPECT_EQ(cmd.program, fs::path(c.program));
    EXPECT_EQ(cmd.args, want);
  }
}

TEST(Supervisor, FindNodeBinPrefersTheEnvironment) {
  ::setenv("QUARN_NODE_BIN", "/no/such/helper", 1);
  // The variable is taken as it is, even though nothing exists at that path.
  EXPECT_EQ(quarn::find_node_bin(), fs::path("/no/such/helper"));
  ::setenv("QUARN_NODE_BIN", "", 1);
  auto exe = fs::read_symlink("/proc/self/exe");
  // An empty variable counts as unset, and the helper is then expected beside the running
  // executable.
  EXPECT_EQ(quarn::find_node_bin(), exe.parent_path() / "quarn-node");
  ::unsetenv("QUARN_NODE_BIN");
}

TEST(Supervisor, BackoffDelayFollowsTheFormula) {
  using D = std::chrono::duration<double>;
  // pid 0 and no sub-second part give the lowest factor, 0.8.
  EXPECT_DOUBLE_EQ(quarn::backoff_delay(1, 0, 0).count(), 1.6);
  // ((1 << 16) ^ 0) * 0x9E3779B97F4A7C15 >> 11, mod 10^6, by hand.
  std::uint64_t h = (std::uint64_t{1} << 16) * 0x9E3779B97F4A7C15ULL;
  // The remainder runs from 0 to 999,999, so the factor starts at 0.8 and stays just below 1.2.
  // That is why the loop below compares the upper bound with "less than".
  double factor = 0.8 + 0.4 * static_cast<double>((h >> 11) % 1'000'000) / 1e6;
  EXPECT_DOUBLE_EQ(quarn::backoff_delay(7, 0, 1).count(), 60 * factor);
  // Doubling would give 64 at the sixth failure; the cap holds it at 60 from there on. Failures
  // are counted from 1, hence the n - 1.
  const double bases[] = {2, 4, 8, 16, 32, 60, 60, 60};
  for (unsigned n = 1; n <= 8; ++n)
    for (std::uint64_t ns : {0ull, 1ull, 999'999'999ull, 123'456'789ull}) {
      D d = quarn::backoff_delay(n, ns, 4242);
      EXPECT_GE(d.count(), bases[n - 1] * 0.8);
      EXPECT_LT(d.count(), bases[n - 1] * 1.2);
    }
}

TEST(Supervisor, StopReasonIsWrittenAtomicallyWithSortedMembers) {
  fake_node::TempHome home("sup-stop");
  quarn::util::ManualClock clock(true, std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'250)));
  quarn::write_stop_reason(home.path(), quarn::StopReason::AppQuit, clock);
  // 1,700,000,000,250 ms become 1700000000.25 s: the time is written in seconds with its fraction.
  EXPECT_EQ(home.read("stop-reason.json"), R"({"at":1700000000.25,"reason":"app_quit"})");
  EXPECT_FALSE(home.exists("stop-reason.json.tmp"));

  // Five seconds before the epoch would be negative and is written as 0.0. The second write also
  // replaces the file left by the first.
  clock.set_wall(std::chrono::system_clock::time_point(-std::chrono::seconds(5)));
  quarn::write_stop_reason(home.path(), quarn::StopReason::AppRestarted, clock);
  EXPECT_EQ(home.read("stop-reason.json"), R"({"at":0.0,"reason":"app_restarted"})");

  // The home is not created.
  quarn::write_stop_reason(home.file("missing"), quarn::StopReason::SignedOut, clock);
  EXPECT_FALSE(fs::exists(home.file("missing")));
}

// --- the application killed outright ---------------------------------------------------

// Run only as a child process by the test below: the "application", supervising one helper.
// A leftover of a one-off run keeps its output open, yet the wait ends with the run itself and
// the leftover goes with the run's group; a run past its time limit is killed.
TEST(HelperRun, EndsWithItsProgramAndTakesWhatItLeftAlong) {
  fake_node::TempHome home{"run-home"};
  // The script sees --home as $1, the home as $2 and the first extra argument as $3. With "linger"
  // it leaves a background sleep that inherits its output, records that pid and exits with 3.
  // Otherwise exec turns the shell itself into the sleep, so the started pid is the one that
  // hangs.
  home.write("helper",
             "#!/bin/sh\n"
             "echo \"$3\"\n"  // after --home <home>
             "if [ \"$3\" = linger ]; then sleep 300 & echo $! > \"$2/leftover.pid\"; exit 3; fi\n"
             "exec sleep 300\n");
  fs::permissions(home.file("helper"), fs::perms::owner_all);

  auto lingering = quarn::HelperRun::start(home.file("helper"), home.path(), {"linger"}, {.out = true});
  ASSERT_TRUE(lingering) << lingering.error().text;
  auto ended = std::async(std::launch::async, [&] { return lingering->finish(); });
  // The limit is far below the leftover's 300 s, so a wait that lasted until the output closed
  // would be caught.
  ASSERT_EQ(ended.wait_for(60s), std::future_status::ready) << "the leftover's open output held the wait";
  auto end = ended.get();
  ASSERT_TRUE(end.status);
  EXPECT_TRUE(WIFEXITED(*end.status) && WEXITSTATUS(*end.status) == 3) << *end.status;
  EXPECT_EQ(end.out, "linger\n");
  auto leftover = home.read("leftover.pid");
  ASSERT_TRUE(leftover);
  // The sleep would not end by itself in this time, so its disappearance shows that it was ended
  // along with the run.
  EXPECT_TRUE(gone_within(std::stoi(*leftover), 10s));

  auto hanging = quarn::HelperRun::start(home.file("helper"), home.path(), {"hang"});
  ASSERT_TRUE(hanging);
  // Read before finish() so that the process can still be checked after the time limit has ended
  // it.
  pid_t pid = hanging->process().pid();
  auto stopped = hanging->finish(100ms);
  EXPECT_TRUE(stopped.timed_out);
  EXPECT_FALSE(stopped.status);
  EXPECT_TRUE(gone_within(pid, 10s));
}

// The DISABLED_ prefix keeps googletest from running this in a normal pass; the test below asks
// for it by name and passes the home in SUP_KILL_HOME.
TEST(SupervisorKill, DISABLED_AppProcess) {
  const char* home = std::getenv("SUP_KILL_HOME");
  ASSERT_TRUE(home);
  quarn::SupervisorConfig c;
  c.node = quarn::NodeConfig::with_api_base(home, kApi);
  c.log_path = fs::path(home) / "node.log";
  c.node_bin = fs::path(fake_node::binary());
  auto h = quarn::spawn_supervisor(c, {});
  // Outlasts the 20 s the parent test waits for the helpers to appear, yet ends the process by
  // itself if the parent never kills it.
  std::this_thread::sleep_for(60s);
}

TEST(SupervisorKill, NoHelperOrGrandchildOutlivesSigkillOfTheApplication) {
  fake_node::TempHome home("sup-kill");
  make_paired(home);
  home.scenario({{"run", {{"spawn_grandchild", true}}}});
  // The test program starts itself again as the application, so the process that gets killed is a
  // real one with its own supervisor thread.
  auto exe = fs::read_symlink("/proc/self/exe").string();
  fake_node::Child app({exe, "--gtest_filter=SupervisorKill.DISABLED_AppProcess", "--gtest_also_run_disabled_tests"},
                       {{"SUP_KILL_HOME", home.path().string()}}, home.file("app.out"), home.file("app.err"));
  pid_t helper = -1, grandchild = -1;
  auto end = std::chrono::steady_clock::now() + 20s;
  while ((helper <= 0 || grandchild <= 0) && std::chrono::steady_clock::now() < end) {
    if (auto t = home.read("fake-run.json")) {
      // The file may be read while it is still being written. With exceptions off, a broken text
      // gives a discarded value and the next round tries again.
      auto v = json::parse(*t, nullptr, false);
      if (!v.is_discarded()) helper = v.value("pid", -1);
    }
    if (auto t = home.read("fake-grandchild.pid"); t && !t->empty()) grandchild = std::stoi(*t);
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_GT(helper, 0) << home.read("app.out").value_or("") << home.read("app.err").value_or("");
  ASSERT_GT(grandchild, 0);
  // Both must be seen alive before the kill; otherwise the checks afterwards would pass for
  // processes that had already ended for another reason.
  ASSERT_TRUE(process_alive(helper));
  ASSERT_TRUE(process_alive(grandchild));

  // SIGKILL cannot be caught, so no destructor or shutdown command runs in the application, and
  // the helpers have to end without its help.
  app.signal(SIGKILL);
  ASSERT_TRUE(app.wait(10s));
  EXPECT_TRUE(gone_within(helper, 5s)) << "the helper outlived the application";
  EXPECT_TRUE(gone_within(grandchild, 5s)) << "the helper's child outlived the application";
  // Leave nothing behind even when the check failed.
  if (process_alive(helper)) ::kill(helper, SIGKILL);
  if (process_alive(grandchild)) ::kill(grandchild, SIGKILL);
}

}  // namespace
