import { describe, expect, it } from "vitest";
import { AmbrelApiError } from "../../core/client/errors";
import type { InstanceRecord } from "../../core/session/instance";
import { gateMode, gatePhase, parkReason, queueEstimate, retryWait } from "./logic";

const woke = { wokeAt: "2026-12-01T10:00:00Z", lastActiveAt: "2026-12-14T09:00:00Z" };
const rec = (status: string, more: Partial<InstanceRecord> = woke): InstanceRecord => ({ status, ...more });

describe("gate mode", () => {
  it.each([
    // path, record, mode
    ["/app/files", rec("asleep"), "full"],
    ["/app?s=chat_1", rec("asleep"), "inline"],
    ["/app/?s=chat_1#end", rec("waking"), "inline"],
    ["/app", rec("draining"), "inline"],
    ["/app/settings", rec("waking"), "none"],
    ["/app/settings/school", rec("asleep"), "none"],
    ["/app/learn/print/chat/1", rec("asleep"), "none"],
    ["/app/files", rec("running"), "none"],
    // The chat itself is covered when the instance is made or failed, or never woke.
    ["/app", rec("provisioning"), "full"],
    ["/app", rec("error"), "full"],
    ["/app", rec("asleep", {}), "full"],
    ["/app", rec("asleep", { wokeAt: null, lastActiveAt: "2026-12-14T09:00:00Z" }), "inline"],
    // Deeper paths under the named pages have their own reads; workspaces and unknown pages are covered.
    ["/app/files/report.pdf", rec("asleep"), "none"],
    ["/app/memory/", rec("asleep"), "full"],
    ["/app/w/ws_1", rec("asleep"), "full"],
    ["/app/tasks", rec("asleep"), "full"],
    ["/app/whatever", rec("asleep"), "full"],
    ["/app/connect/browser?code=x", rec("asleep"), "none"],
    ["/app/files", null, "none"],
  ] as const)("%s with %j → %s", (path, instance, mode) => {
    expect(gateMode(path, instance)).toBe(mode);
  });

  it.each([
    [rec("error", { queue: { position: 2 } }), "error"],
    [rec("asleep", { ...woke, queue: { position: 2 } }), "queued"],
    [rec("provisioning"), "creating"],
    [rec("waking", {}), "creating"],
    [rec("waking"), "waking"],
    [rec("asleep"), "waking"],
  ] as const)("phase of %j is %s", (instance, phase) => {
    expect(gatePhase(instance)).toBe(phase);
  });
});

describe("requests turned away", () => {
  const err = (status: number, code: string, retryAfterMs?: number) => new AmbrelApiError({ status, code, message: code, ...(retryAfterMs === undefined ? {} : { retryAfterMs }) });

  it.each([
    [err(429, "instance_unavailable"), "queued"],
    [err(503, "instance_unavailable"), "waking"],
    [err(409, "instance_asleep"), "waking"],
    [err(429, "rate_limited"), null],
    [new TypeError("Failed to fetch"), null],
  ])("%s parks as %s", (error, reason) => {
    expect(parkReason(error)).toBe(reason);
  });

  it("waits the longer of the service's delay (to 15 s) and the park delay (to 5 s)", () => {
    expect([0, 1, 2, 5].map((n) => retryWait(err(503, "instance_unavailable"), n))).toEqual([3_000, 5_000, 5_000, 5_000]);
    expect(retryWait(err(429, "instance_unavailable", 12_000), 0)).toBe(12_000);
    expect(retryWait(err(429, "instance_unavailable", 60_000), 2)).toBe(15_000);
    expect(retryWait(err(429, "instance_unavailable", 1_000), 0)).toBe(3_000);
  });
});

describe("queue estimate", () => {
  it.each([
    [undefined, { kind: "unknown" }],
    [Number.NaN, { kind: "unknown" }],
    [59, { kind: "moment" }],
    [60, { kind: "minutes", minutes: 1 }],
    [61, { kind: "minutes", minutes: 2 }],
  ])("%s s → %j", (eta, estimate) => {
    expect(queueEstimate(eta)).toEqual(estimate);
  });
});
