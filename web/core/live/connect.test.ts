// The live connection against the local service's "/v1/connect" socket, on a manual clock.

import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import type { AmbrelClient } from "../client/client";
import type { ConnectOptions, LiveConnection, SocketFrame } from "./connect";
import type { SocketSignals } from "./event-bus";
import { ManualClock, liveClient, startLocalService, type RunningService } from "./test/support";

let svc: RunningService;
beforeAll(async () => {
  svc = await startLocalService();
});
afterAll(() => svc.close());

const open: LiveConnection[] = [];
afterEach(async () => {
  for (const c of open.splice(0)) c.close();
  const sockets = svc.live.sockets;
  sockets.silent = false;
  sockets.instanceStatus = "running";
  svc.control.settings({ tokenLifetimeSec: 3600 });
  await vi.waitFor(() => expect(sockets.conns.size).toBe(0));
});

const ME = "GET /v1/me";
const REFRESH = "POST /v1/auth/refresh";

interface Page {
  clock: ManualClock;
  client: AmbrelClient;
  conn: LiveConnection;
  states: string[];
  reconnects: number[];
  frames: SocketFrame[];
  signals: { [K in keyof SocketSignals]: SocketSignals[K][] };
  /** Frames the service received from this page since it connected. */
  sent(ch: string): unknown[];
}

/** A signed-in page whose live connection is open. */
async function connected(options: ConnectOptions = {}, clock = new ManualClock()): Promise<Page> {
  const client = await liveClient(svc, clock);
  const from = svc.live.sockets.received.length;
  const signals: Page["signals"] = { open: [], closed: [], instance: [] };
  for (const s of ["open", "closed", "instance"] as const) client.events.onSocket(s, (v) => void (signals[s] as unknown[]).push(v));
  const page: Omit<Page, "conn"> = {
    clock,
    client,
    states: [],
    reconnects: [],
    frames: [],
    signals,
    sent: (ch) =>
      svc.live.sockets.received
        .slice(from)
        .map((r) => r.frame)
        .filter((f) => (f as { ch?: unknown }).ch === ch),
  };
  const conn = client.connect({
    onState: (s) => page.states.push(s),
    onReconnect: ({ downMs }) => page.reconnects.push(downMs),
    onFrame: (f) => page.frames.push(f),
    ...options,
  });
  open.push(conn);
  await vi.waitFor(() => expect(page.states.at(-1)).toBe("open"));
  await vi.waitFor(() => expect(page.frames.some((f) => f.kind === "subscribed")).toBe(true));
  return { ...page, conn };
}

describe("opening", () => {
  it("offers the token beside \"bearer\", sends presence and announces the first open", async () => {
    const long = "é".repeat(250);
    let viewing: string | null = long;
    const page = await connected({ viewing: () => viewing, isForeground: () => true });

    expect(svc.live.sockets.handshakes.at(-1)).toEqual({ protocols: ["bearer", await page.client.accessToken()], outcome: "open" });
    expect(page.states).toEqual(["connecting", "open"]);
    expect(page.signals.open).toEqual([{ reconnect: false, downMs: 0 }]);
    expect(page.client.events.connected).toBe(true);
    await vi.waitFor(() => expect(page.client.events.instanceStatus).toBe("running"));

    page.conn.setForeground(false);
    viewing = null;
    page.conn.viewingChanged();
    page.conn.setForeground(null);
    await vi.waitFor(() => expect(page.sent("presence")).toHaveLength(4));
    expect(page.sent("presence").map((f) => (f as { body: unknown }).body)).toEqual([
      { foreground: true, viewing: "é".repeat(200) },
      { foreground: false, viewing: long.slice(0, 200) },
      { foreground: false, viewing: null },
      { foreground: true, viewing: null },
    ]);
  });

  it("leaves `viewing` out for pages that never report it", async () => {
    const page = await connected();
    await vi.waitFor(() => expect(page.sent("presence")).toEqual([{ ch: "presence", kind: "foreground", body: { foreground: true } }]));
  });
});

describe("a silent server", () => {
  it.each([
    [0, 375],
    [0.999_999, 625],
  ])("is left after 40 s and reconnected within the window (random %d: %d ms)", async (random, delay) => {
    const page = await connected();
    page.clock.randomValue = random;
    svc.live.sockets.silent = true;

    await page.clock.advance(20_000);
    await vi.waitFor(() => expect(page.sent("ping")).toEqual([{ ch: "ping", kind: "ping" }]));
    expect(page.states.at(-1)).toBe("open");
    await page.clock.advance(20_000);
    expect(page.states.at(-1)).toBe("closed");
    expect(page.signals.closed).toEqual([{ final: false }]);

    svc.live.sockets.silent = false;
    const closedAt = page.states.length;
    await page.clock.advance(Math.ceil(delay - 0.01) - 1);
    expect(page.states.length).toBe(closedAt);
    await page.clock.advance(1);
    expect(page.states[closedAt]).toBe("connecting");
    await vi.waitFor(() => expect(page.states.at(-1)).toBe("open"));
    // The service's "subscribed" came at once: nobody waited out the 1.5 s.
    await vi.waitFor(() => expect(page.reconnects).toHaveLength(1));
    expect(page.reconnects[0]).toBeCloseTo(delay, 0);
    expect(page.signals.open.at(-1)).toEqual({ reconnect: true, downMs: page.reconnects[0] });
    expect(svc.live.sockets.handshakes.slice(-2).map((h) => h.outcome)).toEqual(["open", "open"]);
  });

  it("announces a reconnect 1.5 s after opening when \"subscribed\" never comes", async () => {
    const page = await connected();
    svc.live.sockets.terminateAll();
    await vi.waitFor(() => expect(page.states.at(-1)).toBe("closed"));
    svc.live.sockets.silent = true;
    page.conn.retryNow();
    await vi.waitFor(() => expect(page.states.at(-1)).toBe("open"));
    await page.clock.advance(1_499);
    expect(page.reconnects).toEqual([]);
    expect(page.signals.open).toHaveLength(1);
    await page.clock.advance(1);
    // No time passed on the page's clock between the drop and the new open.
    expect(page.reconnects).toEqual([0]);
    expect(page.signals.open.at(-1)).toEqual({ reconnect: true, downMs: 0 });
  });
});

describe("close codes", () => {
  it("4004: the tokens are refreshed before the next attempt", async () => {
    const page = await connected();
    const before = await page.client.accessToken();
    svc.control.resetCounters();
    svc.control.expireAccess();
    svc.live.sockets.closeAll(4004, "token expired");
    await vi.waitFor(() => expect(page.states.at(-1)).toBe("closed"));
    await page.clock.advance(500);
    await vi.waitFor(() => expect(page.states.at(-1)).toBe("open"));
    const after = await page.client.accessToken();
    expect(after).not.toBe(before);
    expect(svc.control.count(REFRESH)).toBe(1);
    expect(svc.live.sockets.handshakes.at(-1)).toEqual({ protocols: ["bearer", after], outcome: "open" });
  });

  it("4003: the session is checked, then the page reconnects", async () => {
    const page = await connected();
    svc.control.resetCounters();
    svc.live.sockets.closeAll(4003, "invalid session");
    await vi.waitFor(() => expect(svc.control.count(ME)).toBe(1));
    await vi.waitFor(() => expect(page.clock.delays()).toContain(500));
    await page.clock.advance(500);
    await vi.waitFor(() => expect(page.states.at(-1)).toBe("open"));
    expect(page.client.signedIn).toBe(true);
  });

  it("4003 with a revoked device: the check signs out and the connection ends for good", async () => {
    const page = await connected();
    svc.control.revokeDevice(page.client.deviceId as string);
    svc.live.sockets.closeAll(4003, "invalid session");
    await vi.waitFor(() => expect(page.client.signedIn).toBe(false));
    await vi.waitFor(() => expect(page.signals.closed.at(-1)).toEqual({ final: true }));
    const handshakes = svc.live.sockets.handshakes.length;
    await page.clock.advance(120_000);
    expect(svc.live.sockets.handshakes).toHaveLength(handshakes);
    expect(page.client.events.connected).toBe(false);
    expect(page.client.events.instanceStatus).toBeNull();
  });

  it("a second socket in a row that closes without opening checks the session", async () => {
    const page = await connected();
    svc.control.resetCounters();
    svc.live.sockets.refuse(2);
    svc.live.sockets.terminateAll();
    await vi.waitFor(() => expect(page.states.at(-1)).toBe("closed"));
    await page.clock.advance(500);
    await vi.waitFor(() => expect(page.states.slice(-2)).toEqual(["connecting", "closed"]));
    expect(svc.control.count(ME)).toBe(0);
    await page.clock.advance(1_000);
    await vi.waitFor(() => expect(svc.control.count(ME)).toBe(1));
    await vi.waitFor(() => expect(page.clock.delays()).toContain(2_000));
    await page.clock.advance(2_000);
    await vi.waitFor(() => expect(page.states.at(-1)).toBe("open"));
  });
});

describe("sequence numbers", () => {
  it.each([
    ["10, 12 then 11 within 1.5 s: no gap", [10, 12, 11], [{ at: 1_500, gaps: 0 }]],
    ["10 then 80: a gap at once (69 missing)", [10, 80], [{ at: 0, gaps: 1 }]],
    ["10 then 12 with no 11: a gap after 1.5 s", [10, 12], [{ at: 1_499, gaps: 0 }, { at: 1, gaps: 1 }]],
    ["30,000 then 10,000: numbering restarted, no gap", [30_000, 10_000, 10_001], [{ at: 1_500, gaps: 0 }]],
    ["10, 20 (9 missing) then 80 (59 more): over 64 at once", [10, 20, 80], [{ at: 0, gaps: 1 }]],
  ])("%s", async (_name, seqs, steps) => {
    const page = await connected();
    for (const seq of seqs) svc.live.sockets.publish("device.presence", { deviceId: "d", online: true, at: 1 }, seq);
    await vi.waitFor(() => expect(page.frames.filter((f) => f.ch === "events" && f.kind === "device.presence")).toHaveLength(seqs.length));
    for (const { at, gaps } of steps) {
      await page.clock.advance(at);
      expect(page.reconnects).toHaveLength(gaps);
      expect(page.signals.open.slice(1)).toEqual(Array(gaps).fill({ reconnect: true, downMs: 0 }));
    }
    expect(page.reconnects.every((d) => d === 0)).toBe(true);
  });
});

describe("the event bus", () => {
  it("hands valid bodies to each listener and drops invalid bodies and unreadable frames", async () => {
    const page = await connected();
    const bus = page.client.events;
    const deleted: unknown[] = [];
    bus.on("session.deleted", () => {
      throw new Error("a failing page");
    });
    const off = bus.on("session.deleted", (b) => deleted.push(b));
    expect(bus.listenerCount("session.deleted")).toBe(2);

    svc.live.sockets.publish("session.deleted", { nope: true });
    svc.live.sockets.sendRaw("{not json");
    svc.live.sockets.publish("session.deleted", { sessionId: "s-1" });
    svc.live.sockets.setInstance("sleepy");
    svc.live.sockets.setInstance("asleep");
    await vi.waitFor(() => expect(page.signals.instance.at(-1)).toEqual({ status: "asleep" }));
    expect(deleted).toEqual([{ sessionId: "s-1" }]);
    expect(page.signals.instance.map((s) => s.status)).toEqual(["running", "asleep"]);
    expect(bus.instanceStatus).toBe("asleep");
    expect(page.states.at(-1)).toBe("open");

    off();
    expect(bus.listenerCount("session.deleted")).toBe(1);
  });

  it("forgets the instance status when the last socket closes for good", async () => {
    const page = await connected();
    await vi.waitFor(() => expect(page.client.events.instanceStatus).toBe("running"));
    page.conn.close();
    expect(page.signals.closed).toEqual([{ final: true }]);
    expect(page.client.events.connected).toBe(false);
    expect(page.client.events.instanceStatus).toBeNull();
    expect(page.states.at(-1)).toBe("closed");
    await page.clock.advance(60_000);
    expect(page.states.at(-1)).toBe("closed");
  });
});

describe("token renewal", () => {
  it("sends every new access token in an auth frame", async () => {
    const page = await connected();
    await page.client.refresh();
    const token = await page.client.accessToken();
    await vi.waitFor(() => expect(page.sent("auth")).toEqual([{ ch: "auth", kind: "token", body: { token } }]));
    await vi.waitFor(() => expect([...svc.live.sockets.conns].some((c) => c.token === token)).toBe(true));
  });

  it("refreshes 90 s before the token ends", async () => {
    svc.control.settings({ tokenLifetimeSec: 100 });
    const page = await connected();
    svc.control.resetCounters();
    // 100 s less 90 s, and the few real milliseconds the sign-in took.
    const [first] = page.clock.delays().filter((d) => d >= 10_000 && d < 11_000);
    expect(first).toBeDefined();
    await page.clock.advance((first as number) - 1);
    expect(svc.control.count(REFRESH)).toBe(0);
    await page.clock.advance(1);
    await vi.waitFor(() => expect(page.sent("auth")).toHaveLength(1));
    expect(svc.control.count(REFRESH)).toBe(1);
  });
});
