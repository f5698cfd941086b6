// The bridge side of bench/bridge: the framework's App with the program's own pages, policy
// and permission table, one window "main" on the program's page, and a handler answering
// "app_info" with its arguments. The page calls it the way web/core/bridge.ts's invoke does
// (fetch POST with a JSON body, answer read by content type) in timed batches.
//
//   bridge_app <warm-up> <batches> <per batch>
//
// Marks "batch bridge <microseconds per round trip>" lines and "done" to the pipe in
// QUARN_BENCH_MARK_FD (see common.h).
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "framework/app.h"
#include "lib/context.h"

extern const fw::AssetTable quarn_assets;  // generated from web/dist

namespace {

int g_mark_fd = -1;

void mark(const std::string& line) {
  if (g_mark_fd < 0) return;
  std::string l = line + "\n";
  (void)!write(g_mark_fd, l.data(), l.size());
}

std::string script(int warmup, int batches, int per_batch) {
  return R"JS(
    const invoke = async (command, args = {}) => {
      const res = await fetch("ipc://localhost/" + encodeURIComponent(command), {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify(args),
      });
      const type = res.headers.get("content-type") ?? "";
      if (!res.ok) throw await res.text();
      if (type.startsWith("application/octet-stream")) return new Uint8Array(await res.arrayBuffer());
      const text = await res.text();
      return text === "" ? null : JSON.parse(text);
    };
    const args = {chatId: "c1", n: 3, text: "hello"};
    const r = await invoke("app_info", args);
    if (!r || r.chatId !== "c1") throw new Error("bridge round trip answered " + JSON.stringify(r));
    for (let i = 0; i < )JS" +
         std::to_string(warmup) + R"JS(; i++) await invoke("app_info", args);
    const out = [];
    for (let b = 0; b < )JS" +
         std::to_string(batches) + R"JS(; b++) {
      const t = performance.now();
      for (let i = 0; i < )JS" +
         std::to_string(per_batch) + R"JS(; i++) await invoke("app_info", args);
      out.push("batch bridge " + ((performance.now() - t) * 1000 / )JS" +
         std::to_string(per_batch) + R"JS().toFixed(2));
    }
    return out.join("\n");
  )JS";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bridge_app <warm-up> <batches> <per batch>\n");
    return 2;
  }
  if (const char* fd = std::getenv("QUARN_BENCH_MARK_FD")) g_mark_fd = std::atoi(fd);
  static std::string js = script(std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]));

  gtk_init(nullptr, nullptr);
  static quarn::Context ctx = quarn::build_context(std::make_unique<fw::BuiltinAssets>(quarn_assets));
  fw::AppOptions o;
  o.app_id = ctx.identifier + ".bench";
  o.unique = false;
  o.policy = ctx.policy;
  o.assets = ctx.assets.get();
  fw::App app(o);
  app.init();
  app.set_permissions(ctx.permissions, ctx.manifests);
  app.bridge().set_handler([](fw::Call& call, const fw::ResponderPtr& r) {
    if (call.command != "app_info") return false;
    r->ok(call.args);
    return true;
  });

  fw::WindowOptions w;
  w.label = "main";
  w.width = 400;
  w.height = 300;
  fw::WebWindow* win = app.create_window(w);
  g_signal_connect(win->view(), "load-changed", fw::as_callback(+[](WebKitWebView* v, WebKitLoadEvent e, gpointer) {
                     if (e != WEBKIT_LOAD_FINISHED) return;
                     webkit_web_view_call_async_javascript_function(
                         v, js.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                         [](GObject* src, GAsyncResult* r, gpointer) {
                           GError* err = nullptr;
                           JSCValue* val =
                               webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), r, &err);
                           if (!val) {
                             mark(std::string("error ") + (err ? err->message : "script failed"));
                             if (err) g_error_free(err);
                             return;
                           }
                           char* lines = jsc_value_to_string(val);
                           mark(lines);
                           g_free(lines);
                           g_object_unref(val);
                           mark("done");
                         },
                         nullptr);
                   }),
                   nullptr);
  gtk_main();
  return 0;
}
