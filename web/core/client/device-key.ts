// This device's Ed25519 key. Its public half is registered at sign-in; token refreshes are signed
// with it, so losing or replacing it signs the user out at the next refresh.

import * as ed from "@noble/ed25519";
import { sha512 } from "@noble/hashes/sha2.js";
import { utf8ToBytes } from "@noble/hashes/utils.js";
import type { SecretStore } from "../host/types";
import { decodeBase64url, encodeBase64url } from "./base64url";
import { underLock, type LockRunner } from "./locks";

// Synchronous hashing: the asynchronous form needs crypto.subtle, which pages served from the
// application's own scheme may lack.
ed.hashes.sha512 = sha512;

export const DEVICE_KEY = "ambrel.deviceKey";
/** Held while a page reads, and when missing creates, the key. */
export const DEVICE_KEY_LOCK = "ambrel.deviceKey.create";

export interface DeviceKey {
  /** 32 bytes, base64url (43 characters). */
  publicKey: string;
  /** A 64-byte signature of the UTF-8 text, base64url (86 characters). */
  sign(text: string): string;
}

export function deviceKeyFromSeed(seed: Uint8Array): DeviceKey {
  const secret = Uint8Array.from(seed);
  return {
    publicKey: encodeBase64url(ed.getPublicKey(secret)),
    sign: (text) => encodeBase64url(ed.sign(utf8ToBytes(text), secret)),
  };
}

function seedFrom(text: string): Uint8Array | null {
  try {
    const seed = decodeBase64url(text);
    return seed.length === 32 ? seed : null;
  } catch {
    return null;
  }
}

const randomSeed = () => crypto.getRandomValues(new Uint8Array(32));

/**
 * Reads the stored key, or makes and stores one when none is stored.
 *
 * A read that fails rejects: making a key then would put a new key over the registered one.
 * The read and the creation happen under one lock across pages, so two pages starting at
 * once cannot each store a key of their own.
 */
export function loadDeviceKey(store: SecretStore, locks: LockRunner | null, random: () => Uint8Array = randomSeed): Promise<DeviceKey> {
  return underLock(locks, DEVICE_KEY_LOCK, async () => {
    const stored = await store.get(DEVICE_KEY);
    if (stored !== null) {
      const seed = seedFrom(stored);
      if (seed) return deviceKeyFromSeed(seed);
      // Damaged beyond use: it can sign nothing, so keeping it would only block signing in.
      console.warn("[client] the stored device key is damaged; a new one is made");
    }
    const seed = random();
    await store.set(DEVICE_KEY, encodeBase64url(seed));
    return deviceKeyFromSeed(seed);
  });
}

/** Loads once and keeps the key for the client's life; a failed load is tried again next time. */
export function cachedDeviceKey(load: () => Promise<DeviceKey>): () => Promise<DeviceKey> {
  let pending: Promise<DeviceKey> | null = null;
  return () => {
    pending ??= load().catch((err: unknown) => {
      pending = null;
      throw err;
    });
    return pending;
  };
}

/** Loads on every call, one call after the other, so two first calls cannot make two keys. */
export function chainedDeviceKey(load: () => Promise<DeviceKey>): () => Promise<DeviceKey> {
  let last: Promise<unknown> = Promise.resolve();
  return () => {
    const next = last.then(load, load);
    last = next.catch(() => {});
    return next;
  };
}
