// Passkeys: signing in with one (discoverable credentials, so the browser can offer them in the
// e-mail field's autofill) and a signed-in account adding one. Every ceremony is checked in full
// by the WebAuthn server library: the signature with the stored public key, the challenge, the
// origin and the relying party. A challenge is issued for one ceremony, used at most once and
// forgotten after CHALLENGE_LIFETIME_MS.

import {
  generateAuthenticationOptions,
  generateRegistrationOptions,
  verifyAuthenticationResponse,
  verifyRegistrationResponse,
  type AuthenticationResponseJSON,
  type RegistrationResponseJSON,
} from "@simplewebauthn/server";
import { HttpError, invalid, unauthorized } from "../http";
import type { Passkey, State } from "../state";
import { id } from "../state";
import { deviceInfo, signIn } from "./auth";
import { mayAddPasskey, reauthRequired } from "./reauth";
import { nonEmpty, route, text, type Route } from "./types";

const CHALLENGE_LIFETIME_MS = 5 * 60_000;
const NAME_MAX = 80;

interface Challenge {
  /** A step-up proves the person before a sensitive change; a payment assertion approves one payment. */
  purpose: "signin" | "register" | "stepup" | "payment";
  /** The account adding a passkey (registration only), and the name it gave. */
  userId: string | null;
  name: string | null;
  /** What a payment assertion approves, exactly as it was asked for. */
  binding?: string;
  expiresAt: number;
}

const challenges = new WeakMap<State, Map<string, Challenge>>();

function challengesOf(state: State): Map<string, Challenge> {
  let map = challenges.get(state);
  if (!map) challenges.set(state, (map = new Map()));
  const now = state.now();
  for (const [key, c] of map) if (c.expiresAt < now) map.delete(key);
  return map;
}

/** The challenge a browser's response answers, taken out of the store: it serves one ceremony. */
function takeChallenge(state: State, response: { response?: { clientDataJSON?: unknown } }, purpose: Challenge["purpose"]): { challenge: string; entry: Challenge } | null {
  let challenge: unknown;
  try {
    challenge = JSON.parse(Buffer.from(String(response.response?.clientDataJSON ?? ""), "base64url").toString("utf8")).challenge;
  } catch {
    return null;
  }
  if (!nonEmpty(challenge)) return null;
  const map = challengesOf(state);
  const entry = map.get(challenge);
  map.delete(challenge);
  if (!entry || entry.purpose !== purpose || entry.expiresAt < state.now()) return null;
  return { challenge, entry };
}

/**
 * The origin a ceremony ran on, when it may use this service's relying party: the relying
 * party's host or one of its subdomains, over https (plain http only on "localhost").
 */
function allowedOrigin(state: State, response: { response?: { clientDataJSON?: unknown } }): string | null {
  try {
    const data = JSON.parse(Buffer.from(String(response.response?.clientDataJSON ?? ""), "base64url").toString("utf8"));
    const url = new URL(String(data.origin));
    const rp = state.settings.passkeyRpId;
    const hostOk = url.hostname === rp || url.hostname.endsWith(`.${rp}`);
    const schemeOk = url.protocol === "https:" || (url.protocol === "http:" && url.hostname === "localhost");
    return hostOk && schemeOk && url.origin === data.origin ? url.origin : null;
  } catch {
    return null;
  }
}

function responseOf(body: Record<string, unknown>): Record<string, unknown> & { id: string; response: Record<string, unknown> } {
  const r = body.response as Record<string, unknown> | undefined;
  if (!r || typeof r !== "object" || !nonEmpty(r.id) || !r.response || typeof r.response !== "object") throw invalid(["response"], "response: a WebAuthn credential is required");
  return r as Record<string, unknown> & { id: string; response: Record<string, unknown> };
}

const publicPasskey = (p: Passkey) => ({
  id: p.id,
  name: p.name,
  createdAt: new Date(p.createdAt).toISOString(),
  lastUsedAt: p.lastUsedAt === null ? null : new Date(p.lastUsedAt).toISOString(),
});

const PASSKEY_FAILED = "We couldn’t verify your passkey. Please try again.";

const passkeysOf = (state: State, userId: string) => [...state.passkeys.values()].filter((p) => p.userId === userId);

/** Request options for an account's own passkeys, for a step-up or one payment's approval. */
export async function assertionOptions(state: State, userId: string, purpose: "stepup" | "payment", binding?: string) {
  const options = await generateAuthenticationOptions({
    rpID: state.settings.passkeyRpId,
    userVerification: "preferred",
    timeout: CHALLENGE_LIFETIME_MS,
    allowCredentials: passkeysOf(state, userId).map((p) => ({ id: p.credentialId, transports: p.transports as never })),
  });
  challengesOf(state).set(options.challenge, { purpose, userId, name: null, binding, expiresAt: state.now() + CHALLENGE_LIFETIME_MS });
  return options;
}

/**
 * Checks an assertion made with options from `assertionOptions`: one of the account's passkeys
 * signed a challenge issued to that account for this purpose (and, for a payment, this exact
 * binding). Answers "ok", "unknown_passkey" (a credential this account no longer has) or "bad".
 */
export async function checkAssertion(state: State, userId: string, body: unknown, purpose: "stepup" | "payment", binding?: string): Promise<"ok" | "unknown_passkey" | "bad"> {
  if (!body || typeof body !== "object") return "bad";
  const response = body as Record<string, unknown> & { id?: unknown; response?: Record<string, unknown> };
  if (!nonEmpty(response.id) || !response.response || typeof response.response !== "object") return "bad";
  const taken = takeChallenge(state, response as { response?: { clientDataJSON?: unknown } }, purpose);
  if (!taken || taken.entry.userId !== userId || (purpose === "payment" && taken.entry.binding !== binding)) return "bad";
  const origin = allowedOrigin(state, response as { response?: { clientDataJSON?: unknown } });
  const passkey = passkeysOf(state, userId).find((p) => p.credentialId === response.id);
  if (!passkey) return "unknown_passkey";
  if (!origin) return "bad";
  try {
    const verified = await verifyAuthenticationResponse({
      response: response as unknown as AuthenticationResponseJSON,
      expectedChallenge: taken.challenge,
      expectedOrigin: origin,
      expectedRPID: state.settings.passkeyRpId,
      credential: { id: passkey.credentialId, publicKey: Buffer.from(passkey.publicKey, "base64url"), counter: passkey.counter, transports: passkey.transports as never },
      requireUserVerification: false,
    });
    if (!verified.verified) return "bad";
    passkey.counter = verified.authenticationInfo.newCounter;
    passkey.lastUsedAt = state.now();
    return "ok";
  } catch {
    return "bad";
  }
}

export const passkeyRoutes: Route[] = [
  route("api", "POST", "/v1/auth/passkey/options", false, async (_ctx, { state }) => {
    if (!state.settings.passkeys) throw new HttpError(403, "forbidden", "Passkeys are turned off on this server");
    const options = await generateAuthenticationOptions({ rpID: state.settings.passkeyRpId, userVerification: "preferred", timeout: CHALLENGE_LIFETIME_MS });
    challengesOf(state).set(options.challenge, { purpose: "signin", userId: null, name: null, expiresAt: state.now() + CHALLENGE_LIFETIME_MS });
    return { json: options };
  }),

  route("api", "POST", "/v1/auth/passkey/verify", false, async (ctx, { state }) => {
    const body = await ctx.json();
    const response = responseOf(body);
    const device = deviceInfo(body);
    const taken = takeChallenge(state, response, "signin");
    if (!taken) throw unauthorized("Passkey sign-in expired. Try again.");
    const origin = allowedOrigin(state, response);
    const passkey = [...state.passkeys.values()].find((p) => p.credentialId === response.id);
    if (!origin || !passkey) throw unauthorized(PASSKEY_FAILED);
    // A discoverable credential names its account; it must be the one the passkey was made for.
    const handle = response.response.userHandle;
    if (text(handle) && handle !== "" && Buffer.from(handle, "base64url").toString("utf8") !== passkey.userId) throw unauthorized(PASSKEY_FAILED);
    const user = state.users.get(passkey.userId);
    if (!user) throw unauthorized(PASSKEY_FAILED);
    let verified;
    try {
      verified = await verifyAuthenticationResponse({
        response: response as unknown as AuthenticationResponseJSON,
        expectedChallenge: taken.challenge,
        expectedOrigin: origin,
        expectedRPID: state.settings.passkeyRpId,
        credential: { id: passkey.credentialId, publicKey: Buffer.from(passkey.publicKey, "base64url"), counter: passkey.counter, transports: passkey.transports },
        requireUserVerification: false,
      });
    } catch {
      throw unauthorized(PASSKEY_FAILED);
    }
    if (!verified.verified) throw unauthorized(PASSKEY_FAILED);
    passkey.counter = verified.authenticationInfo.newCounter;
    passkey.lastUsedAt = state.now();
    return { json: signIn(state, user, device, "passkey") };
  }),

  route("api", "GET", "/v1/passkeys", true, (_ctx, { state }, who) => ({
    json: { passkeys: [...state.passkeys.values()].filter((p) => p.userId === who!.user.id).map(publicPasskey) },
  })),

  route("api", "POST", "/v1/passkeys/register/options", true, async (ctx, { state }, who) => {
    if (!state.settings.passkeys) throw new HttpError(403, "forbidden", "Passkeys are turned off on this server");
    const body = await ctx.json();
    const name = nonEmpty(body.name) ? body.name.trim().slice(0, NAME_MAX) : "Passkey";
    const user = who!.user;
    if (!(await mayAddPasskey(state, who!, body))) throw reauthRequired(state, user, "For your security, adding a passkey needs a quick check that it’s you.");
    const options = await generateRegistrationOptions({
      rpName: state.settings.passkeyRpName,
      rpID: state.settings.passkeyRpId,
      userName: user.email,
      userDisplayName: user.name || user.email,
      userID: new Uint8Array(Buffer.from(user.id, "utf8")),
      attestationType: "none",
      timeout: CHALLENGE_LIFETIME_MS,
      excludeCredentials: [...state.passkeys.values()].filter((p) => p.userId === user.id).map((p) => ({ id: p.credentialId, transports: p.transports })),
      authenticatorSelection: { residentKey: "required", userVerification: "preferred" },
    });
    challengesOf(state).set(options.challenge, { purpose: "register", userId: user.id, name, expiresAt: state.now() + CHALLENGE_LIFETIME_MS });
    return { json: options };
  }),

  route("api", "POST", "/v1/passkeys/register/verify", true, async (ctx, { state }, who) => {
    const response = responseOf(await ctx.json());
    const taken = takeChallenge(state, response, "register");
    // A challenge handed to one account cannot add a passkey to another.
    if (!taken || taken.entry.userId !== who!.user.id) throw unauthorized("Passkey setup expired. Try again.");
    const origin = allowedOrigin(state, response);
    if (!origin) throw unauthorized("We couldn’t create a passkey. Please try again.");
    let verified;
    try {
      verified = await verifyRegistrationResponse({
        response: response as unknown as RegistrationResponseJSON,
        expectedChallenge: taken.challenge,
        expectedOrigin: origin,
        expectedRPID: state.settings.passkeyRpId,
        requireUserVerification: false,
      });
    } catch {
      throw unauthorized("We couldn’t create a passkey. Please try again.");
    }
    if (!verified.verified) throw unauthorized("We couldn’t create a passkey. Please try again.");
    const credential = verified.registrationInfo.credential;
    if ([...state.passkeys.values()].some((p) => p.credentialId === credential.id)) throw new HttpError(409, "conflict", "This device already has a passkey for Quarn AI.");
    const passkey: Passkey = {
      id: id("pk_"),
      userId: who!.user.id,
      name: taken.entry.name ?? "Passkey",
      credentialId: credential.id,
      publicKey: Buffer.from(credential.publicKey).toString("base64url"),
      counter: credential.counter,
      transports: credential.transports,
      createdAt: state.now(),
      lastUsedAt: null,
    };
    state.passkeys.set(passkey.id, passkey);
    return { json: { ok: true, passkey: publicPasskey(passkey) } };
  }),
];
