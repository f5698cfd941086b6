// The text caret stops blinking once nobody has typed or clicked for a while, as in GTK's own
// text fields (the desktop's gtk-cursor-blink-timeout). WebKitGTK blinks it for as long as a
// field has the keyboard, and without a GPU every blink repaints the page in both processes: an
// idle window with a focused text box would cost a share of a core for good.
//
// At rest the blink time is made so long that the caret stays as it is. WebKit keeps whatever
// phase the caret had when the time changed, and lights it again only when the caret moves or
// its view gets the keyboard back: so the view with the keyboard loses it for a moment and gets
// it back, which its page sees as the window losing focus and taking it again. The first key
// press or click in a watched view gives the desktop's blinking back. UI thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <vector>

namespace fw {

class CaretRest {
 public:
  // views: the program's web views now (the one with the keyboard among them).
  explicit CaretRest(std::function<std::vector<WebKitWebView*>()> views);
  ~CaretRest();
  CaretRest(const CaretRest&) = delete;
  CaretRest& operator=(const CaretRest&) = delete;

  // Key presses and clicks in view count as use; while it has the keyboard it is lit at rest.
  void watch(WebKitWebView* view);
  // Someone typed or clicked: blink as the desktop says, and rest again after its timeout.
  void touch();
  bool resting() const { return resting_; }

 private:
  gint64 timeout_ms() const;  // -1: never
  void arm(gint64 ms);
  void rest();
  void relight();

  std::function<std::vector<WebKitWebView*>()> views_;
  GtkSettings* settings_;
  gint64 last_input_ = 0;  // monotonic, in µs
  guint timer_ = 0;
  guint relight_ = 0;
  bool resting_ = false;
};

}  // namespace fw
