// The main road in the real program, walked as a new user walks it: the shipped executable with
// its embedded front end against the local service and the stand-in helper, driven through
// WebKitWebDriver. Every step checks what the page shows, not only what was called.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <string>

#include "support/e2e.h"
#include "support/e2e_page.h"

namespace fs = std::filesystem;
using e2e::json;
using namespace std::chrono_literals;

namespace {

const fs::path kProgram = e2e::built_program();

class MainRoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const fs::path& needed : {kProgram, fs::path("/usr/bin/WebKitWebDriver"), fs::path("/usr/bin/dbus-daemon"),
                                   fs::path("/usr/bin/gnome-keyring-daemon")})
      if (!fs::exists(needed)) GTEST_SKIP() << "needs " << needed;
    if (e2e::shell_output("command -v xdotool").empty()) GTEST_SKIP() << "needs xdotool";
  }

  // An unpaired computer whose stand-in helper pairs through the service, with a keyring for
  // the tokens. The slow answer takes over a minute, so that a busy machine still finds it
  // running when the walk presses Stop.
  static e2e::ProgramOptions options() {
    return {.program = kProgram,
            .service_source = e2e::service_source(),
            .service_args = {"--slow-ms", "1000"},
            .node_files = {{"fake-scenario.json", R"({"login":{"mode":"service","poll_ms":100}})"}},
            .keyring = true};
  }
};

const auto kYes = [](const json& v) { return v == true; };
const auto kSome = [](const json& v) { return !v.is_null(); };

// The chat page as the user sees it: whether a turn runs, the chat's id, and the texts of the
// user's messages and of the last answer.
const char* kChat = R"(
  const page = document.querySelector('[data-chat-page]');
  if (!page) return null;
  const rows = (sel) => [...document.querySelectorAll(sel)].map(r => r.innerText.trim() || r.textContent.trim());
  const answers = rows('[data-testid=assistant-row]');
  return {streaming: page.dataset.streaming === 'true', chat: page.dataset.chat, mine: rows('[data-testid=user-row]'),
          answer: answers.length ? answers[answers.length - 1] : ''};)";

// What the composer shows, for a failure's message.
std::string composer_html(e2e::Program& p) {
  return p.run("const c = document.querySelector('[data-composer]'); return c ? c.outerHTML.slice(0, 4000) : null;")
      .value_or(json())
      .dump();
}

bool contains(const json& text, const std::string& part) {
  return text.is_string() && text.get<std::string>().find(part) != std::string::npos;
}

// The user's messages of the walk in its chat, in order.
const json kAllMine = {"Hello from the desktop", "Please approve this command", "Answer slowly please", "Here is a photo"};

// Drops a small picture on the chat page, as a person drags one in from the desktop.
const char* kDropPicture = R"(
  const zone = document.querySelector('[data-chat-page]');
  if (!zone) return false;
  const png = 'iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAAFElEQVR4nGP4H8Dwn6Hi/38GGAMAUgYJiX3dn2QAAAAASUVORK5CYII=';
  const data = new DataTransfer();
  data.items.add(new File([Uint8Array.from(atob(png), (c) => c.charCodeAt(0))], 'photo.png', {type: 'image/png'}));
  for (const kind of ['dragenter', 'drop']) zone.dispatchEvent(new DragEvent(kind, {dataTransfer: data, bubbles: true, cancelable: true}));
  return true;)";

// Whether the picture a selector names has loaded (its natural width is above 0).
std::string loaded(const std::string& selector) {
  return "const i = document.querySelector('" + selector + "'); return !!i && i.complete && i.naturalWidth > 0;";
}

// Waits until the chat page shows what done wants; its last look.
json chat(e2e::Program& p, const std::function<bool(const json&)>& done, std::chrono::seconds limit = 60s) {
  return p.poll(kChat, [&](const json& v) { return v.is_object() && done(v); }, limit);
}

// Script that opens or closes the account menu (its button toggles it).
std::string account_menu(bool open) {
  return "const b = document.querySelector('[data-account]'); if (!b) return false;"
         "if ((b.getAttribute('aria-expanded') === 'true') !== " + std::string(open ? "true" : "false") + ") b.click();"
         "return true;";
}

// The account menu's head (name and e-mail) as the frame shows it, the menu closed again.
json account_head(e2e::Program& p) {
  if (p.poll(account_menu(true), kYes) != true) return json();
  auto head = p.poll("const h = document.querySelector('[data-account-name]'); return h ? h.innerText : null;", kSome);
  p.run(account_menu(false));
  return head;
}

// What the helper banner says, once it is there.
const char* kBanner = R"(
  const b = document.querySelector('[data-notice=helper]');
  return b ? {need: b.dataset.need, text: [...b.querySelectorAll('p')].map(p => p.textContent)} : null;)";

TEST_F(MainRoadTest, ANewUserSignsUpChatsApprovesStopsSendsAPictureOpensAChatWindowAsksFromQuickAskQuitsAndComesBackSignedIn) {
  const std::string name = "Grace Hopper", email = "grace@example.com", password = "compiler all the way";
  e2e::Program p(options());
  ASSERT_TRUE(p.attach());

  // Sign up: the new account lands in the signed-in frame, which names it.
  ASSERT_EQ(p.poll("return !!document.querySelector('[data-frame] [data-page]');", kYes), true) << p.log();
  p.run("window.__leaving = true; location.assign('/signup'); return true;");
  ASSERT_EQ(p.poll("return !window.__leaving && !!document.querySelector('#auth-name');", kYes), true) << p.log();
  p.run(e2e::type_into("#auth-name", name));
  p.run(e2e::type_into("#auth-email", email));
  p.run(e2e::type_into("#auth-password", password));
  p.run("document.querySelector('button[type=submit]').click(); return true;");
  ASSERT_EQ(p.poll("return !!document.querySelector('[data-frame=\"app\"] [data-chat-page] [data-composer]');", kYes), true)
      << p.log();
  auto head = account_head(p);
  EXPECT_TRUE(contains(head, name) && contains(head, email)) << head.dump();

  // Sign out from the account menu, then sign in with the password.
  ASSERT_EQ(p.poll(account_menu(true), kYes), true);
  ASSERT_EQ(p.poll(e2e::click("[role=menuitem]", "Sign out"), kYes), true);
  ASSERT_EQ(p.poll("return location.pathname === '/signin' && !!document.querySelector('#auth-email');", kYes), true) << p.log();
  ASSERT_EQ(e2e::sign_in_through_page(p, "/app", email, password), json::array({"/app", "chat"})) << p.log();

  // The stand-in helper is paired with the page's account through the banner, and runs.
  auto banner = p.poll(kBanner, [](const json& b) { return b.is_object() && b["need"] == "connect"; }, 60s);
  ASSERT_EQ(banner.value("text", json()), json::array({"Let Quarn work on this computer."})) << banner.dump() << p.log();
  ASSERT_EQ(p.poll(e2e::click("[data-notice=helper] [data-action=need]"), kYes), true);
  banner = p.poll(kBanner, [](const json& b) { return b.is_object() && b["need"] == "connected"; }, 60s);
  EXPECT_EQ(banner.value("text", json()), json::array({"Connected to " + email + ".", "Not you? Disconnect this computer."}))
      << banner.dump() << p.log();

  // A message, and its answer streamed in beneath it.
  ASSERT_TRUE(e2e::send_message(p, "Hello from the desktop"));
  auto shown = chat(p, [](const json& c) { return c["streaming"] == false && contains(c["answer"], "You said: Hello from the desktop"); });
  ASSERT_TRUE(contains(shown["answer"], "You said: Hello from the desktop")) << shown.dump() << p.log();
  EXPECT_EQ(shown["mine"], json::array({"Hello from the desktop"}));
  const std::string chat_id = shown.value("chat", "");
  ASSERT_FALSE(chat_id.empty()) << shown.dump();

  // An approval asked in the chat, answered on its card; the command then runs.
  ASSERT_TRUE(e2e::send_message(p, "Please approve this command"));
  shown = chat(p, [](const json& c) { return contains(c["answer"], "Allow once"); });
  ASSERT_TRUE(contains(shown["answer"], "echo 'Please approve this command'") && contains(shown["answer"], "Waiting for your OK"))
      << shown.dump() << p.log();
  ASSERT_EQ(p.poll(e2e::click("[data-testid=assistant-row] button", "Allow once"), kYes), true);
  shown = chat(p, [](const json& c) { return c["streaming"] == false && contains(c["answer"], "Done: the command printed your message."); });
  EXPECT_TRUE(contains(shown["answer"], "Done: the command printed your message.")) << shown.dump() << p.log();

  // A slow answer, stopped while it streams: the turn ends and the words stop coming.
  ASSERT_TRUE(e2e::send_message(p, "Answer slowly please"));
  shown = chat(p, [](const json& c) { return c["streaming"] == true && contains(c["answer"], "slow on purpose"); });
  ASSERT_TRUE(contains(shown["answer"], "slow on purpose")) << shown.dump() << p.log();
  ASSERT_EQ(p.poll(e2e::click("[data-composer] [data-stop]"), kYes), true)
      << composer_html(p)
      << p.log();
  shown = chat(p, [](const json& c) { return c["streaming"] == false; });
  ASSERT_EQ(shown.value("streaming", true), false) << shown.dump() << p.log();
  EXPECT_TRUE(contains(shown["answer"], "Stopped")) << shown.dump();
  // The whole answer would end with the message's last words and a full stop.
  EXPECT_FALSE(contains(shown["answer"], "slowly please.")) << "not stopped before its end: " << shown.dump();

  // A picture dropped on the chat goes with a message: it shows as a thumbnail and opens whole.
  // (Once the composer offers Send again, as a person would wait for the stopped turn to settle.)
  ASSERT_EQ(p.poll("return !!document.querySelector('[data-composer] [data-send]');", kYes), true) << p.log();
  ASSERT_EQ(p.poll(kDropPicture, kYes), true) << p.log();
  ASSERT_TRUE(e2e::send_message(p, "Here is a photo"))
      << composer_html(p)
      << p.log();
  shown = chat(p, [](const json& c) { return c["streaming"] == false && contains(c["answer"], "You said: Here is a photo"); });
  ASSERT_TRUE(contains(shown["answer"], "You said: Here is a photo")) << shown.dump() << p.log();
  EXPECT_EQ(p.poll(loaded("[data-testid=user-row] [data-attachment] img"), kYes), true) << p.log();
  ASSERT_EQ(p.poll(e2e::click("[data-testid=user-row] [data-attachment]"), kYes), true);
  EXPECT_EQ(p.poll(loaded("[data-preview] [data-preview-body=image] img"), kYes), true) << p.log();
  ASSERT_EQ(p.poll(e2e::click("[data-preview] [data-preview-close]"), kYes), true);
  ASSERT_EQ(p.poll("return !document.querySelector('[data-preview]');", kYes), true) << p.log();

  // The chat opened in a window of its own from its row in the chat list shows the same conversation.
  const json main_window = e2e::window_handles(p);
  ASSERT_EQ(main_window.size(), 1u) << main_window.dump();
  ASSERT_EQ(p.poll(e2e::click("[data-chat-row=\"" + chat_id + "\"] [data-chat-more]"), kYes), true) << p.log();
  ASSERT_EQ(p.poll("const item = [...document.querySelectorAll('[role=menuitem]')].find(b => b.textContent.includes('Open in New Window'));"
                   "if (!item) return false; item.click(); return true;",
                   kYes),
            true)
      << p.log();
  ASSERT_FALSE(e2e::switch_to_new_window(p, main_window, 30s).empty()) << p.log();
  shown = chat(p, [](const json& c) { return c["mine"] == kAllMine; });
  EXPECT_EQ(shown.value("chat", ""), chat_id) << shown.dump() << p.log();
  EXPECT_EQ(shown["mine"], kAllMine) << shown.dump();
  ASSERT_TRUE(e2e::switch_to_window(p, main_window[0]));

  // A question asked in the Quick Ask bar while the chat page is open is sent in a new chat there.
  const json two_windows = e2e::window_handles(p);
  std::string bar;
  ASSERT_TRUE(e2e::wait_for([&] {
    if (std::system("xdotool key --clearmodifiers ctrl+alt+space") != 0) return false;
    bar = e2e::switch_to_new_window(p, two_windows, 2s);
    return !bar.empty();
  }, 30s)) << p.log();
  ASSERT_EQ(p.poll(e2e::type_into("[data-quickask] input", "What is on today?"), kYes), true) << p.log();
  ASSERT_EQ(p.poll(e2e::click("[data-quickask] button[type=submit]"), kYes), true) << p.log();
  ASSERT_TRUE(e2e::switch_to_window(p, main_window[0]));
  shown = chat(p, [](const json& c) { return c["streaming"] == false && contains(c["answer"], "You said: What is on today?"); });
  EXPECT_TRUE(contains(shown["answer"], "You said: What is on today?")) << shown.dump() << p.log();
  EXPECT_EQ(shown["mine"], json::array({"What is on today?"})) << shown.dump();
  EXPECT_NE(shown.value("chat", chat_id), chat_id) << shown.dump();

  // Quit from the menu (its Ctrl+Q, on the focused main window): the program ends cleanly.
  EXPECT_EQ(p.run("return window.__quarnErrors;"), json::array()) << p.log();
  const std::string window = e2e::shell_output("xdotool search --sync --onlyvisible --pid " + std::to_string(p.pid()) +
                                               " --name '^Quarn AI$' 2>/dev/null | head -n1");
  ASSERT_FALSE(window.empty()) << p.log();
  ASSERT_EQ(std::system(("xdotool windowfocus --sync " + window.substr(0, window.find('\n')) + " key --clearmodifiers ctrl+q").c_str()), 0);
  auto status = p.wait_exit(30s);
  ASSERT_TRUE(status.has_value()) << "still running after Ctrl+Q\n" << p.log();
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;

  // Started again: signed in from the keyring's tokens without a password, with the chat kept.
  p.relaunch();
  ASSERT_TRUE(p.attach());
  ASSERT_TRUE(e2e::switch_to_view(p, "main", 60s)) << p.log();  // the chat's window comes back too
  ASSERT_EQ(p.poll("return !!document.querySelector('[data-frame=\"app\"] [data-chat-page]') && !document.querySelector('#auth-password');",
                   kYes, 60s),
            true)
      << p.log();
  head = account_head(p);
  EXPECT_TRUE(contains(head, email)) << head.dump();
  // The chat's own window comes back with the conversation in it.
  shown = json();
  EXPECT_TRUE(e2e::wait_for([&] {
    for (const auto& h : e2e::window_handles(p))
      if (e2e::switch_to_window(p, h) && (shown = p.run(kChat).value_or(json())).is_object() && shown["chat"] == chat_id &&
          shown["mine"] == kAllMine)
        return true;
    return false;
  }, 60s)) << shown.dump() << p.log();
  EXPECT_EQ(p.run("return window.__quarnErrors;"), json::array()) << p.log();
  EXPECT_EQ(p.stop(), std::vector<pid_t>{});
}

}  // namespace
