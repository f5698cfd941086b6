#include "framework/bridge.h"

#include "framework/protocol.h"

namespace fw {

void Bridge::dispatch(Call& call, const ResponderPtr& r) const {
  // Only the program's own pages may call anything: a remote page in a window is refused.
  if (call.origin != kAppOrigin) {
    r->reply(Reply::refused("Command " + call.command + " not allowed: the page is not the application's own"));
    return;
  }
  if (authorizer_) {
    if (auto why = authorizer_(call)) {
      r->reply(Reply::refused(*why));
      return;
    }
  }
  if (call.command.starts_with("plugin:")) {
    if (auto it = plugins_.find(call.command); it != plugins_.end() && it->second(call, r)) return;
  } else if (handler_ && handler_(call, r)) {
    return;
  }
  r->reply(Reply::not_found("Command " + call.command + " not found"));
}

std::string event_script(const std::string& event, const nlohmann::json& payload) {
  return "window.__quarnIpc&&window.__quarnIpc.dispatch(" + nlohmann::json(event).dump() + "," +
         payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ")";
}

}  // namespace fw
