// Pages' own events and links leaving the page, in real windows.
#include <gtest/gtest.h>

#include "framework/events.h"
#include "framework/opener.h"
#include "links.h"
#include "support/window_harness.h"

using nlohmann::json;
using testing_support::open_window;
using testing_support::run_js;

namespace {
// Script put in front of a test's own code. It defines call(), which posts a command as the page
// would and hands back the status and body, and it empties window.events so that later counts
// start from zero. The command name is encoded because it holds ":" and "|". The code that follows
// uses await and return, so it has to run as the body of an async function.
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
  // Empties the receiver's list before anything is sent; kEmit does this only for the window it
  // runs in, the sender.
  run_js(b, "window.events.length = 0;");
  // The calls are awaited one after another, so r[0] to r[3] follow this order and the permitted
  // event goes last, after the three refused ones were answered.
  auto r = run_js(a, std::string(kEmit) + R"(
    return [await call('plugin:event|emit', {event: 'deep-link', payload: 'quarn://pair'}),
            await call('plugin:event|emit_to', {target: 'win-2', event: 'node-status', payload: {}}),
            await call('plugin:event|emit', {event: 'deep-link://new-url', payload: []}),
            await call('plugin:event|emit_to', {target: 'win-2', event: 'draft-saved', payload: {id: 1}})];)");
  EXPECT_EQ(r[0]["status"], 403);
  EXPECT_EQ(r[1]["status"], 403);
  EXPECT_EQ(r[2]["status"], 403);
  EXPECT_EQ(r[3]["status"], 200);
  // The sender's reply does not prove that the other window has the event yet, so the test keeps
  // the event loop turning until one entry shows up.
  ASSERT_TRUE(testing_support::spin_until([&] { return run_js(b, "return window.events.length;") == 1; }));
  // Comparing the whole list, not just its length, shows that the one entry is the permitted event
  // with its payload intact and not the refused "node-status".
  EXPECT_EQ(run_js(b, "return window.events;"), json::parse(R"([["draft-saved", {"id": 1}]])"));
  // Zero for two reasons: "draft-saved" was addressed to win-2 alone, and the two refused
  // "deep-link" broadcasts did not come back to their sender.
  EXPECT_EQ(run_js(a, "return window.events.length;"), 0);
  EXPECT_FALSE(native_heard);
  // The next test opens "main" again and expects exactly one label, so no window may be left over.
  testing_support::close_all_windows();
}

TEST(PageEvents, LinksForOutsideGoToTheOpenerNotANewView) {
  auto& app = testing_support::test_app();
  std::vector<std::string> opened;
  // Records the addresses instead of handing them to the desktop, so the clicks below start no
  // browser or mail program.
  app.set_link_opener([&](const std::string& u) { opened.push_back(u); });
  auto* w = open_window("main");
  // Real clicks (script-made ones count as pop-ups and are blocked before any decision), on links
  // of a fixed line height so all seven fit the 300 px window whatever face the system gives.
  auto rects = run_js(w, R"(
    const add = (href, target) => { const a = document.createElement('a'); a.href = href;
      if (target) a.target = target; a.textContent = href; a.style = 'display:block;font:16px/30px sans-serif';
      document.body.appendChild(a); const r = a.getBoundingClientRect();
      return [r.x + 5, r.y + r.height / 2]; };
    return [add('https://quarn.ai/help', '_blank'), add('mailto:someone@example.org', ''),
            add('ftp://files.example.org/x', '_blank'), add('tel:+15550100', '_blank'),
            add('https://quarn.ai/middle', '_blank'), add('https://quarn.ai/alt', '_blank'),
            add('https://quarn.ai/shift', '')];)");
  // A click on the link at this index in rects. The defaults describe a plain click with the left
  // button; modifiers takes GDK mask bits.
  struct Click {
    int link;
    unsigned modifiers = 0, button = 1;
  };
  const Click clicks[] = {
      {0},                                    // "_blank": opened
      {1, GDK_CONTROL_MASK},                  // Ctrl: opened
      {2},                                    // ftp: not a scheme the opener takes
      {3},                                    // tel: opened
      {4, 0, 2},                              // the middle button: nowhere
      {5, GDK_MOD1_MASK},                     // Alt: nowhere
      {6, GDK_SHIFT_MASK},                    // Shift: opened
  };
  // Each point lies 5 px in from the link's left edge and halfway down its line, so it falls on
  // the text.
  for (const auto& c : clicks) testing_support::click(w, rects[c.link][0], rects[c.link][1], c.modifiers, c.button);
  ASSERT_TRUE(testing_support::spin_until([&] { return opened.size() == 4; }, std::chrono::seconds(5))) << "clicked at " << rects.dump();
  // The condition never holds, so this simply runs the event loop for 300 ms more. An address
  // opened late, by a click that should lead nowhere, would otherwise be missed.
  testing_support::spin_until([] { return false; }, std::chrono::milliseconds(300));
  // Order counts: links 0, 1, 3 and 6 in the order clicked, with 2, 4 and 5 absent.
  EXPECT_EQ(opened, (std::vector<std::string>{"https://quarn.ai/help", "mailto:someone@example.org", "tel:+15550100",
                                              "https://quarn.ai/shift"}));
  EXPECT_EQ(app.labels().size(), 1u);  // no web view of the page's making
  // The page itself must not have been navigated either, which matters most for links 1 and 6,
  // since they have no "_blank" target.
  EXPECT_EQ(run_js(w, "return location.pathname;"), "/index.html");
  testing_support::close_all_windows();
}

// Tests the decision alone, without a window. A link leaves the page when its scheme is http,
// https, mailto or tel, when "_blank", Ctrl or Shift asks for it, and when neither Alt, Meta nor
// another mouse button is involved.
TEST(Links, WhichActivationsLeaveThePage) {
  using fw::opener::LinkActivation;
  // Fills the fields by position: address, button 1, four modifier flags off, then blank. If the
  // order of fields in LinkActivation changes, this line has to change with it.
  auto link = [](std::string url, bool blank) { return LinkActivation{std::move(url), 1, false, false, false, false, blank}; };
  struct Case {
    LinkActivation activation;
    bool outside;
  };
  // Takes the activation by value, applies one change and returns the copy, so a row can state
  // just what differs from a plain click.
  auto with = [](LinkActivation a, auto change) {
    change(a);
    return a;
  };
  // Some rows pair a reason to leave with a reason to stay, and staying wins: Ctrl alone gives
  // true, Ctrl with Meta false, and "_blank" with Alt false.
  const Case cases[] = {
      {link("https://quarn.ai/x", true), true},
      {link("http://127.0.0.1:9/", true), true},
      {link("mailto:a@b.c", true), true},
      {link("tel:+123", true), true},
      {link("https://quarn.ai/x", false), false},  // an ordinary click stays in the page
      {with(link("https://quarn.ai/x", false), [](auto& a) { a.ctrl = true; }), true},
      {with(link("https://quarn.ai/x", false), [](auto& a) { a.shift = true; }), true},
      {with(link("https://quarn.ai/x", true), [](auto& a) { a.button = 0; }), true},  // a key, not the mouse
      {with(link("https://quarn.ai/x", true), [](auto& a) { a.button = 2; }), false},
      {with(link("https://quarn.ai/x", true), [](auto& a) { a.button = 3; }), false},
      {with(link("https://quarn.ai/x", true), [](auto& a) { a.alt = true; }), false},
      {with(link("https://quarn.ai/x", false), [](auto& a) { a.ctrl = a.meta = true; }), false},
      {link("ftp://x/y", true), false},
      {link("file:///etc/passwd", true), false},
      {link("javascript:alert(1)", true), false},
      {link("quarn://pair", true), false},
      {link("not a link", true), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fw::opener::opens_outside(c.activation), c.outside)
        << c.activation.url << " button " << c.activation.button << (c.activation.blank ? " _blank" : "");
}

TEST(Links, OpenableSchemes) {
  const std::pair<const char*, bool> cases[] = {
      {"https://quarn.ai/x", true}, {"http://127.0.0.1:9/", true}, {"mailto:a@b.c", true},
      {"HTTPS://quarn.ai", true},   {"tel:+123", false},           {"ftp://x/y", false},
      {"file:///etc/passwd", false}, {"javascript:alert(1)", false}, {"not a link", false}, {"", false},
      {"https://", false},          {"mailto:", true}};
  for (auto [url, ok] : cases) EXPECT_EQ(quarn::is_openable_link(url), ok) << url;
}
