// Readers for the loosely typed records the service sends.

import { toMillis } from "../../core/format";
import { objectOf } from "../tools/text";
import { nonEmpty, nestsWithin, readJson } from "../../core/guards";
import { cutChars } from "../../core/schemas/text";

export { objectOf, toMillis };

export type Obj = Record<string, unknown>;

export const str = (v: unknown): string => (typeof v === "string" ? v : "");
export { nonEmpty };
export const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);
export const list = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);

/** The event's data as an object (empty when it is not one). */
export const dataOf = (raw: unknown): Obj => objectOf(raw) ?? {};

/** A time in milliseconds from seconds, milliseconds or an ISO text; null when unreadable. */
export const millis = (v: unknown): number | null => (v === null || v === undefined || v === "" ? null : toMillis(v));

/** Whitespace runs collapsed to single spaces, ends trimmed. */
export const collapse = (text: string): string => text.replace(/\s+/g, " ").trim();

/** Arguments as an object (parsed from JSON text when needed); null for anything else or nested too deep. */
export function parseArgs(v: unknown): Obj | null {
  if (typeof v === "string") return v.trim() === "" ? null : objectOf(readJson(v)?.value);
  const o = objectOf(v);
  return o && nestsWithin(o) ? o : null;
}

/** The first `n` characters of a text, counting Unicode scalar values. */
export const firstChars = (text: string, n: number): string => cutChars(text, n);

/** When a stored message was written, in milliseconds. */
export const messageTime = (m: Readonly<Record<string, unknown>>): number | null => millis(m.timestamp ?? m.created_at);
