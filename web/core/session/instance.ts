// The cloud instance's record as the service reports it, and the product's own name in texts
// from the service: both read by the frame and by the pages that wait on the instance.

import { isPlainObject } from "../guards";

// ---- the instance record --------------------------------------------------------------------

export interface InstanceRecord {
  status: string;
  queue?: { position?: number; etaSec?: number } | null;
  wokeAt?: unknown;
  lastActiveAt?: unknown;
  [key: string]: unknown;
}

/**
 * A "presence" frame of kind "instance" laid over the current record. The service sends only
 * {status} there, so replacing the record would lose when it woke and its queue place. The same
 * object comes back when nothing changed, so nothing re-renders.
 */
export function mergeInstance(current: InstanceRecord | null, body: unknown): InstanceRecord | null {
  if (!isPlainObject(body) || typeof body.status !== "string") return current;
  const next = { ...(current ?? {}), ...body } as InstanceRecord;
  return current && JSON.stringify(current) === JSON.stringify(next) ? current : next;
}

// ---- product name ---------------------------------------------------------------------------

const ACCOUNT_WORDS = new Set(["team", "account", "plan", "plans", "pro", "plus", "max", "business", "enterprise", "free"]);

/**
 * Texts from the service name the agent platform; the user knows the product by its own name:
 * "Ambrel" and an account word becomes "Quarn AI" and that word, "Ambrel" and an apostrophe not
 * followed by "s" becomes "Quarn’s", and any other whole word "Ambrel" becomes "Quarn".
 */
export function rewriteProductNameIn(text: string): string {
  if (typeof text !== "string" || !text.includes("Ambrel")) return text;
  return text.replace(/\bAmbrel\b(?: ([A-Za-z]+)\b|['’](?!s))?/g, (match, word: string | undefined) => {
    if (word !== undefined) return ACCOUNT_WORDS.has(word.toLowerCase()) ? `Quarn AI ${word}` : `Quarn ${word}`;
    return match.length > "Ambrel".length ? "Quarn’s" : "Quarn";
  });
}
