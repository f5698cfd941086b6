// Confirming it's you before a sensitive change: the account's settings (widening what Auto may
// do), adding a passkey long after signing in, and removing a passkey. A confirmation (password,
// e-mailed code, or a passkey step-up) counts for REAUTH_WINDOW_MS; a change may also carry its
// proof in the same request. Without one the change is refused with "reauth_required" and the
// methods this account can use.

import { randomInt } from "node:crypto";
import { HttpError, invalid, notFound } from "../http";
import { passwordMatches, type State, type User } from "../state";
import { assertionOptions, checkAssertion } from "./passkeys";
import { deferToGeneric } from "./defer";
import { nonEmpty, route, text, type Route, type Who } from "./types";

export const REAUTH_WINDOW_MS = 10 * 60_000;
const CODE_LIFETIME_MS = 10 * 60_000;

const AUTO_ACTIONS = ["quit_close", "submit_forms", "install", "destructive", "send_as_you", "uploads", "payments", "passwords", "protected_apps"];

export interface ReauthStore {
  /** When each account last confirmed it's them. */
  confirmedAt: Map<string, number>;
  codes: Map<string, { code: string; expiresAt: number }>;
  /** The account's settings record, as `/v1/me` and `/v1/settings` answer it. */
  settings: Map<string, Record<string, unknown>>;
}

const stores = new WeakMap<State, ReauthStore>();
export function reauthFor(state: State): ReauthStore {
  let s = stores.get(state);
  if (!s) stores.set(state, (s = { confirmedAt: new Map(), codes: new Map(), settings: new Map() }));
  return s;
}

export const DEFAULT_ACCOUNT_SETTINGS = (): Record<string, unknown> => ({
  timeZone: "UTC",
  reviewMode: "manual",
  autoAllow: { all: false, actions: Object.fromEntries(AUTO_ACTIONS.map((a) => [a, false])), v: 2 },
  onboarding: { seenAt: null, interests: [] },
  // Spending caps in minor units of the currency.
  spendCapPerTxn: 50_000,
  spendCapMonthly: 200_000,
  currency: "USD",
  paymentRoutes: ["network_token", "merchant_api", "merchant_account"],
  keepAwakeUntil: null,
  compactionLimit: 250_000,
  codingDefaultEngine: null,
  bestOfTwo: false,
});

export function accountSettings(state: State, userId: string): Record<string, unknown> {
  const store = reauthFor(state);
  let s = store.settings.get(userId);
  if (!s) store.settings.set(userId, (s = DEFAULT_ACCOUNT_SETTINGS()));
  return s;
}

const recent = (state: State, userId: string) => state.now() - (reauthFor(state).confirmedAt.get(userId) ?? -Infinity) < REAUTH_WINDOW_MS;
const hasPasskeys = (state: State, userId: string) => [...state.passkeys.values()].some((p) => p.userId === userId);

/** The ways this account can confirm it's them, in the service's order. */
export function methodsFor(state: State, user: User): string[] {
  return [...(hasPasskeys(state, user.id) ? ["passkey"] : []), ...(user.passwordHash ? ["password"] : []), "email_code"];
}

export const reauthRequired = (state: State, user: User, message = "Confirm it's you first.") =>
  new HttpError(403, "reauth_required", message, { methods: methodsFor(state, user) });

/**
 * Whether a request proves the person: a confirmation within the window, or a proof in the body
 * ({password}, {code} or {proof}: a step-up assertion), which then counts as a confirmation.
 */
export async function proven(state: State, user: User, body: Record<string, unknown>): Promise<boolean> {
  if (recent(state, user.id)) return true;
  let ok = false;
  if (text(body.password)) ok = Boolean(user.passwordHash) && (await passwordMatches(user.passwordHash, body.password));
  else if (text(body.code)) ok = takeCode(state, user, body.code);
  else if (body.proof) ok = (await checkAssertion(state, user.id, body.proof, "stepup")) === "ok";
  if (ok) reauthFor(state).confirmedAt.set(user.id, state.now());
  return ok;
}

function takeCode(state: State, user: User, code: string): boolean {
  const codes = reauthFor(state).codes;
  const entry = codes.get(user.id);
  if (!entry || entry.expiresAt < state.now() || entry.code !== code.trim()) return false;
  codes.delete(user.id);
  return true;
}

/** A signed-in device that signed in within the window may add a passkey without another check. */
export async function mayAddPasskey(state: State, who: Who, body: Record<string, unknown>): Promise<boolean> {
  if (!hasPasskeys(state, who.user.id) || state.now() - who.device.createdAt < REAUTH_WINDOW_MS) return true;
  return proven(state, who.user, body);
}

type Flags = { all?: unknown; actions?: Record<string, unknown> } | undefined;
const on = (s: Flags, a: string) => s?.all === true || s?.actions?.[a] === true;
function widens(before: Flags, after: Flags): boolean {
  if (after?.all === true && before?.all !== true) return true;
  return AUTO_ACTIONS.some((a) => on(after, a) && !on(before, a));
}

/** An automatic-approval record as stored: known flags only, and payments never automatic. */
function cleanAutoAllow(value: unknown): Record<string, unknown> {
  if (!value || typeof value !== "object") throw invalid(["autoAllow"], "autoAllow: an object is required");
  const v = value as { all?: unknown; actions?: Record<string, unknown> };
  if (typeof v.all !== "boolean" || !v.actions || typeof v.actions !== "object") throw invalid(["autoAllow"], "autoAllow: all and actions are required");
  const actions = Object.fromEntries(AUTO_ACTIONS.map((a) => [a, a !== "payments" && v.actions![a] === true]));
  return { all: v.all, actions, v: 2 };
}

/** The first run's answer: {seenAt (ISO time or null), interests (texts)}; anything else is refused. */
function cleanOnboarding(v: unknown): { seenAt: string | null; interests: string[] } {
  const o = v as { seenAt?: unknown; interests?: unknown } | null;
  if (!o || typeof o !== "object" || !Array.isArray(o.interests) || !o.interests.every((i) => typeof i === "string")) throw invalid(["onboarding"]);
  if (o.seenAt !== null && (typeof o.seenAt !== "string" || Number.isNaN(Date.parse(o.seenAt)))) throw invalid(["onboarding.seenAt"]);
  return { seenAt: o.seenAt, interests: o.interests.slice(0, 20) as string[] };
}

const ROUTE_KINDS = ["network_token", "merchant_api", "merchant_account"];
const REVIEW_MODES = ["manual", "smart", "auto"];
// Older records used other words for the review mode.
const LEGACY_REVIEW: Record<string, string> = { always: "manual", actions: "manual", ask: "manual", never: "auto" };
const whole = (v: unknown): v is number => typeof v === "number" && Number.isSafeInteger(v) && v >= 0;

/** One field of a settings patch as stored, or a 400 naming it. */
function checkedSetting(key: string, value: unknown): unknown {
  const bad = (why: string) => invalid([key], `${key}: ${why}`);
  switch (key) {
    case "reviewMode": {
      const mode = typeof value === "string" ? (LEGACY_REVIEW[value] ?? value) : value;
      if (typeof mode !== "string" || !REVIEW_MODES.includes(mode)) throw bad("one of manual, smart, auto");
      return mode;
    }
    case "timeZone":
      if (value !== null && (typeof value !== "string" || value.length > 64)) throw bad("a time zone or null");
      return value;
    case "spendCapPerTxn":
    case "spendCapMonthly":
      if (!whole(value)) throw bad("a whole number of minor units, zero or more");
      return value;
    case "currency":
      if (typeof value !== "string" || !/^[A-Za-z]{3}$/.test(value)) throw bad("a three-letter currency code");
      return value.toUpperCase();
    case "paymentRoutes":
      if (!Array.isArray(value) || value.length !== ROUTE_KINDS.length || !ROUTE_KINDS.every((k) => value.includes(k))) throw bad("each route kind exactly once");
      return [...value];
    case "keepAwakeUntil":
      if (value !== null && (typeof value !== "string" || Number.isNaN(Date.parse(value)))) throw bad("an ISO time or null");
      return value;
    case "compactionLimit":
      if (!whole(value) || value < 100_000 || value > 800_000) throw bad("between 100,000 and 800,000 tokens");
      return value;
    case "codingDefaultEngine":
      if (value !== null && value !== "claude_code" && value !== "codex") throw bad("claude_code, codex or null");
      return value;
    case "bestOfTwo":
      if (typeof value !== "boolean") throw bad("true or false");
      return value;
    case "notify":
      if (!value || typeof value !== "object") throw bad("an object");
      return value;
    default:
      throw bad("not a setting");
  }
}

const reauthRoutesOwn: Route[] = [
  route("api", "GET", "/v1/settings", true, (_ctx, { state }, who) => ({ json: accountSettings(state, who!.user.id) })),

  route("api", "PATCH", "/v1/settings", true, async (ctx, { state }, who) => {
    const body = await ctx.json();
    const current = accountSettings(state, who!.user.id);
    const next = { ...current };
    for (const [key, value] of Object.entries(body)) {
      if (key === "password" || key === "code" || key === "proof") continue;
      if (key === "autoAllow") {
        const wanted = cleanAutoAllow(value);
        if (widens(current.autoAllow as Flags, wanted) && !(await proven(state, who!.user, body))) throw reauthRequired(state, who!.user);
        next.autoAllow = wanted;
      } else if (key === "onboarding") next.onboarding = cleanOnboarding(value);
      else next[key] = checkedSetting(key, value);
    }
    const per = next.spendCapPerTxn as number;
    const month = next.spendCapMonthly as number;
    if (per > month) throw invalid(["spendCapPerTxn"], "spendCapPerTxn: the per-purchase limit is above the monthly limit");
    reauthFor(state).settings.set(who!.user.id, next);
    return { json: next };
  }),

  route("api", "POST", "/v1/me/reauth-code", true, async (ctx, { state }, who) => {
    const code = String(randomInt(0, 1_000_000)).padStart(6, "0");
    reauthFor(state).codes.set(who!.user.id, { code, expiresAt: state.now() + CODE_LIFETIME_MS });
    // In place of the e-mail, as the sign-in codes: the control action "mail" and the log.
    state.codes.set(`reauth:${who!.user.email.toLowerCase()}`, { code, expiresAt: state.now() + CODE_LIFETIME_MS, attempts: 0 });
    if (state.settings.logCodes) console.error(`[service] confirmation code for ${who!.user.email}: ${code}`);
    const echo = ctx.header("x-ambrel-dev-key") === state.settings.devKey;
    return { json: echo ? { ok: true, devCode: code } : { ok: true } };
  }),

  route("api", "POST", "/v1/me/reauth/confirm", true, async (ctx, { state }, who) => {
    const body = await ctx.json();
    const via = text(body.password) ? "password" : text(body.code) ? "email_code" : null;
    if (!via) throw invalid(["password", "code"], "a password or a code is required");
    if (!(await proven(state, who!.user, via === "password" ? { password: body.password } : { code: body.code }))) {
      throw new HttpError(401, "reauth_failed", via === "password" ? "Wrong password" : "Wrong or expired code");
    }
    return { json: { ok: true, via } };
  }),

  route("api", "GET", "/v1/me/reauth", true, (_ctx, { state }, who) => ({ json: { recent: recent(state, who!.user.id) } })),

  // There is no outside provider here: the address is this service's own, and plain http, which
  // the app refuses for this step.
  route("api", "POST", "/v1/me/reauth/google/start", true, (_ctx, { apiUrl }) => ({ json: { url: `${apiUrl}/v1/me/reauth/google/unavailable` } })),

  route("api", "POST", "/v1/passkeys/step-up/options", true, async (_ctx, { state }, who) => {
    if (!hasPasskeys(state, who!.user.id)) throw new HttpError(409, "conflict", "This account has no passkeys.");
    return { json: await assertionOptions(state, who!.user.id, "stepup") };
  }),

  route("api", "DELETE", "/v1/passkeys/:id", true, async (ctx, { state }, who) => {
    const passkey = state.passkeys.get(ctx.params.id!);
    if (!passkey || passkey.userId !== who!.user.id) throw notFound("No such passkey");
    const raw = await ctx.json();
    if (!(await proven(state, who!.user, nonEmpty(raw.password) ? { password: raw.password } : { proof: raw.proof }))) {
      throw reauthRequired(state, who!.user, "Removing a passkey needs a quick check that it’s you.");
    }
    state.passkeys.delete(passkey.id);
    return { json: { ok: true } };
  }),
];

// With the generic store on, tests of the client script these answers themselves.
export const reauthRoutes: Route[] = reauthRoutesOwn.map(deferToGeneric);
