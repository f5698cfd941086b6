#include "windows.h"

#include "chatwin.h"
#include "framework/log.h"
#include "framework/runtime.h"
#include "state.h"

namespace quarn {

namespace {

auto windows_log() { return fw::log::target("quarn_desktop_lib::windows"); }

constexpr const char* kTitle = "Quarn AI";

// Builds a window; a failure is logged with `what` and leaves the program without it.
fw::WebWindow* build(fw::App& app, const fw::WindowOptions& o, const char* what) {
  fw::WebWindow* w = app.create_window(o);
  if (!w) windows_log()->error("cannot open {}: a window labelled {} already exists", what, o.label);
  return w;
}

std::string deep_link_to(std::string_view route) { return "ferolt://" + std::string(route); }

}  // namespace

bool is_app_window(std::string_view label) { return label == kMainLabel || label.starts_with("win-"); }

fw::WindowOptions main_window_options() {
  fw::WindowOptions o;
  o.label = std::string(kMainLabel);
  o.url = "index.html";
  o.title = kTitle;
  o.width = 1100;
  o.height = 760;
  o.min_width = 720;
  o.min_height = 520;
  o.center = true;
  o.menu_bar = true;
  // Files dropped on the window go to the page: the framework has no drop handling of its own.
  return o;
}

fw::WindowOptions quick_ask_options() {
  fw::WindowOptions o;
  o.label = std::string(kQuickAskLabel);
  o.url = "index.html#quickask";
  o.title = kTitle;
  o.width = 640;
  o.height = 64;
  o.decorations = false;
  o.resizable = false;
  o.always_on_top = true;
  o.skip_taskbar = true;
  o.focus = true;
  o.center = true;
  return o;
}

fw::WindowOptions approval_sheet_options() {
  fw::WindowOptions o;
  o.label = std::string(kApprovalLabel);
  o.url = "index.html#approval";
  o.title = kTitle;
  o.width = 460;
  o.height = 420;
  o.resizable = false;
  o.always_on_top = true;
  o.center = true;
  return o;
}

// --- queries ---------------------------------------------------------------------------

void bring_forward(fw::WebWindow& w) {
  w.unminimize();
  w.show();
  w.focus();
}

fw::WebWindow* pick_anchor_window(fw::App& app) {
  const auto labels = app.labels();
  for (const auto& label : labels) {
    if (!is_app_window(label)) continue;
    if (auto* w = app.window(label); w && w->focused()) return w;
  }
  fw::WebWindow* best = nullptr;
  for (const auto& label : labels) {
    if (!is_app_window(label)) continue;
    auto* w = app.window(label);
    if (!w || !w->visible()) continue;
    if (!best || label < best->label()) best = w;
  }
  return best;
}

std::optional<Frame> window_logical_frame(const fw::WebWindow& w) {
  double scale = w.scale_factor();
  if (!(scale > 0)) return std::nullopt;
  auto [x, y] = w.outer_position_physical();
  auto [width, height] = w.inner_size_physical();
  return Frame{x / scale, y / scale, width / scale, height / scale};
}

std::pair<double, double> logical_size(const std::optional<fw::MonitorInfo>& monitor) {
  if (!monitor || !(monitor->scale > 0)) return {1440, 900};
  return {monitor->width / monitor->scale, monitor->height / monitor->scale};
}

std::pair<double, double> primary_monitor_logical_size(fw::App& app) { return logical_size(app.primary_monitor()); }

// --- windows ---------------------------------------------------------------------------

void show_main_window(fw::App& app) {
  fw::call_on_ui([&app] {
    fw::WebWindow* w = app.window(kMainLabel);
    if (!w) {
      // A new main window starts afresh: no chat, sidebar open. The record stays even when
      // the build fails.
      {
        std::lock_guard lock(registry_mutex());
        registry().upsert_window_record(Win{std::string(kMainLabel), std::nullopt, "", true, std::nullopt});
      }
      w = build(app, main_window_options(), "the main window");
    }
    if (w) bring_forward(*w);
    // After a start into the tray the saved chat windows come back with the first window.
    if (w) restore_chat_windows(app);
  });
}

void navigate_to(fw::App& app, std::string_view route) {
  const std::string link = deep_link_to(route);
  bool in_chat = fw::call_on_ui([&app, &link] {
    fw::WebWindow* anchor = pick_anchor_window(app);
    if (!anchor || anchor->label() == kMainLabel || !anchor->focused()) return false;
    bring_forward(*anchor);
    app.emit_to(anchor->label(), "deep-link", link);
    return true;
  });
  if (in_chat) return;
  show_main_window(app);
  emit_to_main(app, "deep-link", link);
}

void toggle_quick_ask(fw::App& app) {
  fw::call_on_ui([&app] {
    fw::WebWindow* w = app.window(kQuickAskLabel);
    if (!w) {
      // A new bar starts visible and focused; its page needs no event.
      if (auto* made = build(app, quick_ask_options(), "Quick Ask")) made->focus();
      return;
    }
    if (w->visible()) {
      w->hide();
      return;
    }
    w->center();
    w->show();
    w->focus();
    app.emit_to(std::string(kQuickAskLabel), "quickask-shown", nullptr);
  });
}

void hide_quick_ask(fw::App& app) {
  fw::call_on_ui([&app] {
    if (auto* w = app.window(kQuickAskLabel)) w->hide();
  });
}

void submit_quick_ask(fw::App& app, const std::string& text) {
  hide_quick_ask(app);
  show_main_window(app);
  emit_to_main(app, "quick-ask", {{"text", text}});
}

void show_approval_sheet(fw::App& app) {
  fw::call_on_ui([&app] {
    if (auto* w = app.window(kApprovalLabel)) {
      w->show();
      w->focus();
      return;
    }
    build(app, approval_sheet_options(), "the approval sheet");
  });
}

void hide_approval_sheet(fw::App& app) {
  fw::call_on_ui([&app] {
    if (auto* w = app.window(kApprovalLabel)) w->hide();
  });
}

// --- events ----------------------------------------------------------------------------

void emit_to_main(fw::App& app, const std::string& name, const nlohmann::json& payload) {
  AppState* state = app_state();
  if (!state) return;
  // The flag is read under the queue's lock, which the flush also holds while it sets the
  // flag and takes the queue: an event is either in the flushed list or sent directly.
  bool queued = state->pending_events.with([&](std::vector<PendingEvent>& queue) {
    if (state->main_ready.load()) return false;
    queue.push_back({name, payload});
    return true;
  });
  if (!queued) app.emit_to(std::string(kMainLabel), name, payload);
}

void emit_to_app_windows(fw::App& app, const std::string& name, const nlohmann::json& payload) {
  // The window list belongs to the UI thread; each window gets its own copy of the payload.
  auto send = [&app, script = fw::event_script(name, payload)] {
    for (const auto& label : app.labels())
      if (auto* w = app.window(label); w && is_app_window(label)) w->eval(script);
  };
  if (fw::on_ui_thread())
    send();
  else
    fw::run_on_ui(send);
}

void flush_main_events(fw::App& app, AppState& state) {
  std::vector<PendingEvent> held = state.pending_events.with([&](std::vector<PendingEvent>& queue) {
    state.main_ready.exchange(true);
    return std::exchange(queue, {});
  });
  for (auto& e : held) app.emit_to(std::string(kMainLabel), e.name, e.payload);
}

}  // namespace quarn
