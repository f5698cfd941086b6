// The bare baselines: GTK and WebKitGTK used directly, none of the project's code.
//
//   bare_webkit startup <file:// url>
//     One window with one web view loading the page from disk. Marks "load-finished" and
//     "first-ipc": the page's first request to ipc://localhost/ reaching a minimal handler of
//     the "ipc" scheme in this process, the same end point as the program's first bridge call.
//     File access from file URLs is allowed so that the page's module script runs from disk.
//
//   bare_webkit bridge <file:// url> <warm-up> <batches> <per batch>
//     Script-message round trips, two kinds in alternating batches; marks
//     "batch <kind> <microseconds per round trip>" and "done".
//       reply: a handler registered with a reply; the page awaits postMessage's promise and the
//              handler returns the message as the reply.
//       eval:  a plain handler; it answers with evaluate_javascript calling back into the page.
//
// Marks go to the pipe in QUARN_BENCH_MARK_FD as "<name> <values...>" lines (see common.h).
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

int g_mark_fd = -1;
WebKitWebView* g_view = nullptr;

long long now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1'000'000'000LL + ts.tv_nsec;
}

void mark(const std::string& line) {
  if (g_mark_fd < 0) return;
  std::string l = line + "\n";
  (void)!write(g_mark_fd, l.data(), l.size());
}

template <class F>
GCallback cb(F* f) {
  return reinterpret_cast<GCallback>(f);
}

// --- startup -------------------------------------------------------------------------

void on_ipc(WebKitURISchemeRequest* req, gpointer) {
  static bool first = true;
  const char* method = webkit_uri_scheme_request_get_http_method(req);
  bool preflight = method && std::strcmp(method, "OPTIONS") == 0;
  if (first && !preflight) {
    first = false;
    mark("first-ipc " + std::to_string(now_ns()));
  }
  GInputStream* s = g_memory_input_stream_new_from_data("null", 4, nullptr);
  WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(s, 4);
  g_object_unref(s);
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(h, "Access-Control-Allow-Origin", "*");
  soup_message_headers_append(h, "Access-Control-Allow-Headers", "*");
  soup_message_headers_append(h, "Access-Control-Allow-Methods", "POST, OPTIONS");
  webkit_uri_scheme_response_set_http_headers(resp, h);
  webkit_uri_scheme_response_set_content_type(resp, "application/json");
  webkit_uri_scheme_request_finish_with_response(req, resp);
  g_object_unref(resp);
}

void startup(const char* url) {
  WebKitWebContext* ctx = webkit_web_context_new();
  WebKitSecurityManager* sec = webkit_web_context_get_security_manager(ctx);
  webkit_security_manager_register_uri_scheme_as_secure(sec, "ipc");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, "ipc");
  webkit_web_context_register_uri_scheme(ctx, "ipc", on_ipc, nullptr, nullptr);

  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(win), 1280, 820);
  g_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, nullptr));
  webkit_settings_set_allow_file_access_from_file_urls(webkit_web_view_get_settings(g_view), TRUE);
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(g_view));
  g_signal_connect(g_view, "load-changed", cb(+[](WebKitWebView*, WebKitLoadEvent e, gpointer) {
                     if (e == WEBKIT_LOAD_FINISHED) mark("load-finished " + std::to_string(now_ns()));
                   }),
                   nullptr);
  webkit_web_view_load_uri(g_view, url);
  gtk_widget_show_all(win);
}

// --- bridge --------------------------------------------------------------------------

// The page's side: the same loop shape and payload as bridge_app's, over the two kinds.
std::string bridge_script(int warmup, int batches, int per_batch) {
  return R"JS(
    const args = {chatId: "c1", n: 3, text: "hello"};
    let next = 0;
    const pending = new Map();
    window.__benchReply = (id, value) => { const f = pending.get(id); pending.delete(id); f(value); };
    const kinds = {
      reply: (a) => window.webkit.messageHandlers.benchReply.postMessage(a),
      eval: (a) => new Promise((resolve) => {
        const id = ++next;
        pending.set(id, resolve);
        window.webkit.messageHandlers.benchEval.postMessage({id, args: a});
      }),
    };
    for (const k of Object.keys(kinds)) {
      const r = await kinds[k](args);
      if (!r || r.chatId !== "c1") throw new Error(k + " round trip answered " + JSON.stringify(r));
      for (let i = 0; i < )JS" +
         std::to_string(warmup) + R"JS(; i++) await kinds[k](args);
    }
    const out = [];
    for (let b = 0; b < )JS" +
         std::to_string(batches) + R"JS(; b++) {
      for (const k of (b % 2 ? ["eval", "reply"] : ["reply", "eval"])) {
        const t = performance.now();
        for (let i = 0; i < )JS" +
         std::to_string(per_batch) + R"JS(; i++) await kinds[k](args);
        out.push("batch " + k + " " + ((performance.now() - t) * 1000 / )JS" +
         std::to_string(per_batch) + R"JS().toFixed(2));
      }
    }
    return out.join("\n");
  )JS";
}

void bridge(const char* url, int warmup, int batches, int per_batch) {
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "benchReply", nullptr);
  g_signal_connect(
      ucm, "script-message-with-reply-received::benchReply",
      cb(+[](WebKitUserContentManager*, JSCValue* msg, WebKitScriptMessageReply* reply, gpointer) -> gboolean {
        webkit_script_message_reply_return_value(reply, msg);
        return TRUE;
      }),
      nullptr);
  webkit_user_content_manager_register_script_message_handler(ucm, "benchEval");
  g_signal_connect(
      ucm, "script-message-received::benchEval",
      cb(+[](WebKitUserContentManager*, WebKitJavascriptResult* res, gpointer) {
        JSCValue* msg = webkit_javascript_result_get_js_value(res);
        JSCValue* id = jsc_value_object_get_property(msg, "id");
        JSCValue* args = jsc_value_object_get_property(msg, "args");
        char* json = jsc_value_to_json(args, 0);
        std::string js = "window.__benchReply(" + std::to_string(jsc_value_to_int32(id)) + "," + json + ")";
        g_free(json);
        g_object_unref(args);
        g_object_unref(id);
        webkit_web_view_evaluate_javascript(g_view, js.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
      }),
      nullptr);

  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(win), 400, 300);
  g_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", ucm, nullptr));
  webkit_settings_set_allow_file_access_from_file_urls(webkit_web_view_get_settings(g_view), TRUE);
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(g_view));

  static std::string script = bridge_script(warmup, batches, per_batch);
  g_signal_connect(g_view, "load-changed", cb(+[](WebKitWebView* v, WebKitLoadEvent e, gpointer) {
                     if (e != WEBKIT_LOAD_FINISHED) return;
                     webkit_web_view_call_async_javascript_function(
                         v, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                         [](GObject* src, GAsyncResult* r, gpointer) {
                           GError* err = nullptr;
                           JSCValue* val =
                               webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), r, &err);
                           if (!val) {
                             mark(std::string("error ") + (err ? err->message : "script failed"));
                             if (err) g_error_free(err);
                             return;
                           }
                           char* lines = jsc_value_to_string(val);  // "batch <kind> <us>" lines
                           mark(lines);
                           g_free(lines);
                           g_object_unref(val);
                           mark("done");
                         },
                         nullptr);
                   }),
                   nullptr);
  webkit_web_view_load_uri(g_view, url);
  gtk_widget_show_all(win);
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* fd = std::getenv("QUARN_BENCH_MARK_FD")) g_mark_fd = std::atoi(fd);
  gtk_init(&argc, &argv);
  std::string mode = argc > 2 ? argv[1] : "";
  if (mode == "startup") {
    startup(argv[2]);
  } else if (mode == "bridge" && argc == 6) {
    bridge(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
  } else {
    std::fprintf(stderr, "usage: bare_webkit startup <url> | bridge <url> <warm-up> <batches> <per batch>\n");
    return 2;
  }
  gtk_main();
  return 0;
}
