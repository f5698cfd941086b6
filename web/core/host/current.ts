// The host installed in this web view. The application frame installs the desktop host; anything
// that asks before that (or outside the desktop) gets the web host.

import type { Host } from "./types";
import { WebHost } from "./web-host";

let current: Host | null = null;

export function setHost(host: Host): void {
  current = host;
}

export function getHost(): Host {
  if (!current) current = new WebHost();
  return current;
}

/** The installed host, without building one (for code that must not create it). */
export function currentHostOrNull(): Host | null {
  return current;
}

export function hostOrigin(): string {
  return getHost().origin();
}
