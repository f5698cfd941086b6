// Which window may call which command, checked through the real bridge in real windows
// against the permission table the build resolved.
#include <gtest/gtest.h>

#include <set>

#include "lib/context.h"
#include "support/window_harness.h"

using nlohmann::json;

namespace {

// Commands of the built-in services, which command_names() does not list. They are added to it by
// hand wherever the full set is needed.
const std::vector<std::string> kServiceCommands = {
    "plugin:event|emit",      "plugin:event|emit_to",          "plugin:event|listen",
    "plugin:event|unlisten",  "plugin:http|fetch",             "plugin:http|fetch_cancel",
    "plugin:http|fetch_send", "plugin:http|fetch_read_body",   "plugin:http|fetch_cancel_body",
    "plugin:window|start_dragging", "plugin:window|set_theme"};

// The expected rights are written out here and not read from the resolved table, so a mistake in
// the table cannot confirm itself. A label that matches no branch gets an empty set.
std::set<std::string> allowed_for(const std::string& label) {
  const std::set<std::string> events = {"plugin:event|emit", "plugin:event|emit_to", "plugin:event|listen",
                                        "plugin:event|unlisten"};
  std::set<std::string> out;
  if (label == "main" || label == "win-3") {
    // Built by exclusion: a new command is expected in the main windows automatically. One meant
    // just for the approval or quick-ask window must be added to this condition.
    for (auto& c : quarn::command_names())
      if (c != "approval_current" && c != "approval_decide" && c != "quickask_hide" && c != "quickask_submit")
        out.insert(c);
    out.insert(kServiceCommands.begin(), kServiceCommands.end());
  } else if (label == "quickask") {
    out = {"app_info", "quickask_hide", "quickask_submit", "plugin:window|start_dragging"};
    out.insert(events.begin(), events.end());
  } else if (label == "approval") {
    out = {"app_info", "approval_current", "approval_decide"};
    out.insert(events.begin(), events.end());
  }
  return out;
}

}  // namespace

TEST(Permissions, WindowByCommandMatrix) {
  auto& app = testing_support::test_app();
  static auto ctx = quarn::build_context(nullptr);
  app.set_permissions(ctx.permissions, ctx.manifests);
  // Replaces the real command handler, so a permitted command answers "reached" without doing its
  // work.
  app.bridge().set_handler([](fw::Call&, const fw::ResponderPtr& r) {
    r->ok("reached");
    return true;
  });

  std::vector<std::string> keys = quarn::command_names();
  keys.insert(keys.end(), kServiceCommands.begin(), kServiceCommands.end());
  keys.push_back("quickask_show");  // no command of the program
  keys.push_back("plugin:dialog|open");
  keys.push_back("plugin:clipboard-manager|write_text");

  // "win-3" stands for the numbered windows. "win" and "window-1" look similar but do not fit
  // "win-*", so they must get nothing.
  for (std::string label : {"main", "win-3", "quickask", "approval", "win", "window-1"}) {
    SCOPED_TRACE(label);
    auto* w = testing_support::open_window(label);
    // Posts an empty object to each command at once from inside the page and returns a map from
    // command name to HTTP status.
    auto statuses = testing_support::run_js(w, "const keys = " + json(keys).dump() + R"(;
      const res = await Promise.all(keys.map(k => fetch('ipc://localhost/' + encodeURIComponent(k),
          {method: 'POST', headers: {'Content-Type': 'application/json'}, body: '{}'}).then(r => r.status)));
      return Object.fromEntries(keys.map((k, i) => [k, res[i]]));)");
    auto expected = allowed_for(label);
    std::set<std::string> got;
    for (auto& [k, v] : statuses.items()) {
      EXPECT_TRUE(v.is_number()) << k << " " << v;
      if (k == "quickask_show") {
        // Checked apart from the rest, because a 404 would otherwise count as allowed below.
        EXPECT_EQ(v, 404) << "a name that is no command is not found, whatever the window";
        continue;
      }
      // Only 403 means refused. A service command may well fail on the empty arguments, but by
      // then it has passed the permission check.
      if (v != 403) got.insert(k);
    }
    // Comparing the sets catches a command that is wrongly open as well as one wrongly closed.
    EXPECT_EQ(got, expected);
    w->close();
  }
}

TEST(Permissions, RuntimeCapabilityScopesTheChosenServer) {
  auto ctx = quarn::build_context(nullptr);
  fw::acl::Capability cap;
  cap.identifier = "chosen-server";
  cap.windows = {"main", "win-*"};
  // The scope's first list holds the added address and its second stays empty.
  cap.permissions.push_back({"http:default", fw::acl::Scope{{{{"url", "https://ai.example.org"}}}, {}}});
  fw::acl::add_capability(ctx.permissions, cap, ctx.manifests);
  fw::Call c;
  c.command = "plugin:http|fetch_send";
  c.window = "win-12";
  ASSERT_TRUE(fw::acl::check(ctx.permissions, c, true));
  // Five entries come from the built table and one from the new capability, which is appended: the
  // built-in address stays in front and the chosen server is last.
  EXPECT_EQ(c.scope_allow.size(), 6u);
  EXPECT_EQ(c.scope_allow.back(), json({{"url", "https://ai.example.org"}}));
  EXPECT_EQ(c.scope_allow.front(), json({{"url", "https://*.quarn.ai"}}));
  // Neither the new capability nor the built table gives this window the HTTP commands.
  c.window = "quickask";
  EXPECT_FALSE(fw::acl::check(ctx.permissions, c, true));
  c.window = "main";
  EXPECT_FALSE(fw::acl::check(ctx.permissions, c, false));  // a remote page: refused
}

TEST(Permissions, ResolvedTableShape) {
  auto ctx = quarn::build_context(nullptr);
  const auto& t = ctx.permissions;
  EXPECT_EQ(t.allowed.size(), 71u);  // 60 own commands, 11 of the event, HTTP and window services
  EXPECT_TRUE(t.denied.empty());
  ASSERT_EQ(t.scopes.size(), 5u);
  // Only the five HTTP commands carry a scope, each with its own number from 1 to 5, which
  // accounts for the five scopes counted above.
  const std::pair<const char*, int> scoped[] = {{"plugin:http|fetch", 1},
                                                {"plugin:http|fetch_cancel", 2},
                                                {"plugin:http|fetch_send", 3},
                                                {"plugin:http|fetch_read_body", 4},
                                                {"plugin:http|fetch_cancel_body", 5}};
  for (auto [k, n] : scoped) EXPECT_EQ(t.allowed.at(k).at(0).scope, std::optional<std::uint64_t>(n)) << k;
  EXPECT_EQ(t.allowed.at("app_info").size(), 3u);  // approval, main, quickask
  // The indexes rely on the order approval, main, quickask.
  EXPECT_EQ(t.allowed.at("app_info")[0].windows, std::vector<std::string>{"approval"});
  EXPECT_EQ(t.allowed.at("app_info")[2].windows, std::vector<std::string>{"quickask"});
  auto& app_acl = ctx.manifests.at("__app-acl__").permissions;
  // Two entries, one to allow and one to deny, for each of the 60 own commands. Their names use
  // hyphens where the command has underscores.
  EXPECT_EQ(app_acl.size(), 120u);
  EXPECT_EQ(app_acl.at("allow-computer-full-access-get").allow, std::vector<std::string>{"computer_full_access_get"});
  EXPECT_EQ(app_acl.at("deny-windows-reopen").deny, std::vector<std::string>{"windows_reopen"});
  // A star also matches nothing at all, as "*" against an empty label shows.
  for (auto [a, b] : {std::pair{"", ""}, {"win-*", "win-7"}, {"a*b*c", "aXbYc"}, {"*", ""}})
    EXPECT_TRUE(fw::acl::glob_match(a, b)) << a << " " << b;
  // The whole label has to match: "main" does not cover "main2", and "win-*" needs its hyphen.
  for (auto [a, b] : {std::pair{"win-*", "win"}, {"win-*", "window-1"}, {"main", "main2"}, {"a*b", "ac"}})
    EXPECT_FALSE(fw::acl::glob_match(a, b)) << a << " " << b;
}
