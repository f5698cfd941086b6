// Text handed to the composer through the address: `q` prefills the box, the learning
// parameters set the chat's learning context, and a Quick Ask hand-off carrying the fresh nonce
// that the Quick Ask window published sends the text at once, only once.

import { isPlainObject } from "../../core/guards";

export const Q_MAX = 4_000;
export const USED_NONCES_KEY = "ferolt:quickask:used";
export const USED_NONCES_MAX = 20;
const NONCE_MIN = 16;

export interface Learning {
  mode?: "explain" | "socratic" | "cram";
  set?: string;
  class?: string;
  assignment?: string;
}

export interface Handoff {
  text: string;
  learning: Learning | null;
  /** The hand-off asks to send at once (still subject to the nonce). */
  send: boolean;
  nonce: string | null;
  /** The address without the hand-off's parameters. */
  rest: URLSearchParams;
}

const ID = /^[A-Za-z0-9_-]{1,64}$/;
const MODES = new Set(["explain", "socratic", "cram"]);
const PARAMS = ["q", "send", "qn", "mode", "set", "class", "assignment", "edu"];

function learningOf(get: (name: string) => string | null | undefined): Learning {
  const out: Learning = {};
  const mode = get("mode");
  if (mode && MODES.has(mode)) out.mode = mode as Learning["mode"];
  for (const field of ["set", "class", "assignment"] as const) {
    const value = get(field);
    if (typeof value === "string" && ID.test(value)) out[field] = value;
  }
  return out;
}

/** The `edu` value: JSON or a query string with the same fields. */
function eduOf(raw: string): Learning {
  try {
    const value: unknown = JSON.parse(raw);
    if (isPlainObject(value)) return learningOf((k) => (typeof value[k] === "string" ? (value[k] as string) : null));
  } catch {
    // Not JSON: a query string.
  }
  const qs = new URLSearchParams(raw);
  return learningOf((k) => qs.get(k));
}

export function readHandoff(query: URLSearchParams): Handoff | null {
  if (!PARAMS.some((p) => query.has(p))) return null;
  const text = [...(query.get("q") ?? "")].slice(0, Q_MAX).join("");
  const learning = { ...(query.has("edu") ? eduOf(query.get("edu") ?? "") : {}), ...learningOf((k) => query.get(k)) };
  const rest = new URLSearchParams(query);
  for (const p of PARAMS) rest.delete(p);
  return {
    text,
    learning: Object.keys(learning).length > 0 ? learning : null,
    send: query.get("send") === "1",
    nonce: query.get("qn"),
    rest,
  };
}

/** Equal texts, compared without stopping at the first difference. */
export function sameText(a: string, b: string): boolean {
  let diff = a.length ^ b.length;
  for (let i = 0; i < Math.max(a.length, b.length); i++) diff |= (a.charCodeAt(i) || 0) ^ (b.charCodeAt(i) || 0);
  return diff === 0;
}

type Session = Pick<Storage, "getItem" | "setItem">;

function usedNonces(storage: Session | null): string[] {
  try {
    const value: unknown = JSON.parse(storage?.getItem(USED_NONCES_KEY) ?? "[]");
    return Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : [];
  } catch {
    return [];
  }
}

/**
 * Whether this hand-off may send at once, consuming the published nonce when it does: the
 * address's nonce must equal the one the Quick Ask window published and not be among the last
 * used ones.
 */
export function takeQuickAsk(handoff: Handoff, win: { __feroltQuickAsk?: Readonly<{ nonce: string }> }, storage: Session | null): boolean {
  if (!handoff.send || handoff.text.trim() === "" || !handoff.nonce) return false;
  const published = win.__feroltQuickAsk?.nonce;
  if (typeof published !== "string" || published.length < NONCE_MIN || !sameText(published, handoff.nonce)) return false;
  const used = usedNonces(storage);
  if (used.includes(handoff.nonce)) return false;
  try {
    storage?.setItem(USED_NONCES_KEY, JSON.stringify([...used, handoff.nonce].slice(-USED_NONCES_MAX)));
  } catch {
    // Session storage refused: the deleted nonce still stops a second send on this page.
  }
  delete (win as { __feroltQuickAsk?: unknown }).__feroltQuickAsk;
  return true;
}
