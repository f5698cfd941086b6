// The helper supervisor's states and commands, and the handle through which the rest of the
// program reaches it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace quarn {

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

}  // namespace quarn
