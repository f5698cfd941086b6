// The two forms as pages of the router.

import { AuthForm } from "./AuthForm";

export function SignInPage() {
  return <AuthForm mode="signin" />;
}

export function SignUpPage() {
  return <AuthForm mode="signup" />;
}
