import { describe, expect, it } from "vitest";
import type { StreamEvent } from "../chat-model";
import { frameBatcher, type FrameClock } from "./batcher";

/** Frames that come only when the test says so. */
function manualFrames(): FrameClock & { tick(): void; waiting(): number } {
  let queue = new Map<number, () => void>();
  let next = 1;
  return {
    request(fn) {
      queue.set(next, fn);
      return next++;
    },
    cancel(h) {
      queue.delete(h as number);
    },
    tick() {
      const due = queue;
      queue = new Map();
      for (const fn of due.values()) fn();
    },
    waiting: () => queue.size,
  };
}

const delta = (d: string): StreamEvent => ({ type: "assistant.delta", raw: { delta: d }, delta: d });
const tool: StreamEvent = { type: "tool.started", raw: { tool_name: "count_words" }, name: "count_words" };

describe("frame batcher", () => {
  it("applies two deltas of one frame as one update", () => {
    const frames = manualFrames();
    const updates: string[][] = [];
    const b = frameBatcher((_row, events) => updates.push(events.map((e) => e.delta ?? e.type)), frames);
    b.push("a1", delta("Hel"));
    b.push("a1", delta("lo"));
    expect(updates).toEqual([]);
    expect(frames.waiting()).toBe(1);
    frames.tick();
    expect(updates).toEqual([["Hel", "lo"]]);
  });

  it("lets waiting text in before any other event, or an event for another row, in stream order", () => {
    const frames = manualFrames();
    const updates: [string, string[]][] = [];
    const b = frameBatcher((row, events) => updates.push([row, events.map((e) => e.delta ?? e.type)]), frames);
    b.push("a1", delta("one"));
    b.push("a1", tool);
    b.push("a1", delta("two"));
    b.push("a2", delta("three"));
    b.flush();
    expect(updates).toEqual([
      ["a1", ["one"]],
      ["a1", ["tool.started"]],
      ["a1", ["two"]],
      ["a2", ["three"]],
    ]);
    expect(frames.waiting()).toBe(0);
  });

  it("drops what waits when disposed", () => {
    const frames = manualFrames();
    const updates: unknown[] = [];
    const b = frameBatcher((_r, e) => updates.push(e), frames);
    b.push("a1", delta("x"));
    b.dispose();
    frames.tick();
    expect(updates).toEqual([]);
  });
});
