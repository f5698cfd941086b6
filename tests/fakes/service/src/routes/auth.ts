// Sign-in, refresh and sign-out.

import { createPublicKey, randomInt, verify } from "node:crypto";
import { HttpError, invalid, unauthorized } from "../http";
import { hashPassword, passwordMatches, type Device, type State, type User } from "../state";
import { audit, auditFor } from "../audit/index";
import { nonEmpty, route, text, type Env, type Route } from "./types";

const B64URL = /^[A-Za-z0-9_-]*$/;
const MAX_FAILED_SIGN_INS = 5;
const FAILURE_WINDOW_MS = 15 * 60_000;
const RATE_LIMIT_SEC = 60;
const CODE_LIFETIME_MS = 10 * 60_000;
const MAX_CODE_ATTEMPTS = 5;
/** How many codes one address may be sent within the window. */
const MAX_CODE_SENDS = 5;
const CODE_SEND_WINDOW_MS = 10 * 60_000;

function decodeB64url(value: unknown, bytes: number): Buffer | null {
  if (!text(value) || !B64URL.test(value)) return null;
  const out = Buffer.from(value, "base64url");
  return out.length === bytes ? out : null;
}

/** Whether `sig` (base64url) is an Ed25519 signature of `message` by `publicKey` (base64url). */
export function verifySignature(publicKey: string, message: string, sig: unknown): boolean {
  const signature = decodeB64url(sig, 64);
  if (!signature || !decodeB64url(publicKey, 32)) return false;
  try {
    const key = createPublicKey({ key: { kty: "OKP", crv: "Ed25519", x: publicKey }, format: "jwk" });
    return verify(null, Buffer.from(message, "utf8"), key, signature);
  } catch {
    return false;
  }
}

export function deviceInfo(body: Record<string, unknown>) {
  const device = body.device as Record<string, unknown> | undefined;
  const bad: string[] = [];
  if (!device || typeof device !== "object") bad.push("device");
  else {
    if (!text(device.name)) bad.push("device.name");
    if (!text(device.platform)) bad.push("device.platform");
    if (!decodeB64url(device.publicKey, 32)) bad.push("device.publicKey");
  }
  if (bad.length || !device) throw invalid(bad, "device: a name, a platform and a 32-byte public key are required");
  return { name: device.name as string, platform: device.platform as string, publicKey: device.publicKey as string };
}

export function emailOf(body: Record<string, unknown>): string {
  if (!nonEmpty(body.email) || !/^[^@\s]+@[^@\s]+$/.test(body.email.trim())) throw invalid(["email"], "email: enter a valid address");
  return body.email.trim();
}

export function signInAnswer(state: State, user: User, device: Device) {
  return { ...state.issue(device), device: { id: device.id }, user: state.publicUser(user) };
}

/**
 * Signs a device in with the given method and writes it to the account's log. A device the
 * account has not seen before, on an account that already had others, is new to it.
 */
export function signIn(state: State, user: User, info: ReturnType<typeof deviceInfo>, method: string) {
  const mine = [...state.devices.values()].filter((d) => d.userId === user.id);
  const known = mine.some((d) => !d.revoked && d.publicKey === info.publicKey);
  const device = state.registerDevice(user, info);
  auditFor(state).record(user.id, "auth.login", { deviceId: device.id, byDeviceId: device.id, meta: { method, newDevice: !known && mine.length > 0 } });
  return signInAnswer(state, user, device);
}

function checkCode(state: State, email: string, code: unknown): void {
  const key = email.toLowerCase();
  const entry = state.codes.get(key);
  if (!entry) throw unauthorized("Wrong code");
  if (entry.attempts >= MAX_CODE_ATTEMPTS) throw unauthorized("Too many attempts");
  if (state.now() > entry.expiresAt) throw unauthorized("Code expired");
  if (code !== entry.code) {
    entry.attempts++;
    throw unauthorized(entry.attempts >= MAX_CODE_ATTEMPTS ? "Too many attempts" : "Wrong code");
  }
  state.codes.delete(key);
}

export const newPassword = (body: Record<string, unknown>): string => {
  if (!text(body.password) || body.password.length < 8) throw invalid(["password"], "password: use at least 8 characters");
  return body.password;
};

export const authRoutes: Route[] = [
  route("api", "POST", "/v1/auth/login", false, async (ctx, { state }) => {
    const body = await ctx.json();
    const email = emailOf(body);
    const device = deviceInfo(body);
    const key = email.toLowerCase();
    const now = state.now();
    let failures = state.failures.get(key);
    if (failures && now - failures.since > FAILURE_WINDOW_MS) failures = undefined;
    if (failures && failures.count >= MAX_FAILED_SIGN_INS) {
      throw new HttpError(429, "rate_limited", "Too many attempts", { retryAfterSec: RATE_LIMIT_SEC }, { "retry-after": String(RATE_LIMIT_SEC) });
    }
    const user = state.userByEmail(email);
    // Accounts made from an e-mailed code have no password until one is set.
    if (!user || !(await passwordMatches(user.passwordHash, body.password))) {
      state.failures.set(key, { count: (failures?.count ?? 0) + 1, since: failures?.since ?? now });
      throw unauthorized("Wrong email or password");
    }
    state.failures.delete(key);
    return { json: signIn(state, user, device, "password") };
  }),

  route("api", "POST", "/v1/auth/signup", false, async (ctx, { state }) => {
    const body = await ctx.json();
    const email = emailOf(body);
    const password = newPassword(body);
    const device = deviceInfo(body);
    if (state.userByEmail(email)) throw new HttpError(409, "conflict", "An account with this email already exists");
    const user = await state.addUser({ email, password, name: nonEmpty(body.name) ? body.name.trim() : "" });
    auditFor(state).record(user.id, "user.signup");
    return { json: signIn(state, user, device, "password_signup") };
  }),

  route("api", "POST", "/v1/auth/magic/start", false, async (ctx, { state }) => {
    const email = emailOf(await ctx.json());
    const now = state.now();
    const sent = (state.codeSends.get(email.toLowerCase()) ?? []).filter((at) => now - at < CODE_SEND_WINDOW_MS);
    if (sent.length >= MAX_CODE_SENDS) {
      const wait = Math.ceil((sent[0]! + CODE_SEND_WINDOW_MS - now) / 1000);
      throw new HttpError(429, "rate_limited", "Too many codes", { retryAfterSec: wait }, { "retry-after": String(wait) });
    }
    state.codeSends.set(email.toLowerCase(), [...sent, now]);
    const code = String(randomInt(0, 1_000_000)).padStart(6, "0");
    state.codes.set(email.toLowerCase(), { code, expiresAt: state.now() + CODE_LIFETIME_MS, attempts: 0 });
    const echo = ctx.header("x-ambrel-dev-key") === state.settings.devKey;
    // In place of the e-mail: whoever runs the service locally reads the code here.
    if (state.settings.logCodes) console.error(`[service] sign-in code for ${email}: ${code}`);
    return { json: echo ? { ok: true, devCode: code } : { ok: true } };
  }),

  route("api", "POST", "/v1/auth/magic/verify", false, async (ctx, { state }) => {
    const body = await ctx.json();
    const email = emailOf(body);
    const device = deviceInfo(body);
    checkCode(state, email, body.code);
    let user = state.userByEmail(email);
    if (!user) {
      user = await state.addUser({ email, password: "", name: nonEmpty(body.name) ? body.name.trim() : "" });
      auditFor(state).record(user.id, "user.signup");
    }
    return { json: signIn(state, user, device, "magic_link") };
  }),

  route("api", "POST", "/v1/auth/password/reset", false, async (ctx, { state }) => {
    const body = await ctx.json();
    const email = emailOf(body);
    const password = newPassword(body);
    const device = deviceInfo(body);
    checkCode(state, email, body.code);
    const user = state.userByEmail(email);
    if (!user) throw unauthorized("Wrong code");
    user.passwordHash = await hashPassword(password);
    auditFor(state).record(user.id, "auth.password_reset", { actor: "user" });
    return { json: signIn(state, user, device, "password") };
  }),

  // The refresh carries no authorization: it is proven by the single-use refresh token and a
  // signature by the key registered when the device signed in.
  route("api", "POST", "/v1/auth/refresh", false, async (ctx, { state }) => {
    const body = await ctx.json();
    const bad = ["deviceId", "refreshToken", "sig"].filter((k) => !nonEmpty(body[k]));
    if (!Number.isInteger(body.ts)) bad.push("ts");
    if (bad.length) throw invalid(bad);
    const device = state.devices.get(body.deviceId as string);
    if (!device) throw unauthorized("Unknown device");
    if (device.revoked) throw new HttpError(403, "device_revoked", "This device was signed out");
    const grant = state.refreshGrant(body.refreshToken as string);
    if (!grant || grant.deviceId !== device.id || grant.revoked) throw unauthorized("Session ended");
    if (grant.used) throw unauthorized("Refresh token already used");
    const ts = body.ts as number;
    if (Math.abs(state.now() / 1000 - ts) > state.settings.signatureToleranceSec) throw unauthorized("Signature expired");
    if (!verifySignature(device.publicKey, `refresh:${device.id}:${ts}`, body.sig)) throw unauthorized("Bad signature");
    grant.used = true;
    const user = state.users.get(device.userId);
    if (!user) throw unauthorized("Session ended");
    return { json: signInAnswer(state, user, device) };
  }),

  route("api", "POST", "/v1/auth/logout", true, (_ctx, { state }, who) => {
    audit(state, who!, "auth.logout");
    state.revokeTokens(new Set([who!.device.id]));
    return { status: 204 };
  }),

  route("api", "POST", "/v1/auth/logout-all", true, (_ctx, { state }, who) => {
    const ids = new Set([...state.devices.values()].filter((d) => d.userId === who!.user.id).map((d) => d.id));
    state.revokeTokens(ids);
    return { status: 204 };
  }),
];

/** The caller of a protected route, from its bearer token. */
export function authenticate(env: Env, authorization: string | undefined) {
  const match = /^Bearer (\S+)$/.exec(authorization ?? "");
  if (!match) throw unauthorized("Sign in first");
  const grant = env.state.accessGrant(match[1] as string);
  if (!grant) throw unauthorized("Session ended");
  if (env.state.now() >= grant.expiresAt) throw unauthorized("Access token expired");
  const user = env.state.users.get(grant.userId);
  const device = env.state.devices.get(grant.deviceId);
  if (!user || !device || device.revoked) throw unauthorized("Session ended");
  return { user, device };
}
