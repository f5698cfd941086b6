// Approvals the helper holds for the user: the confirmation on this device before allowing.
#pragma once

namespace quarn {

// Whether the system offers a user-consent prompt. This platform has none.
bool user_consent_available();

}  // namespace quarn
