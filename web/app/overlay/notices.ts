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
  subscribe(fn: () => void): () => void;
  dispose(): void;
}

export function createNotices(host: Host): Notices {
  let state: NoticeState = { update: null, keychainWait: false, keyringMissing: false };
  const listeners = new Set<() => void>();
  const set = (patch: Partial<NoticeState>) => {
    state = { ...state, ...patch };
    for (const fn of [...listeners]) fn();
  };
  const endUpdates = host.updater?.onReady((version) => set({ update: version }));
  const onKeychain = (e: Event) => set({ keychainWait: (e as CustomEvent<unknown>).detail === true });
  const onMissing = () => set({ keyringMissing: true });
  window.addEventListener(KEYCHAIN_WAIT_EVENT, onKeychain);
  window.addEventListener(KEYRING_UNAVAILABLE_EVENT, onMissing);
  return {
    get: () => state,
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
