/*
 * Checks the tray from its parts up to the real icon. The first tests call the painting, text,
 * menu and path functions directly, mostly with tables of cases. The TrayOnBus tests then install
 * one icon in a process-wide application and read it back over the session bus, through the
 * watcher, the item's properties and its exported menu. Updates arrive there with a delay, so
 * these tests spin the main loop until the tooltip settles. The next event, the state's tray flag
 * and the icon outlive a test, so a test sets or clears what it depends on.
 */
#include <gtest/gtest.h>

#include <thread>

#include "framework/runtime.h"
#include "state.h"
#include "support/dbus_menu.h"
#include "support/sni_watcher.h"
#include "support/window_harness.h"
#include "tray.h"

using namespace quarn;
using testing_support::bus_call;
using testing_support::bus_get_property;
using testing_support::spin_until;
using testing_support::test_app;

namespace {

nlohmann::ordered_json snapshot(const std::string& tray, bool reachable = true,
                                nlohmann::ordered_json status = nullptr) {
  return {{"tray", tray}, {"reachable", reachable}, {"status", std::move(status)}};
}

// Separators become "-", so one list comparison checks both order and grouping.
std::vector<std::string> ids(const fw::tray::Menu& m) {
  std::vector<std::string> out;
  for (const auto& i : m) out.push_back(i.separator ? "-" : i.id);
  return out;
}

// The pointer leads into m: with a menu built inside the call it may be used only within the same
// full expression. Null means no such item.
const fw::tray::MenuItem* item(const fw::tray::Menu& m, const std::string& id) {
  for (const auto& i : m)
    if (!i.separator && i.id == id) return &i;
  return nullptr;
}

}  // namespace

TEST(PaintBadge, PaintsDiscAndRingInTheCornerWithoutBlending) {
  struct Case {
    std::uint32_t w, h;
    int disc, ring;
  };
  const Rgba fill = badge_color(Tray::NeedsApproval);
  // The disc's radius is 0.22 of the shorter side, at least 3: 64 gives 14.08, 32 gives 7.04, and
  // 10 would give 2.2 but gets 3. So 64x32 has the same counts as 32x32, and 622 is close to pi
  // times 14.08 squared.
  for (auto c : {Case{64, 64, 622, 138}, Case{32, 32, 156, 70}, Case{64, 32, 156, 70}, Case{10, 10, 32, 28}}) {
    // Fully transparent input: every painted pixel must come out opaque.
    fw::tray::Image img{c.w, c.h, std::vector<std::uint8_t>(std::size_t(c.w) * c.h * 4, 0)};
    auto out = paint_badge(img, Tray::NeedsApproval);
    // A pixel counts as other when it has neither of the two colours yet is not fully transparent,
    // so other must stay 0 for hard edges.
    int disc = 0, ring = 0, other = 0;
    for (std::size_t i = 0; i < out.rgba.size(); i += 4) {
      const auto* p = &out.rgba[i];
      if (p[0] == fill.r && p[1] == fill.g && p[2] == fill.b && p[3] == 255) ++disc;
      else if (p[0] == RING_COLOR.r && p[1] == RING_COLOR.g && p[2] == RING_COLOR.b && p[3] == 255) ++ring;
      else if (p[3] != 0) ++other;
    }
    EXPECT_EQ(disc, c.disc) << c.w << "x" << c.h;
    EXPECT_EQ(ring, c.ring) << c.w << "x" << c.h;
    EXPECT_EQ(other, 0);
    EXPECT_EQ(out.width, c.w);
    EXPECT_EQ(out.height, c.h);
    EXPECT_TRUE(std::all_of(img.rgba.begin(), img.rgba.end(), [](auto b) { return b == 0; })) << "input changed";
    // Bottom-right disc: the pixel at the centre has the state colour, the top-left is untouched.
    const auto g = std::max(std::min(c.w, c.h) * 0.22f, 3.0f);
    // Side 64: 64 - 14.08 - 1 = 48.92, cut to 48, so pixel (48, 48), the one the bus tests read.
    // Four bytes per pixel make the index (48 * 64 + 48) * 4 = 12480.
    std::size_t centre = (std::size_t(c.h - g - 1) * c.w + std::size_t(c.w - g - 1)) * 4;
    EXPECT_EQ(out.rgba[centre], fill.r);
    EXPECT_EQ(out.rgba[3], 0);
  }
  fw::tray::Image empty{0, 5, {}};
  EXPECT_EQ(paint_badge(empty, Tray::Paused), empty);
}

TEST(PaintBadge, BaseIconDecodesTo64By64Rgba) {
  auto img = decode_tray_icon();
  ASSERT_TRUE(img) << img.error();
  EXPECT_EQ(img->width, 64u);
  EXPECT_EQ(img->height, 64u);
  EXPECT_EQ(img->rgba.size(), 64u * 64u * 4u);
  EXPECT_EQ(img->rgba[3], 0) << "rounded corners are transparent";
  // Seven bytes that merely begin like a PNG: decoding must return an error instead of an image.
  std::vector<std::uint8_t> bad = {0x89, 'P', 'N', 'G', 1, 2, 3};
  EXPECT_FALSE(fw::tray::decode_png(bad));
}

TEST(StatusText, ViewingTextAndStatusLines) {
  using J = nlohmann::json;
  struct Case {
    std::optional<J> status;
    std::optional<std::string> want;
  };
  const std::string fifty(50, 'x');
  // Only the boolean true counts as active, not the text "true" or the number 1. The viewer's name
  // is trimmed, cut to 40 characters, and replaced by a default when it is blank, missing or not a
  // string. The last case has 38 + 3 = 41 characters, so one é goes and 42 bytes of the name
  // remain.
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {J::object(), std::nullopt},
      {J{{"screen_viewing", {{"active", false}, {"viewer", "Ann"}}}}, std::nullopt},
      {J{{"screen_viewing", {{"active", "true"}, {"viewer", "Ann"}}}}, std::nullopt},
      {J{{"screen_viewing", {{"active", 1}}}}, std::nullopt},
      {J{{"screen_viewing", {{"active", true}, {"viewer", "  Ann  "}}}}, "Being viewed from Ann"},
      {J{{"screen_viewing", {{"active", true}, {"viewer", " \t "}}}}, "Being viewed from Quarn"},
      {J{{"screen_viewing", {{"active", true}}}}, "Being viewed from Quarn"},
      {J{{"screen_viewing", {{"active", true}, {"viewer", 7}}}}, "Being viewed from Quarn"},
      {J{{"screen_viewing", {{"active", true}, {"viewer", fifty}}}}, "Being viewed from " + fifty.substr(0, 40)},
      // Forty characters, not forty bytes.
      {J{{"screen_viewing", {{"active", true}, {"viewer", std::string(45, 'a') + "ééééé"}}}},
       "Being viewed from " + std::string(40, 'a')},
      {J{{"screen_viewing", {{"active", true}, {"viewer", std::string(38, 'b') + "ééé"}}}},
       "Being viewed from " + std::string(38, 'b') + "éé"},
  };
  for (const auto& c : cases) EXPECT_EQ(viewing_text(c.status), c.want) << (c.status ? c.status->dump() : "none");

  EXPECT_EQ(status_line(tray_from_text("not_connected")), "This computer is not connected");
  EXPECT_EQ(status_line(tray_from_text("connected")), "This computer is ready for Quarn");
  EXPECT_EQ(status_line(tray_from_text("paused")), "Computer control is stopped");
  EXPECT_EQ(status_line(tray_from_text("needs_approval")), "Quarn is waiting for your approval");
}

TEST(TrayMenu, ItemsLabelsAndControlForEachState) {
  // The next event is process-wide; one left by another test would add an entry and break the
  // exact list.
  set_tray_next(test_app(), std::nullopt, std::nullopt);
  const std::vector<std::string> plain = {"status", "-", "open", "newwindow", "quickask", "-", "go-calendar",
                                          "go-automations", "-", "computer", "-", "stop", "update", "-", "quit"};
  // The menu at creation: not connected, helper unreachable.
  auto m = build_tray_menu(snapshot("not_connected", false));
  EXPECT_EQ(ids(m), plain);
  EXPECT_EQ(item(m, "status")->label, "This computer is not connected");
  EXPECT_FALSE(item(m, "status")->enabled);
  EXPECT_EQ(item(m, "stop")->label, "Emergency stop");
  EXPECT_FALSE(item(m, "stop")->enabled);
  EXPECT_EQ(item(m, "open")->label, "Open Quarn AI");
  EXPECT_EQ(item(m, "computer")->label, "This computer…");
  EXPECT_EQ(item(m, "quit")->label, "Quit Quarn AI");

  // Stop is offered in these states, but enabled only when the helper is reachable.
  EXPECT_TRUE(item(build_tray_menu(snapshot("connected", true)), "stop")->enabled);
  EXPECT_FALSE(item(build_tray_menu(snapshot("needs_approval", false)), "stop")->enabled);

  // Paused swaps stop for resume, and resume stays enabled even with the helper unreachable,
  // unlike stop.
  for (bool reachable : {true, false}) {
    auto p = build_tray_menu(snapshot("paused", reachable));
    EXPECT_EQ(item(p, "stop"), nullptr);
    ASSERT_NE(item(p, "resume"), nullptr);
    EXPECT_EQ(item(p, "resume")->label, "Turn computer control back on");
    EXPECT_TRUE(item(p, "resume")->enabled);
    EXPECT_EQ(item(p, "status")->label, "Computer control is stopped");
  }

  auto v = build_tray_menu(snapshot("connected", true, {{"screen_viewing", {{"active", true}, {"viewer", "Bo"}}}}));
  ASSERT_EQ(ids(v)[1], "viewing");
  EXPECT_EQ(v[1].label, "Being viewed from Bo");
  EXPECT_FALSE(v[1].enabled);
}

TEST(NextEvent, StoredValueLabelAndChangeDetection) {
  auto& app = test_app();
  set_tray_next(app, std::nullopt, std::nullopt);
  // The result tells whether the stored event changed. A blank title means no event, so its link
  // is dropped as well.
  EXPECT_FALSE(set_tray_next(app, "   ", "https://x")) << "nothing stored, nothing to clear";

  struct Case {
    std::optional<std::string> url;
    std::optional<std::string> link;
  };
  const std::string long_ok = "https://e.example/" + std::string(2048 - 18, 'a');
  // Links are trimmed and kept only with a lower-case https scheme. A refused link does not refuse
  // the event, whose title is stored without it.
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"  https://meet.example/a \n", "https://meet.example/a"},
      {"http://meet.example/b", std::nullopt},
      {"HTTPS://meet.example/c", std::nullopt},
      {"ftp://meet.example/d", std::nullopt},
      {"mailto:a@b.c", std::nullopt},
      {long_ok, long_ok},
      {long_ok + "b", std::nullopt},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A new title each time makes each call a change, even where two cases in a row both end
    // without a link.
    const std::string title = "Standup " + std::to_string(n++);
    EXPECT_TRUE(set_tray_next(app, title, c.url));
    auto ev = next_event();
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->title, title);
    EXPECT_EQ(ev->link, c.link) << (c.url ? *c.url : "none");
  }

  EXPECT_TRUE(set_tray_next(app, "Review", "https://m.example/r"));
  EXPECT_FALSE(set_tray_next(app, "Review", "https://m.example/r")) << "same event twice refreshes once";
  // The title is stored as given; only next_event_label trims it, so both forms give the same
  // label yet count as a change.
  EXPECT_TRUE(set_tray_next(app, "  Review ", "https://m.example/r")) << "titles compare untrimmed";
  EXPECT_EQ(next_event()->title, "  Review ");
  EXPECT_TRUE(set_tray_next(app, "Review", std::nullopt));
  // Clearing a stored event is a change, so this gives true, while the same kind of call on an
  // empty store gave false above.
  EXPECT_TRUE(set_tray_next(app, " ", "https://m.example/r"));
  EXPECT_FALSE(next_event());

  EXPECT_EQ(next_event_label("  Review ", false), "Next: Review");
  EXPECT_EQ(next_event_label("Review", true), "Next: Review · Join");
  // Direction and control characters from an invite's title never reach the menu.
  EXPECT_EQ(next_event_label("\u202EweiveR\u202C\u2066 1:1\u2069\u200F\r\n\x07\xC2\x85", false), "Next: weiveR 1:1");
  // 59 + 1 + 10 = 70 characters. The cut at 60 keeps the é whole, though it ends at byte 61.
  const std::string seventy = std::string(59, 't') + "éxxxxxxxxxx";
  EXPECT_EQ(next_event_label(seventy, true), "Next: " + std::string(59, 't') + "é · Join");

  // The menu offers the stored event between "Quick Ask" and "Open Calendar".
  set_tray_next(app, "Planning", "https://m.example/p");
  auto m = build_tray_menu(snapshot("connected"));
  auto list = ids(m);
  auto at = std::find(list.begin(), list.end(), "next-event");
  ASSERT_NE(at, list.end());
  EXPECT_EQ(*(at - 1), "-");
  EXPECT_EQ(*(at + 1), "go-calendar");
  EXPECT_EQ(item(m, "next-event")->label, "Next: Planning · Join");
  EXPECT_TRUE(item(m, "next-event")->enabled);
  set_tray_next(app, "Planning", std::nullopt);
  EXPECT_EQ(item(build_tray_menu(snapshot("connected")), "next-event")->label, "Next: Planning");
  set_tray_next(app, std::nullopt, std::nullopt);
}

TEST(NotificationPath, OnlyTapsOnInAppPaths) {
  using J = nlohmann::json;
  struct Case {
    std::string action;
    std::optional<J> path;
    std::optional<std::string> want;
  };
  // 5 + 2043 = 2048 characters, still accepted; one more is refused.
  const std::string at_limit = "/app/" + std::string(2043, 'p');
  // After /app the path must end or go on with /, ? or #, which shuts out /apps. Anything but a
  // string counts as no path, and an action other than tap gives none even with a good path.
  const Case cases[] = {
      {"tap", J("/app"), "/app"},
      {"tap", J("/app/chats/1"), "/app/chats/1"},
      {"tap", J("/app?x=1"), "/app?x=1"},
      {"tap", J("/app#top"), "/app#top"},
      {"tap", J(at_limit), at_limit},
      {"tap", J(at_limit + "p"), std::nullopt},
      {"tap", J("/apps"), std::nullopt},
      {"tap", J("https://evil.example/app/"), std::nullopt},
      {"tap", J(5), std::nullopt},
      {"tap", std::nullopt, std::nullopt},
      {"default", J("/app/x"), std::nullopt},
      {"Open", J("/app/x"), std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tapped_notification_path(c.action, c.path), c.want) << c.action << " " << (c.path ? c.path->dump() : "");
}

// --- the icon on a private session bus -------------------------------------------------

class TrayOnBus : public ::testing::Test {
 protected:
  // Installs the icon once for the suite after checking two ways it can fail: no watcher on the
  // bus, then a watcher without a host.
  static void SetUpTestSuite() {
    auto& app = test_app();
    if (!app_state()) register_app_state(std::make_unique<AppState>());
    // Without a host the program runs without a tray.
    {
      EXPECT_FALSE(install_tray(app, *app_state()));
      // The hostless watcher must leave scope before the lasting one is made, since both claim the
      // same bus name.
      testing_support::SniWatcher hostless(false);
      EXPECT_FALSE(install_tray(app, *app_state()));
      EXPECT_FALSE(fw::tray::exists(kTrayId));
    }
    watcher = new testing_support::SniWatcher(true);
    ASSERT_TRUE(install_tray(app, *app_state()));
    // refresh_tray leaves the icon alone while this flag is false, so the tests below depend on
    // it.
    app_state()->tray_present.store(true);
  }

  static std::string service() {
    auto items = watcher->items();
    return items.empty() ? "" : items.back();
  }
  // The caller owns the returned value and must unref it; it may be null.
  static GVariant* prop(const std::string& name) {
    return bus_get_property(service(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", name);
  }
  static std::string tooltip() {
    GVariant* v = prop("ToolTip");
    if (!v) return "";
    const char *icon = nullptr, *title = nullptr, *text = nullptr;
    GVariantIter* pix = nullptr;
    g_variant_get(v, "(&sa(iiay)&s&s)", &icon, &pix, &title, &text);
    // The strings point into v, so the text is copied before v is released.
    std::string out = title;
    g_variant_iter_free(pix);
    g_variant_unref(v);
    return out;
  }
  // ARGB of the pixmap pixel at (x, y).
  static std::array<std::uint8_t, 4> pixel(int x, int y) {
    GVariant* v = prop("IconPixmap");
    std::array<std::uint8_t, 4> out{};
    if (!v || g_variant_n_children(v) == 0) return out;
    GVariant* first = g_variant_get_child_value(v, 0);
    gint32 w = 0, h = 0;
    GVariant* bytes = nullptr;
    g_variant_get(first, "(ii@ay)", &w, &h, &bytes);
    gsize n = 0;
    auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &n, 1));
    std::size_t at = (std::size_t(y) * w + x) * 4;
    if (at + 4 <= n) std::copy(data + at, data + at + 4, out.begin());
    g_variant_unref(bytes);
    g_variant_unref(first);
    g_variant_unref(v);
    return out;
  }
  // The exported menu's visible entries as "label" / "-" with "(off)" for disabled ones.
  static std::vector<std::string> menu_labels() {
    std::vector<std::string> out;
    for (const auto& item : testing_support::dbus_menu_items(service()))
      out.push_back(item.separator ? "-" : item.label + (item.enabled ? "" : " (off)"));
    return out;
  }
  // Updates cross the bus in their own time, so the tooltip is polled, for at most ten seconds.
  static bool settles_on(const std::string& tip) {
    return spin_until([&] { return tooltip() == tip; }, std::chrono::seconds(10));
  }

  static inline testing_support::SniWatcher* watcher = nullptr;
};

TEST_F(TrayOnBus, RegistersWithBadgeTooltipAndMenuThatFollowTheState) {
  ASSERT_EQ(watcher->items().size(), 1u);
  auto id = prop("Id");
  ASSERT_NE(id, nullptr);
  EXPECT_STREQ(g_variant_get_string(id, nullptr), "quarn-tray");
  g_variant_unref(id);
  auto menu = prop("Menu");
  EXPECT_STREQ(g_variant_get_string(menu, nullptr), "/MenuBar");
  g_variant_unref(menu);
  auto is_menu = prop("ItemIsMenu");
  EXPECT_FALSE(g_variant_get_boolean(is_menu)) << "primary click activates, the menu is on the secondary button";
  g_variant_unref(is_menu);

  EXPECT_EQ(tooltip(), "This computer is not connected");
  // Alpha comes first on the bus, so this is opaque 142, 142, 147; the Rgba values in the table
  // below put alpha last.
  EXPECT_EQ((pixel(48, 48)), (std::array<std::uint8_t, 4>{255, 142, 142, 147}));
  // The menu's layout is exported a moment after the item registers: wait for its entries.
  std::vector<std::string> labels;
  ASSERT_TRUE(spin_until([&] { return !(labels = menu_labels()).empty(); }, std::chrono::seconds(10)));
  EXPECT_EQ(labels.front(), "This computer is not connected (off)");

  struct Case {
    std::string tray;
    bool reachable;
    Rgba colour;
    std::string line, control;
  };
  const Case cases[] = {
      {"connected", true, {46, 189, 89, 255}, "This computer is ready for Quarn", "Emergency stop"},
      {"paused", false, {239, 64, 54, 255}, "Computer control is stopped", "Turn computer control back on"},
      {"needs_approval", false, {245, 166, 35, 255}, "Quarn is waiting for your approval", "Emergency stop (off)"},
      {"not_connected", false, {142, 142, 147, 255}, "This computer is not connected", "Emergency stop (off)"},
  };
  // Each state's tooltip differs from the one before, so its arrival shows that the new update
  // landed. Icon and menu are then read once, so they must be updated no later than the tooltip.
  for (const auto& c : cases) {
    refresh_tray(test_app(), snapshot(c.tray, c.reachable));
    ASSERT_TRUE(settles_on(c.line)) << c.tray;
    EXPECT_EQ((pixel(48, 48)), (std::array<std::uint8_t, 4>{255, c.colour.r, c.colour.g, c.colour.b})) << c.tray;
    // Fifteen rows above the disc's centre, just past the radius of 14.08, so the ring's colour is
    // expected.
    EXPECT_EQ((pixel(48, 33)), (std::array<std::uint8_t, 4>{255, 11, 11, 16})) << "ring above the disc";
    auto l = menu_labels();
    ASSERT_EQ(l.size(), 15u);
    EXPECT_EQ(l[0], c.line + " (off)");
    EXPECT_EQ(l[11], c.control) << c.tray;
  }

  // Viewing: the tooltip names the viewer and the menu shows it under the status.
  refresh_tray(test_app(), snapshot("connected", true, {{"screen_viewing", {{"active", true}, {"viewer", "Ann"}}}}));
  ASSERT_TRUE(settles_on("This computer is ready for Quarn · Being viewed from Ann"));
  EXPECT_EQ(menu_labels()[1], "Being viewed from Ann (off)");

  // The next meeting arrives in the menu through the command's path.
  set_tray_next(test_app(), "Design review", "https://meet.example/x");
  ASSERT_TRUE(spin_until([] {
    auto l = menu_labels();
    return std::find(l.begin(), l.end(), "Next: Design review · Join") != l.end();
  }));
  set_tray_next(test_app(), std::nullopt, std::nullopt);
  ASSERT_TRUE(spin_until([] {
    auto l = menu_labels();
    // none_of is true for an empty list, so a menu that came back empty must not pass as one
    // without the event.
    return !l.empty() && std::none_of(l.begin(), l.end(), [](auto& s) { return s.starts_with("Next: "); });
  }));
}

TEST_F(TrayOnBus, ActivateShowsTheMainWindowAndMenuClicksReachTheHandler) {
  std::string clicked;
  set_tray_menu_handler([&](fw::App&, const std::string& id) { clicked = id; });
  ASSERT_EQ(test_app().window("main"), nullptr);

  // Secondary and middle clicks do not open the main window.
  ASSERT_NE(bus_call(service(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", "ContextMenu",
                     g_variant_new("(ii)", 0, 0)), nullptr);
  ASSERT_NE(bus_call(service(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", "SecondaryActivate",
                     g_variant_new("(ii)", 0, 0)), nullptr);
  // An absence cannot be waited for; 200 ms gives a wrongly opened window time to appear.
  spin_until([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(test_app().window("main"), nullptr);

  ASSERT_NE(bus_call(service(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                     g_variant_new("(ii)", 0, 0)), nullptr);
  ASSERT_TRUE(spin_until([] {
    auto* w = test_app().window("main");
    return w && w->visible();
  }));

  // A click in the exported menu hands the item's id to the handler.
  int quit_id = -1;
  // Menu ids on the bus are numbers, so the entry is found by its label; the handler then gets the
  // text id.
  for (const auto& item : testing_support::dbus_menu_items(service()))
    if (item.label == "Quit Quarn AI") quit_id = item.id;
  ASSERT_GE(quit_id, 0);
  ASSERT_TRUE(testing_support::dbus_menu_click(service(), quit_id));
  EXPECT_TRUE(spin_until([&] { return clicked == "quit"; }));
  set_tray_menu_handler(nullptr);
  testing_support::close_all_windows();
}

TEST_F(TrayOnBus, OverlappingUpdatesEndOnTheNewest) {
  // Tickets taken in order, updates carried out in reverse: the newest must stay.
  std::vector<std::uint64_t> tickets;
  const char* tips[] = {"one", "two", "three", "four", "five", "six"};
  for (std::size_t i = 0; i < std::size(tips); ++i) tickets.push_back(fw::tray::take_ticket(kTrayId));
  std::vector<std::thread> threads;
  // Counts down from "six" to "one". Joining inside the loop makes the order exact: the newest
  // ticket is applied first, and the five older ones after it must be ignored.
  for (std::size_t i = std::size(tips); i-- > 0;) {
    threads.emplace_back([&, i] {
      fw::tray::Update u;
      u.tooltip = tips[i];
      fw::tray::apply(kTrayId, tickets[i], u);
    });
    threads.back().join();
  }
  threads.clear();
  ASSERT_TRUE(settles_on("six"));
  spin_until([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(tooltip(), "six");

  // Many refreshes from many threads at once, then the newest state.
  const char* states[] = {"connected", "paused", "needs_approval", "not_connected"};
  // Holds the threads until all are started, so their 8 * 25 = 200 refreshes can overlap.
  std::atomic<bool> go{false};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      for (int k = 0; k < 25; ++k) refresh_tray(test_app(), snapshot(states[(t + k) % 4]));
    });
  go = true;
  for (auto& th : threads) th.join();
  // Sent after the joins, so it is the newest of all, whatever order the threads ran in.
  refresh_tray(test_app(), snapshot("paused"));
  ASSERT_TRUE(settles_on("Computer control is stopped"));
  spin_until([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(tooltip(), "Computer control is stopped");
  EXPECT_EQ(menu_labels().at(11), "Turn computer control back on");
}

TEST_F(TrayOnBus, NothingChangesWithoutATray) {
  refresh_tray(test_app(), snapshot("connected"));
  ASSERT_TRUE(settles_on("This computer is ready for Quarn"));
  // With the flag off, the refresh must leave the icon alone, and its tooltip keeps the earlier
  // state. The flag is set back at the end because the suite shares this state.
  app_state()->tray_present.store(false);
  refresh_tray(test_app(), snapshot("paused"));
  spin_until([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(tooltip(), "This computer is ready for Quarn");
  app_state()->tray_present.store(true);
}
