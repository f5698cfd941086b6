// The sentence a failed bridge call shows.

import { FactoryError } from "../core/client";

export const OFFLINE_TEXT = "This computer isn’t reachable right now.";
export const NO_COMPUTER_TEXT = "No computer is connected. Open Quarn on the computer that has this project.";
/** The client's own catch-all texts: they say less than the operation's own words. */
const GENERIC = new Set(["That did not work.", "The coding agent could not start."]);

/**
 * The text for a failure of an operation whose own failure sentence is `fallback`: the
 * computer's reachability first, then the bridge's message unless it says nothing useful.
 */
export function bridgeErrorText(err: unknown, fallback: string): string {
  const code = err instanceof FactoryError ? err.code : isCoded(err) ? err.code : "";
  if (code === "offline") return OFFLINE_TEXT;
  if (code === "no_computer") return NO_COMPUTER_TEXT;
  const message = err instanceof Error ? err.message : isCoded(err) && typeof err.message === "string" ? err.message : "";
  if (!message || code === "error" || code === "unknown_repo" || GENERIC.has(message)) return fallback;
  return message;
}

function isCoded(v: unknown): v is { code: string; message?: unknown } {
  return typeof v === "object" && v !== null && typeof (v as { code?: unknown }).code === "string";
}
