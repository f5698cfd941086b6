/*
 * Parses shortcut text into a modifier mask and an X key name, and binds such combinations through
 * keybinder. The accelerator string made from them has a fixed modifier order, so it serves as the
 * map key, the source of the id and the text keybinder receives. Each binding carries its own heap
 * copy of the shortcut; a press leads through on_key to the single shared handler. The registry
 * has no lock, so its callers must stay on one thread.
 */
#include "framework/shortcuts.h"

#include <gdk/gdk.h>
#include <keybinder.h>

#include <map>
#include <utility>

#include "util/ascii.h"

namespace fw::shortcuts {

namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::optional<unsigned> modifier(const std::string& name) {
  static const std::map<std::string, unsigned, std::less<>> table = {
      {"control", kControl}, {"ctrl", kControl}, {"commandorcontrol", kControl}, {"cmdorctrl", kControl},
      {"cmdorcontrol", kControl}, {"commandorctrl", kControl}, {"alt", kAlt}, {"option", kAlt},
      {"shift", kShift}, {"super", kSuper}, {"meta", kSuper}, {"command", kSuper}, {"cmd", kSuper},
  };
  auto it = table.find(name);
  return it == table.end() ? std::nullopt : std::optional(it->second);
}

// The X key name of a key token, already in lower case.
std::optional<std::string> key_name(const std::string& name) {
  static const std::map<std::string, std::string, std::less<>> table = {
      {"space", "space"}, {"enter", "Return"}, {"return", "Return"}, {"tab", "Tab"}, {"escape", "Escape"},
      {"esc", "Escape"}, {"backspace", "BackSpace"}, {"delete", "Delete"}, {"del", "Delete"},
      {"insert", "Insert"}, {"home", "Home"}, {"end", "End"}, {"pageup", "Page_Up"}, {"pagedown", "Page_Down"},
      {"up", "Up"}, {"down", "Down"}, {"left", "Left"}, {"right", "Right"}, {"arrowup", "Up"},
      {"arrowdown", "Down"}, {"arrowleft", "Left"}, {"arrowright", "Right"}, {"printscreen", "Print"},
      {"plus", "plus"}, {"minus", "minus"}, {"equal", "equal"}, {"comma", "comma"}, {"period", "period"},
      {"slash", "slash"}, {"backslash", "backslash"}, {"semicolon", "semicolon"}, {"quote", "apostrophe"},
      {"backquote", "grave"}, {"bracketleft", "bracketleft"}, {"bracketright", "bracketright"},
      {"-", "minus"}, {"=", "equal"}, {",", "comma"}, {".", "period"}, {"/", "slash"}, {"\\", "backslash"},
      {";", "semicolon"}, {"'", "apostrophe"}, {"`", "grave"}, {"[", "bracketleft"}, {"]", "bracketright"},
  };
  if (auto it = table.find(name); it != table.end()) return it->second;
  // Matches a prefix followed by exactly one character in the range, so "keya" gives 'a' while
  // "keyab" and "key" give nothing.
  auto ends_in = [&](std::string_view prefix, char lo, char hi) -> std::optional<char> {
    if (name.size() == prefix.size() + 1 && name.starts_with(prefix) && name.back() >= lo && name.back() <= hi)
      return name.back();
    return std::nullopt;
  };
  for (std::string_view prefix : {"", "key"})
    if (auto c = ends_in(prefix, 'a', 'z')) return std::string(1, *c);
  for (std::string_view prefix : {"", "digit"})
    if (auto c = ends_in(prefix, '0', '9')) return std::string(1, *c);
  if (auto c = ends_in("num", '0', '9')) return std::string("KP_") + *c;
  // A lone "f" was already taken as a letter. At most two digits follow, so n cannot overflow:
  // "f12" gives 1, then 1*10+2 = 12.
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f') {
    int n = 0;
    for (std::size_t i = 1; i < name.size(); ++i) {
      if (name[i] < '0' || name[i] > '9') return std::nullopt;
      n = n * 10 + (name[i] - '0');
    }
    // A leading zero is refused, so a function key has one number form: "f5" passes, while "f05",
    // "f0" and "f25" do not.
    if (name[1] != '0' && n >= 1 && n <= 24) return "F" + std::to_string(n);
  }
  return std::nullopt;
}

// 32-bit FNV-1a: XOR first, then multiply, wrapping modulo 2^32. Another order or constant would
// change the shortcut ids.
std::uint32_t fnv1a(std::string_view s) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : s) h = (h ^ c) * 16777619u;
  return h;
}

struct ShortcutRegistry {
  std::function<void(const Shortcut&, State)> handler;
  std::map<std::string, Shortcut> grabbed;  // by accelerator
  bool initialised = false;
};

ShortcutRegistry& shortcut_registry() {
  static ShortcutRegistry r;
  return r;
}

void on_key(const char*, void* data) {
  auto& r = shortcut_registry();
  // Copied: the handler may unregister and so free the bound shortcut.
  Shortcut s = *static_cast<const Shortcut*>(data);
  if (r.handler) r.handler(s, State::Pressed);
}

}  // namespace

std::string Shortcut::accelerator() const {
  std::string out;
  if (modifiers & kShift) out += "<Shift>";
  if (modifiers & kControl) out += "<Ctrl>";
  if (modifiers & kAlt) out += "<Alt>";
  if (modifiers & kSuper) out += "<Super>";
  return out + key;
}

// Reads tokens up to each "+": those before the last must be modifiers, the last must be a key.
// "Shift+Ctrl+K" sets 1, then 1|2 = 3, then key "k", giving "<Shift><Ctrl>k"; "Ctrl+Shift+K" gives
// the same id. A key without modifiers is accepted.
std::optional<Shortcut> parse(std::string_view text) {
  Shortcut s;
  for (;;) {
    auto plus = text.find('+');
    std::string token = quarn::util::lower_ascii(trimmed(text.substr(0, plus)));
    // Covers empty text, a trailing "+" and "Ctrl++"; the plus key has to be written "Plus".
    if (token.empty()) return std::nullopt;
    if (plus == std::string_view::npos) {
      auto key = key_name(token);
      if (!key) return std::nullopt;
      s.key = *key;
      break;
    }
    auto m = modifier(token);
    // Synonyms share one bit, so "Ctrl+Control+K" is refused as a repeat.
    if (!m || (s.modifiers & *m)) return std::nullopt;
    s.modifiers |= *m;
    text.remove_prefix(plus + 1);
  }
  s.id = fnv1a(s.accelerator());
  return s;
}

void set_handler(std::function<void(const Shortcut&, State)> fn) { shortcut_registry().handler = std::move(fn); }

std::expected<void, std::string> register_shortcut(const Shortcut& s) {
  auto& r = shortcut_registry();
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::unexpected("there is no display");
  // Initialised on first use; when unsupported, the flag stays false and a later call checks
  // again.
  if (!r.initialised) {
    if (!keybinder_supported()) return std::unexpected("this display has no global shortcuts");
    keybinder_init();
    r.initialised = true;
  }
  std::string accel = s.accelerator();
  // keybinder would call every handler bound to one combination; one press must act once.
  if (r.grabbed.count(accel)) return std::unexpected("the shortcut is already registered");
  // keybinder owns this copy once the bind succeeds and frees it through the notify when the
  // combination is unbound.
  auto* bound = new Shortcut(s);
  if (!keybinder_bind_full(accel.c_str(), on_key, bound, [](gpointer p) { delete static_cast<Shortcut*>(p); })) {
    delete bound;  // keybinder keeps nothing of a failed binding and never calls the notify
    return std::unexpected("the key combination is taken by another program or does not exist on this keyboard");
  }
  r.grabbed.emplace(std::move(accel), s);
  return {};
}

void unregister_all() {
  auto& r = shortcut_registry();
  // Unbinding must come before clear(), since the map holds the accelerators that name the
  // bindings.
  for (auto& [accel, s] : r.grabbed) keybinder_unbind_all(accel.c_str());
  r.grabbed.clear();
}

}  // namespace fw::shortcuts
