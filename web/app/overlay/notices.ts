// What the desktop notices show, gathered from the moment the window's host exists, so that an
// update announced (or a keyring prompt raised) before the notices are on screen is not missed.

import { KEYCHAIN_WAIT_EVENT, KEYRING_UNAVAILABLE_EVENT } from "../../core/host/secret-store";
import type { Host } from "../../core/host/types";

export interface NoticeState {
  /** The version of an update that is ready to install. */
  update: string | null;
  /** The system's keyring keeps a call waiting (it is probably asking for a password). */
  keychainWait: boolean;
  /** The keyring cannot be used this run: the sign-in lives in memory and is not remembered. */
  keyringMissing: boolean;
}

export interface Notices {
  get(): NoticeState;
  /** The user closed the keyring notice: it stays closed in this window for the run. */
  closeKeyringMissing(): void;
  subscribe(fn: () => void): () => void;
  dispose(): void;
}

// The desktop says once a run that it has no keyring (to the call that found out); the window
// keeps that across its page loads, with whether the user closed the notice.
const KEYRING_NOTE = "quarn.keyring-missing";

function note(value?: "shown" | "closed"): string | null {
  try {
    if (value) sessionStorage.setItem(KEYRING_NOTE, value);
    return sessionStorage.getItem(KEYRING_NOTE);
  } catch {
    return value ?? null;
  }
}

export function createNotices(host: Host): Notices {
  let state: NoticeState = { update: null, keychainWait: false, keyringMissing: note() === "shown" };
  const listeners = new Set<() => void>();
  const set = (patch: Partial<NoticeState>) => {
    state = { ...state, ...patch };
    for (const fn of [...listeners]) fn();
  };
  const endUpdates = host.updater?.onReady((version) => set({ update: version }));
  const onKeychain = (e: Event) => set({ keychainWait: (e as CustomEvent<unknown>).detail === true });
  const onMissing = () => {
    if (note() !== "closed") set({ keyringMissing: note("shown") === "shown" });
  };
  window.addEventListener(KEYCHAIN_WAIT_EVENT, onKeychain);
  window.addEventListener(KEYRING_UNAVAILABLE_EVENT, onMissing);
  return {
    get: () => state,
    closeKeyringMissing() {
      note("closed");
      set({ keyringMissing: false });
    },
    subscribe(fn) {
      listeners.add(fn);
      return () => listeners.delete(fn);
    },
    dispose() {
      endUpdates?.();
      window.removeEventListener(KEYCHAIN_WAIT_EVENT, onKeychain);
      window.removeEventListener(KEYRING_UNAVAILABLE_EVENT, onMissing);
      listeners.clear();
    },
  };
}
