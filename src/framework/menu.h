// Window menus: a description of a menu bar (submenus of own items, ready-made items and
// separators) that the application turns into a GTK menu bar on each window that asks for
// one. Own items raise a menu event with their id; ready-made items act on the window that
// shows them and raise nothing.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkAccelGroup GtkAccelGroup;

namespace fw {
class WebWindow;
}

namespace fw::menu {

// The ready-made items. Their labels and accelerators are this layer's defaults unless the
// entry gives a label.
enum class Builtin {
  Separator, About, Services, Hide, HideOthers, CloseWindow, Undo, Redo, Cut, Copy, Paste, SelectAll,
  FullScreen, Minimize, Maximize, BringAllToFront
};

struct Entry {
  enum class Kind { Item, Builtin };
  Kind kind = Kind::Item;
  std::string id;  // own items only
  std::string label;  // empty on a ready-made item: the default label
  bool enabled = true;
  std::optional<std::string> accelerator;  // own items only, in the accelerator syntax below
  Builtin builtin = Builtin::Separator;

  static Entry item(std::string id, std::string label, std::optional<std::string> accelerator = std::nullopt);
  static Entry ready_made(Builtin kind, std::string label = {});
  static Entry separator() { return ready_made(Builtin::Separator); }
};

struct Submenu {
  std::string label;
  bool enabled = true;
  std::vector<Entry> entries;
};

struct Menu {
  std::vector<Submenu> submenus;
};

// A key with its modifiers, as GDK names them.
struct Accelerator {
  unsigned key = 0;
  unsigned mods = 0;
  bool operator==(const Accelerator&) const = default;
};

// "CmdOrCtrl+Shift+O", "Ctrl+,", "Alt+F4": modifiers (CmdOrCtrl, CommandOrControl, Ctrl,
// Control, Shift, Alt, Option, Super, Cmd, Command, Meta) then one key (a character, F1 to
// F24, or a name such as Space, Enter, Tab, Escape, Delete, Up, Plus). Case is ignored.
// None when the text does not parse; such an item simply has no accelerator.
std::optional<Accelerator> parse_accelerator(std::string_view text);

// The accelerator a ready-made item has unless the platform says otherwise.
std::optional<Accelerator> builtin_accelerator(Builtin kind);
std::string builtin_label(Builtin kind);
// Whether a ready-made item does anything here; the others are shown greyed out.
bool builtin_available(Builtin kind);

// A menu that cannot be shown: an empty submenu label or an own item without an id.
std::expected<void, std::string> check(const Menu& menu);

// --- the GTK side (UI thread) ---

// Builds the menu bar for one window. Own items call on_item with their id; their
// accelerators go into accel_group (which the window holds). Ready-made items act on window;
// Hide calls on_hide, which decides.
GtkWidget* build_bar(const Menu& menu, const WebWindow& window, GtkAccelGroup* accel_group,
                     std::function<void(const std::string& id)> on_item, std::function<void()> on_hide);

// What a built bar shows, read back from its widgets: for tests and diagnostics.
struct ShownEntry {
  std::string label;  // empty for a separator
  bool separator = false;
  bool sensitive = true;
  std::string accelerator;  // GTK's label of the key ("Ctrl+Shift+O"), empty when none
};
struct ShownSubmenu {
  std::string label;
  bool sensitive = true;
  std::vector<ShownEntry> entries;
};
std::vector<ShownSubmenu> describe_bar(GtkWidget* bar);

// The bar's item under a submenu label and an item label; null when there is none.
GtkWidget* find_item(GtkWidget* bar, std::string_view submenu, std::string_view label);

}  // namespace fw::menu
