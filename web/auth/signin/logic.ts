// The sign-in pages' rules, apart from the components: e-mail validity, the draft kept across
// reloads, how a service error becomes a field's message, the wait's countdown and the texts and
// addresses the pages build.

import { AmbrelApiError, errorMessage, invalidFields, needsUpdate } from "../../core/client/errors";

export type Mode = "signin" | "signup";
export type Method = "password" | "code" | "reset" | "sso";
export type Field = "email" | "name" | "password" | "code" | "newPassword";

export const DRAFT_KEY = "quarn.auth.draft";
export const NEXT_KEY = "ambrel.oauth.next";
export const ROLE_KEY = "ambrel.oauth.eduRole";
/** A sent code is offered again after a reload for this long. */
export const CODE_REUSE_MS = 600_000;
/** A new code may be asked for this long after the last. */
export const RESEND_WAIT_MS = 30_000;
export const PASSWORD_MIN = 8;
export const NAME_MAX = 80;
export const NEW_PASSWORD_MAX = 200;
const EMAIL_MAX = 254;
const CALLBACK_ERROR_MAX = 160;

/** Trimmed, one "@", no spaces, a dotted domain ending in letters (or an "xn--" label). */
export function isValidEmail(value: string): boolean {
  const email = value.trim();
  if (email === "" || [...email].length > EMAIL_MAX || /\s/.test(email)) return false;
  const at = email.indexOf("@");
  if (at <= 0 || at !== email.lastIndexOf("@")) return false;
  const labels = email.slice(at + 1).split(".");
  if (labels.length < 2 || labels.some((l) => l === "")) return false;
  const top = labels[labels.length - 1]!;
  return /^\p{L}{2,}$/u.test(top) || /^xn--[a-z0-9-]+$/i.test(top);
}

/** Only the digits of what was typed, at most six. */
export const codeDigits = (typed: string): string => typed.replace(/\D+/g, "").slice(0, 6);

/** A wait as "m:ss", or "h:mm:ss" from one hour; whole seconds, rounded up. */
export function formatWait(ms: number): string {
  const total = Math.max(0, Math.ceil(ms / 1000));
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = String(total % 60).padStart(2, "0");
  return h > 0 ? `${h}:${String(m).padStart(2, "0")}:${s}` : `${m}:${s}`;
}

// ---- draft ------------------------------------------------------------------------------

export interface Draft {
  mode: Mode;
  method: Exclude<Method, "sso">;
  email: string;
  name: string;
  sentTo: string | null;
  sentAt: number | null;
}

export function parseDraft(text: string | null): Draft | null {
  if (!text) return null;
  let v: unknown;
  try {
    v = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof v !== "object" || v === null) return null;
  const d = v as Record<string, unknown>;
  if (typeof d.email !== "string" || typeof d.name !== "string" || typeof d.sentAt !== "number") return null;
  const method = d.method === "code" || d.method === "reset" ? d.method : "password";
  return {
    mode: d.mode === "signup" ? "signup" : "signin",
    method,
    email: d.email,
    name: d.name,
    sentTo: typeof d.sentTo === "string" ? d.sentTo : null,
    sentAt: d.sentAt,
  };
}

export function draftText(d: { mode: Mode; method: Method; email: string; name: string; sentTo: string | null; sentAt: number | null }): string {
  return JSON.stringify({ mode: d.mode, method: d.method === "sso" ? "password" : d.method, email: d.email, name: d.name, sentTo: d.sentTo, sentAt: d.sentAt ?? 0 });
}

export interface Restored {
  email: string;
  name: string;
  method: Method;
  /** The address whose code field shows again, with when it was sent. */
  sent: { to: string; at: number } | null;
}

/** What a reload brings back: the fields always; the code step within 10 minutes for the same address. */
export function restoreDraft(draft: Draft | null, mode: Mode, now: number, codesOffered: boolean): Restored | null {
  if (!draft) return null;
  const out: Restored = { email: draft.email, name: draft.name, method: "password", sent: null };
  const recent =
    draft.sentTo !== null && draft.sentAt !== null && now - draft.sentAt < CODE_REUSE_MS && draft.sentTo === draft.email.trim().toLowerCase();
  if (draft.mode === mode && draft.method === "code" && codesOffered) {
    out.method = "code";
    if (recent) out.sent = { to: draft.sentTo!, at: draft.sentAt! };
  } else if (draft.mode === mode && draft.method === "reset" && recent && codesOffered) {
    // A reset goes by e-mailed code too: without codes there is no step to come back to.
    out.method = "reset";
    out.sent = { to: draft.sentTo!, at: draft.sentAt! };
  }
  return out;
}

// ---- submit errors ----------------------------------------------------------------------

export interface SubmitContext {
  mode: Mode;
  method: Method;
  codeShown: boolean;
}

export type SubmitError =
  | { kind: "sso" }
  | { kind: "wait"; ms: number }
  | {
      kind: "message";
      /** A key under auth.form.errors, or the text itself. */
      key?: string;
      text?: string;
      field?: Field;
      offerReset?: boolean;
      signInInstead?: boolean;
      updateRequired?: boolean;
    };

const FIELD_ORDER = ["email", "name", "password", "code"] as const;

export function mapSubmitError(err: unknown, ctx: SubmitContext): SubmitError {
  if (err instanceof AmbrelApiError) {
    const retrySec = Number(err.details?.retryAfterSec);
    const waitMs = retrySec > 0 ? retrySec * 1000 : (err.retryAfterMs ?? 0);
    const attempt = ctx.method === "password" || ctx.method === "code" || ctx.method === "reset";
    if (err.status === 429 && waitMs > 0 && attempt) return { kind: "wait", ms: waitMs };
    switch (err.code) {
      case "sso_required":
        return { kind: "sso" };
      case "invalid": {
        const named = invalidFields(err);
        const field = FIELD_ORDER.find((f) => named.includes(f));
        if (field === "email") return { kind: "message", key: "emailInvalid", field };
        if (field === "password") {
          const target: Field = ctx.method === "reset" ? "newPassword" : "password";
          return ctx.mode === "signup" || ctx.method === "reset"
            ? { kind: "message", key: "passwordShort", field: target }
            : { kind: "message", key: "wrongPassword", field: target };
        }
        if (field === "code") return { kind: "message", key: "codeFormat", field };
        if (field === "name") return { kind: "message", key: "nameInvalid", field };
        return { kind: "message", key: "checkFields" };
      }
      case "unauthorized": {
        const m = err.message;
        if (m.startsWith("Wrong email or password")) return { kind: "message", key: "wrongPassword", field: "password", offerReset: ctx.method === "password" };
        if (m.startsWith("Wrong code")) return { kind: "message", key: "codeWrong", field: "code" };
        if (m.startsWith("Code expired")) return { kind: "message", key: "codeExpired", field: "code" };
        if (m.startsWith("Too many attempts")) return { kind: "message", key: "codeAttempts", field: "code" };
        return { kind: "message", text: errorMessage(err), offerReset: ctx.method === "password" && err.status === 401 };
      }
      case "conflict":
        return { kind: "message", key: "emailTaken", field: "email", signInInstead: ctx.mode === "signup" };
      case "rate_limited":
        if (!(retrySec > 0)) return { kind: "message", key: "tooMany" };
        break;
    }
  }
  return { kind: "message", text: errorMessage(err), updateRequired: needsUpdate(err) };
}

// ---- addresses and texts ----------------------------------------------------------------

/** The destination with the sign-in's notice added to its query (before any fragment). */
export function withNotice(path: string, notice: string | null | undefined): string {
  if (!notice || !path.startsWith("/")) return path;
  const hash = path.indexOf("#");
  const base = hash < 0 ? path : path.slice(0, hash);
  const rest = hash < 0 ? "" : path.slice(hash);
  return `${base}${base.includes("?") ? "&" : "?"}notice=${encodeURIComponent(notice)}${rest}`;
}

/** An outside provider's error text, safe to show: no addresses, single spaces, at most 160 characters. */
export function cleanProviderError(text: string): string {
  const cleaned = text
    .replace(/\b(?:https?|ftp):\/\/\S+/gi, " ")
    .replace(/\bwww\.\S+/gi, " ")
    .replace(/[^\s@]+@[\p{L}\p{N}-]+(?:\.[\p{L}\p{N}-]+)+/gu, " ")
    .replace(/\s+/g, " ")
    .trim();
  return [...cleaned].slice(0, CALLBACK_ERROR_MAX).join("");
}
