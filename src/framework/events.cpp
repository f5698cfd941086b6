#include "framework/events.h"

#include <atomic>
#include <cctype>
#include <mutex>

#include "framework/app.h"

namespace fw {

namespace {

std::mutex g_mutex;
std::set<std::string>& reserved() {
  static std::set<std::string> names;
  return names;
}

// An event a page sent: the third argument tells listeners who sent it.
std::string page_event_script(const std::string& event, const nlohmann::json& payload, const std::string& from) {
  return "window.__quarnIpc&&window.__quarnIpc.dispatch(" + nlohmann::json(event).dump() + "," +
         payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "," +
         nlohmann::json({{"source", "page"}, {"window", from}}).dump() + ")";
}

bool valid_name(const std::string& n) {
  if (n.empty()) return false;
  for (unsigned char c : n)
    if (!(std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_')) return false;
  return true;
}

}  // namespace

void reserve_event_names(std::set<std::string> names) {
  std::lock_guard lk(g_mutex);
  reserved() = std::move(names);
}

bool is_reserved_event(const std::string& name) {
  std::lock_guard lk(g_mutex);
  return reserved().count(name) > 0 || name.find("://") != std::string::npos;
}

void install_event_service(App& app) {
  static std::atomic<std::uint64_t> next_id{1};
  auto& b = app.bridge();
  // Delivery to pages does not depend on registrations; ids let the page unlisten.
  b.add_plugin_command("plugin:event|listen", [](Call& call, const ResponderPtr& r) {
    if (!call.args.contains("event") || !call.args["event"].is_string()) {
      r->fail("invalid args `event` for command `listen`: command listen missing required key event");
      return true;
    }
    r->ok(next_id++);
    return true;
  });
  b.add_plugin_command("plugin:event|unlisten", [](Call&, const ResponderPtr& r) {
    r->ok();
    return true;
  });
  auto emit = [&app](bool to_one) {
    return [&app, to_one](Call& call, const ResponderPtr& r) {
      std::string event = call.args.value("event", "");
      if (!valid_name(event)) {
        r->fail("invalid event name");
        return true;
      }
      if (is_reserved_event(event)) {
        r->reply(Reply::refused("The event " + event + " can only be sent by the application"));
        return true;
      }
      nlohmann::json payload = call.args.value("payload", nlohmann::json());
      std::string js = page_event_script(event, payload, call.window);
      std::string target;
      if (to_one) {
        const auto& t = call.args.value("target", nlohmann::json());
        target = t.is_string() ? t.get<std::string>() : t.is_object() ? t.value("label", "") : "";
        if (target.empty()) {
          r->fail("invalid args `target` for command `emit_to`: command emit_to missing required key target");
          return true;
        }
      }
      for (const auto& label : app.labels())
        if (!to_one || label == target)
          if (auto* w = app.window(label)) w->eval(js);
      r->ok();
      return true;
    };
  };
  b.add_plugin_command("plugin:event|emit", emit(false));
  b.add_plugin_command("plugin:event|emit_to", emit(true));
}

}  // namespace fw
