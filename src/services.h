// The seam through which the helper integration (supervisor, poller, pairing, approvals,
// computer commands) and the system commands reach the desktop shell: events to windows,
// the approval sheet, window visibility, the tray, dialogs, notifications, the opener, the
// clipboard, folders and the clock. Modules take a ShellServices& so that their logic runs in
// tests against a recording fake, without a display.
//
// Unless noted, every method may be called from any thread and never blocks on the UI thread.
#pragma once

#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "framework/dialogs.h"
#include "util/clock.h"

namespace fw {
class App;
}

namespace quarn {

struct AppState;

using MessageDialog = fw::dialogs::MessageDialog;

class ShellServices {
 public:
  virtual ~ShellServices() = default;

  // --- events to windows (failures are ignored; none of these fail) ---
  // To "main" once its page reported ready, queued until then.
  virtual void emit_to_main(const std::string& event, const nlohmann::json& payload) = 0;
  // To every open window labelled "main" or "win-…", no queueing.
  virtual void emit_to_app_windows(const std::string& event, const nlohmann::json& payload) = 0;
  // To the one window with this label, when it exists.
  virtual void emit_to_window(const std::string& label, const std::string& event, const nlohmann::json& payload) = 0;

  // --- the approval sheet (window "approval") ---
  // Shows and focuses it, creating it when missing.
  virtual void show_approval_sheet() = 0;
  // Hides it when it exists.
  virtual void hide_approval_sheet() = 0;

  // --- window visibility ---
  // True only when "main" exists, is visible and is not minimized.
  virtual bool main_window_visible() = 0;
  // Opens or shows the main window; with a route ("devices", "calendar") it navigates there.
  virtual void show_main_window(const std::optional<std::string>& route) = 0;

  // --- tray ---
  // Redraws the tray for a helper snapshot (its JSON record: "tray", "status", ...).
  virtual void refresh_tray(const nlohmann::ordered_json& snapshot) = 0;

  // --- dialogs: block the calling thread until the user answers; never call on the UI thread ---
  // True when the user chose the confirm button.
  virtual bool confirm(const MessageDialog& dialog) = 0;
  // The chosen folder, or none when cancelled.
  virtual std::optional<std::filesystem::path> pick_folder(const std::string& title) = 0;

  // --- system notifications ---
  virtual void notify(const std::string& title, const std::string& body) = 0;

  // --- opener: the error text when the system could not open it ---
  virtual std::expected<void, std::string> open_url(const std::string& url) = 0;
  virtual std::expected<void, std::string> open_path(const std::filesystem::path& path) = 0;

  // --- clipboard ---
  virtual void copy_text(const std::string& text) = 0;

  // --- folders ---
  virtual std::filesystem::path data_dir() = 0;
  virtual std::filesystem::path log_dir() = 0;

  // --- clock: every delay, tick and time stamp of the modules behind this seam ---
  virtual util::Clock& clock() = 0;
};

// The shell's implementation over the framework's application and the application state, with
// the clock every module behind this seam reads. Setup builds the one the program uses.
class AppServices final : public ShellServices {
 public:
  AppServices(fw::App& app, AppState& state, util::Clock& clock);

  void emit_to_main(const std::string& event, const nlohmann::json& payload) override;
  void emit_to_app_windows(const std::string& event, const nlohmann::json& payload) override;
  void emit_to_window(const std::string& label, const std::string& event, const nlohmann::json& payload) override;
  void show_approval_sheet() override;
  void hide_approval_sheet() override;
  bool main_window_visible() override;
  void show_main_window(const std::optional<std::string>& route) override;
  void refresh_tray(const nlohmann::ordered_json& snapshot) override;
  bool confirm(const MessageDialog& dialog) override;
  std::optional<std::filesystem::path> pick_folder(const std::string& title) override;
  void notify(const std::string& title, const std::string& body) override;
  std::expected<void, std::string> open_url(const std::string& url) override;
  std::expected<void, std::string> open_path(const std::filesystem::path& path) override;
  void copy_text(const std::string& text) override;
  std::filesystem::path data_dir() override;
  std::filesystem::path log_dir() override;
  util::Clock& clock() override { return clock_; }

 private:
  fw::App& app_;
  AppState& state_;
  util::Clock& clock_;
};

}  // namespace quarn
