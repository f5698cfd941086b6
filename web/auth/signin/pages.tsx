// The two forms as pages of the router; a self-hosted server that needs setting up shows its
// setup wizard instead.

import { SetupGate } from "../server/SetupWizard";
import { AuthForm } from "./AuthForm";

export function SignInPage() {
  return (
    <SetupGate>
      <AuthForm mode="signin" />
    </SetupGate>
  );
}

export function SignUpPage() {
  return (
    <SetupGate>
      <AuthForm mode="signup" />
    </SetupGate>
  );
}
