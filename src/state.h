// The one application state, built once in setup and shared by every thread.
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "env.h"
#include "helper_process.h"
#include "node_config.h"
#include "pairing_status.h"
#include "server_choice.h"
#include "snapshot.h"
#include "supervisor_handle.h"
#include "util/clock.h"

namespace quarn {

// A value behind its own lock; the lock guards only this value.
template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T v) : v_(std::move(v)) {}
  template <class F>
  auto with(F&& f) {
    std::lock_guard lk(m_);
    return f(v_);
  }
  T get() const {
    std::lock_guard lk(m_);
    return v_;
  }
  void set(T v) {
    std::lock_guard lk(m_);
    v_ = std::move(v);
  }

 private:
  mutable std::mutex m_;
  T v_{};
};

class ApprovalKey;
class ShellServices;

// An event for the main window, held until its page reports ready.
struct PendingEvent {
  std::string name;
  nlohmann::json payload;
};

// The approval shown in the approval sheet, and the keys of those already shown.
struct ApprovalSlot {
  std::optional<nlohmann::json> current_approval;
  std::set<std::string> seen_keys;
};

// A downloaded update whose signature checked out, kept until it is installed.
struct PendingUpdate {
  std::string version;
  std::optional<std::string> notes;
  std::string signature;   // checked again before installing
  std::string public_key;  // the key it was checked with
  std::string package;     // the package bytes
};

// The files the user chose in an open dialog, by the label of the window that asked: a page
// may read only what was chosen for its own window.
using PickedFiles = std::map<std::string, std::set<std::filesystem::path>>;

// The places the user chose in a save dialog, oldest first; each serves one save.
using SaveTargets = std::deque<std::filesystem::path>;

struct AppState {
  // Set once by setup, read without a lock afterwards.
  SupervisorHandle supervisor_handle;  // does its own locking
  Environment environment;
  std::optional<ServerChoice> server_choice;
  NodeConfig node_config;
  std::filesystem::path log_dir;
  std::filesystem::path data_dir;
  // The shell's services with the program's clock: built once by setup, reached by every
  // command and background thread. Tests put their own here before anything runs.
  std::shared_ptr<ShellServices> services;

  Guarded<std::optional<HelperProcess>> pairing_child;  // the running pairing login
  Guarded<Status> pairing_status;
  // The device approval signer, set once at setup; this platform has none (tests set one).
  std::shared_ptr<const ApprovalKey> approval_key;
  Guarded<Snapshot> last_snapshot;  // written only by the poller
  Guarded<PickedFiles> picked_files;
  Guarded<SaveTargets> save_targets;
  Guarded<ApprovalSlot> approval_slot;
  Guarded<std::vector<PendingEvent>> pending_events;
  Guarded<std::optional<PendingUpdate>> pending_update;
  std::mutex update_lock;  // held for a whole update check, so checks never overlap

  std::atomic<bool> tray_present{false};
  std::atomic<bool> pairing_cancelled{false};
  std::atomic<bool> main_ready{false};
};

// The clock of the state's services; the system clock while the state has none (tests that
// need no services leave them out).
util::Clock& clock_of(const AppState& state);

// The state registered by setup; null before setup has run.
AppState* app_state();
void register_app_state(std::unique_ptr<AppState> state);

// Process-wide flag set when the program starts quitting.
extern std::atomic<bool> quitting;

}  // namespace quarn
