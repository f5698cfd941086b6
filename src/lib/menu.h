// The application menu, and what every item of it and of the tray menu does.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "framework/app.h"
#include "framework/menu.h"
#include "lib/context.h"
#include "updater.h"

namespace quarn {

struct AppState;
class ShellServices;

// The seven submenus of the menu bar, with their items and accelerators. The menu never
// changes after it is built.
std::expected<fw::menu::Menu, std::string> build_app_menu(fw::App& app);

// What the update item reaches besides the state's services. Tests replace the check.
struct MenuEnv {
  std::function<CheckResult()> check_update;   // the one update check (waits while another runs)
  util::SemVer running;                              // the version "up to date" names
  std::string site_host;                       // where the latest version can be downloaded
};

// The program's own: the built-in update settings and version.
MenuEnv default_menu_env(fw::App& app, AppState& state);

// Builds the menu, makes it the application's menu and sends the items chosen in it and in
// the tray menu to handle_menu_action. The error text when the menu cannot be set. UI thread.
std::expected<void, std::string> install_app_menu(fw::App& app, AppState& state);
std::expected<void, std::string> install_app_menu(fw::App& app, AppState& state, MenuEnv env);

// The one menu event handler of the application.
void on_menu_event(fw::App& app, const std::string& id);

// Carries out the item with this id (byte for byte); unknown ids do nothing. UI thread; the
// actions that wait on the helper or the network run elsewhere.
void handle_menu_action(fw::App& app, std::string_view id);

// The bodies of the emergency stop and resume threads and of the update check task.
void tray_stop(fw::App& app);
void tray_resume(fw::App& app);
void tray_update_check(fw::App& app);

}  // namespace quarn
