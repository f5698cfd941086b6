/*
 * Connects commands that pages send to the shell with the code that carries them out: application
 * facts, sign-in state, control of the helper, launch at login, notifications and small system
 * actions. The handlers read their arguments, call a function that does the work, and turn an
 * expected value into a JSON reply or its error text into a failure. The helper is steered by
 * messages to the supervisor, and a stop reason is written before the message that stops it.
 * Signing out this computer also runs the helper once as a separate process and waits for it
 * within a time limit.
 */
#include "cmds.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "approvals.h"
#include "chatwin.h"
#include "framework/autostart.h"
#include "framework/log.h"
#include "framework/runtime.h"
#include "config.h"
#include "command.h"
#include "links.h"
#include "pairing.h"
#include "services.h"
#include "state.h"
#include "supervisor.h"
#include "tray.h"
#include "updater.h"
#include "util/files.h"
#include "util/io_error.h"
#include "util/utf8.h"
#include "windows.h"

namespace quarn {

// --- application information and window readiness ---------------------------------------

namespace {

// Chosen when compiling; any platform other than the first two reports "linux".
constexpr std::string_view kOsName =
#if defined(__APPLE__)
    "macos";
#elif defined(_WIN32)
    "windows";
#else
    "linux";
#endif

// The version as its three numbers, whatever pre-release or build parts it carries.
std::string version_numbers() {
  // "1.4.2-beta.1" becomes "1.4.2". Text that does not parse as a version is returned as it
  // stands.
  std::string text = builtin_config().at("version").get<std::string>();
  auto v = util::SemVer::parse(text);
  if (!v) return text;
  return std::to_string(v->major) + "." + std::to_string(v->minor) + "." + std::to_string(v->patch);
}

// Without the trailing slash, a path that starts with one can be appended directly.
std::string base_text(const Url& url) { return std::string(without_trailing_slashes(url.text())); }

}  // namespace

nlohmann::ordered_json app_info(const AppState& state) {
  const Environment& env = state.environment;
  auto node_bin = find_node_bin();
  nlohmann::ordered_json j;
  j["version"] = version_numbers();
  j["env"] = env.env_name;
  j["apiUrl"] = base_text(env.api_base_url);
  j["edgeUrl"] = base_text(env.edge_base_url);
  j["webUrl"] = base_text(env.site_url);
  // Null when no server was chosen.
  j["server"] = state.server_choice ? state.server_choice->to_json() : nlohmann::ordered_json();
  j["serverSwitch"] = !server_set_by_env();
  j["os"] = kOsName;
  j["deviceName"] = computer_name();
  j["tray"] = state.tray_present.load();
  // Asks with fixed channel and architecture names, so the answer does not depend on the
  // environment reported above.
  j["updatesConfigured"] = update_config("production", update_target(), "x86_64").has_value();
  // The path alone is not enough: it must lead to a regular file.
  j["nodeBundled"] = node_bin && util::is_regular_file(*node_bin);
  j["nativeApproval"] = user_consent_available();
  j["logDir"] = state.log_dir.string();
  return j;
}

void register_info_commands() {
  register_command("app_info", Run::Sync, [](Invocation& inv) { return fw::Reply::ordered(app_info(inv.state)); });
  register_command("window_ready", Run::Sync, [](Invocation& inv) {
    // Events go out before the status below, and only when the main window reports ready; other
    // windows get just the status.
    if (inv.window() == kMainLabel) flush_main_events(inv.app, inv.state);
    // Copied under the poller's lock, sent after it is released.
    const auto snapshot = inv.state.last_snapshot.get().to_json();
    inv.app.emit_to(inv.window(), "node-status", snapshot);
    return fw::Reply::json(nullptr);
  });
}

// --- session and helper control, launch at login -----------------------------------------

namespace {

auto autostart_log() { return fw::log::target("quarn_desktop_lib::autostart"); }
auto session_log() { return fw::log::target("quarn_desktop_lib::session"); }

// Why a logout run that did not sign out ended, in words for the page.
std::string logout_failure(int status) {
  // The exit code has a meaning only after a normal exit, so that is tested first; an end by a
  // signal gets the general sentence.
  if (WIFEXITED(status))
    return "The Quarn AI helper could not sign out this computer (exit code " + std::to_string(WEXITSTATUS(status)) +
           ").";
  return "The Quarn AI helper stopped before it finished signing out.";
}

}  // namespace

// The marker file exists while the user is signed out. Removing one that is not there does no
// harm, as the result is ignored. Without a data folder the marker is skipped, but the supervisor
// is still told.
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
  // Written before the command is sent, so the reason is already in place when the supervisor acts
  // on it.
  if (!signed_in) write_stop_reason(state.node_config.home, StopReason::SignedOut, clock_of(state));
  send_to_supervisor(state, signed_in ? SupCmd::SessionSignedIn : SupCmd::SessionSignedOut);
}

// Matches the exact lower-case words; anything else sends nothing and returns an error. Success
// means that the command was sent, not that the helper has already changed state.
std::expected<void, std::string> node_control(AppState& state, std::string_view action) {
  SupCmd cmd;
  if (action == "start") {
    cmd = SupCmd::Start;
  } else if (action == "stop") {
    cmd = SupCmd::Stop;
  } else if (action == "restart") {
    cmd = SupCmd::Restart;
  } else {
    return std::unexpected("unknown action");
  }
  send_to_supervisor(state, cmd);
  return {};
}

// Has three outcomes: an empty optional for a full sign-out, an optional holding kSignOutPartial
// when the helper exits with 4, and an error text for everything else. Callers have to look inside
// a successful result to tell the first two apart.
LogoutResult helper_logout(const NodeConfig& config, const std::optional<std::filesystem::path>& node_bin,
                           std::chrono::milliseconds limit) {
  auto program = helper_program(node_bin);
  if (!program) return std::unexpected(program.error());
  auto run = HelperRun::start(*program, config.home, {"logout"});
  if (!run) return std::unexpected(util::io_error_kind(run.error().code));

  // A logout that never ends must not hold the page's call (and a pool thread) forever.
  auto end = run->finish(limit);
  // Checked before the status, so a run that was stopped at the limit is reported as too slow and
  // not as a failed exit.
  if (end.timed_out) {
    session_log()->warn("helper logout did not end within {} ms and was stopped", limit.count());
    return std::unexpected(std::string("The Quarn AI helper took too long to sign out and was stopped."));
  }
  // No status means that waiting for the process itself failed, so there is no exit code to
  // interpret.
  if (!end.status) return std::unexpected("The Quarn AI helper could not sign out this computer: " + end.wait_error);
  int status = *end.status;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::optional<std::string>();
  if (WIFEXITED(status) && WEXITSTATUS(status) == 4) return std::optional<std::string>(kSignOutPartial);
  session_log()->warn("helper logout failed: {}", exit_status_text(status));
  return std::unexpected(logout_failure(status));
}

// Asks the user first and changes nothing until they agree. Then the stop reason is recorded, the
// supervisor is told to stop, setup is marked as done, and the logout runs last. If the logout
// fails, the earlier steps are not undone.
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
  // Declining gives the same empty success as a full sign-out, so the page receives null in both
  // cases.
  if (!confirmed) return std::optional<std::string>();
  write_stop_reason(state.node_config.home, StopReason::SignedOut, services.clock());
  send_to_supervisor(state, SupCmd::Stop);
  (void)mark_setup_done(state.node_config);
  NodeConfig config = state.node_config;
  return helper_logout(config, node_bin, limit);
}

// If the setting cannot be read, it counts as off.
bool autostart_get(const fw::autostart::Service& service) { return service.is_enabled().value_or(false); }

// Rewrites the stored command right after enabling. A failure of that second step is only logged,
// so the call still succeeds.
std::expected<void, std::string> enable_autostart(const fw::autostart::Service& service) {
  if (auto on = service.enable(); !on) return std::unexpected(on.error());
  fix_run_value(service);
  return {};
}

std::expected<void, std::string> autostart_set(const fw::autostart::Service& service, bool enabled) {
  if (enabled) return enable_autostart(service);
  if (auto off = service.disable(); !off) return std::unexpected(off.error());
  return {};
}

void fix_run_value(const fw::autostart::Service& service) {
  auto exe = service.executable();
  if (!exe) return;
  // Quotes at both ends are removed so that exec_value starts from the bare path: "/opt/q" in
  // quotes becomes /opt/q without them.
  std::string path = exe->string();
  while (path.starts_with('"')) path.erase(0, 1);
  while (path.ends_with('"')) path.pop_back();
  const std::string wanted = fw::autostart::exec_value(path, service.args());
  auto stored = service.read_exec();
  // An equal value is left alone, so repeated calls do not write again.
  if (!stored || *stored == wanted) return;  // never creates an entry
  if (auto written = service.write_exec(wanted); !written)
    autostart_log()->info("launch at login: cannot quote the Run value: {}", written.error());
}

void repair_launch_at_login() {
  const auto* service = fw::autostart::service();
  // Touches the entry only if launch at login is already on; the repair never turns it on.
  if (service && service->is_enabled().value_or(false)) fix_run_value(*service);
}

void register_session_commands() {
  register_command("session_state", Run::Sync, [](Invocation& inv) {
    session_state(inv.state, inv.args.boolean("signedIn"));
    return fw::Reply::json(nullptr);
  });
  register_command("node_control", Run::Sync, [](Invocation& inv) {
    if (auto sent = node_control(inv.state, inv.args.text("action")); !sent) return fw::Reply::fail(sent.error());
    return fw::Reply::json(nullptr);
  });
  // Runs asynchronously because it waits for the user's answer and then for the helper process.
  register_command("remove_computer", Run::Async, [](Invocation& inv) {
    auto r = remove_computer(inv.state, inv.services(), find_node_bin());
    if (!r) return fw::Reply::fail(r.error());
    // The outer result tells failure from success; the inner optional is null or the text about a
    // partial sign-out.
    return fw::Reply::json(*r ? nlohmann::json(**r) : nlohmann::json(nullptr));
  });
  register_command("autostart_get", Run::Sync, [](Invocation&) {
    const auto* service = fw::autostart::service();
    // A missing service simply reads as off here, whereas trying to change the setting without one
    // is an error.
    return fw::Reply::json(service != nullptr && autostart_get(*service));
  });
  register_command("autostart_set", Run::Sync, [](Invocation& inv) {
    bool enabled = inv.args.boolean("enabled");
    const auto* service = fw::autostart::service();
    if (!service) return fw::Reply::fail("Launch at login is not available.");
    if (auto set = autostart_set(*service, enabled); !set) return fw::Reply::fail(set.error());
    return fw::Reply::json(nullptr);
  });
}

// --- notifications, links, clipboard, log folder and Quick Ask ---------------------------

namespace {

constexpr std::size_t kTitleChars = 120, kBodyChars = 400, kClipboardChars = 20'000, kQuestionChars = 4'000;
constexpr auto kNoticeRepeat = std::chrono::seconds(5);

auto system_log() { return fw::log::target("quarn_desktop_lib::cmds"); }

// Notifications shown lately, by title and body; an entry ages out after 5 seconds and is
// dropped at the next notification.
class RecentNotices {
 public:
  // True when a notice with this key may be shown now; it is then recorded as shown.
  bool admit(const std::string& key, util::Clock::Steady::time_point now) {
    // The check and the entry share one lock, so two equal notices arriving together cannot both
    // pass.
    std::lock_guard lk(m_);
    // A notice shown at 0 s is refused at 4 s and admitted again at 5 s. A refused one does not
    // renew the time, so steady repeats still appear every 5 seconds or so.
    std::erase_if(shown_, [&](const auto& e) { return now - e.second >= kNoticeRepeat; });
    if (std::any_of(shown_.begin(), shown_.end(), [&](const auto& e) { return e.first == key; })) return false;
    shown_.emplace_back(key, now);
    return true;
  }

 private:
  std::mutex m_;
  std::vector<std::pair<std::string, util::Clock::Steady::time_point>> shown_;
};

RecentNotices g_recent_notices;

}  // namespace

std::expected<void, std::string> notify(fw::App& app, util::Clock& clock, const Notice& notice) {
  // The separator keeps title "ab" with body "c" apart from title "a" with body "bc". A missing
  // body and an empty one give the same key.
  std::string key = notice.title + '\x01' + notice.body.value_or("");
  // A repeat is reported as success, so the page sees no error for a notice that was held back.
  if (!g_recent_notices.admit(key, clock.now())) return {};
  // Focus is read on the UI thread. Only the chat part of the focused key is compared, so a window
  // showing "c1|h" also silences notices for "c1".
  if (notice.chat_id) {
    // The user is looking at that chat already; the notice stays recorded all the same.
    auto focused = fw::call_on_ui([&app] { return focused_chat(app); });
    if (focused && chat_part(*focused) == *notice.chat_id) return {};
  }
  std::optional<std::string> body;
  // The cut applies only to what is shown. The key above uses the full text, so two bodies that
  // differ after 400 characters are separate notices.
  if (notice.body) body = util::take_chars(*notice.body, kBodyChars);
  auto shown = show_notification(util::take_chars(notice.title, kTitleChars), body, notice.path);
  return shown;
}

void submit_quick_ask_text(fw::App& app, const std::string& text) {
  // Trimming comes before the cut, so white space at the start does not use up the limit. A
  // question that is blank after trimming is dropped silently.
  std::string question = util::take_chars(util::trim(text), kQuestionChars);
  if (!question.empty()) submit_quick_ask(app, question);
}

void register_system_commands() {
  register_command("notify", Run::Sync, [](Invocation& inv) {
    Notice notice{inv.args.text("title"), inv.args.opt_text("body"), inv.args.opt_text("chatId"),
                  inv.args.opt_text("path")};
    if (auto shown = notify(inv.app, inv.services().clock(), notice); !shown) return fw::Reply::fail(shown.error());
    return fw::Reply::json(nullptr);
  });
  register_command("open_external", Run::Sync, [](Invocation& inv) {
    if (auto opened = open_link(inv.args.text("url")); !opened) return fw::Reply::fail(opened.error());
    return fw::Reply::json(nullptr);
  });
  register_command("copy_text", Run::Sync, [](Invocation& inv) {
    inv.services().copy_text(util::take_chars(inv.args.text("text"), kClipboardChars));
    return fw::Reply::json(nullptr);
  });
  register_command("open_logs", Run::Sync, [](Invocation& inv) {
    // A failure goes to the log only; the page gets a successful reply either way.
    if (auto opened = inv.services().open_path(inv.state.log_dir); !opened)
      system_log()->warn("log folder not opened: {}", opened.error());
    return fw::Reply::json(nullptr);
  });
  register_command("quickask_hide", Run::Sync, [](Invocation& inv) {
    hide_quick_ask(inv.app);
    return fw::Reply::json(nullptr);
  });
  register_command("quickask_submit", Run::Async, [](Invocation& inv) {
    submit_quick_ask_text(inv.app, inv.args.text("text"));
    return fw::Reply::json(nullptr);
  });
}

}  // namespace quarn
