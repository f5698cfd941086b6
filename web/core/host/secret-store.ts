// The desktop host's secret store: the credential store behind a per-key memory cache, a notice
// while the system keeps a call waiting, and the sign-in state reported to the desktop. Where the
// system has no usable keyring (no Secret Service, no default keyring), the desktop keeps this
// run's secrets in its own memory, for every window of the program, and says so once with the
// call that found out; the store tells the page and asks again. Nothing goes to a file instead,
// and the next start tries the keyring again.

import type { Bridge } from "../bridge";
import { desktopCommands } from "./commands";
import type { SecretStore } from "./types";
import { dispatchWindowEvent } from "./window-event";

export const TOKENS_KEY = "ambrel.tokens";
export const SLOW_CALL_MS = 4_000;
export const KEYCHAIN_WAIT_EVENT = "quarn:keychain-wait";
export const KEYRING_UNAVAILABLE_EVENT = "quarn:keyring-unavailable";

// The desktop's answer when the system has no keyring at all: the call was not made, and from
// now on the desktop answers from its memory. Any other failure (a keyring that is locked, waits
// or fails once) goes to the caller, which may try again.
export const KEYRING_MISSING = "There is no keyring to keep secrets in";
const keyringMissing = (err: unknown) => err instanceof Error && err.message.includes(KEYRING_MISSING);

/**
 * `prefix` is "ambrel." plus the server scope. It is applied to every key sent to the desktop,
 * for writes and deletes as for reads, so a stored value is found again at the next start.
 */
export function createSecretStore(bridge: Bridge, prefix: string): SecretStore {
  const commands = desktopCommands(bridge);
  const cache = new Map<string, string | null>();
  // A read that started before a write must not put its older answer into the cache.
  const writes = new Map<string, number>();
  let slowCalls = 0;

  /** Runs a keyring call; asked again once the desktop says it keeps the run in memory. */
  async function keyring<T>(call: () => Promise<T>): Promise<T> {
    try {
      return await timed(call());
    } catch (err) {
      if (!keyringMissing(err)) throw err;
      dispatchWindowEvent(KEYRING_UNAVAILABLE_EVENT, err instanceof Error ? err.message : String(err));
      return await timed(call());
    }
  }

  async function timed<T>(call: Promise<T>): Promise<T> {
    let slow = false;
    const timer = setTimeout(() => {
      slow = true;
      if (++slowCalls === 1) dispatchWindowEvent(KEYCHAIN_WAIT_EVENT, true);
    }, SLOW_CALL_MS);
    try {
      return await call;
    } finally {
      clearTimeout(timer);
      if (slow && --slowCalls === 0) dispatchWindowEvent(KEYCHAIN_WAIT_EVENT, false);
    }
  }

  const reportSession = (signedIn: boolean) => {
    commands.call("session_state", { signedIn }).catch(() => {});
  };

  const wrote = (key: string, value: string | null) => {
    writes.set(key, (writes.get(key) ?? 0) + 1);
    cache.set(key, value);
  };

  return {
    async get(key) {
      // The token record may be renewed by another window, so it is always read afresh.
      if (key !== TOKENS_KEY && cache.has(key)) return cache.get(key) ?? null;
      const before = writes.get(key) ?? 0;
      const answer = await keyring(() => commands.call("secret_get", { key: prefix + key }));
      const value = typeof answer === "string" ? answer : null;
      // A write of this run landed while the read was out: the read's answer is older, and must
      // neither be returned nor reported (a sign-in would be undone by the read that preceded it).
      if ((writes.get(key) ?? 0) !== before) return cache.get(key) ?? null;
      cache.set(key, value);
      if (key === TOKENS_KEY) reportSession(value !== null);
      return value;
    },
    async set(key, value) {
      try {
        await keyring(() => commands.call("secret_set", { key: prefix + key, value }));
        wrote(key, value);
      } finally {
        if (key === TOKENS_KEY) reportSession(true);
      }
    },
    async delete(key) {
      try {
        await keyring(() => commands.call("secret_delete", { key: prefix + key }));
        wrote(key, null);
      } finally {
        if (key === TOKENS_KEY) reportSession(false);
      }
    },
  };
}
