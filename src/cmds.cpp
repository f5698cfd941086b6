#include "cmds.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "chatwin.h"
#include "framework/log.h"
#include "framework/runtime.h"
#include "lib/dispatcher.h"
#include "lib/links.h"
#include "services.h"
#include "state.h"
#include "tray.h"
#include "util/utf8.h"
#include "windows.h"

namespace quarn {

// --- application information and window readiness ---------------------------------------

void register_info_commands() {}

// --- session and helper control, launch at login -----------------------------------------

void register_session_commands() {}

// --- notifications, links, clipboard, log folder and Quick Ask ---------------------------

namespace {

constexpr std::size_t kTitleChars = 120, kBodyChars = 400, kClipboardChars = 20'000, kQuestionChars = 4'000;
constexpr auto kNoticeRepeat = std::chrono::seconds(5);

auto system_log() { return fw::log::target("quarn_desktop_lib::cmds"); }

// Notifications shown lately, by title and body; an entry ages out after 5 seconds and is
// dropped at the next notification.
class RecentNotices {
 public:
  // True when a notice with this key may be shown now; it is then recorded as shown.
  bool admit(const std::string& key, util::Clock::Steady::time_point now) {
    std::lock_guard lk(m_);
    std::erase_if(shown_, [&](const auto& e) { return now - e.second >= kNoticeRepeat; });
    if (std::any_of(shown_.begin(), shown_.end(), [&](const auto& e) { return e.first == key; })) return false;
    shown_.emplace_back(key, now);
    return true;
  }

 private:
  std::mutex m_;
  std::vector<std::pair<std::string, util::Clock::Steady::time_point>> shown_;
};

RecentNotices g_recent_notices;
std::atomic<util::Clock*> g_notice_clock{&util::system_clock()};

}  // namespace

void set_notice_clock(util::Clock& clock) { g_notice_clock.store(&clock); }

std::optional<std::string> notify(fw::App& app, const Notice& notice) {
  std::string key = notice.title + '\x01' + notice.body.value_or("");
  if (!g_recent_notices.admit(key, g_notice_clock.load()->now())) return std::nullopt;
  if (notice.chat_id) {
    // The user is looking at that chat already; the notice stays recorded all the same.
    auto focused = fw::call_on_ui([&app] { return focused_chat(app); });
    if (focused && chat_part(*focused) == *notice.chat_id) return std::nullopt;
  }
  std::optional<std::string> body;
  if (notice.body) body = util::take_chars(*notice.body, kBodyChars);
  auto shown = show_notification(util::take_chars(notice.title, kTitleChars), body, notice.path);
  if (!shown) return shown.error();
  return std::nullopt;
}

void submit_quick_ask_text(fw::App& app, const std::string& text) {
  std::string question = util::take_chars(util::trim(text), kQuestionChars);
  if (!question.empty()) submit_quick_ask(app, question);
}

void register_system_commands() {
  register_command("notify", [](Invocation& inv) {
    Notice notice{inv.args.text("title"), inv.args.opt_text("body"), inv.args.opt_text("chatId"),
                  inv.args.opt_text("path")};
    if (auto err = notify(inv.app, notice)) return fw::Reply::fail(*err);
    return fw::Reply::json(nullptr);
  });
  register_command("open_external", [](Invocation& inv) {
    if (auto err = open_link(inv.args.text("url"))) return fw::Reply::fail(*err);
    return fw::Reply::json(nullptr);
  });
  register_command("copy_text", [](Invocation& inv) {
    AppServices(inv.app, inv.state).copy_text(util::take_chars(inv.args.text("text"), kClipboardChars));
    return fw::Reply::json(nullptr);
  });
  register_command("open_logs", [](Invocation& inv) {
    if (auto err = AppServices(inv.app, inv.state).open_path(inv.state.log_dir))
      system_log()->warn("log folder not opened: {}", *err);
    return fw::Reply::json(nullptr);
  });
  register_command("quickask_hide", [](Invocation& inv) {
    hide_quick_ask(inv.app);
    return fw::Reply::json(nullptr);
  });
  register_command("quickask_submit", [](Invocation& inv) {
    submit_quick_ask_text(inv.app, inv.args.text("text"));
    return fw::Reply::json(nullptr);
  });
}

}  // namespace quarn
