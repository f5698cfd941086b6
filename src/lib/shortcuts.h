// The two global shortcuts: one toggles the Quick Ask bar, the other brings up the main window.
#pragma once

#include <optional>
#include <string>

#include "framework/app.h"
#include "framework/shortcuts.h"

namespace quarn {

inline constexpr const char* kDefaultQuickAskHotkey = "Control+Alt+Space";
inline constexpr const char* kOpenHotkey = "Control+Alt+Shift+Space";

struct HotkeyTexts {
  std::string quick_ask;  // QUARN_QUICK_ASK_HOTKEY when it is a shortcut, else the default
  std::string open;       // always kOpenHotkey
};

// Reads QUARN_QUICK_ASK_HOTKEY each time it is called.
HotkeyTexts quick_ask_hotkeys();

// The two shortcuts as start-up parses them; a text that does not parse gives none.
struct Hotkeys {
  std::optional<fw::shortcuts::Shortcut> quick_ask, open;
};
Hotkeys parse_hotkeys(const HotkeyTexts& texts);

// Sends shortcut presses to on_global_shortcut with the shortcuts parsed now. Start-up calls it
// before the application runs; nothing is grabbed yet.
void install_shortcut_handler(fw::App& app);

// Grabs both shortcuts; each one that does not parse or cannot be grabbed is a warning.
void register_shortcuts(fw::App& app);

// A press of the Quick Ask shortcut toggles the bar; one of the open shortcut shows the main
// window; a release does nothing. When both are the same combination, Quick Ask wins.
void on_global_shortcut(fw::App& app, const fw::shortcuts::Shortcut& fired, fw::shortcuts::State state,
                        const Hotkeys& hotkeys);

}  // namespace quarn
