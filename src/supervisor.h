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

#include "nodeapi.h"
#include "util/clock.h"

namespace quarn {

struct AppState;

enum class SupState : std::uint8_t {
  Unpaired = 0, Revoked, Starting, Running, Backoff, Paused, External, Missing, Stopped, SignedOut
};
// "unpaired" ... "signed_out"
std::string_view sup_state_name(SupState s);
// "Unpaired" ... "SignedOut", for the log
std::string_view sup_state_display(SupState s);

enum class SupCmd : std::uint8_t {
  SessionSignedOut = 0, SessionSignedIn = 1, Start = 2, Stop = 3, Restart = 4, Shutdown = 5
};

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

// The command channel of the supervisor and its current state. Copies share both; safe to use
// from any thread.
class SupervisorHandle {
 public:
  SupervisorHandle();

  // Queues a command without waiting; false (the command dropped) once the supervisor has
  // left its loop.
  bool send(SupCmd cmd) const;
  SupState state() const;

  // The supervisor's side.
  // Waits up to `wait` for the next command; none on time-out or when closed.
  std::optional<SupCmd> receive(std::chrono::milliseconds wait) const;
  // Stores a new state; true when it differs from the old one.
  bool set_state(SupState s) const;
  // Closes the channel: later sends are dropped.
  void close() const;
  bool closed() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> s_;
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

// How the helper is started: the program, its arguments and what is added to the inherited
// environment. Callers append the subcommand ("run", "login" …) to args.
struct HelperCommand {
  std::filesystem::path program;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
};

// The program with "-I -m ambrel_node" first when its stem is python or pythonw (any case),
// then "--home <home>"; PYTHONUNBUFFERED=1, PYTHONUTF8=1 and QUARN_APP_VERSION added.
HelperCommand node_command(const std::filesystem::path& program, const std::filesystem::path& home);
// The application's version text handed to the helper as QUARN_APP_VERSION; set at start-up.
void set_helper_app_version(std::string version);

// A started helper child. It and everything it starts form one process group, watched by a
// small guard process that kills the whole group once the guard pipe's writing end (held only
// by this application) closes: when this object goes, and also when the application dies by
// any means, SIGKILL included. So a helper never outlives the application.
class HelperProcess {
 public:
  // Starts cmd with standard input on the null device and standard output and error on the
  // given descriptors (-1: the null device). The error text when it cannot be started.
  static std::expected<HelperProcess, std::string> start(const HelperCommand& cmd, int out_fd, int err_fd);
  // The same, with the errno of the failure beside its text for callers that name its kind.
  struct StartError {
    int code = 0;
    std::string text;
  };
  static std::expected<HelperProcess, StartError> launch(const HelperCommand& cmd, int out_fd, int err_fd);

  HelperProcess(HelperProcess&& o) noexcept;
  HelperProcess& operator=(HelperProcess&& o) noexcept;
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;
  // Kills what is left of the group and reaps the child and the guard.
  ~HelperProcess();

  pid_t pid() const { return pid_; }
  pid_t group() const { return guard_pid_; }
  // Kills the whole group, then the child itself; failures ignored.
  void kill();
  // The wait status once the child has exited, none while it runs, the error text when asking
  // fails. Does not block.
  std::expected<std::optional<int>, std::string> try_wait();
  // Waits for the child to end; a failure to wait is ignored.
  void wait();
  // Waits for the child to end; its wait status, none when it cannot be waited for.
  std::optional<int> wait_status();

 private:
  HelperProcess() = default;
  void release();
  pid_t pid_ = -1;
  bool reaped_ = true;
  pid_t guard_pid_ = -1;
  int guard_fd_ = -1;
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
void write_stop_reason(const std::filesystem::path& home, StopReason reason,
                       util::Clock& clock = util::system_clock());

}  // namespace quarn
