/*
 * Lets pages send named events to windows of the program, and keeps the names that pages may not
 * send. install_event_service puts four commands on the bridge; emit and emit_to share one
 * handler, which checks the name, works out the target and evaluates a dispatch script in each
 * matching window. The reserved names are global state behind a mutex, replaced as a whole by
 * reserve_event_names.
 */
#include "framework/events.h"

#include <atomic>
#include <cctype>
#include <expected>
#include <mutex>
#include <optional>

#include "framework/app.h"

namespace fw {

namespace {

using nlohmann::json;

std::mutex g_mutex;
// Callers hold g_mutex for as long as they use the set.
std::set<std::string>& reserved() {
  static std::set<std::string> names;
  return names;
}

// An event a page sent: the third argument tells listeners who sent it.
std::string page_event_script(const std::string& event, const nlohmann::json& payload, const std::string& from) {
  // The values go in as JSON literals, so quotes inside them arrive escaped. The && makes the
  // script do nothing in a page without window.__quarnIpc. Invalid UTF-8 in the payload is
  // replaced, where a plain dump would throw.
  return "window.__quarnIpc&&window.__quarnIpc.dispatch(" + nlohmann::json(event).dump() + "," +
         payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "," +
         nlohmann::json({{"source", "page"}, {"window", from}}).dump() + ")";
}

// Fails with the text refusing a missing or ill-typed string argument.
std::expected<void, std::string> text_arg(const Call& call, const char* key) {
  if (call.raw) return std::unexpected(raw_arg_text(call.command, key));
  auto it = call.args.find(key);
  if (it == call.args.end()) return std::unexpected(missing_arg_text(call.command, key));
  if (!it->is_string()) return std::unexpected(wrong_arg_text(call.command, key, *it, "a string"));
  return {};
}

bool valid_name(const std::string& n) {
  if (n.empty()) return false;
  // unsigned char, because isalnum is undefined for negative values.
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
    if (auto named = text_arg(call, "event"); !named) {
      r->fail(named.error());
      return true;
    }
    // Ids start at 1, and the atomic counter gives each call its own even if two run at once.
    r->ok(next_id++);
    return true;
  });
  b.add_plugin_command("plugin:event|unlisten", [](Call&, const ResponderPtr& r) {
    r->ok();
    return true;
  });
  auto emit = [&app](bool to_one) {
    return [&app, to_one](Call& call, const ResponderPtr& r) {
      if (auto named = text_arg(call, "event"); !named) {
        r->fail(named.error());
        return true;
      }
      // text_arg has already made sure that event is there and is a string, so get_ref cannot
      // throw.
      const std::string& event = call.args["event"].get_ref<const std::string&>();
      if (!valid_name(event)) {
        r->fail("invalid event name");
        return true;
      }
      if (is_reserved_event(event)) {
        r->reply(Reply::refused("The event " + event + " can only be sent by the application"));
        return true;
      }
      std::string target;
      if (to_one) {
        auto t = call.args.find("target");
        // An empty label counts as a missing target, whether it comes as "" or as {"label": ""}.
        bool empty = t != call.args.end() && ((t->is_string() && t->get_ref<const std::string&>().empty()) ||
                                              (t->is_object() && t->value("label", json()) == json("")));
        if (t == call.args.end() || t->is_null() || empty) {
          r->fail(missing_arg_text(call.command, "target"));
          return true;
        }
        auto label = t->is_object() ? t->find("label") : t->end();
        if (t->is_string()) {
          target = t->get<std::string>();
        } else if (t->is_object() && label != t->end() && label->is_string()) {
          target = label->get<std::string>();
        } else {
          // The message describes the label when the map has one, and otherwise the whole target.
          r->fail(wrong_arg_text(call.command, "target", t->is_object() && label != t->end() ? *label : *t,
                                 "a window label or a map with one"));
          return true;
        }
      }
      auto p = call.args.find("payload");
      std::string js = page_event_script(event, p == call.args.end() ? nlohmann::json() : *p, call.window);
      // The sending window is not left out. A target that matches no label reaches nobody, and the
      // call still succeeds.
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
