/*
 * Finds, downloads, verifies and installs signed updates. check_for_update fetches a JSON release
 * description, compares its version with the running one and puts a verified package into the
 * state's pending_update; update_install takes it out, verifies it again, replaces the program,
 * stops the helper and restarts. Checks run one at a time under update_lock, while pending_update
 * has a lock of its own, so an install that finds a kept package does not wait for a running
 * check.
 */
#include "updater.h"

#include <curl/curl.h>

#include <memory>
#include <utility>

#include "config.h"
#include "framework/log.h"
#include "framework/updater.h"
#include "command.h"
#include "shutdown.h"
#include "server.h"
#include "services.h"
#include "state.h"

extern const char* const quarn_builtin_updates_json;  // config/updates.json

namespace quarn {

namespace {

// Joined with update_target() in two places: the endpoint's file name and the key looked up under
// "platforms", which for "linux" is "linux-x86_64".
constexpr std::string_view kArch = "x86_64";
constexpr std::string_view kChannel = "production";
constexpr const char* kNotSetUp = "Updates are not set up in this build.";
constexpr std::size_t kMaxDescription = 1u << 20;
// The package is kept in memory until it is installed; anything larger is not ours.
constexpr std::size_t kMaxPackage = 512u << 20;

auto updater_log() { return fw::log::target("quarn_desktop_lib::updater"); }

// A release as the update server describes it, for this program's platform.
struct Release {
  std::string version;
  // The parsed form decides whether the release is newer; the text above is what signature checks
  // and the comparison with a kept package use.
  util::SemVer semver;
  std::optional<std::string> notes;
  std::string url;
  std::string signature;
};

// Stops at the first problem with a text meant for the user, so a caller gets either a complete
// Release or none.
std::expected<Release, std::string> parse_release(const std::string& body, const std::string& platform) {
  const std::string bad = "The update server sent an invalid release description: ";
  // With exceptions switched off, malformed text gives a discarded value, which the next line
  // turns into an error.
  auto j = nlohmann::json::parse(body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::unexpected(bad + "it is not a JSON object.");
  Release r;
  auto v = j.find("version");
  if (v == j.end() || !v->is_string()) return std::unexpected(bad + "it has no version.");
  r.version = v->get<std::string>();
  auto sv = util::SemVer::parse(r.version);
  if (!sv) return std::unexpected(bad + "\"" + r.version + "\" is not a version.");
  r.semver = *sv;
  // Missing and null notes both mean none; any other non-text value rejects the whole description.
  if (auto n = j.find("notes"); n != j.end() && !n->is_null()) {
    if (!n->is_string()) return std::unexpected(bad + "its notes are not text.");
    r.notes = n->get<std::string>();
  }
  auto platforms = j.find("platforms");
  if (platforms == j.end() || !platforms->is_object()) return std::unexpected(bad + "it lists no platforms.");
  auto p = platforms->find(platform);
  // The description itself may be sound and just not cover this platform, so this message goes
  // without the "invalid" prefix.
  if (p == platforms->end() || !p->is_object())
    return std::unexpected("The update server offers no package for " + platform + ".");
  auto url = p->find("url");
  auto sig = p->find("signature");
  if (url == p->end() || !url->is_string()) return std::unexpected(bad + "the package has no address.");
  if (sig == p->end() || !sig->is_string() || sig->get<std::string>().empty())
    return std::unexpected(bad + "the package has no signature.");
  r.url = url->get<std::string>();
  r.signature = sig->get<std::string>();
  // Checked here, before check_for_update downloads anything from this address.
  if (!fw::updater::is_https(r.url))
    return std::unexpected("The update package must be downloaded over https, not from " + r.url + ".");
  return r;
}

// The package is moved out under the lock and freed when dropped leaves scope, so releasing a
// large buffer does not hold up other users of the state.
void clear_pending(AppState& state) {
  std::optional<PendingUpdate> dropped;
  state.pending_update.with([&](std::optional<PendingUpdate>& p) { dropped = std::exchange(p, std::nullopt); });
}

// Reading and emptying are one step under the lock, so when two installs race, only one gets the
// package and the other gets none.
std::optional<PendingUpdate> take_pending(AppState& state) {
  return state.pending_update.with([](std::optional<PendingUpdate>& p) { return std::exchange(p, std::nullopt); });
}

void keep_pending(AppState& state, PendingUpdate update) {
  // The replaced package is freed after the lock is let go.
  std::optional<PendingUpdate> old(std::move(update));
  state.pending_update.with([&](std::optional<PendingUpdate>& p) { std::swap(p, old); });
}

// Checks the package's signature again and puts it in place of the installed program.
std::expected<void, std::string> install_package(const PendingUpdate& u, const UpdateEnv& env) {
  // Key, signature and version were stored together with the package, so this check uses the same
  // values as the one made after the download.
  auto key = fw::updater::parse_public_key(u.public_key);
  if (!key) return std::unexpected(key.error());
  // Has to come before replace_program: a package that fails here leaves the installed program
  // untouched.
  if (auto verified = fw::updater::verify(u.package, u.signature, *key, u.version); !verified)
    return std::unexpected("The update's signature could not be verified: " + verified.error());
  if (auto replaced = fw::updater::replace_program(env.installed_program, u.package); !replaced)
    return std::unexpected("The update could not be installed: " + replaced.error());
  return {};
}

}  // namespace

nlohmann::ordered_json UpdateInfo::to_json() const {
  // Absent notes become null, so the member is there in both cases.
  return {{"version", version}, {"notes", notes ? nlohmann::ordered_json(*notes) : nlohmann::ordered_json(nullptr)}};
}

const UpdateSettings& builtin_update_settings() {
  // config/updates.json: the update base and the channels' public keys, set by
  // scripts/release-keys. A channel with an empty key checks for nothing.
  static const UpdateSettings s = [] {
    // Malformed built-in text or a missing member throws here; the static then stays uninitialised
    // and the next call tries again. The channel table goes back to text because update_config
    // parses it itself.
    auto j = nlohmann::json::parse(quarn_builtin_updates_json);
    return UpdateSettings{j.at("base").get<std::string>(), j.at("channels").dump()};
  }();
  return s;
}

std::string update_target() { return std::string(fw::updater::target()); }

std::optional<UpdateConfig> update_config(std::string_view channel, std::string_view target, std::string_view arch,
                                          const UpdateSettings& settings) {
  auto table = nlohmann::json::parse(settings.channels, nullptr, false);
  if (table.is_discarded() || !table.is_object()) return std::nullopt;
  auto key = table.find(std::string(channel));
  if (key == table.end() || !key->is_string() || key->get<std::string>().empty()) return std::nullopt;
  UpdateConfig c;
  // Channel "production", target "linux" and arch "x86_64" give the base followed by
  // "/production/latest-linux-x86_64.json".
  c.endpoint =
      settings.base + "/" + std::string(channel) + "/latest-" + std::string(target) + "-" + std::string(arch) + ".json";
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  // Uses curl only to parse the endpoint; nothing is sent. The unique_ptr frees the handle on both
  // ways out.
  if (!u || curl_url_set(u.get(), CURLUPART_URL, c.endpoint.c_str(), 0) != CURLUE_OK) return std::nullopt;
  c.public_key = key->get<std::string>();
  return c;
}

UpdateEnv default_update_env() {
  UpdateEnv env;
  // A built-in version that does not parse counts as a default SemVer, while a missing one throws.
  env.running = util::SemVer::parse(builtin_config().at("version").get<std::string>()).value_or(util::SemVer{});
  std::error_code ec;
  // If the link cannot be read, the error code keeps this from throwing and the path is empty.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  // Already replaced on disk by an earlier install of this run: the path is still the place.
  constexpr std::string_view deleted = " (deleted)";
  if (exe.ends_with(deleted)) exe.resize(exe.size() - deleted.size());
  env.installed_program = exe;
  return env;
}

CheckResult check_for_update(AppState& state, const UpdateEnv& env) {
  // Held through the download as well. A second caller waits, then finds the same version already
  // kept and skips the package download. An error return further down leaves an earlier kept
  // package in place.
  std::lock_guard lock(state.update_lock);

  auto config = update_config(kChannel, update_target(), kArch, env.settings);
  if (!config) return std::unexpected(kNotSetUp);
  auto key = fw::updater::parse_public_key(config->public_key);
  if (!key) return std::unexpected(key.error());

  auto answer = fw::updater::https_get(config->endpoint, {"application/json", kMaxDescription, env.trusted_ca});
  if (!answer) return std::unexpected("Could not reach the update server: " + answer.error());
  // The server has no release to offer, so a package kept from an earlier check is dropped as
  // well.
  if (answer->status == 204) {
    clear_pending(state);
    return std::nullopt;
  }
  if (answer->status < 200 || answer->status > 299)
    return std::unexpected("The update server answered with status " + std::to_string(answer->status) + ".");

  auto release = parse_release(answer->body, update_target() + "-" + std::string(kArch));
  if (!release) return std::unexpected(release.error());
  // Negating "newer" covers equal and older releases alike: running 1.2.0, an offer of 1.2.0 or
  // 1.1.9 counts as up to date.
  if (!(release->semver > env.running)) {
    clear_pending(state);
    return std::nullopt;
  }

  UpdateInfo info{release->version, release->notes};
  // A package of the same version was verified before it was kept, so only the description is
  // fetched again. A different kept version stays until the new one replaces it.
  bool kept = state.pending_update.with(
      [&](const std::optional<PendingUpdate>& p) { return p && p->version == release->version; });
  if (kept) return info;

  auto package = fw::updater::https_get(release->url, {"application/octet-stream", kMaxPackage, env.trusted_ca});
  if (!package) return std::unexpected("Could not download the update: " + package.error());
  if (package->status < 200 || package->status > 299)
    return std::unexpected("Download request failed with status: " + std::to_string(package->status));
  // Comes before keep_pending, so a package that fails is never stored.
  if (auto verified = fw::updater::verify(package->body, release->signature, *key, release->version); !verified)
    return std::unexpected("The update's signature could not be verified: " + verified.error());

  // The body is moved, not copied, since it can be hundreds of megabytes. The public key goes
  // along for install_package.
  keep_pending(state,
               {release->version, release->notes, release->signature, config->public_key, std::move(package->body)});
  return info;
}

CheckResult update_check(AppState& state, ShellServices& services, const UpdateEnv& env) {
  auto r = check_for_update(state, env);
  // The first test is for success, the second for a found release. The event goes out on each
  // check that finds one, even if its package was already kept.
  if (r && *r) services.emit_to_main("update-available", (*r)->version);
  return r;
}

std::expected<void, std::string> update_install(AppState& state, const UpdateEnv& env) {
  // A kept package is installed without asking the server again; only when there is none does a
  // check run first.
  auto taken = take_pending(state);
  if (!taken) {
    auto r = check_for_update(state, env);
    if (!r) return std::unexpected(r.error());
    if (!*r) return std::unexpected("Quarn AI is up to date.");
    // The check returns just the description; the package itself waits in the state and is fetched
    // from there.
    taken = take_pending(state);
    if (!taken) return std::unexpected("No update is ready.");  // another caller took it meanwhile
  }
  if (auto installed = install_package(*taken, env); !installed) {
    // Kept for a retry without downloading again.
    keep_pending(state, std::move(*taken));
    return installed;
  }
  updater_log()->info("installed version {}; restarting", taken->version);
  // The helper is stopped only after the program was replaced, so a failed install leaves it
  // running, and before the restart. Both seams may be empty and are then skipped.
  if (env.shutdown_helper) env.shutdown_helper();
  if (env.restart) env.restart();
  return {};
}

void register_update_commands(UpdateEnv env) {
  // Both handlers share one constant environment, so runs that overlap do not change each other's
  // settings.
  auto shared = std::make_shared<const UpdateEnv>(std::move(env));
  register_command("update_check", Run::Async, [shared](Invocation& inv) -> fw::Reply {
    auto r = update_check(inv.state, inv.services(), *shared);
    if (!r) return fw::Reply::fail(r.error());
    // The page gets the release as an object, or null when the program is up to date.
    return fw::Reply::json(*r ? nlohmann::json((*r)->to_json()) : nlohmann::json(nullptr));
  });
  register_command("update_install", Run::Async, [shared](Invocation& inv) -> fw::Reply {
    // Works on a copy because the default seams need this invocation's app, which is not known at
    // registration. They hold it by reference and are called before update_install returns.
    UpdateEnv env = *shared;
    fw::App& app = inv.app;
    if (!env.shutdown_helper) env.shutdown_helper = [&app] { shutdown_helper(app, StopReason::AppRestarted); };
    if (!env.restart) env.restart = [&app] { app.restart(restart_arguments(app.launch_args())); };
    // From the pool the restart does not return, so a successful install is never answered.
    if (auto installed = update_install(inv.state, env); !installed) return fw::Reply::fail(installed.error());
    return fw::Reply::json(nullptr);
  });
}

}  // namespace quarn
