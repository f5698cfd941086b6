import { describe, expect, it, vi } from "vitest";
import type { ChatListEntry } from "../../core/client";
import { PendingDeletes, UNDO_MS } from "./deletes";
import { CACHE_MAX, groupByDate, matchesLocally, readView, renameErrorKind, renameTitle, saveView, snippetParts, toMs, TranscriptCache } from "./logic";

const entry = (id: string, extra: Record<string, unknown> = {}): ChatListEntry => ({ id, title: id, last_active: null, ...extra }) as ChatListEntry;

describe("date groups", () => {
  // Noon local time, so the day boundaries are unambiguous.
  const now = new Date(2026, 11, 15, 12, 0, 0).getTime();
  const at = (daysBack: number, hour = 9) => new Date(2026, 11, 15 - daysBack, hour).getTime();

  it("puts pinned chats first, then today, yesterday, the previous 7 days and older, newest first", () => {
    const list = [
      entry("old", { last_active: at(30) / 1000 }),
      entry("week", { last_active: at(7, 1) }), // milliseconds already
      entry("y", { last_active: new Date(at(1, 23)).toISOString() }), // a text date
      entry("today-early", { last_active: at(0, 0) / 1000 }),
      entry("today-late", { last_active: at(0, 11) / 1000 }),
      entry("pinned", { last_active: at(40) / 1000, pinned: 1 }),
      entry("started", { last_active: null, started_at: at(8) / 1000 }),
    ];
    expect(groupByDate(list, now).map((g) => [g.group, g.chats.map((c) => c.id)])).toEqual([
      ["pinned", ["pinned"]],
      ["today", ["today-late", "today-early"]],
      ["yesterday", ["y"]],
      ["week", ["week"]],
      ["older", ["started", "old"]],
    ]);
  });

  it("keeps the list's order for equal times", () => {
    const list = [entry("a", { last_active: 5 }), entry("b", { last_active: 5 }), entry("c", { last_active: 5 })];
    expect(groupByDate(list, now)[0]!.chats.map((c) => c.id)).toEqual(["a", "b", "c"]);
  });

  it("reads seconds, milliseconds and texts", () => {
    expect(toMs(1_700_000_000)).toBe(1_700_000_000_000);
    expect(toMs(1_700_000_000_123)).toBe(1_700_000_000_123);
    expect(toMs("2026-01-02T00:00:00Z")).toBe(Date.UTC(2026, 0, 2));
    expect(toMs("not a date")).toBeNull();
  });
});

describe("search", () => {
  it("matches every word in the title or preview, accents folded", () => {
    const e = entry("x", { title: "Café plans", preview: "Book the Zürich trip" });
    expect(matchesLocally(e, "cafe zurich")).toBe(true);
    expect(matchesLocally(e, "PLANS trip")).toBe(true);
    expect(matchesLocally(e, "cafe paris")).toBe(false);
  });

  it("splits a snippet at its markers into plain text parts", () => {
    expect(snippetParts("the >>>trip<<< to >>>Rome<<<!")).toEqual([
      { text: "the ", hit: false },
      { text: "trip", hit: true },
      { text: " to ", hit: false },
      { text: "Rome", hit: true },
      { text: "!", hit: false },
    ]);
    // Markup stays text; an unclosed marker is not a highlight.
    expect(snippetParts("<b>x</b> >>>open")).toEqual([{ text: "<b>x</b> >>>open", hit: false }]);
  });
});

describe("the view choice", () => {
  it("is kept per user and unreadable values give all chats by date", () => {
    const store = new Map<string, string>();
    const storage = { getItem: (k: string) => store.get(k) ?? null, setItem: (k: string, v: string) => store.set(k, v) } as unknown as Storage;
    saveView(storage, "u1", { filter: "pc-1", group: "workspace" });
    expect(readView(storage, "u1")).toEqual({ filter: "pc-1", group: "workspace" });
    expect(readView(storage, "u2")).toEqual({ filter: "all", group: "date" });
    for (const bad of ["{", '{"filter":"all","group":"size"}', '{"filter":3,"group":"date"}', "null"]) {
      store.set("quarn:chats:view:u3", bad);
      expect(readView(storage, "u3")).toEqual({ filter: "all", group: "date" });
    }
  });
});

describe("rename", () => {
  it.each([
    ["A chat named “Trip” already exists", "duplicate"],
    ["title already in use", "duplicate"],
    ["DUPLICATE title", "duplicate"],
    ["Title too long", "tooLong"],
    ["title: max 100 characters", "tooLong"],
    ["Bad gateway", "other"],
    ["the maximum was reached", "other"],
  ])("%s → %s", (message, kind) => {
    expect(renameErrorKind(new Error(message))).toBe(kind);
  });

  it("saves nothing for a blank or unchanged title and cuts to 100 characters", () => {
    expect(renameTitle("   ", "Trip")).toBeNull();
    expect(renameTitle(" Trip ", "Trip")).toBeNull();
    expect(renameTitle("x".repeat(120), "Trip")).toBe("x".repeat(100));
  });
});

describe("the transcript cache", () => {
  it("keeps 24 chats: the 25th drops the least recently used", () => {
    const cache = new TranscriptCache<string[]>();
    for (let i = 1; i <= CACHE_MAX; i++) cache.set("u", `c${i}`, [`row${i}`]);
    expect(cache.get("u", "c1")).toEqual(["row1"]); // c1 is now the most recent
    cache.set("u", "c25", ["row25"]);
    expect(cache.size).toBe(CACHE_MAX);
    expect(cache.get("u", "c2")).toBeUndefined();
    expect(cache.get("u", "c1")).toEqual(["row1"]);
    expect(cache.get("other", "c1")).toBeUndefined(); // per user
  });
});

describe("deletes waiting for their undo", () => {
  it("run after 5 s unless undone; the latest undoes first; leaving runs the rest kept alive", async () => {
    vi.useFakeTimers();
    try {
      const ran: [string, boolean][] = [];
      const failed: string[] = [];
      const deletes = new PendingDeletes((id, keepalive) => {
        ran.push([id, keepalive]);
        return id === "bad" ? Promise.reject(new Error("no")) : Promise.resolve();
      });
      deletes.listen(() => {}, (id) => failed.push(id));
      deletes.add("a");
      deletes.add("b");
      deletes.add("c");
      expect(deletes.undoLatest()).toBe("c");
      vi.advanceTimersByTime(UNDO_MS - 1);
      expect(ran).toEqual([]);
      expect(deletes.cancel("b")).toBe(true);
      vi.advanceTimersByTime(1);
      expect(ran).toEqual([["a", false]]);
      expect(deletes.cancel("a")).toBe(false);
      deletes.add("d");
      deletes.add("bad");
      deletes.flush();
      expect(ran.slice(1)).toEqual([["d", true], ["bad", true]]);
      await vi.runAllTimersAsync();
      expect(failed).toEqual(["bad"]);
      expect(deletes.undoLatest()).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });
});
