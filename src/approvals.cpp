#include "approvals.h"

namespace quarn {

bool user_consent_available() { return false; }

}  // namespace quarn
