// The tray icon: a StatusNotifierItem on the session bus with its menu exported over
// com.canonical.dbusmenu. Icons are registered by id and looked up by it; an icon lives until
// the process ends. Creation runs on the UI thread; updates may come from any thread and are
// carried out there.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace fw::tray {

// RGBA bytes row by row from the top, width * height * 4 of them.
struct Image {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  bool operator==(const Image&) const = default;
};

// Decodes a PNG into RGBA; the decoder's error text on failure.
std::expected<Image, std::string> decode_png(std::span<const std::uint8_t> png);

struct MenuItem {
  std::string id;  // empty for a separator
  std::string label;
  bool enabled = true;
  bool separator = false;
  static MenuItem separator_item() { return MenuItem{.id = {}, .label = {}, .enabled = true, .separator = true}; }
};
using Menu = std::vector<MenuItem>;

enum class MouseButton { Left, Middle, Right };
enum class ButtonState { Up, Down };
struct ClickEvent {
  MouseButton button = MouseButton::Left;
  ButtonState state = ButtonState::Up;
};

// No status-notifier host runs on the desktop: an icon could never be seen.
class NoHost : public std::runtime_error {
 public:
  NoHost() : std::runtime_error("the desktop has no status notifier") {}
};

struct IconOptions {
  std::string id;
  std::string title;
  Image icon;
  std::string tooltip;
  Menu menu;
  bool menu_on_left_click = false;  // false: the menu opens on the secondary button only
  std::function<void(const ClickEvent&)> on_click;            // UI thread
  std::function<void(const std::string& item_id)> on_menu;    // UI thread
};

// One change of an icon: parts left empty keep their state.
struct Update {
  std::optional<Image> icon;
  std::optional<std::string> tooltip;
  std::optional<Menu> menu;
};

// Creates and registers the icon with the desktop's status-notifier watcher. UI thread.
// Throws NoHost when no watcher with a host runs; other failures are returned.
std::expected<void, std::string> create(IconOptions options);

// Whether an icon with this id exists. Any thread.
bool exists(const std::string& id);

// Updates are ordered by ticket: take one when the new state is decided, then apply it.
// An update whose ticket is older than one already applied is dropped, so overlapping
// updates from several threads always end on the newest state. Any thread.
std::uint64_t take_ticket(const std::string& id);
// Queues the update on the UI thread; false when there is no such icon.
bool apply(const std::string& id, std::uint64_t ticket, Update update);

}  // namespace fw::tray
