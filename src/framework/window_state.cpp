/*
 * Remembers size, place and mode of windows by label and brings them back when a window is
 * created. The constructor loads the records from a JSON file; install() hooks into the App's
 * window events, through which restore() reads the records, track() updates them and save() writes
 * them out. The option flags decide which parts are restored and tracked, and labels that kept()
 * refuses are left alone throughout.
 */
#include "framework/window_state.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>

#include "framework/log.h"
#include "util/files.h"

namespace fw {

namespace {

// Reads a member without throwing. A missing key or a wrong type gives the fallback: a width of
// 800 is taken, but 800.5 or "800" is not.
template <class T>
T member(const nlohmann::json& o, const char* key, T fallback) {
  auto it = o.find(key);
  if (it == o.end()) return fallback;
  if constexpr (std::is_same_v<T, bool>) {
    return it->is_boolean() ? it->template get<bool>() : fallback;
  } else {
    return it->is_number_integer() ? it->template get<T>() : fallback;
  }
}

// The monitor a remembered window goes back to: the one that shows most of it, or none when
// no monitor shows any part of it (a screen that has gone), so it does not open out of reach.
std::optional<GdkRectangle> monitor_showing(const WindowStateRecord& r) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  // A record without a size still covers one pixel, so its corner alone can find a monitor.
  GdkRectangle win{r.x, r.y, std::max(r.width, 1), std::max(r.height, 1)};
  std::optional<GdkRectangle> best;
  long best_area = 0;
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkRectangle area, common;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
    if (!gdk_rectangle_intersect(&win, &area, &common)) continue;
    long shown = static_cast<long>(common.width) * common.height;
    // Strictly greater: with equal parts on two monitors the one listed first wins, and no overlap
    // leaves best empty.
    if (shown > best_area) {
      best_area = shown;
      best = area;
    }
  }
  return best;
}

// The largest monitor, which bounds a remembered size wherever the window opens.
std::optional<GdkRectangle> largest_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  std::optional<GdkRectangle> best;
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkRectangle area;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
    if (!best || static_cast<long>(area.width) * area.height > static_cast<long>(best->width) * best->height) best = area;
  }
  return best;
}

}  // namespace

WindowStateMap parse_window_state(std::string_view text) {
  WindowStateMap out;
  // Exceptions are turned off, so broken text comes back as a discarded value and ends in an empty
  // map.
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return out;
  for (auto& [label, o] : j.items()) {
    // An entry that is not an object is skipped by itself; the others still load.
    if (!o.is_object()) continue;
    WindowStateRecord r;
    // 0 stands for an unknown size, which restore() does not apply. The flags below default to an
    // ordinary window: visible, decorated, neither maximized nor fullscreen.
    r.width = member(o, "width", 0);
    r.height = member(o, "height", 0);
    r.x = member(o, "x", 0);
    r.y = member(o, "y", 0);
    r.maximized = member(o, "maximized", false);
    r.visible = member(o, "visible", true);
    r.decorated = member(o, "decorated", true);
    r.fullscreen = member(o, "fullscreen", false);
    out[label] = r;
  }
  return out;
}

std::string serialize_window_state(const WindowStateMap& records) {
  // Begins as an object so that an empty map is written as {} and not as null.
  nlohmann::json j = nlohmann::json::object();
  for (const auto& [label, r] : records)
    j[label] = {{"width", r.width},         {"height", r.height},   {"x", r.x},
                {"y", r.y},                 {"maximized", r.maximized}, {"visible", r.visible},
                {"decorated", r.decorated}, {"fullscreen", r.fullscreen}};
  return j.dump();
}

WindowStateService::WindowStateService(WindowStateOptions options) : options_(std::move(options)) {
  if (auto text = quarn::util::read_file(options_.file, 4u << 20)) records_ = parse_window_state(*text);
  // Records of labels no longer kept are dropped from memory, and thus from the file at the next
  // save.
  std::erase_if(records_, [&](const auto& p) { return !kept(p.first); });
}

// The watcher's callbacks capture this, so they must be removed before the object goes.
WindowStateService::~WindowStateService() { uninstall(); }

void WindowStateService::install(App& app) {
  // Drops an earlier registration first, so installing twice does not leave two watchers.
  uninstall();
  app_ = &app;
  WindowWatcher w;
  w.created = [this](WebWindow& win, bool& show) { restore(win, show); };
  w.event = [this](WebWindow* win, const WindowEvent& e) {
    if (!kept(e.label)) return;
    switch (e.kind) {
      // Changes memory only; a drag sends many of these events and each would otherwise cost a
      // file write.
      case WindowEventKind::Moved:
      case WindowEventKind::Resized:
        if (win) track(*win);
        break;
      case WindowEventKind::CloseRequested:
        if (win) track(*win);
        save();
        break;
      // The window can no longer be read here, so what was tracked last is written.
      case WindowEventKind::Destroyed:
        save();
        break;
      default:
        break;
    }
  };
  // Windows still open at exit may not have had a close request, so they are read once more before
  // the final save.
  w.exiting = [this] {
    for (const auto& label : app_->labels())
      if (auto* win = app_->window(label); win && kept(label)) track(*win);
    save();
  };
  watcher_ = app.add_window_watcher(std::move(w));
}

void WindowStateService::uninstall() {
  if (app_ && watcher_ >= 0) app_->remove_window_watcher(watcher_);
  app_ = nullptr;
  watcher_ = -1;
}

// Runs while the window is being created. It can turn show off but never on, so a window meant to
// start hidden stays hidden.
void WindowStateService::restore(WebWindow& w, bool& show) const {
  if (!kept(w.label())) return;
  auto it = records_.find(w.label());
  if (it == records_.end()) return;
  const WindowStateRecord& r = it->second;
  const unsigned f = options_.flags;
  if (f & kStateDecorations) w.set_decorations(r.decorated);
  // A size or place from the file is never bigger than a monitor or off its monitor: the file
  // may hold anything, and a huge window makes the page allocate a surface of that size.
  auto on = (f & kStatePosition) ? monitor_showing(r) : std::nullopt;
  // Without a usable place the window may open on any monitor, so the largest one sets the limit.
  // If no monitor is known, the size is left alone.
  auto bound = on ? on : largest_monitor();
  int width = r.width, height = r.height;
  if (bound) {
    width = std::min(width, bound->width);
    height = std::min(height, bound->height);
  }
  if ((f & kStateSize) && bound && width > 0 && height > 0) w.resize(width, height);
  if (on) {
    // The clamp needs the size the window will have: the restored one if it is applied, else its
    // present one.
    int shown_w = (f & kStateSize) && width > 0 ? width : w.size().first;
    int shown_h = (f & kStateSize) && height > 0 ? height : w.size().second;
    // On a monitor at x 0, 1920 wide, an 800-wide window remembered at 1500 moves to 1120, the
    // last place where it fits. The max with 0 keeps the range valid for a window larger than the
    // monitor, which then goes to the monitor's left or top edge.
    w.move(std::clamp(r.x, on->x, on->x + std::max(on->width - shown_w, 0)),
           std::clamp(r.y, on->y, on->y + std::max(on->height - shown_h, 0)));
  }
  // Follows size and place, so that leaving the maximized state returns to the normal window set
  // above.
  if ((f & kStateMaximized) && r.maximized) w.maximize();
  if ((f & kStateFullscreen) && r.fullscreen) w.set_fullscreen(true);
  if ((f & kStateVisible) && !r.visible) show = false;
}

void WindowStateService::track(const WebWindow& w) {
  if (!kept(w.label())) return;
  // Creates the record on first sight. Parts whose flag is off keep the values loaded from the
  // file and are written back unchanged.
  WindowStateRecord& r = records_[w.label()];
  const unsigned f = options_.flags;
  bool maximized = w.maximized(), fullscreen = w.fullscreen();
  // Size and place are those of the normal window, so un-maximising after a restore works.
  if (!maximized && !fullscreen && !w.minimized()) {
    if (f & kStateSize) std::tie(r.width, r.height) = w.size();
    if (f & kStatePosition) std::tie(r.x, r.y) = w.position();
  }
  if (f & kStateMaximized) r.maximized = maximized;
  if (f & kStateFullscreen) r.fullscreen = fullscreen;
  if (f & kStateVisible) r.visible = w.visible();
  if (f & kStateDecorations) r.decorated = w.decorated();
}

bool WindowStateService::save() const {
  // A bare file name has no parent, and there is then no folder to create.
  if (auto parent = options_.file.parent_path(); !parent.empty()) quarn::util::create_folders(parent);
  // A failure is logged and returned. The event callbacks ignore the result, so a full disk does
  // not keep a window from closing.
  if (auto ec = quarn::util::write_file_atomically(options_.file, serialize_window_state(records_))) {
    log::target("quarn_desktop_lib")->warn("cannot save the window state: {}", ec.message());
    return false;
  }
  return true;
}

}  // namespace fw
