// The host bridge between pages and the desktop.
//
// Wire format (the front end's web/core/bridge.ts is written against this, and only it):
//
//   Command call   POST ipc://localhost/<command, percent-encoded>
//                  Content-Type: application/json       body = JSON object of named arguments
//                                                      (an empty body counts as {})
//                  Content-Type: application/octet-stream  body = raw bytes; the request's
//                                                      other headers travel with them
//   Answer         200 application/json          the result (null for "nothing")
//                  200 application/octet-stream  raw bytes
//                  4xx/5xx text/plain            the error text, shown as is
//                    400 the command failed, 403 the call was refused, 404 no such command,
//                    405 a method other than POST (nothing runs)
//   Preflight      OPTIONS answers 204 with the CORS headers for the application's origin.
//   Limits         a JSON body whose arrays and objects nest deeper than kMaxBodyNesting
//                  is refused before anything reads it.
//   Events         the desktop runs window.__quarnIpc.dispatch(<name>, <payload JSON>) in the
//                  web view of each target window.
//
// The calling window is the one whose web view made the request, never anything in the
// payload; a request from a page that is not at the application's origin is refused.
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace fw {

inline constexpr std::string_view kIpcScheme = "ipc";
// Deep nesting would exhaust the stack of the recursive JSON copy and write code.
inline constexpr std::size_t kMaxBodyNesting = 512;
// The largest body read (a saved file of up to 1 GiB and its framing).
inline constexpr std::size_t kMaxBodyBytes = (std::size_t{1} << 30) + (std::size_t{1} << 20);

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
  std::string record;  // Json: the answer's text when members keep their declaration order

  static Reply json(nlohmann::json v) { return {Kind::Json, std::move(v), {}, {}}; }
  // A typed record: sent with its members in declaration order; value holds the same members.
  static Reply ordered(const nlohmann::ordered_json& v) {
    std::string text = v.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    auto value = nlohmann::json::parse(text);
    return {Kind::Json, std::move(value), {}, {}, std::move(text)};
  }
  static Reply raw(std::vector<std::uint8_t> b) { return {Kind::Bytes, nullptr, std::move(b), {}}; }
  static Reply fail(std::string e) { return {Kind::Error, nullptr, {}, std::move(e)}; }
  static Reply refused(std::string e) { return {Kind::Refused, nullptr, {}, std::move(e)}; }
  static Reply not_found(std::string e) { return {Kind::NotFound, nullptr, {}, std::move(e)}; }
};

// The texts of a call's argument failures, the same for the program's commands and the
// framework's ("emit" for "plugin:event|emit").
std::string_view command_short_name(std::string_view command);
std::string describe_json(const nlohmann::json& v);
std::string missing_arg_text(std::string_view command, std::string_view key);
std::string wrong_arg_text(std::string_view command, std::string_view key, const nlohmann::json& v,
                           std::string_view expected);
std::string raw_arg_text(std::string_view command, std::string_view key);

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
// The permission check: an error text refuses the call. It may fill the call's scopes.
using Authorizer = std::function<std::expected<void, std::string>(Call&)>;

class Bridge {
 public:
  void set_handler(CallHandler h) { handler_ = std::move(h); }
  void set_authorizer(Authorizer a) { authorizer_ = std::move(a); }
  // Which names are commands at all (any service's, granted or not); others answer 404
  // before the permission check. Without it every name counts.
  void set_known(std::function<bool(std::string_view)> k) { known_ = std::move(k); }
  bool has_plugin_command(std::string_view name) const { return plugins_.find(name) != plugins_.end(); }
  // The framework's own services, by full name ("plugin:http|fetch").
  void add_plugin_command(std::string name, CallHandler h) { plugins_[std::move(name)] = std::move(h); }

  // Routes one call after the origin check; used by the scheme handler and by tests.
  void dispatch(Call& call, const ResponderPtr& r) const;

  // A window's page went away (it navigated, reloaded or closed): services free what that
  // page left behind. Listeners run on the caller's thread.
  void on_page_gone(std::function<void(const std::string& window)> fn) { page_gone_.push_back(std::move(fn)); }
  void page_gone(const std::string& window) const {
    for (const auto& fn : page_gone_) fn(window);
  }

 private:
  CallHandler handler_;
  Authorizer authorizer_;
  std::function<bool(std::string_view)> known_;
  std::vector<std::function<void(const std::string&)>> page_gone_;
  std::map<std::string, CallHandler, std::less<>> plugins_;
};

// The JavaScript that delivers one event to a page.
std::string event_script(const std::string& event, const nlohmann::json& payload);

}  // namespace fw
