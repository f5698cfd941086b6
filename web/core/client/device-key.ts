// This device's Ed25519 key. Its public half is registered at sign-in; token refreshes are signed
// with it, so losing or replacing it signs the user out at the next refresh.

import * as ed from "@noble/ed25519";
import { sha512 } from "@noble/hashes/sha2.js";
import { bytesToHex, concatBytes, hexToBytes, utf8ToBytes } from "@noble/hashes/utils.js";
import type { SecretStore } from "../host/types";
import { decodeBase64url, encodeBase64url } from "./base64url";
import { underLock, type LockRunner } from "./locks";

// Multiples of the base point B go through the library's constant-work ladder on 2B rather than
// its own multiply of B: that builds a fixed-base table of 4,224 points out of some half a million
// short-lived numbers, which leaves the web view's script heap about 18 MB larger for good (its
// collector does not move objects, so the table's points keep the blocks they landed in). The key
// signs once at sign-in and once per token refresh, where a few milliseconds more do not matter.
const L = ed.Point.CURVE().n;
const TWICE_B = ed.Point.BASE.double();
const HALF = ed.etc.invert(2n, L);
/** [n]B for 1 ≤ n < L, as [n/2 mod L](2B). */
const timesBase = (n: bigint) => TWICE_B.multiply(ed.etc.mod(n * HALF, L));

const fromLittleEndian = (bytes: Uint8Array) => BigInt("0x" + bytesToHex(bytes.slice().reverse()));
const toLittleEndian32 = (n: bigint) => hexToBytes(n.toString(16).padStart(64, "0")).reverse();
const scalarOf = (hash: Uint8Array) => ed.etc.mod(fromLittleEndian(hash), L);

export const DEVICE_KEY = "ambrel.deviceKey";
/** Held while a page reads, and when missing creates, the key. */
export const DEVICE_KEY_LOCK = "ambrel.deviceKey.create";

export interface DeviceKey {
  /** 32 bytes, base64url (43 characters). */
  publicKey: string;
  /** A 64-byte signature of the UTF-8 text, base64url (86 characters). */
  sign(text: string): string;
}

/** The key of a 32-byte seed; signatures are Ed25519's (RFC 8032), byte for byte. */
export function deviceKeyFromSeed(seed: Uint8Array): DeviceKey {
  const hashed = sha512(Uint8Array.from(seed));
  const head = hashed.slice(0, 32);
  head[0]! &= 248;
  head[31]! &= 127;
  head[31]! |= 64;
  const prefix = hashed.slice(32);
  const a = scalarOf(head);
  const publicKey = timesBase(a).toBytes();
  return {
    publicKey: encodeBase64url(publicKey),
    sign: (text) => {
      const message = utf8ToBytes(text);
      const r = scalarOf(sha512(concatBytes(prefix, message)));
      const R = timesBase(r).toBytes();
      const k = scalarOf(sha512(concatBytes(R, publicKey, message)));
      return encodeBase64url(concatBytes(R, toLittleEndian32(ed.etc.mod(r + k * a, L))));
    },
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
