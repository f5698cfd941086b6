import { describe, expect, it } from "vitest";
import { Lingering } from "./linger";

describe("Lingering", () => {
  const key = (x: { id: string }) => x.id;

  it("keeps an item that left for the time given, then lets it go", () => {
    const l = new Lingering(key, 3_320);
    const a = { id: "a" };
    const b = { id: "b" };
    expect(l.update([a, b], 0)).toEqual([a, b]);
    expect(l.update([b], 1_000)).toEqual([b, a]);
    expect(l.nextExpiry()).toBe(4_320);
    expect(l.update([b], 4_319)).toEqual([b, a]);
    expect(l.update([b], 4_320)).toEqual([b]);
    expect(l.nextExpiry()).toBeNull();
  });

  it("shows an item that came back once, as it is now, and times each gone item from its own leaving", () => {
    const l = new Lingering(key, 1_000);
    const a1 = { id: "a", v: 1 };
    const a2 = { id: "a", v: 2 };
    const b = { id: "b", v: 1 };
    l.update([a1, b], 0);
    l.update([b], 100);
    expect(l.update([a2, b], 200)).toEqual([a2, b]);
    l.update([], 500);
    expect(l.update([], 1_400)).toEqual([a2, b]);
    expect(l.update([], 1_500)).toEqual([]);
  });
});
