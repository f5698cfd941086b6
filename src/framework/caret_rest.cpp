#include "framework/caret_rest.h"

#include <algorithm>

namespace fw {
namespace {

// A blink time this long (ms; WebKit waits half of it between blinks, some twelve days) leaves
// the caret as it is.
constexpr int kSteady = G_MAXINT;
// The web processes have the new blink time well before this (ms), even on a busy machine: a
// caret relit before its process has it blinks off once more and stays off.
constexpr guint kRelightAfterMs = 1'000;
// How long the view is without the keyboard (ms). WebKit gathers a view's state changes made
// in one turn of the loop into one, so the two must be turns apart.
constexpr guint kAwayMs = 50;

// Whether the page's keyboard focus is in a field that shows a caret. Run in a world of its own,
// so the page's scripts neither see nor change it.
constexpr const char* kWorld = "quarn-caret";
constexpr const char* kTyping = R"JS((() => {
  let e = document.activeElement;
  while (e && e.shadowRoot && e.shadowRoot.activeElement) e = e.shadowRoot.activeElement;
  if (!e) return false;
  if (e.isContentEditable || e instanceof HTMLTextAreaElement) return true;
  return e instanceof HTMLInputElement &&
    !["button", "checkbox", "color", "file", "hidden", "image", "radio", "range", "reset", "submit"].includes(e.type);
})())JS";

int setting(GtkSettings* s, const char* name, int fallback) {
  int v = fallback;
  if (s) g_object_get(s, name, &v, nullptr);
  return v;
}

void send_focus(GtkWidget* view, bool in) {
  GdkWindow* win = gtk_widget_get_window(view);
  if (!win) return;
  GdkEvent* e = gdk_event_new(GDK_FOCUS_CHANGE);
  e->focus_change.window = GDK_WINDOW(g_object_ref(win));
  e->focus_change.send_event = TRUE;
  e->focus_change.in = in;
  gtk_widget_send_focus_change(view, e);
  gdk_event_free(e);
}

// The view still holds its window's keyboard focus, the window is active, and only the moment
// away took the view's own focus.
bool should_return(GtkWidget* view) {
  GtkWidget* top = gtk_widget_get_toplevel(view);
  return GTK_IS_WINDOW(top) && gtk_window_is_active(GTK_WINDOW(top)) && gtk_window_get_focus(GTK_WINDOW(top)) == view &&
         !gtk_widget_has_focus(view);
}

gboolean on_input(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<CaretRest*>(self)->touch();
  return FALSE;
}

}  // namespace

CaretRest::CaretRest(std::function<std::vector<WebKitWebView*>()> views)
    : views_(std::move(views)), settings_(gtk_settings_get_default()) {
  touch();
}

CaretRest::~CaretRest() {
  if (timer_) g_source_remove(timer_);
  if (relight_) g_source_remove(relight_);
  for (WebKitWebView* v : views_()) g_signal_handlers_disconnect_by_data(v, this);
  if (resting_ && settings_) gtk_settings_reset_property(settings_, "gtk-cursor-blink-time");
}

void CaretRest::watch(WebKitWebView* view) {
  g_signal_connect(view, "key-press-event", G_CALLBACK(on_input), this);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_input), this);
}

void CaretRest::touch() {
  last_input_ = g_get_monotonic_time();
  if (resting_) {
    resting_ = false;
    // The desktop's own blink time again, and its later changes with it. The caret blinks
    // again from its next move, which the key or click that woke it usually makes.
    gtk_settings_reset_property(settings_, "gtk-cursor-blink-time");
  }
  if (!timer_) arm(timeout_ms());
}

gint64 CaretRest::timeout_ms() const {
  const int s = setting(settings_, "gtk-cursor-blink-timeout", 10);
  return s <= 0 || s == G_MAXINT || !settings_ ? -1 : s * 1000LL;
}

// Fires once the timeout may have passed since the last input; it looks again then, since
// inputs only note their time.
void CaretRest::arm(gint64 ms) {
  if (ms < 0) return;
  timer_ = g_timeout_add(
      static_cast<guint>(std::min<gint64>(ms, 86'400'000)),  // a day at a time: it looks again then
      +[](gpointer p) -> gboolean {
        auto* self = static_cast<CaretRest*>(p);
        self->timer_ = 0;
        const gint64 left = self->timeout_ms() - (g_get_monotonic_time() - self->last_input_) / 1000;
        if (left > 50)
          self->arm(left);
        else
          self->rest();
        return G_SOURCE_REMOVE;
      },
      this);
}

void CaretRest::rest() {
  // Nothing blinks where the desktop turned blinking off.
  if (resting_ || !setting(settings_, "gtk-cursor-blink", TRUE)) return;
  resting_ = true;
  g_object_set(settings_, "gtk-cursor-blink-time", kSteady, nullptr);
  if (relight_) g_source_remove(relight_);
  relight_ = g_timeout_add(
      kRelightAfterMs,
      +[](gpointer p) -> gboolean {
        auto* self = static_cast<CaretRest*>(p);
        self->relight_ = 0;
        if (self->resting_) self->relight();
        return G_SOURCE_REMOVE;
      },
      this);
}

void CaretRest::relight() {
  // Only a view with the keyboard shows a caret, and only in a text field: the page sees its
  // window lose focus and take it again, which it need not see where no caret shows.
  for (WebKitWebView* v : views_()) {
    if (!gtk_widget_has_focus(GTK_WIDGET(v))) continue;
    webkit_web_view_evaluate_javascript(
        v, kTyping, -1, kWorld, nullptr, nullptr,
        +[](GObject* src, GAsyncResult* r, gpointer) {
          auto* view = WEBKIT_WEB_VIEW(src);
          JSCValue* typing = webkit_web_view_evaluate_javascript_finish(view, r, nullptr);
          if (!typing) return;
          const bool away = jsc_value_to_boolean(typing) && gtk_widget_has_focus(GTK_WIDGET(view));
          g_object_unref(typing);
          if (!away) return;
          send_focus(GTK_WIDGET(view), false);
          g_timeout_add(
              kAwayMs,
              +[](gpointer p) -> gboolean {
                auto* view = static_cast<GtkWidget*>(p);
                // Unless the window lost the keyboard meanwhile, or the view already has it back.
                if (should_return(view)) send_focus(view, true);
                g_object_unref(view);
                return G_SOURCE_REMOVE;
              },
              g_object_ref(view));
        },
        nullptr);
  }
}

}  // namespace fw
