// A new self-hosted server's first run: the setup code from the installer's link, and what the
// wizard does with the server's answers.

import { AmbrelApiError, invalidFields } from "../../core/client/errors";

export const SETUP_LINK_EVENT = "quarn:setup-link";
const TOKEN_MAX = 500;
const ENTRY = /(^|&)setup=([^&]*)/;

let remembered: string | null = null;

export const setupToken = (): string | null => remembered;
export const forgetSetupToken = (): void => {
  remembered = null;
};

/** The token of a "setup=" fragment entry and the fragment without it; null when there is none. */
export function readSetupFragment(hash: string): { token: string; rest: string } | null {
  const fragment = hash.startsWith("#") ? hash.slice(1) : hash;
  const m = ENTRY.exec(fragment);
  if (!m) return null;
  let token = m[2] ?? "";
  try {
    token = decodeURIComponent(token);
  } catch {
    // Kept as it stands.
  }
  const rest = fragment
    .split("&")
    .filter((entry) => !entry.startsWith("setup="))
    .join("&");
  return { token, rest };
}

/** A pasted setup link is reduced to its code; anything else is taken as the code itself. */
export function setupCodeOf(text: string): string {
  const trimmed = text.trim();
  const at = trimmed.indexOf("#");
  if (at >= 0) {
    const found = readSetupFragment(trimmed.slice(at));
    if (found) return found.token;
  }
  return trimmed;
}

function capture(win: Window, announce: boolean): void {
  const found = readSetupFragment(win.location.hash);
  if (!found) return;
  const url = win.location.pathname + win.location.search + (found.rest ? "#" + found.rest : "");
  win.history.replaceState(win.history.state, "", url);
  if (found.token && found.token.length <= TOKEN_MAX) remembered = found.token;
  if (announce) win.dispatchEvent(new Event(SETUP_LINK_EVENT));
}

/** Takes a setup code out of the address now and whenever the fragment changes. */
export function installSetupLinkCapture(win: Window = window): () => void {
  capture(win, false);
  const onChange = () => capture(win, true);
  win.addEventListener("hashchange", onChange);
  return () => win.removeEventListener("hashchange", onChange);
}

export type SetupField = "email" | "password" | "name";

export type SetupFailure =
  | { kind: "complete" }
  | { kind: "badToken" }
  | { kind: "field"; field: SetupField; key: "emailInvalid" | "passwordShort" | "nameInvalid" }
  | { kind: "sentence" };

const FIELD_KEYS = { email: "emailInvalid", password: "passwordShort", name: "nameInvalid" } as const;

/** Where the wizard goes with a refused setup. */
export function setupFailure(err: unknown): SetupFailure {
  if (!(err instanceof AmbrelApiError)) return { kind: "sentence" };
  if (err.code === "setup_complete") return { kind: "complete" };
  if (err.code === "bad_setup_token") return { kind: "badToken" };
  const field = (["email", "password", "name"] as const).find((f) => invalidFields(err).includes(f));
  return field ? { kind: "field", field, key: FIELD_KEYS[field] } : { kind: "sentence" };
}

/** The configuration the page loaded now says what the server said at setup. */
export function markSetUp(config: { needsSetup?: boolean; registrationMode?: string }, mode: string): void {
  config.needsSetup = false;
  config.registrationMode = mode;
}
