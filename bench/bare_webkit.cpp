// The bare baselines: GTK and WebKitGTK used directly, none of the project's code.
//
// Both modes show the built front end the way the program does: from a custom scheme of this
// process ("quarn-app://localhost/", registered secure and CORS-enabled like the program's),
// reading the files of web/dist from disk. Requests to ipc://localhost/<command> reach a
// minimal handler that answers "app_info" with a record of the shape the page expects and every
// other command with null, so the page boots as it does in the program and reaches the same
// point.
//
//   bare_webkit page <dist>
//     One window with one web view on the page, at the program's main window size. Marks "load-finished" and "first-ipc": the
//     page's first bridge request reaching the handler, the same end point as the program's.
//
//   bare_webkit static [field]
//     One window of the same size showing a static page (text on the theme's ground, no script,
//     nothing that moves): the floor an idle window can reach. With "field" the page also has a
//     focused text field, whose caret WebKit blinks for as long as it has focus: the floor of a
//     page that waits for typing. Marks "load-finished".
//
//   bare_webkit bridge <dist> <warm-up> <batches> <per batch>
//     The same page, then round trips of three kinds in alternating batches; marks
//     "batch <kind> <microseconds per round trip>" and "done".
//       fetch: the bridge's transport done plainly: a fetch POST with a JSON body to the "ipc"
//              scheme of this process, whose handler answers the body back.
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

constexpr const char* kScheme = "quarn-app";
constexpr const char* kOrigin = "quarn-app://localhost";

int g_mark_fd = -1;
WebKitWebView* g_view = nullptr;
std::string g_root;  // the page's folder, resolved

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

void respond(WebKitURISchemeRequest* req, int status, const char* type, GBytes* body, const char* allow_origin) {
  GInputStream* s = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(s, static_cast<gint64>(g_bytes_get_size(body)));
  g_object_unref(s);
  webkit_uri_scheme_response_set_status(resp, status, nullptr);
  webkit_uri_scheme_response_set_content_type(resp, type);
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(h, "Access-Control-Allow-Origin", allow_origin);
  soup_message_headers_append(h, "Access-Control-Allow-Headers", "*");
  soup_message_headers_append(h, "Access-Control-Allow-Methods", "POST, OPTIONS");
  webkit_uri_scheme_response_set_http_headers(resp, h);
  webkit_uri_scheme_request_finish_with_response(req, resp);
  g_object_unref(resp);
}

// --- the page's scheme ---------------------------------------------------------------

const char* type_of(const std::string& path) {
  static const std::pair<const char*, const char*> table[] = {
      {".js", "text/javascript"}, {".mjs", "text/javascript"}, {".css", "text/css"},
      {".html", "text/html"},     {".svg", "image/svg+xml"},   {".png", "image/png"},
      {".json", "application/json"}, {".wasm", "application/wasm"}, {".woff2", "font/woff2"},
      {".woff", "font/woff"},     {".ico", "image/vnd.microsoft.icon"},
  };
  for (auto [ext, type] : table)
    if (g_str_has_suffix(path.c_str(), ext)) return type;
  return "application/octet-stream";
}

// A file of the page's folder, or index.html for any path that names none (the page routes
// its own paths).
std::string file_for(const char* request_path) {
  char* decoded = g_uri_unescape_string(request_path ? request_path : "/", nullptr);
  std::string rel = decoded ? decoded : "/";
  g_free(decoded);
  std::string index = g_root + "/index.html";
  if (rel.find("..") != std::string::npos) return index;
  std::string full = g_root + rel;
  return g_file_test(full.c_str(), G_FILE_TEST_IS_REGULAR) ? full : index;
}

void on_page(WebKitURISchemeRequest* req, gpointer) {
  std::string file = file_for(webkit_uri_scheme_request_get_path(req));
  gchar* data = nullptr;
  gsize len = 0;
  if (!g_file_get_contents(file.c_str(), &data, &len, nullptr)) {
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(req, err);
    g_error_free(err);
    return;
  }
  GBytes* body = g_bytes_new_take(data, len);
  respond(req, 200, type_of(file), body, kOrigin);
  g_bytes_unref(body);
}

// --- the bridge's scheme ---------------------------------------------------------------

// What the page's first call asks for: the shape the front end reads, with neutral values.
constexpr const char* kAppInfo =
    R"({"version":"0.0.0","env":"production","apiUrl":"http://127.0.0.1:9","edgeUrl":"http://127.0.0.1:9",)"
    R"("webUrl":"http://127.0.0.1:9","server":null,"serverSwitch":true,"os":"linux","deviceName":"bench",)"
    R"("tray":false,"updatesConfigured":false,"nodeBundled":false,"nativeApproval":false,"logDir":"/tmp"})";

// The request's body, read whole (the bridge's transport: a fetch POST with a JSON body).
GBytes* body_of(WebKitURISchemeRequest* req) {
  GByteArray* out = g_byte_array_new();
  if (GInputStream* in = webkit_uri_scheme_request_get_http_body(req)) {
    guint8 buf[16 * 1024];
    for (gssize n; (n = g_input_stream_read(in, buf, sizeof buf, nullptr, nullptr)) > 0;) g_byte_array_append(out, buf, n);
    g_object_unref(in);
  }
  return g_byte_array_free_to_bytes(out);
}

void on_ipc(WebKitURISchemeRequest* req, gpointer) {
  static bool first = true;
  const char* method = webkit_uri_scheme_request_get_http_method(req);
  bool preflight = method && std::strcmp(method, "OPTIONS") == 0;
  const char* echo_path = webkit_uri_scheme_request_get_path(req);
  if (echo_path && std::strcmp(echo_path, "/echo") == 0) {  // bridge mode's fetch: the arguments come back
    GBytes* body = preflight ? g_bytes_new_static("", 0) : body_of(req);
    respond(req, preflight ? 204 : 200, "application/json", body, kOrigin);
    g_bytes_unref(body);
    return;
  }
  if (first && !preflight) {
    first = false;
    mark("first-ipc " + std::to_string(now_ns()));
  }
  const char* path = webkit_uri_scheme_request_get_path(req);
  if (!preflight) std::fprintf(stderr, "ipc %s\n", path ? path : "");  // to the run's log
  const char* answer = !preflight && path && std::strcmp(path, "/app_info") == 0 ? kAppInfo : "null";
  GBytes* body = g_bytes_new_static(answer, std::strlen(answer));
  respond(req, 200, "application/json", body, "*");
  g_bytes_unref(body);
}

WebKitWebView* page_view(const char* dist, WebKitUserContentManager* ucm, int width, int height) {
  char* root = realpath(dist, nullptr);
  g_root = root ? root : dist;
  free(root);

  WebKitWebContext* ctx = webkit_web_context_new();
  WebKitSecurityManager* sec = webkit_web_context_get_security_manager(ctx);
  for (const char* s : {kScheme, "ipc"}) {
    webkit_security_manager_register_uri_scheme_as_secure(sec, s);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, s);
  }
  webkit_web_context_register_uri_scheme(ctx, kScheme, on_page, nullptr, nullptr);
  webkit_web_context_register_uri_scheme(ctx, "ipc", on_ipc, nullptr, nullptr);

  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(win), width, height);
  auto* view = WEBKIT_WEB_VIEW(ucm ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "user-content-manager",
                                                  ucm, nullptr)
                                   : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, nullptr));
  // As in the program: the page's console in the run's log when asked for.
  webkit_settings_set_enable_write_console_messages_to_stdout(webkit_web_view_get_settings(view),
                                                              g_getenv("QUARN_CONSOLE") != nullptr);
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
  gtk_widget_show_all(win);
  return view;
}

void page(const char* dist) {
  g_view = page_view(dist, nullptr, 1100, 760);  // the program's main window opens at this size
  g_signal_connect(g_view, "load-changed", cb(+[](WebKitWebView*, WebKitLoadEvent e, gpointer) {
                     if (e == WEBKIT_LOAD_FINISHED) mark("load-finished " + std::to_string(now_ns()));
                   }),
                   nullptr);
  webkit_web_view_load_uri(g_view, (std::string(kOrigin) + "/").c_str());
}

// What a window shows when nothing on it moves.
constexpr const char* kStaticPage = R"(<!doctype html><html lang="en"><head><meta charset="utf-8"><title>Quarn AI</title>
<style>html,body{height:100%;margin:0}body{display:flex;align-items:center;justify-content:center;
font:15px/1.5 system-ui,sans-serif;background:#fbfbfa;color:#1b1b1a}main{max-width:380px}</style></head>
<body><main><h1>Welcome back</h1><p>Sign in to your account. A page with text on it and nothing that moves.</p>
</main></body></html>)";
constexpr const char* kFieldPage = R"(<!doctype html><html lang="en"><head><meta charset="utf-8"><title>Quarn AI</title>
<style>html,body{height:100%;margin:0}body{display:flex;align-items:center;justify-content:center;
font:15px/1.5 system-ui,sans-serif;background:#fbfbfa;color:#1b1b1a}main{max-width:380px}</style></head>
<body><main><h1>Welcome back</h1><p>Sign in to your account.</p><input id="email" type="email" autofocus>
</main></body></html>)";

void static_page(bool field) {
  WebKitWebContext* ctx = webkit_web_context_new();
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(win), 1100, 760);  // the program's main window size
  g_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, nullptr));
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(g_view));
  gtk_widget_show_all(win);
  g_signal_connect(g_view, "load-changed", cb(+[](WebKitWebView*, WebKitLoadEvent e, gpointer) {
                     if (e == WEBKIT_LOAD_FINISHED) mark("load-finished " + std::to_string(now_ns()));
                   }),
                   nullptr);
  webkit_web_view_load_html(g_view, field ? kFieldPage : kStaticPage, "about:blank");
}

// --- bridge ----------------------------------------------------------------------------

// The page's side: the same loop shape and payload as bridge_app's, over the two kinds.
std::string bridge_script(int warmup, int batches, int per_batch) {
  return R"JS(
    const args = {chatId: "c1", n: 3, text: "hello"};
    let next = 0;
    const pending = new Map();
    window.__benchReply = (id, value) => { const f = pending.get(id); pending.delete(id); f(value); };
    const kinds = {
      // As web/core/bridge.ts's invoke: a fetch POST to the app's own scheme, the answer read by type.
      fetch: async (a) => {
        const res = await fetch("ipc://localhost/echo", {
          method: "POST",
          headers: { "Content-Type": "application/json" },
          body: JSON.stringify(a),
        });
        const type = res.headers.get("content-type") ?? "";
        if (!res.ok) throw await res.text();
        if (type.startsWith("application/octet-stream")) return new Uint8Array(await res.arrayBuffer());
        const text = await res.text();
        return text === "" ? null : JSON.parse(text);
      },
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
      const order = ["fetch", "reply", "eval"];
      for (const k of (b % 2 ? order.reverse() : order)) {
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

void bridge(const char* dist, int warmup, int batches, int per_batch) {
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

  g_view = page_view(dist, ucm, 400, 300);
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
  webkit_web_view_load_uri(g_view, (std::string(kOrigin) + "/").c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* fd = std::getenv("QUARN_BENCH_MARK_FD")) g_mark_fd = std::atoi(fd);
  gtk_init(&argc, &argv);
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "static" && (argc == 2 || (argc == 3 && std::strcmp(argv[2], "field") == 0))) {
    static_page(argc == 3);
  } else if (mode == "page" && argc == 3) {
    page(argv[2]);
  } else if (mode == "bridge" && argc == 6) {
    bridge(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
  } else {
    std::fprintf(stderr, "usage: bare_webkit static [field] | page <dist> | bridge <dist> <warm-up> <batches> <per batch>\n");
    return 2;
  }
  gtk_main();
  return 0;
}
