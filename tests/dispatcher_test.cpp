// The dispatcher: command matching and argument extraction with its error texts.
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <set>

#include "lib/context.h"
#include "lib/dispatcher.h"
#include "state.h"

using nlohmann::json;
using quarn::Invocation;

namespace {

struct Answer {
  bool handled;
  fw::Reply reply;
};

fw::App& app() {
  static fw::App a(fw::AppOptions{.app_id = "", .unique = false});
  return a;
}

Answer call(const std::string& name, json args, bool raw = false) {
  static bool once = [] {
    quarn::register_app_state(std::make_unique<quarn::AppState>());
    quarn::install_commands();
    // Bodies shaped like the real commands' argument lists.
    quarn::register_command("session_state", quarn::Run::Sync, [](Invocation& i) {
      i.args.boolean("signedIn");
      return fw::Reply::json(nullptr);
    });
    quarn::register_command("windows_reopen", quarn::Run::Sync, [](Invocation& i) { return fw::Reply::json(i.args.opt_bool("on").value_or(true)); });
    quarn::register_command("pick_files", quarn::Run::Async, [](Invocation& i) {
      auto accept = i.args.texts("accept");
      i.args.boolean("multiple");
      return fw::Reply::json(accept);
    });
    quarn::register_command("approval_decide", quarn::Run::Async, [](Invocation& i) {
      auto id = i.args.integer("id");
      i.args.boolean("allow");
      i.args.boolean("always");
      return fw::Reply::json(id);
    });
    quarn::register_command("computer_state", quarn::Run::Async, [](Invocation& i) {
      auto full = i.args.opt_bool("full"), fresh = i.args.opt_bool("fresh");
      return fw::Reply::json({{"full", full ? json(*full) : json()}, {"fresh", fresh ? json(*fresh) : json()}});
    });
    quarn::register_command("chat_windows", quarn::Run::Sync, [](Invocation&) { return fw::Reply::json(json::array()); });
    quarn::register_command("native_approve", quarn::Run::Async, [](Invocation& i) {
      i.args.text("title");
      i.args.opt_text("body");
      return fw::Reply::json(i.args.values("rows"));
    });
    return true;
  }();
  (void)once;
  fw::Call c;
  c.command = name;
  c.window = "main";
  c.raw = raw;
  if (raw) {
    c.body = {1, 2, 3};
  } else {
    c.args = std::move(args);
  }
  std::promise<fw::Reply> p;
  auto fut = p.get_future();
  auto r = std::make_shared<fw::Responder>([&p](fw::Reply rep) { p.set_value(std::move(rep)); });
  bool handled = quarn::invoke_handler(app(), c, r);
  if (!handled) return {false, {}};
  return {true, fut.get()};
}

}  // namespace

TEST(Dispatcher, ArgumentFailuresAndSuccesses) {
  struct Case {
    const char* command;
    json args;
    bool raw;
    std::string error;  // empty: succeeds
    json result = nullptr;
  };
  const std::string mismatch_bool = "invalid type: string \"yes\", expected a boolean";
  const Case cases[] = {
      {"session_state", json::object(), false,
       "invalid args `signedIn` for command `session_state`: command session_state missing required key signedIn"},
      {"session_state", {{"signedIn", "yes"}}, false, "invalid args `signedIn` for command `session_state`: " + mismatch_bool},
      {"session_state", {{"signedIn", nullptr}}, false,
       "invalid args `signedIn` for command `session_state`: invalid type: null, expected a boolean"},
      {"session_state", {{"signedIn", true}, {"x", 1}}, false, "", nullptr},
      {"windows_reopen", {{"on", nullptr}}, false, "", true},
      {"windows_reopen", json::object(), false, "", true},
      {"windows_reopen", {{"on", false}}, false, "", false},
      {"pick_files", json::object(), false,
       "invalid args `accept` for command `pick_files`: command pick_files missing required key accept"},
      {"pick_files", {{"accept", {"a", 1}}, {"multiple", true}}, false,
       "invalid args `accept` for command `pick_files`: invalid type: integer `1`, expected a string"},
      {"approval_decide", {{"id", 3.5}, {"allow", true}, {"always", false}}, false,
       "invalid args `id` for command `approval_decide`: invalid type: floating point `3.5`, expected i64"},
      {"approval_decide", {{"id", "7"}, {"allow", true}, {"always", false}}, false,
       "invalid args `id` for command `approval_decide`: invalid type: string \"7\", expected i64"},
      {"approval_decide", {{"id", 18446744073709551615ull}, {"allow", true}, {"always", false}}, false,
       "invalid args `id` for command `approval_decide`: invalid value: integer `18446744073709551615`, expected i64"},
      {"approval_decide", {{"id", -9}, {"allow", true}, {"always", false}}, false, "", -9},
      {"computer_state", json::object(), false, "", {{"full", nullptr}, {"fresh", nullptr}}},
      {"computer_state", {{"fresh", true}}, false, "", {{"full", nullptr}, {"fresh", true}}},
      {"native_approve", json::object(), true,
       "invalid args `title` for command `native_approve`: command native_approve expected a value for key title but "
       "the IPC call used a bytes payload"},
      {"chat_windows", json::object(), true, "", json::array()},
      {"automation_result", json::object(), false,
       "invalid args `text` for command `automation_result`: command automation_result missing required key text"},
      {"automation_result", {{"text", "done"}}, false, "", nullptr},
      {"computer_request_access", {{"pane", "automation"}}, false, "", nullptr},
      {"computer_request_access", json::object(), false, "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    auto a = call(c.command, c.args, c.raw);
    ASSERT_TRUE(a.handled);
    if (c.error.empty()) {
      EXPECT_EQ(a.reply.kind, fw::Reply::Kind::Json) << a.reply.error;
      EXPECT_EQ(a.reply.value, c.result);
    } else {
      EXPECT_EQ(a.reply.kind, fw::Reply::Kind::Error);
      EXPECT_EQ(a.reply.error, c.error);
    }
  }
}

TEST(Dispatcher, NamesMatchExactlyAndTheRegistrationsAreTheListedOnes) {
  for (const char* name : {"App_info", "app_info ", "quickask_show", ""}) EXPECT_FALSE(call(name, json::object()).handled) << name;
  // config/commands.txt feeds the build-time permission tool: it names exactly the registered commands.
  std::set<std::string> listed;
  std::ifstream in(std::string(QUARN_SOURCE_DIR) + "/config/commands.txt");
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != '#') {
      EXPECT_TRUE(listed.insert(line).second) << "listed twice: " << line;
    }
  }
  std::set<std::string> registered;
  for (const auto& c : quarn::registered_commands()) registered.insert(c.name);
  EXPECT_EQ(registered, listed);
  EXPECT_EQ(quarn::command_names().size(), registered.size());
}

TEST(Dispatcher, AsyncCallsAreAnsweredFromThePool) {
  std::vector<std::future<Answer>> futs;
  for (int i = 0; i < 8; ++i) futs.push_back(std::async(std::launch::async, [i] {
    return call("computer_state", {{"full", i % 2 == 0}});
  }));
  for (int i = 0; i < 8; ++i) {
    auto a = futs[i].get();
    ASSERT_TRUE(a.handled);
    EXPECT_EQ(a.reply.value["full"], i % 2 == 0);
  }
}
