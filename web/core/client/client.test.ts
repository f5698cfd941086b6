// Tokens and the request pipeline against the local service.

import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import type { AmbrelClient } from "./client";
import { TOKENS_CHANNEL } from "./client";
import { AmbrelApiError } from "./errors";
import { Keyring, pageClient, recordingFetch, sharedLocks, signIn, startLocalService, type RunningService } from "./test/support";

const STORED_TOKENS = "ambrel.ambrel.tokens";
const REFRESHES = "POST /v1/auth/refresh";
const ME = "GET /v1/me";

let svc: RunningService;
const clients: AmbrelClient[] = [];

beforeAll(async () => {
  svc = await startLocalService();
});
afterAll(() => svc.close());
afterEach(() => {
  for (const c of clients.splice(0)) c.dispose();
  svc.control.clearForced();
  svc.control.settings({ tokenLifetimeSec: 3600 });
  vi.useRealTimers();
});

function page(keyring: Keyring, options: Partial<Parameters<typeof pageClient>[1]> = {}): AmbrelClient {
  const client = pageClient(svc, { store: keyring.store(), ...options });
  clients.push(client);
  return client;
}

async function signedInPage(options: Partial<Parameters<typeof pageClient>[1]> = {}) {
  const keyring = new Keyring();
  const client = page(keyring, options);
  await signIn(client);
  svc.control.resetCounters();
  return { keyring, client };
}

describe("a 401 answer", () => {
  it("leads to exactly one refresh and one retry", async () => {
    const { client } = await signedInPage();
    const before = await client.accessToken();
    svc.control.expireAccess();

    const me = await client.request<{ user: { email: string } }>("api", "/v1/me");

    expect(me.user.email).toBe("ada@example.com");
    expect(svc.control.count(REFRESHES)).toBe(1);
    expect(svc.control.count(ME)).toBe(2);
    expect(await client.accessToken()).not.toBe(before);
  });

  it("on two requests at once causes one refresh, then each is sent once more", async () => {
    const { client } = await signedInPage();
    svc.control.expireAccess();

    await Promise.all([client.request("api", "/v1/me"), client.request("api", "/v1/me")]);

    expect(svc.control.count(REFRESHES)).toBe(1);
    expect(svc.control.count(ME)).toBe(4);
  });

  it("after the retry is thrown, not retried again", async () => {
    const { client } = await signedInPage();
    svc.control.force({ method: "GET", path: "/v1/me", status: 401, code: "unauthorized", message: "Session ended", times: 2 });

    const err = await client.request("api", "/v1/me").catch((e: unknown) => e);

    expect(err).toBeInstanceOf(AmbrelApiError);
    expect(err).toMatchObject({ status: 401, code: "unauthorized" });
    expect(svc.control.count(ME)).toBe(2);
    expect(svc.control.count(REFRESHES)).toBe(1);
    expect(client.signedIn).toBe(true);
  });

  it("on a request sent without authorization is not followed by a refresh", async () => {
    const { client } = await signedInPage();
    svc.control.expireAccess();
    await expect(client.request("api", "/v1/me", { auth: false })).rejects.toMatchObject({ status: 401 });
    expect(svc.control.count(REFRESHES)).toBe(0);
  });
});

describe("a token close to its end", () => {
  it.each([
    [20, 1],
    [40, 0],
  ])("with %i s left is refreshed before the request %i time(s)", async (lifetime, refreshes) => {
    svc.control.settings({ tokenLifetimeSec: lifetime });
    const log: { method: string; path: string; headers: Headers }[] = [];
    const { client } = await signedInPage({ fetch: recordingFetch(log) });
    log.length = 0;

    await client.request("api", "/v1/me");

    expect(svc.control.count(REFRESHES)).toBe(refreshes);
    expect(svc.control.count(ME)).toBe(1);
    expect(log.map((r) => `${r.method} ${r.path}`)).toEqual(refreshes ? [REFRESHES, ME] : [ME]);
  });
});

describe("a refused refresh", () => {
  it.each([
    ["403 (device revoked)", (deviceId: string) => svc.control.revokeDevice(deviceId), 403, false],
    ["401", () => svc.control.force({ path: "/v1/auth/refresh", status: 401, code: "unauthorized" }), 401, false],
    ["500 keeps the tokens", () => svc.control.force({ path: "/v1/auth/refresh", status: 500, code: "internal" }), 500, true],
  ] as const)("answered %s", async (_name, refuse, status, keeps) => {
    const auth: boolean[] = [];
    const { client, keyring } = await signedInPage({ onAuthChange: (on) => auth.push(on) });
    expect(auth).toEqual([true]);
    auth.length = 0;
    refuse(client.deviceId as string);
    svc.control.expireAccess();

    await expect(client.request("api", "/v1/me")).rejects.toMatchObject({ status });

    expect(client.signedIn).toBe(keeps);
    expect(keyring.items.has(STORED_TOKENS)).toBe(keeps);
    expect(auth).toEqual(keeps ? [] : [false]);
  });

  it("adopts the newer record another page stored meanwhile instead of signing out", async () => {
    // Page A refreshes while page B's own refresh with the same, now spent, token is on its way,
    // as happens between pages that cannot share a lock.
    const keyring = new Keyring();
    const a = page(keyring);
    await signIn(a);
    const auth: boolean[] = [];
    const b = page(keyring, {
      onAuthChange: (on) => auth.push(on),
      fetch: async (input, init) => {
        if (String(input).endsWith("/v1/auth/refresh")) await a.refresh();
        return globalThis.fetch(input, init);
      },
    });
    await b.restore();
    svc.control.resetCounters();

    await expect(b.refresh()).rejects.toMatchObject({ status: 401, message: "Refresh token already used" });

    expect(b.signedIn).toBe(true);
    expect(auth).toEqual([]);
    expect(await b.accessToken()).toBe(await a.accessToken());
    expect(JSON.parse(keyring.items.get(STORED_TOKENS) as string).accessToken).toBe(await a.accessToken());
    expect(svc.control.count(REFRESHES)).toBe(2);
  });
});

describe("two pages of the application", () => {
  async function twoPages() {
    const keyring = new Keyring();
    const locks = sharedLocks();
    const a = page(keyring, { locks, channel: new BroadcastChannel(TOKENS_CHANNEL) });
    const b = page(keyring, { locks, channel: new BroadcastChannel(TOKENS_CHANNEL) });
    await signIn(a);
    expect(await b.restore()).toBe(true);
    svc.control.resetCounters();
    return { keyring, a, b };
  }

  it("share one refresh when both meet a 401", async () => {
    const { keyring, a, b } = await twoPages();
    svc.control.expireAccess();

    await Promise.all([a.request("api", "/v1/me"), b.request("api", "/v1/me")]);

    expect(svc.control.count(REFRESHES)).toBe(1);
    expect(svc.control.count(ME)).toBe(4);
    const stored = JSON.parse(keyring.items.get(STORED_TOKENS) as string).accessToken;
    expect(await a.accessToken()).toBe(stored);
    expect(await b.accessToken()).toBe(stored);
  });

  it("share one refresh when both find the token close to its end", async () => {
    svc.control.settings({ tokenLifetimeSec: 20 });
    const { a, b } = await twoPages();
    svc.control.settings({ tokenLifetimeSec: 3600 });

    await Promise.all([a.request("api", "/v1/me"), b.request("api", "/v1/me")]);

    expect(svc.control.count(REFRESHES)).toBe(1);
    expect(svc.control.count(ME)).toBe(2);
  });

  it("follow each other's refresh and sign-out", async () => {
    const { a, b } = await twoPages();
    const seen: string[] = [];
    b.onAccessToken((t) => seen.push(t));
    const auth: boolean[] = [];
    b.onAuthChange = (on) => auth.push(on);

    await a.refresh();
    await vi.waitFor(() => expect(seen).toHaveLength(1));
    expect(seen[0]).toBe(await a.accessToken());

    await a.clear();
    await vi.waitFor(() => expect(b.signedIn).toBe(false));
    expect(auth).toEqual([false]);
  });
});

describe("a sign-out elsewhere checked while this page signs in", () => {
  it("leaves the newer sign-in standing", async () => {
    const keyring = new Keyring();
    const inner = keyring.store();
    let release!: () => void;
    const held = new Promise<void>((r) => (release = r));
    let holding = false;
    // The store's answer comes late: read before the sign-in, delivered after it.
    const client = page(keyring, {
      store: { ...inner, get: async (key) => {
        const hold = holding && key === "ambrel.tokens";
        const value = await inner.get(key);
        if (hold) await held;
        return value;
      } },
    });
    await signIn(client);
    const auth: boolean[] = [];
    client.onAuthChange = (on) => auth.push(on);
    keyring.items.delete(STORED_TOKENS); // signed out in another window
    holding = true;
    const check = client.forgetIfSignedOutElsewhere();
    holding = false;
    await signIn(client);
    release();
    await check;
    expect(client.signedIn).toBe(true);
    expect(auth).toEqual([true]);
  });
});

describe("the cloud instance hold", () => {
  const READ = "/u/ambrel-cloud/state";
  const busy = (headers?: Record<string, string>) =>
    svc.control.force({ origin: "edge", method: "GET", path: READ, status: 429, code: "instance_unavailable", message: "Waking up", headers });

  it.each([
    [{ "retry-after": "120" }, 60_000],
    [undefined, 15_000],
    [{ "retry-after": "0" }, 1_000],
  ])("after a 429 with %o holds reads for %i ms and lets writes through", async (headers, holdMs) => {
    const { client } = await signedInPage();
    busy(headers);
    await expect(client.request("edge", READ)).rejects.toMatchObject({ status: 429, code: "instance_unavailable" });

    const held = (await client.request("edge", READ).catch((e: unknown) => e)) as AmbrelApiError;
    expect(held).toBeInstanceOf(AmbrelApiError);
    expect(held).toMatchObject({ status: 429, code: "instance_unavailable", message: "Waking up" });
    expect(held.retryAfterMs).toBeGreaterThan(holdMs - 1_000);
    expect(held.retryAfterMs).toBeLessThanOrEqual(holdMs);
    expect(svc.control.count(`GET ${READ}`)).toBe(1);

    await client.request("edge", "/u/ambrel-cloud/files/uploads", { method: "POST", json: { name: "a.txt", size: 1 } });
    expect(svc.control.count("POST /u/ambrel-cloud/files/uploads")).toBe(1);

    client.clearInstanceHold();
    await expect(client.request("edge", READ)).rejects.toMatchObject({ status: 404 });
    expect(svc.control.count(`GET ${READ}`)).toBe(2);
  });

  it("ends when its time has passed, and never holds the account API", async () => {
    const { client } = await signedInPage();
    busy({ "retry-after": "5" });
    await expect(client.request("edge", READ)).rejects.toMatchObject({ status: 429 });
    await expect(client.request("api", "/v1/me")).resolves.toBeTruthy();

    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(Date.now() + 5_001);
    await expect(client.request("edge", READ)).rejects.toMatchObject({ status: 404 });
  });
});

describe("the request pipeline", () => {
  it("sends authorization, the no-wake header and JSON bodies as asked", async () => {
    const log: { method: string; path: string; headers: Headers }[] = [];
    const { client } = await signedInPage({ fetch: recordingFetch(log) });
    log.length = 0;

    await client.request("api", "/v1/me", { noWake: true });
    await client.request("api", "/v1/config", { auth: false });
    const created = await client.request<{ uploadId: string }>("edge", "/u/ambrel-cloud/files/uploads", {
      method: "post",
      json: { name: "n.txt", size: 3 },
    });
    await expect(client.request("edge", `/u/ambrel-cloud/files/uploads/${created.uploadId}`, { method: "DELETE" })).resolves.toBeUndefined();

    const [me, config, upload] = log;
    expect(me?.headers.get("authorization")).toBe(`Bearer ${await client.accessToken()}`);
    expect(me?.headers.get("x-ambrel-no-wake")).toBe("1");
    expect(config?.headers.has("authorization")).toBe(false);
    expect(config?.headers.has("x-ambrel-no-wake")).toBe(false);
    expect(upload?.method).toBe("POST");
    expect(upload?.headers.get("content-type")).toBe("application/json");
  });

  it("sends requests with browser credentials to the account API's own address", async () => {
    const keyring = new Keyring();
    const proxied = page(keyring, { apiUrl: "http://127.0.0.1:9/_api", directApiUrl: svc.apiUrl });
    await expect(proxied.request("api", "/v1/config", { auth: false, credentials: "include" })).resolves.toMatchObject({ edition: "cloud" });
    await expect(proxied.request("api", "/v1/config", { auth: false })).rejects.toThrow();
  });

  it("keeps the stored record in the shape other pages read", async () => {
    const { client, keyring } = await signedInPage();
    const record = JSON.parse(keyring.items.get(STORED_TOKENS) as string);
    expect(Object.keys(record).sort()).toEqual(["accessToken", "deviceId", "expiresAt", "refreshToken"]);
    expect(record.deviceId).toBe(client.deviceId);
    expect(record.expiresAt).toBeGreaterThan(Date.now() + 3_500_000);
  });
});
