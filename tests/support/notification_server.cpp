/*
 * Plays the desktop's notification service on the bus and keeps in memory what clients show.
 * BusService gets the interface description and a callback; Notify calls end up as entries in
 * shown_, which a test reads as a copy through shown() to learn an id for invoke() or close().
 * Those two only send signals and change nothing that is recorded. m_ guards the list and the id
 * counter.
 */
#include "support/notification_server.h"

namespace testing_support {

namespace {
// The in arguments of Notify must stay in step with the format string that unpacks them in the
// constructor.
constexpr const char* kXml = R"xml(<node>
 <interface name="org.freedesktop.Notifications">
  <method name="Notify">
   <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
   <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
   <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
  </method>
  <method name="CloseNotification"><arg type="u" direction="in"/></method>
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="GetServerInformation">
   <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
  </method>
  <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
 </interface>
</node>)xml";
}

// service_ is declared last, so it is destroyed first, while m_ and shown_, which the callback
// reaches through this, still exist.
NotificationServer::NotificationServer() {
  service_ = std::make_unique<BusService>(
      "org.freedesktop.Notifications", "/org/freedesktop/Notifications", kXml,
      [this](const std::string&, const std::string& method, GVariant* params) -> GVariant* {
        if (method == "Notify") {
          const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
          guint32 replaces = 0;
          GVariantIter* actions = nullptr;
          GVariant* hints = nullptr;
          gint32 timeout = 0;
          // The & strings borrow from params, whereas the iterator and hints are ours to release.
          g_variant_get(params, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints,
                        &timeout);
          Shown s;
          s.app = app, s.summary = summary, s.body = body;
          const char* a = nullptr;
          while (g_variant_iter_next(actions, "&s", &a)) s.actions.emplace_back(a);
          g_variant_iter_free(actions);
          g_variant_unref(hints);
          std::lock_guard lk(m_);
          // Ids run from 1, and replaces is not consulted: a Notify that replaces 1 gets id 2 and
          // its own entry.
          s.id = next_id_++;
          shown_.push_back(s);
          return g_variant_new("(u)", s.id);
        }
        if (method == "GetCapabilities") {
          const char* caps[] = {"actions", "body"};
          return g_variant_new("(@as)", g_variant_new_strv(caps, 2));
        }
        if (method == "GetServerInformation") return g_variant_new("(ssss)", "test", "test", "1", "1.2");
        // CloseNotification ends here too, leaving shown_ as it is.
        return nullptr;
      },
      [](const std::string&) -> GVariant* { return nullptr; });
}

std::vector<NotificationServer::Shown> NotificationServer::shown() const {
  std::lock_guard lk(m_);
  return shown_;
}

void NotificationServer::invoke(std::uint32_t id, const std::string& action_key) {
  service_->emit("ActionInvoked", g_variant_new("(us)", id, action_key.c_str()));
}

void NotificationServer::close(std::uint32_t id) { service_->emit("NotificationClosed", g_variant_new("(uu)", id, 2u)); }

}  // namespace testing_support
