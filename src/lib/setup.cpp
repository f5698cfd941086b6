#include "lib/setup.h"

#include "framework/log.h"
#include "framework/paths.h"
#include "state.h"

namespace quarn {

void setup(fw::App& app, const Context& ctx, const LaunchValues& launch) {
  auto state = std::make_unique<AppState>();
  state->data_dir = fw::paths::app_data_dir(ctx.identifier);
  state->log_dir = fw::paths::app_log_dir(ctx.identifier);
  fw::log::add_file(state->log_dir, "quarn", 2'000'000, 3);
  register_app_state(std::move(state));

  fw::log::target("quarn_desktop_lib")->info("starting Quarn AI {}", ctx.version_text);
  if (!launch.minimized) {
    fw::WindowOptions o;
    o.label = "main";
    o.title = ctx.product_name;
    o.width = 1280;
    o.height = 820;
    o.min_width = 720;
    o.min_height = 520;
    o.center = true;
    app.create_window(o);
  }
}

}  // namespace quarn
