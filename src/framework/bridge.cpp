#include "framework/bridge.h"

#include "framework/protocol.h"

namespace fw {

namespace {

std::string not_found_text(const Call& call) { return "Command " + call.command + " not found"; }

}  // namespace

void Bridge::dispatch(Call& call, const ResponderPtr& r) const {
  // Only the program's own pages may call anything: a remote page in a window is refused.
  if (call.origin != kAppOrigin) {
    r->reply(Reply::refused("Command " + call.command + " not allowed: the page is not the application's own"));
    return;
  }
  if (known_ && !has_plugin_command(call.command) && !known_(call.command)) {
    r->reply(Reply::not_found(not_found_text(call)));
    return;
  }
  // No exception of a command reaches the transport; the page gets a plain sentence.
  try {
    if (authorizer_) {
      if (auto allowed = authorizer_(call); !allowed) {
        r->reply(Reply::refused(allowed.error()));
        return;
      }
    }
    if (call.command.starts_with("plugin:")) {
      if (auto it = plugins_.find(call.command); it != plugins_.end() && it->second(call, r)) return;
    } else if (handler_ && handler_(call, r)) {
      return;
    }
  } catch (const std::exception&) {
    r->fail("Something went wrong. Please try again.");
    return;
  }
  r->reply(Reply::not_found(not_found_text(call)));
}

std::string_view command_short_name(std::string_view command) {
  auto bar = command.rfind('|');
  return bar == std::string_view::npos ? command : command.substr(bar + 1);
}

std::string describe_json(const nlohmann::json& v) {
  using t = nlohmann::json::value_t;
  auto text = [&] { return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); };
  switch (v.type()) {
    case t::null: return "null";
    case t::boolean: return "boolean `" + text() + "`";
    case t::number_integer:
    case t::number_unsigned: return "integer `" + text() + "`";
    case t::number_float: return "floating point `" + text() + "`";
    case t::string: return "string " + text();
    case t::array: return "sequence";
    case t::object: return "map";
    default: return "value";
  }
}

std::string missing_arg_text(std::string_view command, std::string_view key) {
  std::string c(command_short_name(command)), k(key);
  return "invalid args `" + k + "` for command `" + c + "`: command " + c + " missing required key " + k;
}

std::string wrong_arg_text(std::string_view command, std::string_view key, const nlohmann::json& v,
                           std::string_view expected) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command_short_name(command)) +
         "`: invalid type: " + describe_json(v) + ", expected " + std::string(expected);
}

std::string raw_arg_text(std::string_view command, std::string_view key) {
  std::string c(command_short_name(command)), k(key);
  return "invalid args `" + k + "` for command `" + c + "`: command " + c + " expected a value for key " + k +
         " but the IPC call used a bytes payload";
}

std::string event_script(const std::string& event, const nlohmann::json& payload) {
  return "window.__quarnIpc&&window.__quarnIpc.dispatch(" + nlohmann::json(event).dump() + "," +
         payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ")";
}

}  // namespace fw
