// Checks on values that come from outside the page (the desktop, the service, storage), shared
// by every folder so each rule is written once.

/** A JSON object: not null, not an array. */
export const isPlainObject = (v: unknown): v is Record<string, unknown> =>
  typeof v === "object" && v !== null && !Array.isArray(v);

/** A string. */
export const isText = (v: unknown): v is string => typeof v === "string";

/** A string with at least one character. */
export const nonEmpty = (v: unknown): v is string => typeof v === "string" && v !== "";
