#include "lib/run.h"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>

#include "framework/app.h"
#include "framework/autostart.h"
#include "framework/events.h"
#include "framework/http.h"
#include "framework/runtime.h"
#include "framework/log.h"
#include "lib/context.h"
#include "framework/paths.h"
#include "framework/window_state.h"
#include "lib/deeplinks.h"
#include "lib/dispatcher.h"
#include "lib/handlers.h"
#include "links.h"
#include "lib/setup.h"
#include "lib/shortcuts.h"
#include "server.h"

extern const fw::AssetTable quarn_assets;  // generated from web/dist

namespace quarn {

namespace {

std::once_flag g_version_once;
std::optional<std::string> g_version;

// Builds the configuration on a thread with an 8 MiB stack, as the configuration
// builder's deep constant data needs, and waits for it.
Context build_context_on_big_stack() {
  struct Job {
    Context ctx;
    bool ok = false;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  pthread_t th;
  int rc = pthread_create(
      &th, &attr,
      [](void* p) -> void* {
        auto* j = static_cast<Job*>(p);
        try {
          j->ctx = build_context(std::make_unique<fw::BuiltinAssets>(quarn_assets));
          j->ok = true;
        } catch (const std::exception& e) {
          std::fprintf(stderr, "building the configuration failed: %s\n", e.what());
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
    std::exit(1);
  }
  pthread_join(th, nullptr);
  if (!job.ok) std::exit(101);
  return std::move(job.ctx);
}

}  // namespace

bool started_minimized(const std::vector<std::string>& args) {
  for (const auto& a : args)
    if (a == "--minimized") return true;
  return false;
}

std::optional<std::string> app_version() { return g_version; }
void set_app_version_once(const std::string& v) {
  std::call_once(g_version_once, [&] { g_version = v; });
}

int run(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  LaunchValues launch;
  launch.minimized = started_minimized(args);

  static Context ctx = build_context_on_big_stack();
  set_app_version_once(ctx.package.version.to_string());
  set_helper_app_version(ctx.package.version.to_string());  // the helper's QUARN_APP_VERSION

  fw::log::configure({.dir = fw::paths::app_log_dir(ctx.identifier), .base = "quarn"});

  // The saved server (unless the environment variables fix the environment); its sources join
  // the policy before the application, and so any page, exists.
  LoadedServer loaded = load_saved_server(ctx.identifier);
  launch.environment = loaded.environment;
  launch.server_choice = loaded.choice;
  if (loaded.choice) ctx.policy = add_server_to_policy(ctx.policy, *loaded.choice);

  auto log = fw::log::target("quarn_desktop_lib");

  fw::AppOptions opts;
  opts.app_id = ctx.identifier;
  opts.unique = std::getenv("QUARN_MULTI_INSTANCE") == nullptr;
  opts.automation = std::find(args.begin(), args.end(), "--automation") != args.end();  // for WebDriver tests
  opts.policy = ctx.policy;
  opts.assets = ctx.assets.get();

  static fw::App app(std::move(opts));
  // Single instance, deep links, global shortcuts.
  install_deep_link_service(ctx.deep_link_schemes, args);
  app.on_second_start([](const fw::single_instance::Start& start) { on_second_start(app, start.args); });
  install_shortcut_handler(app);  // the shortcuts themselves are grabbed in setup
  // Window state, ahead of everything that opens a window.
  static fw::WindowStateService window_state({.file = fw::paths::app_data_dir(ctx.identifier) / ".window-state.json",
                                              .denylist = {"quickask", "approval"}});
  window_state.install(app);
  app.set_permissions(ctx.permissions, ctx.manifests);
  fw::reserve_event_names({"node-status", "pairing", "approval-current", "chat-windows", "update-available",
                           "visibility", "deep-link", "notice-open", "quick-ask", "quickask-shown"});
  fw::install_event_service(app);
  fw::install_http_service(app.bridge());
  // Launch at login starts the program into the tray.
  fw::autostart::install({.name = ctx.display_name, .id = ctx.executable_name, .args = {"--minimized"}});
  // The framework hands on only the links its opener rule lets leave the page.
  app.set_link_opener([](const std::string& url) {
    fw::blocking_pool().post([url] {
      if (auto opened = open_with_system(url); !opened)
        fw::log::target("quarn_desktop_lib")->warn("opening a link failed: {}", opened.error());
    });
  });
  install_commands();
  install_dispatcher(app);
  install_handlers(app);
  if (auto built = app.build(); !built) {
    std::fprintf(stderr, "error while building Quarn AI: %s\n", built.error().c_str());
    return 1;
  }
  int code = app.run(argc, argv, [launch](fw::App& a) {
    if (auto done = setup(a, ctx, launch); !done) {
      std::fprintf(stderr, "setup failed: %s\n", done.error().c_str());
      std::exit(1);
    }
  });
  return code;
}

}  // namespace quarn
