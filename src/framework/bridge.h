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
//                    405 a method other than POST (nothing runs), 413 the body is larger than
//                    the command takes
//   Preflight      OPTIONS answers 204 with the CORS headers for the application's origin.
//   Order          a name that is no command, and a call the window may not make, are answered
//                  before anything reads the body.
//   Limits         a JSON body is at most kMaxArgsBodyBytes; a raw body at most what its
//                  command takes (kMaxArgsBodyBytes unless the command says more); a JSON body
//                  whose arrays and objects nest deeper than kMaxBodyNesting is refused before
//                  anything walks it.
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
// The largest JSON body of named arguments. None of the commands' arguments need more: data
// that can be large (a saved file, an HTTP request body) travels as raw bytes.
inline constexpr std::size_t kMaxArgsBodyBytes = std::size_t{4} << 20;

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
  enum class Kind { Json, Bytes, Error, Refused, NotFound, TooLarge };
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
  static Reply too_large(std::string e) { return {Kind::TooLarge, nullptr, {}, std::move(e)}; }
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
  // The framework's own services, by full name ("plugin:http|fetch"), with the largest raw body
  // the command takes.
  void add_plugin_command(std::string name, CallHandler h, std::size_t max_raw_body = kMaxArgsBodyBytes) {
    plugins_[std::move(name)] = {std::move(h), max_raw_body};
  }
  // The largest raw body each of the program's commands takes. Without it every command takes
  // kMaxArgsBodyBytes.
  void set_raw_body_limit(std::function<std::size_t(std::string_view)> limit) { raw_body_limit_ = std::move(limit); }
  // The largest body a call to the command may carry, raw or JSON.
  std::size_t body_limit(std::string_view command, bool raw) const;

  // The refusal of a call that may not run at all (not the application's page, no such command,
  // not granted to the window); nothing when it may. It may fill the call's scopes.
  std::optional<Reply> refusal(Call& call) const;
  // Runs a call that refusal() let through, with its arguments or body in place.
  void run(Call& call, const ResponderPtr& r) const;
  // Both in one; used by tests.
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
  std::function<std::size_t(std::string_view)> raw_body_limit_;
  std::vector<std::function<void(const std::string&)>> page_gone_;
  struct Plugin {
    CallHandler handler;
    std::size_t max_raw_body;
  };
  std::map<std::string, Plugin, std::less<>> plugins_;
};

// The JavaScript that every frame runs first: calls on the bridge send their bodies as text or
// bytes, the only kinds this process can read (see read_body in app.cpp).
std::string_view body_script();

// Where the app's own scheme serves body_script(), for the module workers of its pages to import.
inline constexpr std::string_view kBodyScriptPath = "/.quarn/body.js";

// The JavaScript that delivers one event to a page.
std::string event_script(const std::string& event, const nlohmann::json& payload);

}  // namespace fw
