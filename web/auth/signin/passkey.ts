// Signing in with a passkey (browser only): the quiet attempt through the browser's autofill of
// the e-mail field, tried again with a growing pause after a refusal or a failed sign-in, and the
// "Sign in with a passkey" button, which runs the ceremony in the open while the autofill attempt
// stands aside.

import { WebAuthnAbortService, browserSupportsWebAuthn, browserSupportsWebAuthnAutofill, startAuthentication } from "@simplewebauthn/browser";
import type { PublicKeyCredentialRequestOptionsJSON } from "@simplewebauthn/browser";
import type { AmbrelClient, SignInAnswer } from "../../core/client/client";
import { AmbrelApiError, errorMessage } from "../../core/client/errors";

/** How many times the autofill attempt is started again after a refusal or a failed sign-in. */
export const PASSKEY_RETRIES = 5;
/** The pause before retry `n` (0-based). */
export const passkeyRetryDelay = (n: number): number => 1000 * 2 ** n;

/** What the page shows for a failed passkey ceremony: nothing, a catalogue text, or the service's words. */
export type PasskeyFailure = { show: "nothing" } | { show: "key"; key: "domain" | "unsupported" | "failed" } | { show: "text"; text: string };

export function passkeyFailure(err: unknown): PasskeyFailure {
  if (err instanceof AmbrelApiError) return { show: "text", text: errorMessage(err) };
  const { name, code } = (err ?? {}) as { name?: unknown; code?: unknown };
  if (name === "NotAllowedError" || name === "AbortError" || code === "ERROR_CEREMONY_ABORTED") return { show: "nothing" };
  if (name === "SecurityError" || code === "ERROR_INVALID_DOMAIN" || code === "ERROR_INVALID_RP_ID") return { show: "key", key: "domain" };
  if (name === "NotSupportedError") return { show: "key", key: "unsupported" };
  return { show: "key", key: "failed" };
}

/** Failures after which the autofill attempt starts again: the user said no, or the service did. */
const retried = (err: unknown): boolean => err instanceof AmbrelApiError || (err as { name?: unknown } | null)?.name === "NotAllowedError";

export interface PasskeyDeps {
  options(): Promise<unknown>;
  /** The browser's ceremony with those options; `autofill` waits on the e-mail field's suggestions. */
  ceremony(options: unknown, autofill: boolean): Promise<unknown>;
  verify(response: unknown): Promise<SignInAnswer>;
  /** Ends the browser's ceremony in progress. */
  cancel(): void;
  schedule(run: () => void, ms: number): () => void;
}

export interface PasskeyEvents {
  signedIn(answer: SignInAnswer): void;
  failed(err: unknown): void;
}

export function browserPasskeyDeps(client: AmbrelClient): PasskeyDeps {
  return {
    options: () => client.passkeySignInOptions(),
    ceremony: (options, autofill) => startAuthentication({ optionsJSON: options as PublicKeyCredentialRequestOptionsJSON, useBrowserAutofill: autofill }),
    verify: (response) => client.passkeySignIn(response),
    cancel: () => WebAuthnAbortService.cancelCeremony(),
    schedule: (run, ms) => {
      const timer = setTimeout(run, ms);
      return () => clearTimeout(timer);
    },
  };
}

/** Whether this browser can sign in with a passkey at all, and through autofill. */
export const passkeysSupported = (): boolean => browserSupportsWebAuthn();
export const passkeyAutofillSupported = (): Promise<boolean> => browserSupportsWebAuthnAutofill().catch(() => false);

export class PasskeySignIn {
  /** Bumped whenever the running ceremony is no longer wanted; its late answer is then ignored. */
  private generation = 0;
  private retries = 0;
  private autofillWanted = false;
  private button = false;
  private unschedule: (() => void) | null = null;

  constructor(
    private readonly deps: PasskeyDeps,
    private readonly events: PasskeyEvents,
  ) {}

  /** Starts the autofill attempt, unless it runs already. */
  startAutofill(): void {
    if (this.autofillWanted) return;
    this.autofillWanted = true;
    this.retries = 0;
    if (!this.button) void this.attempt(true);
  }

  /** Ends everything: the page is left, or the form no longer offers autofill. */
  stop(): void {
    const running = this.autofillWanted || this.button;
    this.autofillWanted = false;
    this.button = false;
    this.generation++;
    this.clearRetry();
    if (running) this.deps.cancel();
  }

  /** The button: the same ceremony in the open; the autofill attempt resumes after it fails. */
  async runButton(): Promise<void> {
    if (this.button) return;
    this.button = true;
    this.clearRetry();
    // The browser ends the autofill ceremony when a new one starts; its answer is ignored.
    await this.attempt(false);
  }

  get buttonRunning(): boolean {
    return this.button;
  }

  private clearRetry(): void {
    this.unschedule?.();
    this.unschedule = null;
  }

  private async attempt(autofill: boolean): Promise<void> {
    const mine = ++this.generation;
    try {
      const options = await this.deps.options();
      if (mine !== this.generation) return;
      const response = await this.deps.ceremony(options, autofill);
      if (mine !== this.generation) return;
      const answer = await this.deps.verify(response);
      if (mine !== this.generation) return;
      this.autofillWanted = false;
      this.button = false;
      this.events.signedIn(answer);
    } catch (err) {
      if (mine !== this.generation) return;
      this.events.failed(err);
      if (!autofill) this.button = false;
      if (this.autofillWanted) this.afterFailure(err, autofill);
    }
  }

  private afterFailure(err: unknown, autofill: boolean): void {
    if (!autofill) {
      // The button's ceremony is over: autofill takes up again where it was.
      void this.attempt(true);
      return;
    }
    if (!retried(err) || this.retries >= PASSKEY_RETRIES) return;
    const delay = passkeyRetryDelay(this.retries++);
    this.unschedule = this.deps.schedule(() => {
      this.unschedule = null;
      if (this.autofillWanted && !this.button) void this.attempt(true);
    }, delay);
  }
}
