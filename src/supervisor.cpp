/*
 * Runs a supervised child program and the shorter one-off runs beside it, and keeps both from
 * outliving the application. Commands travel through a queue that the copies of a SupervisorHandle
 * share; SupervisorLoop::pass takes one per turn, applies it, then either checks the live child or
 * decides whether a new one may start. Each child is held by a HelperProcess, which first forks a
 * guard whose process group the child joins, so ending the group also reaches what the child
 * itself started. The loop's own fields carry no lock, because one thread drives them; the queue
 * and the published state have a mutex each. HelperRun builds on the same launch code and adds
 * output pipes and a time limit.
 */
#include "supervisor.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "framework/log.h"
#include "framework/runtime.h"
#include "state.h"
#include "util/ascii.h"
#include "util/files.h"

namespace quarn {

namespace {

// Indexed by the numeric value of SupState, so the entries must stay in the enum's order here and
// in kStateDisplay. A value past the tenth entry makes at() throw std::out_of_range rather than
// read beyond the array.
constexpr std::array<std::string_view, 10> kStateNames = {
    "unpaired", "revoked", "starting", "running", "backoff", "paused", "external", "missing", "stopped", "signed_out"};
constexpr std::array<std::string_view, 10> kStateDisplay = {
    "Unpaired", "Revoked", "Starting", "Running", "Backoff", "Paused", "External", "Missing", "Stopped", "SignedOut"};

auto sup_log() { return fw::log::target("quarn_desktop_lib::supervisor"); }

using namespace std::chrono_literals;

}  // namespace

std::string_view sup_state_name(SupState s) { return kStateNames.at(static_cast<std::size_t>(s)); }
std::string_view sup_state_display(SupState s) { return kStateDisplay.at(static_cast<std::size_t>(s)); }

std::string_view stop_reason_text(StopReason r) {
  switch (r) {
    case StopReason::SignedOut: return "signed_out";
    case StopReason::AppQuit: return "app_quit";
    case StopReason::AppRestarted: return "app_restarted";
  }
  // Reached only by a value outside the three enumerators. With no default case in the switch,
  // compilers can still warn when an enumerator is added without its text.
  return "app_quit";
}

// State common to all copies of a handle. m guards queue and closed and pairs with cv; state_m
// guards state alone, so reading the state does not contend with a sender or receiver.
struct SupervisorHandle::Shared {
  mutable std::mutex m;
  std::condition_variable cv;
  std::deque<SupCmd> queue;
  bool closed = false;
  mutable std::mutex state_m;
  SupState state = SupState::Unpaired;
};

SupervisorHandle::SupervisorHandle() : s_(std::make_shared<Shared>()) {}

// False means the channel is closed and the command was dropped. The notification comes after the
// lock is released, so the woken receiver does not at once block on it.
bool SupervisorHandle::send(SupCmd cmd) const {
  {
    std::lock_guard lk(s_->m);
    if (s_->closed) return false;
    s_->queue.push_back(cmd);
  }
  s_->cv.notify_one();
  return true;
}

// None means either that the wait ran out or that the channel is closed and drained. Commands
// queued before close() are still handed out one by one, since only an empty queue gives none; the
// caller asks closed() to tell the two apart.
std::optional<SupCmd> SupervisorHandle::receive(std::chrono::milliseconds wait) const {
  std::unique_lock lk(s_->m);
  s_->cv.wait_for(lk, wait, [&] { return s_->closed || !s_->queue.empty(); });
  if (s_->queue.empty()) return std::nullopt;
  SupCmd c = s_->queue.front();
  s_->queue.pop_front();
  return c;
}

SupState SupervisorHandle::state() const {
  std::lock_guard lk(s_->state_m);
  return s_->state;
}

// Compares and stores under one lock and reports whether the state changed, which lets the caller
// notify its listener once per change instead of on every pass.
bool SupervisorHandle::set_state(SupState s) const {
  std::lock_guard lk(s_->state_m);
  if (s_->state == s) return false;
  s_->state = s;
  return true;
}

bool SupervisorHandle::closed() const {
  std::lock_guard lk(s_->m);
  return s_->closed;
}

// Wakes all waiters so that a receive() in progress returns without sitting out its wait. Closing
// twice has no further effect.
void SupervisorHandle::close() const {
  {
    std::lock_guard lk(s_->m);
    s_->closed = true;
  }
  s_->cv.notify_all();
}

// --- the helper's process ---------------------------------------------------------------

namespace {
// Guards g_app_version, which node_command copies into each new command. A helper that is already
// running keeps the value it was started with.
std::mutex g_version_m;
std::string g_app_version;
}  // namespace

void set_helper_app_version(std::string version) {
  std::lock_guard lk(g_version_m);
  g_app_version = std::move(version);
}

// Builds the part of the command line common to all runs; callers append their own arguments after
// it, such as "run". A program named "python" gets "-I -m ambrel_node --home <home>", while
// "quarn-node" gets just "--home <home>".
HelperCommand node_command(const std::filesystem::path& program, const std::filesystem::path& home) {
  HelperCommand c;
  c.program = program;
  // The stem drops the extension and the case is folded, so "Python.exe" matches. "python3" does
  // not, and would be run without the module arguments.
  const std::string stem = util::lower_ascii(program.stem().string());
  if (stem == "python" || stem == "pythonw") c.args = {"-I", "-m", "ambrel_node"};
  c.args.push_back("--home");
  c.args.push_back(home.string());
  c.env["PYTHONUNBUFFERED"] = "1";
  c.env["PYTHONUTF8"] = "1";
  std::lock_guard lk(g_version_m);
  c.env["QUARN_APP_VERSION"] = g_app_version;
  return c;
}

namespace {

// Resets the variable to -1, so closing the same one again does nothing. The cleanup paths below
// rely on this when they close sets of descriptors that may be partly closed already.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Reaps pid, retrying on interruption; the wait status, or none when it cannot be waited for.
std::optional<int> wait_blocking(pid_t pid) {
  int st = 0;
  for (;;) {
    pid_t r = ::waitpid(pid, &st, 0);
    if (r == pid) return st;
    if (r < 0 && errno == EINTR) continue;
    return std::nullopt;
  }
}

// The guard: leader of the helper's process group. It blocks on the guard pipe; once every
// writing end is gone (the application closed it or died) it kills its whole group, itself
// included. Runs between fork and nothing else, so only async-signal-safe calls.
[[noreturn]] void guard_main(int read_fd) {
  ::setpgid(0, 0);
  // Only the reading end stays open: inherited descriptors (other guards' writing ends, the
  // application's sockets) must not be kept alive by this process.
  if (read_fd != 3) {
    ::dup2(read_fd, 3);
  }
  ::close_range(4, ~0U, 0);
  // The byte's value is ignored and reading goes on after it. End of file (0) or an error other
  // than an interruption leaves the loop.
  char b;
  for (;;) {
    ssize_t n = ::read(3, &b, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
  }
  ::kill(0, SIGKILL);
  ::_exit(0);
}

}  // namespace

std::expected<HelperProcess, std::string> HelperProcess::start(const HelperCommand& cmd, int out_fd, int err_fd) {
  auto p = launch(cmd, out_fd, err_fd);
  if (!p) return std::unexpected(std::move(p.error().text));
  return std::move(*p);
}

// Starts two processes: the guard, then the program in the guard's group. Returns only once the
// exec has succeeded or its errno has come back, so a missing or non-executable program is
// reported here and not as an early exit. A negative out_fd or err_fd means the null device;
// descriptors passed in stay the caller's to close.
std::expected<HelperProcess, HelperProcess::StartError> HelperProcess::launch(const HelperCommand& cmd, int out_fd,
                                                                              int err_fd) {
  // Everything the children need is prepared before fork: after it, the child of a threaded
  // process may only make async-signal-safe calls.
  std::vector<std::string> argv_s = {cmd.program.string()};
  argv_s.insert(argv_s.end(), cmd.args.begin(), cmd.args.end());
  std::vector<std::string> env_s;
  // Inherited variables that the command also sets are left out, so each of those names occurs
  // once in the new environment, with the command's value.
  for (char** e = environ; e && *e; ++e) {
    std::string_view kv = *e;
    if (!cmd.env.contains(std::string(kv.substr(0, kv.find('='))))) env_s.emplace_back(kv);
  }
  for (const auto& [k, v] : cmd.env) env_s.push_back(k + "=" + v);
  // These arrays point into the strings of argv_s and env_s, so neither vector may change from
  // here until the exec.
  std::vector<char*> argv, envp;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);

  // Reads errno at the moment of the call, so it must run before any clean-up that could overwrite
  // errno.
  auto errno_text = [](const char* what) { return StartError{errno, std::string(what) + ": " + ::strerror(errno)}; };

  // Close-on-exec keeps the writing end out of the helper and any other program the application
  // executes. A copy held elsewhere would stop the guard from seeing end of file when the
  // application dies.
  int guard[2];
  if (::pipe2(guard, O_CLOEXEC) != 0) return std::unexpected(errno_text("guard pipe"));
  // The guard is forked first because its process id becomes the group id that the helper joins.
  pid_t guard_pid = ::fork();
  if (guard_pid < 0) {
    auto text = errno_text("fork");
    ::close(guard[0]);
    ::close(guard[1]);
    return std::unexpected(text);
  }
  // The child never comes back from this call, so everything below runs in the application only.
  if (guard_pid == 0) guard_main(guard[0]);
  ::close(guard[0]);
  ::setpgid(guard_pid, guard_pid);  // also done by the guard; whichever runs first wins

  HelperProcess p;
  p.guard_pid_ = guard_pid;
  p.guard_fd_ = guard[1];  // from here on, p's destructor ends the group on every failure

  int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  int report[2];  // tells the parent why exec failed; closed by a successful exec
  if (null_fd < 0 || ::pipe2(report, O_CLOEXEC) != 0) {
    auto text = errno_text("open");
    if (null_fd >= 0) ::close(null_fd);
    return std::unexpected(text);
  }
  if (out_fd < 0) out_fd = null_fd;
  if (err_fd < 0) err_fd = null_fd;

  pid_t pid = ::fork();
  // Both sides move the helper into the group, here and after the fork in the parent. That way it
  // is a member before its exec, and also before the parent goes on, whichever of the two runs
  // first.
  if (pid == 0) {
    ::setpgid(0, guard_pid);
    // A blocked signal mask and an ignored SIGPIPE would both survive the exec, so the program
    // would inherit whatever the application's thread had set. It gets an empty mask and the
    // default SIGPIPE action instead.
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    // dup2 clears close-on-exec on the copies, so these three survive the exec.
    if (::dup2(null_fd, 0) < 0 || ::dup2(out_fd, 1) < 0 || ::dup2(err_fd, 2) < 0) {
      int e = errno;
      (void)!::write(report[1], &e, sizeof e);
      ::_exit(127);
    }
    ::execve(argv[0], argv.data(), envp.data());
    int e = errno;
    (void)!::write(report[1], &e, sizeof e);
    ::_exit(127);
  }
  // Kept aside because the two closes below may change errno before the fork's result is examined.
  int fork_errno = errno;
  ::close(report[1]);
  ::close(null_fd);
  if (pid < 0) {
    ::close(report[0]);
    errno = fork_errno;
    return std::unexpected(errno_text("fork"));
  }
  ::setpgid(pid, guard_pid);
  // From here the destructor also kills and reaps the helper, besides ending the guard.
  p.pid_ = pid;
  p.reaped_ = false;

  // A successful exec closes the child's writing end and the read returns 0; a failed one delivers
  // the errno as an int. The parent has to have closed its own writing end by now, or the read
  // would never see end of file.
  int child_errno = 0;
  ssize_t n;
  do {
    n = ::read(report[0], &child_errno, sizeof child_errno);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n > 0) {
    // Reaps the failed child first, then restores its errno, since waiting may change it. The
    // guard goes when p is destroyed on return.
    p.wait();
    errno = child_errno;
    return std::unexpected(errno_text(cmd.program.c_str()));
  }
  return p;
}

// The source is left with no ids, no pipe and reaped_ set, so its destructor does nothing and the
// group has exactly one owner.
HelperProcess::HelperProcess(HelperProcess&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)),
      reaped_(std::exchange(o.reaped_, true)),
      guard_pid_(std::exchange(o.guard_pid_, -1)),
      guard_fd_(std::exchange(o.guard_fd_, -1)) {}

HelperProcess& HelperProcess::operator=(HelperProcess&& o) noexcept {
  if (this != &o) {
    // The process held until now is killed and waited for before the new one is taken over;
    // otherwise its guard and pipe would be lost.
    release();
    pid_ = std::exchange(o.pid_, -1);
    reaped_ = std::exchange(o.reaped_, true);
    guard_pid_ = std::exchange(o.guard_pid_, -1);
    guard_fd_ = std::exchange(o.guard_fd_, -1);
  }
  return *this;
}

HelperProcess::~HelperProcess() { release(); }

// The order matters. If the helper was reaped earlier, kill() is skipped and the guard is still
// blocked on its pipe, so the pipe must be closed before the guard is waited for, or that wait
// would not end. Safe to run on a moved-from object.
void HelperProcess::release() {
  if (!reaped_) {
    kill();
    wait();
  }
  // Closing the guard's pipe makes the guard kill whatever the helper left in its group.
  close_fd(guard_fd_);
  if (guard_pid_ > 0) wait_blocking(guard_pid_);
  guard_pid_ = -1;
  pid_ = -1;
}

// Only sends the signals; reaping is left to wait() or release(). The group can still be signalled
// after the helper was reaped, because the guard's own process is not reaped until release() and
// so its id cannot be reused.
void HelperProcess::kill() {
  // The group holds the guard, the helper and whatever the helper started.
  if (guard_pid_ > 0) ::killpg(guard_pid_, SIGKILL);
  // Skipped once the helper is reaped, since the system may by then have given its id to another
  // process.
  if (pid_ > 0 && !reaped_) ::kill(pid_, SIGKILL);
}

// Three outcomes: an error, an empty value while the process runs, or the wait status. The status
// is handed out once; asking again after that is an error.
std::expected<std::optional<int>, std::string> HelperProcess::try_wait() {
  if (reaped_) return std::unexpected(std::string("the process was already waited for"));
  int st = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &st, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return std::unexpected(std::string(::strerror(errno)));
  if (r == 0) return std::optional<int>();
  reaped_ = true;
  return std::optional<int>(st);
}

void HelperProcess::wait() { (void)wait_status(); }

// Marks the process as reaped even when waiting failed, so the destructor does not try again. None
// means that failure, or that it was reaped before.
std::optional<int> HelperProcess::wait_status() {
  if (reaped_) return std::nullopt;
  auto st = wait_blocking(pid_);
  reaped_ = true;
  return st;
}

// --- one-off runs ---------------------------------------------------------------------------

std::expected<HelperRun, HelperProcess::StartError> HelperRun::start(const std::filesystem::path& program,
                                                                     const std::filesystem::path& home,
                                                                     const std::vector<std::string>& args,
                                                                     HelperRunPipes pipes) {
  // The run's own arguments follow "--home <home>", in the order given.
  HelperCommand cmd = node_command(program, home);
  cmd.args.insert(cmd.args.end(), args.begin(), args.end());
  int out[2] = {-1, -1}, err[2] = {-1, -1};
  // Descriptors still at -1 are skipped, so this fits every stage: no pipe made yet, one made, or
  // the writing ends already closed.
  auto close_all = [&] {
    for (int* fd : {&out[0], &out[1], &err[0], &err[1]}) close_fd(*fd);
  };
  auto pipe_failed = [&] {
    // The errno is captured before close_all, whose closes could replace it.
    HelperProcess::StartError e{errno, std::generic_category().message(errno)};
    close_all();
    return std::unexpected(std::move(e));
  };
  if (pipes.out && ::pipe2(out, O_CLOEXEC) != 0) return pipe_failed();
  if (pipes.err && ::pipe2(err, O_CLOEXEC) != 0) return pipe_failed();
  auto child = HelperProcess::launch(cmd, out[1], err[1]);
  // The child has its own copies. While the application kept a writing end, reading the pipe would
  // never reach end of file.
  close_fd(out[1]);
  close_fd(err[1]);
  if (!child) {
    close_all();
    return std::unexpected(std::move(child.error()));
  }
  return HelperRun(std::move(*child), out[0], err[0]);
}

HelperRun::HelperRun(HelperRun&& o) noexcept
    : process_(std::move(o.process_)), out_(std::exchange(o.out_, -1)), err_(std::exchange(o.err_, -1)) {}

HelperRun& HelperRun::operator=(HelperRun&& o) noexcept {
  if (this != &o) {
    // The pipes are closed first; assigning process_ then kills and reaps the run held so far.
    close_fd(out_);
    close_fd(err_);
    process_ = std::move(o.process_);
    out_ = std::exchange(o.out_, -1);
    err_ = std::exchange(o.err_, -1);
  }
  return *this;
}

HelperRun::~HelperRun() {
  close_fd(out_);
  close_fd(err_);
}

// Alternates between asking for the exit and reading output, so a run that writes more than the
// pipe holds is not stuck on a full pipe. Only out_ is read here; err_ stays unread unless the
// caller took it with take_err.
HelperRunEnd HelperRun::finish(std::optional<std::chrono::milliseconds> limit) {
  HelperRunEnd end;
  const auto deadline = std::chrono::steady_clock::now() + limit.value_or(std::chrono::milliseconds::zero());
  char buf[8192];
  // Takes what the output pipe has within wait_ms; true when something came.
  auto read_some = [&](int wait_ms) {
    pollfd p{out_, POLLIN, 0};
    if (::poll(&p, 1, wait_ms) <= 0) return false;
    ssize_t n = ::read(out_, buf, sizeof buf);
    if (n > 0) {
      end.out.append(buf, static_cast<std::size_t>(n));
      return true;
    }
    // End of file or a real error closes the pipe and sets out_ to -1, after which the loop sleeps
    // between checks instead of polling. An interrupted read leaves it open for the next turn.
    if (n == 0 || errno != EINTR) close_fd(out_);
    return false;
  };
  for (;;) {
    // The exit is checked before the deadline, so a run that has just ended counts as ended even
    // if its time is up too. With a limit of zero, a run still going at the first check is killed.
    auto w = process_.try_wait();
    if (!w) {
      end.wait_error = w.error();
      break;
    }
    if (*w) {
      end.status = **w;
      while (out_ >= 0 && read_some(0)) {
      }
      break;
    }
    if (limit && std::chrono::steady_clock::now() >= deadline) {
      process_.kill();
      process_.wait();
      end.timed_out = true;
      break;
    }
    if (out_ >= 0)
      read_some(50);
    else
      std::this_thread::sleep_for(20ms);
  }
  close_fd(out_);
  process_.kill();  // what it left in its group goes with it
  return end;
}

std::string exit_status_text(int status) {
  if (WIFEXITED(status)) return "exit status: " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    int sig = WTERMSIG(status);
    const char* name = ::strsignal(sig);
    return "signal: " + std::to_string(sig) + (name ? std::string(" (") + name + ")" : std::string());
  }
  return "wait status: " + std::to_string(status);
}

// --- timing and the log -------------------------------------------------------------------

std::chrono::duration<double> backoff_delay(unsigned n, std::uint64_t subsec_nanos, std::uint64_t pid) {
  // Capping n at 6 keeps the shift in range for any count. n = 1 gives 2 s, n = 5 gives 32 s, and
  // n = 6 gives 64 s, cut to 60.
  double base = std::min(static_cast<double>(1u << std::min(n, 6u)), 60.0);
  // The product wraps modulo 2^64, which unsigned arithmetic permits. Its higher bits are then
  // reduced to a number from 0 to 999,999.
  std::uint64_t h = ((pid << 16) ^ subsec_nanos) * 0x9E3779B97F4A7C15ULL;
  std::uint64_t r = (h >> 11) % 1'000'000;
  // r = 0 gives 0.8 and r = 500,000 gives 1.0, so a base of 2 s becomes 1.6 to just under 2.4 s,
  // and a base of 60 s becomes 48 to just under 72 s.
  double factor = 0.8 + 0.4 * static_cast<double>(r) / 1'000'000.0;
  return std::chrono::duration<double>(base * factor);
}

std::chrono::duration<double> backoff_delay(unsigned n, util::Clock& clock) {
  auto since = clock.wall_now().time_since_epoch();
  std::uint64_t nanos = 0;
  // A clock set before the epoch leaves nanos at 0, as a negative remainder would not fit the
  // unsigned type. A time of 12.25 s gives 250,000,000.
  if (since.count() > 0) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since);
    nanos = static_cast<std::uint64_t>((ns - std::chrono::duration_cast<std::chrono::seconds>(ns)).count());
  }
  return backoff_delay(n, nanos, static_cast<std::uint64_t>(::getpid()));
}

void rotate_node_log(const std::filesystem::path& log_path) {
  std::error_code ec;
  auto size = std::filesystem::file_size(log_path, ec);
  // A missing file or one without a size, such as a FIFO, ends here and is left to open_node_log.
  // A log of exactly the limit stays.
  if (ec || size <= kNodeLogLimit) return;
  auto aside = log_path;
  aside.replace_extension("log.1");
  // Replaces an earlier "log.1", so one old log is kept. If the rename fails, the error is dropped
  // and the helper goes on appending to the long file.
  std::filesystem::rename(log_path, aside, ec);
}

namespace {

// Opens the log for appending without ever blocking or writing through a link: a FIFO, a
// link or anything else that is not a regular file under the log's name is moved aside (as
// an over-long log is) and a new log begins. -1 with errno when even that fails.
int open_node_log(const std::filesystem::path& path) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    // O_NONBLOCK makes opening a FIFO without a reader fail with ENXIO instead of waiting, and
    // O_NOFOLLOW makes a link fail with ELOOP. Non-blocking mode is switched off again for a
    // regular file, because the helper's output shares this open file and its flags.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0644);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      return fd;
    }
    // EINVAL stands for a file that opened but did not prove to be a regular one. The value is
    // saved because the close may change errno.
    int err = fd >= 0 ? EINVAL : errno;
    if (fd >= 0) ::close(fd);
    // A FIFO nobody reads (ENXIO), a link (ELOOP), or an open special file: not a log.
    if (attempt > 0 || (fd < 0 && err != ENXIO && err != ELOOP)) {
      errno = err;
      return -1;
    }
    auto aside = path;
    aside.replace_extension("log.1");
    if (::rename(path.c_str(), aside.c_str()) != 0) return -1;
  }
  return -1;
}

}  // namespace

// --- the loop ---------------------------------------------------------------------------

struct SupervisorLoop::Impl {
  using Clock = util::Clock;
  using TimePoint = Clock::Steady::time_point;

  // Declared before clock and signed_in, which the constructor initialises from it; members are
  // initialised in declaration order. A clock passed in here is kept by reference and must outlive
  // the loop.
  SupervisorConfig config;
  SupervisorHandle handle;
  SupStateListener listener;
  Clock& clock;
  std::optional<HelperProcess> child;
  bool signed_in;
  // Whether the loop may start a helper by itself. Stop and the exit codes 2 and 3 clear it; Start
  // and Restart set it again. Signing in or out leaves it as it is.
  bool auto_run = true;
  // decide() does nothing before this time. It carries both the polling intervals and the crash
  // delay, so a command that should act at once sets it to now.
  TimePoint next_check;
  // Failed starts and crashes in a row, the n given to backoff_delay.
  unsigned attempts = 0;
  TimePoint started_at;
  TimePoint last_ping;
  bool ended = false;

  Impl(SupervisorConfig c, SupervisorHandle h, SupStateListener l)
      : config(std::move(c)),
        handle(std::move(h)),
        listener(std::move(l)),
        clock(config.clock ? *config.clock : util::system_clock()),
        signed_in(config.signed_in),
        next_check(clock.now()),
        started_at(clock.now()),
        last_ping(clock.now() - 10s) {}

  void set_state(SupState s) {
    if (handle.set_state(s) && listener) listener(s);
  }

  Clock::Steady::duration since(TimePoint t) const { return clock.now() - t; }

  void stop_child() {
    if (!child) return;
    child->kill();
    child.reset();  // waits for it and ends the rest of its group
  }

  // The channel is closed first, so commands sent while the child is being stopped are refused
  // rather than queued for a loop that has ended.
  void shutdown() {
    handle.close();
    stop_child();
    set_state(SupState::Stopped);
    ended = true;
  }

  bool answers_ping(std::chrono::milliseconds limit) {
    return node_call(config.node, "ping", nlohmann::json::object(), limit).has_value();
  }

  // Handles a live child and an exit. While it runs, it is pinged at most every 2 s, and an answer
  // turns Starting into Running; a ping without an answer changes nothing. The ping can hold the
  // thread for its limit, during which commands wait in the queue.
  void check_child() {
    auto st = child->try_wait();
    if (!st) {
      sup_log()->warn("node wait failed: {}", st.error());
      return;
    }
    if (!*st) {
      if (since(last_ping) < 2s) return;
      last_ping = clock.now();
      if (answers_ping(3s)) set_state(SupState::Running);
      return;
    }
    int status = **st;
    sup_log()->warn("node exited: {}", exit_status_text(status));
    child.reset();
    // A process ended by a signal has no exit code: it counts as a crash.
    std::optional<int> code;
    if (WIFEXITED(status)) code = WEXITSTATUS(status);
    // The revoked mark outranks the exit code. auto_run stays as it was here, so decide() keeps
    // looking at the mark; codes 2 and 3 end automatic starts until Start or Restart.
    if (is_revoked(config.node)) {
      set_state(SupState::Revoked);
    } else if (code == 2) {
      set_state(SupState::Unpaired);
      auto_run = false;
    } else if (code == 3) {
      set_state(SupState::Revoked);
      auto_run = false;
    } else {
      // A run of more than a minute starts the count afresh. Three crashes after 5 s each give 1,
      // 2 and 3, so base delays of 2, 4 and 8 s; a crash after a 90 s run gives 1 again.
      attempts = since(started_at) > 60s ? 1 : attempts + 1;
      back_off();
    }
  }

  void back_off() {
    next_check = clock.now() + std::chrono::duration_cast<Clock::Steady::duration>(backoff_delay(attempts, clock));
    set_state(SupState::Backoff);
  }

  // Tests the conditions in order and acts on the first that applies, setting the time of the next
  // look each time. It is called only without a child of its own, so an answered ping means that
  // another process is serving this node, and none is started beside it.
  void decide() {
    auto now = clock.now();
    if (now < next_check) return;
    if (!signed_in) {
      set_state(SupState::SignedOut);
      next_check = now + 5s;
    } else if (is_revoked(config.node)) {
      set_state(SupState::Revoked);
      next_check = now + 1s;
    } else if (!is_paired(config.node)) {
      set_state(SupState::Unpaired);
      next_check = now + 1s;
    } else if (answers_ping(2s)) {
      set_state(SupState::External);
      // Reads the clock again, since the ping may have used up to 2 s and `now` would shorten the
      // pause.
      next_check = clock.now() + 5s;
    } else if (!config.node_bin || !util::is_regular_file(*config.node_bin)) {
      sup_log()->error("node sidecar not found");
      set_state(SupState::Missing);
      next_check = clock.now() + 10s;
    } else {
      start_child();
    }
  }

  // Every failure goes through fail, which counts as an attempt and backs off just as a crash
  // does. The log is rotated before it is opened, so the new helper writes to the fresh file.
  void start_child() {
    if (config.pre_start) config.pre_start();
    rotate_node_log(config.log_path);
    // The result is not examined: if the folder cannot be made, opening the log fails next and
    // reports the reason.
    std::error_code ec;
    if (config.log_path.has_parent_path()) std::filesystem::create_directories(config.log_path.parent_path(), ec);
    auto fail = [&](const std::string& text) {
      sup_log()->error("could not start the node: {}", text);
      ++attempts;
      back_off();
    };
    int out = open_node_log(config.log_path);
    if (out < 0) return fail(std::string(::strerror(errno)));
    // A second descriptor for the same open file, so standard output and error both append to one
    // log.
    int err = ::fcntl(out, F_DUPFD_CLOEXEC, 0);
    if (err < 0) {
      // The text is taken before the close, which may change errno.
      std::string text = ::strerror(errno);
      ::close(out);
      return fail(text);
    }
    auto cmd = node_command(*config.node_bin, config.node.home);
    cmd.args.push_back("run");
    auto started = HelperProcess::start(cmd, out, err);
    ::close(out);
    ::close(err);
    if (!started) return fail(started.error());
    sup_log()->info("node started (pid {})", started->pid());
    child.emplace(std::move(*started));
    started_at = clock.now();
    set_state(SupState::Starting);
  }

  // One turn: at most one command, then either a check of the child or a decision. The switch only
  // adjusts the fields, so the step after it acts on the new values within the same turn.
  bool pass(std::chrono::milliseconds wait) {
    if (ended) return false;
    auto cmd = handle.receive(wait);
    bool go_decide = true;  // after a wait time-out
    // Without a command, a closed channel has also been drained, so commands queued before the
    // close were handled first.
    if (!cmd && handle.closed()) {
      shutdown();
      return false;
    }
    if (cmd) switch (*cmd) {
        case SupCmd::SessionSignedIn:
          // Acts only on a real change. A repeated sign-in message therefore does not cut short a
          // crash delay or reset the count.
          if (!signed_in) {
            sup_log()->info("app session: signed in");
            next_check = clock.now();
            attempts = 0;
            // Signing in does not undo a Stop, so the state goes from SignedOut back to Paused and
            // no helper is started.
            if (!auto_run) set_state(SupState::Paused);
          }
          signed_in = true;
          go_decide = auto_run;
          break;
        case SupCmd::SessionSignedOut:
          if (signed_in) sup_log()->info("app session: signed out");
          stop_child();
          set_state(SupState::SignedOut);
          signed_in = false;
          go_decide = auto_run;
          break;
        case SupCmd::Start:
          // Drops any remaining delay and the crash count. With a child already running, the turn
          // goes on to check it and starts no second one.
          next_check = clock.now();
          auto_run = true;
          attempts = 0;
          break;
        case SupCmd::Stop:
          stop_child();
          set_state(SupState::Paused);
          auto_run = false;
          go_decide = false;
          break;
        case SupCmd::Restart:
          stop_child();
          next_check = clock.now();
          attempts = 0;
          auto_run = true;
          break;
        case SupCmd::Shutdown:
          shutdown();
          return false;
      }
    // A live child takes precedence, so decide() and its ping for a foreign node run only when
    // there is none.
    if (child) {
      check_child();
    } else if (go_decide && auto_run) {
      decide();
    }
    return true;
  }
};

SupervisorLoop::SupervisorLoop(SupervisorConfig config, SupervisorHandle handle, SupStateListener listener)
    : impl_(std::make_unique<Impl>(std::move(config), std::move(handle), std::move(listener))) {}

SupervisorLoop::~SupervisorLoop() = default;

bool SupervisorLoop::pass(std::chrono::milliseconds wait) { return impl_->pass(wait); }

void SupervisorLoop::run() {
  while (pass(500ms)) {
  }
}

std::optional<pid_t> SupervisorLoop::child_pid() const {
  if (!impl_->child) return std::nullopt;
  return impl_->child->pid();
}

SupervisorHandle spawn_supervisor(SupervisorConfig config, SupStateListener listener) {
  SupervisorHandle handle;
  // The thread gets its own copy of the handle, which shares the queue with the returned one, so
  // the detached loop keeps that queue alive even if the caller drops its handle.
  try {
    std::thread([handle, config = std::move(config), listener = std::move(listener)]() mutable {
      fw::name_this_thread("node-supervisor");
      SupervisorLoop loop(std::move(config), handle, std::move(listener));
      loop.run();
    }).detach();
  } catch (const std::system_error&) {
    std::fprintf(stderr, "spawn supervisor thread\n");
    std::abort();
  }
  return handle;
}

void send_to_supervisor(AppState& state, SupCmd cmd) { state.supervisor_handle.send(cmd); }

SupState helper_state(AppState& state) { return state.supervisor_handle.state(); }

std::optional<std::filesystem::path> find_node_bin() {
  if (const char* v = std::getenv("QUARN_NODE_BIN"); v && *v) return std::filesystem::path(v);
  std::error_code ec;
  // The link gives the running executable's full path, independent of the working directory and of
  // how the program was called.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.has_parent_path()) return std::nullopt;
  auto dir = exe.parent_path();
  if (auto python = dir / "node" / "python"; util::is_regular_file(python)) return python;
  // Returned without checking that it exists; helper_program and the loop's decide() test for a
  // regular file when they are about to use it.
  return dir / "quarn-node";
}

std::expected<std::filesystem::path, std::string> helper_program(const std::optional<std::filesystem::path>& found) {
  // Tested on each call, so a program that was removed or added after the lookup is noticed.
  if (!found || !util::is_regular_file(*found)) return std::unexpected(std::string(kHelperMissingText));
  return *found;
}

void write_stop_reason(const std::filesystem::path& home, StopReason reason, util::Clock& clock) {
  // Whole seconds and the sub-second part apart: one double of nanoseconds would round.
  auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(clock.wall_now().time_since_epoch());
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
  double at = static_cast<double>(secs.count()) + static_cast<double>((since - secs).count()) / 1e9;
  // A clock before the epoch is written as 0, and one at 12 s and 250,000,000 ns as 12.25.
  nlohmann::json j = {{"at", at < 0 ? 0.0 : at}, {"reason", stop_reason_text(reason)}};
  (void)util::write_file_atomically(home / "stop-reason.json", j.dump(), home / "stop-reason.json.tmp");
}

}  // namespace quarn
