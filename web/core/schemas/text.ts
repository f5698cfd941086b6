import { z } from "./zod";
import { isPlainObject } from "../guards";

// Limits count Unicode scalar values, not UTF-16 units, so "é" and "😀" are one character each.
export function charLength(s: string): number {
  let n = 0;
  for (let i = 0; i < s.length; i++) {
    const c = s.charCodeAt(i);
    if (c >= 0xd800 && c <= 0xdbff && i + 1 < s.length) {
      const d = s.charCodeAt(i + 1);
      if (d >= 0xdc00 && d <= 0xdfff) i++;
    }
    n++;
  }
  return n;
}

// True when `s` has at most `max` characters, without counting when the UTF-16 length decides.
export function withinChars(s: string, max: number): boolean {
  if (s.length <= max) return true;
  if (s.length > max * 2) return false;
  return charLength(s) <= max;
}

// Cuts to at most `max` characters without splitting a surrogate pair.
export function cutChars(s: string, max: number): string {
  if (withinChars(s, max)) return s;
  let out = "";
  let n = 0;
  for (const ch of s) {
    if (n === max) break;
    out += ch;
    n++;
  }
  return out;
}

// A text of `min` to `max` characters (Unicode scalar values).
export function text(max: number, min = 0) {
  const base = z.string().refine((s) => withinChars(s, max), { message: `at most ${max} characters` });
  return min === 0 ? base : base.refine((s) => charLength(s) >= min, { message: `at least ${min} characters` });
}

export const HHMM_RE = /^(?:[01]\d|2[0-3]):[0-5]\d$/;
export const hhmm = () => z.string().regex(HHMM_RE, { message: "a time as HH:MM" });

export const isoDateTime = () => z.iso.datetime({ offset: true });

const zoneCache = new Map<string, boolean>();

// A zone name the platform's date formatting accepts.
export function isKnownTimeZone(name: unknown): name is string {
  if (typeof name !== "string" || name === "" || name.length > 64) return false;
  const cached = zoneCache.get(name);
  if (cached !== undefined) return cached;
  let ok = true;
  try {
    new Intl.DateTimeFormat("en-US", { timeZone: name });
  } catch {
    ok = false;
  }
  if (zoneCache.size < 1000) zoneCache.set(name, ok);
  return ok;
}

export { isPlainObject };

// A shallow copy without the named keys.
export function omit<T extends object>(o: T, keys: readonly string[]): Partial<T> {
  const out: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(o)) if (!keys.includes(k)) out[k] = v;
  return out as Partial<T>;
}
