/*
 * Stands in for the application's window, dialog and desktop services, noting requests instead of
 * carrying them out. The service methods hand a name and JSON arguments to record(), which appends
 * to calls_ under m_ and wakes wait_for(); tests read the list back as copies. Methods that must
 * answer return values preset in fields, such as main_visible or confirm_answer.
 */
#include "support/recording_services.h"

namespace testing_support {

using nlohmann::json;

RecordingServices::RecordingServices() = default;

// Notifies after m_ is released, so a woken waiter can take it at once.
void RecordingServices::record(std::string name, json args) {
  {
    std::lock_guard lk(m_);
    calls_.push_back({std::move(name), std::move(args)});
  }
  cv_.notify_all();
}

std::vector<RecordingServices::Call> RecordingServices::calls() const {
  std::lock_guard lk(m_);
  return calls_;
}

std::vector<RecordingServices::Call> RecordingServices::calls_named(const std::string& name) const {
  std::lock_guard lk(m_);
  std::vector<Call> out;
  for (const auto& c : calls_)
    if (c.name == name) out.push_back(c);
  return out;
}

void RecordingServices::clear() {
  std::lock_guard lk(m_);
  calls_.clear();
}

// Counts calls since the last clear(), not since the wait began: with two already recorded, n = 3
// waits for one more, and n = 2 returns at once. False when the limit passes first.
bool RecordingServices::wait_for(const std::string& name, std::size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock lk(m_);
  return cv_.wait_for(lk, limit, [&] {
    std::size_t k = 0;
    for (const auto& c : calls_) k += c.name == name;
    return k >= n;
  });
}

void RecordingServices::emit_to_main(const std::string& event, const json& payload) {
  record("emit_to_main", {{"event", event}, {"payload", payload}});
}
void RecordingServices::emit_to_app_windows(const std::string& event, const json& payload) {
  record("emit_to_app_windows", {{"event", event}, {"payload", payload}});
}
void RecordingServices::emit_to_window(const std::string& label, const std::string& event, const json& payload) {
  record("emit_to_window", {{"label", label}, {"event", event}, {"payload", payload}});
}
void RecordingServices::show_approval_sheet() { record("show_approval_sheet", nullptr); }
void RecordingServices::hide_approval_sheet() { record("hide_approval_sheet", nullptr); }
bool RecordingServices::main_window_visible() {
  record("main_window_visible", nullptr);
  return main_visible;
}
void RecordingServices::show_main_window(const std::optional<std::string>& route) {
  // A null argument records that no route was given.
  record("show_main_window", route ? json(*route) : json(nullptr));
}
void RecordingServices::refresh_tray(const nlohmann::ordered_json& snapshot) {
  // The ordered and the plain json are different types, so the snapshot goes through text; its
  // object keys come out sorted, not in their original order.
  record("refresh_tray", json::parse(snapshot.dump()));
}
bool RecordingServices::confirm(const quarn::MessageDialog& d) {
  record("confirm",
         {{"title", d.title}, {"message", d.message}, {"confirm", d.confirm_label}, {"cancel", d.cancel_label}});
  return confirm_answer;
}
std::optional<std::filesystem::path> RecordingServices::pick_folder(const std::string& title) {
  record("pick_folder", title);
  return picked_folder;
}
void RecordingServices::notify(const std::string& title, const std::string& body) {
  record("notify", {{"title", title}, {"body", body}});
}
std::expected<void, std::string> RecordingServices::open_url(const std::string& url) {
  record("open_url", url);
  return opened();
}
std::expected<void, std::string> RecordingServices::open_path(const std::filesystem::path& path) {
  record("open_path", path.string());
  return opened();
}
// Callers record before asking for this result, so an open that is made to fail still appears in
// calls().
std::expected<void, std::string> RecordingServices::opened() const {
  if (open_error) return std::unexpected(*open_error);
  return {};
}
void RecordingServices::copy_text(const std::string& text) { record("copy_text", text); }
// Unlike the methods above, the two folder getters leave no record.
std::filesystem::path RecordingServices::data_dir() { return data_folder; }
std::filesystem::path RecordingServices::log_dir() { return log_folder; }

}  // namespace testing_support
