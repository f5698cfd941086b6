// Checks on values that come from outside the page (the desktop, the service, storage), shared
// by every folder so each rule is written once.

/** A JSON object: not null, not an array. */
export const isPlainObject = (v: unknown): v is Record<string, unknown> =>
  typeof v === "object" && v !== null && !Array.isArray(v);

/** A string. */
export const isText = (v: unknown): v is string => typeof v === "string";

/** A string with at least one character. */
export const nonEmpty = (v: unknown): v is string => typeof v === "string" && v !== "";

/**
 * A table looked up by names that come from outside (tool names, languages, kinds): it has no
 * prototype, so "constructor", "__proto__" or "toString" find nothing instead of an object's
 * built-in members. Marked free of side effects, so a table nothing reads still leaves the bundle.
 */
/* @__NO_SIDE_EFFECTS__ */
export function lookupTable<T>(entries: Readonly<Record<string, T>>): Readonly<Record<string, T>> {
  return Object.freeze(Object.assign(Object.create(null) as Record<string, T>, entries));
}

/**
 * A writable table keyed by names from outside (run, member, request ids): no prototype, so an id
 * of "constructor" or "__proto__" is an entry like any other. Copies `sources` in order.
 */
export function freeTable<T>(...sources: readonly Readonly<Record<string, T>>[]): Record<string, T> {
  return Object.assign(Object.create(null) as Record<string, T>, ...sources);
}

/** A copy of `table` (prototype-free) with `key` set to `value`. */
export const withEntry = <T>(table: Readonly<Record<string, T>>, key: string, value: T): Record<string, T> => {
  const next = freeTable(table);
  next[key] = value;
  return next;
};

/** The entry of a table under a name from outside; only its own entries count, never its prototype's. */
export const ownEntry = <T>(table: Readonly<Record<string, T>>, key: string): T | undefined => (Object.hasOwn(table, key) ? table[key] : undefined);

/** How deep JSON from outside may nest: far beyond any real record, well within the stack. */
export const JSON_DEPTH_MAX = 64;

/** Whether a value's arrays and objects nest no deeper than `max` levels (checked without recursion). */
export function nestsWithin(value: unknown, max = JSON_DEPTH_MAX): boolean {
  const stack: [unknown, number][] = [[value, 0]];
  while (stack.length > 0) {
    const [v, depth] = stack.pop()!;
    if (typeof v !== "object" || v === null) continue;
    if (depth >= max) return false;
    for (const child of Array.isArray(v) ? v : Object.values(v)) if (typeof child === "object" && child !== null) stack.push([child, depth + 1]);
  }
  return true;
}

/**
 * JSON text read as a value, only when it parses and nests within `max` levels; else null, so
 * that deeper text is kept as text and nothing recursive ever walks it.
 */
export function readJson(text: string, max = JSON_DEPTH_MAX): { value: unknown } | null {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  return nestsWithin(value, max) ? { value } : null;
}
