/*
 * Turns a helper snapshot, which is a JSON record, into a tray icon with a coloured badge, a
 * tooltip and a menu, and routes clicks and notification taps back into the program. build_tray
 * creates the icon from a default snapshot; after that refresh_tray rebuilds all three parts from
 * the snapshot it is handed. The next calendar event lives apart from the snapshot, so
 * set_tray_next redraws from the last snapshot remembered here. Three mutexes guard the event, the
 * snapshot and the menu handler, and none is held while another is taken.
 */
#include "tray.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "framework/log.h"
#include "framework/runtime.h"
#include "command.h"
#include "state.h"
#include "util/utf8.h"
#include "windows.h"

namespace quarn {

namespace {

auto tray_log() { return fw::log::target("quarn_desktop_lib::tray"); }

// The base icon: 64 x 64 RGBA, rounded dark square with the mark.
const std::uint8_t TRAY_ICON_PNG[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x40,
    0x00, 0x00, 0x00, 0x40, 0x08, 0x06, 0x00, 0x00, 0x00, 0xaa, 0x69, 0x71, 0xde, 0x00, 0x00, 0x01, 0x11, 0x49, 0x44, 0x41,
    0x54, 0x78, 0xda, 0xed, 0xdb, 0x4d, 0x0e, 0x82, 0x30, 0x10, 0x86, 0xe1, 0xee, 0xd9, 0x78, 0x0c, 0xd7, 0xde, 0xff, 0x3c,
    0x5e, 0x43, 0x13, 0x13, 0x8d, 0x89, 0x88, 0xa8, 0xf3, 0xcd, 0x4f, 0xe7, 0x9d, 0x84, 0x2d, 0xe5, 0x7b, 0x88, 0x52, 0x4a,
    0x67, 0x8c, 0x1d, 0xb5, 0x2c, 0x87, 0x4b, 0xc5, 0x63, 0xfc, 0x53, 0x55, 0x43, 0x9b, 0x60, 0xcc, 0x16, 0xfe, 0x2b, 0x84,
    0x59, 0xc3, 0xef, 0x42, 0x98, 0x3d, 0xfc, 0x26, 0x42, 0x97, 0xf0, 0xab, 0x08, 0xdd, 0xc2, 0xbf, 0x20, 0x00, 0xd0, 0x19,
    0xa0, 0x6b, 0xf8, 0x07, 0x02, 0x00, 0x4e, 0x03, 0x7d, 0xaa, 0x29, 0x01, 0x7e, 0xad, 0xf2, 0x00, 0x56, 0x55, 0x0e, 0x40,
    0x55, 0x25, 0x00, 0xd4, 0x95, 0x1a, 0xc0, 0xab, 0x52, 0x02, 0x58, 0x5d, 0x7c, 0x14, 0xc2, 0x50, 0x87, 0xcf, 0x70, 0x4e,
    0x09, 0x80, 0xfa, 0x22, 0xbd, 0x10, 0x24, 0x00, 0x1e, 0x7f, 0xac, 0xa1, 0x00, 0x9e, 0xbf, 0x51, 0xf5, 0x58, 0xa6, 0x00,
    0xde, 0x33, 0xca, 0x10, 0x80, 0x88, 0x67, 0xb5, 0x72, 0xcc, 0x91, 0xfd, 0xee, 0xab, 0xc7, 0x05, 0xa0, 0x42, 0x78, 0xe5,
    0xf8, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x13, 0x21, 0x00, 0x78, 0x19, 0xe2, 0x75, 0x98, 0x05, 0x11,
    0x96, 0xc4, 0x2a, 0x2d, 0x8a, 0x9e, 0x8f, 0xa7, 0xdb, 0xd1, 0x72, 0x59, 0xfc, 0x1e, 0x3e, 0x1c, 0x20, 0xe2, 0xc3, 0xc8,
    0x73, 0x78, 0x0b, 0x84, 0x52, 0x9f, 0xc6, 0xd6, 0xc2, 0xa7, 0x00, 0xf0, 0x40, 0x78, 0x17, 0x3e, 0x0d, 0x80, 0x12, 0x61,
    0x2b, 0x7c, 0x2a, 0x00, 0xc5, 0x06, 0x09, 0x65, 0xf8, 0x12, 0x5b, 0x64, 0x4a, 0x03, 0x58, 0xce, 0x1b, 0xac, 0x83, 0xb3,
    0x4d, 0x0e, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0xe6, 0x3b, 0xc6, 0xe9, 0x17, 0x00, 0x80, 0xa6, 0x29, 0xda, 0xe6, 0x68,
    0x9c, 0xa4, 0x75, 0x96, 0xe6, 0xe9, 0xde, 0xed, 0xf3, 0x57, 0xcc, 0x68, 0x71, 0x8f, 0x52, 0x76, 0x1e, 0x86, 0x00, 0x00,
    0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82,
};

using util::trim;

// Text that is not valid UTF-8 is cut after n bytes instead of n characters, so the limit holds
// for malformed input too.
std::string first_chars(std::string_view s, std::size_t n) {
  return util::is_valid_utf8(s) ? util::take_chars(s, n) : std::string(s.substr(0, n));
}

// --- state of this module ---

std::mutex g_next_mutex;
// Guarded by g_next_mutex. Empty until set_tray_next stores an event, and again after a blank
// title clears it.
std::optional<NextEvent> NEXT_EVENT;

// The snapshot the tray last showed; a change of the next event redraws from it.
std::mutex g_snapshot_mutex;
// Before the first poll: nothing is known of the helper.
nlohmann::ordered_json default_snapshot() { return Snapshot{}.to_json(); }
// Guarded by g_snapshot_mutex. It starts as the default record, so set_tray_next has something to
// draw from before the first refresh_tray.
nlohmann::ordered_json g_last_snapshot = default_snapshot();

std::mutex g_handler_mutex;
// Guarded by g_handler_mutex. While it is empty, on_menu_item only logs the click.
TrayMenuHandler g_menu_handler;

// The snapshot is ordered_json while viewing_text takes plain json, hence the trip through text. A
// missing status and a null one both give none.
std::optional<nlohmann::json> status_of(const nlohmann::ordered_json& snapshot) {
  auto it = snapshot.find("status");
  if (it == snapshot.end() || it->is_null()) return std::nullopt;
  return nlohmann::json::parse(it->dump());
}

// A missing or non-text member ends as not connected, just as an unknown word does in
// tray_from_text.
Tray tray_of(const nlohmann::ordered_json& snapshot) {
  auto it = snapshot.find("tray");
  return it != snapshot.end() && it->is_string() ? tray_from_text(it->get<std::string>()) : Tray::NotConnected;
}

// Counts only a JSON true; a missing member, null or the number 1 gives false, which greys out the
// emergency stop.
bool reachable_of(const nlohmann::ordered_json& snapshot) {
  auto it = snapshot.find("reachable");
  return it != snapshot.end() && it->is_boolean() && it->get<bool>();
}

// With the state paused and a viewer called Ann this gives "Computer control is stopped · Being
// viewed from Ann"; without a viewer only the first part remains.
std::string tooltip_for(Tray tray, const std::optional<nlohmann::json>& status) {
  auto viewing = viewing_text(status);
  return viewing ? status_line(tray) + " · " + *viewing : status_line(tray);
}

void on_menu_item(fw::App& app, const std::string& id) {
  TrayMenuHandler h;
  {
    // The handler is copied under the lock and called after it is released, so it may itself call
    // set_tray_menu_handler without a deadlock.
    std::lock_guard lk(g_handler_mutex);
    h = g_menu_handler;
  }
  if (h) h(app, id);
  else tray_log()->info("tray menu item without an action: {}", id);
}

}  // namespace

Tray tray_from_text(std::string_view text) {
  if (text == "connected") return Tray::Connected;
  if (text == "paused") return Tray::Paused;
  if (text == "needs_approval") return Tray::NeedsApproval;
  return Tray::NotConnected;
}

Rgba badge_color(Tray tray) {
  // There is no default label, so a compiler that checks switches can point out a state added to
  // Tray but not here. The return below the switch serves NotConnected.
  switch (tray) {
    case Tray::Connected: return {46, 189, 89, 255};
    case Tray::Paused: return {239, 64, 54, 255};
    case Tray::NeedsApproval: return {245, 166, 35, 255};
    case Tray::NotConnected: break;
  }
  return {142, 142, 147, 255};
}

std::string status_line(Tray tray) {
  switch (tray) {
    case Tray::Connected: return "This computer is ready for Quarn";
    case Tray::Paused: return "Computer control is stopped";
    case Tray::NeedsApproval: return "Quarn is waiting for your approval";
    case Tray::NotConnected: break;
  }
  return "This computer is not connected";
}

// Walks from the status to "screen_viewing" to "active" and gives none at the first step that is
// missing or of the wrong type. The type tests must come before the reads, because nlohmann's get
// and get_ref throw on a mismatch.
std::optional<std::string> viewing_text(const std::optional<nlohmann::json>& status) {
  if (!status || !status->is_object()) return std::nullopt;
  auto sv = status->find("screen_viewing");
  if (sv == status->end() || !sv->is_object()) return std::nullopt;
  auto active = sv->find("active");
  if (active == sv->end() || !active->is_boolean() || !active->get<bool>()) return std::nullopt;
  std::string name = "Quarn";
  auto viewer = sv->find("viewer");
  if (viewer != sv->end() && viewer->is_string()) {
    name = first_chars(trim(viewer->get_ref<const std::string&>()), 40);
    // A viewer name that is blank after trimming gets the same stand-by name as a missing one, so
    // the line does not end in "from".
    if (name.empty()) name = "Quarn";
  }
  return "Being viewed from " + name;
}

fw::tray::Image paint_badge(const fw::tray::Image& image, Tray tray) {
  fw::tray::Image out = image;
  const std::uint32_t w = image.width, h = image.height;
  // An empty image, or a buffer shorter than four bytes per pixel, comes back unpainted; the loop
  // below would write past the end of a short one. The product is widened to size_t first so that
  // it does not wrap at 32 bits.
  if (w == 0 || h == 0 || out.rgba.size() < std::size_t(w) * h * 4) return out;
  // The radius is 22% of the shorter side but at least 3 pixels: 64 gives 14.08, 16 gives 3.52,
  // and 10 would give 2.2 and is raised to 3.
  const float g = std::max(float(std::min(w, h)) * 0.22f, 3.0f);
  // Leaves one pixel to the right and below for the ring. At 64 x 64 the centre is 48.92, so the
  // fill ends at 63 and the ring takes the last pixel.
  const float cx = float(w) - g - 1.0f, cy = float(h) - g - 1.0f;
  const Rgba fill = badge_color(tray);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      // Half a pixel is added so that the distance is measured from the pixel's centre and not
      // from its corner.
      const float dx = float(x) + 0.5f - cx, dy = float(y) + 0.5f - cy;
      const float d = std::sqrt(dx * dx + dy * dy);
      // In a 64 x 64 image at row 48, column 62 lies 13.59 from the centre and is filled, while
      // column 63 lies 14.59 away and becomes ring. Beyond 15.58 the icon's own pixel stays.
      const Rgba* c = d <= g ? &fill : d <= g + 1.5f ? &RING_COLOR : nullptr;
      if (!c) continue;
      // The pixel is replaced, alpha included, and not blended, so the badge stays opaque over a
      // transparent corner of the icon.
      std::uint8_t* p = out.rgba.data() + (std::size_t(y) * w + x) * 4;
      p[0] = c->r, p[1] = c->g, p[2] = c->b, p[3] = c->a;
    }
  }
  return out;
}

std::expected<fw::tray::Image, std::string> decode_tray_icon() { return fw::tray::decode_png(TRAY_ICON_PNG); }

// The item ids are what the installed menu handler receives, so renaming one here means changing
// the handler too. The result depends on next_event() as well as on the snapshot: the same
// snapshot can give different menus.
fw::tray::Menu build_tray_menu(const nlohmann::ordered_json& snapshot) {
  using fw::tray::MenuItem;
  const Tray tray = tray_of(snapshot);
  fw::tray::Menu m;
  auto item = [&m](std::string id, std::string label, bool enabled = true) {
    m.push_back(MenuItem{.id = std::move(id), .label = std::move(label), .enabled = enabled, .separator = false});
  };
  auto sep = [&m] { m.push_back(MenuItem::separator_item()); };
  item("status", status_line(tray), false);
  // Present only while someone is viewing. Like the status row it is disabled: it informs and
  // cannot be chosen.
  if (auto viewing = viewing_text(status_of(snapshot))) item("viewing", *viewing, false);
  sep();
  item("open", "Open Quarn AI");
  item("newwindow", "New Window");
  item("quickask", "Quick Ask");
  sep();
  // The item carries only its id and label; the link itself does not travel with the click.
  if (auto next = next_event()) item("next-event", next_event_label(next->title, next->link.has_value()));
  item("go-calendar", "Open Calendar");
  item("go-automations", "Automations");
  sep();
  item("computer", "This computer…");
  sep();
  // One of the two rows is shown, never both. Resuming stays enabled even when the helper is not
  // reachable, while the stop row needs "reachable" to be true.
  if (tray == Tray::Paused) item("resume", "Turn computer control back on");
  else item("stop", "Emergency stop", reachable_of(snapshot));
  item("update", "Check for updates");
  sep();
  item("quit", "Quit Quarn AI");
  return m;
}

// The callbacks hold app by reference, so it has to outlive the icon. A base icon that fails to
// decode ends the creation with its error text.
std::expected<void, std::string> build_tray(fw::App& app) {
  auto base = decode_tray_icon();
  if (!base) return std::unexpected(base.error());
  fw::tray::IconOptions o;
  o.id = kTrayId;
  o.title = "Quarn AI";
  o.icon = paint_badge(*base, Tray::NotConnected);
  o.tooltip = status_line(Tray::NotConnected);
  o.menu = build_tray_menu(default_snapshot());
  // Leaves the left click to on_click, which opens the main window.
  o.menu_on_left_click = false;
  o.on_click = [&app](const fw::tray::ClickEvent& e) { on_tray_click(app, e); };
  o.on_menu = [&app](const std::string& id) { on_menu_item(app, id); };
  return fw::tray::create(std::move(o));
}

// Creation fails in two ways, an error text from build_tray or a NoHost exception; both are logged
// and become false, so the caller can go on without a tray. Other exceptions pass through.
bool install_tray(fw::App& app, AppState&) {
  try {
    auto r = fw::call_on_ui([&app] { return build_tray(app); });
    if (r) return true;
    tray_log()->warn("no tray icon: {}", r.error());
  } catch (const fw::tray::NoHost&) {
    tray_log()->warn("no tray icon: the desktop has no status notifier");
  }
  return false;
}

void refresh_tray(fw::App&, const nlohmann::ordered_json& snapshot) {
  {
    // Stored before the early returns below, so a snapshot that arrives while there is no icon is
    // still the one a later set_tray_next draws from.
    std::lock_guard lk(g_snapshot_mutex);
    g_last_snapshot = snapshot;
  }
  AppState* state = app_state();
  if (!state || !state->tray_present.load()) return;
  if (!fw::tray::exists(kTrayId)) return;
  // The ticket orders this refresh among overlapping ones before any work is done.
  const std::uint64_t ticket = fw::tray::take_ticket(kTrayId);
  const Tray tray = tray_of(snapshot);
  fw::tray::Update u;
  // If decoding fails, the update leaves the icon unset and still carries the new tooltip and
  // menu.
  if (auto base = decode_tray_icon()) u.icon = paint_badge(*base, tray);
  u.tooltip = tooltip_for(tray, status_of(snapshot));
  u.menu = build_tray_menu(snapshot);
  (void)fw::tray::apply(kTrayId, ticket, std::move(u));
}

// Reacts to the release and not the press, so one click opens the window once.
void on_tray_click(fw::App& app, const fw::tray::ClickEvent& event) {
  if (event.button == fw::tray::MouseButton::Left && event.state == fw::tray::ButtonState::Up)
    show_main_window(app);
}

// Replaces the earlier handler; a click already being handled finishes with the copy it took.
void set_tray_menu_handler(TrayMenuHandler handler) {
  std::lock_guard lk(g_handler_mutex);
  g_menu_handler = std::move(handler);
}

// --- next calendar event ---

std::optional<NextEvent> next_event() {
  std::lock_guard lk(g_next_mutex);
  return NEXT_EVENT;
}

// A missing or blank title clears the event whatever the url holds. An unsuitable url costs only
// the link: the title is still stored.
bool set_tray_next(fw::App& app, const std::optional<std::string>& title, const std::optional<std::string>& url) {
  std::optional<NextEvent> value;
  if (title && !trim(*title).empty()) {
    // The title is kept untrimmed; next_event_label cleans and shortens it for display.
    value = NextEvent{*title, std::nullopt};
    if (url) {
      std::string_view link = trim(*url);
      // Only https: the page offers a join link only for known meeting hosts, and nothing else
      // from an invite may open from the tray.
      if (link.size() <= 2048 && link.starts_with("https://"))
        value->link = std::string(link);
    }
  }
  {
    std::lock_guard lk(g_next_mutex);
    // Comparing and storing under one lock means that two callers bringing the same new event
    // cannot both report a change. An equal event returns here and causes no redraw.
    if (NEXT_EVENT == value) return false;
    NEXT_EVENT = std::move(value);
  }
  nlohmann::ordered_json snapshot;
  {
    // The copy is made and the lock released before refresh_tray, which locks the same
    // non-recursive mutex and would otherwise deadlock.
    std::lock_guard lk(g_snapshot_mutex);
    snapshot = g_last_snapshot;
  }
  refresh_tray(app, snapshot);
  return true;
}

// The title is cleaned, trimmed and cut to 60 before the prefix and suffix are added, so a long
// title cannot push out the " · Join" mark.
std::string next_event_label(std::string_view title, bool has_link) {
  std::string label = "Next: " + first_chars(trim(util::without_controls(title)), 60);
  if (has_link) label += " · Join";
  return label;
}

// --- notifications ---

std::optional<std::string> tapped_notification_path(std::string_view action_id,
                                                    const std::optional<nlohmann::json>& path) {
  if (action_id != fw::notifications::kTapAction || !path || !path->is_string()) return std::nullopt;
  // The path is tested again here although show_notification already filtered it, since the
  // event's extra data is what comes back from outside this function.
  return in_app_path(path->get_ref<const std::string&>());
}

std::optional<std::string> in_app_path(std::string_view p) {
  if (p.size() > 2048) return std::nullopt;
  // A plain test for "/app" would also accept "/apple"; asking for "/", "?" or "#" right after it
  // keeps the match to that one route.
  if (p == "/app" || p.starts_with("/app/") || p.starts_with("/app?") || p.starts_with("/app#")) return std::string(p);
  return std::nullopt;
}

void on_notification_action(fw::App& app, const fw::notifications::ActionEvent& event) {
  std::optional<nlohmann::json> path;
  // The contains test is needed: on a const json object, operator[] with an absent key is
  // undefined behaviour.
  if (event.extra.is_object() && event.extra.contains("path")) path = event.extra["path"];
  auto target = tapped_notification_path(event.action_id, path);
  if (!target) return;
  show_main_window(app);
  emit_to_main(app, "notice-open", *target);
}

std::expected<void, std::string> show_notification(const std::string& title, const std::optional<std::string>& body,
                                                   const std::optional<std::string>& path) {
  fw::notifications::Notification n;
  n.title = title;
  n.body = body;
  // A path that fails the test is left out without an error. The notification still appears, but
  // tapping it then opens nothing.
  if (path && in_app_path(*path)) n.extra["path"] = *path;
  auto r = fw::notifications::show(n);
  if (!r) return std::unexpected(r.error());
  return {};
}

void register_tray_commands() {
  register_command("set_tray_next", Run::Sync, [](Invocation& inv) {
    auto title = inv.args.opt_text("title");
    auto url = inv.args.opt_text("url");
    // The reply is null whether or not the event changed.
    set_tray_next(inv.app, title, url);
    return fw::Reply::json(nullptr);
  });
}

}  // namespace quarn
