// The helper supervisor's handle, states and commands, and the stop-reason file.
//
// The supervision loop itself (starting, watching and restarting the helper) is not here yet:
// spawn_supervisor runs a loop that only answers Shutdown, so the rest of the program can
// steer and wait for it the way it will steer the real one.
#pragma once

#include <chrono>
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

 private:
  struct Shared;
  std::shared_ptr<Shared> s_;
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

// Writes {"at": seconds since the epoch, "reason": …} to "stop-reason.json.tmp" in home and
// renames it over "stop-reason.json". Failures are ignored; home is not created.
void write_stop_reason(const std::filesystem::path& home, StopReason reason,
                       util::Clock& clock = util::system_clock());

}  // namespace quarn
