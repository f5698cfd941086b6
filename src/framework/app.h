// The application: GTK main loop, windows holding web views, the application protocol
// and the bridge's transport. Everything here runs on the UI thread unless noted.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/acl.h"
#include "framework/assets.h"
#include "framework/bridge.h"
#include "framework/caret_rest.h"
#include "framework/menu.h"
#include "framework/single_instance.h"

namespace fw {

// A lambda as a GCallback (G_CALLBACK is a macro and chokes on the lambda's commas).
template <class F>
GCallback as_callback(F* f) {
  return reinterpret_cast<GCallback>(f);
}

struct WindowOptions {
  std::string label;
  std::string url = "index.html";  // relative to the application's origin, or absolute
  std::string title;
  int width = 1200, height = 800;
  int min_width = 0, min_height = 0;
  std::optional<int> x, y;
  bool visible = true;
  bool decorations = true;
  bool resizable = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool center = false;
  bool focus = true;
  bool menu_bar = false;  // shows the application menu, once one is set
};

class WebWindow {
 public:
  WebWindow(std::string label, GtkWindow* win, WebKitWebView* view) : label_(std::move(label)), win_(win), view_(view) {}
  const std::string& label() const { return label_; }
  GtkWindow* gtk() const { return win_; }
  WebKitWebView* view() const { return view_; }

  void show();
  void hide();
  void focus();  // raises the window and gives its page the keyboard
  void close();  // destroys the window
  bool visible() const;
  void set_title(const std::string& t);
  void navigate(const std::string& url);
  void eval(const std::string& script);

  // State calls and queries; without a window manager some have no effect.
  void minimize();
  void unminimize();
  bool minimized() const;
  bool focused() const;
  void center();  // on the monitor the window is on
  void maximize();
  bool maximized() const;
  void set_fullscreen(bool on);
  bool fullscreen() const;
  void set_decorations(bool on);
  bool decorated() const;
  // Logical pixels: outer top-left corner and inner size.
  void move(int x, int y);
  void resize(int w, int h);
  std::pair<int, int> position() const;
  std::pair<int, int> size() const;
  // Physical pixels, as a platform backend reports them, with the scale that relates the two.
  double scale_factor() const;
  std::pair<int, int> outer_position_physical() const;
  std::pair<unsigned, unsigned> inner_size_physical() const;
  // The window's menu bar; null when it has none.
  GtkWidget* menu_bar() const { return bar_; }

 private:
  friend class App;
  GtkWidget* box_ = nullptr;  // holds the menu bar above the view, for windows that take one
  GtkWidget* bar_ = nullptr;
  std::string label_;
  GtkWindow* win_;
  WebKitWebView* view_;
  std::optional<std::pair<int, int>> last_pos_, last_size_;  // tells moves from resizes
};

// HideRequested: the menu's ready-made Hide was chosen for the window.
enum class WindowEventKind { CloseRequested, HideRequested, Destroyed, Focused, Unfocused, Moved, Resized };
struct WindowEvent {
  WindowEventKind kind;
  std::string label;
  bool prevent = false;  // CloseRequested: keep the window; HideRequested: do not hide it
};

// Events of the event loop. ExitRequested carries a code when the program asked to exit and
// none when the last window went away on its own; only the latter can be prevented. Exit
// comes once, while the windows still exist, as the loop ends.
enum class RunEventKind { ExitRequested, Exit };
struct RunEvent {
  RunEventKind kind;
  std::optional<int> code;
  bool prevent = false;
};

// What a plug-in service (window state, for one) watches: a window being built, before it is
// first shown (the service may keep it hidden), every window event, and the loop's end.
struct WindowWatcher {
  std::function<void(WebWindow&, bool& show)> created;
  std::function<void(WebWindow*, const WindowEvent&)> event;  // null window once destroyed
  std::function<void()> exiting;
};

struct MonitorInfo {
  int width = 0, height = 0;  // full size in physical pixels
  double scale = 1;
};

struct AppOptions {
  std::string app_id;       // GApplication id
  bool unique = true;       // one instance per user
  bool automation = false;  // let a WebDriver control the web views
  std::string policy;       // content-security policy text
  const AssetSource* assets = nullptr;
};

class App {
 public:
  explicit App(AppOptions opts);
  ~App();
  static App* current();

  Bridge& bridge() { return bridge_; }
  const AppOptions& options() const { return opts_; }

  // Opens the display and registers the application under its identifier (a later start finds
  // the first here). The framework's error text when the application cannot be built. run()
  // builds it when this was not called.
  std::expected<void, std::string> build();
  // Runs the main loop; setup runs once when the loop is ready. Returns the exit code.
  int run(int argc, char** argv, std::function<void(App&)> setup);
  // Prepares the web context and the schemes; run() does this itself. Tests that spin
  // the main loop on their own call it after gtk_init.
  void init();
  void exit(int code);

  WebWindow* create_window(const WindowOptions& o);
  WebWindow* window(std::string_view label) const;
  WebWindow* window_for_view(WebKitWebView* view) const;
  std::vector<std::string> labels() const;

  // --- restart ---
  // The exit code of the loop when it ends for a restart.
  static constexpr int kRestartExitCode = 0x7fffffff;
  // The command-line arguments after the program name, as run() received them.
  const std::vector<std::string>& launch_args() const { return launch_args_; }
  // Ends the event loop and replaces the process image with the program again, with args
  // after the program name. The process id stays, and the single-instance name is given up
  // first, so the new image is the primary instance. From any other thread the call blocks
  // that thread for good; on the UI thread it returns and the loop ends afterwards.
  void restart(std::vector<std::string> args);

  void on_window_event(std::function<void(WindowEvent&)> fn) { window_event_ = std::move(fn); }
  void on_run_event(std::function<void(RunEvent&)> fn) { run_event_ = std::move(fn); }
  // A later start of the program handed over its command line (single instance), after its
  // sender was checked. UI thread.
  void on_second_start(std::function<void(const single_instance::Start&)> fn) { second_start_ = std::move(fn); }
  // Watchers see events before the window-event handler. Returns an id for remove_window_watcher.
  int add_window_watcher(WindowWatcher w);
  void remove_window_watcher(int id);

  // --- menu ---
  // The application-wide menu: every window built with menu_bar shows it, those open now
  // and those opened later. Set once; an error text when the menu cannot be shown.
  std::expected<void, std::string> set_menu(menu::Menu menu);
  // Receives the id of every own item chosen in a menu of the application. UI thread.
  void on_menu_event(std::function<void(const std::string& id)> fn) { menu_event_ = std::move(fn); }

  // The primary monitor, when the display names one.
  std::optional<MonitorInfo> primary_monitor() const;

  // Links that the opener's rule sends outside the page (opener::opens_outside: a "_blank"
  // target or Ctrl or Shift, and a web, mail or phone link) go here; no other request of a
  // page opens a web view.
  void set_link_opener(std::function<void(const std::string& url)> fn) { link_opener_ = std::move(fn); }

  // Every bridge call is checked against this table from now on.
  void set_permissions(acl::ResolvedTable table, acl::Manifests manifests);
  // Adds a capability at run time (before windows open; the table is read without a lock).
  void add_capability(const acl::Capability& cap);

  // Events to pages. Both may be called from any thread.
  void emit_to(const std::string& label, const std::string& event, const nlohmann::json& payload);
  void emit_all(const std::string& event, const nlohmann::json& payload);

  // Origin of a view's current page ("quarn-app://localhost" for the program's own pages).
  static std::string view_origin(WebKitWebView* view);

  WebKitWebContext* web_context() const { return context_; }
  GtkApplication* gtk_app() const { return gtk_app_; }

 private:
  static void on_app_scheme(WebKitURISchemeRequest* req, gpointer self);
  static void on_ipc_scheme(WebKitURISchemeRequest* req, gpointer self);
  void handle_ipc(WebKitURISchemeRequest* req);
  void forget(GtkWindow* w);
  WebWindow* find(GtkWidget* w) const;
  void settle_focus(GtkWidget* w, bool in);
  void notify_exit();
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* d, WebKitPolicyDecisionType t, gpointer self);
  void fire(WindowEvent& e, WebWindow* w);
  void fire_run(RunEvent& e) {
    if (run_event_) run_event_(e);
  }

  AppOptions opts_;
  GtkApplication* gtk_app_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  WebKitUserScript* body_script_ = nullptr;
  Bridge bridge_;
  std::vector<std::unique_ptr<WebWindow>> windows_;
  std::unique_ptr<CaretRest> caret_rest_;  // made with the first window, once GTK runs
  acl::ResolvedTable acl_;
  acl::Manifests manifests_;
  std::function<void(WindowEvent&)> window_event_;
  std::function<void(RunEvent&)> run_event_;
  std::vector<std::pair<int, WindowWatcher>> watchers_;
  int next_watcher_ = 0;
  bool exiting_ = false;
  std::function<void(const std::string&)> link_opener_;
  // GTK's dark preference as the program found it, before a page's theme first changed it.
  std::optional<bool> system_prefers_dark_;
  // menu
  void attach_menu(WebWindow& w);
  std::optional<menu::Menu> menu_;
  std::function<void(const std::string&)> menu_event_;
  std::function<void(App&)> setup_;
  std::function<void(const single_instance::Start&)> second_start_;
  bool started_ = false;
  bool built_ = false;
  int exit_code_ = 0;
  // restart
  void exec_restart();
  std::vector<std::string> launch_args_;
  std::string argv0_;
  std::mutex restart_mutex_;
  std::optional<std::vector<std::string>> restart_args_;
};

// Finishes a scheme request with a body, on the UI thread.
void finish_request(WebKitURISchemeRequest* req, int status, const std::string& content_type,
                    const std::vector<std::pair<std::string, std::string>>& headers, std::vector<std::uint8_t> body);

}  // namespace fw
