#include "state.h"

#include <memory>

#include "services.h"

namespace quarn {

namespace {
std::atomic<AppState*> g_state{nullptr};
}

std::atomic<bool> quitting{false};

util::Clock& clock_of(const AppState& state) { return state.services ? state.services->clock() : util::system_clock(); }

AppState* app_state() { return g_state.load(); }

void register_app_state(std::unique_ptr<AppState> state) {
  // Never replaced and never freed: threads may read it until the process ends.
  AppState* expected = nullptr;
  if (g_state.compare_exchange_strong(expected, state.get())) state.release();
}

}  // namespace quarn
