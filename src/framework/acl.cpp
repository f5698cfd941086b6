/*
 * Decides which window may call which command. Manifests describe the permissions, capabilities
 * say which windows get them, and resolve expands both into one table keyed by full command name,
 * with scopes kept apart under numbers. check tests a call against that table: a matching denied
 * entry wins, otherwise a matching allowed entry is needed, and its scopes are copied into the
 * call. to_json and table_from_json let a resolved table be stored and loaded without resolving
 * again.
 */
#include "framework/acl.h"

#include <algorithm>
#include <stdexcept>

namespace fw::acl {

namespace {

std::string hyphenate(std::string s) {
  std::replace(s.begin(), s.end(), '_', '-');
  return s;
}

// Permission keys use hyphens while their lists keep the real name: "emit_to" gives
// "allow-emit-to" and "deny-emit-to", both holding "emit_to". The "default" set names allow
// permissions only, in default_order when that is given.
Manifest service(std::string prefix, const std::vector<std::string>& commands, bool default_all,
                 std::vector<std::string> default_order = {}) {
  Manifest m;
  m.command_prefix = std::move(prefix);
  for (const auto& c : commands) {
    auto k = hyphenate(c);
    m.permissions["allow-" + k] = {"allow-" + k, {c}, {}};
    m.permissions["deny-" + k] = {"deny-" + k, {}, {c}};
  }
  if (default_all) {
    auto& set = m.sets["default"];
    for (const auto& c : default_order.empty() ? commands : default_order) set.push_back("allow-" + hyphenate(c));
  }
  return m;
}

// Splits "core:event:default" into ("core:event", "default"); a bare id belongs to the program.
std::pair<std::string, std::string> split_id(const std::string& id) {
  auto colon = id.rfind(':');
  if (colon == std::string::npos) return {"__app-acl__", id};
  return {id.substr(0, colon), id.substr(colon + 1)};
}

// Appends the permissions an id stands for, following sets by recursion. out points into ms, so ms
// must outlive it unchanged. A set must not contain itself, since nothing here would stop the
// recursion.
void expand(const Manifests& ms, const std::string& id, std::vector<std::pair<const Manifest*, const Permission*>>& out) {
  auto [svc, name] = split_id(id);
  auto it = ms.find(svc);
  if (it == ms.end()) throw std::runtime_error("unknown permission service: " + id);
  const Manifest& m = it->second;
  if (auto p = m.permissions.find(name); p != m.permissions.end()) {
    out.emplace_back(&m, &p->second);
    return;
  }
  if (auto s = m.sets.find(name); s != m.sets.end()) {
    for (const auto& member : s->second) expand(ms, svc == "__app-acl__" ? member : svc + ":" + member, out);
    return;
  }
  throw std::runtime_error("unknown permission: " + id);
}

std::vector<std::string> strings(const nlohmann::json& j, const char* key) {
  return j.contains(key) ? j.at(key).get<std::vector<std::string>>() : std::vector<std::string>{};
}

}  // namespace

Manifest app_manifest(const std::vector<std::string>& commands) { return service("", commands, false); }

Manifests builtin_manifests(const std::vector<std::string>& commands) {
  Manifests ms;
  ms["__app-acl__"] = app_manifest(commands);
  ms["core:event"] = service("plugin:event|", {"emit", "emit_to", "listen", "unlisten"}, true,
                             {"listen", "unlisten", "emit", "emit_to"});
  ms["core:window"] = service("plugin:window|", {"start_dragging", "set_theme"}, false);
  ms["http"] = service("plugin:http|", {"fetch", "fetch_cancel", "fetch_send", "fetch_read_body", "fetch_cancel_body"},
                       true, {"fetch", "fetch_cancel", "fetch_send", "fetch_read_body", "fetch_cancel_body"});
  // Services whose commands no page may call: their features reach pages through own commands.
  for (const char* s : {"core", "core:app", "core:image", "core:menu", "core:path", "core:resources", "core:tray",
                        "core:webview", "autostart", "clipboard-manager", "deep-link", "dialog", "global-shortcut",
                        "log", "notification", "opener", "updater", "window-state"})
    ms[s].command_prefix = std::string("plugin:") + s + "|";
  return ms;
}

// identifier and permissions are required, and at() throws without them. A capability without
// windows matches no window in check, so it neither grants nor denies anything there.
Capability capability_from_json(const nlohmann::json& j) {
  Capability c;
  c.identifier = j.at("identifier");
  c.windows = strings(j, "windows");
  c.webviews = strings(j, "webviews");
  c.local = j.value("local", true);
  if (j.contains("remote")) c.remote = strings(j.at("remote"), "urls");
  for (const auto& p : j.at("permissions")) {
    PermissionRef ref;
    if (p.is_string()) {
      ref.identifier = p;
    } else {
      ref.identifier = p.at("identifier");
      // The object form gets a scope even when it has neither allow nor deny, so it still takes a
      // number in the table; a plain string leaves ref.scope unset.
      Scope s;
      if (p.contains("allow")) s.allow = p.at("allow").get<std::vector<nlohmann::json>>();
      if (p.contains("deny")) s.deny = p.at("deny").get<std::vector<nlohmann::json>>();
      ref.scope = std::move(s);
    }
    c.permissions.push_back(std::move(ref));
  }
  return c;
}

// Each permission a reference expands to gets its own numbered copy of the scope. A scoped
// "http:default" as the first reference expands to five permissions and so fills scopes 1 to 5
// with the same content.
void add_capability(ResolvedTable& t, const Capability& cap, const Manifests& ms) {
  for (const auto& ref : cap.permissions) {
    std::vector<std::pair<const Manifest*, const Permission*>> perms;
    expand(ms, ref.identifier, perms);
    for (auto [m, p] : perms) {
      std::optional<std::uint64_t> scope;
      if (ref.scope) {
        scope = t.scopes.size() + 1;
        t.scopes[*scope] = *ref.scope;
      }
      auto add = [&](auto& map, const std::string& cmd) {
        auto& list = map[m->command_prefix + cmd];
        Entry e{cap.windows, cap.webviews, scope, cap.local};
        list.push_back(std::move(e));
      };
      for (const auto& c : p->allow) add(t.allowed, c);
      for (const auto& c : p->deny) add(t.denied, c);
    }
  }
}

ResolvedTable resolve(const std::vector<Capability>& caps, const Manifests& ms) {
  // One entry per granting capability, in the byte order of the capability identifiers.
  std::vector<const Capability*> sorted;
  for (const auto& c : caps) sorted.push_back(&c);
  // Scope numbers follow this order, so with distinct identifiers the same capabilities give the
  // same table however caps is ordered.
  std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->identifier < b->identifier; });
  ResolvedTable t;
  for (auto* c : sorted) add_capability(t, *c, ms);
  return t;
}

nlohmann::json to_json(const ResolvedTable& t) {
  auto entries = [](const std::map<std::string, std::vector<Entry>>& m) {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [k, list] : m) {
      auto& arr = out[k] = nlohmann::json::array();
      for (const auto& e : list) {
        nlohmann::json j = {{"windows", e.windows}, {"webviews", e.webviews}, {"local", e.local}};
        if (e.scope) j["scope"] = *e.scope;
        arr.push_back(std::move(j));
      }
    }
    return out;
  };
  nlohmann::json scopes = nlohmann::json::object();
  // JSON object keys are texts, so scope 3 is written under "3" and table_from_json turns it back
  // with stoull.
  for (const auto& [n, s] : t.scopes) scopes[std::to_string(n)] = {{"allow", s.allow}, {"deny", s.deny}};
  return {{"allowed", entries(t.allowed)}, {"denied", entries(t.denied)}, {"scopes", scopes},
          {"hasAppAcl", t.has_app_acl}};
}

// Reads what to_json writes. allowed, denied and scopes must be present, or at() throws; a scope
// missing from an entry stays unset, which keeps an unscoped grant unscoped.
ResolvedTable table_from_json(const nlohmann::json& j) {
  auto entries = [](const nlohmann::json& m) {
    std::map<std::string, std::vector<Entry>> out;
    for (const auto& [k, list] : m.items())
      for (const auto& e : list) {
        Entry en{strings(e, "windows"), strings(e, "webviews"), std::nullopt, e.value("local", true)};
        if (e.contains("scope")) en.scope = e.at("scope").get<std::uint64_t>();
        out[k].push_back(std::move(en));
      }
    return out;
  };
  ResolvedTable t;
  t.allowed = entries(j.at("allowed"));
  t.denied = entries(j.at("denied"));
  for (const auto& [n, s] : j.at("scopes").items())
    t.scopes[std::stoull(n)] = {s.at("allow").get<std::vector<nlohmann::json>>(),
                                s.at("deny").get<std::vector<nlohmann::json>>()};
  t.has_app_acl = j.value("hasAppAcl", true);
  return t;
}

bool glob_match(std::string_view p, std::string_view s) {
  // Iterative matcher with one backtrack point: linear in practice, never exponential.
  std::size_t pi = 0, si = 0, star = std::string_view::npos, mark = 0;
  while (si < s.size()) {
    if (pi < p.size() && (p[pi] == '?' || p[pi] == s[si])) {
      ++pi;
      ++si;
    } else if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      mark = si;
    } else if (star != std::string_view::npos) {
      // A mismatch lets the last star take one more character and retries from there. "m*n" on
      // "mann": the star takes nothing, then "a", then "an", and only then does the final "n" end
      // both texts together.
      pi = star + 1;
      si = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

bool is_command(const Manifests& ms, std::string_view command) {
  auto lists = [&](const Manifest& m, std::string_view name) {
    // The key is looked up in hyphen form, but the list is searched for the name as given:
    // "emit_to" counts and "emit-to" does not, though both find "allow-emit-to".
    auto p = m.permissions.find("allow-" + hyphenate(std::string(name)));
    return p != m.permissions.end() && std::find(p->second.allow.begin(), p->second.allow.end(), name) != p->second.allow.end();
  };
  for (const auto& [id, m] : ms) {
    if (!command.starts_with(m.command_prefix)) continue;
    // "plugin:dialog|open" leaves "open", which counts because "dialog" lists no commands;
    // "plugin:dialog|" leaves an empty name, which does not count there.
    std::string_view name = command.substr(m.command_prefix.size());
    // A service that lists its commands knows them exactly; one that lists none (no page
    // may call it) counts every name under its prefix as its own, to be refused.
    if (m.permissions.empty() ? !m.command_prefix.empty() && !name.empty() : lists(m, name)) return true;
  }
  return false;
}

std::expected<void, std::string> check(const ResolvedTable& t, Call& call, bool local_origin) {
  auto refused = "Command " + call.command + " not allowed for window \"" + call.window + "\"";
  auto matches = [&](const Entry& e) {
    // With local_origin false no entry matches, so every such call is refused. An entry with local
    // unset to false neither grants nor denies.
    if (!local_origin || !e.local) return false;
    return std::any_of(e.windows.begin(), e.windows.end(), [&](auto& w) { return glob_match(w, call.window); });
  };
  // Denials come first and their scopes are not consulted, so one matching denial overrides every
  // grant.
  if (auto d = t.denied.find(call.command); d != t.denied.end())
    if (std::any_of(d->second.begin(), d->second.end(), matches)) return std::unexpected(refused);
  auto a = t.allowed.find(call.command);
  if (a == t.allowed.end()) return std::unexpected(refused);
  bool any = false;
  call.scope_allow.clear();
  call.scope_deny.clear();
  // Does not stop at the first match, because the scopes of the matching entries are joined. An
  // entry without a scope still grants the command but adds nothing to the two lists.
  for (const auto& e : a->second) {
    if (!matches(e)) continue;
    any = true;
    if (!e.scope) continue;
    if (auto s = t.scopes.find(*e.scope); s != t.scopes.end()) {
      call.scope_allow.insert(call.scope_allow.end(), s->second.allow.begin(), s->second.allow.end());
      call.scope_deny.insert(call.scope_deny.end(), s->second.deny.begin(), s->second.deny.end());
    }
  }
  if (!any) return std::unexpected(refused);
  return {};
}

}  // namespace fw::acl
