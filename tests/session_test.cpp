// Session and helper control (the "signed-out" marker, supervisor commands, signing this
// computer out through the helper's logout) and launch at login as an XDG autostart entry.
// The helper is the stand-in; the supervisor is only a command channel read back here.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <future>

#include "cmds.h"
#include "fakes/node/harness.h"
#include "framework/autostart.h"
#include "lib/dispatcher.h"
#include "state.h"
#include "support/failure_text.h"
#include "support/recording_services.h"
#include "supervisor.h"

using namespace std::chrono_literals;
using nlohmann::json;
using quarn::SupCmd;
namespace fs = std::filesystem;

namespace {

// Everything the supervisor was sent, drained.
std::vector<SupCmd> sent(const quarn::AppState& state) {
  // Receiving with a zero timeout never waits, so the loop ends at the first empty answer. Each
  // call empties the channel, and the next comparison sees just the commands sent since then,
  // including extra ones that a test did not expect.
  std::vector<SupCmd> out;
  while (auto c = state.supervisor_handle.receive(0ms)) out.push_back(*c);
  return out;
}

// One temporary home for the helper and another for the app, so a test can tell which side a file
// was written to. The helper binary reads and records under node, and the app's own marker goes
// under data.
struct Fixture {
  fake_node::TempHome node{"session-node"};
  fake_node::TempHome data{"session-data"};
  // Held by pointer because the dispatcher test hands the state over to register_app_state and
  // then checks that the registered address is the same one.
  std::unique_ptr<quarn::AppState> state = std::make_unique<quarn::AppState>();
  testing_support::RecordingServices services;

  Fixture() {
    state->node_config = quarn::NodeConfig::with_api_base(node.path(), "https://api.example.test");
    // Nothing creates these two levels here, so session_state has to make them before it can write
    // its marker.
    state->data_dir = data.path() / "app" / "data";
    // The pairing that a logout removes. The sign-out tests look for this file to tell a finished
    // logout from one that never ran.
    node.write("paired.json", R"({"deviceId":"dev-1"})");
  }
  std::optional<json> stop_reason() const {
    // An absent file gives nullopt, so "not written" stays distinct from a wrong content. Text
    // that is not JSON makes the parse throw, which fails the test.
    auto t = node.read("stop-reason.json");
    if (!t) return std::nullopt;
    return json::parse(*t);
  }
  std::vector<json> logouts() const {
    std::vector<json> out;
    // Looks at the last argument alone, so options placed before "logout" do not matter and runs
    // of other helper commands are left out.
    for (auto& inv : node.invocations())
      if (inv["argv"].back() == "logout") out.push_back(inv);
    return out;
  }
};

// Signal 0 delivers nothing and only asks whether the process exists. ESRCH means it does not,
// while a refusal such as EPERM means it does. A child that has ended but was not waited for still
// exists, so true also requires that it was reaped.
bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

// The steps share one state and build on each other: the marker left by the sign-out is what the
// next sign-in has to remove. Draining the commands after each step keeps them from being counted
// twice.
TEST(SessionState, MarkerStopReasonAndSupervisorFollowTheSession) {
  Fixture f;
  auto marker = f.state->data_dir / "signed-out";

  // Signed in without a marker: nothing to remove, the supervisor still hears it.
  quarn::session_state(*f.state, true);
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_FALSE(f.stop_reason());
  EXPECT_EQ(sent(*f.state), std::vector{SupCmd::SessionSignedIn});

  // Signed out twice: the folders are made, one marker "1\n", the stop reason written each time.
  quarn::session_state(*f.state, false);
  ASSERT_TRUE(f.stop_reason());
  EXPECT_EQ((*f.stop_reason())["reason"], "signed_out");
  // Removed so that the second sign-out has to write the file again. Otherwise the first one's
  // copy would satisfy the check below.
  fs::remove(f.node.file("stop-reason.json"));
  quarn::session_state(*f.state, false);
  // Compared as a whole, so a marker that was appended to, "1\n1\n", would fail.
  EXPECT_EQ(fake_node::read_text(marker), "1\n");
  EXPECT_EQ((*f.stop_reason())["reason"], "signed_out");
  // Drained once for both sign-outs, so a repeated state is passed on and not swallowed. The extra
  // parentheses keep the macro from splitting its arguments at the comma inside the braces.
  EXPECT_EQ(sent(*f.state), (std::vector{SupCmd::SessionSignedOut, SupCmd::SessionSignedOut}));

  // Signing in again removes it.
  quarn::session_state(*f.state, true);
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_EQ(sent(*f.state), std::vector{SupCmd::SessionSignedIn});

  // No data folder: nothing written, the command is sent all the same.
  f.state->data_dir.clear();
  quarn::session_state(*f.state, false);
  // The path was computed before the data folder was cleared, so this looks at the old place,
  // where the sign-in above had removed the marker.
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_EQ(sent(*f.state), std::vector{SupCmd::SessionSignedOut});
}

TEST(NodeControl, EachActionSendsItsCommandAndOthersAreRefused) {
  Fixture f;
  struct Case {
    const char* action;
    std::optional<SupCmd> cmd;
  };
  // Actions are matched exactly: another case, a trailing space or an empty text is refused and
  // not corrected to the nearest command.
  for (const Case& c : {Case{"start", SupCmd::Start}, Case{"stop", SupCmd::Stop}, Case{"restart", SupCmd::Restart},
                        Case{"STOP", std::nullopt}, Case{"Restart", std::nullopt}, Case{"", std::nullopt},
                        Case{"stop ", std::nullopt}}) {
    SCOPED_TRACE(c.action);
    auto sent_ok = quarn::node_control(*f.state, c.action);
    auto cmds = sent(*f.state);
    if (c.cmd) {
      EXPECT_TRUE(sent_ok);
      EXPECT_EQ(cmds, std::vector{*c.cmd});
    } else {
      EXPECT_EQ(testing_support::failure_text(sent_ok), "unknown action");
      // A refusal must leave the channel empty as well, since an error reply alone would not show
      // that nothing was sent.
      EXPECT_TRUE(cmds.empty());
    }
  }
}

// Cancelling returns success without a value, the same as a complete logout, so the result cannot
// tell the two apart. The checks on files, commands and helper runs do that.
TEST(RemoveComputer, CancelledChangesNothing) {
  Fixture f;
  f.services.confirm_answer = false;
  // A helper that works is passed in, so an empty list of logouts means that it was not started,
  // not that it could not be found.
  auto r = quarn::remove_computer(*f.state, f.services, fs::path(fake_node::binary()));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, std::nullopt);

  auto dialogs = f.services.calls_named("confirm");
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].args["title"], "Sign out this computer?");
  EXPECT_EQ(dialogs[0].args["message"],
            "Quarn will no longer be able to use this computer until you connect it again.");
  EXPECT_EQ(dialogs[0].args["confirm"], "Sign out");
  EXPECT_EQ(dialogs[0].args["cancel"], "Cancel");

  EXPECT_TRUE(sent(*f.state).empty());
  EXPECT_FALSE(f.stop_reason());
  EXPECT_FALSE(f.node.exists("setup-done"));
  EXPECT_TRUE(f.logouts().empty());
  EXPECT_TRUE(f.node.exists("paired.json"));
}

// Every way the helper's logout can end after the user confirmed. Whatever the ending, the
// helper was stopped and told why first.
TEST(RemoveComputer, ConfirmedResultFollowsHowTheLogoutEnded) {
  // A case with an error expects a failure. Without one the call succeeds, and result is the value
  // it carries, where nullopt means that there is nothing further to tell the user.
  struct Case {
    const char* name;
    json logout;
    std::optional<std::string> result;  // on success
    std::optional<std::string> error;   // a part of the error text
  };
  // Exit 0 and exit 4 both count as signed out, but 4 carries the key "devices.signOutPartial".
  // Other exit codes become an error that names the code, and a signal and a timeout each have a
  // text of their own.
  const std::vector<Case> cases = {
      {"exit 0", json::object(), std::nullopt, std::nullopt},
      {"exit 4", {{"exit", 4}}, "devices.signOutPartial", std::nullopt},
      {"exit 1", {{"exit", 1}}, std::nullopt, "could not sign out this computer (exit code 1)"},
      {"exit 3 after a while", {{"exit", 3}, {"delay_ms", 150}}, std::nullopt, "(exit code 3)"},
      {"killed by a signal", {{"signal", SIGTERM}}, std::nullopt, "stopped before it finished signing out"},
      {"never ends", {{"hang", true}}, std::nullopt, "took too long to sign out and was stopped"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.node.scenario({{"logout", c.logout}});
    f.services.confirm_answer = true;
    // The limit has to leave room for the 150 ms case to end with its own exit code, and be short
    // enough that the case that never ends does not hold up the run.
    auto r = quarn::remove_computer(*f.state, f.services, fs::path(fake_node::binary()), 1500ms);
    if (c.error) {
      ASSERT_FALSE(r.has_value());
      EXPECT_NE(r.error().find(*c.error), std::string::npos) << r.error();
    } else {
      ASSERT_TRUE(r.has_value()) << r.error();
      EXPECT_EQ(*r, c.result);
      // Checked for both successful endings: even the partial one leaves no pairing behind on this
      // computer.
      EXPECT_FALSE(f.node.exists("paired.json"));
    }
    // A single Stop and nothing after it: a failed logout does not start the helper again.
    EXPECT_EQ(sent(*f.state), std::vector{SupCmd::Stop});
    ASSERT_TRUE(f.stop_reason());
    EXPECT_EQ((*f.stop_reason())["reason"], "signed_out");
    EXPECT_EQ(f.node.read("setup-done"), "1\n");
    // Exactly one run, so a failed logout is not tried a second time.
    auto runs = f.logouts();
    ASSERT_EQ(runs.size(), 1u);
    // The helper saw the stop reason, its home, and nothing on its standard input.
    EXPECT_NE(runs[0]["stop_reason"].get<std::string>().find("signed_out"), std::string::npos);
    EXPECT_EQ(runs[0]["stdin"], "null");
    // Matters most for the case that never ends: the helper must have been ended and reaped when
    // the call returns, not left running in the background.
    EXPECT_TRUE(process_gone(runs[0]["pid"].get<pid_t>()));
  }
}

TEST(RemoveComputer, HelperMissingOrNotStartable) {
  fake_node::TempHome bins{"session-bins"};
  // The script itself is valid, so the missing execute permission (mode 0644 below) is the one
  // reason it cannot start.
  bins.write("not-executable", "#!/bin/sh\nexit 0\n");
  ::chmod(bins.file("not-executable").c_str(), 0644);
  struct Case {
    const char* name;
    std::optional<fs::path> bin;
    std::string error;
  };
  // The first three are caught before a start is tried, a folder included, and share one text. A
  // regular file gets past that, and the failed start then reports the system's reason.
  const std::vector<Case> cases = {
      {"none found", std::nullopt, "The Quarn AI helper is missing from this installation."},
      {"no such file", bins.file("absent"), "The Quarn AI helper is missing from this installation."},
      {"a folder", bins.path(), "The Quarn AI helper is missing from this installation."},
      {"cannot be run", bins.file("not-executable"), "permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.services.confirm_answer = true;
    auto r = quarn::remove_computer(*f.state, f.services, c.bin);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.error);
    // Already stopped and told why: nothing is undone.
    EXPECT_EQ(sent(*f.state), std::vector{SupCmd::Stop});
    EXPECT_EQ((*f.stop_reason())["reason"], "signed_out");
  }
}

// The registered bodies read their arguments by the names the pages send.
TEST(SessionCommands, BodiesThroughTheDispatcher) {
  Fixture f;
  // Taken before the move, because f.state must not be used after it. The fixture itself has to
  // stay alive, since the state's paths lie in its temporary folders.
  quarn::AppState* state = f.state.get();
  quarn::register_app_state(std::move(f.state));
  ASSERT_EQ(quarn::app_state(), state);
  quarn::install_commands();
  static fw::App app(fw::AppOptions{.app_id = "", .unique = false});
  // Plays the part of a page: it sends one command from the "main" window and waits for the reply.
  // The promise is captured by reference, which holds because the lambda does not return before
  // the responder has set it. A handler that never answers would block here.
  auto call = [&](const std::string& name, json args) {
    fw::Call c;
    c.command = name;
    c.window = "main";
    c.args = std::move(args);
    std::promise<fw::Reply> p;
    auto responder = std::make_shared<fw::Responder>([&](fw::Reply r) { p.set_value(std::move(r)); });
    EXPECT_TRUE(quarn::invoke_handler(app, c, responder));
    return p.get_future().get();
  };

  auto r = call("session_state", {{"signedIn", false}});
  EXPECT_EQ(r.kind, fw::Reply::Kind::Json);
  EXPECT_EQ(fake_node::read_text(state->data_dir / "signed-out"), "1\n");
  EXPECT_EQ(sent(*state), std::vector{SupCmd::SessionSignedOut});

  r = call("node_control", {{"action", "restart"}});
  EXPECT_EQ(r.kind, fw::Reply::Kind::Json);
  EXPECT_EQ(sent(*state), std::vector{SupCmd::Restart});
  // The refusal that node_control returns reaches the page as an error reply with the same text.
  r = call("node_control", {{"action", "STOP"}});
  EXPECT_EQ(r.kind, fw::Reply::Kind::Error);
  EXPECT_EQ(r.error, "unknown action");
  EXPECT_TRUE(sent(*state).empty());
}

// --- launch at login ----------------------------------------------------------------------

namespace {

struct Autostart {
  // Must be declared before service: members are initialised in this order, and the service's
  // options read config.path(). The folder of its own keeps the tests away from the user's real
  // autostart entries.
  fake_node::TempHome config{"autostart"};
  fw::autostart::Service service;
  explicit Autostart(fs::path exe = "/opt/Quarn AI/quarn-ai")
      : service({.name = "Quarn AI", .id = "quarn-ai", .args = {"--minimized"}, .config_dir = config.path(),
                 .executable = std::move(exe)}) {}
  fs::path entry() const { return service.entry_path(); }
};

// desktop-file-validate's verdict: empty when the entry is valid, else its complaints.
std::string validate(const fs::path& entry) {
  // The shell adds the exit status to the output, and 2>&1 brings the complaints into the same
  // stream.
  std::string cmd = "desktop-file-validate '" + entry.string() + "' 2>&1; echo \"exit=$?\"";
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[512];
    while (auto n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
  }
  // Only a silent run with status 0 gives exactly this text. A warning with status 0 is therefore
  // returned as a complaint, and so is a missing tool, which the shell reports with status 127.
  return out == "exit=0\n" ? "" : out;
}

// The leading newline ties the match to the start of a line, so TryExec= is not taken for it, and
// the first match wins over later groups. For "[D]\nExec=a\n" the match is at 3 and the next
// newline at 10, so 10 - 3 - 1 = 6 characters are taken from 4: "Exec=a". Without a final newline
// the count is huge and substr stops at the end.
std::string exec_line(const fs::path& entry) {
  auto text = fake_node::read_text(entry).value_or("");
  auto at = text.find("\nExec=");
  if (at == std::string::npos) return "";
  return text.substr(at + 1, text.find('\n', at + 1) - at - 1);
}

// A file replaced by a new one gets another inode number, so equal numbers before and after mean
// that it was left in place. 0 stands for a path that cannot be examined.
ino_t inode(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace

TEST(LaunchAtLogin, EnableWritesAValidEntryAndDisableRemovesIt) {
  Autostart a;
  EXPECT_FALSE(quarn::autostart_get(a.service));
  ASSERT_TRUE(quarn::autostart_set(a.service, true));
  EXPECT_EQ(a.entry(), a.config.path() / "autostart" / "quarn-ai.desktop");
  EXPECT_EQ(validate(a.entry()), "");
  // The default program path contains a space, so it has to be quoted to stay one argument. The
  // plain option after it needs no quotes.
  EXPECT_EQ(exec_line(a.entry()), R"(Exec="/opt/Quarn AI/quarn-ai" --minimized)");
  EXPECT_TRUE(quarn::autostart_get(a.service));

  ASSERT_TRUE(quarn::autostart_set(a.service, false));
  EXPECT_FALSE(fs::exists(a.entry()));
  EXPECT_FALSE(quarn::autostart_get(a.service));
  EXPECT_TRUE(quarn::autostart_set(a.service, false));  // already off
}

TEST(LaunchAtLogin, ProgramPathsWithSpecialCharactersStayOneValidArgument) {
  struct Case {
    const char* path;
    const char* exec;
  };
  // Two escapes are applied one after the other. Quoting the argument puts a backslash before $, a
  // double quote and a backslash; the entry's string format then doubles every backslash. So $
  // ends up after two backslashes, and one backslash in the path becomes four. A percent sign is
  // doubled because a single one starts a field code.
  for (const Case& c : {Case{"/usr/bin/quarn-ai", R"(Exec="/usr/bin/quarn-ai" --minimized)"},
                        Case{"/opt/a$b \"c\"/quarn", R"(Exec="/opt/a\\$b \\"c\\"/quarn" --minimized)"},
                        Case{"/opt/back\\slash/100%/quarn", R"(Exec="/opt/back\\\\slash/100%%/quarn" --minimized)"}}) {
    SCOPED_TRACE(c.path);
    Autostart a(c.path);
    ASSERT_TRUE(quarn::enable_autostart(a.service));
    EXPECT_EQ(exec_line(a.entry()), c.exec);
    EXPECT_EQ(validate(a.entry()), "");
  }
}

TEST(LaunchAtLogin, ServiceFailures) {
  // The autostart folder cannot be made: enabling reports the service's text, nothing is written.
  Autostart blocked;
  // A regular file under the folder's name makes creating the folder fail whatever the user's
  // permissions are, even for root.
  blocked.config.write("autostart", "a file where the folder should be");
  auto enabled = quarn::autostart_set(blocked.service, true);
  ASSERT_FALSE(enabled);
  EXPECT_NE(enabled.error().find("autostart"), std::string::npos) << enabled.error();
  EXPECT_FALSE(quarn::autostart_get(blocked.service));

  // An entry that cannot be read counts as off rather than an error.
  Autostart unreadable;
  // A folder at the entry's own path exists but cannot be read as a file. The service reports that
  // as an error, and autostart_get turns it into false.
  fs::create_directories(unreadable.entry());
  EXPECT_FALSE(unreadable.service.is_enabled().has_value());
  EXPECT_FALSE(quarn::autostart_get(unreadable.service));

  // A hidden entry is off.
  Autostart hidden;
  ASSERT_TRUE(quarn::enable_autostart(hidden.service));
  auto text = *fake_node::read_text(hidden.entry());
  // Added to an entry that was just written as enabled, so this key is the only thing that can
  // turn it off.
  fake_node::write_text(hidden.entry(), text + "Hidden=true\n");
  EXPECT_FALSE(quarn::autostart_get(hidden.service));
}

TEST(LaunchAtLogin, RepairRewritesOnlyAnExistingEntryThatDiffers) {
  Autostart a;
  // No entry: the repair creates none.
  quarn::fix_run_value(a.service);
  EXPECT_FALSE(fs::exists(a.entry()));

  // Someone else's edit: unquoted path, an extra key and another group. Only Exec changes.
  fs::create_directories(a.entry().parent_path());
  // The second group has an Exec of its own, which belongs to another action and must survive the
  // repair.
  const std::string edited =
      "# kept\n[Desktop Entry]\nType=Application\nName=Quarn AI\nExec=/opt/Quarn AI/quarn-ai --minimized\n"
      "Icon=quarn\n[Desktop Action New]\nName=New\nExec=other\n";
  fake_node::write_text(a.entry(), edited);
  quarn::fix_run_value(a.service);
  std::string expected = edited;
  // The length comes from the same text that is searched for, so exactly that line is swapped and
  // its newline stays. "Exec=/opt" cannot match the later "Exec=other".
  expected.replace(expected.find("Exec=/opt"), std::string("Exec=/opt/Quarn AI/quarn-ai --minimized").size(),
                   R"(Exec="/opt/Quarn AI/quarn-ai" --minimized)");
  // Comparing the whole file also proves that the comment, the order of the keys and the Icon line
  // were kept.
  EXPECT_EQ(fake_node::read_text(a.entry()), expected);

  // Already right: read, not written again.
  auto before = inode(a.entry());
  quarn::fix_run_value(a.service);
  EXPECT_EQ(inode(a.entry()), before);
  EXPECT_EQ(fake_node::read_text(a.entry()), expected);
}

TEST(LaunchAtLogin, StartUpRepairFollowsTheProgramsService) {
  fake_node::TempHome config{"autostart-start"};
  // repair_launch_at_login takes no service, so one has to be installed for the whole program
  // before it is called.
  fw::autostart::install({.name = "Quarn AI", .id = "quarn-ai", .args = {"--minimized"},
                          .config_dir = config.path(), .executable = "/opt/q/quarn-ai"});
  const auto* service = fw::autostart::service();
  ASSERT_NE(service, nullptr);

  quarn::repair_launch_at_login();  // off: nothing appears
  EXPECT_FALSE(fs::exists(service->entry_path()));

  fs::create_directories(service->entry_path().parent_path());
  // Lacks both the full path and the option, so the repair has to take the complete line from the
  // installed service.
  fake_node::write_text(service->entry_path(), "[Desktop Entry]\nType=Application\nName=Quarn AI\nExec=quarn-ai\n");
  quarn::repair_launch_at_login();
  EXPECT_EQ(exec_line(service->entry_path()), R"(Exec="/opt/q/quarn-ai" --minimized)");
}
