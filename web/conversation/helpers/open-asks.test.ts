// The open-asks store against the local service: its list of open helper questions, read through
// the platform client, and the live connection's events, on a manual clock.

import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { AmbrelClient, SwarmAsk } from "../../core/client";
import type { LiveConnection } from "../../core/live";
import { ManualClock, liveClient, startLocalService, type RunningService } from "../../core/live/test/support";
import { createOpenAsksStore, openAsksStore, SwarmAskRegistry, type OpenAsksStore } from "./open-asks";

let svc: RunningService;
beforeAll(async () => {
  svc = await startLocalService();
});
afterAll(() => svc.close());

const ask = (request_id: string, session_id: string, extra: Record<string, unknown> = {}) => ({ request_id, session_id, kind: "question", ...extra });

async function control(action: string, body: unknown): Promise<Record<string, unknown>> {
  const res = await fetch(`${svc.controlUrl}/${action}`, {
    method: "POST",
    headers: { "x-control-token": svc.controlToken, "content-type": "application/json" },
    body: JSON.stringify(body),
  });
  return (await res.json()) as Record<string, unknown>;
}
const reads = async () => (await control("asks", {})).reads as number;

interface Page {
  clock: ManualClock;
  client: AmbrelClient;
  conn: LiveConnection;
  store: OpenAsksStore;
  pageEvents: EventTarget;
  seeds: SwarmAsk[][];
  /** Subscribes a view; answers its unsubscribe. */
  view(): () => void;
  /** The open questions as "chat:request" pairs. */
  shown(): string[];
  /** Waits, moving the clock on, until the check passes. */
  until(check: () => void | Promise<void>, stepMs?: number): Promise<void>;
}

const pages: Page[] = [];
// The machine may be busy: network steps get time, while the clock of the store stays manual.
const WAIT = { timeout: 10_000, interval: 20 };

async function page(): Promise<Page> {
  const clock = new ManualClock();
  const client = await liveClient(svc, clock);
  const states: string[] = [];
  const conn = client.connect({ onState: (s) => states.push(s) });
  await vi.waitFor(() => expect(states.at(-1)).toBe("open"), WAIT);
  const pageEvents = new EventTarget();
  const store = createOpenAsksStore(client, { pageEvents });
  const seeds: SwarmAsk[][] = [];
  store.onSeed((asks) => seeds.push(asks));
  const p: Page = {
    clock,
    client,
    conn,
    store,
    pageEvents,
    seeds,
    view: () => store.subscribe(() => {}),
    shown: () => [...store.getSnapshot()].flatMap(([chat, asks]) => asks.map((a) => `${chat}:${a.request_id}`)).sort(),
    until: (check, stepMs = 0) =>
      vi.waitFor(async () => {
        await clock.advance(stepMs);
        await check();
      }, WAIT),
  };
  pages.push(p);
  return p;
}

beforeEach(async () => {
  await control("asks", { reset: true });
  await control("swarm", { reset: true });
  svc.control.resetCounters();
});
afterEach(async () => {
  for (const p of pages.splice(0)) {
    p.conn.close();
    p.client.dispose();
  }
  svc.live.sockets.instanceStatus = "running";
  await vi.waitFor(() => expect(svc.live.sockets.conns.size).toBe(0), WAIT);
});

describe("open asks", { timeout: 30_000 }, () => {
  it("reads the list for the first view, follows live questions and answers, and stops with the last view", async () => {
    await control("asks", { asks: [ask("q1", "s1"), ask("q2", "s2"), { request_id: "q0", kind: "question" }] });
    const p = await page();
    const leave = p.view();
    const second = p.view();
    await p.until(() => expect(p.shown()).toEqual(["s1:q1", "s2:q2"]));
    expect(p.seeds.map((s) => s.map((a) => a.request_id))).toEqual([["q1", "q2"]]);

    await control("asks", { add: ask("q3", "s1", { member_id: "m_7" }) });
    await p.until(() => expect(p.shown()).toEqual(["s1:q1", "s1:q3", "s2:q2"]));
    expect(p.store.getSnapshot().get("s1")?.[1]).toMatchObject({ request_id: "q3", session_id: "s1", member_id: "m_7" });

    await control("asks", { settle: { requestId: "q1", outcome: "answered" } });
    await p.until(() => expect(p.shown()).toEqual(["s1:q3", "s2:q2"]));

    // A read that still lists a settled question does not bring it back.
    await control("asks", { asks: [ask("q1", "s1"), ask("q3", "s1")] });
    svc.live.sockets.publish("session.activity", activity("s1", "waiting_for_approval"));
    await p.until(() => expect(p.shown()).toEqual(["s1:q3"]));

    leave();
    expect(p.shown()).toEqual(["s1:q3"]);
    second();
    const before = await reads();
    await control("asks", { add: ask("q4", "s4") });
    svc.live.sockets.publish("session.activity", activity("s4", "waiting_for_approval"));
    await p.clock.advance(100);
    await new Promise((resolve) => setTimeout(resolve, 100));
    expect(p.shown()).toEqual(["s1:q3"]);
    expect(await reads()).toBe(before);
  });

  it("reads again when a chat starts waiting or working, when the instance starts running, and on reconnecting", async () => {
    const p = await page();
    p.view();
    await p.until(async () => expect(await reads()).toBe(1));
    const seen = async (n: number) => p.until(async () => expect(await reads()).toBe(n));

    const steps: [string, string, number][] = [
      ["s1", "running", 2],
      ["s1", "running", 2],
      ["s1", "waiting_for_approval", 3],
      ["s1", "running", 3],
      ["s1", "completed", 3],
      ["s1", "running", 4],
      ["s2", "idle", 4],
    ];
    for (const [chat, state, want] of steps) {
      svc.live.sockets.publish("session.activity", activity(chat, state));
      await seen(want);
    }

    svc.live.sockets.setInstance("running");
    svc.live.sockets.setInstance("asleep");
    await seen(4);
    svc.live.sockets.setInstance("running");
    await seen(5);

    await control("asks", { asks: [ask("q5", "s5")] });
    svc.live.sockets.closeAll(1012);
    await p.until(() => expect(p.shown()).toEqual(["s5:q5"]), 1_000);
    expect(await reads()).toBe(6);
  });

  it("makes a read asked for during another one after it, and keeps questions that came meanwhile", async () => {
    const p = await page();
    p.view();
    await p.until(async () => expect(await reads()).toBe(1));
    await control("asks", { delayMs: 300, asks: [ask("q1", "s1")] });
    svc.live.sockets.publish("session.activity", activity("s1", "waiting_for_approval"));
    await p.until(async () => expect(await reads()).toBe(2));
    // While that read is held back: more reasons to read, and a new question.
    svc.live.sockets.publish("session.activity", activity("s2", "waiting_for_approval"));
    svc.live.sockets.publish("session.activity", activity("s3", "running"));
    await control("asks", { add: ask("q2", "s2") });
    // The held-back answer does not list q2, yet q2 stays.
    await p.until(() => expect(p.seeds).toHaveLength(2));
    expect(p.seeds[1]?.map((a) => a.request_id)).toEqual(["q1"]);
    expect(p.shown()).toEqual(["s1:q1", "s2:q2"]);
    await p.until(() => expect(p.seeds).toHaveLength(3));
    expect(await reads()).toBe(3);
    expect(p.shown()).toEqual(["s1:q1", "s2:q2"]);
  });

  it("changes nothing when the instance sleeps or the read fails", async () => {
    await control("asks", { asks: [ask("q1", "s1")] });
    const p = await page();
    p.view();
    await p.until(() => expect(p.shown()).toEqual(["s1:q1"]));
    await control("asks", { asks: [] });
    await control("swarm", { asleep: true });
    svc.live.sockets.publish("session.activity", activity("s1", "waiting_for_approval"));
    await p.until(async () => expect(await reads()).toBe(2));
    svc.control.force({ method: "GET", path: "/u/ambrel-cloud/swarm/asks", origin: "edge", status: 500, code: "internal", message: "down" });
    svc.live.sockets.publish("session.activity", activity("s2", "waiting_for_approval"));
    await p.until(() => expect(svc.control.counters()["GET /u/ambrel-cloud/swarm/asks"]).toBe(3));
    await p.clock.advance(0);
    expect(p.shown()).toEqual(["s1:q1"]);
    expect(p.seeds).toHaveLength(1);
    expect((await control("swarm", {})).wakes).toBe(0);
  });

  it("leaving the page drops the read under way and reads again later; coming back from the page cache reads at once", async () => {
    const p = await page();
    p.view();
    await p.until(async () => expect(await reads()).toBe(1));
    await control("asks", { delayMs: 500, asks: [ask("q1", "s1")] });
    svc.live.sockets.publish("session.activity", activity("s1", "waiting_for_approval"));
    await p.until(async () => expect(await reads()).toBe(2));
    p.pageEvents.dispatchEvent(new Event("beforeunload"));
    // Past the held-back answer: the dropped read shows nothing.
    await new Promise((resolve) => setTimeout(resolve, 700));
    expect(p.shown()).toEqual([]);
    expect(p.seeds).toHaveLength(1);

    await p.clock.advance(1_499);
    expect(await reads()).toBe(2);
    await p.until(() => expect(p.shown()).toEqual(["s1:q1"]), 1);
    expect(await reads()).toBe(3);

    await control("asks", { delayMs: 0, asks: [ask("q2", "s2")] });
    p.pageEvents.dispatchEvent(new Event("pagehide"));
    p.pageEvents.dispatchEvent(Object.assign(new Event("pageshow"), { persisted: false }));
    await p.clock.advance(10);
    expect(await reads()).toBe(3);
    p.pageEvents.dispatchEvent(Object.assign(new Event("pageshow"), { persisted: true }));
    await p.until(() => expect(p.shown()).toEqual(["s2:q2"]));
    await p.clock.advance(3_000);
    expect(await reads()).toBe(4);
  });

  it("is one store per client", async () => {
    const p = await page();
    expect(openAsksStore(p.client)).toBe(openAsksStore(p.client));
  });
});

describe("SwarmAskRegistry", () => {
  it("forgets only the oldest settled ids beyond 500", () => {
    const r = new SwarmAskRegistry();
    const a = (id: string, chat = "c") => ({ request_id: id, session_id: chat, path: [] });
    for (let i = 0; i < 501; i++) r.settle("c", `old${i}`);
    r.seed([a("old0"), a("old1"), a("new", "d")]);
    expect(r.asksOf("c").map((x) => x.request_id)).toEqual(["old0"]);
    expect(r.asksOf("d").map((x) => x.request_id)).toEqual(["new"]);
    expect(r.size).toBe(2);
    r.add("c", "old500", a("old500"));
    expect(r.size).toBe(2);
  });
});

function activity(sessionId: string, runState: string) {
  return {
    sessionId,
    runId: "r1",
    runState,
    lastSeq: 1,
    title: null,
    origin: { kind: "cloud", deviceId: null, name: "Quarn cloud", os: null },
    lastActive: 1,
    devices: [],
  };
}
