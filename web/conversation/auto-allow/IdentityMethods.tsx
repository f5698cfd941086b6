// The ways to confirm it's you, in their fixed order: a passkey, Google, the account password,
// or a code sent by e-mail. What a confirmation does (save a setting, confirm with the service)
// is the caller's; this part holds the fields, the busy state, the Google waiting and the error.

import { useState, type FormEvent } from "react";
import { browserSupportsWebAuthn } from "@simplewebauthn/browser";
import { errorMessage } from "../../core/client/errors";
import type { AmbrelClient } from "../../core/client/client";
import type { Translator } from "../../core/i18n";
import { Button } from "../../kit/Button";
import { TextInput } from "../../kit/controls";
import { ErrorNotice } from "../../kit/states";
import { useGoogleReauth } from "./google";
import { codeDigits } from "./logic";
import styles from "./auto-allow.module.css";

export interface IdentityActions {
  /** Undefined: no passkey offered. */
  passkey?(): Promise<void>;
  password(password: string): Promise<void>;
  code(code: string): Promise<void>;
  sendCode(): Promise<void>;
  /** The service says the Google confirmation arrived. */
  googleDone(): Promise<void>;
}

export interface IdentityMethodsProps {
  methods: readonly string[];
  client: AmbrelClient;
  actions: IdentityActions;
  /** Keys: passkey, google, googleWaiting, passwordAlone, passwordUnder, password, sendCode, codeSent, codeLabel, code, failed. */
  t: Translator;
  /** Maps a failed confirmation to its text (default: the error's own). */
  failureText?(error: unknown): string;
  /** Reset when this changes (the dialog opened again). */
  resetKey?: unknown;
}

export const passkeysAvailable = (): boolean => {
  try {
    return browserSupportsWebAuthn();
  } catch {
    return false;
  }
};

export function IdentityMethods({ methods, client, actions, t, failureText = errorMessage, resetKey }: IdentityMethodsProps) {
  const [password, setPassword] = useState("");
  const [code, setCode] = useState("");
  const [codeSent, setCodeSent] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [seenKey, setSeenKey] = useState(resetKey);
  const google = useGoogleReauth(
    client,
    async () => void (await run(actions.googleDone)),
    (err) => setError(err ? errorMessage(err) : t("failed")),
  );
  if (seenKey !== resetKey) {
    setSeenKey(resetKey);
    setPassword("");
    setCode("");
    setCodeSent(false);
    setError(null);
    google.stop();
  }

  async function run(step: () => Promise<void>, clear = true): Promise<boolean> {
    setBusy(true);
    setError(null);
    try {
      await step();
      if (clear) {
        setPassword("");
        setCode("");
        setCodeSent(false);
      }
      return true;
    } catch (err) {
      setError(failureText(err));
      return false;
    } finally {
      setBusy(false);
    }
  }

  const passkey = methods.includes("passkey") && actions.passkey && passkeysAvailable();
  const submitPassword = (e: FormEvent) => {
    e.preventDefault();
    if (password) void run(() => actions.password(password));
  };
  const submitCode = (e: FormEvent) => {
    e.preventDefault();
    if (code.length === 6) void run(() => actions.code(code));
  };

  return (
    <div className={styles.methods} data-identity-methods="">
      {error && <ErrorNotice text={error} />}
      {passkey && (
        <Button variant="primary" disabled={busy || google.waiting} onClick={() => void run(actions.passkey!)} data-method="passkey">
          {t("passkey")}
        </Button>
      )}
      {methods.includes("google") && (
        <Button variant={passkey ? "plain" : "primary"} disabled={busy || google.waiting} aria-busy={google.waiting || undefined} onClick={() => void google.start()} data-method="google">
          {t("google")}
        </Button>
      )}
      {google.waiting && (
        <p className={styles.hint} role="status">
          {t("googleWaiting")}
        </p>
      )}
      {methods.includes("password") && (
        <form className={styles.field} onSubmit={submitPassword}>
          <label className={styles.label} htmlFor="identity-password">
            {t(passkey ? "passwordUnder" : "passwordAlone")}
          </label>
          <TextInput id="identity-password" type="password" autoComplete="current-password" value={password} onChange={(e) => setPassword(e.target.value)} />
          <Button type="submit" disabled={busy || !password} data-method="password">
            {t("password")}
          </Button>
        </form>
      )}
      {methods.includes("email_code") &&
        (codeSent ? (
          <form className={styles.field} onSubmit={submitCode}>
            <p className={styles.hint}>{t("codeSent")}</p>
            <label className={styles.label} htmlFor="identity-code">
              {t("codeLabel")}
            </label>
            <TextInput id="identity-code" inputMode="numeric" autoComplete="one-time-code" value={code} onChange={(e) => setCode(codeDigits(e.target.value))} />
            <Button type="submit" disabled={busy || code.length !== 6} data-method="code">
              {t("code")}
            </Button>
          </form>
        ) : (
          <Button variant="quiet" disabled={busy} onClick={() => void run(actions.sendCode, false).then((sent) => sent && setCodeSent(true))} data-method="send-code">
            {t("sendCode")}
          </Button>
        ))}
    </div>
  );
}
