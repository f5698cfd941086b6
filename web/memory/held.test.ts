import { describe, expect, it } from "vitest";
import { ManualClock } from "../core/live/test/clock";
import { HOLD_MS, HeldDeletes, REARM_MS, SEND_AFTER_CLOSE_MS, type HeldFact } from "./held";

function setUp({ busy = () => false, fail = new Set<string>() } = {}) {
  const clock = new ManualClock(0);
  const sent: [string, boolean][] = [];
  const expired: string[] = [];
  const settled: [string, boolean][] = [];
  const held = new HeldDeletes(
    {
      send: (fact: HeldFact, keepalive: boolean) => {
        sent.push([fact.text, keepalive]);
        return fail.has(fact.text) ? Promise.reject(new Error("no")) : Promise.resolve();
      },
      toastsBusy: busy,
      expired: (key) => expired.push(key),
      settled: (key, err) => settled.push([key, err === null]),
    },
    clock,
  );
  return { clock, held, sent, expired, settled };
}

describe("deleted facts held for their undo", () => {
  it("a delete made less than 8 s before leaving is still sent, kept alive, and only once", async () => {
    const { clock, held, sent } = setUp();
    held.hold("a", { path: "p", text: "a" });
    await clock.advance(HOLD_MS - 1);
    held.flush();
    await clock.advance(HOLD_MS * 2);
    expect(sent).toEqual([["a", true]]);
  });

  it("is sent 250 ms after its toast closes, unless undone first", async () => {
    const { clock, held, sent, expired } = setUp();
    held.hold("a", { path: "p", text: "a" });
    held.hold("b", { path: "p", text: "b" });
    expect([...held.get()]).toEqual(["a", "b"]);
    expect(held.undo("b")).toBe(true);
    await clock.advance(HOLD_MS);
    expect(expired).toEqual(["a"]);
    expect(sent).toEqual([]);
    await clock.advance(SEND_AFTER_CLOSE_MS);
    expect(sent).toEqual([["a", false]]);
    expect(held.undo("a")).toBe(false);
    expect([...held.get()]).toEqual(["a"]); // hidden until a tree loaded after it arrived
    held.forget(held.sent());
    expect([...held.get()]).toEqual([]);
  });

  it("waits 400 ms more at a time while a toast is pointed at or focused", async () => {
    let busy = true;
    const { clock, held, sent, expired } = setUp({ busy: () => busy });
    held.hold("a", { path: "p", text: "a" });
    await clock.advance(HOLD_MS + 3 * REARM_MS);
    expect(expired).toEqual([]);
    busy = false;
    await clock.advance(REARM_MS + SEND_AFTER_CLOSE_MS);
    expect(expired).toEqual(["a"]);
    expect(sent).toEqual([["a", false]]);
  });

  it("brings a fact back when its delete fails", async () => {
    const { clock, held, settled } = setUp({ fail: new Set(["a"]) });
    held.hold("a", { path: "p", text: "a" });
    await clock.advance(HOLD_MS + SEND_AFTER_CLOSE_MS);
    expect(settled).toEqual([["a", false]]);
    expect(held.get().size).toBe(0);
  });
});
