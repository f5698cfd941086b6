// The command dispatcher: matches a page's command name against the program's commands,
// reads the arguments by name and runs the body, on the UI thread or on the pool.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app.h"
#include "framework/bridge.h"
#include "state.h"

namespace quarn {

enum class Run { Sync, Async };

struct CommandSpec {
  std::string_view name;
  Run run;
};

// The program's commands in the order the dispatcher compares them.
const std::vector<CommandSpec>& command_table();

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
};

// A command's body: its result (JSON or raw bytes) or its error text.
using Body = std::function<fw::Reply(Invocation&)>;

// Binds a body to a command of the table; modules call it from install_commands().
void register_command(std::string_view name, Body body);

// Registers every module's bodies. Called once, before the application is built.
void install_commands();

// The framework calls this for every allowed call that is not a service's; true when handled.
bool invoke_handler(fw::App& app, fw::Call& call, const fw::ResponderPtr& responder);

}  // namespace quarn
