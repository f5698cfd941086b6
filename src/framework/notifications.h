// System notifications over org.freedesktop.Notifications on the session bus. A notification
// may carry extra data, handed back with the action the user took on it; a click on the
// notification itself (the server's "default" action) is reported as the action "tap".
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace fw::notifications {

inline constexpr const char* kTapAction = "tap";

struct Notification {
  std::string title;
  std::optional<std::string> body;
  nlohmann::json extra = nlohmann::json::object();  // kept by us, never sent to the server
};

struct ActionEvent {
  std::string action_id;  // "tap" for a click on the notification
  std::uint32_t notification_id = 0;
  nlohmann::json extra;  // the notification's extra data (an object, maybe empty)
};

// Shows a notification; the server's id, or the error text. Any thread.
std::expected<std::uint32_t, std::string> show(const Notification& n);

// The one action handler; replaces an earlier one. Actions are reported on the UI thread.
void on_action(std::function<void(const ActionEvent&)> handler);

}  // namespace fw::notifications
