// A D-Bus service for tests, on its own connection to the session bus and its own thread, so
// that the code under test may call it synchronously from the UI thread. Also a client call
// that spins the UI thread's main loop while it waits, for calling into the code under test.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace testing_support {

class BusService {
 public:
  using MethodFn = std::function<GVariant*(const std::string& sender, const std::string& method, GVariant* params)>;
  using PropertyFn = std::function<GVariant*(const std::string& name)>;

  // Owns `name` and exports the interface described by `xml` at `path`, on the session bus or
  // on the bus at `address` when one is given.
  BusService(std::string name, std::string path, const std::string& xml, MethodFn methods, PropertyFn props,
             std::string address = {});
  ~BusService();
  BusService(const BusService&) = delete;
  BusService& operator=(const BusService&) = delete;

  // Broadcasts a signal of the interface from the service's connection.
  void emit(const std::string& signal, GVariant* params);
  GDBusConnection* connection() const { return conn_; }

 private:
  std::string name_, path_, iface_;
  MethodFn methods_;
  PropertyFn props_;
  GMainContext* ctx_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* conn_ = nullptr;
  std::thread thread_;
};

// Spins the main loop until pred() holds or the time runs out; false on time-out.
bool spin_until(const std::function<bool()>& pred, std::chrono::milliseconds limit = std::chrono::seconds(20));

// Calls a method on the session bus and spins the main loop until the answer; null on error
// (the error text goes to *error when given).
GVariant* bus_call(const std::string& dest, const std::string& path, const std::string& iface,
                   const std::string& method, GVariant* params, std::string* error = nullptr);
// A property through org.freedesktop.DBus.Properties.Get; null on error.
GVariant* bus_get_property(const std::string& dest, const std::string& path, const std::string& iface,
                           const std::string& name);

}  // namespace testing_support
