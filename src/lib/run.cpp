#include "lib/run.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>

#include "framework/app.h"
#include "framework/events.h"
#include "framework/http.h"
#include "framework/runtime.h"
#include "framework/log.h"
#include "lib/context.h"
#include "lib/dispatcher.h"
#include "lib/links.h"
#include "lib/setup.h"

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

  auto log = fw::log::target("quarn_desktop_lib");

  fw::AppOptions opts;
  opts.app_id = ctx.identifier;
  opts.unique = std::getenv("QUARN_MULTI_INSTANCE") == nullptr;
  opts.policy = ctx.policy;
  opts.assets = ctx.assets.get();

  static fw::App app(std::move(opts));
  app.set_permissions(ctx.permissions, ctx.manifests);
  fw::reserve_event_names({"node-status", "pairing", "approval-current", "chat-windows", "update-available",
                           "visibility", "deep-link", "notice-open", "quick-ask", "quickask-shown"});
  fw::install_event_service(app);
  fw::install_http_service(app.bridge());
  app.set_link_opener([](const std::string& url) {
    if (!is_openable_link(url)) return;
    fw::blocking_pool().post([url] {
      if (auto err = open_with_system(url)) fw::log::target("quarn_desktop_lib")->warn("opening a link failed: {}", *err);
    });
  });
  install_commands();
  app.bridge().set_handler([](fw::Call& call, const fw::ResponderPtr& r) { return invoke_handler(app, call, r); });
  int code = app.run(argc, argv, [launch](fw::App& a) { setup(a, ctx, launch); });
  return code;
}

}  // namespace quarn
