#include "services.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include "framework/app.h"
#include "framework/log.h"
#include "framework/runtime.h"
#include "state.h"

namespace quarn {

namespace {

auto shell_log() { return fw::log::target("quarn_desktop_lib::services"); }

bool is_app_window(const std::string& label) { return label == "main" || label.starts_with("win-"); }

std::optional<std::string> launch_uri(const std::string& uri) {
  GError* err = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err)) return std::nullopt;
  std::string text = err ? err->message : "cannot open " + uri;
  if (err) g_error_free(err);
  return text;
}

}  // namespace

AppServices::AppServices(fw::App& app, AppState& state, util::Clock& clock) : app_(app), state_(state), clock_(clock) {}

void AppServices::emit_to_main(const std::string& event, const nlohmann::json& payload) {
  // Tested and queued under the lock that the main window's ready call takes to flush, so an
  // event is either delivered or flushed, never lost in between.
  state_.pending_events.with([&](std::vector<PendingEvent>& queue) {
    if (state_.main_ready.load())
      app_.emit_to("main", event, payload);
    else
      queue.push_back({event, payload});
  });
}

void AppServices::emit_to_app_windows(const std::string& event, const nlohmann::json& payload) {
  fw::run_on_ui([this, event, payload] {
    for (const auto& label : app_.labels())
      if (is_app_window(label)) app_.emit_to(label, event, payload);
  });
}

void AppServices::emit_to_window(const std::string& label, const std::string& event, const nlohmann::json& payload) {
  app_.emit_to(label, event, payload);
}

void AppServices::show_approval_sheet() {
  fw::run_on_ui([this] {
    if (auto* w = app_.window("approval")) {
      w->focus();
      return;
    }
    fw::WindowOptions o;
    o.label = "approval";
    o.url = "index.html#approval";
    o.title = "Quarn AI";
    o.width = 460;
    o.height = 420;
    o.center = true;
    if (!app_.create_window(o)) shell_log()->warn("cannot open the approval sheet: the window could not be created");
  });
}

void AppServices::hide_approval_sheet() {
  fw::run_on_ui([this] {
    if (auto* w = app_.window("approval")) w->hide();
  });
}

bool AppServices::main_window_visible() {
  return fw::call_on_ui([this] {
    auto* w = app_.window("main");
    if (!w || !w->visible()) return false;
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w->gtk()));
    bool minimized = gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED);
    return !minimized;
  });
}

void AppServices::show_main_window(const std::optional<std::string>& route) {
  fw::run_on_ui([this] {
    if (auto* w = app_.window("main")) {
      w->focus();
      return;
    }
    fw::WindowOptions o;
    o.label = "main";
    o.title = "Quarn AI";
    o.width = 1280;
    o.height = 820;
    o.min_width = 720;
    o.min_height = 520;
    o.center = true;
    app_.create_window(o);
  });
  // Navigation goes the way of a deep link, queued until the page is ready.
  if (route) emit_to_main("deep-link", "ferolt://" + *route);
}

void AppServices::refresh_tray(const nlohmann::ordered_json& snapshot) {
  // Placeholder until the tray exists: nothing to redraw.
  shell_log()->debug("tray refresh: {}", snapshot.value("tray", std::string()));
}

bool AppServices::confirm(const MessageDialog& dialog) {
  // Placeholder until the shell offers message dialogs: no answer means no.
  shell_log()->warn("message dialog not available yet, answered cancel: {}", dialog.title);
  return false;
}

std::optional<std::filesystem::path> AppServices::pick_folder(const std::string& title) {
  shell_log()->warn("folder picker not available yet, answered cancel: {}", title);
  return std::nullopt;
}

void AppServices::notify(const std::string& title, const std::string& body) {
  // Placeholder until notifications exist.
  shell_log()->info("notification: {}: {}", title, body);
}

std::optional<std::string> AppServices::open_url(const std::string& url) {
  return fw::call_on_ui([&] { return launch_uri(url); });
}

std::optional<std::string> AppServices::open_path(const std::filesystem::path& path) {
  GFile* f = g_file_new_for_path(path.c_str());
  char* uri = g_file_get_uri(f);
  std::string u = uri ? uri : "";
  g_free(uri);
  g_object_unref(f);
  return fw::call_on_ui([&] { return launch_uri(u); });
}

void AppServices::copy_text(const std::string& text) {
  fw::run_on_ui([text] {
    GtkClipboard* cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_text(cb, text.c_str(), static_cast<gint>(text.size()));
    gtk_clipboard_store(cb);
  });
}

std::filesystem::path AppServices::data_dir() { return state_.data_dir; }
std::filesystem::path AppServices::log_dir() { return state_.log_dir; }

}  // namespace quarn
