// The application: GTK main loop, windows holding web views, the application protocol
// and the bridge's transport. Everything here runs on the UI thread unless noted.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/acl.h"
#include "framework/assets.h"
#include "framework/bridge.h"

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
};

class WebWindow {
 public:
  WebWindow(std::string label, GtkWindow* win, WebKitWebView* view) : label_(std::move(label)), win_(win), view_(view) {}
  const std::string& label() const { return label_; }
  GtkWindow* gtk() const { return win_; }
  WebKitWebView* view() const { return view_; }

  void show();
  void hide();
  void focus();
  void close();  // destroys the window
  bool visible() const;
  void set_title(const std::string& t);
  void navigate(const std::string& url);
  void eval(const std::string& script);

 private:
  std::string label_;
  GtkWindow* win_;
  WebKitWebView* view_;
};

enum class WindowEventKind { CloseRequested, Destroyed, Focused, Unfocused, Moved, Resized };
struct WindowEvent {
  WindowEventKind kind;
  std::string label;
  bool prevent = false;  // CloseRequested: keep the window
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

  void on_window_event(std::function<void(WindowEvent&)> fn) { window_event_ = std::move(fn); }

  // Links a page asks to open outside the page (target "_blank", window.open, or a click
  // with Ctrl or Shift) go here instead of opening a web view.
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
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* d, WebKitPolicyDecisionType t, gpointer self);
  void fire(WindowEvent& e) {
    if (window_event_) window_event_(e);
  }

  AppOptions opts_;
  GtkApplication* gtk_app_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  Bridge bridge_;
  std::vector<std::unique_ptr<WebWindow>> windows_;
  acl::ResolvedTable acl_;
  acl::Manifests manifests_;
  std::function<void(WindowEvent&)> window_event_;
  std::function<void(const std::string&)> link_opener_;
  std::function<void(App&)> setup_;
  bool started_ = false;
  int exit_code_ = 0;
};

// Finishes a scheme request with a body, on the UI thread.
void finish_request(WebKitURISchemeRequest* req, int status, const std::string& content_type,
                    const std::vector<std::pair<std::string, std::string>>& headers, std::vector<std::uint8_t> body);

}  // namespace fw
