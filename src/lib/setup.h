// Setup: everything that needs a running application.
#pragma once

#include "framework/app.h"
#include "lib/context.h"

namespace quarn {

struct LaunchValues {
  bool minimized = false;
};

void setup(fw::App& app, const Context& ctx, const LaunchValues& launch);

}  // namespace quarn
