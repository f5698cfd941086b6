import { describe, expect, it, vi } from "vitest";
import fc from "fast-check";
import type { CaptureItem } from "../edu-api";
import { AUTO_FINISH_MS, CaptureFinisher, captureFileName, captureItemsToFiles, countdown, emptySheet, mergeCaptureEvent, mergeCaptureItems, mergeCapturePoll, shortCaptureLink, type Clock, type SheetState } from "./logic";

const item = (ord: number, id = `i${ord}`, createdAt = `2026-01-01T00:00:0${ord % 10}Z`): CaptureItem => ({ id, blob: `capture/s/${ord}.png`, ord, createdAt });
const open = (items: CaptureItem[] = [], more: Partial<SheetState> = {}): SheetState => ({ ...emptySheet(0), session: { id: "s", url: "http://h/c/t", expiresMs: 60_000 }, items, ...more });

describe("what the sheet shows", () => {
  it.each([
    [61_001, "1:02"],
    [60_000, "1:00"],
    [999, "0:01"],
    [0, "0:00"],
    [-5_000, "0:00"],
  ])("countdown(%d) is %s", (ms, text) => expect(countdown(ms)).toBe(text));

  it.each([
    ["https://svc.example:8443/c/abcdefghijklmnopqrst", "svc.example:8443/c/abcdefgh…qrst"],
    ["http://svc/c/abcdefghijklmn", "svc/c/abcdefghijklmn"],
    ["not an address", "not an address"],
  ])("shortCaptureLink(%s) is %s", (url, text) => expect(shortCaptureLink(url)).toBe(text));

  it.each([
    [0, "image/png", "Photo 1.png"],
    [2, "image/webp", "Photo 3.webp"],
    [1, "image/jpeg", "Photo 2.jpg"],
    [0, "image/heic", "Photo 1.jpg"],
  ])("captureFileName(%d, %s) is %s", (i, type, name) => expect(captureFileName(i, type)).toBe(name));

  it("turns photos into files in the phone's order, typed from the key when the blob has no image type", async () => {
    const blobs: Record<string, Blob> = { "a.PNG": new Blob(["x"], { type: "application/octet-stream" }), "b.webp": new Blob(["y"], { type: "image/webp" }), c: new Blob(["z"]) };
    const files = await captureItemsToFiles({ blob: async (k) => blobs[k]! }, [
      { id: "2", blob: "b.webp", ord: 2, createdAt: "2026-02-01T10:00:00Z" },
      { id: "1", blob: "a.PNG", ord: 1, createdAt: "nonsense" },
      { id: "3", blob: "c", ord: 3, createdAt: "2026-02-01T10:00:00Z" },
    ]);
    expect(files.map((f) => [f.name, f.type])).toEqual([
      ["Photo 1.png", "image/png"],
      ["Photo 2.webp", "image/webp"],
      ["Photo 3.jpg", "image/jpeg"],
    ]);
    expect(files[1]!.lastModified).toBe(Date.parse("2026-02-01T10:00:00Z"));
    expect(Math.abs(files[0]!.lastModified - Date.now())).toBeLessThan(5_000);
  });
});

describe("merging live events and polls", () => {
  it("ignores other sessions, repeated items and deletions of nothing; done and closed set their flags", () => {
    const s = open([item(1)]);
    expect(mergeCaptureEvent(s, "s", { sessionId: "other", type: "item", item: item(2) })).toBe(s);
    expect(mergeCaptureEvent(s, "s", { sessionId: "s", type: "item", item: { ...item(1), ord: 9 } })).toBe(s);
    expect(mergeCaptureEvent(s, "s", { sessionId: "s", type: "deleted" })).toBe(s);
    expect(mergeCaptureEvent(s, "s", { sessionId: "s", type: "deleted", itemId: "i1" }).items).toEqual([]);
    expect(mergeCaptureEvent(s, "s", { sessionId: "s", type: "done" }).phoneDone).toBe(true);
    const closed = mergeCaptureEvent(s, "s", { sessionId: "s", type: "closed" });
    expect(closed.status).toBe("closed");
    // A poll still saying "open" does not reopen a session seen closed.
    expect(mergeCapturePoll(closed, { id: "s", url: "", expiresAt: "1970-01-01T00:02:00Z", status: "open", items: [] })).toMatchObject({ status: "closed", session: { expiresMs: 120_000 } });
  });

  it("merges item events and poll answers, in any order and repeated, to the same list in the phone's order", () => {
    const photos = fc.uniqueArray(fc.integer({ min: 1, max: 40 }), { minLength: 1, maxLength: 8 }).map((ords) => ords.map((o) => item(o)));
    fc.assert(
      fc.property(
        photos.chain((list) =>
          fc.tuple(
            fc.constant(list),
            fc.array(fc.oneof(fc.constantFrom(...list).map((i) => ({ event: i })), fc.subarray(list).map((l) => ({ poll: l }))), { maxLength: 20 }),
          ),
        ),
        ([list, steps]) => {
          // Every photo arrives at least once, by an event or a poll, among repeats in any order.
          let s = open();
          for (const step of [...steps, ...list.map((i) => ({ event: i }))]) {
            s = "event" in step ? mergeCaptureEvent(s, "s", { sessionId: "s", type: "item", item: step.event }) : mergeCapturePoll(s, { id: "s", url: "", expiresAt: 60_000, status: "open", items: step.poll });
          }
          expect(s.items.map((i) => i.id)).toEqual([...list].sort((a, b) => a.ord - b.ord).map((i) => i.id));
        },
      ),
    );
  });

  it("lets the later copy win and breaks equal orders by time", () => {
    const late = { ...item(1, "a"), blob: "new" };
    expect(mergeCaptureItems([item(1, "a")], [late])).toEqual([late]);
    expect(mergeCaptureItems([item(1, "x", "2026-01-01T00:00:09Z")], [item(1, "y", "2026-01-01T00:00:01Z")]).map((i) => i.id)).toEqual(["y", "x"]);
  });
});

/** A clock moved by hand. */
function manualClock() {
  let now = 0;
  let timers: { at: number; fn: () => void; id: number }[] = [];
  let next = 0;
  const clock: Clock = {
    setTimeout: (fn, ms) => {
      timers.push({ at: now + ms, fn, id: ++next });
      return next;
    },
    clearTimeout: (id) => {
      timers = timers.filter((t) => t.id !== id);
    },
  };
  const advance = (ms: number) => {
    now += ms;
    const due = timers.filter((t) => t.at <= now);
    timers = timers.filter((t) => t.at > now);
    for (const t of due) t.fn();
  };
  return { clock, advance };
}

describe("the finish after the phone's Send", () => {
  it("waits 1,200 ms, not when Send came without photos, and starts over when the photos change", async () => {
    const { clock, advance } = manualClock();
    const run = vi.fn(async () => undefined);
    const f = new CaptureFinisher(clock);

    f.update(open([], { phoneDone: true }), true, run);
    advance(5_000);
    expect(run).not.toHaveBeenCalled();

    f.update(open([item(1)], { phoneDone: true }), true, run);
    advance(AUTO_FINISH_MS - 1);
    // Another photo inside the wait calls the pending finish off; a new wait starts.
    f.update(open([item(1), item(2)], { phoneDone: true }), true, run);
    advance(AUTO_FINISH_MS - 1);
    expect(run).not.toHaveBeenCalled();
    advance(1);
    expect(run).toHaveBeenCalledTimes(1);
    expect(run).toHaveBeenCalledWith([item(1), item(2)], "s");

    // Without autoFinish nothing runs by itself.
    const g = new CaptureFinisher(clock);
    g.update(open([item(3)], { phoneDone: true }), false, run);
    advance(10_000);
    expect(run).toHaveBeenCalledTimes(1);
  });

  it("is called off by a deletion leaving no photos, and a running finish blocks a second", async () => {
    const { clock, advance } = manualClock();
    let release!: () => void;
    const run = vi.fn(() => new Promise<void>((r) => (release = r)));
    const f = new CaptureFinisher(clock);
    f.update(open([item(1)], { phoneDone: true }), true, run);
    f.update(open([], { phoneDone: true }), true, run);
    advance(AUTO_FINISH_MS * 2);
    expect(run).not.toHaveBeenCalled();

    const first = f.finish(open([item(1)]), run);
    expect(await f.finish(open([item(1)]), run)).toBe(false);
    expect(f.busy).toBe(true);
    release();
    expect(await first).toBe(true);
    expect(run).toHaveBeenCalledTimes(1);
    expect(await f.finish(open([]), run)).toBe(false);
  });

  it("does not retry by itself after a failed automatic finish", async () => {
    const { clock, advance } = manualClock();
    const run = vi.fn(async () => {
      throw new Error("upload failed");
    });
    const f = new CaptureFinisher(clock);
    const s = open([item(1)], { phoneDone: true });
    f.update(s, true, run);
    advance(AUTO_FINISH_MS);
    await Promise.resolve();
    f.update({ ...s, finishing: true }, true, run);
    f.update(s, true, run);
    advance(AUTO_FINISH_MS * 3);
    expect(run).toHaveBeenCalledTimes(1);
  });
});
