// Watch leases against the local service.

import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { watchLoop } from "./leases";
import { ManualClock, liveClient, startLocalService, type RunningService } from "./test/support";

let svc: RunningService;
beforeAll(async () => {
  svc = await startLocalService();
});
afterAll(() => svc.close());
afterEach(() => {
  svc.control.clearForced();
  svc.live.leaseTtlSec = 20;
});

let next = 0;
const WATCH = "/u/ambrel-cloud/swarm/runs/:run/members/:member/watch";
const ids = () => ({ run: `run_${++next}`, member: "m1" });
const logOf = (run: string) => svc.live.leaseLog.filter((l) => l.runId === run).map(({ method, watchId, noWake }) => ({ method, watchId, noWake }));
const leasesOf = (run: string) => [...svc.live.leases.values()].filter((l) => l.runId === run);

describe("a watch lease", () => {
  it("is renewed before it runs out and given back when its view closes", async () => {
    const clock = new ManualClock();
    const client = await liveClient(svc, clock);
    const { run, member } = ids();
    const stop = watchLoop(client, run, member);
    await vi.waitFor(() => expect(leasesOf(run)).toHaveLength(1));
    const watchId = leasesOf(run)[0]?.watchId;
    await vi.waitFor(() => expect(clock.delays()).toEqual([15_000]));

    await clock.advance(15_000);
    await vi.waitFor(() => expect(leasesOf(run)[0]?.renewals).toBe(1));
    stop();
    await vi.waitFor(() => expect(leasesOf(run)).toEqual([]));
    expect(logOf(run)).toEqual([
      { method: "POST", watchId: null, noWake: true },
      { method: "POST", watchId, noWake: true },
      { method: "DELETE", watchId, noWake: true },
    ]);
  });

  it.each([
    [3, 1_000],
    [6, 1_000],
    [30, 25_000],
  ])("with a %i s lifetime is renewed after %i ms", async (ttl, delay) => {
    svc.live.leaseTtlSec = ttl;
    const clock = new ManualClock();
    const client = await liveClient(svc, clock);
    const { run, member } = ids();
    const stop = watchLoop(client, run, member);
    await vi.waitFor(() => expect(clock.delays()).toEqual([delay]));
    stop();
  });

  it("ends for good on 404, without giving anything back", async () => {
    const clock = new ManualClock();
    const client = await liveClient(svc, clock);
    const { run, member } = ids();
    svc.control.force({ method: "POST", path: WATCH, status: 404, code: "not_found" });
    const errors: unknown[] = [];
    const stop = watchLoop(client, run, member, { onError: (e) => errors.push(e) });
    await vi.waitFor(() => expect(errors).toHaveLength(1));
    expect(errors[0]).toMatchObject({ status: 404 });
    expect(clock.delays()).toEqual([]);
    stop();
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(logOf(run)).toEqual([]);
  });

  it("is tried again 15 s after other failures", async () => {
    const clock = new ManualClock();
    const client = await liveClient(svc, clock);
    const { run, member } = ids();
    svc.control.force({ method: "POST", path: WATCH, status: 500, code: "internal" });
    const errors: unknown[] = [];
    const stop = watchLoop(client, run, member, { onError: (e) => errors.push(e) });
    await vi.waitFor(() => expect(clock.delays()).toEqual([15_000]));
    await clock.advance(15_000);
    await vi.waitFor(() => expect(leasesOf(run)).toHaveLength(1));
    expect(errors).toHaveLength(1);
    stop();
  });

  it("waits out a sleeping instance until the live connection reports it running", async () => {
    const clock = new ManualClock();
    const client = await liveClient(svc, clock);
    const conn = client.connect();
    await vi.waitFor(() => expect(client.events.instanceStatus).toBe("running"));
    svc.live.sockets.setInstance("asleep");
    await vi.waitFor(() => expect(client.events.instanceStatus).toBe("asleep"));

    const { run, member } = ids();
    svc.control.force({ method: "POST", path: WATCH, status: 503, code: "asleep", message: "The instance is asleep" });
    const stop = watchLoop(client, run, member);
    await vi.waitFor(() => expect(svc.control.count(`POST ${WATCH}`)).toBeGreaterThan(0));
    await clock.advance(120_000);
    expect(leasesOf(run)).toEqual([]);

    svc.live.sockets.setInstance("running");
    await vi.waitFor(() => expect(leasesOf(run)).toHaveLength(1));
    stop();
    conn.close();
    await vi.waitFor(() => expect(svc.live.sockets.conns.size).toBe(0));
  });

  it("waits 60 s for a sleeping instance when there is no live connection", async () => {
    const clock = new ManualClock();
    const client = await liveClient(svc, clock);
    const { run, member } = ids();
    svc.control.force({ method: "POST", path: WATCH, status: 409, code: "asleep" });
    const stop = watchLoop(client, run, member);
    await vi.waitFor(() => expect(clock.delays()).toEqual([60_000]));
    stop();
  });

  it("without an id is not given back while another watcher of the same helper runs", async () => {
    const client = await liveClient(svc);
    const { run, member } = ids();
    svc.control.force({ method: "POST", path: WATCH, status: 500, code: "internal" });
    const errors: unknown[] = [];
    const stopFirst = watchLoop(client, run, member, { onError: (e) => errors.push(e) });
    await vi.waitFor(() => expect(errors).toHaveLength(1));
    const stopSecond = watchLoop(client, run, member);
    await vi.waitFor(() => expect(leasesOf(run)).toHaveLength(1));
    const watchId = leasesOf(run)[0]?.watchId;

    stopFirst();
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(leasesOf(run)).toHaveLength(1);
    stopSecond();
    await vi.waitFor(() => expect(leasesOf(run)).toEqual([]));
    expect(logOf(run).filter((l) => l.method === "DELETE")).toEqual([{ method: "DELETE", watchId, noWake: true }]);
  });
});
