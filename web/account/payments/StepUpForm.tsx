// The identity check before a sensitive account action (adding or removing a passkey), and the
// way out when none of its methods will do: signing in again.

import { useTranslations } from "../../core/i18n/provider";
import type { AmbrelClient } from "../../core/client/client";
import { useApp } from "../../core/session/context";
import { IdentityMethods } from "../../conversation";
import { Button } from "../../kit/Button";

export interface StepUpFormProps {
  methods: readonly string[];
  client: AmbrelClient;
  /** Offered when given: a passkey confirmation, which the caller turns into its proof. */
  onPasskey?(): Promise<void>;
  /** A confirmation went through, by this method. */
  onConfirmed(via: string): void | Promise<void>;
  resetKey?: unknown;
}

export function StepUpForm({ methods, client, onPasskey, onConfirmed, resetKey }: StepUpFormProps) {
  const t = useTranslations("app.payments.stepUp");
  const confirm = async (proof: { password: string } | { code: string }) => {
    const answer = (await client.confirmIdentity(proof)) as { via?: unknown } | null;
    await onConfirmed(typeof answer?.via === "string" ? answer.via : "password" in proof ? "password" : "email_code");
  };
  return (
    <IdentityMethods
      methods={onPasskey ? methods : methods.filter((m) => m !== "passkey")}
      client={client}
      t={t}
      resetKey={resetKey}
      actions={{
        ...(onPasskey ? { passkey: onPasskey } : {}),
        password: (password) => confirm({ password }),
        code: (code) => confirm({ code }),
        sendCode: async () => void (await client.sendReauthCode("passkey")),
        googleDone: async () => void (await onConfirmed("google")),
      }}
    />
  );
}

/** Signs out and comes back to `next` after signing in again. */
export function SignInAgainButton({ next = "/app/payments", link = false }: { next?: string; link?: boolean }) {
  const t = useTranslations("app.payments.stepUp");
  const app = useApp();
  return (
    <Button variant={link ? "quiet" : "plain"} size={link ? "sm" : "md"} onClick={() => void app.signOut(next)} data-sign-in-again="">
      {t(link ? "signInAgainLink" : "signInAgain")}
    </Button>
  );
}
