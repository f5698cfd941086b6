// The tray icon with its status badge, tooltip and menu; the next calendar event it offers;
// and what a click on one of our notifications opens.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "framework/app.h"
#include "framework/notifications.h"
#include "framework/tray.h"
#include "poller.h"  // Tray

namespace quarn {

struct AppState;

inline constexpr const char* kTrayId = "quarn-tray";

// "not_connected", "connected", "paused", "needs_approval"; anything else is not connected.
Tray tray_from_text(std::string_view text);

struct Rgba {
  std::uint8_t r, g, b, a;
};
Rgba badge_color(Tray tray);
inline constexpr Rgba RING_COLOR{11, 11, 16, 255};

std::string status_line(Tray tray);

// "Being viewed from <name>" when the helper's status says the screen is being viewed.
std::optional<std::string> viewing_text(const std::optional<nlohmann::json>& status);

// A copy of the image with the state's badge in the bottom-right corner.
fw::tray::Image paint_badge(const fw::tray::Image& image, Tray tray);

// The base icon, decoded.
std::expected<fw::tray::Image, std::string> decode_tray_icon();

// The tray menu for a helper snapshot (its JSON record: "tray", "status", "reachable").
fw::tray::Menu build_tray_menu(const nlohmann::ordered_json& snapshot);

// Creates the tray icon; true when it exists. Logs why when it does not.
bool install_tray(fw::App& app, AppState& state);
std::expected<void, std::string> build_tray(fw::App& app);

// Brings icon, tooltip and menu up to date with the snapshot. Any thread; never fails.
// Overlapping calls end on the state of the one that started last.
void refresh_tray(fw::App& app, const nlohmann::ordered_json& snapshot);

void on_tray_click(fw::App& app, const fw::tray::ClickEvent& event);

// Where the tray menu's item clicks go; the menu actions install their handler here.
using TrayMenuHandler = std::function<void(fw::App&, const std::string& item_id)>;
void set_tray_menu_handler(TrayMenuHandler handler);

// --- next calendar event ---

struct NextEvent {
  std::string title;                // as received, never blank
  std::optional<std::string> link;  // trimmed http(s) join link
  bool operator==(const NextEvent&) const = default;
};

// The stored next event (a copy).
std::optional<NextEvent> next_event();

// Stores the next event; refreshes the tray when it changed. True when it changed.
bool set_tray_next(fw::App& app, const std::optional<std::string>& title, const std::optional<std::string>& url);

std::string next_event_label(std::string_view title, bool has_link);

// --- notifications ---

// The text itself when it is a path inside the application's routes: at most 2,048 bytes,
// exactly "/app" or starting with "/app/", "/app?" or "/app#".
std::optional<std::string> in_app_path(std::string_view text);

// The in-app path a notification action opens: only for "tap", with an "/app" path.
std::optional<std::string> tapped_notification_path(std::string_view action_id,
                                                    const std::optional<nlohmann::json>& path);

void on_notification_action(fw::App& app, const fw::notifications::ActionEvent& event);

// Shows a notification; a path that passes the in-app test rides along as extra data.
std::expected<void, std::string> show_notification(const std::string& title, const std::optional<std::string>& body,
                                                   const std::optional<std::string>& path = std::nullopt);

// Binds the command set_tray_next.
void register_tray_commands();

}  // namespace quarn
