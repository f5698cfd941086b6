import { describe, expect, it } from "vitest";
import { KEY_DIGITS, keyBetween, temporaryId } from "./keys";
import { seeded } from "../test/random";

describe("keyBetween", () => {
  it.each([
    [null, null, "i"],
    [null, "i", "9"],
    ["i", null, "r"],
    ["a", "b", "ai"],
    ["a", "c", "b"],
    ["ai", "b", "ar"],
    ["a", "ai", "a9"],
    ["z", null, "zi"],
    [null, "1", "0i"],
    [null, "01", "00i"],
    ["b", "b1", "b0i"],
    ["az", "b", "azi"],
    ["y", "z1", "z"],
  ])("between %s and %s is %s", (a, b, want) => {
    expect(keyBetween(a, b)).toBe(want);
  });

  it("refuses neighbours out of order", () => {
    expect(() => keyBetween("b", "a")).toThrow("keyBetween: a must sort before b");
  });

  it("places a row between any two neighbours of a list with ties: after the lower one, and before the upper one when they differ", () => {
    const random = seeded(81);
    const keys: string[] = [];
    for (let i = 0; i < 3_000; i++) {
      const at = Math.floor(random() * (keys.length + 1));
      const a = at > 0 ? (keys[at - 1] as string) : null;
      const b = at < keys.length ? (keys[at] as string) : null;
      const k = keyBetween(a, b);
      if ((a !== null && !(k > a)) || (b !== null && a !== b && !(k < b))) throw new Error(`keyBetween(${a}, ${b}) = ${k}`);
      // Now and then a second device adds with the very key the first one got.
      keys.push(k, ...(random() < 0.2 ? [k] : []));
      keys.sort();
    }
    expect(new Set(keys).size).toBeLessThan(keys.length);
  });

  it("always lands strictly between, never ends in 0 and is only as long as it must be", () => {
    const random = seeded(80);
    const keys: string[] = [];
    for (let i = 0; i < 3_000; i++) {
      // Neighbours of a sorted list, with the open ends now and then.
      const at = Math.floor(random() * (keys.length + 1));
      const a = at > 0 ? (keys[at - 1] as string) : null;
      const b = at < keys.length ? (keys[at] as string) : null;
      const k = keyBetween(a, b);
      if ((a !== null && !(a < k)) || (b !== null && !(k < b)) || k.endsWith("0") || [...k].some((c) => !KEY_DIGITS.includes(c))) {
        throw new Error(`keyBetween(${a}, ${b}) = ${k}`);
      }
      expect(k.length).toBeLessThanOrEqual(Math.max(a?.length ?? 0, b?.length ?? 0) + 1);
      keys.splice(at, 0, k);
    }
  });

  it("reports how keys grow over 10,000 inserts", () => {
    const front: string[] = [];
    let first: string | null = null;
    for (let i = 0; i < 10_000; i++) front.push((first = keyBetween(null, first)));
    const random = seeded(7);
    const sorted: string[] = [];
    for (let i = 0; i < 10_000; i++) {
      const at = Math.floor(random() * (sorted.length + 1));
      sorted.splice(at, 0, keyBetween(sorted[at - 1] ?? null, sorted[at] ?? null));
    }
    const after: string[] = [];
    let last: string | null = null;
    for (let i = 0; i < 10_000; i++) after.push((last = keyBetween(last, null)));
    const longest = (list: string[]) => Math.max(...list.map((k) => k.length));
    console.info(
      `key growth over 10,000 inserts: always first ${longest(front)} characters, always last ${longest(after)}, at random places ${longest(sorted)}`,
    );
    expect(new Set(sorted).size).toBe(10_000);
    expect([...sorted].sort()).toEqual(sorted);
  });
});

describe("temporary ids", () => {
  it("carry the prefix and differ within one millisecond", () => {
    const a = temporaryId("tmp", 1_700_000_000_000);
    const b = temporaryId("tmp", 1_700_000_000_000);
    expect(a).toMatch(/^tmp_[0-9a-z]+$/);
    expect(temporaryId("todo")).toMatch(/^todo_/);
    expect(a).not.toBe(b);
  });
});
