import { describe, expect, it, vi } from "vitest";
import { ManualClock } from "../../core/live/test/clock";
import { AmbrelApiError } from "../../core/client/errors";
import type { TranscriptPage } from "../../core/schemas/swarm-transcript";
import { MemberTranscript, steerHelper, TRANSCRIPT_FAILED, TRANSCRIPT_GONE } from "./member";

const row = (id: number) => ({ id, role: "assistant", content: `m${id}`, timestamp: null });
const page = (ids: number[], cursor: string | null): TranscriptPage => ({ messages: ids.map(row), cursor, status: null });
const apiError = (status: number, code = "x") => new AmbrelApiError({ status, code, message: code });

function setup(answers: (TranscriptPage | Error)[]) {
  const clock = new ManualClock(1_800_000_000_000);
  const read = vi.fn(async (_r: string, _m: string, _o: { after?: string | null }) => {
    const next = answers.shift() ?? page([], null);
    if (next instanceof Error) throw next;
    return next;
  });
  const owner = {};
  return { clock, read, owner, open: (member = "m1") => new MemberTranscript(owner, read, "run_1", member, clock) };
}

describe("a member's transcript", () => {
  it("appends by id after the cursor, re-reads every 2.5 s while working, and not after the finish", async () => {
    const t = setup([page([1, 2], "c2"), page([2, 3], "c3"), page([4], "c4")]);
    const m = t.open();
    await m.load();
    m.setActivity({ working: true, liveTextAt: null });
    await t.clock.advance(2_500);
    expect(t.read.mock.calls.map((c) => c[2].after)).toEqual([null, "c2"]);
    expect(m.getView().rows.map((r) => r.id)).toEqual([1, 2, 3]);
    m.setActivity({ working: false, liveTextAt: null });
    await t.clock.advance(10_000);
    expect(t.read).toHaveBeenCalledTimes(3);
    expect(m.getView().rows.map((r) => r.id)).toEqual([1, 2, 3, 4]);
  });

  it("skips a re-read while live text is fresh", async () => {
    const t = setup([page([1], "c1")]);
    const m = t.open();
    m.setActivity({ working: true, liveTextAt: t.clock.now() });
    await t.clock.advance(4_999);
    expect(t.read).not.toHaveBeenCalled();
    await t.clock.advance(1);
    expect(t.read).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["a 404", [apiError(404)], TRANSCRIPT_GONE],
    ["another failure with nothing loaded", [new Error("boom")], TRANSCRIPT_FAILED],
    ["another failure after rows loaded", [page([1], "c1"), new Error("boom")], null],
  ] as [string, (TranscriptPage | Error)[], string | null][])("shows %s", async (_, answers, want) => {
    const t = setup(answers);
    const m = t.open();
    for (let i = 0; i < answers.length; i++) await m.load();
    expect(m.getView().error).toBe(want);
  });

  it("pauses on asleep until resumed, and opens from the cache of the last 10 members", async () => {
    const t = setup([apiError(503, "asleep"), page([1], "c1")]);
    const m = t.open();
    m.setActivity({ working: true, liveTextAt: null });
    await m.load();
    await t.clock.advance(5_000);
    expect(t.read).toHaveBeenCalledTimes(1);
    m.resume();
    await t.clock.advance(0);
    expect(m.getView().rows).toHaveLength(1);
    m.close();
    expect(t.open().getView()).toMatchObject({ loading: false, cursor: "c1" });
    for (let i = 0; i < 10; i++) await t.open(`x${i}`).load();
    expect(t.open().getView().loading).toBe(true);
  });
});

describe("steering a member", () => {
  it.each([
    [async () => ({ delivered: true }), false, { ok: true, note: "Delivered" }],
    [async () => ({ delivered: false }), false, { ok: true, note: "It will see this on its next step" }],
    [async () => Promise.reject(apiError(409)), false, { finished: true, note: "This helper already finished." }],
    [async () => Promise.reject(apiError(409)), true, { finished: true, note: "This helper was stopped." }],
  ])("%#", async (steer, stopped, want) => expect(await steerHelper(steer, stopped)).toMatchObject(want));

  it("passes other failures on", async () => {
    await expect(steerHelper(async () => Promise.reject(apiError(500)), false)).rejects.toThrow();
  });
});
