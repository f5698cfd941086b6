#include "pairing.h"

#include "state.h"

namespace quarn {

void kill_pairing_login(AppState&) {}

}  // namespace quarn
