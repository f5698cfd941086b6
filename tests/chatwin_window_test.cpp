// Chat windows in real windows: opening, focusing instead of a duplicate, closing, the saved
// list on disk and the windows coming back at the next start.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "chatwin.h"
#include "lib/dispatcher.h"
#include "lib/handlers.h"
#include "services.h"
#include "state.h"
#include "support/self_process.h"
#include "support/window_harness.h"
#include "util/clock.h"
#include "util/files.h"

using nlohmann::json;
using testing_support::run_js;
using testing_support::spin_until;

namespace {

// Windows whose close request only hides them go for good.
void destroy_windows(std::initializer_list<const char*> labels) {
  for (const char* label : labels)
    if (auto* w = testing_support::test_app().window(label)) gtk_widget_destroy(GTK_WIDGET(w->gtk()));
  spin_until([] { return false; }, std::chrono::milliseconds(20));
}

json events_named(fw::WebWindow* w, const std::string& name) {
  json out = json::array();
  json all = run_js(w, "return window.events || [];");
  if (!all.is_array()) return out;
  for (auto& e : all)
    if (e[0] == name) out.push_back(e);
  return out;
}

}  // namespace

class ChatWindows : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    quarn::install_handlers(testing_support::test_app());
    auto state = std::make_unique<quarn::AppState>();
    state->data_dir = testing_support::make_temp_dir("chatwin");
    quarn::register_app_state(std::move(state));
  }
  void SetUp() override {
    quarn::reset_chat_windows_for_test();
    quarn::app_state()->services = std::make_shared<quarn::AppServices>(app(), *quarn::app_state(), clock_);
    std::filesystem::remove(path());
  }
  void TearDown() override {
    quarn::quitting = false;
    testing_support::close_all_windows();
    quarn::reset_chat_windows_for_test();
    quarn::app_state()->services.reset();
  }
  static fw::App& app() { return testing_support::test_app(); }
  static std::filesystem::path path() { return quarn::app_state()->data_dir / "chat-windows.json"; }
  static std::string file() { return quarn::util::read_file(path()).value_or(""); }
  static json saved() { return json::parse(file()); }
  static void write(const std::string& text) { ASSERT_FALSE(quarn::util::write_file(path(), text)); }
  static std::optional<quarn::Win> record(const std::string& label) {
    std::lock_guard lock(quarn::registry_mutex());
    if (auto* w = quarn::registry().find(label)) return *w;
    return std::nullopt;
  }
  static std::vector<std::string> labels() {
    std::vector<std::string> out;
    for (auto& l : app().labels())
      if (l.starts_with("win-")) out.push_back(l);
    return out;
  }
  quarn::util::ManualClock clock_;
};

TEST_F(ChatWindows, OpenFocusInsteadOfDuplicateAndClose) {
  quarn::restore_chat_windows(app());  // no list yet

  // Nothing in front: the first window opens at 80, 80 with the default size.
  auto first = quarn::create_chat_window(app(), "c1", std::nullopt, std::nullopt);
  ASSERT_EQ(first, "win-1");
  ASSERT_NE(app().window("win-1"), nullptr);
  EXPECT_EQ(record("win-1")->frame, (quarn::Frame{80, 80, 960, 720}));
  json s = saved();
  EXPECT_EQ(s["windows"].size(), 1u);
  EXPECT_EQ(s["windows"][0]["chat"], "c1");
  EXPECT_EQ(s["last_size"], json::parse("[960.0, 720.0]"));

  // The same chat again: that window, no second one, no save.
  std::filesystem::remove(path());
  EXPECT_EQ(quarn::create_chat_window(app(), "c1", std::nullopt, "main"), "win-1");
  EXPECT_EQ(labels(), std::vector<std::string>{"win-1"});
  EXPECT_FALSE(std::filesystem::exists(path()));

  // Another chat: a second window, whose page hears about both.
  ASSERT_EQ(quarn::create_chat_window(app(), "c2", std::string("h2"), std::nullopt), "win-2");
  fw::WebWindow* second = app().window("win-2");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(saved()["windows"].size(), 2u);
  // A chat that another window shows cannot be taken over; that window comes forward.
  EXPECT_EQ(quarn::set_window_chat(app(), "win-2", "c1", std::nullopt, std::nullopt), "win-1");
  EXPECT_EQ(record("win-2")->chat, "c2|h2");

  // Closing a window forgets it and tells the others.
  ASSERT_TRUE(spin_until([&] { return testing_support::page_listens(second); }));
  app().window("win-1")->close();
  ASSERT_TRUE(spin_until([] { return !record("win-1"); }));
  EXPECT_EQ(saved()["windows"].size(), 1u);
  EXPECT_EQ(saved()["windows"][0]["label"], "win-2");
  const json expected = json::parse(R"(["chat-windows",[{"chat":"c2|h2","label":"win-2"}]])");
  EXPECT_TRUE(spin_until([&] {
    json got = events_named(second, "chat-windows");
    return !got.empty() && got.back() == expected;
  }));
}

TEST_F(ChatWindows, TitleAndSidebarAreKeptAndSaved) {
  quarn::restore_chat_windows(app());
  ASSERT_EQ(quarn::create_chat_window(app(), std::nullopt, std::nullopt, std::nullopt), "win-1");
  fw::WebWindow* w = app().window("win-1");
  // The page has named the window by then (as each page does); the chat's title comes after.
  ASSERT_TRUE(spin_until([&] { return testing_support::page_listens(w); }));
  EXPECT_EQ(quarn::set_window_chat(app(), "win-1", "c1", std::nullopt, std::string(130, 'x')), std::nullopt);
  EXPECT_EQ(record("win-1")->title, std::string(120, 'x'));
  EXPECT_EQ(std::string(gtk_window_get_title(w->gtk())), std::string(120, 'x'));
  // Only white space, of any script, is no title.
  for (const char* blank : {"   ", "\u00a0\u3000\u2003", "\t\u2028 "}) {
    quarn::set_window_chat(app(), "win-1", "c1", std::nullopt, std::string("Before"));
    quarn::set_window_chat(app(), "win-1", "c1", std::nullopt, std::string(blank));
    EXPECT_EQ(record("win-1")->title, "") << blank;
    EXPECT_EQ(std::string(gtk_window_get_title(w->gtk())), "Quarn AI") << blank;
  }

  quarn::set_window_sidebar(app(), "win-1", true);
  EXPECT_EQ(saved()["windows"][0]["sidebar"], true);
  // The main window gets a record (sidebar open) but is never saved.
  quarn::set_window_chat(app(), "main", "c9", std::nullopt, std::nullopt);
  EXPECT_TRUE(record("main")->sidebar);
  EXPECT_EQ(saved()["windows"].size(), 1u);
  EXPECT_EQ(quarn::chat_windows_json(), json::parse(R"([{"chat":"c1","label":"win-1"},{"chat":"c9","label":"main"}])"));
}

TEST_F(ChatWindows, EveryWindowHearsWhichChatsAreOpen) {
  quarn::restore_chat_windows(app());
  quarn::toggle_quick_ask(app());
  quarn::show_approval_sheet(app());
  std::vector<fw::WebWindow*> others = {app().window("quickask"), app().window("approval")};
  for (auto* w : others) {
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(spin_until([&] { return testing_support::page_listens(w); }));
  }
  ASSERT_EQ(quarn::create_chat_window(app(), "c1", std::nullopt, std::nullopt), "win-1");
  const json expected = json::parse(R"(["chat-windows",[{"chat":"c1","label":"win-1"}]])");
  for (auto* w : others)
    EXPECT_TRUE(spin_until([&] {
      json got = events_named(w, "chat-windows");
      return !got.empty() && got.back() == expected;
    })) << w->label();
  destroy_windows({"quickask", "approval"});
}

TEST_F(ChatWindows, ANewMainWindowStartsItsRecordAfresh) {
  destroy_windows({"main"});
  // Left from an earlier main window that showed a chat.
  {
    std::lock_guard lock(quarn::registry_mutex());
    quarn::registry().upsert_window_record(quarn::Win{"main", "old", "Old", false, std::nullopt});
  }
  quarn::show_main_window(app());
  ASSERT_NE(app().window("main"), nullptr);
  EXPECT_EQ(record("main"), (quarn::Win{"main", std::nullopt, "", true, std::nullopt}));
  // An open main window keeps what it shows.
  quarn::set_window_chat(app(), "main", "c9", std::nullopt, std::nullopt);
  quarn::show_main_window(app());
  EXPECT_EQ(record("main")->chat, "c9");
  destroy_windows({"main"});
}

TEST_F(ChatWindows, QuittingKeepsTheListAndTheWindowsComeBackInPlace) {
  quarn::restore_chat_windows(app());
  for (const char* chat : {"a", "b", "c"}) ASSERT_TRUE(quarn::create_chat_window(app(), chat, std::nullopt, std::nullopt));
  const std::string before = file();
  const json windows = saved()["windows"];
  ASSERT_EQ(windows.size(), 3u);

  quarn::quitting = true;
  testing_support::close_all_windows();
  EXPECT_EQ(file(), before);
  EXPECT_EQ(record("win-2")->chat, "b");

  // The next start.
  quarn::quitting = false;
  quarn::reset_chat_windows_for_test();
  quarn::restore_chat_windows(app());
  EXPECT_EQ(labels(), (std::vector<std::string>{"win-1", "win-2", "win-3"}));
  for (const auto& w : windows) {
    auto rec = record(w["label"]);
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->chat, w["chat"].get<std::string>());
    EXPECT_EQ(rec->frame->x, w["frame"]["x"].get<double>());
  }
  EXPECT_EQ(file(), before);  // restoring writes nothing
  // Later windows never take a restored label.
  EXPECT_EQ(quarn::create_chat_window(app(), "d", std::nullopt, std::nullopt), "win-4");
}

TEST_F(ChatWindows, RestoreBringsFramesIntoViewAndACorruptListOpensNothing) {
  auto [sw, sh] = quarn::primary_monitor_logical_size(app());
  write(R"({"reopen":true,"windows":[{"label":"win-7","chat":"c7","title":"","sidebar":false,
           "frame":{"x":99999,"y":-400,"w":800,"h":600}},{"label":"main","chat":"m"}],"last_size":[640,480]})");
  quarn::restore_chat_windows(app());
  ASSERT_EQ(labels(), std::vector<std::string>{"win-7"});
  EXPECT_EQ(record("win-7")->frame, (quarn::Frame{sw - 800, 0, 800, 600}));
  EXPECT_FALSE(record("main"));

  testing_support::close_all_windows();
  quarn::reset_chat_windows_for_test();
  write("{\"reopen\": false, \"windows\": [");
  quarn::restore_chat_windows(app());
  EXPECT_TRUE(labels().empty());
  EXPECT_TRUE(quarn::reopen_windows.load());
}

// A start into the tray shows no window and restores nothing; until the list was read, no
// change may replace it.
TEST_F(ChatWindows, NothingIsSavedBeforeTheListWasRead) {
  const std::string list = R"({"reopen":false,"windows":[{"label":"win-5","chat":"c5"}]})";
  write(list);
  quarn::set_window_chat(app(), "main", "c9", std::nullopt, std::nullopt);
  quarn::reopen_windows = true;
  quarn::save_window_list(app());
  EXPECT_EQ(file(), list);

  // The first window shown reads it: the user's choice is back.
  quarn::show_main_window(app());
  EXPECT_TRUE(quarn::chat_windows_restored());
  EXPECT_FALSE(quarn::reopen_windows.load());

  // With reopen on, a window opened from the tray first brings the saved ones back.
  testing_support::close_all_windows();
  quarn::reset_chat_windows_for_test();
  write(R"({"windows":[{"label":"win-5","chat":"c5"}]})");
  EXPECT_EQ(quarn::create_chat_window(app(), std::nullopt, std::nullopt, std::nullopt), "win-6");
  EXPECT_EQ(labels(), (std::vector<std::string>{"win-5", "win-6"}));
  EXPECT_EQ(saved()["windows"].size(), 2u);
}

TEST_F(ChatWindows, TheLastGeometryChangeIsSavedAfterTheThrottle) {
  quarn::restore_chat_windows(app());
  ASSERT_TRUE(quarn::create_chat_window(app(), "c1", std::nullopt, std::nullopt));
  fw::WebWindow* w = app().window("win-1");
  quarn::track_window_geometry(app(), *w);  // saved
  auto set_title_unsaved = [](const std::string& t) {
    std::lock_guard lock(quarn::registry_mutex());
    quarn::registry().set_record_title("win-1", t);
  };
  set_title_unsaved("moved");
  clock_.advance(std::chrono::milliseconds(100));
  quarn::track_window_geometry(app(), *w);  // held back
  EXPECT_EQ(saved()["windows"][0]["title"], "");
  // The held change reaches the file on its own.
  EXPECT_TRUE(spin_until([] { return saved()["windows"][0]["title"] == "moved"; }));

  // And at quit, when saves stop, it is written first.
  set_title_unsaved("last");
  clock_.advance(std::chrono::milliseconds(100));
  quarn::track_window_geometry(app(), *w);
  quarn::flush_geometry_save(app());
  EXPECT_EQ(saved()["windows"][0]["title"], "last");
  // After more than 500 ms a change is saved at once.
  set_title_unsaved("later");
  clock_.advance(std::chrono::milliseconds(501));
  quarn::track_window_geometry(app(), *w);
  EXPECT_EQ(saved()["windows"][0]["title"], "later");
}

TEST_F(ChatWindows, OpeningTheAskingWindowsChatMovesItAndAFailedBuildGivesItBack) {
  quarn::restore_chat_windows(app());
  quarn::set_window_chat(app(), "main", "c1", std::nullopt, std::nullopt);
  ASSERT_EQ(quarn::create_chat_window(app(), "c1", std::nullopt, "main"), "win-1");
  EXPECT_FALSE(record("main")->chat);
  EXPECT_EQ(record("win-1")->chat, "c1");

  // A window already holds the next label, so the build fails.
  quarn::set_window_chat(app(), "main", "c2", std::nullopt, std::nullopt);
  ASSERT_NE(testing_support::open_window("win-2"), nullptr);
  auto r = quarn::create_chat_window(app(), "c2", std::nullopt, "main");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("cannot open a window: ")) << r.error();
  EXPECT_EQ(record("main")->chat, "c2");
  EXPECT_FALSE(record("win-2"));
}

TEST_F(ChatWindows, PastTheBoundThePageIsToldAndTheAskingWindowKeepsItsChat) {
  quarn::install_commands();
  quarn::restore_chat_windows(app());
  {
    // Windows that are open already (no real ones: a web process each would be all this shows).
    std::lock_guard lock(quarn::registry_mutex());
    for (std::size_t i = 1; i < quarn::kMaxChatWindows; ++i)
      quarn::registry().upsert_window_record(quarn::Win{"win-" + std::to_string(i), std::nullopt, "", false, {}});
  }
  const std::string last = "win-" + std::to_string(quarn::kMaxChatWindows);
  EXPECT_EQ(quarn::create_chat_window(app(), std::nullopt, std::nullopt, std::nullopt), last);
  ASSERT_NE(app().window(last), nullptr);

  quarn::set_window_chat(app(), "main", "c1", std::nullopt, std::nullopt);
  fw::Call c;
  c.command = "open_chat_window";
  c.window = "main";
  c.args = {{"chatId", "c1"}};
  fw::Reply out;
  ASSERT_TRUE(quarn::invoke_handler(app(), c, std::make_shared<fw::Responder>([&](fw::Reply r) { out = std::move(r); })));
  EXPECT_EQ(out.kind, fw::Reply::Kind::Error);
  EXPECT_EQ(out.error, "You can have at most 12 chat windows open. Close one to open another.");
  EXPECT_EQ(record("main")->chat, "c1");
  EXPECT_EQ(labels(), std::vector<std::string>{last});
  EXPECT_EQ(saved()["windows"].size(), quarn::kMaxChatWindows);
  // The menu's New Window opens nothing either.
  quarn::open_new_chat_window(app());
  EXPECT_EQ(labels(), std::vector<std::string>{last});
}

TEST_F(ChatWindows, Commands) {
  quarn::install_commands();
  auto call = [](const std::string& name, json args, const std::string& window = "main") {
    fw::Call c;
    c.command = name;
    c.window = window;
    c.args = std::move(args);
    fw::Reply out;
    auto r = std::make_shared<fw::Responder>([&out](fw::Reply rep) { out = std::move(rep); });
    EXPECT_TRUE(quarn::invoke_handler(app(), c, r)) << name;
    return out;
  };
  quarn::restore_chat_windows(app());
  // An over-long or empty chat id counts as none: a window without a chat.
  EXPECT_EQ(call("open_chat_window", {{"chatId", std::string(200, 'c')}}).value, "win-1");
  EXPECT_EQ(call("open_chat_window", {{"chatId", ""}}).value, "win-2");
  EXPECT_EQ(call("open_chat_window", {{"chatId", "c1"}, {"helper", std::string(200, 'h')}}).value, "win-3");
  EXPECT_EQ(record("win-3")->chat, "c1");
  EXPECT_EQ(call("window_set_chat", {{"chatId", "c1"}}, "win-1").value, "win-3");
  EXPECT_EQ(call("window_set_chat", {{"chatId", "c2"}, {"title", "T"}}, "win-1").value, nullptr);
  EXPECT_EQ(call("chat_windows", json::object()).value,
            json::parse(R"([{"chat":"c2","label":"win-1"},{"chat":"c1","label":"win-3"}])"));
  EXPECT_EQ(call("window_set_sidebar", {{"open", true}}, "win-2").value, nullptr);
  EXPECT_TRUE(record("win-2")->sidebar);
  EXPECT_EQ(call("windows_reopen", json::object()).value, true);
  EXPECT_EQ(call("windows_reopen", {{"on", false}}).value, false);
  EXPECT_EQ(saved()["reopen"], false);
}
