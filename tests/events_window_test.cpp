// Pages' own events and links leaving the page, in real windows.
#include <gtest/gtest.h>

#include "framework/events.h"
#include "lib/links.h"
#include "support/window_harness.h"

using nlohmann::json;
using testing_support::open_window;
using testing_support::run_js;

namespace {
const char* kEmit = R"(
  const call = async (cmd, args) => {
    const r = await fetch('ipc://localhost/' + encodeURIComponent(cmd), {method: 'POST',
        headers: {'Content-Type': 'application/json'}, body: JSON.stringify(args)});
    return {status: r.status, text: await r.text()};
  };
  window.events.length = 0;
)";
}

TEST(PageEvents, CannotForgeDesktopEventsAndArriveMarkedAsThePages) {
  auto& app = testing_support::test_app();
  fw::reserve_event_names({"deep-link", "node-status", "approval-current"});
  fw::install_event_service(app);
  bool native_heard = false;
  app.bridge().set_handler([&](fw::Call&, const fw::ResponderPtr&) {
    native_heard = true;  // no page event may reach the program's own handlers
    return false;
  });
  auto* a = open_window("main");
  auto* b = open_window("win-2");
  run_js(b, "window.events.length = 0;");
  auto r = run_js(a, std::string(kEmit) + R"(
    return [await call('plugin:event|emit', {event: 'deep-link', payload: 'quarn://pair'}),
            await call('plugin:event|emit_to', {target: 'win-2', event: 'node-status', payload: {}}),
            await call('plugin:event|emit', {event: 'tauri://focus', payload: null}),
            await call('plugin:event|emit_to', {target: 'win-2', event: 'draft-saved', payload: {id: 1}})];)");
  EXPECT_EQ(r[0]["status"], 403);
  EXPECT_EQ(r[1]["status"], 403);
  EXPECT_EQ(r[2]["status"], 403);
  EXPECT_EQ(r[3]["status"], 200);
  ASSERT_TRUE(testing_support::spin_until([&] { return run_js(b, "return window.events.length;") == 1; }));
  EXPECT_EQ(run_js(b, "return window.events;"), json::parse(R"([["draft-saved", {"id": 1}]])"));
  EXPECT_EQ(run_js(a, "return window.events.length;"), 0);
  EXPECT_FALSE(native_heard);
  testing_support::close_all_windows();
}

TEST(PageEvents, LinksForOutsideGoToTheOpenerNotANewView) {
  auto& app = testing_support::test_app();
  std::vector<std::string> opened;
  app.set_link_opener([&](const std::string& u) {
    if (quarn::is_openable_link(u)) opened.push_back(u);
  });
  auto* w = open_window("main");
  // Real clicks (script-made ones count as pop-ups and are blocked before any decision).
  auto rects = run_js(w, R"(
    const add = (href, target) => { const a = document.createElement('a'); a.href = href;
      if (target) a.target = target; a.textContent = href; a.style = 'display:block;font-size:30px';
      document.body.appendChild(a); const r = a.getBoundingClientRect();
      return [r.x + 5, r.y + r.height / 2]; };
    return [add('https://quarn.ai/help', '_blank'), add('mailto:someone@example.org', ''),
            add('ftp://files.example.org/x', '_blank')];)");
  testing_support::click(w, rects[0][0], rects[0][1]);
  testing_support::click(w, rects[1][0], rects[1][1], GDK_CONTROL_MASK);
  testing_support::click(w, rects[2][0], rects[2][1]);
  ASSERT_TRUE(testing_support::spin_until([&] { return opened.size() == 2; }, std::chrono::seconds(5)));
  EXPECT_EQ(opened[0], "https://quarn.ai/help");
  EXPECT_EQ(opened[1], "mailto:someone@example.org");
  testing_support::spin_until([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(opened.size(), 2u);  // ftp: not a link the program opens
  EXPECT_EQ(app.labels().size(), 1u);
  EXPECT_EQ(run_js(w, "return location.pathname;"), "/index.html");
  testing_support::close_all_windows();
}

TEST(Links, OpenableSchemes) {
  const std::pair<const char*, bool> cases[] = {
      {"https://quarn.ai/x", true}, {"http://127.0.0.1:9/", true}, {"mailto:a@b.c", true},
      {"HTTPS://quarn.ai", true},   {"tel:+123", false},           {"ftp://x/y", false},
      {"file:///etc/passwd", false}, {"javascript:alert(1)", false}, {"not a link", false}, {"", false},
      {"https://", false},          {"mailto:", true}};
  for (auto [url, ok] : cases) EXPECT_EQ(quarn::is_openable_link(url), ok) << url;
}
