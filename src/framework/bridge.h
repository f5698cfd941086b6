// The host bridge between pages and the desktop.
//
// Wire format (the front end's web/shell/bridge.ts is written against this, and only it):
//
//   Command call   POST ipc://localhost/<command, percent-encoded>
//                  Content-Type: application/json       body = JSON object of named arguments
//                                                      (an empty body counts as {})
//                  Content-Type: application/octet-stream  body = raw bytes; the request's
//                                                      other headers travel with them
//   Answer         200 application/json          the result (null for "nothing")
//                  200 application/octet-stream  raw bytes
//                  4xx/5xx text/plain            the error text, shown as is
//                    400 the command failed, 403 the call was refused, 404 no such command
//   Preflight      OPTIONS answers 204 with the CORS headers for the application's origin.
//   Events         the desktop runs window.__quarnIpc.dispatch(<name>, <payload JSON>) in the
//                  web view of each target window.
//
// The calling window is the one whose web view made the request, never anything in the
// payload; a request from a page that is not at the application's origin is refused.
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace fw {

inline constexpr std::string_view kIpcScheme = "ipc";

struct Call {
  std::string command;
  std::string window;                         // label of the calling window
  std::string origin;                         // origin of the calling page
  nlohmann::json args = nlohmann::json::object();  // named arguments (empty when raw)
  bool raw = false;
  std::vector<std::uint8_t> body;             // raw payload
  std::map<std::string, std::string> headers; // request headers, names lower-cased
  // Scope values the permission check granted with the call (allow and deny lists),
  // e.g. {"url": "https://*.quarn.ai"} for the HTTP service.
  std::vector<nlohmann::json> scope_allow, scope_deny;
};

struct Reply {
  enum class Kind { Json, Bytes, Error, Refused, NotFound };
  Kind kind = Kind::Json;
  nlohmann::json value;
  std::vector<std::uint8_t> bytes;
  std::string error;
  // For a record: its JSON text with the members in declaration order, sent in place of value.
  std::string record_text;

  static Reply json(nlohmann::json v) { return {Kind::Json, std::move(v), {}, {}}; }
  static Reply record(const nlohmann::ordered_json& v) {
    Reply r{Kind::Json, nlohmann::json(v), {}, {}};
    r.record_text = v.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    return r;
  }
  static Reply raw(std::vector<std::uint8_t> b) { return {Kind::Bytes, nullptr, std::move(b), {}}; }
  static Reply fail(std::string e) { return {Kind::Error, nullptr, {}, std::move(e)}; }
  static Reply refused(std::string e) { return {Kind::Refused, nullptr, {}, std::move(e)}; }
  static Reply not_found(std::string e) { return {Kind::NotFound, nullptr, {}, std::move(e)}; }
};

// Settles one call, at most once, from any thread.
class Responder {
 public:
  explicit Responder(std::function<void(Reply)> send) : send_(std::move(send)) {}
  void reply(Reply r) {
    if (done_.exchange(true)) return;
    send_(std::move(r));
  }
  void ok(nlohmann::json v = nullptr) { reply(Reply::json(std::move(v))); }
  void fail(std::string e) { reply(Reply::fail(std::move(e))); }
  bool done() const { return done_; }

 private:
  std::function<void(Reply)> send_;
  std::atomic<bool> done_{false};
};
using ResponderPtr = std::shared_ptr<Responder>;

// The program's dispatcher: true when it took the call (and will answer it).
using CallHandler = std::function<bool(Call&, const ResponderPtr&)>;
// The permission check: an error text refuses the call, nothing allows it. It may fill
// the call's scopes.
using Authorizer = std::function<std::optional<std::string>(Call&)>;

class Bridge {
 public:
  void set_handler(CallHandler h) { handler_ = std::move(h); }
  void set_authorizer(Authorizer a) { authorizer_ = std::move(a); }
  // The framework's own services, by full name ("plugin:http|fetch").
  void add_plugin_command(std::string name, CallHandler h) { plugins_[std::move(name)] = std::move(h); }

  // Routes one call after the origin check; used by the scheme handler and by tests.
  void dispatch(Call& call, const ResponderPtr& r) const;

 private:
  CallHandler handler_;
  Authorizer authorizer_;
  std::map<std::string, CallHandler, std::less<>> plugins_;
};

// The JavaScript that delivers one event to a page.
std::string event_script(const std::string& event, const nlohmann::json& payload);

}  // namespace fw
