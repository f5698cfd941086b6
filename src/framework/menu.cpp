/*
 * Builds GTK menu bars from a menu description and reads built bars back. build_bar walks the
 * submenus and makes each entry with own_item or builtin_item; both hang a heap record on the
 * widget and hand the same pointer to the "activate" handler, so the record lives as long as the
 * item. Accelerator text passes through parse_accelerator, which cuts it at plus signs and
 * resolves the pieces with modifier and key_named. describe_bar and find_item look only at the
 * widgets, not at the description. build_bar does not call check, so a caller that wants bad menus
 * refused runs check first.
 */
#include "framework/menu.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "framework/app.h"
#include "util/ascii.h"

namespace fw::menu {

namespace {

// Matches lower-case names only; parse_accelerator lowers each part before it asks.
std::optional<unsigned> modifier(const std::string& name) {
  if (name == "cmdorctrl" || name == "commandorcontrol" || name == "ctrl" || name == "control")
    return GDK_CONTROL_MASK;
  if (name == "shift") return GDK_SHIFT_MASK;
  if (name == "alt" || name == "option") return GDK_MOD1_MASK;
  // The command key's place on this platform.
  if (name == "super" || name == "cmd" || name == "command" || name == "meta") return GDK_SUPER_MASK;
  return std::nullopt;
}

// Expects lower case, as modifier does. An empty name matches none of the forms below and gives
// nothing.
std::optional<unsigned> key_named(const std::string& name) {
  if (name.size() == 1) {
    unsigned char c = static_cast<unsigned char>(name[0]);
    // Only visible ASCII counts as a one-character key. A literal blank is refused, so the space
    // bar has to be written "space".
    if (c <= 0x20 || c >= 0x7f) return std::nullopt;
    return gdk_keyval_to_lower(gdk_unicode_to_keyval(c));
  }
  // A lone "f" was taken as a letter above, so at least one digit follows here, and at most two:
  // stoi can neither throw nor overflow.
  if (name.size() <= 3 && name[0] == 'f' &&
      std::all_of(name.begin() + 1, name.end(), [](unsigned char c) { return std::isdigit(c); })) {
    int n = std::stoi(name.substr(1));
    // GDK numbers the function keys in sequence: "f12" gives n = 12 and GDK_KEY_F1 + 11. "f0",
    // "f05" and "f25" are refused.
    if (n >= 1 && n <= 24 && name[1] != '0') return GDK_KEY_F1 + unsigned(n - 1);
    return std::nullopt;
  }
  static const std::array<std::pair<const char*, unsigned>, 24> names = {{
      {"space", GDK_KEY_space},         {"enter", GDK_KEY_Return},     {"return", GDK_KEY_Return},
      {"tab", GDK_KEY_Tab},             {"escape", GDK_KEY_Escape},    {"esc", GDK_KEY_Escape},
      {"backspace", GDK_KEY_BackSpace}, {"delete", GDK_KEY_Delete},    {"del", GDK_KEY_Delete},
      {"insert", GDK_KEY_Insert},       {"home", GDK_KEY_Home},        {"end", GDK_KEY_End},
      {"pageup", GDK_KEY_Page_Up},      {"pagedown", GDK_KEY_Page_Down}, {"up", GDK_KEY_Up},
      {"down", GDK_KEY_Down},           {"left", GDK_KEY_Left},        {"right", GDK_KEY_Right},
      {"plus", GDK_KEY_plus},           {"minus", GDK_KEY_minus},      {"comma", GDK_KEY_comma},
      {"period", GDK_KEY_period},       {"equal", GDK_KEY_equal},      {"slash", GDK_KEY_slash},
  }};
  for (auto [n, k] : names)
    if (name == n) return k;
  return std::nullopt;
}

// The editing command a ready-made edit item runs in the window's page.
const char* editing_command(Builtin kind) {
  switch (kind) {
    case Builtin::Undo: return WEBKIT_EDITING_COMMAND_UNDO;
    case Builtin::Redo: return WEBKIT_EDITING_COMMAND_REDO;
    case Builtin::Cut: return WEBKIT_EDITING_COMMAND_CUT;
    case Builtin::Copy: return WEBKIT_EDITING_COMMAND_COPY;
    case Builtin::Paste: return WEBKIT_EDITING_COMMAND_PASTE;
    case Builtin::SelectAll: return WEBKIT_EDITING_COMMAND_SELECT_ALL;
    default: return nullptr;
  }
}

// What a ready-made item needs when it fires. The window and view are bare pointers with no
// reference taken, so they have to outlive the item's use.
struct BuiltinTarget {
  Builtin kind;
  GtkWindow* window;
  WebKitWebView* view;
  std::function<void()> hide;
};

// Editing kinds are tried first and go to the page; what is left acts on the window or calls hide.
void run_builtin(const BuiltinTarget& t) {
  if (const char* cmd = editing_command(t.kind)) {
    webkit_web_view_execute_editing_command(t.view, cmd);
    return;
  }
  switch (t.kind) {
    case Builtin::Hide: t.hide(); return;
    // A close request, as the window manager's close button makes: the handlers decide.
    case Builtin::CloseWindow: gtk_window_close(t.window); return;
    case Builtin::Minimize: gtk_window_iconify(t.window); return;
    case Builtin::Maximize: gtk_window_maximize(t.window); return;
    default: return;  // About carries no about box; the others are greyed out
  }
}

// Gives value to the item: GObject runs the deleter when the item is finalized or the key is set
// again. T must be the type that was allocated, because the deleter casts back from an untyped
// pointer.
template <class T>
void attach_owned(GtkWidget* item, const char* key, T* value) {
  g_object_set_data_full(G_OBJECT(item), key, value, [](gpointer p) { delete static_cast<T*>(p); });
}

GtkWidget* own_item(const Entry& e, GtkAccelGroup* group, const std::function<void(const std::string&)>& on_item) {
  GtkWidget* item = gtk_menu_item_new_with_label(e.label.c_str());
  gtk_widget_set_sensitive(item, e.enabled);
  if (e.accelerator) {
    // Text that does not parse leaves the item without a key; it can still be chosen from the
    // menu.
    if (auto acc = parse_accelerator(*e.accelerator))
      gtk_widget_add_accelerator(item, "activate", group, acc->key, GdkModifierType(acc->mods), GTK_ACCEL_VISIBLE);
  }
  using Fired = std::pair<std::string, std::function<void(const std::string&)>>;
  // The id and the callback are copied, so the item does not depend on the Menu it was built from.
  auto* fired = new Fired(e.id, on_item);
  attach_owned(item, "fw-menu-item", fired);
  g_signal_connect(item, "activate", as_callback(+[](GtkMenuItem*, gpointer p) {
                     auto* f = static_cast<Fired*>(p);
                     if (f->second) f->second(f->first);
                   }),
                   fired);
  return item;
}

GtkWidget* builtin_item(const Entry& e, const WebWindow& window, GtkAccelGroup* group, const std::function<void()>& on_hide) {
  if (e.builtin == Builtin::Separator) return gtk_separator_menu_item_new();
  std::string label = e.label.empty() ? builtin_label(e.builtin) : e.label;
  GtkWidget* item = gtk_menu_item_new_with_label(label.c_str());
  // Sensitivity comes from builtin_available alone; the entry's enabled flag is not consulted for
  // ready-made items.
  gtk_widget_set_sensitive(item, builtin_available(e.builtin));
  if (auto acc = builtin_accelerator(e.builtin)) {
    if (editing_command(e.builtin)) {
      // Shown only: the page gets the keystroke itself, which does the same as the item.
      if (auto* al = GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(item))))
        gtk_accel_label_set_accel(al, acc->key, GdkModifierType(acc->mods));
    } else {
      // Of the kinds with an accelerator, only CloseWindow and Minimize get here. They have no
      // editing command, so the window's accelerator group must fire them.
      gtk_widget_add_accelerator(item, "activate", group, acc->key, GdkModifierType(acc->mods), GTK_ACCEL_VISIBLE);
    }
  }
  auto* target = new BuiltinTarget{e.builtin, window.gtk(), window.view(), on_hide};
  attach_owned(item, "fw-menu-builtin", target);
  g_signal_connect(item, "activate", as_callback(+[](GtkMenuItem*, gpointer p) {
                     run_builtin(*static_cast<BuiltinTarget*>(p));
                   }),
                   target);
  return item;
}

// Copies the child pointers out and frees just the list cells. The widgets still belong to the
// container. A null container, such as the submenu of an item that has none, gives an empty
// result.
std::vector<GtkWidget*> children(GtkWidget* container) {
  std::vector<GtkWidget*> out;
  if (!container || !GTK_IS_CONTAINER(container)) return out;
  GList* list = gtk_container_get_children(GTK_CONTAINER(container));
  for (GList* l = list; l; l = l->next) out.push_back(GTK_WIDGET(l->data));
  g_list_free(list);
  return out;
}

// The accelerator an item would fire on, or merely shows.
std::string accelerator_text(GtkWidget* item) {
  guint key = 0;
  GdkModifierType mods{};
  // A key added with gtk_widget_add_accelerator is reachable through its closure: the closure
  // leads to its group, and the group is searched for the entry with that same closure. The first
  // key found ends the loop.
  GList* closures = gtk_widget_list_accel_closures(item);
  for (GList* l = closures; l && !key; l = l->next) {
    auto* closure = static_cast<GClosure*>(l->data);
    GtkAccelGroup* group = gtk_accel_group_from_accel_closure(closure);
    if (!group) continue;
    GtkAccelKey* k = gtk_accel_group_find(
        group, +[](GtkAccelKey*, GClosure* c, gpointer data) -> gboolean { return c == data; }, closure);
    if (k) key = k->accel_key, mods = k->accel_mods;
  }
  g_list_free(closures);
  // Editing items have no closure, since builtin_item only sets the key on their label; without
  // this fallback they would read as having no accelerator.
  if (!key) {
    if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(item)); child && GTK_IS_ACCEL_LABEL(child))
      gtk_accel_label_get_accel(GTK_ACCEL_LABEL(child), &key, &mods);
  }
  if (!key) return {};
  gchar* text = gtk_accelerator_get_label(key, mods);
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

}  // namespace

Entry Entry::item(std::string id, std::string label, std::optional<std::string> accelerator) {
  Entry e;
  e.kind = Kind::Item;
  e.id = std::move(id);
  e.label = std::move(label);
  e.accelerator = std::move(accelerator);
  return e;
}

// An empty label is kept as it is; builtin_item puts the default in when the bar is built.
Entry Entry::ready_made(Builtin kind, std::string label) {
  Entry e;
  e.kind = Kind::Builtin;
  e.builtin = kind;
  e.label = std::move(label);
  return e;
}

// The last part is the key and the ones before it are modifiers. "Ctrl+Shift+O" splits into
// "Ctrl", "Shift" and "O", giving GDK_KEY_o with the control and shift masks. "Ctrl+" yields the
// single part "Ctrl", which is no key, so the result is none.
std::optional<Accelerator> parse_accelerator(std::string_view text) {
  std::vector<std::string> parts;
  std::string_view rest = text;
  while (!rest.empty()) {
    auto plus = rest.find('+');
    if (plus == std::string_view::npos) {
      parts.emplace_back(rest);
      break;
    }
    // "Ctrl++": the key is the plus sign itself.
    if (plus == 0) {
      // In "Ctrl++" the first plus ends "Ctrl" and the remaining "+" lands here as the key. A
      // further plus would be a separator and is dropped with it.
      parts.emplace_back("+");
      rest.remove_prefix(1);
      if (!rest.empty() && rest[0] == '+') rest.remove_prefix(1);
      continue;
    }
    parts.emplace_back(rest.substr(0, plus));
    rest.remove_prefix(plus + 1);
  }
  if (parts.empty()) return std::nullopt;
  Accelerator acc;
  // One unknown modifier rejects the whole text: "Ctrl+K+O" fails at "K". A lone key such as "F4"
  // skips the loop and has no modifiers, and naming a modifier twice changes nothing.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    auto m = modifier(quarn::util::lower_ascii(parts[i]));
    if (!m) return std::nullopt;
    acc.mods |= *m;
  }
  auto key = key_named(quarn::util::lower_ascii(parts.back()));
  if (!key || *key == 0) return std::nullopt;
  acc.key = *key;
  return acc;
}

// Letters are lower-case keyvals with Shift kept in the mask, the same form parse_accelerator
// returns: "Ctrl+Shift+Z" parses to a value equal to the one for Redo.
std::optional<Accelerator> builtin_accelerator(Builtin kind) {
  auto ctrl = [](unsigned key, unsigned more = 0) { return Accelerator{key, GDK_CONTROL_MASK | more}; };
  switch (kind) {
    case Builtin::Undo: return ctrl(GDK_KEY_z);
    case Builtin::Redo: return ctrl(GDK_KEY_z, GDK_SHIFT_MASK);
    case Builtin::Cut: return ctrl(GDK_KEY_x);
    case Builtin::Copy: return ctrl(GDK_KEY_c);
    case Builtin::Paste: return ctrl(GDK_KEY_v);
    case Builtin::SelectAll: return ctrl(GDK_KEY_a);
    case Builtin::CloseWindow: return ctrl(GDK_KEY_w);
    case Builtin::Minimize: return ctrl(GDK_KEY_m);
    default: return std::nullopt;
  }
}

// The switch has no default, so a compiler that checks enum switches can point out a kind without
// a label. The final return is reached only by a value outside the enum.
std::string builtin_label(Builtin kind) {
  switch (kind) {
    case Builtin::Separator: return {};
    case Builtin::About: return "About";
    case Builtin::Services: return "Services";
    case Builtin::Hide: return "Hide";
    case Builtin::HideOthers: return "Hide Others";
    case Builtin::CloseWindow: return "Close Window";
    case Builtin::Undo: return "Undo";
    case Builtin::Redo: return "Redo";
    case Builtin::Cut: return "Cut";
    case Builtin::Copy: return "Copy";
    case Builtin::Paste: return "Paste";
    case Builtin::SelectAll: return "Select All";
    case Builtin::FullScreen: return "Toggle Full Screen";
    case Builtin::Minimize: return "Minimize";
    case Builtin::Maximize: return "Maximize";
    case Builtin::BringAllToFront: return "Bring All to Front";
  }
  return {};
}

// The kinds listed as false have no case in run_builtin. Giving one an action also means taking it
// off this list; a newly added kind counts as available until it is listed.
bool builtin_available(Builtin kind) {
  switch (kind) {
    case Builtin::Services:
    case Builtin::HideOthers:
    case Builtin::FullScreen:
    case Builtin::BringAllToFront: return false;
    default: return true;
  }
}

// Stops at the first problem. Ready-made entries are exempt from the id test, and empty submenus,
// repeated ids and items with an empty label all pass.
std::expected<void, std::string> check(const Menu& menu) {
  for (const auto& sub : menu.submenus) {
    if (sub.label.empty()) return std::unexpected("a submenu has no label");
    for (const auto& e : sub.entries)
      if (e.kind == Entry::Kind::Item && e.id.empty())
        return std::unexpected("an item of \"" + sub.label + "\" has no id");
  }
  return {};
}

// The bar comes back with GTK's floating reference, which the container it is added to takes over.
// Each submenu and item is owned by its parent in the same way. Order on screen follows the order
// of the description.
GtkWidget* build_bar(const Menu& menu, const WebWindow& window, GtkAccelGroup* accel_group,
                     std::function<void(const std::string& id)> on_item, std::function<void()> on_hide) {
  GtkWidget* bar = gtk_menu_bar_new();
  for (const auto& sub : menu.submenus) {
    GtkWidget* top = gtk_menu_item_new_with_label(sub.label.c_str());
    gtk_widget_set_sensitive(top, sub.enabled);
    GtkWidget* items = gtk_menu_new();
    for (const auto& e : sub.entries) {
      GtkWidget* item = e.kind == Entry::Kind::Item ? own_item(e, accel_group, on_item)
                                                    : builtin_item(e, window, accel_group, on_hide);
      gtk_menu_shell_append(GTK_MENU_SHELL(items), item);
    }
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), items);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
  }
  // GTK menu widgets start hidden, so this comes last, once the whole tree is in place.
  gtk_widget_show_all(bar);
  return bar;
}

std::vector<ShownSubmenu> describe_bar(GtkWidget* bar) {
  std::vector<ShownSubmenu> out;
  for (GtkWidget* top : children(bar)) {
    ShownSubmenu sub;
    const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(top));
    sub.label = label ? label : "";
    sub.sensitive = gtk_widget_get_sensitive(top);
    for (GtkWidget* item : children(gtk_menu_item_get_submenu(GTK_MENU_ITEM(top)))) {
      ShownEntry e;
      if (GTK_IS_SEPARATOR_MENU_ITEM(item)) {
        e.separator = true;
      } else {
        const char* l = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
        e.label = l ? l : "";
        // This is the item's own flag, not the combined state: an enabled item under a disabled
        // submenu still reads as sensitive.
        e.sensitive = gtk_widget_get_sensitive(item);
        e.accelerator = accelerator_text(item);
      }
      sub.entries.push_back(std::move(e));
    }
    out.push_back(std::move(sub));
  }
  return out;
}

// Labels must match exactly, case included, and the first match wins. If two submenus share a
// label, the second is searched when the first lacks the item. The returned widget still belongs
// to the menu.
GtkWidget* find_item(GtkWidget* bar, std::string_view submenu, std::string_view label) {
  for (GtkWidget* top : children(bar)) {
    const char* l = gtk_menu_item_get_label(GTK_MENU_ITEM(top));
    if (!l || submenu != l) continue;
    for (GtkWidget* item : children(gtk_menu_item_get_submenu(GTK_MENU_ITEM(top)))) {
      if (GTK_IS_SEPARATOR_MENU_ITEM(item)) continue;
      const char* il = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
      if (il && label == il) return item;
    }
  }
  return nullptr;
}

}  // namespace fw::menu
