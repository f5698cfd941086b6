import { describe, expect, it } from "vitest";
import { ManualClock } from "../core/live/test/clock";
import { imageSrc } from "../content/markdown/image-src";
import { ImageCache, MAX_ENTRIES, RETRY_MS, type CacheDeps } from "./image-cache";
import { fileLinkState, linkAddress } from "./LinksDialog";
import { dayGroup, fileQueryWords, filterQuery, groupByDay, matchesFileQuery, parseFileRecord, refreshFiles, sortFiles, trayFiles, linkedNames, type FileRecord } from "./model";

const settle = () => new Promise((resolve) => setImmediate(resolve));

/** A cache whose fetches wait until the test answers them. */
function harness(max = MAX_ENTRIES) {
  const clock = new ManualClock(0);
  const calls: { id: string; variant: { thumb?: boolean; width?: number }; resolve(b: Blob): void; reject(e: unknown): void }[] = [];
  const revoked: string[] = [];
  let n = 0;
  const deps: CacheDeps = {
    fetch: (id, variant) => new Promise((resolve, reject) => calls.push({ id, variant, resolve, reject })),
    now: () => clock.now(),
    setTimeout: (fn, ms) => clock.setTimeout(fn, ms),
    createUrl: () => `blob:${++n}`,
    revokeUrl: (url) => revoked.push(url),
  };
  return { cache: new ImageCache(deps, max), clock, calls, revoked };
}
const png = () => new Blob(["x"], { type: "image/png" });
const failWith = (status: number) => Object.assign(new Error(`HTTP ${status}`), { status });

describe("the picture cache", () => {
  it("runs six fetches at once and queues the rest in order", async () => {
    const { cache, calls } = harness();
    for (let i = 0; i < 8; i++) cache.request(`f${i}`, { thumb: true });
    expect(calls.map((c) => c.id)).toEqual(["f0", "f1", "f2", "f3", "f4", "f5"]);
    calls[2]!.resolve(png());
    await settle();
    expect(calls.map((c) => c.id)).toEqual(["f0", "f1", "f2", "f3", "f4", "f5", "f6"]);
    expect(cache.peek("f2", { thumb: true })).toMatchObject({ status: "ready", url: "blob:1" });
  });

  it("keeps 160 entries: the 161st evicts the least recently used one no view holds", async () => {
    const { cache, calls, revoked } = harness();
    const held = cache.subscribe("f0", {}, () => {});
    for (let i = 0; i < MAX_ENTRIES; i++) {
      cache.request(`f${i}`, {});
      calls.at(-1)!.resolve(png());
      await settle();
    }
    cache.peek("f1", {}); // peeking is not using
    cache.subscribe("f2", {}, () => {})(); // followed, then let go: used just now
    expect(cache.size).toBe(MAX_ENTRIES);
    cache.request("new", {});
    expect(cache.size).toBe(MAX_ENTRIES);
    // f0 is held; f1 was the oldest unheld.
    expect(cache.peek("f0", {}).status).toBe("ready");
    expect(cache.peek("f1", {}).status).toBe("idle");
    expect(cache.peek("f2", {}).status).toBe("ready");
    expect(revoked).toEqual(["blob:2"]);
    held();
  });

  it("a missing thumbnail falls back to the file for pictures only, and is final otherwise", async () => {
    const { cache, calls } = harness();
    cache.request("pic", { thumb: true, allowFull: true });
    cache.request("doc", { thumb: true });
    calls[0]!.reject(failWith(404));
    calls[1]!.reject(failWith(404));
    await settle();
    expect(calls.map((c) => [c.id, c.variant])).toEqual([
      ["pic", { thumb: true }],
      ["doc", { thumb: true }],
      ["pic", {}],
    ]);
    calls[2]!.resolve(png());
    await settle();
    expect(cache.peek("pic", { thumb: true }).status).toBe("ready");
    expect(cache.peek("doc", { thumb: true })).toMatchObject({ status: "error", error: "no_thumbnail" });
    cache.request("doc", { thumb: true });
    expect(calls).toHaveLength(3);

    // A server that answers with something other than a picture has no thumbnail either.
    cache.request("pdf", { thumb: true });
    calls[3]!.resolve(new Blob(["{}"], { type: "application/json" }));
    await settle();
    expect(cache.peek("pdf", { thumb: true })).toMatchObject({ status: "error", error: "no_thumbnail", url: null });
  });

  it("a failed fetch is tried again after 15 s while a view waits, not before", async () => {
    const { cache, calls, clock } = harness();
    let renders = 0;
    cache.subscribe("f", { width: 256 }, () => renders++);
    cache.request("f", { width: 256 });
    calls[0]!.reject(failWith(503));
    await settle();
    expect(cache.peek("f", { width: 256 }).status).toBe("error");
    cache.request("f", { width: 256 });
    expect(calls).toHaveLength(1);
    await clock.advance(RETRY_MS - 1);
    expect(calls).toHaveLength(1);
    await clock.advance(1);
    expect(calls.map((c) => c.variant)).toEqual([{ width: 256 }, { width: 256 }]);
    expect(renders).toBeGreaterThan(2);
  });

  it("a change to a file drops its pictures and tells their views", async () => {
    const { cache, calls, revoked } = harness();
    let told = 0;
    cache.subscribe("f", { thumb: true }, () => told++);
    cache.request("f", { thumb: true });
    calls[0]!.resolve(png());
    await settle();
    const before = told;
    cache.invalidate("f");
    expect(told).toBe(before + 1);
    expect(revoked).toEqual(["blob:1"]);
    expect(cache.peek("f", { thumb: true }).status).toBe("idle");
  });
});

describe("which image addresses load", () => {
  it.each([
    ["blob:https://app.example/123", true],
    ["data:image/png;base64,iVBORw0KGgo=", true],
    ["data:image/jpeg;base64,/9j/4AAQ", true],
    ["data:image/avif;base64,AAAA", true],
    ["data:image/svg+xml;utf8,<svg/>", true],
    ["data:image/png,raw", false],
    ["data:image/bmp;base64,Qk0=", false],
    ["data:text/html;base64,PHNjcmlwdD4=", false],
    ["/files/a.png", true],
    ["//evil.example/a.png", false],
    ["/\\evil.example/a.png", false],
    ["https://app.example/a.png", true],
    ["https://quarn.ai/a.png", true],
    ["https://cdn.quarn.ai/a.png", true],
    ["https://notquarn.ai/a.png", false],
    ["https://quarn.ai.evil.example/a.png", false],
    ["http://quarn.ai/a.png", false],
    ["https://user:pw@quarn.ai/a.png", false],
    ["https://evil.example/a.png", false],
    ["javascript:alert(1)", false],
    ["", false],
  ])("%s → %s", (src, allowed) => {
    expect(imageSrc(src, "app.example") !== null).toBe(allowed);
  });
});

const record = (over: Partial<FileRecord> & { name: string }): FileRecord =>
  parseFileRecord({ id: over.id ?? over.name, createdAt: "2026-03-04T10:00:00Z", size: 10, ...over })!;

describe("finding files", () => {
  it.each([
    ["résumé FINAL", "Final Résumé.pdf", true],
    ["resume final", "Final Resume draft.pdf", true],
    ["resume budget", "Final Résumé.pdf", false],
    ["strasse", "Hauptstraße.txt", true],
    ["photo", "IMG_0001.png", true],
    ["slides", "Q3.pptx", true],
    ["σοφια", "ΣΟΦΙΑΣ.txt", true],
  ])("%s in %s → %s", (q, name, hit) => {
    const file = record({ name });
    expect(matchesFileQuery(file, fileQueryWords(q))).toBe(hit);
  });

  it("reads only the first 200 characters of a query", () => {
    expect(fileQueryWords(`${"a".repeat(199)} b`)).toEqual(["a".repeat(199)]);
  });

  it("chips and types ask for the kinds they share", () => {
    expect(filterQuery("documents", "all")).toEqual({ kinds: ["pdf", "document", "spreadsheet", "presentation", "text"], direction: null });
    expect(filterQuery("documents", "pdf").kinds).toEqual(["pdf"]);
    expect(filterQuery("images", "media").kinds).toEqual([]);
    expect(filterQuery("quarn", "other")).toEqual({ kinds: ["archive", "model3d", "text", "code", "data", "font", "other"], direction: "out" });
  });

  it("sorts names by number and without accents, sizes largest first, ties by date", () => {
    const files = [record({ name: "file 10.txt", size: 5 }), record({ name: "File 9.txt", size: 7 }), record({ name: "éclair.txt", size: 7, createdAt: "2026-03-05T00:00:00Z" })];
    expect(sortFiles(files, "name").map((f) => f.name)).toEqual(["éclair.txt", "File 9.txt", "file 10.txt"]);
    expect(sortFiles(files, "size").map((f) => f.name)).toEqual(["éclair.txt", "File 9.txt", "file 10.txt"]);
  });
});

describe("a quiet refresh", () => {
  const at = (day: number) => `2026-03-${String(day).padStart(2, "0")}T10:00:00Z`;
  const known = [9, 8, 7, 6, 5].map((d) => record({ name: `n${d}.txt`, id: `n${d}`, createdAt: at(d) }));
  const pdf = record({ name: "old.pdf", id: "p", createdAt: at(8) });
  const names = (files: FileRecord[]) => files.map((f) => f.id);
  const every = filterQuery("all", "all");

  it("drops the files its page covers and no longer holds, and keeps the rest", () => {
    // A page of n9..n7 with more behind it: n8 was deleted; n6 and n5 lie past the page.
    const page = [known[0]!, known[2]!];
    expect(names(refreshFiles(known, page, every, [], false))).toEqual(["n9", "n7", "n6", "n5"]);
    // The whole list came: anything it lacks is gone.
    expect(names(refreshFiles(known, page, every, [], true))).toEqual(["n9", "n7"]);
    expect(refreshFiles(known, [], every, [], true)).toEqual([]);
  });

  it("leaves alone what another combination shows", () => {
    const pdfs = filterQuery("all", "pdf");
    expect(names(refreshFiles([...known, pdf], [], pdfs, [], true))).toEqual(names(known));
    expect(names(refreshFiles(known, [], every, ["n9"], true))).toEqual(["n8", "n7", "n6", "n5"]);
  });
});

describe("day groups in the user's time zone", () => {
  const zone = "America/New_York";
  // 09:00 on 4 March 2026 in New York.
  const now = Date.parse("2026-03-04T14:00:00Z");

  it.each([
    ["2026-03-04T05:00:00Z", "today"], // 00:00 today
    ["2026-03-04T04:59:00Z", "yesterday"], // 23:59 yesterday (already 4 March in UTC)
    ["2026-03-03T05:00:00Z", "yesterday"],
    ["2026-03-03T04:59:00Z", "week"],
    ["2026-02-25T12:00:00Z", "week"],
    ["2026-02-24T12:00:00Z", "month"],
  ])("%s → %s", (at, kind) => {
    expect(dayGroup(Date.parse(at), now, zone).kind).toBe(kind);
  });

  it("groups months by name, and oldest first reverses groups and files", () => {
    const files = [
      record({ id: "a", name: "a", createdAt: "2026-03-04T12:00:00Z" }),
      record({ id: "b", name: "b", createdAt: "2026-01-31T12:00:00Z" }),
      record({ id: "c", name: "c", createdAt: "2026-01-02T12:00:00Z" }),
      record({ id: "d", name: "d", createdAt: "2025-12-31T12:00:00Z" }),
    ];
    const newest = groupByDay(files, now, zone);
    expect(newest.map((g) => [g.group, g.files.map((f) => f.id)])).toEqual([
      [{ kind: "today" }, ["a"]],
      [{ kind: "month", year: 2026, month: 0 }, ["b", "c"]],
      [{ kind: "month", year: 2025, month: 11 }, ["d"]],
    ]);
    expect(groupByDay(files, now, zone, true).flatMap((g) => g.files.map((f) => f.id))).toEqual(["d", "c", "b", "a"]);
  });
});

describe("the tray under a message", () => {
  const A = "f_aaaaaaaaaaaaaaaaaaaa";
  const B = "f_bbbbbbbbbbbbbbbbbbbb";
  it.each([
    ["one file is shown by its own link", `See [a](ambrel-file:${A}).`, []],
    ["two in a sentence", `See [a](ambrel-file:${A}) and [b](ambrel-file:${B}).`, [A, B]],
    ["a repeated one counts once", `[a](ambrel-file:${A}) then [a again](ambrel-file:${A}) only`, []],
    ["both on lines of their own", `Here:\n\n- [a](ambrel-file:${A})\n- [b](ambrel-file:${B})`, []],
    ["a row of cards", `[a](ambrel-file:${A}) [b](ambrel-file:${B})`, []],
    ["one of them in a sentence", `[a](ambrel-file:${A})\n\nAnd also [b](ambrel-file:${B}) here.`, [A, B]],
  ])("%s", (_, text, ids) => {
    expect(trayFiles(text)).toEqual(ids);
  });

  it("lists at most 24", () => {
    const ids = Array.from({ length: 30 }, (_, i) => `f_${"abcdefghijklmnopqrstuvwxyz234567"[i]!.repeat(20)}`);
    expect(trayFiles(ids.map((id) => `see ambrel-file:${id}`).join(", "))).toHaveLength(24);
  });

  // Each of these took seconds to hours with a pattern that backtracks; now each is one pass.
  it.each([
    ["links with long runs of spaces and a stray end", `${`[a](ambrel-file:${A})${" ".repeat(40)}`.repeat(40)}x [b](ambrel-file:${B})`, [A, B], 2],
    ["a long run of brackets", `${"[".repeat(200_000)} ambrel-file:${A} ambrel-file:${B}`, [A, B], 0],
  ])("reads %s in one pass", (_, text, ids, named) => {
    expect(trayFiles(text)).toEqual(ids);
    expect(linkedNames(text).size).toBe(named);
  });
});

describe("public links", () => {
  it("are live, stopped or expired", () => {
    const link = { id: "l1", url: "https://x.example/l1", expiresAt: "2026-03-05T00:00:00Z", opens: 0, createdBy: "agent" };
    const now = Date.parse("2026-03-04T00:00:00Z");
    expect(fileLinkState(link, [{ id: "l1" }], now)).toBe("live");
    expect(fileLinkState(link, [], now)).toBe("stopped");
    expect(fileLinkState(link, [{ id: "l1" }], Date.parse("2026-03-05T00:00:00Z"))).toBe("expired");
  });

  it.each([
    ["https://share.example/x", true],
    ["http://127.0.0.1:4000/u/public/files/x", true],
    ["javascript:alert(1)", false],
    ["mailto:a@example.com", false],
    ["/app/files", false],
  ])("%s may be copied or opened: %s", (url, ok) => {
    expect(linkAddress(url) !== null).toBe(ok);
  });
});
