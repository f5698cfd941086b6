/*
 * Checks who sent a command line that arrives over the session bus before its arguments are used.
 * A message filter writes the bus-reported sender into the platform data of incoming CommandLine
 * calls; accept() later reads that stamp, looks up the sender's user id and compares it with this
 * process's. guard() must come first, as accept() refuses connections it does not know.
 */
#include "framework/single_instance.h"

#include <unistd.h>

#include <cstring>
#include <mutex>
#include <set>

#include "framework/log.h"

namespace fw::single_instance {

namespace {

// The platform-data key that carries the sender. Whatever a caller puts under it is replaced.
constexpr const char* kSenderKey = "fw-sender";

std::mutex g_mutex;
// guard() holds a reference to each connection in the set, so a freed address cannot be mistaken
// for a guarded one.
std::set<GDBusConnection*> g_guarded;

bool guarded(GDBusConnection* bus) {
  std::lock_guard lk(g_mutex);
  return g_guarded.count(bus) > 0;
}

// Runs on GDBus's worker thread for every incoming message, before GApplication sees it.
GDBusMessage* stamp_sender(GDBusConnection*, GDBusMessage* msg, gboolean incoming, gpointer) {
  // The filter owns one reference to msg: returning msg passes it on, and the other exits must
  // release it.
  if (!incoming || g_dbus_message_get_message_type(msg) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return msg;
  const char* iface = g_dbus_message_get_interface(msg);
  const char* member = g_dbus_message_get_member(msg);
  if (!iface || !member || std::strcmp(iface, "org.gtk.Application") != 0 || std::strcmp(member, "CommandLine") != 0)
    return msg;
  GVariant* body = g_dbus_message_get_body(msg);
  const char* sender = g_dbus_message_get_sender(msg);
  // GDBus refuses a body of another type before it reaches the application, so it can pass.
  if (!body || !sender || !g_variant_is_of_type(body, G_VARIANT_TYPE("(oaaya{sv})"))) return msg;

  // A received message may be locked against changes, so the body is replaced in a copy.
  GError* err = nullptr;
  GDBusMessage* copy = g_dbus_message_copy(msg, &err);
  if (!copy) {
    g_clear_error(&err);
    g_object_unref(msg);
    return nullptr;  // unstamped would be refused anyway; drop it here
  }
  GVariant* path = g_variant_get_child_value(body, 0);
  GVariant* args = g_variant_get_child_value(body, 1);
  GVariant* data = g_variant_get_child_value(body, 2);
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  GVariantIter it;
  g_variant_iter_init(&it, data);
  const char* key;
  GVariant* value;
  while (g_variant_iter_next(&it, "{&sv}", &key, &value)) {
    // A caller's own entry is left out, so the later lookup finds just one: a "fw-sender" naming
    // ":1.5" but sent by ":1.9" ends up as ":1.9".
    if (std::strcmp(key, kSenderKey) != 0) g_variant_builder_add(&b, "{sv}", key, value);
    g_variant_unref(value);
  }
  g_variant_builder_add(&b, "{sv}", kSenderKey, g_variant_new_string(sender));
  GVariant* children[] = {path, args, g_variant_builder_end(&b)};
  // The tuple takes its own references to path and args, so ours are dropped below; the builder's
  // floating result becomes the tuple's and needs no release.
  g_dbus_message_set_body(copy, g_variant_new_tuple(children, 3));
  g_variant_unref(path);
  g_variant_unref(args);
  g_variant_unref(data);
  g_object_unref(msg);
  return copy;
}

std::optional<std::string> stamped_sender(GApplicationCommandLine* cl) {
  GVariant* data = g_application_command_line_get_platform_data(cl);
  if (!data) return std::nullopt;
  std::optional<std::string> out;
  if (GVariant* v = g_variant_lookup_value(data, kSenderKey, G_VARIANT_TYPE_STRING)) {
    out = g_variant_get_string(v, nullptr);
    g_variant_unref(v);
  }
  g_variant_unref(data);
  return out;
}

}  // namespace

void guard(GDBusConnection* bus) {
  std::lock_guard lk(g_mutex);
  if (!g_guarded.insert(bus).second) return;
  g_object_ref(bus);  // kept for the life of the process, as GApplication keeps it
  g_dbus_connection_add_filter(bus, stamp_sender, nullptr, nullptr);
}

bool guard_session_bus() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  guard(bus);
  g_object_unref(bus);
  return true;
}

std::optional<unsigned> bus_peer_uid(GDBusConnection* bus, const std::string& name) {
  GError* err = nullptr;
  // Blocks for up to 5000 ms. GIO checks the reply against "(u)", so the read below cannot meet
  // another type; a timeout or error gives nothing.
  GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                            "GetConnectionUnixUser", g_variant_new("(s)", name.c_str()),
                                            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
  if (!r) {
    g_clear_error(&err);
    return std::nullopt;
  }
  guint32 uid = 0;
  g_variant_get(r, "(u)", &uid);
  g_variant_unref(r);
  return uid;
}

std::optional<Start> accept(GApplication* app, GApplicationCommandLine* cl, const UidLookup& lookup) {
  auto log = fw::log::target("quarn_desktop_lib");
  GDBusConnection* bus = g_application_get_dbus_connection(app);
  auto sender = stamped_sender(cl);
  // Without the filter a caller could have written the stamp itself, so a stamp on an unguarded
  // connection counts for nothing.
  if (!bus || !guarded(bus) || !sender) {
    log->warn("refused a command line handed over without a known sender");
    return std::nullopt;
  }
  auto uid = lookup(bus, *sender);
  // An unknown user id is refused like a foreign one.
  if (!uid || *uid != static_cast<unsigned>(getuid())) {
    log->warn("refused a command line handed over by another user");
    return std::nullopt;
  }
  Start s;
  int argc = 0;
  gchar** argv = g_application_command_line_get_arguments(cl, &argc);
  for (int i = 0; i < argc; ++i) s.args.emplace_back(argv[i]);
  g_strfreev(argv);
  if (const gchar* cwd = g_application_command_line_get_cwd(cl)) s.cwd = cwd;
  return s;
}

}  // namespace fw::single_instance
