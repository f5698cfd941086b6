// A command of the program: its name, where it runs (on the UI thread or on the blocking pool)
// and its body, declared once by its module with register_command(). The dispatcher looks
// commands up here; config/commands.txt lists the same names for the build-time permission
// tool, and a test checks that the two agree.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "framework/bridge.h"

namespace fw {
class App;
}

namespace quarn {

struct AppState;
class ShellServices;

enum class Run { Sync, Async };

// A missing or ill-typed argument; its text is the call's rejection.
class ArgError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The named arguments of one call. Each getter throws ArgError with the dispatcher's text.
// A body reads all its arguments, in its table order, before it does anything else.
class Args {
 public:
  explicit Args(const fw::Call& call) : call_(call) {}
  std::string text(const std::string& key) const;
  bool boolean(const std::string& key) const;
  std::int64_t integer(const std::string& key) const;
  std::vector<std::string> texts(const std::string& key) const;
  nlohmann::json values(const std::string& key) const;
  std::optional<std::string> opt_text(const std::string& key) const;
  std::optional<bool> opt_bool(const std::string& key) const;
  // The raw JSON under an optional key; nothing when missing or null.
  std::optional<nlohmann::json> opt_value(const std::string& key) const;

 private:
  const nlohmann::json* value(const std::string& key, bool optional) const;
  [[noreturn]] void fail(const std::string& key, const std::string& reason) const;
  [[noreturn]] void mismatch(const std::string& key, const nlohmann::json& v, const char* expected) const;
  const fw::Call& call_;
};

struct Invocation {
  fw::App& app;
  const fw::Call& call;
  AppState& state;
  Args args;
  const std::string& window() const { return call.window; }
  // The state's services, which setup built.
  ShellServices& services() const;
};

// A command's body: its result (JSON or raw bytes) or its error text.
using Body = std::function<fw::Reply(Invocation&)>;

struct Command {
  std::string name;
  Run run;
  Body body;
  // The largest raw body the command takes (JSON arguments have the bridge's own bound).
  std::size_t max_raw_body = fw::kMaxArgsBodyBytes;
};

// Declares a command. Registering a name again replaces its run kind, body and bound in place.
// Modules register from their register_*_commands(), all before the application is built.
void register_command(std::string_view name, Run run, Body body, std::size_t max_raw_body = fw::kMaxArgsBodyBytes);

// The registered commands, in registration order.
const std::vector<Command>& registered_commands();

// The command of that exact name; nullptr when none is registered.
const Command* find_command(std::string_view name);

// The largest raw body a call to the named command may carry, for the bridge.
std::size_t raw_body_limit(std::string_view name);

}  // namespace quarn
