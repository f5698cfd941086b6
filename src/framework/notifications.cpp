/*
 * Sends notifications over D-Bus and routes the user's actions on them to one handler. show files
 * each notification's extra data under the id the server returns; on_signal looks it up when an
 * action arrives and drops it when the notification closes. Both work on one registry guarded by
 * its mutex. The first show or on_action makes the connection and the signal subscription through
 * bus.
 */
#include "framework/notifications.h"

#include <gio/gio.h>

#include "framework/log.h"
#include "framework/runtime.h"

namespace fw::notifications {

namespace {

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kIface = "org.freedesktop.Notifications";

struct Registry {
  std::mutex m;
  std::map<std::uint32_t, nlohmann::json> extras;  // shown and not yet closed
  std::function<void(const ActionEvent&)> handler;
  GDBusConnection* bus = nullptr;
};

Registry& reg() {
  static Registry r;
  return r;
}

void on_signal(GDBusConnection*, const char*, const char*, const char*, const char* signal, GVariant* params,
               gpointer) {
  auto& r = reg();
  std::string name = signal;
  // The type is tested first because g_variant_get requires a matching format. Closures of other
  // programs' notifications arrive too; erasing their unknown ids does nothing.
  if (name == "NotificationClosed" && g_variant_is_of_type(params, G_VARIANT_TYPE("(uu)"))) {
    guint32 id = 0, reason = 0;
    g_variant_get(params, "(uu)", &id, &reason);
    std::lock_guard lk(r.m);
    r.extras.erase(id);
    return;
  }
  if (name != "ActionInvoked" || !g_variant_is_of_type(params, G_VARIANT_TYPE("(us)"))) return;
  guint32 id = 0;
  const char* key = nullptr;
  // "&s" borrows the string from params, so key is not freed; action_id takes a copy.
  g_variant_get(params, "(u&s)", &id, &key);
  ActionEvent ev;
  ev.notification_id = id;
  ev.action_id = std::string(key) == "default" ? kTapAction : key;
  // Copied under the lock but called after it is released, since a handler that calls show or
  // on_action would otherwise lock the same mutex twice.
  std::function<void(const ActionEvent&)> handler;
  {
    std::lock_guard lk(r.m);
    auto it = r.extras.find(id);
    // The bus is shared with other programs: only our own notifications are reported.
    if (it == r.extras.end()) return;
    ev.extra = it->second;
    handler = r.handler;
  }
  if (handler) handler(ev);
}

// The session bus with the signal subscription, made once on the UI thread so that signals
// arrive there. Null when there is no session bus.
GDBusConnection* bus() {
  // The outcome is kept, null included, so a failed first attempt is not repeated.
  static GDBusConnection* conn = fw::call_on_ui([]() -> GDBusConnection* {
    GError* err = nullptr;
    GDBusConnection* c = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (!c) {
      fw::log::target("fw::notifications")->warn("no session bus: {}", err ? err->message : "unknown");
      if (err) g_error_free(err);
      return nullptr;
    }
    g_dbus_connection_signal_subscribe(c, nullptr, kIface, nullptr, kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                       on_signal, nullptr, nullptr);
    return c;
  });
  return conn;
}

}  // namespace

std::expected<std::uint32_t, std::string> show(const Notification& n) {
  GDBusConnection* c = bus();
  if (!c) return std::unexpected(std::string("no session bus"));
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&actions, "s", "default");
  g_variant_builder_add(&actions, "s", "Open");
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  // Consumes both builders. The 0 asks for a new notification rather than a replacement, and -1
  // leaves the expiry to the server.
  GVariant* params = g_variant_new("(susssasa{sv}i)", "Quarn AI", 0u, "", n.title.c_str(),
                                   n.body ? n.body->c_str() : "", &actions, &hints, -1);
  auto& r = reg();
  // Held across the call so that an action on the new id waits until its extra is known.
  std::lock_guard lk(r.m);
  GError* err = nullptr;
  // Takes over the floating params. The 5000 ms limit also bounds how long on_signal can wait for
  // the lock.
  GVariant* reply = g_dbus_connection_call_sync(c, kName, kPath, kIface, "Notify", params, G_VARIANT_TYPE("(u)"),
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
  if (!reply) {
    std::string text = err ? err->message : "notification failed";
    if (err) g_error_free(err);
    return std::unexpected(text);
  }
  guint32 id = 0;
  g_variant_get(reply, "(u)", &id);
  g_variant_unref(reply);
  // Anything but an object is stored as {}, so the handler can rely on getting an object.
  r.extras[id] = n.extra.is_object() ? n.extra : nlohmann::json::object();
  return id;
}

// As in show, bus runs before the lock is taken: it waits for the UI thread, which may itself be
// waiting for the lock in on_signal. An empty handler turns reporting off.
void on_action(std::function<void(const ActionEvent&)> handler) {
  (void)bus();
  auto& r = reg();
  std::lock_guard lk(r.m);
  r.handler = std::move(handler);
}

}  // namespace fw::notifications
