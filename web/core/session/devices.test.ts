import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DevicesStore, localNodeCache, presenceOf, presenceText } from "./devices";
import type { Translator } from "../i18n/translator";

const NOW = Date.parse("2026-12-14T12:00:00Z");

function client(rows: unknown[], nodes: unknown[] | Error = []) {
  return {
    devices: vi.fn(async () => rows),
    nodes: vi.fn(async () => {
      if (nodes instanceof Error) throw nodes;
      return nodes;
    }),
  };
}

const row = (id: string, more: Record<string, unknown> = {}) => ({ id, name: id, platform: "node", os: "linux", online: false, lastSeenAt: null, ...more });

let stores: DevicesStore[] = [];
const make = (c: ReturnType<typeof client>, running = true) => {
  const s = new DevicesStore(c, { userId: "u1", instanceRunning: running, now: () => Date.now() });
  stores.push(s);
  return s;
};
beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW);
});
afterEach(() => {
  for (const s of stores) s.dispose();
  stores = [];
  vi.useRealTimers();
});

describe("the computers", () => {
  it("a paired computer the live list lacks shows offline instead of disappearing", async () => {
    const store = make(client([row("pc-a"), row("pc-b"), row("phone", { platform: "ios" })], [{ id: "pc-a", node_id: "pc-a", name: "A", online: true }]));
    await store.refresh();
    const { computers, source } = store.getState();
    expect(source).toBe("live");
    expect(computers?.map((c) => [c.id, c.online])).toEqual([
      ["pc-a", true],
      ["pc-b", false],
    ]);
    expect(computers?.[1]?.caps).toEqual(["terminal"]);
  });

  it("without a running instance only the account's rows count, and nodes() is not asked", async () => {
    const c = client([row("pc-a", { online: true })]);
    const store = make(c, false);
    await store.refresh();
    expect(c.nodes).not.toHaveBeenCalled();
    expect(store.getState()).toMatchObject({ source: "paired", computers: [{ id: "pc-a", online: false }] });
    expect(store.online("pc-a")).toBe(false);
  });

  it("revoked rows are left out, and a failing instance list is kept as the error", async () => {
    const store = make(client([row("pc-a"), row("pc-r", { revokedAt: "2026-12-01" })], new Error("asleep")));
    await store.refresh();
    expect(store.getState().computers?.map((c) => c.id)).toEqual(["pc-a"]);
    expect(String(store.getState().error)).toContain("asleep");
  });

  it("a removed device is hidden at once, and stays hidden while the service still lists it unrevoked", async () => {
    const rows = [row("pc-a"), row("pc-b")];
    const store = make(client(rows, [{ id: "pc-b", online: true }]));
    await store.refresh();
    store.remove("pc-b");
    expect(store.getState().computers?.map((c) => c.id)).toEqual(["pc-a"]);
    await store.refresh();
    expect(store.getState().computers?.map((c) => c.id)).toEqual(["pc-a"]);
  });

  it("an answer for a user who is no longer signed in is dropped", async () => {
    let answer!: (rows: unknown[]) => void;
    const c = { devices: vi.fn(() => new Promise<unknown[]>((ok) => (answer = ok))), nodes: vi.fn(async () => []) };
    const store = make(c, false);
    const pending = store.refresh();
    store.setUser("u2");
    answer([row("pc-a")]);
    await pending;
    expect(store.getState()).toMatchObject({ userId: "u2", computers: null });
  });

  it("one refresh at a time; one asked for meanwhile runs once afterwards", async () => {
    const c = client([row("pc-a")]);
    const store = make(c, false);
    const first = store.refresh();
    void store.refresh();
    void store.refresh();
    await first;
    await vi.waitFor(() => expect(c.devices).toHaveBeenCalledTimes(2));
  });
});

describe("presence events", () => {
  it("an event older than the last one for the device changes nothing", async () => {
    const store = make(client([row("pc-a")], [{ id: "pc-a", online: false }]));
    await store.refresh();
    expect(store.applyPresence({ deviceId: "pc-a", online: true, at: NOW / 1000 })).toBe(true);
    const version = store.getState().version;
    expect(store.applyPresence({ deviceId: "pc-a", online: false, at: NOW - 5_000 })).toBe(false);
    expect(store.getState().version).toBe(version);
    expect(store.online("pc-a")).toBe(true);
  });

  it("an event seen after the list was loaded wins over the list's flag, until a newer list", async () => {
    const c = client([row("pc-a")], [{ id: "pc-a", online: false }]);
    const store = make(c);
    await store.refresh();
    vi.advanceTimersByTime(10);
    store.applyPresence({ deviceId: "pc-a", online: true, at: NOW });
    expect(store.getState().computers?.[0]?.online).toBe(true);
    // Coming online asks for a fresh list shortly.
    await vi.advanceTimersByTimeAsync(1_200);
    expect(c.nodes).toHaveBeenCalledTimes(2);
    expect(store.getState().computers?.[0]?.online).toBe(false);
  });

  it("malformed events are ignored; seconds and milliseconds are both understood", () => {
    const store = make(client([]));
    expect(store.applyPresence({ deviceId: "", online: true })).toBe(false);
    expect(store.applyPresence({ deviceId: "x", online: "yes" })).toBe(false);
    expect(store.applyPresence({ deviceId: "x", online: true, at: "soon" })).toBe(false);
    expect(store.applyPresence({ deviceId: "x", online: false, at: NOW / 1000 - 60 })).toBe(true);
    expect(store.lastSeen("x")).toBe(NOW - 60_000);
  });
});

describe("presence labels", () => {
  const t = ((key: string, values?: Record<string, unknown>) => (values ? `${key}:${String(values.when)}` : key)) as Translator;
  it.each([
    [{ online: true }, "online"],
    [{ online: true, working: true }, "working"],
    [{ online: false }, "offline"],
    [{ online: false, lastSeen: NOW - 120_000 }, "offline_seen"],
  ])("%j → %s", (input, code) => {
    expect(presenceOf(input).code).toBe(code);
  });

  it("says when an offline device was last seen", () => {
    expect(presenceText(t, presenceOf({ online: false, lastSeen: NOW - 120_000 }), NOW)).toMatch(/^offlineSeen:2 min/);
    expect(presenceText(t, presenceOf({ online: true }), NOW)).toBe("online");
  });
});

describe("the local helper lookup", () => {
  it("asks once at a time, treats a record without nodeId as none, and a failure leaves it unsettled", async () => {
    const lookup = vi.fn().mockRejectedValueOnce(new Error("down")).mockResolvedValueOnce({ nodeId: "", name: "x", os: "" }).mockResolvedValue({ nodeId: "n1", name: "pc", os: "linux" });
    const cache = localNodeCache(lookup);
    expect(cache.has).toBe(true);
    await expect(Promise.all([cache.get(), cache.get()])).rejects.toThrow("down");
    expect(lookup).toHaveBeenCalledTimes(1);
    expect(cache.settled()).toBe(false);
    expect(await cache.get()).toBeNull();
    expect(cache.settled()).toBe(true);
    expect(await cache.get()).toMatchObject({ nodeId: "n1" });
    expect(cache.known()).toMatchObject({ nodeId: "n1" });
    expect(localNodeCache(undefined).has).toBe(false);
  });
});
