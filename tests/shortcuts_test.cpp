// Global shortcuts: the notation, the two shortcuts and their variable, and real key presses
// sent with xdotool.
#include <dlfcn.h>
#include <unistd.h>
#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>

#include "framework/log.h"
#include "framework/shortcuts.h"
#include "lib/shortcuts.h"
#include "support/e2e.h"
#include "support/window_harness.h"
#include "windows.h"

namespace sc = fw::shortcuts;
using testing_support::spin_until;

namespace {

// Records what the program logs under its main target while alive.
class LogCapture {
 public:
  LogCapture() : logger_(fw::log::target("quarn_desktop_lib")), sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(out_)) {
    // Only the message, without time or level, so that the tests can compare the text exactly. The
    // logger still ends each message with a newline.
    sink_->set_pattern("%v");
    logger_->sinks().push_back(sink_);
  }
  // The logger is shared with the program and outlives this object. A sink left in its list would
  // write to a stream that no longer exists.
  ~LogCapture() { std::erase(logger_->sinks(), sink_); }
  std::string text() const { return out_.str(); }

 private:
  // Has to be declared before sink_, which keeps a reference to it: members are built in this
  // order and destroyed in reverse.
  std::ostringstream out_;
  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

// Key grabs belong to a display: this test gets a display of its own, so that the program run
// by another test at the same time cannot hold the combinations it presses.
class OwnDisplay : public ::testing::Environment {
 public:
  // Starts a private X server and points DISPLAY at it. Environments are set up before the first
  // test, so the windows and key grabs of the tests land on this server.
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/Xvfb")) << "Xvfb is needed";
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The server writes its display number to the inherited end of the pipe.
    xvfb_ = std::make_unique<e2e::Child>(std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]),
                                                                  "-screen", "0", "1280x800x24", "-nolisten", "tcp"},
                                         e2e::Env{}, "/dev/null");
    // Our copy of the write end must go. If Xvfb dies without writing, the read below then sees
    // the end of the pipe instead of waiting forever.
    close(fds[1]);
    // Reading up to the newline also waits for the server, which sends its number once it can take
    // connections. For "99\n" the display becomes ":99". An empty number means that it ended
    // first.
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    setenv("DISPLAY", (":" + number).c_str(), 1);
  }
  void TearDown() override { xvfb_.reset(); }

 private:
  std::unique_ptr<e2e::Child> xvfb_;
};

// The variable exists so that the registration runs during static initialisation, before main
// starts the tests. GoogleTest takes ownership of the object, so nothing here deletes it.
const auto* const own_display = ::testing::AddGlobalTestEnvironment(new OwnDisplay);

}  // namespace

TEST(ShortcutNotation, ParsesModifiersKeysAndCase) {
  using sc::kAlt, sc::kControl, sc::kShift, sc::kSuper;
  struct Case {
    const char* text;
    unsigned modifiers;
    const char* key;  // null: not a shortcut
  };
  // Case, surrounding spaces and the order of the modifiers do not matter, but there must be
  // exactly one key and it comes last. " CONTROL + Alt +sPaCe " gives the same result as
  // "Control+Alt+Space", while "Space+Control" and a repeated modifier are refused. Of the
  // function keys F24 is still accepted; F0, F25 and F05 are not.
  const Case cases[] = {
      {"Control+Alt+Space", kControl | kAlt, "space"},
      {"control+alt+space", kControl | kAlt, "space"},
      {" CONTROL + Alt +sPaCe ", kControl | kAlt, "space"},
      {"Alt+Control+Space", kControl | kAlt, "space"},
      {"Control+Alt+Shift+Space", kControl | kAlt | kShift, "space"},
      {"Ctrl+Shift+K", kControl | kShift, "k"},
      {"CmdOrCtrl+k", kControl, "k"},
      {"CommandOrControl+Shift+Z", kControl | kShift, "z"},
      {"Super+F5", kSuper, "F5"},
      {"Meta+f12", kSuper, "F12"},
      {"Cmd+F24", kSuper, "F24"},
      {"Option+Enter", kAlt, "Return"},
      {"Shift+ArrowUp", kShift, "Up"},
      {"Control+PageDown", kControl, "Page_Down"},
      {"Control+Esc", kControl, "Escape"},
      {"Control+Backspace", kControl, "BackSpace"},
      {"Control+Plus", kControl, "plus"},
      {"Control+-", kControl, "minus"},
      {"Alt+/", kAlt, "slash"},
      {"Alt+Quote", kAlt, "apostrophe"},
      {"Control+KeyQ", kControl, "q"},
      {"Alt+Digit7", kAlt, "7"},
      {"Alt+9", kAlt, "9"},
      {"Alt+Num5", kAlt, "KP_5"},
      {"F9", 0, "F9"},
      // Not shortcuts.
      {"", 0, nullptr},
      {"+", 0, nullptr},
      {"Control+", 0, nullptr},
      {"+Space", 0, nullptr},
      {"Control++", 0, nullptr},
      {"Control", 0, nullptr},
      {"Control+Alt", 0, nullptr},
      {"Control+Control+Space", 0, nullptr},
      {"Space+Control", 0, nullptr},
      {"Control+Alt+Space+K", 0, nullptr},
      {"Control+Spacebar", 0, nullptr},
      {"Control+AB", 0, nullptr},
      {"Control+F0", 0, nullptr},
      {"Control+F25", 0, nullptr},
      {"Control+F05", 0, nullptr},
      {"Hyper+A", 0, nullptr},
      {"Control+\xc3\xa9", 0, nullptr},
      {"Control Alt Space", 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto s = sc::parse(c.text);
    if (!c.key) {
      // A refused text has no modifiers or key to compare, so the case ends here.
      EXPECT_FALSE(s.has_value());
      continue;
    }
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->modifiers, c.modifiers);
    EXPECT_EQ(s->key, c.key);
  }
  // The parsed form is turned back into GTK's accelerator notation, with the key under its GDK
  // name.
  EXPECT_EQ(sc::parse("Control+Alt+Space")->accelerator(), "<Ctrl><Alt>space");
  // One spelling of a combination is as good as another.
  EXPECT_EQ(*sc::parse("ctrl+alt+SPACE"), *sc::parse("Alt+Control+Space"));
  EXPECT_NE(*sc::parse("Control+Alt+Space"), *sc::parse("Control+Alt+Shift+Space"));
  // Presses are told apart by id, so two combinations that differ in a single modifier need
  // different ones.
  EXPECT_NE(sc::parse("Control+Alt+Space")->id, sc::parse("Control+Alt+Shift+Space")->id);
}

TEST(ShortcutNotation, QuickAskTextComesFromTheVariableOnlyWhenItParses) {
  // The first entry is the variable's value, with null for unset; the second is the text expected
  // back. A text that parses is returned as it was written, and anything else gives the default.
  // The last row makes both shortcuts equal, which is not refused at this stage but when they are
  // registered.
  const std::pair<const char*, const char*> cases[] = {
      {nullptr, "Control+Alt+Space"},
      {"", "Control+Alt+Space"},
      {"Control+Banana", "Control+Alt+Space"},
      {"\xff+K", "Control+Alt+Space"},
      {"Super+K", "Super+K"},
      {"Control+Alt+Shift+Space", "Control+Alt+Shift+Space"},
  };
  for (const auto& [value, want] : cases) {
    // A null pointer cannot be streamed into the trace, hence the substitute text.
    SCOPED_TRACE(value ? value : "(unset)");
    if (value)
      setenv("QUARN_QUICK_ASK_HOTKEY", value, 1);
    else
      unsetenv("QUARN_QUICK_ASK_HOTKEY");
    auto t = quarn::quick_ask_hotkeys();
    EXPECT_EQ(t.quick_ask, want);
    // The variable has no influence on the open shortcut.
    EXPECT_EQ(t.open, "Control+Alt+Shift+Space");
  }
  unsetenv("QUARN_QUICK_ASK_HOTKEY");
}

// Real windows and real key presses on the test display.
class GlobalShortcuts : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = &testing_support::test_app();
    // Registrations last for the whole process. One left by an earlier test would make the next
    // start report that the shortcut is already registered.
    sc::unregister_all();
    unsetenv("QUARN_QUICK_ASK_HOTKEY");
  }
  void TearDown() override {
    sc::unregister_all();
    unsetenv("QUARN_QUICK_ASK_HOTKEY");
    testing_support::close_all_windows();
  }
  // What start-up and setup do with the shortcuts.
  void start() {
    // The handler goes in first, so that a press arriving right after the registration already
    // finds it.
    quarn::install_shortcut_handler(*app_);
    quarn::register_shortcuts(*app_);
  }
  static void press(const std::string& keys) {
    // xdotool is a separate X client. Grab requests still waiting in our buffer would be unknown
    // to the server when its keys arrive, so they are sent first.
    gdk_display_flush(gdk_display_get_default());
    ASSERT_EQ(std::system(("xdotool key " + keys).c_str()), 0) << "xdotool is needed (scripts/bootstrap installs it)";
  }
  // False for a hidden window as well as for one that was never made. Tests that need the
  // difference ask for the window itself.
  bool shown(std::string_view label) const {
    auto* w = app_->window(label);
    return w && w->visible();
  }
  // Long enough for a press that would act to have acted.
  static void settle() { spin_until([] { return false; }, std::chrono::milliseconds(400)); }

  fw::App* app_ = nullptr;
};

TEST_F(GlobalShortcuts, DefaultKeysToggleQuickAskAndOpenTheMainWindow) {
  // Created before start() so that warnings from the registration are caught. An empty text
  // afterwards means that both shortcuts were accepted.
  LogCapture log;
  start();
  EXPECT_EQ(log.text(), "");
  press("ctrl+alt+space");
  ASSERT_TRUE(spin_until([&] { return shown(quarn::kQuickAskLabel); }, std::chrono::seconds(5)));
  // Quick Ask opens by itself and does not bring up the main window.
  EXPECT_EQ(app_->window(quarn::kMainLabel), nullptr);
  press("ctrl+alt+space");
  ASSERT_TRUE(spin_until([&] { return !shown(quarn::kQuickAskLabel); }, std::chrono::seconds(5)));
  press("ctrl+alt+shift+space");
  ASSERT_TRUE(spin_until([&] { return shown(quarn::kMainLabel); }, std::chrono::seconds(5)));
  EXPECT_FALSE(shown(quarn::kQuickAskLabel));
}

TEST_F(GlobalShortcuts, CustomQuickAskKeyReplacesTheDefault) {
  setenv("QUARN_QUICK_ASK_HOTKEY", "Super+Shift+F9", 1);
  LogCapture log;
  start();
  EXPECT_EQ(log.text(), "");
  press("ctrl+alt+space");
  // An absence cannot be waited for, so a fixed pause gives the old combination time to act before
  // the check.
  settle();
  EXPECT_EQ(app_->window(quarn::kQuickAskLabel), nullptr);
  press("super+shift+F9");
  ASSERT_TRUE(spin_until([&] { return shown(quarn::kQuickAskLabel); }, std::chrono::seconds(5)));
  press("ctrl+alt+shift+space");  // the open shortcut stays
  ASSERT_TRUE(spin_until([&] { return shown(quarn::kMainLabel); }, std::chrono::seconds(5)));
}

TEST_F(GlobalShortcuts, OneCombinationForBothOpensQuickAskOncePerPress) {
  setenv("QUARN_QUICK_ASK_HOTKEY", "Control+Alt+Shift+Space", 1);
  LogCapture log;
  start();
  // Quick Ask is registered first and keeps the combination, so the open shortcut is the one
  // refused. The exact comparison shows that this is the only message.
  EXPECT_EQ(log.text(), "could not register the open shortcut: the shortcut is already registered\n");
  press("ctrl+alt+shift+space");
  ASSERT_TRUE(spin_until([&] { return shown(quarn::kQuickAskLabel); }, std::chrono::seconds(5)));
  settle();  // a second handler would have hidden it again
  EXPECT_TRUE(shown(quarn::kQuickAskLabel));
  EXPECT_EQ(app_->window(quarn::kMainLabel), nullptr);
}

TEST_F(GlobalShortcuts, OnlyPressesAct) {
  // Calls the handler directly, so releases and unknown combinations can be tried without a
  // keyboard: both releases and a press of an unregistered combination must do nothing.
  quarn::Hotkeys keys = quarn::parse_hotkeys(quarn::quick_ask_hotkeys());
  quarn::on_global_shortcut(*app_, *keys.quick_ask, sc::State::Released, keys);
  quarn::on_global_shortcut(*app_, *keys.open, sc::State::Released, keys);
  quarn::on_global_shortcut(*app_, *sc::parse("Control+Alt+K"), sc::State::Pressed, keys);
  settle();
  EXPECT_TRUE(app_->labels().empty());
  quarn::on_global_shortcut(*app_, *keys.quick_ask, sc::State::Pressed, keys);
  // Checked without spinning the loop, so the window has to be visible by the time the handler
  // returns.
  EXPECT_TRUE(shown(quarn::kQuickAskLabel));
}

// A mistyped variable and a combination another program holds leave warnings, and the program
// keeps whatever shortcut it could get.
TEST_F(GlobalShortcuts, UnusableShortcutsAreWarnings) {
  // Another X client takes Control+Alt+Space first. Xlib comes with GDK; its symbols are
  // looked up rather than linked, and its headers (macros such as None) stay out.
  using OpenFn = void* (*)(const char*);
  using RootFn = unsigned long (*)(void*);
  using CodeFn = unsigned char (*)(void*, unsigned long);
  using GrabFn = int (*)(void*, int, unsigned, unsigned long, int, int, int);
  using SyncFn = int (*)(void*, int);
  using CloseFn = int (*)(void*);
  // RTLD_DEFAULT searches the libraries already loaded into the process. A symbol that is not
  // found gives null, and the assertion below stops the test before any of them is called.
  auto x_open = reinterpret_cast<OpenFn>(dlsym(RTLD_DEFAULT, "XOpenDisplay"));
  auto x_root = reinterpret_cast<RootFn>(dlsym(RTLD_DEFAULT, "XDefaultRootWindow"));
  auto x_code = reinterpret_cast<CodeFn>(dlsym(RTLD_DEFAULT, "XKeysymToKeycode"));
  auto x_grab = reinterpret_cast<GrabFn>(dlsym(RTLD_DEFAULT, "XGrabKey"));
  auto x_sync = reinterpret_cast<SyncFn>(dlsym(RTLD_DEFAULT, "XSync"));
  auto x_close = reinterpret_cast<CloseFn>(dlsym(RTLD_DEFAULT, "XCloseDisplay"));
  ASSERT_TRUE(x_open && x_root && x_code && x_grab && x_sync && x_close);
  // For the X server a second connection is another client, even from the same process, so its
  // grab conflicts with the program's own. A null name means the display in DISPLAY, the private
  // one.
  void* other = x_open(nullptr);
  ASSERT_NE(other, nullptr);
  // Written out by hand because the X headers are left out. Together they are 4 | 8 = 12, the
  // modifiers of the combination that is grabbed.
  constexpr unsigned kControlMask = 1 << 2, kMod1Mask = 1 << 3;  // Alt
  constexpr int kGrabModeAsync = 1;
  x_grab(other, x_code(other, GDK_KEY_space), kControlMask | kMod1Mask, x_root(other), 0, kGrabModeAsync, kGrabModeAsync);
  // Waits until the server has handled the grab. Without it the request could still be in the
  // buffer when start() asks for the same key, and the program would win.
  x_sync(other, 0);

  // The bad value makes the program fall back to Control+Alt+Space, which is the combination just
  // taken, so one start produces both warnings.
  setenv("QUARN_QUICK_ASK_HOTKEY", "Control+Banana", 1);
  LogCapture log;
  start();
  std::string text = log.text();
  EXPECT_NE(text.find("QUARN_QUICK_ASK_HOTKEY is not a shortcut; using Control+Alt+Space\n"), std::string::npos) << text;
  EXPECT_NE(text.find("could not register the Quick Ask shortcut: the key combination is taken by another program"),
            std::string::npos)
      << text;
  // No message about the open shortcut means that it was registered in spite of the other failure.
  // The press below proves that it works.
  EXPECT_EQ(text.find("open shortcut"), std::string::npos) << text;
  press("ctrl+alt+shift+space");
  ASSERT_TRUE(spin_until([&] { return shown(quarn::kMainLabel); }, std::chrono::seconds(5)));
  // Closing the connection also ends its grab, so it has to stay open until the checks are done.
  x_close(other);
}
