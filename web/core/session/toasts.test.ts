import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ToastStore, type ToastOptions, type ToastKind } from "./toasts";

let store: ToastStore;
beforeEach(() => {
  vi.useFakeTimers();
  store = new ToastStore();
});
afterEach(() => {
  store.dispose();
  vi.useRealTimers();
});

const texts = () => store.get().map((t) => t.text);

describe("how long a toast lives", () => {
  const action = { label: "Open", onClick: () => {} };
  it.each<[string, ToastKind, ToastOptions, number]>([
    ["info", "info", {}, 4_000],
    ["success", "success", {}, 4_000],
    ["error", "error", {}, 6_000],
    ["with an action", "info", { action }, 7_000],
    ["an error with an action", "error", { action }, 7_000],
    ["its own time", "error", { ms: 1_500, action }, 1_500],
  ])("%s: fades for its last 200 ms, then goes", (_name, kind, options, ms) => {
    store.show("x", kind, options);
    vi.advanceTimersByTime(ms - 201);
    expect(store.get()[0]?.leaving).toBe(false);
    vi.advanceTimersByTime(1);
    expect(store.get()[0]?.leaving).toBe(true);
    vi.advanceTimersByTime(199);
    expect(store.get()).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(store.get()).toHaveLength(0);
  });
});

describe("which toasts show", () => {
  it("a fourth drops the oldest", () => {
    for (const text of ["a", "b", "c", "d"]) store.show(text);
    expect(texts()).toEqual(["b", "c", "d"]);
  });

  it("one with an action is not pushed out by later ones while others can go", () => {
    const retry = { label: "Try again", onClick: () => {} };
    store.show("Couldn’t save", "error", { ms: 10_000, action: retry });
    for (const text of ["b", "c", "d", "e"]) store.show(text);
    expect(texts()).toEqual(["Couldn’t save", "d", "e"]);
    store.show("undo 1", "info", { action: retry });
    store.show("undo 2", "info", { action: retry });
    store.show("undo 3", "info", { action: retry });
    expect(texts()).toEqual(["undo 1", "undo 2", "undo 3"]);
  });

  it("one with a shown key takes its place without moving, with a fresh time", () => {
    store.show("a");
    store.show("first", "info", { key: "k" });
    store.show("c");
    vi.advanceTimersByTime(3_000);
    const id = store.show("second", "error", { key: "k" });
    expect(texts()).toEqual(["a", "second", "c"]);
    expect(store.get()[1]).toMatchObject({ id, kind: "error", key: "k" });
    vi.advanceTimersByTime(1_001);
    expect(texts()).toEqual(["second"]);
  });

  it("pointing at one holds it; leaving gives it two more seconds", () => {
    const id = store.show("held");
    vi.advanceTimersByTime(3_900);
    expect(store.get()[0]?.leaving).toBe(true);
    store.hold(id);
    expect(store.get()[0]?.leaving).toBe(false);
    vi.advanceTimersByTime(60_000);
    expect(texts()).toEqual(["held"]);
    store.release(id);
    vi.advanceTimersByTime(1_999);
    expect(texts()).toEqual(["held"]);
    vi.advanceTimersByTime(1);
    expect(texts()).toEqual([]);
  });

  it("the pointer leaving a toast that holds the focus does not start its time again", () => {
    const id = store.show("undo me", "info", { action: { label: "Undo", onClick: () => {} } });
    store.hold(id, "focus");
    store.hold(id, "pointer");
    store.release(id, "pointer");
    vi.advanceTimersByTime(60_000);
    expect(texts()).toEqual(["undo me"]);
    store.release(id, "focus");
    vi.advanceTimersByTime(2_000);
    expect(texts()).toEqual([]);
  });

  it("dismissing one leaves the others and their times", () => {
    const a = store.show("a");
    store.show("b");
    store.dismiss(a);
    expect(texts()).toEqual(["b"]);
    vi.advanceTimersByTime(4_000);
    expect(texts()).toEqual([]);
  });
});
