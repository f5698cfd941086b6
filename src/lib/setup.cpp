/*
 * Brings the program up in one pass, from the settled launch values to the first window. The order
 * matters: the server choice is applied first, the supervisor handle is obtained next, the
 * application state is built around that handle and registered, and the hooks that take the state
 * run after that. The server hook, the menu hook and the state registration can end setup with an
 * error text, while the later hooks report nothing back. The tray hook answers whether an icon
 * exists, which decides whether a minimized launch may stay without a window.
 */
#include "lib/setup.h"

#include <cstdlib>

#include "chatwin.h"
#include "cmds.h"
#include "framework/log.h"
#include "framework/paths.h"
#include "lib/deeplinks.h"
#include "lib/menu.h"
#include "lib/shortcuts.h"
#include "lib/update_loop.h"
#include "nodeapi.h"
#include "poller.h"
#include "services.h"
#include "state.h"
#include "tray.h"
#include "util/files.h"
#include "windows.h"

namespace quarn {

namespace {

auto setup_log() { return fw::log::target("quarn_desktop_lib"); }

template <class F, class... A>
void call_if(const F& hook, A&&... args) {
  // Calling an empty std::function throws std::bad_function_call, so a missing hook is skipped
  // here.
  if (hook) hook(std::forward<A>(args)...);
}

}  // namespace

SetupHooks default_setup_hooks() {
  SetupHooks h;
  h.apply_chosen_server = apply_chosen_server;  // the chosen server's run-time capability
  h.spawn_supervisor = spawn_supervisor;
  h.register_shortcuts = [](fw::App& app, AppState&) { register_shortcuts(app); };
  h.handle_launch_links = [](fw::App& app, AppState&) { handle_launch_links(app); };
  h.install_tray = install_tray;
  h.register_notification_action = [](fw::App& app, AppState&) {
    // The handler keeps a reference to the application, which must therefore outlive the
    // registration.
    fw::notifications::on_action([&app](const fw::notifications::ActionEvent& e) { on_notification_action(app, e); });
  };
  h.install_menu = [](fw::App& app, AppState& state) { return install_app_menu(app, state); };
  h.spawn_poller = spawn_poller;
  h.start_update_loop = [](fw::App& app, AppState& state) { start_update_loop(app, state); };
  h.restore_chat_windows = [](fw::App& app, AppState&) { restore_chat_windows(app); };
  h.repair_launch_at_login = [](fw::App&, AppState&) { repair_launch_at_login(); };
  return h;
}

void log_helper_state(SupState state) {
  auto l = setup_log();
  if (l->should_log(spdlog::level::info)) l->info("helper state: {}", sup_state_display(state));
}

std::expected<void, std::string> setup(fw::App& app, const Context& ctx, const LaunchValues& launch,
                                       const SetupHooks& hooks) {
  if (launch.server_choice && hooks.apply_chosen_server) {
    // Nothing has been built or started yet, so a refusal here leaves no supervisor and no state
    // behind.
    if (auto applied = hooks.apply_chosen_server(app, *launch.server_choice); !applied) return applied;
  }

  const auto log_dir = fw::paths::app_log_dir(ctx.identifier);
  const auto data_dir = fw::paths::app_data_dir(ctx.identifier);

  std::optional<std::string> api_base;
  // An empty text stays nullopt, which makes paired_elsewhere answer false instead of comparing
  // with an empty address.
  if (!launch.environment.api_base_url.text().empty()) api_base = launch.environment.api_base_url.text();
  NodeConfig node_config = NodeConfig::with_api_base(node_home(), api_base);

  // The one clock of the program: the supervisor's and every module's behind the services.
  util::Clock& clock = util::system_clock();

  SupervisorConfig sup;
  sup.clock = &clock;
  sup.node = node_config;
  sup.log_path = log_dir / "node.log";
  sup.node_bin = find_node_bin();
  // A "signed-out" marker keeps the helper down until the front end reports a session.
  sup.signed_in = !util::is_regular_file(data_dir / "signed-out");
  SupervisorHandle handle = hooks.spawn_supervisor ? hooks.spawn_supervisor(std::move(sup), log_helper_state)
                                                   : SupervisorHandle();

  // A helper paired with another server counts as set up too, although is_paired answers false for
  // it.
  if (is_paired(node_config) || is_revoked(node_config) || paired_elsewhere(node_config))
    (void)mark_setup_done(node_config);

  auto owned = std::make_unique<AppState>();
  owned->supervisor_handle = handle;
  owned->environment = launch.environment;
  owned->server_choice = launch.server_choice;
  owned->node_config = node_config;
  owned->log_dir = log_dir;
  owned->data_dir = data_dir;
  // The services receive a reference to the state. It stays valid after the move below because
  // moving the unique_ptr does not move the heap object.
  owned->services = std::make_shared<AppServices>(app, *owned, clock);
  AppState* registered = owned.get();
  register_app_state(std::move(owned));
  // A different pointer means that an earlier state kept its place, so setup must not go on with
  // this one.
  if (app_state() != registered) return std::unexpected(std::string("the application state exists already"));
  AppState& state = *registered;

  if (hooks.install_menu) {
    if (auto installed = hooks.install_menu(app, state); !installed) return installed;
  }

  // QUARN_NO_TRAY counts when it is defined at all, even empty.
  bool tray = std::getenv("QUARN_NO_TRAY") == nullptr && hooks.install_tray && hooks.install_tray(app, state);
  state.tray_present.store(tray);

  call_if(hooks.register_shortcuts, app, state);
  call_if(hooks.handle_launch_links, app, state);
  call_if(hooks.register_notification_action, app, state);
  call_if(hooks.spawn_poller, app, state);
  call_if(hooks.start_update_loop, app, state);
  call_if(hooks.repair_launch_at_login, app, state);

  // Started at login into the tray: no window until the user asks for one.
  if (!(tray && launch.minimized)) {
    // A minimized launch without a tray gets here as well, since it would otherwise show neither
    // window nor icon.
    show_main_window(app);
    call_if(hooks.restore_chat_windows, app, state);
  }
  setup_log()->info("Quarn AI {} started", ctx.version_text);
  return {};
}

}  // namespace quarn
