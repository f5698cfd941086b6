import { describe, expect, it } from "vitest";
import { STEER_KEY, alreadyAnswered, editSteer, holdQueued, loadSteers, newSteer, nextQueued, reconcileAtRunEnd, saveSteers, steerCaption, type SteerItem } from "./steer-queue";

function memoryStore(): Storage {
  const m = new Map<string, string>();
  return { getItem: (k) => m.get(k) ?? null, setItem: (k, v) => void m.set(k, v), removeItem: (k) => void m.delete(k) } as Storage;
}

const item = (over: Partial<SteerItem>): SteerItem => ({ id: "st1", sessionId: "s1", text: "hi", sentAt: 1, state: "queued", ...over });

describe("steer queue", () => {
  it("keeps only queued and held items over a reload, and drops broken ones when read", () => {
    const store = memoryStore();
    saveSteers(store, [item({ id: "a" }), item({ id: "b", state: "sending" }), item({ id: "c", state: "held" }), item({ id: "d", state: "delivered" })]);
    expect(loadSteers(store).map((i) => [i.id, i.state, i.restored])).toEqual([["a", "queued", true], ["c", "held", true]]);
    store.setItem(STEER_KEY, JSON.stringify([{ id: "x", sessionId: "s", text: "  " }, { sessionId: "s", text: "t" }, { id: "y", sessionId: "s", text: " ok " }, 3]));
    expect(loadSteers(store).map((i) => i.text)).toEqual(["ok"]);
    store.setItem(STEER_KEY, "{not json");
    expect(loadSteers(store)).toEqual([]);
    saveSteers(store, []);
    expect(store.getItem(STEER_KEY)).toBeNull();
  });

  it("makes ids from the time and a counter, and trims the text", () => {
    const a = newSteer("s1", "  go on  ", 1000, false);
    const b = newSteer("s1", "now", 1000, true);
    expect(a.id).toMatch(/^st[0-9a-z]+$/);
    expect(a.id).not.toBe(b.id);
    expect([a.text, a.state, b.state, b.now]).toEqual(["go on", "queued", "sending", true]);
  });

  it("holds the chat's queued items on stop and removes an item edited to nothing", () => {
    const items = [item({ id: "a" }), item({ id: "b", sessionId: "s2" }), item({ id: "c", state: "delivered" })];
    const { items: held, held: texts } = holdQueued(items, "s1");
    expect(held.map((i) => i.state)).toEqual(["held", "queued", "delivered"]);
    expect(texts).toEqual(["hi"]);
    expect(editSteer(items, "a", "  ").map((i) => i.id)).toEqual(["b", "c"]);
    expect(editSteer(items, "a", " new ")[0]!.text).toBe("new");
  });

  it("reconciles the chat's items with the steer text a run ended without reading", () => {
    const items = [
      item({ id: "sending", text: "one", state: "sending" }),
      item({ id: "read", text: "two", state: "delivered" }),
      item({ id: "unread", text: "three", state: "delivered" }),
      item({ id: "held", text: "four", state: "held" }),
      item({ id: "first", text: "five", now: true }),
      item({ id: "other", sessionId: "s2" }),
    ];
    const out = reconcileAtRunEnd(items, "s1", "three\nsomething else");
    expect(out.map((i) => [i.id, i.state, Boolean(i.taken)])).toEqual([
      ["other", "queued", false],
      ["first", "queued", false],
      ["sending", "queued", false],
      ["read", "queued", true],
      ["unread", "queued", false],
      ["held", "held", false],
    ]);
    expect(nextQueued(out, "s1")!.id).toBe("first");
    expect(nextQueued([item({ id: "x", state: "held" })], "s1")).toBeNull();
  });

  it("captions each state", () => {
    expect(
      [
        steerCaption(item({ state: "sending" }), false),
        steerCaption(item({}), true),
        steerCaption(item({ state: "delivered" }), false),
        steerCaption(item({ state: "held" }), false),
        steerCaption(item({ now: true }), false),
        steerCaption(item({}), false),
      ],
    ).toEqual(["steerSending", "steerWaitingOk", "steerDelivered", "steerHeld", "steerNext", "steerQueued"]);
  });

  it("counts a text as answered only when a real answer follows it", () => {
    const q = { role: "user", content: "check the plan" };
    expect(alreadyAnswered([q, { role: "assistant", content: "Done." }], "check the plan")).toBe(true);
    expect(alreadyAnswered([q, { role: "assistant", content: "Operation interrupted: stopped" }], "check the plan")).toBe(false);
    expect(alreadyAnswered([q], "check the plan")).toBe(false);
    expect(alreadyAnswered([{ role: "assistant", content: "Hi" }, { role: "user", content: "other" }], "check the plan")).toBe(false);
  });
});
