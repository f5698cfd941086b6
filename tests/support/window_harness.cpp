/*
 * Drives real GTK windows from tests: the test starts an action, then spins the main loop until a
 * callback sets a flag or the time runs out. One application is created on first use and shared by
 * the helpers. open_window must have returned a window before run_js or click can use it, and
 * script results travel back as JSON text.
 */
#include "support/window_harness.h"

#include <gtk/gtk.h>

#include <stdexcept>

#include "support/test_site.h"

namespace testing_support {

// The lambda runs once per process, so policy counts only in the very first call; later calls,
// with or without one, get the same application.
fw::App& test_app(const std::string& policy) {
  static fw::App* app = [&] {
    gtk_init(nullptr, nullptr);
    static fw::BuiltinAssets assets(test_site);
    fw::AppOptions o;
    o.app_id = "dev.ferolt.desktop.tests";
    o.unique = false;
    o.assets = &assets;
    o.policy = policy.empty() ? "default-src 'self'; script-src 'self'; connect-src 'self' ipc:; object-src 'none'"
                              : policy;
    auto* a = new fw::App(o);
    a->init();
    return a;
  }();
  return *app;
}

fw::WebWindow* open_window(const std::string& label, const std::string& url) {
  auto& app = test_app();
  fw::WindowOptions o;
  o.label = label;
  o.url = url;
  o.width = 400;
  o.height = 300;
  auto* w = app.create_window(o);
  if (!w) throw std::runtime_error("window " + label + " exists");
  bool loaded = false;
  gulong id = g_signal_connect(w->view(), "load-changed", fw::as_callback(+[](WebKitWebView*, WebKitLoadEvent ev, gpointer p) {
                                 if (ev == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(p) = true;
                               }),
                               &loaded);
  bool ok = spin_until([&] { return loaded; });
  // The handler writes to a local of this function, so it is disconnected before either way out,
  // the throw included.
  g_signal_handler_disconnect(w->view(), id);
  if (!ok) throw std::runtime_error("page of " + label + " did not load");
  return w;
}

nlohmann::json run_js(fw::WebWindow* w, const std::string& body) {
  // On the heap: a script that times out still answers later, and must not write into a frame
  // that is gone. The callback frees an abandoned result.
  struct Result {
    bool done = false;
    bool abandoned = false;
    nlohmann::json value;
  };
  auto* res = new Result;
  // The inner async function lets body use return and await. JSON.stringify gives no text for
  // undefined, so a body without a return answers null.
  std::string wrapped = "try { const __r = await (async () => {" + body +
                        "})(); return JSON.stringify(__r === undefined ? null : __r); }"
                        " catch (e) { return JSON.stringify({__error: String(e && e.message !== undefined ? e.message : e)}); }";
  webkit_web_view_call_async_javascript_function(
      w->view(), wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* src, GAsyncResult* r, gpointer p) {
        auto* res = static_cast<Result*>(p);
        GError* err = nullptr;
        JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), r, &err);
        if (!v) {
          res->value = {{"__error", err ? err->message : "unknown"}};
          if (err) g_error_free(err);
        } else {
          char* s = jsc_value_to_string(v);
          // Parsing does not throw here, inside a C callback: bad text becomes a discarded value.
          res->value = nlohmann::json::parse(s ? s : "null", nullptr, false);
          g_free(s);
          g_object_unref(v);
        }
        res->done = true;
        if (res->abandoned) delete res;
      },
      res);
  // Generous: suites share the machine, and some scripts move tens of megabytes.
  if (!spin_until([&] { return res->done; }, std::chrono::seconds(120))) {
    // From here the callback owns the result and deletes it when the script answers; on the normal
    // path below this function does.
    res->abandoned = true;
    throw std::runtime_error("script timed out");
  }
  nlohmann::json value = std::move(res->value);
  delete res;
  return value;
}

void click(fw::WebWindow* w, double x, double y, unsigned modifiers, unsigned button) {
  GtkWidget* view = GTK_WIDGET(w->view());
  GdkWindow* gw = gtk_widget_get_window(view);
  GdkDisplay* display = gdk_display_get_default();
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* ev = gdk_event_new(type);
    // gdk_event_free drops a reference to the window, so the event needs its own.
    ev->button.window = GDK_WINDOW(g_object_ref(gw));
    ev->button.send_event = TRUE;
    ev->button.time = GDK_CURRENT_TIME;
    ev->button.x = x;
    ev->button.y = y;
    // A release reports its own button as still held: button 3 gives GDK_BUTTON1_MASK << 2, which
    // is GDK_BUTTON3_MASK.
    ev->button.state = modifiers | (type == GDK_BUTTON_RELEASE ? (GDK_BUTTON1_MASK << (button - 1)) : 0);
    ev->button.button = button;
    gdk_event_set_device(ev, pointer);
    gtk_widget_event(view, ev);
    gdk_event_free(ev);
    spin_until([] { return false; }, std::chrono::milliseconds(30));
  }
}

bool page_listens(fw::WebWindow* w) {
  // An error comes back as an object, which does not equal true, so a failing script counts as not
  // listening.
  return !webkit_web_view_is_loading(w->view()) && run_js(w, "return Array.isArray(window.events);") == true;
}

void close_all_windows() {
  auto& app = test_app();
  for (auto& l : app.labels())
    if (auto* w = app.window(l)) w->close();
  spin_until([] { return false; }, std::chrono::milliseconds(20));
}

}  // namespace testing_support
