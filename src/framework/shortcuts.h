// Global shortcuts: key combinations that reach the program whatever window has the keyboard,
// grabbed on the X display through keybinder.
//
// Notation: modifiers and one key joined with "+", any case, the key last: "Control+Alt+Space",
// "CmdOrCtrl+Shift+K", "Super+F5". Modifiers: Control (Ctrl, CommandOrControl, CmdOrCtrl),
// Alt (Option), Shift, Super (Meta, Command, Cmd). Keys: letters, digits, F1 to F24, Space,
// Enter (Return), Tab, Escape (Esc), Backspace, Delete (Del), Insert, Home, End, PageUp,
// PageDown, Up, Down, Left, Right (also with "Arrow" before them), PrintScreen, the names of
// the punctuation keys (Plus, Minus, Equal, Comma, Period, Slash, Backslash, Semicolon, Quote,
// Backquote, BracketLeft, BracketRight) or the character itself, and Num0 to Num9.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace fw::shortcuts {

enum Modifier : unsigned { kShift = 1, kControl = 2, kAlt = 4, kSuper = 8 };

struct Shortcut {
  unsigned modifiers = 0;
  std::string key;       // the X key name ("space", "a", "F5")
  std::uint32_t id = 0;  // the same for the same combination
  bool operator==(const Shortcut&) const = default;
  // keybinder's form: "<Ctrl><Alt>space".
  std::string accelerator() const;
};

// Nothing when the text is not a shortcut.
std::optional<Shortcut> parse(std::string_view text);

enum class State { Pressed, Released };

// The one handler of every registered shortcut; set at start-up, UI thread.
void set_handler(std::function<void(const Shortcut&, State)> fn);

// Grabs the combination on the display. The error text when it cannot: another program holds
// it, this program registered it already, or the display has no global keys.
std::expected<void, std::string> register_shortcut(const Shortcut& s);

// Releases every combination this program grabbed.
void unregister_all();

}  // namespace fw::shortcuts
