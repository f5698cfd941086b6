#include "cmds.h"

#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "framework/autostart.h"
#include "framework/log.h"
#include "lib/dispatcher.h"
#include "services.h"
#include "state.h"
#include "supervisor.h"
#include "util/files.h"
#include "util/io_error.h"

namespace quarn {

// --- application information and window readiness ---------------------------------------

void register_info_commands() {}

// --- session and helper control, launch at login -----------------------------------------

namespace {

auto autostart_log() { return fw::log::target("quarn_desktop_lib::autostart"); }
auto session_log() { return fw::log::target("quarn_desktop_lib::session"); }

// Why a logout run that did not sign out ended, in words for the page.
std::string logout_failure(int status) {
  if (WIFEXITED(status))
    return "The Quarn AI helper could not sign out this computer (exit code " + std::to_string(WEXITSTATUS(status)) +
           ").";
  return "The Quarn AI helper stopped before it finished signing out.";
}

}  // namespace

void session_state(AppState& state, bool signed_in) {
  if (!state.data_dir.empty()) {
    auto marker = state.data_dir / "signed-out";
    if (signed_in) {
      ::unlink(marker.c_str());
    } else {
      (void)util::create_folders(state.data_dir);
      (void)util::write_file(marker, "1\n");
    }
  }
  if (!signed_in) write_stop_reason(state.node_config.home, StopReason::SignedOut);
  send_to_supervisor(state, signed_in ? SupCmd::SessionSignedIn : SupCmd::SessionSignedOut);
}

std::optional<std::string> node_control(AppState& state, std::string_view action) {
  SupCmd cmd;
  if (action == "start") {
    cmd = SupCmd::Start;
  } else if (action == "stop") {
    cmd = SupCmd::Stop;
  } else if (action == "restart") {
    cmd = SupCmd::Restart;
  } else {
    return "unknown action";
  }
  send_to_supervisor(state, cmd);
  return std::nullopt;
}

LogoutResult helper_logout(const NodeConfig& config, const std::optional<std::filesystem::path>& node_bin,
                           std::chrono::milliseconds limit) {
  auto program = helper_program(node_bin);
  if (!program) return std::unexpected(program.error());
  auto cmd = node_command(*program, config.home);
  cmd.args.push_back("logout");
  auto child = HelperProcess::launch(cmd, -1, -1);
  if (!child) return std::unexpected(util::io_error_kind(child.error().code));

  // A logout that never ends must not hold the page's call (and a pool thread) forever.
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto st = child->try_wait();
    if (!st) return std::unexpected("The Quarn AI helper could not sign out this computer: " + st.error());
    if (*st) {
      int status = **st;
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::optional<std::string>();
      if (WIFEXITED(status) && WEXITSTATUS(status) == 4) return std::optional<std::string>(kSignOutPartial);
      session_log()->warn("helper logout failed: {}", exit_status_text(status));
      return std::unexpected(logout_failure(status));
    }
    if (std::chrono::steady_clock::now() >= end) {
      child->kill();
      child->wait();
      session_log()->warn("helper logout did not end within {} ms and was stopped", limit.count());
      return std::unexpected(std::string("The Quarn AI helper took too long to sign out and was stopped."));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

LogoutResult remove_computer(AppState& state, ShellServices& services,
                             const std::optional<std::filesystem::path>& node_bin, std::chrono::milliseconds limit) {
  bool confirmed = false;
  try {
    confirmed = services.confirm({.title = "Sign out this computer?",
                                  .message = "Quarn will no longer be able to use this computer until you connect "
                                             "it again.",
                                  .confirm_label = "Sign out",
                                  .cancel_label = "Cancel"});
  } catch (const std::exception& e) {
    session_log()->warn("sign-out dialog failed: {}", e.what());  // counts as "Cancel"
  }
  if (!confirmed) return std::optional<std::string>();
  write_stop_reason(state.node_config.home, StopReason::SignedOut);
  send_to_supervisor(state, SupCmd::Stop);
  (void)mark_setup_done(state.node_config);
  NodeConfig config = state.node_config;
  return helper_logout(config, node_bin, limit);
}

bool autostart_get(const fw::autostart::Service& service) { return service.is_enabled().value_or(false); }

std::optional<std::string> enable_autostart(const fw::autostart::Service& service) {
  if (auto on = service.enable(); !on) return on.error();
  fix_run_value(service);
  return std::nullopt;
}

std::optional<std::string> autostart_set(const fw::autostart::Service& service, bool enabled) {
  if (enabled) return enable_autostart(service);
  if (auto off = service.disable(); !off) return off.error();
  return std::nullopt;
}

void fix_run_value(const fw::autostart::Service& service) {
  auto exe = service.executable();
  if (!exe) return;
  std::string path = exe->string();
  while (path.starts_with('"')) path.erase(0, 1);
  while (path.ends_with('"')) path.pop_back();
  const std::string wanted = fw::autostart::exec_value(path, service.args());
  auto stored = service.read_exec();
  if (!stored || *stored == wanted) return;  // never creates an entry
  if (auto written = service.write_exec(wanted); !written)
    autostart_log()->info("launch at login: cannot quote the Run value: {}", written.error());
}

void repair_launch_at_login() {
  const auto* service = fw::autostart::service();
  if (service && service->is_enabled().value_or(false)) fix_run_value(*service);
}

void register_session_commands() {
  register_command("session_state", [](Invocation& inv) {
    session_state(inv.state, inv.args.boolean("signedIn"));
    return fw::Reply::json(nullptr);
  });
  register_command("node_control", [](Invocation& inv) {
    if (auto err = node_control(inv.state, inv.args.text("action"))) return fw::Reply::fail(*err);
    return fw::Reply::json(nullptr);
  });
  register_command("remove_computer", [](Invocation& inv) {
    AppServices services(inv.app, inv.state);
    auto r = remove_computer(inv.state, services, find_node_bin());
    if (!r) return fw::Reply::fail(r.error());
    return fw::Reply::json(*r ? nlohmann::json(**r) : nlohmann::json(nullptr));
  });
  register_command("autostart_get", [](Invocation&) {
    const auto* service = fw::autostart::service();
    return fw::Reply::json(service != nullptr && autostart_get(*service));
  });
  register_command("autostart_set", [](Invocation& inv) {
    bool enabled = inv.args.boolean("enabled");
    const auto* service = fw::autostart::service();
    if (!service) return fw::Reply::fail("Launch at login is not available.");
    if (auto err = autostart_set(*service, enabled)) return fw::Reply::fail(*err);
    return fw::Reply::json(nullptr);
  });
}

// --- notifications, links, clipboard, log folder and Quick Ask ---------------------------

void register_system_commands() {}

}  // namespace quarn
