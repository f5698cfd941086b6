// The text caret of a page stops blinking, lit, a while after the last click or key, and blinks
// again at the next: read off the window's pixels, in real windows. A page whose focus is in no
// text field is left alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "support/window_harness.h"

using testing_support::run_js;
using testing_support::spin_until;

namespace {

// How dark the box's pixels are, once per step: the caret is the only thing in it that changes.
std::vector<int> caret_samples(fw::WebWindow* w, const nlohmann::json& box, int count) {
  std::vector<int> out;
  for (int i = 0; i < count; ++i) {
    spin_until([] { return false; }, std::chrono::milliseconds(150));
    GdkPixbuf* pb =
        gdk_pixbuf_get_from_window(gtk_widget_get_window(GTK_WIDGET(w->view())), box[0], box[1], box[2], box[3]);
    if (!pb) return {};
    const int stride = gdk_pixbuf_get_rowstride(pb), channels = gdk_pixbuf_get_n_channels(pb);
    const guchar* px = gdk_pixbuf_get_pixels(pb);
    int dark = 0;
    for (int y = 0; y < gdk_pixbuf_get_height(pb); ++y)
      for (int x = 0; x < gdk_pixbuf_get_width(pb); ++x) {
        const guchar* p = px + y * stride + x * channels;
        dark += p[0] + p[1] + p[2] < 240;
      }
    g_object_unref(pb);
    out.push_back(dark);
  }
  return out;
}

int blink_time() {
  int v = 0;
  g_object_get(gtk_settings_get_default(), "gtk-cursor-blink-time", &v, nullptr);
  return v;
}

}  // namespace

TEST(CaretRest, TheCaretStopsLitAfterTheTimeoutAndBlinksAgainAtTheNextClick) {
  testing_support::test_app();
  GtkSettings* settings = gtk_settings_get_default();
  g_object_set(settings, "gtk-cursor-blink-timeout", 2, nullptr);
  auto* w = testing_support::open_window("main");
  auto* other = testing_support::open_window("other");
  gtk_window_present(w->gtk());
  ASSERT_TRUE(spin_until([&] { return gtk_window_is_active(w->gtk()); }));
  // The caret is the only thing in the box that changes; the box excludes the field's border.
  auto box = run_js(w, R"(
    document.body.innerHTML = '<textarea style="position:fixed;left:20px;top:20px;width:200px;height:60px;font:20px sans-serif;border:1px solid #ccc;outline:none">hello world</textarea>';
    const t = document.querySelector('textarea');
    t.focus();
    window.blurs = 0;
    addEventListener('blur', () => window.blurs++);
    const r = t.getBoundingClientRect();
    return [r.x + 4, r.y + 4, r.width - 8, r.height - 8];)");
  ASSERT_TRUE(box.is_array()) << box;

  testing_support::click(w, 60, 40);
  const auto blinking = caret_samples(w, box, 8);
  ASSERT_FALSE(blinking.empty());
  const int lit = *std::ranges::max_element(blinking), dark = *std::ranges::min_element(blinking);
  ASSERT_GT(lit, dark) << "the caret blinks after a click";

  ASSERT_TRUE(spin_until([&] { return blink_time() == G_MAXINT; }, std::chrono::seconds(20)));
  // The moment away and back, then a frame for the caret.
  ASSERT_TRUE(spin_until([&] { return run_js(w, "return blurs === 1 && document.hasFocus();") == true; }, std::chrono::seconds(10)));
  spin_until([] { return false; }, std::chrono::milliseconds(200));
  // On a failure, whether the caret rested unlit (the dark figure) or drew otherwise.
  for (int d : caret_samples(w, box, 12)) EXPECT_EQ(d, lit) << "lit and still at rest (unlit: " << dark << ")";
  EXPECT_EQ(run_js(w, "return [document.hasFocus(), document.activeElement.tagName, blurs];"),
            nlohmann::json({true, "TEXTAREA", 1}));
  EXPECT_TRUE(gtk_widget_has_focus(GTK_WIDGET(w->view())));
  EXPECT_FALSE(gtk_widget_has_focus(GTK_WIDGET(other->view()))) << "a window without the keyboard is not given it";

  testing_support::click(w, 24, 32);  // the caret moves to the start
  EXPECT_NE(blink_time(), G_MAXINT);
  const auto again = caret_samples(w, box, 8);
  EXPECT_NE(*std::ranges::max_element(again), *std::ranges::min_element(again)) << "blinking again after a click";

  // With no text field in focus there is no caret to light, and the page is left alone.
  run_js(w, "document.activeElement.blur(); blurs = 0; return true;");
  testing_support::click(w, 300, 200);
  ASSERT_TRUE(spin_until([&] { return blink_time() == G_MAXINT; }, std::chrono::seconds(20)));
  spin_until([] { return false; }, std::chrono::milliseconds(1'600));  // past the moment it would go away
  EXPECT_EQ(run_js(w, "return blurs;"), 0);

  gtk_settings_reset_property(settings, "gtk-cursor-blink-timeout");
  testing_support::close_all_windows();
}
