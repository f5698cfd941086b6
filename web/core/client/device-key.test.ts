// The device key: never replaced by a failed read, one key for windows that start together, and
// refreshes signed with it as the service checks them.

import { createPrivateKey, createPublicKey, sign as nodeSign, verify as nodeVerify } from "node:crypto";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { SecretStore } from "../host/types";
import { decodeBase64url, encodeBase64url } from "./base64url";
import type { AmbrelClient } from "./client";
import { DEVICE_KEY, chainedDeviceKey, deviceKeyFromSeed, loadDeviceKey } from "./device-key";
import { Keyring, pageClient, sharedLocks, signIn, startLocalService, type RunningService } from "./test/support";

const STORED_KEY = "ambrel." + DEVICE_KEY;

let svc: RunningService;
const clients: AmbrelClient[] = [];
const page = (...args: Parameters<typeof pageClient>) => {
  const c = pageClient(...args);
  clients.push(c);
  return c;
};

beforeAll(async () => {
  svc = await startLocalService();
});
afterAll(() => svc.close());
afterEach(() => {
  for (const c of clients.splice(0)) c.dispose();
  svc.control.clearForced();
});

describe("the device key", () => {
  it("is not replaced when reading it fails, so the next refresh still signs with the registered key", async () => {
    const keyring = new Keyring();
    await signIn(page(svc, { store: keyring.store() }));
    const registered = keyring.items.get(STORED_KEY);

    // The application starts again; the credential store fails the first read of the key.
    const restarted = page(svc, { store: keyring.store() });
    expect(await restarted.restore()).toBe(true);
    keyring.failReads.set(STORED_KEY, 1);
    keyring.calls.length = 0;
    svc.control.expireAccess();

    await expect(restarted.request("api", "/v1/me")).rejects.toThrow("The keyring did not answer.");
    expect(restarted.signedIn).toBe(true);
    expect(keyring.items.get(STORED_KEY)).toBe(registered);
    expect(keyring.calls.filter((c) => c.command === "secret_set" && c.key === STORED_KEY)).toEqual([]);

    await expect(restarted.request("api", "/v1/me")).resolves.toMatchObject({ user: { email: "ada@example.com" } });
    expect(keyring.items.get(STORED_KEY)).toBe(registered);
  });

  it("is one key when two windows start at once", async () => {
    const keyring = new Keyring(5);
    const locks = sharedLocks();
    const windows = [page(svc, { store: keyring.store(), locks }), page(svc, { store: keyring.store(), locks })];

    const [a, b] = await Promise.all(windows.map((w) => w.deviceInfo()));

    expect(a?.publicKey).toBe(b?.publicKey);
    expect(keyring.calls.filter((c) => c.command === "secret_set" && c.key === STORED_KEY)).toHaveLength(1);
    expect(deviceKeyFromSeed(decodeBase64url(keyring.items.get(STORED_KEY) as string)).publicKey).toBe(a?.publicKey);
  });

  it("is one key when a page without locks asks twice at once", async () => {
    const items = new Map<string, string>();
    let sets = 0;
    const slow = () => new Promise((r) => setTimeout(r, 3));
    const store: SecretStore = {
      get: async (k) => (await slow(), items.get(k) ?? null),
      set: async (k, v) => (await slow(), sets++, void items.set(k, v)),
      delete: async (k) => void items.delete(k),
    };
    const key = chainedDeviceKey(() => loadDeviceKey(store, null));
    const [a, b] = await Promise.all([key(), key()]);
    expect(a.publicKey).toBe(b.publicKey);
    expect(sets).toBe(1);
  });

  it("is replaced when what is stored can never sign", async () => {
    const items = new Map([[DEVICE_KEY, "too-short"]]);
    const store: SecretStore = {
      get: async (k) => items.get(k) ?? null,
      set: async (k, v) => void items.set(k, v),
      delete: async (k) => void items.delete(k),
    };
    const key = await loadDeviceKey(store, null);
    expect(decodeBase64url(items.get(DEVICE_KEY) as string)).toHaveLength(32);
    expect(key.publicKey).toHaveLength(43);
    expect(key.sign("x")).toHaveLength(86);
  });
});

describe("the service's refresh", () => {
  async function refreshBody(change: (b: Record<string, unknown>) => void = () => {}) {
    const keyring = new Keyring();
    const client = page(svc, { store: keyring.store() });
    await signIn(client);
    const record = JSON.parse(keyring.items.get("ambrel.ambrel.tokens") as string);
    const key = deviceKeyFromSeed(decodeBase64url(keyring.items.get(STORED_KEY) as string));
    const ts = Math.floor(Date.now() / 1000);
    const body: Record<string, unknown> = {
      deviceId: record.deviceId,
      refreshToken: record.refreshToken,
      ts,
      sig: key.sign(`refresh:${record.deviceId}:${ts}`),
    };
    change(body);
    return { body, record };
  }
  const post = (body: unknown) =>
    fetch(`${svc.apiUrl}/v1/auth/refresh`, { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify(body) });
  const other = deviceKeyFromSeed(new Uint8Array(32).fill(9));

  it.each([
    ["a good signature", () => {}, 200, undefined],
    ["another key's signature", (b: Record<string, unknown>) => (b.sig = other.sign(`refresh:${b.deviceId}:${b.ts}`)), 401, "Bad signature"],
    ["a signature of other text", (b: Record<string, unknown>) => (b.ts = (b.ts as number) + 1), 401, "Bad signature"],
    ["a time ten minutes old", (b: Record<string, unknown>) => (b.ts = (b.ts as number) - 600), 401, "Signature expired"],
    ["a missing signature", (b: Record<string, unknown>) => delete b.sig, 400, undefined],
  ])("accepts only %s", async (_name, change, status, message) => {
    const { body } = await refreshBody(change);
    const res = await post(body);
    expect(res.status).toBe(status);
    if (message) expect((await res.json()).error.message).toBe(message);
  });

  it("takes each refresh token once, and none of a revoked device", async () => {
    const { body, record } = await refreshBody();
    expect((await post(body)).status).toBe(200);
    const reuse = await post(body);
    expect(reuse.status).toBe(401);
    expect((await reuse.json()).error.message).toBe("Refresh token already used");

    const fresh = await refreshBody();
    svc.control.revokeDevice(fresh.record.deviceId);
    const revoked = await post(fresh.body);
    expect(revoked.status).toBe(403);
    expect(record.deviceId).not.toBe(fresh.record.deviceId);
  });
});

// Node's own Ed25519 (OpenSSL) as the reference: a seed as a PKCS #8 key.
const referenceKey = (seed: Uint8Array) =>
  createPrivateKey({ key: Buffer.concat([Buffer.from("302e020100300506032b657004220420", "hex"), seed]), format: "der", type: "pkcs8" });

describe("device key signatures", () => {
  const seeds = [
    "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60", // RFC 8032, test 1
    "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb", // RFC 8032, test 2
    "00".repeat(32),
    "ff".repeat(32),
    "0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20",
  ];
  const texts = ["", "r", "refresh:dev-1:1766050000000", "ünïcødé ✓ 日本語"];

  it.each(seeds)("are Ed25519's byte for byte (seed %s)", (hex) => {
    const seed = Buffer.from(hex, "hex");
    const key = deviceKeyFromSeed(seed);
    const reference = referenceKey(seed);
    const referencePublic = createPublicKey(reference);
    expect(Buffer.from(decodeBase64url(key.publicKey))).toEqual(referencePublic.export({ format: "der", type: "spki" }).subarray(-32));
    for (const text of texts) {
      const signature = decodeBase64url(key.sign(text));
      expect(Buffer.from(signature)).toEqual(nodeSign(null, Buffer.from(text, "utf8"), reference));
      expect(nodeVerify(null, Buffer.from(text, "utf8"), referencePublic, signature)).toBe(true);
    }
  });

  it("match the RFC's test vectors", () => {
    const one = deviceKeyFromSeed(Buffer.from(seeds[0]!, "hex"));
    expect(Buffer.from(decodeBase64url(one.publicKey)).toString("hex")).toBe("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    expect(Buffer.from(decodeBase64url(one.sign(""))).toString("hex")).toBe(
      "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b",
    );
  });
});

describe("base64url", () => {
  it.each([
    [[], ""],
    [[0xfb], "-w"],
    [[0xfb, 0xff], "-_8"],
    [[0xfb, 0xff, 0xbf], "-_-_"],
    [[1, 2, 3, 4], "AQIDBA"],
  ])("%o ↔ %s", (bytes, text) => {
    expect(encodeBase64url(Uint8Array.from(bytes))).toBe(text);
    expect([...decodeBase64url(text)]).toEqual(bytes);
  });

  it("also reads the standard alphabet and padding, and nothing else", () => {
    expect([...decodeBase64url("+/8=")]).toEqual([0xfb, 0xff]);
    expect([...decodeBase64url("AQIDBA==")]).toEqual([1, 2, 3, 4]);
    for (const bad of ["AQ ID", "AQ*D", "A", "A=B"]) expect(() => decodeBase64url(bad)).toThrow("bad base64url");
  });

  it("round-trips keys and signatures at their fixed lengths", () => {
    const seed = crypto.getRandomValues(new Uint8Array(32));
    const key = deviceKeyFromSeed(seed);
    expect(encodeBase64url(seed)).toHaveLength(43);
    expect(decodeBase64url(key.publicKey)).toHaveLength(32);
    expect(decodeBase64url(key.sign("refresh:d:1"))).toHaveLength(64);
  });
});
