#include "framework/app.h"
#include "framework/opener.h"

#include <gio/gio.h>
#include <libsoup/soup.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "framework/printing.h"
#include "framework/protocol.h"
#include "framework/runtime.h"
#include "framework/single_instance.h"
#include "util/ascii.h"
#include "util/json.h"
#include "util/utf8.h"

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
    case 405: return "Method Not Allowed";
    case 413: return "Content Too Large";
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

// --- request bodies ---
//
// The engine hands a scheme handler a body that holds a Blob (a Blob or a File, alone or in
// form data, or a stream) as a reference it resolves through a registry that only its web and
// network processes have: in this process that access faults, and what the engine had
// allocated for it is lost. Pages therefore send such bodies as bytes (body_script(), run in
// every frame before the page's scripts and first in every worker of the page's origin), so the
// engine never meets one from a page or its workers. Anything still beyond that script's reach
// (a shared worker) meets a guard around the one engine call that resolves the body: its fault
// becomes "unreadable" instead of ending the program, at the cost of what the engine had
// allocated. The guard covers nothing else.

thread_local sigjmp_buf* t_body_fault = nullptr;
struct sigaction g_prev_segv {}, g_prev_bus {};

void on_body_fault(int sig, siginfo_t* info, void* context) {
  if (sigjmp_buf* jump = t_body_fault) {
    t_body_fault = nullptr;
    siglongjmp(*jump, 1);
  }
  // Not ours: whoever handled the signal before decides, as if this handler were not here.
  const struct sigaction& prev = sig == SIGBUS ? g_prev_bus : g_prev_segv;
  if (prev.sa_flags & SA_SIGINFO) {
    if (prev.sa_sigaction) prev.sa_sigaction(sig, info, context);
    return;
  }
  if (prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN) {
    prev.sa_handler(sig);
    return;
  }
  signal(sig, SIG_DFL);  // the faulting access runs again and ends the process as usual
}

void install_body_fault_guard() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa {};
    sa.sa_sigaction = &on_body_fault;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGSEGV, &sa, &g_prev_segv);
    sigaction(SIGBUS, &sa, &g_prev_bus);
  });
}

// The engine's body stream, or none for an empty body; false when the engine cannot give it.
bool body_stream(WebKitURISchemeRequest* req, GInputStream** out) {
  install_body_fault_guard();
  *out = nullptr;
  sigjmp_buf jump;
  if (sigsetjmp(jump, 1) != 0) return false;  // the fault came back here
  t_body_fault = &jump;
  GInputStream* in = webkit_uri_scheme_request_get_http_body(req);
  t_body_fault = nullptr;
  *out = in;
  return true;
}

// A body this size or smaller is read and parsed where the call arrived, on the UI thread,
// in one go; a larger one on the blocking pool, so that the windows stay responsive.
constexpr std::size_t kInlineBodyBytes = 64 * 1024;

// One request's body, read from the engine's stream up to the command's bound (what is left of a
// body past it is never read). The stream holds the engine's copy of the body, which is not to be
// released off the UI thread: close() there, or let the reader go there.
class BodyReader {
 public:
  enum class State { Reading, Done, TooLarge, Failed };
  BodyReader(GInputStream* in, std::size_t limit) : in_(in), limit_(limit) {
    if (!in_) state_ = State::Done;
  }
  ~BodyReader() { close(); }
  BodyReader(const BodyReader&) = delete;
  BodyReader& operator=(const BodyReader&) = delete;

  State state() const { return state_; }
  std::vector<std::uint8_t>& bytes() { return bytes_; }

  // Reads on until the body ends, passes its bound, fails, or more than `enough` bytes are in.
  State read(std::size_t enough) {
    constexpr std::size_t kChunk = 64 * 1024;
    while (state_ == State::Reading && bytes_.size() <= enough) {
      const std::size_t at = bytes_.size();
      const std::size_t want = std::min(kChunk, limit_ + 1 - at);  // a byte past the bound tells
      bytes_.resize(at + want);
      GError* err = nullptr;
      gssize n = g_input_stream_read(in_, bytes_.data() + at, want, nullptr, &err);
      if (err) g_error_free(err);
      bytes_.resize(at + static_cast<std::size_t>(std::max<gssize>(n, 0)));
      if (n < 0) state_ = State::Failed;
      else if (n == 0) state_ = State::Done;
      else if (bytes_.size() > limit_) state_ = State::TooLarge;
    }
    if (state_ == State::TooLarge || state_ == State::Failed) bytes_ = {};
    return state_;
  }
  void close() {
    if (in_) g_object_unref(std::exchange(in_, nullptr));
  }

 private:
  GInputStream* in_;
  std::size_t limit_;
  State state_ = State::Reading;
  std::vector<std::uint8_t> bytes_;
};

std::string size_text(std::size_t bytes) {
  if (bytes >= (std::size_t{1} << 30) && bytes % (std::size_t{1} << 30) == 0) return std::to_string(bytes >> 30) + " GB";
  if (bytes >= (std::size_t{1} << 20)) return std::to_string(bytes >> 20) + " MB";
  return std::to_string(bytes >> 10) + " KB";
}

std::string unreadable_text(const Call& call) {
  return "invalid args for command " + call.command +
         ": the request body cannot be read (send bytes or text, not a Blob or a stream)";
}

// Puts a body that was read in full into the call, as its raw bytes or its named arguments;
// the answer instead when the body cannot be the call's.
std::optional<Reply> take_body(Call& call, BodyReader& body, std::size_t limit) {
  switch (body.state()) {
    case BodyReader::State::TooLarge:
      return Reply::too_large("invalid args for command " + call.command + ": the payload is larger than " +
                              size_text(limit));
    case BodyReader::State::Done: break;
    default: return Reply::fail(unreadable_text(call));
  }
  if (call.raw) {
    call.body = std::move(body.bytes());
    return std::nullopt;
  }
  if (body.bytes().empty()) return std::nullopt;
  std::string_view text(reinterpret_cast<const char*>(body.bytes().data()), body.bytes().size());
  if (!quarn::util::nesting_within(text, kMaxBodyNesting))
    return Reply::fail("invalid args for command " + call.command + ": the payload nests deeper than " +
                       std::to_string(kMaxBodyNesting) + " levels");
  auto parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object())
    return Reply::fail("invalid args for command " + call.command + ": the payload is not a JSON object");
  call.args = std::move(parsed);
  return std::nullopt;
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


// Whether the engine draws this run's pages without compositing: by the variable, as the engine
// reads it (any value but "0"), or by the policy.
bool compositing_off(WebKitSettings* settings) {
  const char* v = g_getenv("WEBKIT_DISABLE_COMPOSITING_MODE");
  return (v && std::string_view(v) != "0") ||
         webkit_settings_get_hardware_acceleration_policy(settings) == WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
}

// Without compositing, a page's view transition ends this process (a segmentation fault in the
// engine's drawing of the transition). The pages then see no startViewTransition and change at
// once, as they do in an engine that lacks it.
void withhold_view_transitions(WebKitSettings* settings) {
  WebKitFeatureList* all = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(all); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(all, i);
    if (std::string_view(webkit_feature_get_identifier(feature)).find("ViewTransition") != std::string_view::npos)
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
  }
  webkit_feature_list_unref(all);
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
  gtk_widget_grab_focus(GTK_WIDGET(view_));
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

namespace {
GdkWindowState gdk_state(GtkWindow* w) {
  GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w));
  return g ? gdk_window_get_state(g) : static_cast<GdkWindowState>(0);
}
}  // namespace

void WebWindow::minimize() { gtk_window_iconify(win_); }
void WebWindow::unminimize() { gtk_window_deiconify(win_); }
bool WebWindow::minimized() const { return gdk_state(win_) & GDK_WINDOW_STATE_ICONIFIED; }
bool WebWindow::focused() const { return gtk_window_is_active(win_); }
void WebWindow::maximize() { gtk_window_maximize(win_); }
bool WebWindow::maximized() const { return gtk_window_is_maximized(win_); }
void WebWindow::set_fullscreen(bool on) { on ? gtk_window_fullscreen(win_) : gtk_window_unfullscreen(win_); }
bool WebWindow::fullscreen() const { return gdk_state(win_) & GDK_WINDOW_STATE_FULLSCREEN; }
void WebWindow::set_decorations(bool on) { gtk_window_set_decorated(win_, on); }
bool WebWindow::decorated() const { return gtk_window_get_decorated(win_); }
void WebWindow::move(int x, int y) {
  gtk_window_set_position(win_, GTK_WIN_POS_NONE);
  gtk_window_move(win_, x, y);
}
void WebWindow::resize(int w, int h) {
  if (gtk_window_get_resizable(win_)) {
    gtk_window_resize(win_, w, h);
  } else {
    gtk_widget_set_size_request(GTK_WIDGET(win_), w, h);
  }
}
std::pair<int, int> WebWindow::position() const {
  int x = 0, y = 0;
  gtk_window_get_position(win_, &x, &y);
  return {x, y};
}
std::pair<int, int> WebWindow::size() const {
  int w = 0, h = 0;
  gtk_window_get_size(win_, &w, &h);
  return {w, h};
}
double WebWindow::scale_factor() const { return gtk_widget_get_scale_factor(GTK_WIDGET(win_)); }
std::pair<int, int> WebWindow::outer_position_physical() const {
  auto [x, y] = position();
  int s = gtk_widget_get_scale_factor(GTK_WIDGET(win_));
  return {x * s, y * s};
}
std::pair<unsigned, unsigned> WebWindow::inner_size_physical() const {
  auto [w, h] = size();
  unsigned s = static_cast<unsigned>(gtk_widget_get_scale_factor(GTK_WIDGET(win_)));
  return {static_cast<unsigned>(w) * s, static_cast<unsigned>(h) * s};
}
void WebWindow::center() {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(win_));
  GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(win_));
  GdkMonitor* mon = g ? gdk_display_get_monitor_at_window(display, g) : nullptr;
  if (!mon) mon = gdk_display_get_primary_monitor(display);
  if (!mon && gdk_display_get_n_monitors(display) > 0) mon = gdk_display_get_monitor(display, 0);
  if (!mon) {
    gtk_window_set_position(win_, GTK_WIN_POS_CENTER);
    return;
  }
  GdkRectangle area;
  gdk_monitor_get_geometry(mon, &area);
  auto [w, h] = size();
  gtk_window_move(win_, area.x + (area.width - w) / 2, area.y + (area.height - h) / 2);
}

// --- application ---------------------------------------------------------------------

App::App(AppOptions opts) : opts_(std::move(opts)) {
  g_app = this;
  GApplicationFlags flags = G_APPLICATION_HANDLES_COMMAND_LINE;
  if (!opts_.unique) flags = static_cast<GApplicationFlags>(flags | G_APPLICATION_NON_UNIQUE);
  gtk_app_ = gtk_application_new(opts_.app_id.empty() ? nullptr : opts_.app_id.c_str(), flags);
}

App::~App() {
  // Destroying a window removes it from the list; nobody hears about it any more.
  watchers_.clear();
  window_event_ = nullptr;
  run_event_ = nullptr;
  exiting_ = true;
  caret_rest_.reset();
  while (!windows_.empty()) {
    GtkWidget* w = GTK_WIDGET(windows_.back()->gtk());
    gtk_widget_destroy(w);
    if (!windows_.empty() && GTK_WIDGET(windows_.back()->gtk()) == w) windows_.pop_back();
  }
  if (body_script_) webkit_user_script_unref(body_script_);
  if (context_) g_object_unref(context_);
  g_object_unref(gtk_app_);
  if (g_app == this) g_app = nullptr;
}

App* App::current() { return g_app; }

std::expected<void, std::string> App::build() {
  if (built_) return {};
  if (!gtk_app_) return std::unexpected("the application identifier \"" + opts_.app_id + "\" is not valid");
  // Registering starts GTK, which ends the process when there is no display: look first.
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* name = gdk_get_display_arg_name();
    return std::unexpected(std::string("cannot open display: ") + (name ? name : ""));
  }
  // Single instance: stamp handed-over command lines with their sender before registering.
  if (opts_.unique) single_instance::guard_session_bus();
  GError* err = nullptr;
  if (!g_application_register(G_APPLICATION(gtk_app_), nullptr, &err)) {
    std::string text = err ? err->message : "the application could not be registered";
    g_clear_error(&err);
    return std::unexpected(std::move(text));
  }
  built_ = true;
  return {};
}

namespace {
// Seconds between the web process's measurements of its own memory.
constexpr double kMemoryPollSeconds = 120;

// The script engine's settings for the web processes, which take them from the environment they
// inherit. An idle window's web process is mostly the engine's per-function state for code that
// ran once or a few times (drawing the frame, signing in): JSC's memory-saving mode and later
// compilation (after 5,000 runs or loop turns rather than 500) keep an idle chat some 14 MB
// smaller, while hot code (highlighting, Markdown, the diff worker) is still compiled within
// milliseconds. A value already in the environment wins, so the engine can still be tuned by hand.
constexpr std::pair<const char*, const char*> kScriptEngineOptions[] = {
    {"JSC_forceMiniVMMode", "true"},
    {"JSC_thresholdForJITAfterWarmUp", "5000"},
    {"JSC_thresholdForJITSoon", "1000"},
    {"JSC_thresholdForOptimizeAfterWarmUp", "10000"},
};
}  // namespace

int App::run(int argc, char** argv, std::function<void(App&)> setup) {
  set_ui_thread();
  // Before GLib starts threads of its own that may read the environment.
  for (auto [name, value] : kScriptEngineOptions) g_setenv(name, value, FALSE);
  if (argc > 0) argv0_ = argv[0];
  if (argc > 1) launch_args_.assign(argv + 1, argv + argc);
  setup_ = std::move(setup);
  g_signal_connect(gtk_app_, "command-line",
                   as_callback(+[](GApplication*, GApplicationCommandLine* cl, gpointer self) -> int {
                     auto* app = static_cast<App*>(self);
                     // Single instance: later starts hand over their command line.
                     if (app->started_) {
                       if (!g_application_command_line_get_is_remote(cl)) return 0;
                       auto start = single_instance::accept(G_APPLICATION(app->gtk_app_), cl);
                       if (!start) return 1;
                       if (app->second_start_) app->second_start_(*start);
                       return 0;
                     }
                     app->started_ = true;
                     // Stay alive without windows: the program lives on in the tray.
                     g_application_hold(G_APPLICATION(app->gtk_app_));
                     app->init();
                     if (app->setup_) app->setup_(*app);
                     return 0;
                   }),
                   this);
  // Windows still exist during "shutdown" (our handler runs before GTK's own).
  g_signal_connect(gtk_app_, "shutdown", as_callback(+[](GApplication*, gpointer self) {
                     static_cast<App*>(self)->notify_exit();
                   }),
                   this);
  if (auto built = build(); !built) {
    std::fprintf(stderr, "%s\n", built.error().c_str());
    return 1;
  }
  int rc = g_application_run(G_APPLICATION(gtk_app_), argc, argv);
  notify_exit();
  if (exit_code_ == kRestartExitCode) exec_restart();  // returns only when the new image failed to start
  return rc != 0 ? rc : exit_code_;
}

void App::init() {
  if (context_) return;
  set_ui_thread();
  // WebKit's web process measures its own memory (a walk of /proc/self/smaps, some 20 ms for this
  // app's heap) every 30 s by default: the largest single part of an idle page's web process. Every
  // two minutes still catches a page that outgrows its limit; the system's memory pressure reaches it
  // at once.
  WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_poll_interval(memory, kMemoryPollSeconds);
  context_ = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", memory, nullptr));
  webkit_memory_pressure_settings_free(memory);
  body_script_ = webkit_user_script_new(std::string(body_script()).c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  auto* sec = webkit_web_context_get_security_manager(context_);
  for (auto scheme : {kAppScheme, kIpcScheme}) {
    std::string s(scheme);
    webkit_security_manager_register_uri_scheme_as_secure(sec, s.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, s.c_str());
  }
  webkit_web_context_register_uri_scheme(context_, std::string(kAppScheme).c_str(), &App::on_app_scheme, this, nullptr);
  webkit_web_context_register_uri_scheme(context_, std::string(kIpcScheme).c_str(), &App::on_ipc_scheme, this, nullptr);
  // A WebDriver (reaching the process through WEBKIT_INSPECTOR_SERVER) drives the windows the
  // program opened itself: a new browsing context is the oldest open window.
  if (opts_.automation) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started",
                     as_callback(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                       g_signal_connect(session, "create-web-view",
                                        as_callback(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                                          auto* app = static_cast<App*>(self);
                                          return app->windows_.empty() ? nullptr : app->windows_.front()->view();
                                        }),
                                        self);
                     }),
                     this);
  }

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

  // The page's light or dark for the window's own parts (menu bar, dialogs): GTK's dark
  // preference, which is the whole program's, as the page's theme choice is. "dark" or "light"
  // set it; null gives back the value the program found.
  bridge_.add_plugin_command("plugin:window|set_theme", [this](Call& call, const ResponderPtr& r) {
    const auto value = call.args.find("value");
    const bool follow_system = value == call.args.end() || value->is_null();
    if (!follow_system && *value != "dark" && *value != "light") {
      r->fail("The theme is \"light\", \"dark\" or null.");
      return true;
    }
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) {
      r->fail("The window has no settings to change.");
      return true;
    }
    gboolean now = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &now, nullptr);
    if (!system_prefers_dark_) system_prefers_dark_ = bool(now);
    const bool dark = follow_system ? *system_prefers_dark_ : *value == "dark";
    if (bool(now) != dark) g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
    r->ok();
    return true;
  });
}

gboolean App::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType t, gpointer self) {
  auto* app = static_cast<App*>(self);
  if (t != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION && t != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
    return FALSE;
  const bool new_window = t == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  WebKitNavigationAction* a = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(d));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(a));
  // Commands are called with fetch, never navigated to: a form or a link of any frame aimed at
  // the bridge goes nowhere (its body would reach the engine as the page built it).
  if (uri && std::string_view(uri).starts_with(std::string(kIpcScheme) + ":")) {
    webkit_policy_decision_ignore(d);
    return TRUE;
  }
  if (uri && webkit_navigation_action_get_navigation_type(a) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) {
    guint mods = webkit_navigation_action_get_modifiers(a);
    const char* target = webkit_navigation_action_get_frame_name(a);
    opener::LinkActivation link{uri,
                                webkit_navigation_action_get_mouse_button(a),
                                (mods & GDK_CONTROL_MASK) != 0,
                                (mods & GDK_SHIFT_MASK) != 0,
                                (mods & GDK_MOD1_MASK) != 0,
                                (mods & (GDK_META_MASK | GDK_SUPER_MASK)) != 0,
                                new_window && target && std::string_view(target) == "_blank"};
    if (opener::opens_outside(link)) {
      webkit_policy_decision_ignore(d);
      if (app->link_opener_) app->link_opener_(uri);
      return TRUE;
    }
  }
  // A page never gets a web view of its own making.
  if (new_window) {
    webkit_policy_decision_ignore(d);
    return TRUE;
  }
  return FALSE;
}

void App::set_permissions(acl::ResolvedTable table, acl::Manifests manifests) {
  acl_ = std::move(table);
  manifests_ = std::move(manifests);
  bridge_.set_authorizer([this](Call& call) { return acl::check(acl_, call, call.origin == kAppOrigin); });
  bridge_.set_known([this](std::string_view command) { return acl::is_command(manifests_, command); });
}

void App::add_capability(const acl::Capability& cap) { acl::add_capability(acl_, cap, manifests_); }

void App::exit(int code) {
  RunEvent e{RunEventKind::ExitRequested, code};
  fire_run(e);  // an exit the program asked for goes ahead
  exit_code_ = code;
  g_application_quit(G_APPLICATION(gtk_app_));
}

void App::notify_exit() {
  if (exiting_) return;
  exiting_ = true;
  for (auto& [id, w] : std::vector(watchers_))
    if (w.exiting) w.exiting();
  RunEvent e{RunEventKind::Exit, exit_code_};
  fire_run(e);
}

int App::add_window_watcher(WindowWatcher w) {
  watchers_.emplace_back(next_watcher_, std::move(w));
  return next_watcher_++;
}

void App::remove_window_watcher(int id) {
  std::erase_if(watchers_, [&](auto& p) { return p.first == id; });
}

void App::fire(WindowEvent& e, WebWindow* w) {
  for (auto& [id, watcher] : std::vector(watchers_))
    if (watcher.event) watcher.event(w, e);
  if (window_event_) window_event_(e);
}

std::optional<MonitorInfo> App::primary_monitor() const {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* mon = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!mon && display && gdk_display_get_n_monitors(display) > 0) mon = gdk_display_get_monitor(display, 0);
  if (!mon) return std::nullopt;
  GdkRectangle r;
  gdk_monitor_get_geometry(mon, &r);
  int scale = gdk_monitor_get_scale_factor(mon);
  return MonitorInfo{r.width * scale, r.height * scale, static_cast<double>(scale)};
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
  // A window that cannot be resized takes its size from its request, not its default size.
  if (!o.resizable) gtk_widget_set_size_request(GTK_WIDGET(win), o.width, o.height);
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
  if (compositing_off(st)) withhold_view_transitions(st);
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), body_script_);
  g_signal_connect(view, "decide-policy", G_CALLBACK(&App::on_decide_policy), this);
  handle_printing(view, opts_.automation);
  // Each page names its window; a page without a title leaves the name it has.
  g_signal_connect(view, "notify::title", as_callback(+[](WebKitWebView* v, GParamSpec*, gpointer w) {
                     const char* title = webkit_web_view_get_title(v);
                     if (title && *title) gtk_window_set_title(GTK_WINDOW(w), title);
                   }),
                   win);
  // A new document replaces the old one: what the old page held at the bridge is freed.
  g_signal_connect(view, "load-changed", as_callback(+[](WebKitWebView* v, WebKitLoadEvent e, gpointer self) {
                     auto* app = static_cast<App*>(self);
                     if (e != WEBKIT_LOAD_COMMITTED) return;
                     if (WebWindow* w = app->window_for_view(v)) app->bridge_.page_gone(w->label());
                   }),
                   this);
  GtkWidget* box = nullptr;
  if (o.menu_bar) {
    box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_end(GTK_BOX(box), GTK_WIDGET(view), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(win), box);
    gtk_widget_show(box);
  } else {
    gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
  }
  gtk_widget_show(GTK_WIDGET(view));

  if (!caret_rest_)
    caret_rest_ = std::make_unique<CaretRest>([this] {
      std::vector<WebKitWebView*> views;
      for (const auto& w : windows_) views.push_back(w->view());
      return views;
    });
  caret_rest_->watch(view);

  windows_.push_back(std::make_unique<WebWindow>(o.label, win, view));
  WebWindow* ww = windows_.back().get();
  ww->box_ = box;
  if (box && menu_) attach_menu(*ww);

  g_signal_connect(win, "delete-event", as_callback(+[](GtkWidget* w, GdkEvent*, gpointer self) -> gboolean {
                     auto* app = static_cast<App*>(self);
                     WebWindow* x = app->find(w);
                     if (!x) return FALSE;
                     WindowEvent e{WindowEventKind::CloseRequested, x->label()};
                     app->fire(e, x);
                     return e.prevent;
                   }),
                   this);
  g_signal_connect(win, "destroy", as_callback(+[](GtkWidget* w, gpointer self) {
                     static_cast<App*>(self)->forget(GTK_WINDOW(w));
                   }),
                   this);
  g_signal_connect(win, "focus-in-event", as_callback(+[](GtkWidget* w, GdkEvent*, gpointer self) -> gboolean {
                     static_cast<App*>(self)->settle_focus(w, true);
                     return FALSE;
                   }),
                   this);
  g_signal_connect(win, "focus-out-event", as_callback(+[](GtkWidget* w, GdkEvent*, gpointer self) -> gboolean {
                     static_cast<App*>(self)->settle_focus(w, false);
                     return FALSE;
                   }),
                   this);
  g_signal_connect(win, "configure-event", as_callback(+[](GtkWidget* w, GdkEvent*, gpointer self) -> gboolean {
                     auto* app = static_cast<App*>(self);
                     WebWindow* x = app->find(w);
                     if (!x) return FALSE;
                     auto pos = x->position();
                     auto size = x->size();
                     bool moved = x->last_pos_ && *x->last_pos_ != pos;
                     bool resized = x->last_size_ && *x->last_size_ != size;
                     x->last_pos_ = pos;
                     x->last_size_ = size;
                     std::string label = x->label();
                     if (resized) {
                       WindowEvent e{WindowEventKind::Resized, label};
                       app->fire(e, app->find(w));
                     }
                     if (moved) {
                       WindowEvent e{WindowEventKind::Moved, label};
                       app->fire(e, app->find(w));
                     }
                     return FALSE;
                   }),
                   this);

  bool show = o.visible;
  for (auto& [id, watcher] : std::vector(watchers_))
    if (watcher.created) watcher.created(*ww, show);

  ww->navigate(o.url);
  if (show) {
    gtk_widget_show(GTK_WIDGET(win));
    if (o.focus) gtk_window_present(win);
  }
  return ww;
}

// --- menu ---

std::expected<void, std::string> App::set_menu(menu::Menu m) {
  if (menu_) return std::unexpected("the application menu is set already");
  if (auto shown = menu::check(m); !shown) return shown;
  menu_ = std::move(m);
  for (auto& w : windows_)
    if (w->box_) attach_menu(*w);
  return {};
}

void App::attach_menu(WebWindow& w) {
  if (w.bar_ || !w.box_) return;
  GtkAccelGroup* group = gtk_accel_group_new();
  gtk_window_add_accel_group(w.gtk(), group);
  w.bar_ = menu::build_bar(
      *menu_, w, group,
      [this](const std::string& id) {
        if (menu_event_) menu_event_(id);
      },
      // Hidden unless the handlers do something else (a window with no way back is minimised).
      [this, label = w.label()] {
        WebWindow* x = window(label);
        if (!x) return;
        WindowEvent e{WindowEventKind::HideRequested, label};
        fire(e, x);
        if (!e.prevent) x->hide();
      });
  g_object_unref(group);  // the window holds it
  gtk_box_pack_start(GTK_BOX(w.box_), w.bar_, FALSE, FALSE, 0);
}

void App::forget(GtkWindow* w) {
  auto it = std::find_if(windows_.begin(), windows_.end(), [&](auto& x) { return x->gtk() == w; });
  if (it == windows_.end()) return;
  std::string label = (*it)->label();
  windows_.erase(it);
  bridge_.page_gone(label);
  WindowEvent e{WindowEventKind::Destroyed, label};
  fire(e, nullptr);
  // The last window went away on its own: the loop may end unless the handler keeps it.
  if (windows_.empty() && started_ && !exiting_) {
    RunEvent r{RunEventKind::ExitRequested, std::nullopt};
    fire_run(r);
    if (!r.prevent) g_application_quit(G_APPLICATION(gtk_app_));
  }
}

// X delivers focus changes late: a focus-out caused by hiding a window can arrive after the
// window was shown and focused again. Each change is reported once the events already
// received are handled (an idle below their priority), and only if it still holds.
void App::settle_focus(GtkWidget* w, bool in) {
  WebWindow* x = find(w);
  if (!x) return;
  struct Pending {
    App* app;
    std::string label;
    bool in;
  };
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer p) -> gboolean {
        auto* c = static_cast<Pending*>(p);
        if (WebWindow* x = c->app->window(c->label); x && x->focused() == c->in) {
          WindowEvent e{c->in ? WindowEventKind::Focused : WindowEventKind::Unfocused, c->label};
          c->app->fire(e, x);
        }
        return G_SOURCE_REMOVE;
      },
      new Pending{this, x->label(), in}, [](gpointer p) { delete static_cast<Pending*>(p); });
}

WebWindow* App::find(GtkWidget* w) const {
  for (auto& x : windows_)
    if (GTK_WIDGET(x->gtk()) == w) return x.get();
  return nullptr;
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
  // The page's module workers import the body script (see body_script()) before their own code.
  if (request_path(uri ? uri : "") == kBodyScriptPath) {
    std::string_view script = body_script();
    auto headers = std::vector<std::pair<std::string, std::string>>{{"Access-Control-Allow-Origin", std::string(kAppOrigin)}};
    finish_request(req, 200, "text/javascript", headers, std::vector<std::uint8_t>(script.begin(), script.end()));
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
  // No command name has bytes that are not UTF-8; texts that name the call stay readable text.
  if (!quarn::util::is_valid_utf8(call->command)) call->command = quarn::util::to_valid_utf8(call->command);
  bench_mark_first_call(call->command);

  auto respond = [req](Reply r) {
    auto finish = [req](Reply r) {
      auto headers = cors_headers();
      switch (r.kind) {
        case Reply::Kind::Json:
          finish_request(req, 200, "application/json", headers,
                         [&] {
                           std::string s = !r.record.empty() ? std::move(r.record)
                                                             : r.value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
                           return std::vector<std::uint8_t>(s.begin(), s.end());
                         }());
          break;
        case Reply::Kind::Bytes:
          finish_request(req, 200, "application/octet-stream", headers, std::move(r.bytes));
          break;
        default: {
          int status = r.kind == Reply::Kind::Refused    ? 403
                       : r.kind == Reply::Kind::NotFound ? 404
                       : r.kind == Reply::Kind::TooLarge ? 413
                                                         : 400;
          finish_request(req, status, "text/plain; charset=utf-8", headers,
                         std::vector<std::uint8_t>(r.error.begin(), r.error.end()));
        }
      }
      g_object_unref(req);
    };
    // An answer given on the UI thread (every synchronous command's) finishes the request at
    // once: handing it to the main loop again cost a turn of the loop on every round trip.
    if (on_ui_thread()) finish(std::move(r));
    else run_on_ui([finish, r = std::move(r)]() mutable { finish(std::move(r)); });
  };

  // Commands change things: only POST runs one, never a navigation or a GET of the address.
  if (!method || std::strcmp(method, "POST") != 0) {
    auto headers = cors_headers();
    headers.emplace_back("Allow", "POST, OPTIONS");
    std::string text = "Command " + call->command + " can only be called with POST";
    finish_request(req, 405, "text/plain; charset=utf-8", headers, std::vector<std::uint8_t>(text.begin(), text.end()));
    return;
  }

  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(req);
  WebWindow* win = view ? window_for_view(view) : nullptr;
  call->window = win ? win->label() : "";
  call->origin = win ? view_origin(view) : "";

  if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(req)) {
    SoupMessageHeadersIter it;
    soup_message_headers_iter_init(&it, h);
    const char *name, *value;
    while (soup_message_headers_iter_next(&it, &name, &value)) {
      call->headers[quarn::util::lower_ascii(name)] = value;
    }
  }
  // A frame of another origin inside the page does not speak for the page.
  if (auto o = call->headers.find("origin"); o != call->headers.end() && o->second != call->origin)
    call->origin = o->second;

  call->raw = call->headers["content-type"].starts_with("application/octet-stream");
  g_object_ref(req);
  auto responder = std::make_shared<Responder>(std::move(respond));
  // A call that cannot run never has its body read: a large body costs it nothing.
  if (auto refused = bridge_.refusal(*call)) {
    responder->reply(std::move(*refused));
    return;
  }
  GInputStream* in = nullptr;
  if (!body_stream(req, &in)) {
    responder->fail(unreadable_text(*call));
    return;
  }
  const std::size_t limit = bridge_.body_limit(call->command, call->raw);
  auto body = std::make_shared<BodyReader>(in, limit);
  // Calls with small bodies run in the order they came, as they did when everything ran here.
  if (body->read(kInlineBodyBytes) != BodyReader::State::Reading) {
    if (auto answer = take_body(*call, *body, limit)) responder->reply(std::move(*answer));
    else bridge_.run(*call, responder);
    return;
  }
  blocking_pool().post([this, call, responder, body, limit] {
    body->read(SIZE_MAX);
    auto answer = take_body(*call, *body, limit);
    run_on_ui([this, call, responder, body, answer = std::move(answer)]() mutable {
      body->close();
      if (answer) responder->reply(std::move(*answer));
      else bridge_.run(*call, responder);
    });
  });
}


// --- restart ---------------------------------------------------------------------------

namespace {

// The child processes of this image (web content, network, anything else it started); the
// image after exec would never reap or end them.
std::vector<pid_t> child_processes() {
  std::vector<pid_t> out;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream in(task.path() / "children");
    for (pid_t pid; in >> pid;) out.push_back(pid);
  }
  return out;
}

void end_children() {
  auto kids = child_processes();
  for (pid_t p : kids) kill(p, SIGTERM);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (pid_t p : kids) {
    for (;;) {
      pid_t r = waitpid(p, nullptr, WNOHANG);
      if (r == p || (r < 0 && errno != EINTR)) break;  // reaped, or someone else reaped it
      if (std::chrono::steady_clock::now() >= until) {
        kill(p, SIGKILL);
        waitpid(p, nullptr, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
}

// Gives up the single-instance name and waits for the bus to confirm it, so the next image's
// claim cannot meet the old owner.
void release_bus_name(GApplication* app, const std::string& name) {
  GDBusConnection* bus = g_application_get_is_registered(app) ? g_application_get_dbus_connection(app) : nullptr;
  if (bus) g_object_ref(bus);
  else bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return;
  GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                            "ReleaseName", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(u)"),
                                            G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (r) g_variant_unref(r);
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
}

std::string own_executable() {
  std::error_code ec;
  std::string p = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  // An executable replaced on disk (an update) reads "<path> (deleted)": run what is there now.
  constexpr std::string_view deleted = " (deleted)";
  if (p.ends_with(deleted)) p.resize(p.size() - deleted.size());
  return ec || p.empty() ? "/proc/self/exe" : p;
}

}  // namespace

void App::restart(std::vector<std::string> args) {
  {
    std::lock_guard lk(restart_mutex_);
    if (!restart_args_) restart_args_ = std::move(args);  // the first request wins
  }
  if (on_ui_thread()) {
    exit(kRestartExitCode);
    return;
  }
  run_on_ui([this] { exit(kRestartExitCode); });
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

void App::exec_restart() {
  std::vector<std::string> args;
  {
    std::lock_guard lk(restart_mutex_);
    if (restart_args_) args = *restart_args_;
  }
  if (opts_.unique && !opts_.app_id.empty()) release_bus_name(G_APPLICATION(gtk_app_), opts_.app_id);
  end_children();
  spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& l) { l->flush(); });
  std::fflush(nullptr);

  std::string exe = own_executable();
  std::vector<char*> argv;
  argv.push_back(argv0_.empty() ? exe.data() : argv0_.data());
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Nothing this image opened (sockets, the X connection, files) is handed to the next one,
  // and the signal mask starts clean.
  close_range(3u, ~0u, CLOSE_RANGE_CLOEXEC);
  sigset_t none;
  sigemptyset(&none);
  pthread_sigmask(SIG_SETMASK, &none, nullptr);
  execv(exe.c_str(), argv.data());
  std::fprintf(stderr, "restarting %s failed: %s\n", exe.c_str(), std::strerror(errno));
}

}  // namespace fw
