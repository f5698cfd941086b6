#include "framework/app.h"

#include <libsoup/soup.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "framework/protocol.h"
#include "framework/runtime.h"

namespace fw {

namespace {

App* g_app = nullptr;

const char* reason_for(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    default: return "Error";
  }
}

const std::vector<std::pair<std::string, std::string>>& cors_headers() {
  static const std::vector<std::pair<std::string, std::string>> h = {
      {"Access-Control-Allow-Origin", std::string(kAppOrigin)},
      {"Access-Control-Allow-Methods", "POST, OPTIONS"},
      {"Access-Control-Allow-Headers", "*"},
      {"Access-Control-Expose-Headers", "*"},
      {"Cache-Control", "no-store"},
  };
  return h;
}

std::vector<std::uint8_t> read_body(WebKitURISchemeRequest* req) {
  std::vector<std::uint8_t> out;
  GInputStream* in = webkit_uri_scheme_request_get_http_body(req);
  if (!in) return out;
  std::uint8_t buf[64 * 1024];
  for (;;) {
    gssize n = g_input_stream_read(in, buf, sizeof buf, nullptr, nullptr);
    if (n <= 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  g_object_unref(in);
  return out;
}

// Benchmark hook (bench/startup), inert unless QUARN_BENCH_MARK_FD names an open pipe: the
// first command to reach the bridge writes "first-ipc <CLOCK_MONOTONIC ns> <command>\n" to it.
void bench_mark_first_call(const std::string& command) {
  static bool done = false;  // UI thread only
  if (done) return;
  done = true;
  const char* v = std::getenv("QUARN_BENCH_MARK_FD");
  int fd = v ? std::atoi(v) : -1;
  struct stat st{};
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return;
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  char line[256];
  int n = std::snprintf(line, sizeof line, "first-ipc %lld %.200s\n",
                        static_cast<long long>(ts.tv_sec) * 1'000'000'000LL + ts.tv_nsec, command.c_str());
  if (n > 0) (void)!write(fd, line, static_cast<std::size_t>(n));
}

}  // namespace

void finish_request(WebKitURISchemeRequest* req, int status, const std::string& content_type,
                    const std::vector<std::pair<std::string, std::string>>& headers, std::vector<std::uint8_t> body) {
  auto* owned = new std::vector<std::uint8_t>(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, owned);
  gint64 len = static_cast<gint64>(g_bytes_get_size(bytes));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, len);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(resp, status, reason_for(status));
  if (!content_type.empty()) webkit_uri_scheme_response_set_content_type(resp, content_type.c_str());
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [k, v] : headers) soup_message_headers_append(h, k.c_str(), v.c_str());
  if (!content_type.empty()) soup_message_headers_replace(h, "Content-Type", content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(resp, h);
  webkit_uri_scheme_request_finish_with_response(req, resp);
  g_object_unref(resp);
}

// --- windows -------------------------------------------------------------------------

void WebWindow::show() { gtk_widget_show(GTK_WIDGET(win_)); }
void WebWindow::hide() { gtk_widget_hide(GTK_WIDGET(win_)); }
void WebWindow::focus() {
  gtk_widget_show(GTK_WIDGET(win_));
  gtk_window_present(win_);
}
void WebWindow::close() { gtk_widget_destroy(GTK_WIDGET(win_)); }
bool WebWindow::visible() const { return gtk_widget_get_visible(GTK_WIDGET(win_)); }
void WebWindow::set_title(const std::string& t) { gtk_window_set_title(win_, t.c_str()); }
void WebWindow::navigate(const std::string& url) {
  auto colon = url.find(':');
  bool absolute = colon != std::string::npos && url.find_first_of("/?#") > colon;
  std::string full = absolute ? url : std::string(kAppOrigin) + "/" + url;
  webkit_web_view_load_uri(view_, full.c_str());
}
void WebWindow::eval(const std::string& script) {
  webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// --- application ---------------------------------------------------------------------

App::App(AppOptions opts) : opts_(std::move(opts)) {
  g_app = this;
  GApplicationFlags flags = G_APPLICATION_HANDLES_COMMAND_LINE;
  if (!opts_.unique) flags = static_cast<GApplicationFlags>(flags | G_APPLICATION_NON_UNIQUE);
  gtk_app_ = gtk_application_new(opts_.app_id.empty() ? nullptr : opts_.app_id.c_str(), flags);
}

App::~App() {
  for (auto& w : windows_) gtk_widget_destroy(GTK_WIDGET(w->gtk()));
  windows_.clear();
  if (context_) g_object_unref(context_);
  g_object_unref(gtk_app_);
  if (g_app == this) g_app = nullptr;
}

App* App::current() { return g_app; }

int App::run(int argc, char** argv, std::function<void(App&)> setup) {
  set_ui_thread();
  setup_ = std::move(setup);
  g_signal_connect(gtk_app_, "command-line",
                   as_callback(+[](GApplication*, GApplicationCommandLine*, gpointer self) -> int {
                     auto* app = static_cast<App*>(self);
                     if (app->started_) return 0;
                     app->started_ = true;
                     // Stay alive without windows: the program lives on in the tray.
                     g_application_hold(G_APPLICATION(app->gtk_app_));
                     app->init();
                     if (app->setup_) app->setup_(*app);
                     return 0;
                   }),
                   this);
  int rc = g_application_run(G_APPLICATION(gtk_app_), argc, argv);
  return rc != 0 ? rc : exit_code_;
}

void App::init() {
  if (context_) return;
  set_ui_thread();
  context_ = webkit_web_context_new();
  auto* sec = webkit_web_context_get_security_manager(context_);
  for (auto scheme : {kAppScheme, kIpcScheme}) {
    std::string s(scheme);
    webkit_security_manager_register_uri_scheme_as_secure(sec, s.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, s.c_str());
  }
  webkit_web_context_register_uri_scheme(context_, std::string(kAppScheme).c_str(), &App::on_app_scheme, this, nullptr);
  webkit_web_context_register_uri_scheme(context_, std::string(kIpcScheme).c_str(), &App::on_ipc_scheme, this, nullptr);

  bridge_.add_plugin_command("plugin:window|start_dragging", [this](Call& call, const ResponderPtr& r) {
    WebWindow* w = window(call.window);
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!w || !pointer) {
      r->fail("The window cannot be dragged now.");
      return true;
    }
    gint x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(w->gtk(), 1, x, y, GDK_CURRENT_TIME);
    r->ok();
    return true;
  });
}

gboolean App::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType t, gpointer self) {
  auto* app = static_cast<App*>(self);
  if (t != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION && t != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
    return FALSE;
  WebKitNavigationAction* a = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(d));
  guint mods = webkit_navigation_action_get_modifiers(a);
  bool outside = t == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  if (!outside && webkit_navigation_action_get_navigation_type(a) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
      webkit_navigation_action_get_mouse_button(a) == 1 && (mods & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) &&
      !(mods & (GDK_META_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK)))
    outside = true;
  if (!outside) return FALSE;
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(a));
  webkit_policy_decision_ignore(d);
  if (uri && app->link_opener_) app->link_opener_(uri);
  return TRUE;
}

void App::set_permissions(acl::ResolvedTable table, acl::Manifests manifests) {
  acl_ = std::move(table);
  manifests_ = std::move(manifests);
  bridge_.set_authorizer([this](Call& call) { return acl::check(acl_, call, call.origin == kAppOrigin); });
}

void App::add_capability(const acl::Capability& cap) { acl::add_capability(acl_, cap, manifests_); }

void App::exit(int code) {
  exit_code_ = code;
  g_application_quit(G_APPLICATION(gtk_app_));
}

WebWindow* App::create_window(const WindowOptions& o) {
  if (window(o.label)) return nullptr;
  GtkWindow* win = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  if (g_application_get_is_registered(G_APPLICATION(gtk_app_))) gtk_application_add_window(gtk_app_, win);
  gtk_window_set_title(win, o.title.c_str());
  gtk_window_set_default_size(win, o.width, o.height);
  if (o.min_width || o.min_height) {
    GdkGeometry g{};
    g.min_width = o.min_width;
    g.min_height = o.min_height;
    gtk_window_set_geometry_hints(win, nullptr, &g, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_decorated(win, o.decorations);
  gtk_window_set_resizable(win, o.resizable);
  gtk_window_set_keep_above(win, o.always_on_top);
  gtk_window_set_skip_taskbar_hint(win, o.skip_taskbar);
  gtk_window_set_focus_on_map(win, o.focus);
  if (o.center) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
  if (o.x && o.y) gtk_window_move(win, *o.x, *o.y);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                            "is-controlled-by-automation", opts_.automation, nullptr));
  WebKitSettings* st = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(st, g_getenv("QUARN_DEVTOOLS") != nullptr);
  webkit_settings_set_enable_write_console_messages_to_stdout(st, g_getenv("QUARN_CONSOLE") != nullptr);
  webkit_settings_set_javascript_can_open_windows_automatically(st, FALSE);
  g_signal_connect(view, "decide-policy", G_CALLBACK(&App::on_decide_policy), this);
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));

  windows_.push_back(std::make_unique<WebWindow>(o.label, win, view));
  WebWindow* ww = windows_.back().get();

  g_signal_connect(win, "delete-event", as_callback(+[](GtkWidget* w, GdkEvent*, gpointer self) -> gboolean {
                     auto* app = static_cast<App*>(self);
                     for (auto& x : app->windows_) {
                       if (GTK_WIDGET(x->gtk()) != w) continue;
                       WindowEvent e{WindowEventKind::CloseRequested, x->label()};
                       app->fire(e);
                       return e.prevent;
                     }
                     return FALSE;
                   }),
                   this);
  g_signal_connect(win, "destroy", as_callback(+[](GtkWidget* w, gpointer self) {
                     static_cast<App*>(self)->forget(GTK_WINDOW(w));
                   }),
                   this);
  g_signal_connect(win, "focus-in-event", as_callback(+[](GtkWidget* w, GdkEvent*, gpointer self) -> gboolean {
                     auto* app = static_cast<App*>(self);
                     for (auto& x : app->windows_)
                       if (GTK_WIDGET(x->gtk()) == w) {
                         WindowEvent e{WindowEventKind::Focused, x->label()};
                         app->fire(e);
                       }
                     return FALSE;
                   }),
                   this);

  ww->navigate(o.url);
  if (o.visible) {
    gtk_widget_show(GTK_WIDGET(win));
    if (o.focus) gtk_window_present(win);
  }
  return ww;
}

void App::forget(GtkWindow* w) {
  auto it = std::find_if(windows_.begin(), windows_.end(), [&](auto& x) { return x->gtk() == w; });
  if (it == windows_.end()) return;
  std::string label = (*it)->label();
  windows_.erase(it);
  WindowEvent e{WindowEventKind::Destroyed, label};
  fire(e);
}

WebWindow* App::window(std::string_view label) const {
  for (auto& w : windows_)
    if (w->label() == label) return w.get();
  return nullptr;
}

WebWindow* App::window_for_view(WebKitWebView* view) const {
  for (auto& w : windows_)
    if (w->view() == view) return w.get();
  return nullptr;
}

std::vector<std::string> App::labels() const {
  std::vector<std::string> out;
  for (auto& w : windows_) out.push_back(w->label());
  return out;
}

void App::emit_to(const std::string& label, const std::string& event, const nlohmann::json& payload) {
  std::string js = event_script(event, payload);
  run_on_ui([this, label, js] {
    if (auto* w = window(label)) w->eval(js);
  });
}

void App::emit_all(const std::string& event, const nlohmann::json& payload) {
  std::string js = event_script(event, payload);
  run_on_ui([this, js] {
    for (auto& w : windows_) w->eval(js);
  });
}

std::string App::view_origin(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  if (!uri) return {};
  std::string_view u(uri);
  auto sep = u.find("://");
  if (sep == std::string_view::npos) return {};
  auto end = u.find_first_of("/?#", sep + 3);
  return std::string(u.substr(0, end));
}

void App::on_app_scheme(WebKitURISchemeRequest* req, gpointer self) {
  auto* app = static_cast<App*>(self);
  const char* uri = webkit_uri_scheme_request_get_uri(req);
  if (!app->opts_.assets) {
    finish_request(req, 404, "text/plain", {}, {});
    return;
  }
  AssetResponse r = serve_asset(*app->opts_.assets, app->opts_.policy, uri ? uri : "");
  finish_request(req, r.status, r.content_type, r.headers, std::move(r.body));
}

void App::on_ipc_scheme(WebKitURISchemeRequest* req, gpointer self) { static_cast<App*>(self)->handle_ipc(req); }

void App::handle_ipc(WebKitURISchemeRequest* req) {
  const char* method = webkit_uri_scheme_request_get_http_method(req);
  if (method && std::strcmp(method, "OPTIONS") == 0) {
    finish_request(req, 204, "", cors_headers(), {});
    return;
  }
  auto call = std::make_shared<Call>();
  std::string path = request_path(webkit_uri_scheme_request_get_uri(req));
  call->command = percent_decode(path.empty() ? path : path.substr(1));
  bench_mark_first_call(call->command);

  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(req);
  WebWindow* win = view ? window_for_view(view) : nullptr;
  call->window = win ? win->label() : "";
  call->origin = win ? view_origin(view) : "";

  if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(req)) {
    SoupMessageHeadersIter it;
    soup_message_headers_iter_init(&it, h);
    const char *name, *value;
    while (soup_message_headers_iter_next(&it, &name, &value)) {
      std::string n(name);
      std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return std::tolower(c); });
      call->headers[n] = value;
    }
  }
  // A frame of another origin inside the page does not speak for the page.
  if (auto o = call->headers.find("origin"); o != call->headers.end() && o->second != call->origin)
    call->origin = o->second;

  std::vector<std::uint8_t> body = read_body(req);
  auto ct = call->headers["content-type"];
  g_object_ref(req);
  auto responder = std::make_shared<Responder>([req](Reply r) {
    run_on_ui([req, r = std::move(r)]() mutable {
      auto headers = cors_headers();
      switch (r.kind) {
        case Reply::Kind::Json:
          finish_request(req, 200, "application/json", headers,
                         [&] {
                           std::string s = r.value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
                           return std::vector<std::uint8_t>(s.begin(), s.end());
                         }());
          break;
        case Reply::Kind::Bytes:
          finish_request(req, 200, "application/octet-stream", headers, std::move(r.bytes));
          break;
        default: {
          int status = r.kind == Reply::Kind::Refused ? 403 : r.kind == Reply::Kind::NotFound ? 404 : 400;
          finish_request(req, status, "text/plain; charset=utf-8", headers,
                         std::vector<std::uint8_t>(r.error.begin(), r.error.end()));
        }
      }
      g_object_unref(req);
    });
  });

  if (ct.starts_with("application/octet-stream")) {
    call->raw = true;
    call->body = std::move(body);
  } else if (!body.empty()) {
    auto parsed = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
      responder->fail("invalid args for command " + call->command + ": the payload is not a JSON object");
      return;
    }
    call->args = std::move(parsed);
  }
  bridge_.dispatch(*call, responder);
}

}  // namespace fw
