/*
 * Builds the menu bar and carries out the items chosen in it and in the tray menu.
 * install_app_menu stores the update environment, sets the menu and points both menus at
 * on_menu_event, which passes the item's id to handle_menu_action. Navigation and window items are
 * dealt with on the calling thread, while stop, resume and the update check move to other threads
 * and look up the state or services there. The environment is shared between those threads under a
 * mutex.
 */
#include "lib/menu.h"

#include <memory>
#include <mutex>
#include <thread>

#include "approver.h"
#include "chatwin.h"
#include "computer.h"
#include "env.h"
#include "framework/log.h"
#include "framework/runtime.h"
#include "lib/handlers.h"
#include "shutdown.h"
#include "nodeapi.h"
#include "services.h"
#include "state.h"
#include "tray.h"
#include "windows.h"

namespace quarn {

namespace {

using fw::menu::Builtin;
using fw::menu::Entry;

auto menu_log() { return fw::log::target("quarn_desktop_lib::tray"); }

std::mutex g_env_mutex;
// Replaced as a whole and never altered in place, so a reader can go on using its copy of the
// pointer after the lock is released.
std::shared_ptr<const MenuEnv> g_env;

std::shared_ptr<const MenuEnv> env() {
  std::lock_guard lk(g_env_mutex);
  return g_env;
}

void navigate(fw::App& app, std::string_view route) { navigate_to(app, route); }

// The state's services; none before setup has built them.
ShellServices* services() {
  AppState* state = app_state();
  return state ? state->services.get() : nullptr;
}

}  // namespace

std::expected<fw::menu::Menu, std::string> build_app_menu(fw::App&) {
  auto sep = Entry::separator;
  fw::menu::Menu m;
  m.submenus = {
      {"Quarn AI", true,
       {Entry::ready_made(Builtin::About, "About Quarn AI"), sep(), Entry::item("settings", "Settings…", "CmdOrCtrl+,"),
        Entry::item("update", "Check for updates"), sep(), Entry::ready_made(Builtin::Services),
        Entry::ready_made(Builtin::Hide), Entry::ready_made(Builtin::HideOthers), sep(),
        Entry::item("quit", "Quit Quarn AI", "CmdOrCtrl+Q")}},
      {"File", true,
       {Entry::item("newwindow", "New Window", "CmdOrCtrl+N"), Entry::item("newchat", "New chat", "CmdOrCtrl+Shift+O"),
        Entry::item("quickask", "Quick Ask"), sep(), Entry::ready_made(Builtin::CloseWindow)}},
      {"Edit", true,
       {Entry::ready_made(Builtin::Undo), Entry::ready_made(Builtin::Redo), sep(), Entry::ready_made(Builtin::Cut),
        Entry::ready_made(Builtin::Copy), Entry::ready_made(Builtin::Paste), Entry::ready_made(Builtin::SelectAll)}},
      {"Go", true,
       {Entry::item("go-chat", "Chat", "CmdOrCtrl+1"), Entry::item("go-connections", "Connections", "CmdOrCtrl+2"),
        Entry::item("go-payments", "Payments", "CmdOrCtrl+3"), Entry::item("go-devices", "Devices", "CmdOrCtrl+4"),
        Entry::item("go-settings", "Settings", "CmdOrCtrl+5")}},
      {"View", true, {Entry::item("reload", "Reload", "CmdOrCtrl+R"), Entry::ready_made(Builtin::FullScreen)}},
      {"Window", true,
       {Entry::ready_made(Builtin::Minimize), Entry::ready_made(Builtin::Maximize, "Zoom"), sep(),
        Entry::ready_made(Builtin::BringAllToFront), sep(), Entry::item("open", "Show Quarn AI")}},
      {"Help", true, {Entry::item("logs", "Open the log folder")}},
  };
  return m;
}

MenuEnv default_menu_env(fw::App&, AppState& state) {
  MenuEnv e;
  // The update settings are copied into the check, but state is held by reference and must outlive
  // the stored environment.
  e.check_update = [&state, update = default_update_env()] { return check_for_update(state, update); };
  // A version that does not parse becomes a default SemVer; in this code that changes only the
  // text of the up-to-date notice.
  e.running = util::SemVer::parse(builtin_config().at("version").get<std::string>()).value_or(util::SemVer{});
  e.site_host = std::string(kMakerDomain);
  return e;
}

std::expected<void, std::string> install_app_menu(fw::App& app, AppState& state) {
  return install_app_menu(app, state, default_menu_env(app, state));
}

std::expected<void, std::string> install_app_menu(fw::App& app, AppState&, MenuEnv e) {
  {
    // Stored before the handlers are connected, so an update item chosen straight away finds its
    // environment. The block ends the lock before the menu is built.
    std::lock_guard lk(g_env_mutex);
    g_env = std::make_shared<const MenuEnv>(std::move(e));
  }
  auto menu = build_app_menu(app);
  if (!menu) return std::unexpected(menu.error());
  // On failure neither menu handler has been connected yet, though the new environment is already
  // in place.
  if (auto set = app.set_menu(std::move(*menu)); !set) return set;
  app.on_menu_event([&app](const std::string& id) { on_menu_event(app, id); });
  set_tray_menu_handler(on_menu_event);
  return {};
}

void on_menu_event(fw::App& app, const std::string& id) { handle_menu_action(app, id); }

// Ids are compared in turn and a match returns at once. Several ids can share an action: "newchat"
// and "go-chat" both lead to the chat route. Some, such as "stop" and "next-event", do not occur
// in the menu bar built above.
void handle_menu_action(fw::App& app, std::string_view id) {
  if (id == "open") return show_main_window(app);
  if (id == "newwindow") return open_new_chat_window(app);
  if (id == "quickask") return toggle_quick_ask(app);
  if (id == "newchat" || id == "go-chat") return navigate(app, "chat");
  if (id == "go-connections") return navigate(app, "connections");
  if (id == "go-payments") return navigate(app, "payments");
  if (id == "go-devices" || id == "computer") return navigate(app, "devices");
  if (id == "settings" || id == "go-settings") return navigate(app, "settings");
  if (id == "go-calendar") return navigate(app, "calendar");
  if (id == "go-automations") return navigate(app, "automations");
  if (id == "next-event") {
    std::optional<std::string> link;
    // No next event and an event without a link both leave this empty, and the calendar opens
    // instead.
    if (auto next = next_event()) link = next->link;
    if (!link) return navigate(app, "calendar");
    auto* s = services();
    if (!s) return;
    if (auto opened = s->open_url(*link); !opened) menu_log()->info("join link not opened: {}", opened.error());
    return;
  }
  if (id == "stop") {
    // Detached, as nothing waits for the outcome; app is captured by reference and must outlive
    // the thread.
    std::thread([&app] { tray_stop(app); }).detach();
    return;
  }
  if (id == "resume") {
    std::thread([&app] { tray_resume(app); }).detach();
    return;
  }
  if (id == "update") {
    // The window is shown before the check starts, so the page is already called up when
    // "update-available" is sent to it.
    show_main_window(app);
    fw::blocking_pool().post([&app] { tray_update_check(app); });
    return;
  }
  if (id == "reload") {
    // Without a main window there is nothing to reload, and none is created for it.
    if (auto* w = app.window(kMainLabel)) w->eval("location.reload()");
    return;
  }
  if (id == "logs") {
    if (auto* s = services()) (void)s->open_path(s->log_dir());
    return;
  }
  if (id == "quit") return quit_app(app);
}

void tray_stop(fw::App&) {
  // The tray shows the outcome at the next poll; nothing here is worth telling.
  if (AppState* state = app_state()) (void)computer_stop(*state);
}

void tray_resume(fw::App& app) {
  AppState* state = app_state();
  if (!state) return;
  auto r = computer_resume(*state);
  // Success is silent. A failure is logged, shown as a notification with its reason, and followed
  // by the devices page.
  if (r) return;
  menu_log()->info("tray resume failed: {}", r.error());
  if (auto* s = services()) s->notify("Computer control is still off", r.error());
  navigate(app, "devices");
}

void tray_update_check(fw::App&) {
  // Holds its own share of the environment, so the check and the texts below stay valid even if
  // another one is installed while the check waits.
  auto e = env();
  auto* s = services();
  // Ends quietly when the menu is not installed or the services are not built. The last test
  // matters because calling an empty std::function throws.
  if (!e || !s || !e->check_update) return;
  auto r = e->check_update();
  // The result has two layers: an error means the check itself failed, a value holding an update
  // means one was found, and an empty value means there is nothing newer.
  if (!r) {
    menu_log()->info("update check failed: {}", r.error());
    s->notify("Couldn\u2019t check for updates",
              "Try again later, or download the latest Quarn AI from " + e->site_host + ".");
  } else if (*r) {
    s->emit_to_main("update-available", (*r)->version);
  } else {
    // Only the three numbers are named: major 1, minor 4 and patch 2 read as "1.4.2".
    const auto& v = e->running;
    s->notify("Quarn AI is up to date", "You have the latest version (" + std::to_string(v.major) + "." +
                                            std::to_string(v.minor) + "." + std::to_string(v.patch) + ").");
  }
}

}  // namespace quarn
