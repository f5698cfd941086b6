/*
 * Keeps the table of commands that modules fill at start-up and the dispatcher reads for calls,
 * and checks the arguments a call brings. register_command fills one list plus an index by name;
 * find_command and raw_body_limit look names up there. The Args getters go through value(), which
 * settles missing and null keys, and then, opt_value apart, check the JSON type and throw ArgError
 * on a mismatch. The table has no lock, so registration has to be over before calls arrive.
 */
#include "command.h"

#include <limits>
#include <map>

#include "state.h"

namespace quarn {

namespace {

// Registration happens before the application starts (and, in tests, before the first call);
// calls only read the table afterwards.
struct CommandRegistry {
  std::vector<Command> commands;
  // Maps a name to its position in commands; a position stays right when the vector grows and
  // moves its elements. std::less<> allows a lookup by string_view without building a string.
  std::map<std::string, std::size_t, std::less<>> index;
};

CommandRegistry& command_registry() {
  static CommandRegistry r;
  return r;
}

}  // namespace

ShellServices& Invocation::services() const { return *state.services; }

void register_command(std::string_view name, Run run, Body body, std::size_t max_raw_body) {
  auto& r = command_registry();
  if (auto it = r.index.find(name); it != r.index.end()) {
    r.commands[it->second] = {std::string(name), run, std::move(body), max_raw_body};
    return;
  }
  r.index.emplace(std::string(name), r.commands.size());
  r.commands.push_back({std::string(name), run, std::move(body), max_raw_body});
}

const std::vector<Command>& registered_commands() { return command_registry().commands; }

// The pointer leads into the vector, so a later registration that makes the vector grow leaves it
// dangling.
const Command* find_command(std::string_view name) {
  auto& r = command_registry();
  auto it = r.index.find(name);
  return it == r.index.end() ? nullptr : &r.commands[it->second];
}

std::size_t raw_body_limit(std::string_view name) {
  const Command* c = find_command(name);
  return c ? c->max_raw_body : fw::kMaxArgsBodyBytes;
}

void Args::fail(const std::string& key, const std::string& reason) const {
  throw ArgError("invalid args `" + key + "` for command `" + call_.command + "`: " + reason);
}

void Args::mismatch(const std::string& key, const nlohmann::json& v, const char* expected) const {
  throw ArgError(fw::wrong_arg_text(call_.command, key, v, expected));
}

const nlohmann::json* Args::value(const std::string& key, bool optional) const {
  if (call_.raw) throw ArgError(fw::raw_arg_text(call_.command, key));
  auto it = call_.args.find(key);
  if (it == call_.args.end()) {
    if (optional) return nullptr;
    throw ArgError(fw::missing_arg_text(call_.command, key));
  }
  // A null counts as missing for an optional key; for a required one it goes back to the getter,
  // whose type check rejects it.
  if (it->is_null() && optional) return nullptr;
  return &*it;
}

std::string Args::text(const std::string& key) const {
  auto* v = value(key, false);
  if (!v->is_string()) mismatch(key, *v, "a string");
  return v->get<std::string>();
}

bool Args::boolean(const std::string& key) const {
  auto* v = value(key, false);
  if (!v->is_boolean()) mismatch(key, *v, "a boolean");
  return v->get<bool>();
}

std::int64_t Args::integer(const std::string& key) const {
  auto* v = value(key, false);
  // is_number_integer is also true for unsigned values, so these are tested first:
  // 9223372036854775808, one above the int64 maximum, fails here instead of wrapping to a negative
  // number. A fraction such as 1.5 reaches the mismatch.
  if (v->is_number_unsigned()) {
    if (v->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      fail(key, "invalid value: integer `" + v->dump() + "`, expected i64");
    return static_cast<std::int64_t>(v->get<std::uint64_t>());
  }
  if (v->is_number_integer()) return v->get<std::int64_t>();
  mismatch(key, *v, "i64");
}

std::vector<std::string> Args::texts(const std::string& key) const {
  auto* v = value(key, false);
  if (!v->is_array()) mismatch(key, *v, "a sequence");
  std::vector<std::string> out;
  for (const auto& e : *v) {
    if (!e.is_string()) mismatch(key, e, "a string");
    out.push_back(e.get<std::string>());
  }
  return out;
}

nlohmann::json Args::values(const std::string& key) const {
  auto* v = value(key, false);
  if (!v->is_array()) mismatch(key, *v, "a sequence");
  return *v;
}

std::optional<std::string> Args::opt_text(const std::string& key) const {
  auto* v = value(key, true);
  if (!v) return std::nullopt;
  if (!v->is_string()) mismatch(key, *v, "a string");
  return v->get<std::string>();
}

std::optional<bool> Args::opt_bool(const std::string& key) const {
  auto* v = value(key, true);
  if (!v) return std::nullopt;
  if (!v->is_boolean()) mismatch(key, *v, "a boolean");
  return v->get<bool>();
}

std::optional<nlohmann::json> Args::opt_value(const std::string& key) const {
  auto* v = value(key, true);
  if (!v) return std::nullopt;
  return *v;
}

}  // namespace quarn
