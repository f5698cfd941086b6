#include "services.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include "framework/app.h"
#include "framework/dialogs.h"
#include "framework/log.h"
#include "framework/runtime.h"
#include "state.h"
#include "tray.h"
#include "windows.h"

namespace quarn {

namespace {

auto shell_log() { return fw::log::target("quarn_desktop_lib::services"); }

std::expected<void, std::string> launch_uri(const std::string& uri) {
  GError* err = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err)) return {};
  std::string text = err ? err->message : "cannot open " + uri;
  if (err) g_error_free(err);
  return std::unexpected(std::move(text));
}

}  // namespace

AppServices::AppServices(fw::App& app, AppState& state, util::Clock& clock) : app_(app), state_(state), clock_(clock) {}

// The window work lives in windows.h; these only adapt it to the seam.
void AppServices::emit_to_main(const std::string& event, const nlohmann::json& payload) {
  quarn::emit_to_main(app_, event, payload);
}

void AppServices::emit_to_app_windows(const std::string& event, const nlohmann::json& payload) {
  // Posted, like every event to the main window (App::emit_to posts), so events sent one after
  // the other from the UI thread arrive in that order.
  fw::run_on_ui([this, event, payload] { quarn::emit_to_app_windows(app_, event, payload); });
}

void AppServices::emit_to_window(const std::string& label, const std::string& event, const nlohmann::json& payload) {
  app_.emit_to(label, event, payload);
}

void AppServices::show_approval_sheet() { quarn::show_approval_sheet(app_); }

void AppServices::hide_approval_sheet() { quarn::hide_approval_sheet(app_); }

bool AppServices::main_window_visible() {
  return fw::call_on_ui([this] {
    auto* w = app_.window(std::string(kMainLabel));
    if (!w || !w->visible()) return false;
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w->gtk()));
    bool minimized = gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED);
    return !minimized;
  });
}

void AppServices::show_main_window(const std::optional<std::string>& route) {
  quarn::show_main_window(app_);
  // Navigation goes the way of a deep link, queued until the page is ready.
  if (route) quarn::emit_to_main(app_, "deep-link", "ferolt://" + *route);
}

void AppServices::refresh_tray(const nlohmann::ordered_json& snapshot) { quarn::refresh_tray(app_, snapshot); }

bool AppServices::confirm(const MessageDialog& dialog) { return fw::dialogs::confirm(app_, std::string(kMainLabel), dialog); }

std::optional<std::filesystem::path> AppServices::pick_folder(const std::string& title) {
  auto chosen = fw::dialogs::pick_folder(title);
  if (!chosen) return std::nullopt;
  return std::filesystem::path(*chosen);
}

void AppServices::notify(const std::string& title, const std::string& body) {
  // A notification that cannot be shown is not worth more than a log line.
  if (auto r = show_notification(title, body); !r) shell_log()->info("notification not shown: {}", r.error());
}

std::expected<void, std::string> AppServices::open_url(const std::string& url) {
  return fw::call_on_ui([&] { return launch_uri(url); });
}

std::expected<void, std::string> AppServices::open_path(const std::filesystem::path& path) {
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
