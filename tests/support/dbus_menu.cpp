/*
 * Acts as the client of an exported menu: one call fetches the layout and flattens its top level
 * into plain structs, another sends a click by the id found there. On the session bus the calls go
 * through bus_call and keep the main loop turning; with an address they block on a private
 * connection.
 */
#include "support/dbus_menu.h"

#include <gio/gio.h>

#include "support/bus_service.h"

namespace testing_support {

namespace {

GVariant* layout_call(const std::string& service, const std::string& address) {
  // Parent 0 is the root, depth -1 asks for all levels, and the empty name list asks for all
  // properties.
  GVariant* params = g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0));
  if (address.empty()) return bus_call(service, "/MenuBar", "com.canonical.dbusmenu", "GetLayout", params);
  GDBusConnection* conn = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  if (!conn) {
    // No call has consumed the floating parameters here, so they are sunk and released by hand.
    g_variant_unref(g_variant_ref_sink(params));
    return nullptr;
  }
  GVariant* r = g_dbus_connection_call_sync(conn, service.c_str(), "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                                            params, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  g_dbus_connection_close_sync(conn, nullptr, nullptr);
  g_object_unref(conn);
  return r;
}

}  // namespace

std::vector<DbusMenuItem> dbus_menu_items(const std::string& service, const std::string& address) {
  std::vector<DbusMenuItem> out;
  GVariant* r = layout_call(service, address);
  if (!r) return out;
  // The reply is (u(ia{sv}av)): a revision, then the root as id, properties and children.
  GVariant* root = g_variant_get_child_value(r, 1);
  GVariant* children = g_variant_get_child_value(root, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    GVariant* props = g_variant_get_child_value(child, 1);
    DbusMenuItem item;
    g_variant_get_child(child, 0, "i", &item.id);
    const char* type = nullptr;
    const char* label = nullptr;
    // An entry may omit properties at their default, and a failed lookup leaves this untouched.
    // "b" writes a gboolean, wider than a bool, hence the separate variable.
    gboolean enabled = TRUE;
    item.separator = g_variant_lookup(props, "type", "&s", &type) && std::string(type) == "separator";
    if (g_variant_lookup(props, "label", "&s", &label)) item.label = label;
    g_variant_lookup(props, "enabled", "b", &enabled);
    item.enabled = enabled;
    out.push_back(std::move(item));
    g_variant_unref(props);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(root);
  g_variant_unref(r);
  return out;
}

bool dbus_menu_click(const std::string& service, int id) {
  GVariant* r = bus_call(service, "/MenuBar", "com.canonical.dbusmenu", "Event",
                         g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
  if (!r) return false;
  g_variant_unref(r);
  return true;
}

}  // namespace testing_support
