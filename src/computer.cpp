/*
 * Reads and changes what the helper may do on this computer: applications, folders, browsers,
 * approval, full access and coding. Requests go out as operations to the running helper, with a
 * signed variant where the user must confirm; as one-shot runs of the helper's program for
 * workspaces; and as a direct edit of its config.json for full access. computer_state joins the
 * answers with the local folders-off.json into one record for the pages. Each of the two files has
 * its own mutex around read, change and write. Settings the helper takes up at start are followed
 * by a restart through the supervisor.
 */
#include "computer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "approver.h"
#include "framework/protocol.h"
#include "command.h"
#include "services.h"
#include "state.h"
#include "supervisor.h"
#include "util/files.h"
#include "util/json.h"
#include "util/utf8.h"

namespace quarn {

namespace {

using json = nlohmann::json;
using util::trim;
using namespace std::chrono_literals;
using HelperAnswer = std::expected<json, std::string>;

constexpr std::string_view kFoldersOffFile = "folders-off.json";
// A line with this text stands for an empty list; parse_workspace_list drops it so that it does
// not show up as a folder.
constexpr std::string_view kNoWorkspaces = "(no workspaces)";

std::unexpected<std::string> fail(std::string_view text) { return std::unexpected(std::string(text)); }

// A missing key or a value that is not an object gives a reference to one shared null, so lookups
// can be nested without checks between them. Otherwise the reference points into obj, which has to
// outlive it.
const json& member(const json& obj, const char* key) {
  static const json null;
  if (!obj.is_object()) return null;
  auto it = obj.find(key);
  return it == obj.end() ? null : *it;
}

// A flag counts only when it holds the JSON boolean true.
bool flag(const json& obj, const char* key) {
  const json& v = member(obj, key);
  return v.is_boolean() && v.get<bool>();
}

// Missing, null and non-text values all give nothing, which leaves the fallback to the caller,
// such as the id in place of a missing application name.
std::optional<std::string> text_of(const json& obj, const char* key) {
  const json& v = member(obj, key);
  if (!v.is_string()) return std::nullopt;
  return v.get<std::string>();
}

// The text items of an array; anything else is the empty list.
std::vector<std::string> texts(const json& v) {
  std::vector<std::string> out;
  if (!v.is_array()) return out;
  for (const auto& e : v)
    if (e.is_string()) out.push_back(e.get<std::string>());
  return out;
}

// Reduces a failed call to its display text. computer_set_browser and runner_call recognise an
// outdated helper by searching that text, so its wording matters to them.
HelperAnswer helper_call(const NodeConfig& config, std::string_view op, const json& params,
                   std::chrono::milliseconds limit) {
  auto r = node_call(config, op, params, limit);
  if (!r) return std::unexpected(r.error().display_text());
  return std::move(*r);
}

// The operations the helper may refuse until the user confirmed them on this device. Proof
// handling (signing op_payload(op, items, on) with the approval key) is added here; without a
// signer a demand for proof ends the call.
HelperAnswer control_call(AppState& state, std::string_view op, const std::vector<std::string>& items, bool on,
                    const std::string& prompt, const json& params) {
  // The signed payload is built from items and on, while params is what the operation receives.
  // Callers therefore have to describe the same change in both, as set_allowed_apps does by
  // passing ids twice.
  return signed_node_call(state, op, op_payload(op, items, on), prompt, params);
}

// The approver status shown with the state, from the helper's status and this computer's signer.
std::string approver_of(const AppState& state, const std::optional<json>& status) {
  // Stays empty when there is no signer or its public key cannot be had; the last argument below
  // tells approver_status which of the two it is.
  std::optional<std::string> key_id;
  if (state.approval_key)
    if (auto key = state.approval_key->public_key()) key_id = approval_key_id(*key);
  return std::string(approver_status(status, key_id, state.approval_key != nullptr));
}

// Seconds since 1970 with their fraction, the unit activity_summary compares timestamps in. A
// clock set before 1970 gives 0 instead of a negative time.
double unix_seconds(util::Clock& clock) {
  auto since = std::chrono::duration<double>(clock.wall_now().time_since_epoch()).count();
  return since < 0 ? 0.0 : since;
}

// Every read-change-write of "folders-off.json", and of the helper's "config.json", holds its lock.
std::mutex& folders_off_lock() {
  static std::mutex m;
  return m;
}

// Separate from the folders lock, so a folder change does not wait for an edit of the helper's
// settings.
std::mutex& helper_config_lock() {
  static std::mutex m;
  return m;
}

// The whole text of a file, or the system's text for why it cannot be read.
std::expected<std::string, std::string> read_text(const std::filesystem::path& path) {
  // O_NONBLOCK keeps the open from hanging on a named pipe without a writer, and O_NOCTTY keeps a
  // terminal from becoming the controlling one. The file's type is then checked on the open
  // descriptor, so the check and the reads concern the same file.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::unexpected(std::generic_category().message(errno));
  std::string out;
  struct stat st {};
  int err = 0;
  if (::fstat(fd, &st) != 0) {
    err = errno;
  } else if (S_ISDIR(st.st_mode)) {
    // Opening a directory read-only succeeds, so it has to be turned away here to get a fitting
    // error text.
    err = EISDIR;
  } else if (!S_ISREG(st.st_mode)) {
    err = EINVAL;
  } else {
    char buf[8192];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      // A signal may interrupt the read before any byte arrives; that is no failure, so the read
      // is repeated. Zero bytes mean the end of the file.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) err = errno;
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  // err was saved before close, which may change errno. After a failure part-way, the text read so
  // far is dropped, so callers get the whole file or an error.
  if (err) return std::unexpected(std::generic_category().message(err));
  return out;
}

std::filesystem::path helper_config_path(const NodeConfig& config) { return config.home / node_files::config; }

// --- folders ----------------------------------------------------------------------------

// A folder path from a page goes to the helper's command line, so only an absolute path is
// taken (it cannot be read as an option) and a NUL byte, which would cut it short, is refused.
std::expected<void, std::string> check_folder_path(const std::string& path) {
  // Trimming serves only the test for blank text; the path goes on unchanged. So " /home/a" is
  // refused, because with its leading space it is not absolute. The size limit counts bytes, not
  // characters.
  if (trim(path).empty() || path.size() > kMaxFolderPathBytes) return fail(kChooseFolderText);
  if (path.find('\0') != std::string::npos || !std::filesystem::path(path).is_absolute())
    return fail(kChooseFolderText);
  return {};
}

// Adds or removes one of the helper's workspaces through its command line.
HelperAnswer set_folder_via_helper(const NodeConfig& config, const std::string& path, bool add) {
  if (auto usable = check_folder_path(path); !usable) return std::unexpected(usable.error());
  // "--" ends the options: whatever follows is the path.
  auto r = run_helper_cli(config.home, {"workspaces", add ? "add" : "remove", "--", path});
  if (!r) return std::unexpected(r.error());
  // The helper's trimmed standard output becomes the error text the page sees. Success is JSON
  // null, as there is nothing to report.
  if (r->exit_code != 0) return fail(trim(r->out));
  return nullptr;
}

// Lists the helper's workspaces first, in its order and switched on, then the remembered folders
// it does not have, in sorted order and switched off. A path in both counts as on: workspaces /b,
// /a with off /a, /c give /b on, /a on, /c off.
std::vector<Folder> merge_folders(const std::vector<std::string>& workspaces, const std::set<std::string>& off) {
  std::vector<Folder> out;
  for (const auto& w : workspaces) out.push_back({w, true});
  for (const auto& p : off)
    if (std::find(workspaces.begin(), workspaces.end(), p) == workspaces.end()) out.push_back({p, false});
  return out;
}

// --- the commands -----------------------------------------------------------------------

HelperAnswer set_allowed_apps(AppState& state, const std::vector<std::string>& ids, const std::string& prompt) {
  // apps.set takes the complete list, not a single change, so an application left out of ids is no
  // longer allowed.
  json params = {{"apps", ids}};
  auto r = control_call(state, "apps.set", ids, false, prompt, params);
  if (!r) return r;
  // Answers with the list the helper reports back, not with ids; computer_allow_all counts its
  // result from that.
  return json(texts(member(*r, "apps")));
}

HelperAnswer computer_set_app(AppState& state, const std::string& app_id, bool allowed) {
  // Only allowing is barred. Taking such an application off the list still goes through.
  if (allowed && is_never_controllable(app_id)) return fail("That app can never be allowed.");
  auto status = helper_call(state.node_config, "status", {{"fresh", false}}, 5s);
  if (!status) return status;
  auto list = texts(member(member(*status, "computer"), "apps"));
  // Erasing first serves both directions: it removes the application when it is disallowed and
  // prevents a duplicate when it is allowed again. From [a, b], allowing a sends [b, a];
  // disallowing a sends [b].
  std::erase(list, app_id);
  if (allowed) list.push_back(app_id);
  auto r = set_allowed_apps(state, list, "Let Quarn use these apps on this computer");
  if (!r) return r;
  return nullptr;
}

HelperAnswer computer_allow_all(AppState& state) {
  // Uses the variant that reports errors. installed_apps would turn a failed call into an empty
  // list, and sending that on would withdraw every application.
  auto apps = fetch_installed_apps(state.node_config);
  if (!apps) return fail(apps.error());
  // Applications that may never be controlled are never offered, whatever the helper would keep.
  std::vector<std::string> ids;
  for (const auto& a : *apps)
    if (!a.never) ids.push_back(a.id);
  auto kept = set_allowed_apps(state, ids, "Let Quarn use all apps on this computer");
  if (!kept) return kept;
  std::size_t allowed = kept->size();
  // Counts whatever was not kept, for either reason: with 12 installed, 2 of them barred here and
  // 9 kept by the helper, allowed is 9 and never is 3. The comparison keeps the unsigned
  // subtraction from wrapping if the helper reports more than were listed.
  std::size_t never = apps->size() > allowed ? apps->size() - allowed : 0;
  return json{{"allowed", allowed}, {"never", never}};
}

// The helper is changed first and the remembered list only after it agreed, so a refused change
// leaves folders-off.json as it was.
HelperAnswer computer_set_folder(AppState& state, const std::string& path, bool enabled) {
  auto r = set_folder_via_helper(state.node_config, path, enabled);
  if (!r) return r;
  update_folders_off(state.log_dir, [&](std::set<std::string>& off) {
    // The result says whether the set changed; update_folders_off writes the file only then, so
    // switching the same folder off twice writes once.
    if (enabled) return off.erase(path) > 0;
    return off.insert(path).second;
  });
  return nullptr;
}

HelperAnswer computer_remove_folder(AppState& state, const std::string& path) {
  (void)set_folder_via_helper(state.node_config, path, false);  // forgotten whatever the helper says
  // Switching a folder off keeps its path in this list; removing it erases the path, so
  // merge_folders shows the folder again only if the helper still has it as a workspace.
  update_folders_off(state.log_dir, [&](std::set<std::string>& off) { return off.erase(path) > 0; });
  return nullptr;
}

// The folder switched on, none when the user cancelled the picker.
std::expected<std::optional<Folder>, std::string> computer_add_folder(AppState& state, ShellServices& services) {
  auto picked = services.pick_folder("Choose a folder Quarn may work in");
  if (!picked) return std::nullopt;
  std::string path = picked->string();
  auto r = set_folder_via_helper(state.node_config, path, true);
  if (!r) return std::unexpected(r.error());
  // The picked folder may have been switched off earlier; its old entry goes, or the folder would
  // return as switched off once the helper no longer lists it.
  update_folders_off(state.log_dir, [&](std::set<std::string>& off) { return off.erase(path) > 0; });
  return Folder{path, true};
}

// Both directions go through control_call, so turning the questions off can itself require the
// user's confirmation.
HelperAnswer computer_set_approval(AppState& state, bool on) {
  auto r = control_call(state, "approval.set", {}, on,
                        on ? "Ask before Quarn acts on this computer" : "Stop asking before Quarn acts on this computer",
                        {{"on", on}});
  if (!r) return r;
  return nullptr;
}

HelperAnswer computer_full_access_set(AppState& state, ShellServices& services, bool on) {
  // Only turning full access on asks the user; turning it off proceeds at once. A declined dialog
  // ends as the error "cancelled", before the file is touched or the helper restarted.
  if (on) {
    MessageDialog dialog{
        "Give Quarn full access to this computer?",
        "Quarn will be able to run any command and read or change any file on this computer that you can, "
        "including your passwords' keychain and SSH keys. Only turn this on if you trust what Quarn is asked to "
        "do. You can turn it off again here at any time.",
        "Turn on", "Cancel"};
    if (!services.confirm(dialog)) return fail("cancelled");
  }
  // The write has to come before the restart, otherwise the helper could start with the old
  // policy. A failed write returns here and causes no restart.
  if (auto written = write_full_access(state.node_config, on); !written) return std::unexpected(written.error());
  send_to_supervisor(state, SupCmd::Restart);  // the helper reads its policy at start
  return nullptr;
}

HelperAnswer computer_set_browser(AppState& state, const std::string& browser, bool on) {
  std::string label;
  // The label serves the prompt and the update message, while the helper gets the identifier
  // itself. Any other identifier is refused before the helper is called.
  if (browser == "safari") label = "Safari";
  else if (browser == "quarn-chrome") label = "its own Chrome window";
  else return fail("Only Safari or the Quarn Chrome window can be switched on here.");
  std::string prompt = (on ? "Let Quarn use " : "Stop Quarn using ") + label;
  auto r = control_call(state, "browsers.set", {browser}, on, prompt, {{"browser", browser}, {"on", on}});
  if (!r) {
    // The first text means that the helper lacks the operation, the second that it rejects this
    // browser name. Both are answered with advice to update; other errors pass unchanged.
    if (r.error().find("unknown op") != std::string::npos ||
        r.error().find("browsers.set needs one of") != std::string::npos)
      return fail("Update the Quarn AI app to turn on " + label + ".");
    return r;
  }
  send_to_supervisor(state, SupCmd::Restart);  // the helper sets up its browsers at start
  return json(texts(member(*r, "browsers")));
}

// A runner change; a helper without the operation asks the user to update.
HelperAnswer runner_call(AppState& state, const json& params, std::string_view outdated) {
  auto r = helper_call(state.node_config, "runner.set", params, 10s);
  if (!r && r.error().find("unknown op") != std::string::npos) return fail(outdated);
  return r;
}

// The coding bridge opens for the application's own pages only: the origin named in the
// arguments is not trusted, the calling page's is.
HelperAnswer factory_bridge(AppState& state, const std::string& calling_origin) {
  // The comparison is exact, and the list sent on holds the same constant, so no text supplied by
  // a page reaches the helper.
  if (calling_origin != fw::kAppOrigin) return fail("The coding bridge is only for this application's pages.");
  return coder_node_call(state.node_config, "factory.bridge", {{"origins", {std::string(fw::kAppOrigin)}}}, 10s);
}

fw::Reply to_reply(HelperAnswer a) {
  if (!a) return fw::Reply::fail(std::move(a.error()));
  return fw::Reply::json(std::move(*a));
}

}  // namespace

// Stopping uses the plain call and brings up no confirmation from this side, while computer_resume
// below goes through control_call, since it gives control back.
HelperAnswer computer_stop(AppState& state) {
  auto r = helper_call(state.node_config, "stop", json::object(), 10s);
  if (!r) return r;
  return nullptr;
}

HelperAnswer computer_resume(AppState& state) {
  auto r = control_call(state, "resume", {}, false, "Let Quarn control this computer again", json::object());
  if (!r) return r;
  return nullptr;
}

// --- records ------------------------------------------------------------------------------

nlohmann::ordered_json InstalledApp::to_json() const { return {{"id", id}, {"name", name}, {"never", never}}; }

nlohmann::ordered_json Folder::to_json() const { return {{"path", path}, {"enabled", enabled}}; }

// ordered_json keeps the fields in the order written here. Ids that are not known appear as null,
// so their keys are present in every answer. link is held as plain json and is carried over by
// writing it out and parsing the text again.
nlohmann::ordered_json ComputerState::to_json() const {
  auto optional_text = [](const std::optional<std::string>& t) { return t ? nlohmann::ordered_json(*t) : nullptr; };
  nlohmann::ordered_json app_list = nlohmann::ordered_json::array(), folder_list = nlohmann::ordered_json::array();
  for (const auto& a : apps) app_list.push_back(a.to_json());
  for (const auto& f : folders) folder_list.push_back(f.to_json());
  return {{"reachable", reachable},
          {"paired", paired},
          {"nodeId", optional_text(node_id)},
          {"name", name},
          {"accessibility", accessibility},
          {"screenRecording", screen_recording},
          {"installed", installed},
          {"approval", approval},
          {"stopped", stopped},
          {"allowed", allowed},
          {"apps", std::move(app_list)},
          {"folders", std::move(folder_list)},
          {"accessedToday", accessed_today},
          {"browsers", browsers},
          {"approver", approver},
          {"revoked", revoked},
          {"autoConnect", auto_connect},
          {"helper", helper},
          {"link", nlohmann::ordered_json::parse(util::write_compact(link))},
          {"deviceId", optional_text(device_id)}};
}

// --- the helper's command line ----------------------------------------------------------

std::expected<CliOutput, std::string> run_helper_cli(const std::filesystem::path& home,
                                                     const std::vector<std::string>& args) {
  // Looks the program up anew for each run, then starts it and waits for its end. An error is
  // returned only when the program cannot be found or started; a run that ends badly still yields
  // a CliOutput, so the caller has to look at exit_code.
  auto program = helper_program(find_node_bin());
  if (!program) return std::unexpected(program.error());
  auto run = HelperRun::start(*program, home, args, {.out = true});
  if (!run) return std::unexpected(run.error().text);
  auto end = run->finish();
  CliOutput out;
  // WEXITSTATUS has a meaning only after a normal exit. When a signal ended the helper, or no
  // status is known, exit_code keeps the value CliOutput starts with.
  if (end.status && WIFEXITED(*end.status)) out.exit_code = WEXITSTATUS(*end.status);
  // The text goes on into JSON replies as folder paths or error messages, and nlohmann's writer by
  // default throws on bytes that are not UTF-8.
  out.out = util::to_valid_utf8(end.out);
  return out;
}

// Takes one folder per line and skips blank lines and the placeholder: "/a\r\n\n/b" gives /a and
// /b. The last line needs no newline, since substr with npos takes the rest.
std::vector<std::string> parse_workspace_list(std::string_view output) {
  std::vector<std::string> lines;
  while (!output.empty()) {
    auto nl = output.find('\n');
    std::string_view line = output.substr(0, nl);
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    line = trim(line);
    if (!line.empty() && line != kNoWorkspaces) lines.emplace_back(line);
    // Has to come before the next step: npos + 1 wraps to 0, so nothing would be removed and the
    // loop would not end.
    if (nl == std::string_view::npos) break;
    output.remove_prefix(nl + 1);
  }
  return lines;
}

// --- switched-off folders ---------------------------------------------------------------

std::filesystem::path folders_off_path(const std::filesystem::path& log_dir) {
  // Puts the file beside the log folder, not in it: "/x/logs" and "/x/logs/" both give
  // "/x/folders-off.json".
  auto dir = log_dir;
  if (!dir.has_filename()) dir = dir.parent_path();  // "…/logs/" names the folder "logs"
  // With "logs" or "/" there is no parent folder to use, so the bare file name remains, relative
  // to the working directory.
  if (!dir.has_relative_path() || !dir.has_parent_path()) return std::string(kFoldersOffFile);
  return dir.parent_path() / kFoldersOffFile;
}

// A file that is missing, unreadable or not a JSON array counts as an empty list. One item that is
// not text voids the whole list; it is not merely skipped.
std::set<std::string> load_folders_off(const std::filesystem::path& log_dir) {
  auto text = util::read_file(folders_off_path(log_dir));
  if (!text) return {};
  auto v = util::parse_json(*text);
  if (!v || !v->is_array()) return {};
  std::set<std::string> out;
  for (const auto& e : *v) {
    if (!e.is_string()) return {};
    out.insert(e.get<std::string>());
  }
  return out;
}

// Writes the set as a sorted JSON array, the form load_folders_off reads. A failure to create the
// folder is not reported by itself, because the write that follows then returns its own error.
std::error_code save_folders_off(const std::filesystem::path& log_dir, const std::set<std::string>& folders) {
  auto path = folders_off_path(log_dir);
  if (path.has_parent_path()) (void)util::create_folders(path.parent_path());
  // Replaced whole, so a reader never meets a half-written list.
  return util::write_file_atomically(path, util::write_compact(json(folders)));
}

void update_folders_off(const std::filesystem::path& log_dir,
                        const std::function<bool(std::set<std::string>&)>& change) {
  // Held from load to save: commands run on a pool, and two changes that both loaded the old list
  // would lose one of them. change runs under this lock, so it must not call update_folders_off
  // itself; std::mutex cannot be taken twice by one thread.
  std::lock_guard lk(folders_off_lock());
  auto folders = load_folders_off(log_dir);
  if (change(folders)) (void)save_folders_off(log_dir, folders);
}

// --- installed applications ---------------------------------------------------------------

std::expected<std::vector<InstalledApp>, std::string> fetch_installed_apps(const NodeConfig& config) {
  auto r = helper_call(config, "apps.installed", json::object(), 45s);
  if (!r) return std::unexpected(r.error());
  std::vector<InstalledApp> out;
  const json& apps = member(*r, "apps");
  // An answer without an array of applications is an empty list, not an error; only a failed call
  // is one.
  if (!apps.is_array()) return out;
  for (const auto& item : apps) {
    auto id = text_of(item, "id");
    // The id is what the allowed list consists of, so an item without one could not be switched
    // and is left out.
    if (!id) continue;
    auto name = text_of(item, "name").value_or(*id);
    // Either side can bar an application; the helper cannot lift the rule kept here.
    bool never = flag(item, "never") || is_never_controllable(*id);
    out.push_back({*id, std::move(name), never});
  }
  return out;
}

// For display in computer_state, where a failed call should leave the list empty and not spoil the
// rest of the record.
std::vector<InstalledApp> installed_apps(const NodeConfig& config) {
  return fetch_installed_apps(config).value_or(std::vector<InstalledApp>{});
}

bool is_never_controllable(std::string_view app_id) {
  // This product's own applications, and the driver through which the agent controls others.
  static constexpr std::string_view exact[] = {"io.pilotkit.driver", "dev.ferolt.mac"};
  // Each prefix ends in a dot, so it matches whole name parts only: a prefix "com.a." would cover
  // "com.a.tool" but not "com.ab.tool".
  static constexpr std::string_view prefixes[] = {"dev.ferolt.", "com.ferolt.", "dev.ambrel.",
                                                  "com.ambrel.", "io.pilotkit.", "app.ferolt."};
  std::string id(app_id);
  // Folds ASCII letters only and without regard to the locale, so another capitalisation of an id
  // is barred too: 'A' is 65, plus 32 gives 97, 'a'. The tables above therefore have to stay in
  // lower case.
  std::ranges::transform(id, id.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
  return std::ranges::find(exact, id) != std::end(exact) ||
         std::ranges::any_of(prefixes, [&](std::string_view p) { return id.starts_with(p); });
}

std::vector<std::string> activity_summary(const json& activity, double now) {
  std::vector<std::string> lines;
  if (!activity.is_array()) return lines;
  for (const auto& item : activity) {
    const json& ts = member(item, "ts");
    // Covers the last 24 hours up to now, not the calendar day. With now at 100000, an entry at
    // 13601 is 86399 seconds old and stays, while one at 13600 is exactly 86400 old and goes.
    // Entries dated in the future stay.
    if (!ts.is_number() || !(now - ts.get<double>() < 86'400)) continue;
    auto tool = text_of(item, "tool");
    if (!tool) continue;
    // The summary is cut to 80 characters by a UTF-8 helper, not by bytes. Without a summary the
    // line ends after the separator.
    lines.push_back(*tool + " \u00B7 " + util::take_chars(text_of(item, "summary").value_or(""), 80));
  }
  if (lines.size() > 8) lines.erase(lines.begin(), lines.end() - 8);
  return lines;
}

// --- the state ------------------------------------------------------------------------------

ComputerState computer_state(AppState& state, ShellServices& services, bool full, bool fresh) {
  // Builds the record in two parts: what is known without the helper's status, then what the
  // status holds. No failure ends it; without a status the second group keeps the values
  // ComputerState starts with, and the page still gets an answer.
  const NodeConfig& config = state.node_config;
  ComputerState s;
  s.paired = is_paired(config);
  s.revoked = is_revoked(config);
  // True only when none of the three holds, so a revoked computer or one already set up is not
  // marked for connecting by itself.
  s.auto_connect = !s.paired && !s.revoked && !is_setup_done(config);
  s.helper = std::string(sup_state_name(helper_state(state)));
  if (s.paired) s.device_id = node_device_id(config);

  // The costly part, done on request only: it runs the helper's program and may wait up to 45
  // seconds for the applications. Otherwise both lists stay as they start.
  if (full) {
    std::vector<std::string> workspaces;
    // If the program cannot be started, the list stays empty and only the remembered, switched-off
    // folders are shown.
    if (auto out = run_helper_cli(config.home, {"workspaces", "list"})) workspaces = parse_workspace_list(out->out);
    s.folders = merge_folders(workspaces, load_folders_off(state.log_dir));
    s.apps = installed_apps(config);
  }

  std::optional<json> status;
  if (auto r = node_call(config, "status", {{"fresh", fresh}}, 5s)) status = std::move(*r);

  s.link = nullptr;
  if (status) {
    // The link in the live status comes first; the file is read only when the status has no link
    // object. If neither gives one, link stays null.
    if (const json& link = member(*status, "link"); link.is_object())
      s.link = link;
    else if (auto file = read_link_file(config))
      s.link = std::move(*file);

    s.reachable = true;
    s.node_id = text_of(*status, "node_id");
    s.name = text_of(*status, "name").value_or("This computer");
    const json& computer = member(*status, "computer");
    const json& permissions = member(computer, "permissions");
    s.accessibility = flag(permissions, "accessibility");
    s.screen_recording = flag(permissions, "screen_recording");
    s.installed = flag(computer, "installed");
    s.approval = flag(computer, "approval");
    s.stopped = flag(computer, "stopped");
    s.allowed = texts(member(computer, "apps"));
    s.browsers = texts(member(*status, "browsers"));
    if (full) {
      // A separate request, so its failure leaves only the activity lines empty.
      if (auto activity = node_call(config, "activity", json::object(), 5s))
        s.accessed_today = activity_summary(*activity, unix_seconds(services.clock()));
    }
  }
  // Stands outside the block above because the approver is worked out without a status too.
  s.approver = approver_of(state, status);
  return s;
}

// --- full access ------------------------------------------------------------------------------

bool full_access_get(const NodeConfig& config) {
  auto text = util::read_file(helper_config_path(config));
  if (!text) return false;
  auto doc = util::parse_json(*text);
  if (!doc) return false;
  // The sense is reversed: confinement "off" means full access on. Any other value, a missing key
  // or an unreadable file reads as no full access.
  const json& v = member(member(*doc, "policy"), "terminal_confinement");
  return v.is_string() && v.get<std::string>() == "off";
}

std::expected<void, std::string> write_full_access(const NodeConfig& config, bool on) {
  // One edit at a time, so two changes never interleave their read and write.
  std::lock_guard lk(helper_config_lock());
  auto path = helper_config_path(config);
  auto text = read_text(path);
  // Unlike full_access_get, a missing or unreadable file is an error here. Starting from an empty
  // document would drop the helper's other settings.
  if (!text) return fail(text.error());
  // Bounds the depth on the raw text, before a document is built from it.
  if (!util::nesting_within(*text, 512)) return fail("The helper's config.json nests too deeply.");
  json doc;
  try {
    doc = json::parse(*text);
  } catch (const json::parse_error& e) {
    std::string_view what = e.what();
    // The library's messages start with a tag such as "[json.exception.parse_error.101] "; the cut
    // leaves the part after it. fail copies the text, which belongs to the exception.
    if (auto cut = what.find("] "); cut != std::string_view::npos) what.remove_prefix(cut + 2);
    return fail(what);
  }
  if (!doc.is_object()) return fail("The helper's config.json is not a JSON object.");
  // operator[] adds a null "policy" when there is none, and the next line makes that an object. A
  // policy of another type is refused, not overwritten. Other settings stay, though plain json
  // writes its keys in sorted order.
  json& policy = doc["policy"];
  if (policy.is_null()) policy = json::object();
  if (!policy.is_object()) return fail("The helper's config.json has a \"policy\" that is not an object.");
  policy["terminal_confinement"] = on ? "off" : "strict";
  auto temp = path;
  // Turns config.json into config.json.tmp in the same folder, and so on the same file system, as
  // replacing a file by renaming requires.
  temp.replace_extension("json.tmp");
  if (auto ec = util::write_file_atomically(path, util::write_pretty(doc), temp)) return fail(ec.message());
  return {};
}

// --- registration ---------------------------------------------------------------------------

void register_computer_commands() {

  // Commands that wait for the helper, a dialog or a file run as Async, on the blocking pool, so
  // the UI thread stays free.
  register_command("computer_state", Run::Async, [](Invocation& inv) {
    bool full = inv.args.opt_bool("full").value_or(false);
    bool fresh = inv.args.opt_bool("fresh").value_or(false);
    return fw::Reply::ordered(computer_state(inv.state, inv.services(), full, fresh).to_json());
  });
  register_command("computer_set_app", Run::Async, [](Invocation& inv) {
    // Arguments are read into locals one by one, because C++ leaves the evaluation order of
    // function arguments open. With both missing, the error names appId each time, and nothing has
    // been changed yet.
    auto app_id = inv.args.text("appId");
    bool allowed = inv.args.boolean("allowed");
    return to_reply(computer_set_app(inv.state, app_id, allowed));
  });
  register_command("computer_allow_all", Run::Async, [](Invocation& inv) { return to_reply(computer_allow_all(inv.state)); });
  register_command("computer_set_folder", Run::Async, [](Invocation& inv) {
    auto path = inv.args.text("path");
    bool enabled = inv.args.boolean("enabled");
    return to_reply(computer_set_folder(inv.state, path, enabled));
  });
  register_command("computer_add_folder", Run::Async, [](Invocation& inv) {
    auto folder = computer_add_folder(inv.state, inv.services());
    if (!folder) return fw::Reply::fail(folder.error());
    // Three outcomes reach the page: an error text, the folder switched on, or null when the
    // picker was cancelled.
    return *folder ? fw::Reply::ordered((*folder)->to_json()) : fw::Reply::json(nullptr);
  });
  register_command("computer_remove_folder", Run::Async, [](Invocation& inv) {
    auto path = inv.args.text("path");
    return to_reply(computer_remove_folder(inv.state, path));
  });
  register_command("computer_set_approval", Run::Async, [](Invocation& inv) {
    bool on = inv.args.boolean("on");
    return to_reply(computer_set_approval(inv.state, on));
  });
  register_command("computer_full_access_get", Run::Async, [](Invocation& inv) { return fw::Reply::json(full_access_get(inv.state.node_config)); });
  register_command("computer_full_access_set", Run::Async, [](Invocation& inv) {
    bool on = inv.args.boolean("on");
    return to_reply(computer_full_access_set(inv.state, inv.services(), on));
  });
  register_command("computer_set_browser", Run::Async, [](Invocation& inv) {
    auto browser = inv.args.text("browser");
    bool on = inv.args.boolean("on");
    return to_reply(computer_set_browser(inv.state, browser, on));
  });
  register_command("computer_stop", Run::Async, [](Invocation& inv) { return to_reply(computer_stop(inv.state)); });
  register_command("computer_resume", Run::Async, [](Invocation& inv) { return to_reply(computer_resume(inv.state)); });
  register_command("computer_request_access", Run::Sync, [](Invocation& inv) {
    // The value is unused, but reading it still rejects a call whose pane is neither text, null
    // nor absent.
    inv.args.opt_text("pane");  // no system pane to open on this platform
    return fw::Reply::json(nullptr);
  });

  // The local runner, coding keys and the coding bridge: the helper's answers pass unchanged.
  register_command("runner_status", Run::Async, [](Invocation& inv) {
    auto r = node_call(inv.state.node_config, "runner.status", json::object(), 5s);
    // A failed call becomes null instead of an error, so a page cannot tell an unreachable helper
    // from one without this operation.
    return fw::Reply::json(r ? std::move(*r) : json(nullptr));
  });
  register_command("runner_set", Run::Async, [](Invocation& inv) {
    bool on = inv.args.boolean("on");
    // This command and the next share runner.set and each send a single key, so neither states a
    // value for the other's setting.
    return to_reply(runner_call(inv.state, {{"on", on}}, "Update the Quarn AI app to run Quarn on this computer."));
  });
  register_command("runner_set_preferred", Run::Async, [](Invocation& inv) {
    bool preferred = inv.args.boolean("preferred");
    return to_reply(runner_call(inv.state, {{"preferred", preferred}}, "Update the Quarn AI app to use this."));
  });
  register_command("coding_keys", Run::Async, [](Invocation& inv) {
    return to_reply(coder_node_call(inv.state.node_config, "coder.keys", json::object(), 5s));
  });
  register_command("coding_key_set", Run::Async, [](Invocation& inv) {
    auto agent = inv.args.text("agent");
    auto key = inv.args.text("key");
    return to_reply(coder_node_call(inv.state.node_config, "coder.set_key", {{"agent", agent}, {"key", key}}, 10s));
  });
  register_command("coding_key_clear", Run::Async, [](Invocation& inv) {
    auto agent = inv.args.text("agent");
    return to_reply(coder_node_call(inv.state.node_config, "coder.clear_key", {{"agent", agent}}, 10s));
  });
  register_command("coding_key_check", Run::Async, [](Invocation& inv) {
    auto agent = inv.args.text("agent");
    return to_reply(coder_node_call(inv.state.node_config, "coder.check", {{"agent", agent}}, 60s));
  });
  register_command("factory_bridge", Run::Async, [](Invocation& inv) {
    inv.args.text("origin");  // read for its type only: the calling page's origin is used
    return to_reply(factory_bridge(inv.state, inv.call.origin));
  });
}

}  // namespace quarn
