#include "supervisor.h"

#include <unistd.h>

#include <array>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "framework/runtime.h"
#include "state.h"
#include "util/files.h"

namespace quarn {

namespace {

constexpr std::array<std::string_view, 10> kStateNames = {
    "unpaired", "revoked", "starting", "running", "backoff", "paused", "external", "missing", "stopped", "signed_out"};
constexpr std::array<std::string_view, 10> kStateDisplay = {
    "Unpaired", "Revoked", "Starting", "Running", "Backoff", "Paused", "External", "Missing", "Stopped", "SignedOut"};

}  // namespace

std::string_view sup_state_name(SupState s) { return kStateNames.at(static_cast<std::size_t>(s)); }
std::string_view sup_state_display(SupState s) { return kStateDisplay.at(static_cast<std::size_t>(s)); }

std::string_view stop_reason_text(StopReason r) {
  switch (r) {
    case StopReason::SignedOut: return "signed_out";
    case StopReason::AppQuit: return "app_quit";
    case StopReason::AppRestarted: return "app_restarted";
  }
  return "app_quit";
}

struct SupervisorHandle::Shared {
  mutable std::mutex m;
  std::condition_variable cv;
  std::deque<SupCmd> queue;
  bool closed = false;
  mutable std::mutex state_m;
  SupState state = SupState::Unpaired;
};

SupervisorHandle::SupervisorHandle() : s_(std::make_shared<Shared>()) {}

bool SupervisorHandle::send(SupCmd cmd) const {
  {
    std::lock_guard lk(s_->m);
    if (s_->closed) return false;
    s_->queue.push_back(cmd);
  }
  s_->cv.notify_one();
  return true;
}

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

bool SupervisorHandle::set_state(SupState s) const {
  std::lock_guard lk(s_->state_m);
  if (s_->state == s) return false;
  s_->state = s;
  return true;
}

void SupervisorHandle::close() const {
  {
    std::lock_guard lk(s_->m);
    s_->closed = true;
  }
  s_->cv.notify_all();
}

SupervisorHandle spawn_supervisor(SupervisorConfig config, SupStateListener listener) {
  SupervisorHandle handle;
  try {
    std::thread([handle, config = std::move(config), listener = std::move(listener)] {
      fw::name_this_thread("node-supervisor");
      for (;;) {
        auto cmd = handle.receive(std::chrono::milliseconds(500));
        if (cmd != SupCmd::Shutdown) continue;
        handle.close();
        if (handle.set_state(SupState::Stopped) && listener) listener(SupState::Stopped);
        return;
      }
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
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.has_parent_path()) return std::nullopt;
  auto dir = exe.parent_path();
  if (auto python = dir / "node" / "python"; util::is_regular_file(python)) return python;
  return dir / "quarn-node";
}

void write_stop_reason(const std::filesystem::path& home, StopReason reason, util::Clock& clock) {
  double at = std::chrono::duration<double>(clock.wall_now().time_since_epoch()).count();
  nlohmann::json j = {{"at", at < 0 ? 0.0 : at}, {"reason", stop_reason_text(reason)}};
  (void)util::write_file_atomically(home / "stop-reason.json", j.dump(), home / "stop-reason.json.tmp");
}

}  // namespace quarn
