/*
 * Turns two shortcut texts into global hotkeys and sends their presses to the Quick Ask bar or the
 * main window. The handler and the registration each read and parse the texts themselves, so the
 * environment variable must not change between the two calls or the grabbed keys would not match
 * the compared ones.
 */
#include "lib/shortcuts.h"

#include <glib.h>

#include <cstdlib>
#include <utility>

#include "framework/log.h"
#include "windows.h"

namespace quarn {

namespace {

auto shortcuts_log() { return fw::log::target("quarn_desktop_lib"); }

}  // namespace

HotkeyTexts quick_ask_hotkeys() {
  HotkeyTexts t{kDefaultQuickAskHotkey, kOpenHotkey};
  const char* v = std::getenv("QUARN_QUICK_ASK_HOTKEY");
  // An unset, empty, non-UTF-8 or unparsable value leaves the default in place.
  if (v && g_utf8_validate(v, -1, nullptr) && fw::shortcuts::parse(v)) t.quick_ask = v;
  return t;
}

Hotkeys parse_hotkeys(const HotkeyTexts& texts) {
  return {fw::shortcuts::parse(texts.quick_ask), fw::shortcuts::parse(texts.open)};
}

void install_shortcut_handler(fw::App& app) {
  // The parsed pair is stored by value in the handler, while the application is held by reference
  // and must outlive it.
  fw::shortcuts::set_handler([&app, hotkeys = parse_hotkeys(quick_ask_hotkeys())](
                                 const fw::shortcuts::Shortcut& fired, fw::shortcuts::State state) {
    on_global_shortcut(app, fired, state, hotkeys);
  });
}

void register_shortcuts(fw::App&) {
  HotkeyTexts texts = quick_ask_hotkeys();
  // A mistyped variable falls back to the default; say so rather than leave the user guessing.
  if (const char* v = std::getenv("QUARN_QUICK_ASK_HOTKEY"); v && *v && texts.quick_ask != v)
    shortcuts_log()->warn("QUARN_QUICK_ASK_HOTKEY is not a shortcut; using {}", kDefaultQuickAskHotkey);
  Hotkeys hotkeys = parse_hotkeys(texts);
  const std::pair<const char*, const std::optional<fw::shortcuts::Shortcut>&> list[] = {
      {"Quick Ask", hotkeys.quick_ask}, {"open", hotkeys.open}};
  for (const auto& [name, shortcut] : list) {
    if (!shortcut) {
      shortcuts_log()->warn("bad {} shortcut", name);
      continue;
    }
    // A failure is logged and the loop goes on, so a combination that is already taken does not
    // cost the user the other one.
    if (auto registered = fw::shortcuts::register_shortcut(*shortcut); !registered)
      shortcuts_log()->warn("could not register the {} shortcut: {}", name, registered.error());
  }
}

void on_global_shortcut(fw::App& app, const fw::shortcuts::Shortcut& fired, fw::shortcuts::State state,
                        const Hotkeys& hotkeys) {
  if (state != fw::shortcuts::State::Pressed) return;
  if (hotkeys.quick_ask && *hotkeys.quick_ask == fired) {
    toggle_quick_ask(app);
  } else if (hotkeys.open && *hotkeys.open == fired) {
    show_main_window(app);
  }
}

}  // namespace quarn
