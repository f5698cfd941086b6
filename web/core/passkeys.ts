// Passkeys that approve payments: adding one (with the identity check the service may ask for
// first) and the step-up assertion that proves the person before a sensitive change.

import { browserSupportsWebAuthn, startAuthentication, startRegistration, type PublicKeyCredentialCreationOptionsJSON, type PublicKeyCredentialRequestOptionsJSON } from "@simplewebauthn/browser";
import { AmbrelApiError, errorMessage } from "./client/errors";
import { webDeviceName } from "./client/helpers";
import { currentHostOrNull } from "./host/current";
import type { AmbrelClient } from "./client/client";

export type PasskeyErrorKind = "unsupported" | "failed" | "reauth";

export class PasskeyError extends Error {
  constructor(
    readonly kind: PasskeyErrorKind,
    message: string,
    /** The identity methods the service accepts (for "reauth"). */
    readonly methods: string[] = [],
  ) {
    super(message);
    this.name = "PasskeyError";
  }
}

export const STEP_UP_METHODS = ["passkey", "google", "password", "email_code"] as const;

/** For a "reauth_required" answer, the accepted step-up methods; else null. */
export function reauthDetails(err: unknown): string[] | null {
  if (!(err instanceof AmbrelApiError) || err.code !== "reauth_required") return null;
  const listed = Array.isArray(err.details?.methods) ? (err.details.methods as unknown[]) : [];
  return STEP_UP_METHODS.filter((m) => listed.includes(m));
}

export const hasNonPasskeyStepUp = (methods: readonly string[]) => methods.some((m) => m === "password" || m === "email_code" || m === "google");

/** Texts of `app.lib.payments` and `app.payments.passkey` that these flows need. */
export type PasskeyTexts = (key: string) => string;

export interface PasskeyCeremonies {
  supported(): boolean;
  register(options: unknown): Promise<unknown>;
  authenticate(options: unknown): Promise<unknown>;
}

export const browserCeremonies: PasskeyCeremonies = {
  supported: () => browserSupportsWebAuthn(),
  register: (options) => startRegistration({ optionsJSON: options as PublicKeyCredentialCreationOptionsJSON }),
  authenticate: (options) => startAuthentication({ optionsJSON: options as PublicKeyCredentialRequestOptionsJSON }),
};

/** Where no passkey can be made: the desktop program says where one can, a browser which browsers can. */
const unsupported = (text: PasskeyTexts) => new PasskeyError("unsupported", text(currentHostOrNull()?.kind === "desktop" ? "unsupportedApp" : "unsupported"));

/** A step-up assertion: options from the service, then the browser's passkey check. */
export async function passkeyStepUp(client: AmbrelClient, text: PasskeyTexts, ceremonies: PasskeyCeremonies = browserCeremonies): Promise<unknown> {
  if (!ceremonies.supported()) throw unsupported(text);
  const options = await client.request("api", "/v1/passkeys/step-up/options", { method: "POST", json: {} });
  try {
    return await ceremonies.authenticate(options);
  } catch (err) {
    throw new PasskeyError("failed", text(passkeyErrorKey(err, "approve")));
  }
}

/**
 * Adds a passkey for this browser. A "reauth_required" answer is met with a step-up assertion
 * when the account has passkeys and the service accepts one; otherwise it becomes a "reauth"
 * error naming the methods, for the step-up form.
 */
export async function registerPasskey(client: AmbrelClient, text: PasskeyTexts, hasPasskeys: boolean, ceremonies: PasskeyCeremonies = browserCeremonies): Promise<unknown> {
  if (!ceremonies.supported()) throw unsupported(text);
  const name = webDeviceName();
  const reauth = (methods: string[]) => new PasskeyError("reauth", text(hasNonPasskeyStepUp(methods) ? "reauthAdd" : "reauthSignIn"), methods);
  let options: unknown;
  try {
    options = await client.passkeyRegisterOptions(name);
  } catch (err) {
    const methods = reauthDetails(err);
    if (!methods) throw new PasskeyError("failed", errorMessage(err));
    if (!(methods.includes("passkey") && hasPasskeys)) throw reauth(methods);
    try {
      const proof = await passkeyStepUp(client, text, ceremonies);
      options = await client.request("api", "/v1/passkeys/register/options", { method: "POST", json: { name, proof } });
    } catch {
      throw reauth(methods);
    }
  }
  let response: unknown;
  try {
    response = await ceremonies.register(options);
  } catch (err) {
    throw new PasskeyError("failed", text(passkeyErrorKey(err, "create")));
  }
  try {
    return await client.passkeyRegisterVerify(response);
  } catch (err) {
    const methods = reauthDetails(err);
    if (methods) throw new PasskeyError("reauth", text(hasNonPasskeyStepUp(methods) ? "reauthAdd" : "reauthShort"), methods);
    throw new PasskeyError("failed", errorMessage(err));
  }
}

/** The catalogue key (under `app.lib.payments`) for a failed passkey ceremony. */
export function passkeyErrorKey(error: unknown, use: "approve" | "create"): string {
  const { name, code } = (error ?? {}) as { name?: unknown; code?: unknown };
  if (code === "ERROR_AUTHENTICATOR_PREVIOUSLY_REGISTERED" || name === "InvalidStateError") return "passkeyExists";
  if (code === "ERROR_INVALID_DOMAIN" || code === "ERROR_INVALID_RP_ID" || name === "SecurityError") return "passkeyDomain";
  if (name === "NotSupportedError" || code === "ERROR_AUTHENTICATOR_MISSING_USER_VERIFICATION_SUPPORT") return "passkeyUnsupported";
  if (name === "NotAllowedError" || name === "AbortError" || code === "ERROR_CEREMONY_ABORTED") return use === "approve" ? "approveCancelled" : "createCancelled";
  return use === "approve" ? "approveFailed" : "createFailed";
}
