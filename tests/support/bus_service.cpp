/*
 * Runs a D-Bus object on a thread with its own GLib context and connection, and gives tests the
 * client calls to reach one. The constructor blocks until that thread has exported the object and
 * asked for the name; afterwards the thread's loop hands incoming calls to the two callbacks,
 * which therefore run off the test's thread. The destructor ends the loop and joins before it
 * frees what the thread used. The client calls wait by turning the default main context, so
 * handlers there keep running meanwhile.
 */
#include "support/bus_service.h"

#include <future>
#include <stdexcept>


namespace testing_support {


BusService::BusService(std::string name, std::string path, const std::string& xml, MethodFn methods,
                       PropertyFn props, std::string bus)
    : name_(std::move(name)), path_(std::move(path)), methods_(std::move(methods)), props_(std::move(props)) {
  // Carries the outcome out of the thread, an error text or nothing on success. The thread holds
  // it by reference, so the constructor has to wait for the value before it leaves.
  std::promise<std::string> ready;
  auto started = ready.get_future();
  thread_ = std::thread([this, xml, bus, &ready] {
    ctx_ = g_main_context_new();
    // GDBus delivers an object's calls on the context that is the thread default at registration,
    // so this push has to come first.
    g_main_context_push_thread_default(ctx_);
    loop_ = g_main_loop_new(ctx_, FALSE);
    GError* err = nullptr;
    char* address = bus.empty() ? g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &err) : g_strdup(bus.c_str());
    if (address)
      conn_ = g_dbus_connection_new_for_address_sync(
          address,
          GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                               G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, &err);
    g_free(address);
    if (!conn_) {
      ready.set_value(err ? err->message : "no session bus");
      return;
    }
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml.c_str(), &err);
    iface_ = node->interfaces[0]->name;
    static const GDBusInterfaceVTable table = {
        [](GDBusConnection*, const char* sender, const char*, const char*, const char* method, GVariant* params,
           GDBusMethodInvocation* inv, gpointer self) {
          auto* me = static_cast<BusService*>(self);
          g_dbus_method_invocation_return_value(inv, me->methods_(sender ? sender : "", method, params));
        },
        [](GDBusConnection*, const char*, const char*, const char*, const char* name, GError**,
           gpointer self) -> GVariant* { return static_cast<BusService*>(self)->props_(name); },
        nullptr,
        {}};
    // Exported before the name is requested, so a client that sees the name appear finds the
    // object already there.
    g_dbus_connection_register_object(conn_, path_.c_str(), node->interfaces[0], &table, this, nullptr, &err);
    g_dbus_node_info_unref(node);
    GVariant* r = g_dbus_connection_call_sync(conn_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "RequestName",
                                              g_variant_new("(su)", name_.c_str(), 4u /* do not queue */),
                                              G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &err);
    guint32 code = 0;
    if (r) {
      g_variant_get(r, "(u)", &code);
      g_variant_unref(r);
    }
    // The bus answers 1 when the name is now ours. A name held by another connection gives 3 and a
    // failed call leaves 0, and both are reported as a failure.
    ready.set_value(code == 1 ? "" : "cannot own " + name_);
    g_main_loop_run(loop_);
    g_main_context_pop_thread_default(ctx_);
  });
  std::string failure = started.get();
  if (!failure.empty()) {
    if (loop_) g_main_loop_quit(loop_);
    thread_.join();
    throw std::runtime_error(failure);
  }
}

BusService::~BusService() {
  // Queued as a source on the thread's context, so it takes effect even when the constructor has
  // only just returned and the loop has yet to start.
  g_main_context_invoke(ctx_, [](gpointer l) -> gboolean { g_main_loop_quit(static_cast<GMainLoop*>(l)); return G_SOURCE_REMOVE; }, loop_);
  thread_.join();
  g_dbus_connection_close_sync(conn_, nullptr, nullptr);
  g_object_unref(conn_);
  g_main_loop_unref(loop_);
  g_main_context_unref(ctx_);
}

void BusService::emit(const std::string& signal, GVariant* params) {
  g_dbus_connection_emit_signal(conn_, nullptr, path_.c_str(), iface_.c_str(), signal.c_str(), params, nullptr);
  g_dbus_connection_flush_sync(conn_, nullptr, nullptr);
}

bool spin_until(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the clock, so it is evaluated at least once even with a limit
  // of zero.
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  return true;
}

GVariant* bus_call(const std::string& dest, const std::string& path, const std::string& iface,
                   const std::string& method, GVariant* params, std::string* error) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  struct Result {
    bool done = false;
    GVariant* value = nullptr;
    std::string error;
  } res;
  // The callback writes into res on this stack frame, so the 5000 ms call timeout has to stay
  // below the 20 s that spin_until waits by default.
  g_dbus_connection_call(
      bus, dest.c_str(), path.c_str(), iface.c_str(), method.c_str(), params, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
      nullptr,
      [](GObject* src, GAsyncResult* ar, gpointer d) {
        auto* r = static_cast<Result*>(d);
        GError* err = nullptr;
        r->value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(src), ar, &err);
        if (err) {
          r->error = err->message;
          g_error_free(err);
        }
        r->done = true;
      },
      &res);
  spin_until([&] { return res.done; });
  g_object_unref(bus);
  if (error) *error = res.error;
  return res.value;
}

GVariant* bus_get_property(const std::string& dest, const std::string& path, const std::string& iface,
                           const std::string& name) {
  GVariant* r = bus_call(dest, path, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", iface.c_str(), name.c_str()));
  if (!r) return nullptr;
  GVariant* v = nullptr;
  // Get wraps the value in a variant. Unpacking it yields a reference of its own, which the caller
  // must release.
  g_variant_get(r, "(v)", &v);
  g_variant_unref(r);
  return v;
}

}  // namespace testing_support
