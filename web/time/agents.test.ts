import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AgentsStore } from "./agents";
import { held, refused } from "./test/fake-api";

function setUp() {
  const answers: (unknown[] | Error | Promise<unknown[]>)[] = [];
  const list = vi.fn(async () => {
    const next = await (answers.shift() ?? []);
    if (next instanceof Error) throw next;
    return next as unknown[];
  });
  return { store: new AgentsStore({ list }), list, answers };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("the agents list", () => {
  it("loads once, joins a running load, and loads again only when forced", async () => {
    const { store, list, answers } = setUp();
    answers.push([{ id: "g1", name: "Scout" }, { name: "no id" }]);
    await Promise.all([store.load(), store.load(true)]);
    expect(list).toHaveBeenCalledTimes(1);
    expect(store.getState()).toEqual({ agents: [{ id: "g1", name: "Scout" }], loaded: true, error: null });
    await store.load();
    expect(list).toHaveBeenCalledTimes(1);
    await store.load(true);
    expect(list).toHaveBeenCalledTimes(2);
  });

  it("drops an answer made stale by a local change and asks once more", async () => {
    const { store, list, answers } = setUp();
    const first = held<unknown[]>();
    answers.push(first.promise, [{ id: "g1" }, { id: "g2", name: "New" }]);
    const loading = store.load();
    store.upsert({ id: "g2", name: "New" });
    first.resolve([{ id: "g1" }]);
    await loading;
    expect(list).toHaveBeenCalledTimes(2);
    expect(store.getState().agents.map((a) => a.id)).toEqual(["g1", "g2"]);
  });

  it("keeps the agents and says why when a load fails", async () => {
    const { store, answers } = setUp();
    answers.push([{ id: "g1" }], refused(503, "unavailable", "Try later"));
    await store.load();
    await store.load(true);
    expect(store.getState()).toEqual({ agents: [{ id: "g1" }], loaded: true, error: "Try later" });
  });

  it("removes an agent deleted elsewhere at once and reloads after other changes, debounced", async () => {
    const { store, list, answers } = setUp();
    answers.push([{ id: "g1" }, { id: "g2" }]);
    await store.load();
    store.live("agent.changed", { id: "g1", deleted: true });
    expect(store.byId("g1")).toBeUndefined();
    store.live("agent.changed", { id: "g2" });
    await vi.advanceTimersByTimeAsync(150);
    store.live("automation.run", { agentId: "g2" });
    await vi.advanceTimersByTimeAsync(399);
    expect(list).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(list).toHaveBeenCalledTimes(2);
    store.live("automation.run", { id: "a1" });
    await vi.advanceTimersByTimeAsync(1_000);
    expect(list).toHaveBeenCalledTimes(2);
  });
});
