// A recording fake of the shell's services: every call is kept as {"call": name, "args": …}
// in order, answers are set by the test, and time is a ManualClock.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <expected>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "services.h"
#include "util/clock.h"

namespace testing_support {

class RecordingServices final : public quarn::ShellServices {
 public:
  struct Call {
    std::string name;
    nlohmann::json args;
  };

  RecordingServices();

  // --- answers the test chooses ---
  std::atomic<bool> main_visible{true};
  std::atomic<bool> confirm_answer{false};
  std::optional<std::filesystem::path> picked_folder;
  std::optional<std::string> open_error;  // the opener's failure text, none = success
  std::filesystem::path data_folder = "/tmp/quarn-test-data";
  std::filesystem::path log_folder = "/tmp/quarn-test-data/logs";
  quarn::util::ManualClock manual_clock;
  quarn::util::Clock* other_clock = nullptr;  // read in place of manual_clock when set

  // --- what was called ---
  std::vector<Call> calls() const;
  std::vector<Call> calls_named(const std::string& name) const;
  std::size_t count(const std::string& name) const { return calls_named(name).size(); }
  void clear();
  // Waits (real time) until at least n calls of that name were recorded.
  bool wait_for(const std::string& name, std::size_t n = 1,
                std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

  // --- the seam ---
  void emit_to_main(const std::string& event, const nlohmann::json& payload) override;
  void emit_to_app_windows(const std::string& event, const nlohmann::json& payload) override;
  void emit_to_window(const std::string& label, const std::string& event, const nlohmann::json& payload) override;
  void show_approval_sheet() override;
  void hide_approval_sheet() override;
  bool main_window_visible() override;
  void show_main_window(const std::optional<std::string>& route) override;
  void refresh_tray(const nlohmann::ordered_json& snapshot) override;
  bool confirm(const quarn::MessageDialog& dialog) override;
  std::optional<std::filesystem::path> pick_folder(const std::string& title) override;
  void notify(const std::string& title, const std::string& body) override;
  std::expected<void, std::string> open_url(const std::string& url) override;
  std::expected<void, std::string> open_path(const std::filesystem::path& path) override;
  void copy_text(const std::string& text) override;
  std::filesystem::path data_dir() override;
  std::filesystem::path log_dir() override;
  quarn::util::Clock& clock() override { return other_clock ? *other_clock : manual_clock; }

 private:
  void record(std::string name, nlohmann::json args);
  std::expected<void, std::string> opened() const;
  mutable std::mutex m_;
  mutable std::condition_variable cv_;
  std::vector<Call> calls_;
};

// The services for an application state to hold while the test keeps them: the state does not
// free them.
inline std::shared_ptr<quarn::ShellServices> lent(quarn::ShellServices& services) {
  return std::shared_ptr<quarn::ShellServices>(std::shared_ptr<void>(), &services);
}

}  // namespace testing_support
