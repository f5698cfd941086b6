// Texts the engines hand to people (feedback, chart warnings) go through a `say` function: pages
// pass their translator for "app.math"; without one the English catalogue is used directly, so
// the engines stay usable in plain functions and tests.
import english from "../../locales/en/app/math.json";

export type SayParams = Readonly<Record<string, string | number>>;
/** A text by its key under "app.math" ("check.enterAnswer", "chart.textValues"). */
export type Say = (key: string, params: SayParams) => string;

function lookup(key: string): string | undefined {
  let node: unknown = english;
  for (const part of key.split(".")) {
    if (typeof node !== "object" || node === null || !Object.prototype.hasOwnProperty.call(node, part)) return undefined;
    node = (node as Record<string, unknown>)[part];
  }
  return typeof node === "string" ? node : undefined;
}

export const englishText: Say = (key, params) =>
  (lookup(key) ?? key).replace(/\{(\w+)\}/g, (m, name: string) => (Object.prototype.hasOwnProperty.call(params, name) ? String(params[name]) : m));
