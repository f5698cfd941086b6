import { describe, expect, it } from "vitest";
import { CanvasCache, JobQueue, ScrollPace, clampZoom, jobOrder, layoutPages, pageWidth, sharpRatio, visiblePages } from "./layout";
import { loadPosition, savePosition, forgetPositionsInMemory } from "./position";

describe("page layout", () => {
  it("fits pages to the view up to 960 px, never under 120 px, and takes the first page's shape for unknown ones", () => {
    expect(pageWidth(1100, 1)).toBe(960);
    expect(pageWidth(500, 1)).toBe(468);
    expect(pageWidth(100, 1)).toBe(120);
    expect(pageWidth(500, 2)).toBe(936);
    const l = layoutPages(3, new Map([[1, { width: 600, height: 300 }], [2, { width: 300, height: 300 }]]), 632, 1);
    expect(l.tops).toEqual([16, 16 + 300 + 12, 16 + 300 + 12 + 600 + 12]);
    expect(l.heights).toEqual([300, 600, 300]);
    expect(l.total).toBe(16 + 300 + 12 + 600 + 12 + 300 + 16);
  });

  it("mounts pages within 1.5 view heights, picks the most visible as current and draws visible pages first", () => {
    // 100 pages 200 px high (a 632 px view: width 600, square pages scaled to 200 by a 3:1 shape).
    const l = layoutPages(100, new Map([[1, { width: 600, height: 200 }]]), 632, 1);
    const v = visiblePages(l, l.tops[9]! + 150, 400);
    expect(v.first).toBe(10);
    expect(v.current).toBe(11);
    expect(v.last).toBe(12);
    expect(v.mountFrom).toBeGreaterThanOrEqual(7);
    expect(v.mountTo).toBeLessThanOrEqual(16);
    expect(jobOrder(v, 100)).toEqual([11, 10, 12, 9, 13, 8, 14]);
  });
});

describe("sharp canvases", () => {
  it("limit one canvas's pixels, lower on touch devices", () => {
    expect(sharpRatio(2000, 2500, 2, false)).toBeCloseTo(Math.sqrt(12_000_000 / (2000 * 2500)));
    expect(sharpRatio(400, 500, 2, false)).toBe(2);
    expect(sharpRatio(400, 500, 3, false)).toBe(2);
    expect(sharpRatio(1600, 2000, 2, true) ** 2 * 1600 * 2000).toBeCloseTo(8_000_000);
  });

  it("are let go least recently used first over the budget, and all of another width", () => {
    const released: number[] = [];
    const cache = new CanvasCache<string>(100, (page) => released.push(page));
    cache.put(1, 500, "a", 40);
    cache.put(2, 500, "b", 40);
    cache.get(1, 500);
    expect(cache.put(3, 500, "c", 40)).toEqual([2]);
    expect(cache.pixels).toBe(80);
    expect(cache.get(2, 500)).toBeNull();
    expect(cache.get(1, 600)).toBeNull();
    expect(cache.keepWidth(600)).toEqual([1, 3]);
    expect(cache.pixels).toBe(0);
    expect(released).toEqual([2, 1, 3]);
  });
});

describe("zoom", () => {
  it.each([
    [1.04, 1],
    [0.95, 1],
    [1.07, 1.07],
    [0.2, 0.5],
    [9, 4],
    [1.234, 1.23],
    [Number.NaN, 1],
  ])("%s becomes %s", (z, want) => expect(clampZoom(z)).toBe(want));
});

describe("drawing jobs", () => {
  it("run two at a time, in the planned order, and a new plan replaces what waits", async () => {
    const queue = new JobQueue(2);
    const started: number[] = [];
    const finish = new Map<number, () => void>();
    const job = (key: number) => ({ key, run: () => new Promise<void>((done) => (started.push(key), finish.set(key, done))) });
    queue.plan([job(1), job(2), job(3), job(4)]);
    expect(started).toEqual([1, 2]);
    queue.plan([job(9), job(2), job(8)]);
    finish.get(1)!();
    await Promise.resolve();
    await Promise.resolve();
    expect(started).toEqual([1, 2, 9]);
    expect(queue.peak).toBe(2);
  });

  it("pause while scrolling faster than 2 px/ms until 120 ms of rest", () => {
    const pace = new ScrollPace();
    expect(pace.note(0, 0)).toBe(false);
    expect(pace.note(30, 20)).toBe(false);
    expect(pace.note(130, 40)).toBe(true);
    expect(pace.held(159)).toBe(true);
    expect(pace.held(161)).toBe(false);
  });
});

describe("the position kept per file", () => {
  it("survives in storage, forgetting the oldest of more than 60 files", () => {
    const data = new Map<string, string>();
    const storage = { getItem: (k: string) => data.get(k) ?? null, setItem: (k: string, v: string) => void data.set(k, v), removeItem: (k: string) => void data.delete(k) };
    Object.defineProperty(globalThis, "localStorage", { value: storage, configurable: true });
    try {
      for (let i = 0; i < 61; i++) savePosition(`f${i}`, { page: i + 1, frac: 0.5, zoom: 1.25 });
      forgetPositionsInMemory();
      expect(loadPosition("f0")).toBeNull();
      expect(loadPosition("f60")).toEqual({ page: 61, frac: 0.5, zoom: 1.25 });
      expect(JSON.parse(data.get("quarn.pdfpos.index")!)).toHaveLength(60);
      data.set("quarn.pdfpos.bad", '{"page":0}');
      expect(loadPosition("bad")).toBeNull();
    } finally {
      delete (globalThis as { localStorage?: unknown }).localStorage;
    }
  });
});
