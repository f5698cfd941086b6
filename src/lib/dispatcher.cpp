#include "lib/dispatcher.h"

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <mutex>

#include "approvals.h"
#include "approver.h"
#include "chatwin.h"
#include "cmds.h"
#include "computer.h"
#include "pairing.h"
#include "files.h"
#include "framework/log.h"
#include "framework/runtime.h"
#include "localcli.h"
#include "secrets.h"
#include "server.h"
#include "tray.h"
#include "updater.h"

namespace quarn {

namespace {

std::map<std::string, Body, std::less<>>& bodies() {
  static std::map<std::string, Body, std::less<>> m;
  return m;
}

fw::Reply run_body(const Body& body, fw::App& app, const fw::Call& call) {
  AppState* state = app_state();
  if (!state) return fw::Reply::fail("The application is still starting. Try again in a moment.");
  Invocation inv{app, call, *state, Args(call)};
  try {
    return body(inv);
  } catch (const ArgError& e) {
    return fw::Reply::fail(e.what());
  } catch (const std::exception& e) {
    // Exceptions never cross the bridge; the page gets a plain sentence.
    fw::log::target("quarn_desktop_lib")->error("command {} failed: {}", call.command, e.what());
    return fw::Reply::fail("Something went wrong. Please try again.");
  }
}

fw::Reply automation_result(Invocation& inv) {
  inv.args.text("text");
  return fw::Reply::json(nullptr);
}

}  // namespace

const std::vector<CommandSpec>& command_table() {
  static const std::vector<CommandSpec> table = {
      {"app_info", Run::Sync},
      {"server_discover", Run::Async},
      {"server_choose", Run::Async},
      {"window_ready", Run::Sync},
      {"open_chat_window", Run::Sync},
      {"window_set_chat", Run::Sync},
      {"window_set_sidebar", Run::Sync},
      {"chat_windows", Run::Sync},
      {"windows_reopen", Run::Sync},
      {"session_state", Run::Sync},
      {"secret_get", Run::Async},
      {"secret_set", Run::Async},
      {"secret_delete", Run::Async},
      {"pick_files", Run::Async},
      {"read_picked", Run::Async},
      {"open_external", Run::Sync},
      {"save_file_target", Run::Async},
      {"save_file", Run::Async},
      {"local_login", Run::Async},
      {"notify", Run::Sync},
      {"automation_result", Run::Sync},
      {"copy_text", Run::Sync},
      {"native_approve", Run::Async},
      {"computer_state", Run::Async},
      {"computer_set_app", Run::Async},
      {"computer_allow_all", Run::Async},
      {"computer_set_folder", Run::Async},
      {"computer_add_folder", Run::Async},
      {"computer_remove_folder", Run::Async},
      {"computer_set_approval", Run::Async},
      {"computer_full_access_get", Run::Async},
      {"computer_full_access_set", Run::Async},
      {"computer_set_browser", Run::Async},
      {"runner_status", Run::Async},
      {"runner_set", Run::Async},
      {"runner_set_preferred", Run::Async},
      {"coding_keys", Run::Async},
      {"coding_key_set", Run::Async},
      {"coding_key_clear", Run::Async},
      {"coding_key_check", Run::Async},
      {"factory_bridge", Run::Async},
      {"computer_stop", Run::Async},
      {"computer_resume", Run::Async},
      {"approver_enroll", Run::Async},
      {"computer_request_access", Run::Sync},
      {"pair_start", Run::Sync},
      {"pair_cancel", Run::Sync},
      {"pair_status", Run::Sync},
      {"remove_computer", Run::Async},
      {"node_control", Run::Sync},
      {"autostart_get", Run::Sync},
      {"autostart_set", Run::Sync},
      {"update_check", Run::Async},
      {"update_install", Run::Async},
      {"open_logs", Run::Sync},
      {"quickask_submit", Run::Async},
      {"quickask_hide", Run::Sync},
      {"approval_current", Run::Sync},
      {"approval_decide", Run::Async},
      {"set_tray_next", Run::Sync},
  };
  return table;
}

// --- arguments -------------------------------------------------------------------------

void Args::fail(const std::string& key, const std::string& reason) const {
  throw ArgError("invalid args `" + key + "` for command `" + call_.command + "`: " + reason);
}

void Args::mismatch(const std::string& key, const nlohmann::json& v, const char* expected) const {
  throw ArgError(fw::wrong_arg_text(call_.command, key, v, expected));
}

const nlohmann::json* Args::value(const std::string& key, bool optional) const {
  if (call_.raw) throw ArgError(fw::raw_arg_text(call_.command, key));
  auto it = call_.args.find(key);
  if (it == call_.args.end()) {
    if (optional) return nullptr;
    throw ArgError(fw::missing_arg_text(call_.command, key));
  }
  if (it->is_null() && optional) return nullptr;
  return &*it;
}

std::string Args::text(const std::string& key) const {
  auto* v = value(key, false);
  if (!v->is_string()) mismatch(key, *v, "a string");
  return v->get<std::string>();
}

bool Args::boolean(const std::string& key) const {
  auto* v = value(key, false);
  if (!v->is_boolean()) mismatch(key, *v, "a boolean");
  return v->get<bool>();
}

std::int64_t Args::integer(const std::string& key) const {
  auto* v = value(key, false);
  if (v->is_number_unsigned()) {
    if (v->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      fail(key, "invalid value: integer `" + v->dump() + "`, expected i64");
    return static_cast<std::int64_t>(v->get<std::uint64_t>());
  }
  if (v->is_number_integer()) return v->get<std::int64_t>();
  mismatch(key, *v, "i64");
}

std::vector<std::string> Args::texts(const std::string& key) const {
  auto* v = value(key, false);
  if (!v->is_array()) mismatch(key, *v, "a sequence");
  std::vector<std::string> out;
  for (const auto& e : *v) {
    if (!e.is_string()) mismatch(key, e, "a string");
    out.push_back(e.get<std::string>());
  }
  return out;
}

nlohmann::json Args::values(const std::string& key) const {
  auto* v = value(key, false);
  if (!v->is_array()) mismatch(key, *v, "a sequence");
  return *v;
}

std::optional<std::string> Args::opt_text(const std::string& key) const {
  auto* v = value(key, true);
  if (!v) return std::nullopt;
  if (!v->is_string()) mismatch(key, *v, "a string");
  return v->get<std::string>();
}

std::optional<bool> Args::opt_bool(const std::string& key) const {
  auto* v = value(key, true);
  if (!v) return std::nullopt;
  if (!v->is_boolean()) mismatch(key, *v, "a boolean");
  return v->get<bool>();
}

std::optional<nlohmann::json> Args::opt_value(const std::string& key) const {
  auto* v = value(key, true);
  if (!v) return std::nullopt;
  return *v;
}

// --- dispatch --------------------------------------------------------------------------

void register_command(std::string_view name, Body body) { bodies()[std::string(name)] = std::move(body); }

void install_commands() {
  static std::once_flag once;
  std::call_once(once, [] {
    register_command("automation_result", automation_result);
    register_server_commands();  // server_discover, server_choose
    register_update_commands();  // update_check, update_install
    register_secret_commands();  // secret_get, secret_set, secret_delete
    register_tray_commands();  // set_tray_next
    register_chat_window_commands();  // open_chat_window, window_set_chat, window_set_sidebar, chat_windows, windows_reopen
    register_file_commands();  // pick_files, read_picked, save_file_target, save_file

    register_info_commands();  // app_info, window_ready
    register_localcli_commands();  // local_login
    register_approver_commands();  // approver_enroll
    register_approval_commands();  // approval_current, approval_decide, native_approve

    register_session_commands();  // session_state, node_control, remove_computer, autostart_get, autostart_set
    register_pairing_commands();  // pair_start, pair_cancel, pair_status

    register_system_commands();  // notify, open_external, copy_text, open_logs, quickask_submit

    register_computer_commands();  // computer_state, computer control, runner, coding keys, factory_bridge
  });
}

bool invoke_handler(fw::App& app, fw::Call& call, const fw::ResponderPtr& responder) {
  const CommandSpec* spec = nullptr;
  for (const auto& c : command_table())
    if (c.name == call.command) {
      spec = &c;
      break;
    }
  if (!spec) return false;
  auto it = bodies().find(call.command);
  if (it == bodies().end()) return false;
  const Body& body = it->second;
  if (spec->run == Run::Sync) {
    responder->reply(run_body(body, app, call));
    return true;
  }
  fw::blocking_pool().post([&app, &body, call = std::make_shared<fw::Call>(std::move(call)), responder] {
    responder->reply(run_body(body, app, *call));
  });
  return true;
}

}  // namespace quarn
