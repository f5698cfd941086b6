/*
 * Plays the StatusNotifierWatcher on a bus: a method callback stores the service name of each item
 * that registers, and a property callback serves that list, the host flag and the protocol
 * version. Both callbacks share the list with the test's reads through items(), so it is touched
 * only under the mutex.
 */
#include "support/sni_watcher.h"

namespace testing_support {

namespace {
constexpr const char* kXml = R"xml(<node>
 <interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
 </interface>
</node>)xml";
}

SniWatcher::SniWatcher(bool host_present, const std::string& address) : host_(host_present) {
  // The callbacks capture this; the service is declared last in the class, so it is destroyed
  // before the list and mutex they use.
  service_ = std::make_unique<BusService>(
      "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", kXml,
      [this](const std::string&, const std::string& method, GVariant* params) -> GVariant* {
        if (method == "RegisterStatusNotifierItem") {
          const char* service = nullptr;
          g_variant_get(params, "(&s)", &service);
          std::lock_guard lk(m_);
          items_.emplace_back(service);
        }
        return nullptr;
      },
      [this](const std::string& name) -> GVariant* {
        if (name == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(host_);
        if (name == "ProtocolVersion") return g_variant_new_int32(0);
        // Whatever other property is asked for gets the list of items.
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
        std::lock_guard lk(m_);
        for (const auto& i : items_) g_variant_builder_add(&b, "s", i.c_str());
        return g_variant_builder_end(&b);
      },
      address);
}

std::vector<std::string> SniWatcher::items() const {
  std::lock_guard lk(m_);
  return items_;
}

}  // namespace testing_support
