/*
 * Shows one status-notifier icon on the session bus and keeps it up to date. create() checks for a
 * host, exports the menu and the item object, takes a bus name and registers it with the watcher;
 * the icon enters the shared map last, under g_mutex. From then on GDBus calls get_property and
 * method_call with the Icon as user data, and both read its opts. apply() hands changes to the UI
 * thread, where tickets decide which are still current; opts is altered there and the host is told
 * by signal or by a new menu root.
 */
#include "framework/tray.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <libdbusmenu-glib/client.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "framework/runtime.h"

namespace fw::tray {

namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
// Used twice: the dbusmenu server exports the menu here, and the Menu property tells the host to
// look here. The two must stay the same.
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kItemIface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

// GDBus checks incoming calls against this description, so method_call and get_property are
// reached only for members declared here. A property added here also needs a branch in
// get_property.
constexpr const char* kIntrospection = R"xml(<node>
 <interface name="org.kde.StatusNotifierItem">
  <property name="Category" type="s" access="read"/>
  <property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="WindowId" type="i" access="read"/>
  <property name="IconName" type="s" access="read"/>
  <property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
  <property name="ItemIsMenu" type="b" access="read"/>
  <property name="Menu" type="o" access="read"/>
  <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
  <signal name="NewIcon"/>
  <signal name="NewToolTip"/>
  <signal name="NewTitle"/>
  <signal name="NewStatus"><arg name="status" type="s"/></signal>
 </interface>
</node>)xml";

// Everything one icon owns on the bus. There is no destructor, so create() releases the handles by
// hand when it fails. GDBus and the menu items hold a plain pointer to this struct; it must stay
// at its address while they can call back.
struct Icon {
  IconOptions opts;  // icon, tooltip and menu hold the current state
  // Starts at 1 because take_ticket() returns 0 for an unknown id. It is atomic since tickets are
  // drawn on other threads without g_mutex.
  std::atomic<std::uint64_t> next_ticket{1};
  std::uint64_t applied = 0;  // UI thread
  GDBusConnection* bus = nullptr;
  guint object_id = 0;
  guint name_id = 0;
  std::string bus_name;
  DbusmenuServer* menu_server = nullptr;
};

// Guards the map only, not the icons in it; their changing state belongs to the UI thread.
std::mutex g_mutex;
std::map<std::string, std::shared_ptr<Icon>>& icons() {
  static std::map<std::string, std::shared_ptr<Icon>> m;
  return m;
}

// Returns a shared pointer, so the caller can go on using the icon after the lock is released. It
// takes g_mutex itself and must not be called with that mutex held.
std::shared_ptr<Icon> find(const std::string& id) {
  std::lock_guard lk(g_mutex);
  auto it = icons().find(id);
  return it == icons().end() ? nullptr : it->second;
}

// The protocol's pixmap: ARGB32 in network byte order.
GVariant* pixmap(const Image& img) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a(iiay)"));
  // An image without pixels, or one whose byte count does not fit its size, gives an empty array
  // instead of a read past the end. A 2 x 2 image needs exactly 16 bytes.
  if (img.width && img.height && img.rgba.size() == std::size_t(img.width) * img.height * 4) {
    std::vector<std::uint8_t> argb(img.rgba.size());
    // Alpha moves from last to first: the RGBA bytes 10 20 30 FF become FF 10 20 30. Writing
    // single bytes gives the same order on any processor.
    for (std::size_t i = 0; i < img.rgba.size(); i += 4) {
      argb[i] = img.rgba[i + 3];
      argb[i + 1] = img.rgba[i];
      argb[i + 2] = img.rgba[i + 1];
      argb[i + 3] = img.rgba[i + 2];
    }
    // The bytes are copied into the variant, so argb may go out of scope; the builder then takes
    // over the floating variant through the @ in its format.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    g_variant_builder_add(&b, "(ii@ay)", gint(img.width), gint(img.height), bytes);
  }
  return g_variant_builder_end(&b);
}

// Runs when the host reports a chosen entry. The id was attached to the item by set_menu(), and an
// icon without an on_menu handler ignores the choice.
void item_activated(DbusmenuMenuitem* item, guint, gpointer data) {
  auto* icon = static_cast<Icon*>(data);
  auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "fw-item-id"));
  if (id && icon->opts.on_menu) icon->opts.on_menu(id);
}

// Builds a whole new tree and swaps it in as the root instead of editing the old one. Used for the
// first menu in create() and for later ones in apply().
void set_menu(Icon& icon, const Menu& menu) {
  DbusmenuMenuitem* root = dbusmenu_menuitem_new();
  for (const auto& m : menu) {
    DbusmenuMenuitem* item = dbusmenu_menuitem_new();
    if (m.separator) {
      dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TYPE, DBUSMENU_CLIENT_TYPES_SEPARATOR);
    } else {
      dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, m.label.c_str());
      dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED, m.enabled);
      // The item owns this copy of the id and frees it with g_free, so the id stays valid after
      // the Menu it came from is gone.
      g_object_set_data_full(G_OBJECT(item), "fw-item-id", g_strdup(m.id.c_str()), g_free);
      g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(item_activated), &icon);
    }
    dbusmenu_menuitem_child_append(root, item);
    // The root holds its own reference to the child; this gives up ours, so the item goes away
    // with its tree.
    g_object_unref(item);
  }
  dbusmenu_server_set_root(icon.menu_server, root);
  g_object_unref(root);
  icon.opts.menu = menu;
}

// A null destination broadcasts the signal to whoever listens. The error is not collected: a lost
// signal does not undo the change already made in opts.
void emit(Icon& icon, const char* signal, GVariant* params = nullptr) {
  g_dbus_connection_emit_signal(icon.bus, nullptr, kItemPath, kItemIface, signal, params, nullptr);
}

// GDBus calls this in the main context of the thread that registered the object, which is the UI
// thread. That is also where apply() writes opts, hence no lock.
GVariant* get_property(GDBusConnection*, const char*, const char*, const char*, const char* name, GError**,
                       gpointer data) {
  auto& icon = *static_cast<Icon*>(data);
  std::string p = name;
  if (p == "Category") return g_variant_new_string("ApplicationStatus");
  if (p == "Id") return g_variant_new_string(icon.opts.id.c_str());
  if (p == "Title") return g_variant_new_string(icon.opts.title.c_str());
  if (p == "Status") return g_variant_new_string("Active");
  if (p == "WindowId") return g_variant_new_int32(0);
  if (p == "IconName") return g_variant_new_string("");
  if (p == "IconPixmap") return pixmap(icon.opts.icon);
  if (p == "ToolTip") {
    GVariantBuilder none;
    g_variant_builder_init(&none, G_VARIANT_TYPE("a(iiay)"));
    // g_variant_new consumes the builder, so the empty pixmap list needs no clearing. The text
    // goes in the third field, the tooltip's title.
    return g_variant_new("(sa(iiay)ss)", "", &none, icon.opts.tooltip.c_str(), "");
  }
  if (p == "ItemIsMenu") return g_variant_new_boolean(icon.opts.menu_on_left_click);
  if (p == "Menu") return g_variant_new_object_path(kMenuPath);
  return nullptr;
}

void method_call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant*,
                 GDBusMethodInvocation* inv, gpointer data) {
  auto& icon = *static_cast<Icon*>(data);
  std::string m = method;
  // None of the declared methods returns a value, so the reply is empty. It is sent before
  // on_click runs, so the caller does not wait for the handler. This call also takes over the
  // invocation, and inv must not be used afterwards.
  g_dbus_method_invocation_return_value(inv, nullptr);
  // The host reports a finished click: Activate for the primary button, SecondaryActivate for
  // the middle one; ContextMenu is the host opening the exported menu itself.
  if (!icon.opts.on_click) return;
  if (m == "Activate") icon.opts.on_click({MouseButton::Left, ButtonState::Up});
  else if (m == "SecondaryActivate") icon.opts.on_click({MouseButton::Middle, ButtonState::Up});
}

// No setter: the properties are all declared read-only.
const GDBusInterfaceVTable kVTable = {method_call, get_property, nullptr, {}};

// True when a watcher runs and reports a host that shows icons.
bool host_present(GDBusConnection* bus) {
  // A missing watcher, an error reply or no answer within 3 seconds counts as no host. The
  // no-auto-start flag keeps the question itself from launching a watcher.
  GError* err = nullptr;
  GVariant* r = g_dbus_connection_call_sync(
      bus, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, 3000, nullptr, &err);
  if (!r) {
    if (err) g_error_free(err);
    return false;
  }
  GVariant* v = nullptr;
  g_variant_get(r, "(v)", &v);
  bool present = g_variant_is_of_type(v, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(v);
  g_variant_unref(v);
  g_variant_unref(r);
  return present;
}

// Takes ownership of err; the message is copied before the error that holds it is freed.
std::string take_error(GError* err, const char* fallback) {
  std::string text = err ? err->message : fallback;
  if (err) g_error_free(err);
  return text;
}

}  // namespace

std::expected<Image, std::string> decode_png(std::span<const std::uint8_t> png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return std::unexpected(std::string("no PNG decoder"));
  GError* err = nullptr;
  bool ok = gdk_pixbuf_loader_write(loader, png.data(), png.size(), &err) && gdk_pixbuf_loader_close(loader, &err);
  // The loader has to be closed before its last reference goes. Passing null here leaves err with
  // the text of the first failure.
  if (!ok) {
    gdk_pixbuf_loader_close(loader, nullptr);
    g_object_unref(loader);
    return std::unexpected(take_error(err, "the image cannot be decoded"));
  }
  // This pixbuf belongs to the loader and is not released separately, unlike the copy made below.
  GdkPixbuf* pb = gdk_pixbuf_loader_get_pixbuf(loader);
  if (!pb) {
    g_object_unref(loader);
    return std::unexpected(std::string("the image cannot be decoded"));
  }
  // Gives four channels whether or not the PNG had alpha. FALSE means that no colour is turned
  // transparent.
  GdkPixbuf* rgba = gdk_pixbuf_add_alpha(pb, FALSE, 0, 0, 0);
  Image img;
  img.width = gdk_pixbuf_get_width(rgba);
  img.height = gdk_pixbuf_get_height(rgba);
  // Rows in the pixbuf may be padded, while Image packs them tightly. The loop therefore steps by
  // stride in the source but by width * 4 in the target: a 3-pixel row copies 12 bytes, whatever
  // the stride.
  const int stride = gdk_pixbuf_get_rowstride(rgba);
  const guint8* px = gdk_pixbuf_read_pixels(rgba);
  img.rgba.resize(std::size_t(img.width) * img.height * 4);
  for (std::uint32_t y = 0; y < img.height; ++y)
    std::memcpy(img.rgba.data() + std::size_t(y) * img.width * 4, px + std::size_t(y) * stride, img.width * 4);
  g_object_unref(rgba);
  g_object_unref(loader);
  return img;
}

std::expected<void, std::string> create(IconOptions options) {
  if (find(options.id)) return std::unexpected("a tray icon \"" + options.id + "\" exists already");
  {
    // The lock covers just this look at the map, not the bus calls below, which can block for
    // seconds and would hold up find() on other threads.
    std::lock_guard lk(g_mutex);
    if (!icons().empty()) return std::unexpected(std::string("only one tray icon is supported"));
  }
  GError* err = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (!bus) return std::unexpected(take_error(err, "no session bus"));
  if (!host_present(bus)) {
    g_object_unref(bus);
    throw NoHost();
  }

  auto icon = std::make_shared<Icon>();
  // Taken out before options is moved; set_menu() puts it back into opts once the menu is
  // exported.
  Menu menu = std::move(options.menu);
  icon->opts = std::move(options);
  icon->bus = bus;
  icon->menu_server = dbusmenu_server_new(kMenuPath);
  set_menu(*icon, menu);

  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  // The raw pointer adds no reference. On success the shared pointer stored in the map keeps the
  // icon alive for these callbacks.
  icon->object_id = g_dbus_connection_register_object(bus, kItemPath, node->interfaces[0], &kVTable, icon.get(),
                                                      nullptr, &err);
  if (!icon->object_id) {
    g_object_unref(icon->menu_server);
    g_object_unref(bus);
    return std::unexpected(take_error(err, "the tray icon cannot be exported"));
  }
  static std::atomic<int> counter{0};
  // For process 4242 the first name ends in -4242-1. The counter also advances on an attempt that
  // later fails, so a retry uses a fresh name.
  icon->bus_name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
  icon->name_id = g_bus_own_name_on_connection(bus, icon->bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE, nullptr,
                                               nullptr, nullptr, nullptr);
  // Comes after the object and the name are set up, because a host may read the properties as soon
  // as it hears of the item.
  GVariant* r = g_dbus_connection_call_sync(bus, kWatcherName, kWatcherPath, kWatcherName,
                                            "RegisterStatusNotifierItem", g_variant_new("(s)", icon->bus_name.c_str()),
                                            nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 3000, nullptr, &err);
  if (!r) {
    // Undone before the local shared pointer dies, so GDBus no longer holds a pointer to a freed
    // icon.
    g_dbus_connection_unregister_object(bus, icon->object_id);
    g_bus_unown_name(icon->name_id);
    g_object_unref(icon->menu_server);
    g_object_unref(bus);
    return std::unexpected(take_error(err, "the tray icon cannot be registered"));
  }
  g_variant_unref(r);
  // Entered last, so exists() and apply() see only an icon whose registration succeeded.
  std::lock_guard lk(g_mutex);
  icons()[icon->opts.id] = icon;
  return {};
}

bool exists(const std::string& id) { return find(id) != nullptr; }

std::uint64_t take_ticket(const std::string& id) {
  auto icon = find(id);
  return icon ? icon->next_ticket.fetch_add(1) : 0;
}

bool apply(const std::string& id, std::uint64_t ticket, Update update) {
  auto icon = find(id);
  if (!icon) return false;
  // The lambda holds a shared pointer and owns the update, so neither depends on the caller still
  // being around when the UI thread gets to it.
  fw::run_on_ui([icon, ticket, update = std::move(update)]() mutable {
    // If ticket 5 ran first, ticket 4 is dropped here; an equal ticket still passes, so one ticket
    // may serve several updates.
    if (ticket < icon->applied) return;  // a newer state is showing already
    icon->applied = ticket;
    // NewIcon carries no image. The host answers by reading IconPixmap, which get_property builds
    // from opts, so the new state is stored before the signal.
    if (update.icon) {
      icon->opts.icon = std::move(*update.icon);
      emit(*icon, "NewIcon");
    }
    if (update.tooltip) {
      icon->opts.tooltip = std::move(*update.tooltip);
      emit(*icon, "NewToolTip");
    }
    if (update.menu) set_menu(*icon, *update.menu);
  });
  return true;
}

}  // namespace fw::tray
