// The helper supervisor: one thread that starts the helper when the session is signed in and
// this computer is paired, watches it, restarts it after a crash with growing jittered delays,
// and publishes what it sees as a SupState. Also the process handling other parts reuse:
// locating the helper program, its command line, the child wrapper that dies with the
// application, and the stop-reason file.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <map>
#include <vector>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "helper_process.h"
#include "nodeapi.h"
#include "supervisor_handle.h"
#include "util/clock.h"

namespace quarn {

struct AppState;

enum class StopReason : std::uint8_t { SignedOut = 0, AppQuit = 1, AppRestarted = 2 };
std::string_view stop_reason_text(StopReason r);  // "signed_out", "app_quit", "app_restarted"

// Called on the supervisor's thread with every new state, after the state lock is released.
using SupStateListener = std::function<void(SupState)>;

struct SupervisorConfig {
  NodeConfig node;
  std::filesystem::path log_path;                 // the helper's output log
  std::optional<std::filesystem::path> node_bin;  // the helper program, none when not found
  std::function<void()> pre_start;                // none in this program
  bool signed_in = true;
  util::Clock* clock = nullptr;                   // the system clock when none (tests inject one)
};

// The supervision loop, one pass at a time, so tests can drive it with an injected clock;
// spawn_supervisor runs it on its own thread. Only that thread may touch it.
class SupervisorLoop {
 public:
  SupervisorLoop(SupervisorConfig config, SupervisorHandle handle, SupStateListener listener);
  ~SupervisorLoop();
  SupervisorLoop(const SupervisorLoop&) = delete;
  SupervisorLoop& operator=(const SupervisorLoop&) = delete;

  // Waits up to `wait` for a command, then handles it, checks the child or decides whether to
  // start one. False once the loop has ended (Shutdown or a closed channel).
  bool pass(std::chrono::milliseconds wait);
  // Passes with the 500 ms wait until the loop ends.
  void run();

  // The running child's process id, none when no child runs.
  std::optional<pid_t> child_pid() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Starts the thread "node-supervisor" and returns its handle; the thread is left detached.
// The program ends with "spawn supervisor thread" when the thread cannot be started.
SupervisorHandle spawn_supervisor(SupervisorConfig config, SupStateListener listener);

// Sends a command to the application's supervisor; a supervisor that has gone is ignored.
void send_to_supervisor(AppState& state, SupCmd cmd);
// The supervisor's current state.
SupState helper_state(AppState& state);

// The helper program: QUARN_NODE_BIN when set and not empty; else "node/python" beside the
// executable when that is a regular file; else "quarn-node" beside it; none when the
// executable's folder is unknown.
std::optional<std::filesystem::path> find_node_bin();

inline constexpr std::string_view kHelperMissingText = "The Quarn AI helper is missing from this installation.";
// The helper program for a one-off run (logout, login): what find_node_bin found when it is an
// existing regular file, else kHelperMissingText.
std::expected<std::filesystem::path, std::string> helper_program(const std::optional<std::filesystem::path>& found);

// --- one-off runs of the helper: its command line, the logout, the login ---

// Where a one-off run's standard output and error go: a pipe each when asked for, else the
// null device.
struct HelperRunPipes {
  bool out = false;
  bool err = false;
};

// How a one-off run ended.
struct HelperRunEnd {
  std::optional<int> status;  // the wait status; none when the time ran out or asking failed
  bool timed_out = false;     // the time ran out and the run was killed
  std::string wait_error;     // why asking for its state failed, when it did
  std::string out;            // what it wrote to its output pipe
};

// The helper program run beside the supervised one, with "--home <home>" and its own
// arguments, in a process group that dies with the application.
class HelperRun {
 public:
  // The failure's errno beside its text when it cannot be started.
  static std::expected<HelperRun, HelperProcess::StartError> start(const std::filesystem::path& program,
                                                                   const std::filesystem::path& home,
                                                                   const std::vector<std::string>& args,
                                                                   HelperRunPipes pipes = {});
  HelperRun(HelperRun&& o) noexcept;
  HelperRun& operator=(HelperRun&& o) noexcept;
  HelperRun(const HelperRun&) = delete;
  HelperRun& operator=(const HelperRun&) = delete;
  // Closes the pipes still held; the process ends with its own destructor.
  ~HelperRun();

  HelperProcess& process() { return process_; }
  // The reading ends of the pipes, which the caller then owns; -1 when there is none.
  int take_out() { return std::exchange(out_, -1); }
  int take_err() { return std::exchange(err_, -1); }

  // Waits for the run to end, reading its output pipe meanwhile when it holds one. Once it has
  // ended, what is still buffered is taken and the rest ignored: a process it left behind
  // holding the pipe must not hold the wait. Past limit it is killed and waited for. Whatever
  // it left in its group is killed at the end.
  HelperRunEnd finish(std::optional<std::chrono::milliseconds> limit = std::nullopt);

 private:
  HelperRun(HelperProcess process, int out, int err) : process_(std::move(process)), out_(out), err_(err) {}
  HelperProcess process_;
  int out_ = -1;
  int err_ = -1;
};

// The wait status as the log shows it: "exit status: 1", "signal: 9 (Killed)".
std::string exit_status_text(int status);

// The delay before retry number n (n >= 1): min(2^n, 60) s times a factor in [0.8, 1.2) drawn
// from the sub-second part of the wall clock and the process id.
std::chrono::duration<double> backoff_delay(unsigned n, std::uint64_t subsec_nanos, std::uint64_t pid);
std::chrono::duration<double> backoff_delay(unsigned n, util::Clock& clock);

// The helper's log grows without end otherwise: over this size it is moved to "node.log.1"
// at the next start.
inline constexpr std::uintmax_t kNodeLogLimit = 5'000'000;
void rotate_node_log(const std::filesystem::path& log_path);

// Writes {"at": seconds since the epoch, "reason": …} to "stop-reason.json.tmp" in home and
// renames it over "stop-reason.json". Failures are ignored; home is not created.
void write_stop_reason(const std::filesystem::path& home, StopReason reason, util::Clock& clock);

}  // namespace quarn
