// The main window, the Quick Ask bar and the approval sheet, the window queries chat windows
// share, and how events reach the pages.
//
// Every function here may be called from any thread unless noted: window work is handed to
// the UI thread, and the caller waits for it.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "framework/app.h"

namespace quarn {

struct AppState;

inline constexpr std::string_view kMainLabel = "main";
inline constexpr std::string_view kQuickAskLabel = "quickask";
inline constexpr std::string_view kApprovalLabel = "approval";

// True for "main" and every "win-…" label: the windows that show the whole application.
bool is_app_window(std::string_view label);

// How each of the three single windows is built.
fw::WindowOptions main_window_options();
fw::WindowOptions quick_ask_options();
fw::WindowOptions approval_sheet_options();

// x, y: outer top-left corner; w, h: inner size; logical pixels.
struct Frame {
  double x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Frame&) const = default;
};

// --- window queries (UI thread) ---
// Unminimise, show, focus.
void bring_forward(fw::WebWindow& w);
// The focused app window, else the visible app window with the smallest label, else none.
fw::WebWindow* pick_anchor_window(fw::App& app);
std::optional<Frame> window_logical_frame(const fw::WebWindow& w);
// The primary monitor's full size in logical pixels; 1440 x 900 when it cannot be read.
std::pair<double, double> primary_monitor_logical_size(fw::App& app);
std::pair<double, double> logical_size(const std::optional<fw::MonitorInfo>& monitor);

// --- the windows ---
void show_main_window(fw::App& app);
// Brings a route of the front end ("devices", "settings") into view: in the focused chat
// window when there is one, else in the main window.
void navigate_to(fw::App& app, std::string_view route);
void toggle_quick_ask(fw::App& app);
void hide_quick_ask(fw::App& app);
// Hands a question from the Quick Ask bar to the main window.
void submit_quick_ask(fw::App& app, const std::string& text);
void show_approval_sheet(fw::App& app);
void hide_approval_sheet(fw::App& app);

// --- events to pages ---
// To the main window; held back, in order, until its page reports ready.
void emit_to_main(fw::App& app, const std::string& name, const nlohmann::json& payload);
// To the main window and every chat window, never to the Quick Ask bar or the approval sheet.
void emit_to_app_windows(fw::App& app, const std::string& name, const nlohmann::json& payload);
// The main window's page reported ready: from now on events go straight to it, and the held
// ones are sent now, oldest first. Later calls send nothing.
void flush_main_events(fw::App& app, AppState& state);

}  // namespace quarn
