// The blocks of a long reply that wait: drawn in the reply's order a spare moment's weight at a
// time, a block that left is never drawn, and the reply says whether any still waits.
import { describe, expect, it } from "vitest";
import { Deferral, IDLE_WEIGHT } from "./defer";

function setUp() {
  const moments: (() => void)[] = [];
  const drawn: number[] = [];
  const d = new Deferral((run) => moments.push(run));
  const changes: boolean[] = [];
  d.subscribe(() => changes.push(d.waiting()));
  const el = {} as Element;
  const add = (index: number, weight: number) => d.add(index, el, weight, () => drawn.push(index));
  const spare = () => moments.shift()?.();
  return { d, moments, drawn, changes, add, spare };
}

describe("blocks that wait", () => {
  it("are drawn earliest first, a spare moment's weight at a time, until none waits", () => {
    const { d, moments, drawn, changes, add, spare } = setUp();
    add(7, IDLE_WEIGHT / 4);
    add(3, IDLE_WEIGHT * 2);
    add(5, IDLE_WEIGHT / 2);
    expect([d.waiting(), moments.length, changes]).toEqual([true, 1, [true]]);
    // A heavy block goes alone; the next moment takes what fits.
    spare();
    expect(drawn).toEqual([3]);
    spare();
    expect([drawn, d.waiting(), moments.length, changes]).toEqual([[3, 5, 7], false, 0, [true, false]]);
  });

  it("never draws a block that left, nor anything once the reply left", () => {
    const { d, drawn, add, spare } = setUp();
    const leave = add(1, 10);
    add(2, 10);
    leave();
    spare();
    expect(drawn).toEqual([2]);
    add(4, 10);
    d.close();
    spare();
    expect([drawn, d.waiting()]).toEqual([[2], false]);
  });
});
