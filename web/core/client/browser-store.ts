// The secret store outside the desktop: IndexedDB, else local storage; a sign-out in one tab
// reaches the others.

import type { SecretStore } from "../host/types";
import { TOKENS_KEY, type AmbrelClient } from "./client";
import { DEVICE_KEY } from "./device-key";

const DB_NAME = "ambrel";
const DB_STORE = "kv";
const LOCAL_PREFIX = "ambrel:";
export const AUTH_CHANNEL = "quarn:auth";

const done = <T>(req: IDBRequest<T>) =>
  new Promise<T>((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error ?? new Error("IndexedDB request failed"));
  });

async function openIndexedDb(): Promise<SecretStore> {
  const open = indexedDB.open(DB_NAME, 1);
  open.onupgradeneeded = () => {
    if (!open.result.objectStoreNames.contains(DB_STORE)) open.result.createObjectStore(DB_STORE);
  };
  const db = await done(open);
  const run = <T>(mode: IDBTransactionMode, op: (store: IDBObjectStore) => IDBRequest<T>) =>
    done(op(db.transaction(DB_STORE, mode).objectStore(DB_STORE)));
  return {
    async get(key) {
      const value: unknown = await run("readonly", (s) => s.get(key));
      return typeof value === "string" ? value : null;
    },
    async set(key, value) {
      await run("readwrite", (s) => s.put(value, key));
    },
    async delete(key) {
      await run("readwrite", (s) => s.delete(key));
    },
  };
}

/** Local storage under "ambrel:"; failures are ignored and a failed read is null. */
export function localStorageStore(storage: Storage | undefined = globalThis.localStorage): SecretStore {
  return {
    async get(key) {
      try {
        return storage?.getItem(LOCAL_PREFIX + key) ?? null;
      } catch {
        return null;
      }
    },
    async set(key, value) {
      try {
        storage?.setItem(LOCAL_PREFIX + key, value);
      } catch {
        // Storage full or disabled: the value lives as long as the page.
      }
    },
    async delete(key) {
      try {
        storage?.removeItem(LOCAL_PREFIX + key);
      } catch {
        // as above
      }
    },
  };
}

/** IndexedDB when a read of "probe" works there, else local storage. */
export async function openBrowserStore(): Promise<SecretStore> {
  if (typeof indexedDB !== "undefined") {
    try {
      const store = await openIndexedDb();
      await store.get("probe");
      return store;
    } catch {
      // Private modes and some embedded views refuse IndexedDB.
    }
  }
  return localStorageStore();
}

/** Signing out forgets the device key too, so the next sign-in in this browser is a new device. */
export function withDeviceKeyDropped(store: SecretStore): SecretStore {
  return {
    get: (key) => store.get(key),
    set: (key, value) => store.set(key, value),
    async delete(key) {
      if (key !== TOKENS_KEY) return store.delete(key);
      const had = await store.get(key).catch(() => null);
      await store.delete(key);
      if (had !== null) await store.delete(DEVICE_KEY);
    },
  };
}

/**
 * Deleting the token record tells the other tabs ("quarn:auth"); `attach` makes a client follow
 * such messages and other tabs' storage events.
 */
export function withSignOutBroadcast(store: SecretStore): { store: SecretStore; attach(client: AmbrelClient): () => void } {
  const channel = typeof BroadcastChannel === "undefined" ? null : new BroadcastChannel(AUTH_CHANNEL);
  return {
    store: {
      get: (key) => store.get(key),
      set: (key, value) => store.set(key, value),
      async delete(key) {
        await store.delete(key);
        if (key === TOKENS_KEY) channel?.postMessage({ kind: "signed_out" });
      },
    },
    attach(client) {
      const check = () => void client.forgetIfSignedOutElsewhere();
      const onMessage = (event: MessageEvent) => {
        if ((event.data as { kind?: unknown } | null)?.kind === "signed_out") check();
      };
      const onStorage = (event: StorageEvent) => {
        if (event.key?.endsWith(TOKENS_KEY) && event.newValue === null) check();
      };
      channel?.addEventListener("message", onMessage);
      if (typeof window !== "undefined") window.addEventListener("storage", onStorage);
      return () => {
        channel?.removeEventListener("message", onMessage);
        if (typeof window !== "undefined") window.removeEventListener("storage", onStorage);
      };
    },
  };
}
