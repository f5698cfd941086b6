import { describe, expect, it } from "vitest";
import { DRAFT_PREFIX, DraftStore, type DraftDeps, type DraftNotice, type UploadCalls, type UploadInput } from "./drafts";

const DAY = 86_400_000;

/** A fake clock, a map for local storage and uploads the test answers by hand. */
function setup(options: { storage?: Map<string, string>; thumb?: DraftDeps["thumb"]; online?: boolean } = {}) {
  let now = 1_000 * DAY;
  let timers: { at: number; fn: () => void; id: number }[] = [];
  let nextId = 1;
  const storage = options.storage ?? new Map<string, string>();
  const uploads: { file: UploadInput; calls: UploadCalls; resolve: (v: unknown) => void; reject: (e: unknown) => void }[] = [];
  const revoked: string[] = [];
  const deps: DraftDeps = {
    storage: {
      getItem: (k) => storage.get(k) ?? null,
      setItem: (k, v) => void storage.set(k, v),
      removeItem: (k) => void storage.delete(k),
    },
    now: () => now,
    setTimeout: (fn, ms) => {
      const id = nextId++;
      timers.push({ at: now + ms, fn, id });
      return id;
    },
    clearTimeout: (id) => {
      timers = timers.filter((t) => t.id !== id);
    },
    upload: (file, calls) =>
      new Promise((resolve, reject) => {
        uploads.push({ file, calls, resolve, reject });
        calls.signal.addEventListener("abort", () => reject(Object.assign(new Error("cancelled"), { name: "AbortError" })));
      }),
    thumb: options.thumb,
    objectUrl: (blob) => `blob:${(blob as File).name ?? "thumb"}`,
    revokeUrl: (url) => void revoked.push(url),
    online: () => options.online ?? true,
  };
  const store = new DraftStore(deps);
  const notices: DraftNotice[] = [];
  store.onNotice((n) => notices.push(n));
  const advance = async (ms: number) => {
    now += ms;
    const due = timers.filter((t) => t.at <= now);
    timers = timers.filter((t) => t.at > now);
    for (const t of due) t.fn();
    await Promise.resolve();
  };
  const settle = () => new Promise((r) => setTimeout(r, 0));
  return { store, storage, uploads, notices, revoked, advance, settle, setNow: (ms: number) => (now = ms), now: () => now };
}

const file = (name: string, size = 10, type = "text/plain") => new File([new Uint8Array(size)], name, { type });
const KEY = "u1:c1";

describe("drafts", () => {
  it("stores the text 300 ms after the last change and reads it back after a reload", async () => {
    const a = setup();
    a.store.setText(KEY, "hel");
    await a.advance(200);
    a.store.setText(KEY, "hello");
    await a.advance(200);
    expect(a.storage.has(DRAFT_PREFIX + KEY)).toBe(false);
    await a.advance(100);
    expect(JSON.parse(a.storage.get(DRAFT_PREFIX + KEY)!)).toMatchObject({ v: 1, text: "hello", files: [] });

    const reloaded = setup({ storage: a.storage });
    expect(reloaded.store.get(KEY).text).toBe("hello");
  });

  it("writes pending texts at once when the page goes away", () => {
    const a = setup();
    a.store.setText(KEY, "leaving");
    a.store.flush();
    expect(JSON.parse(a.storage.get(DRAFT_PREFIX + KEY)!).text).toBe("leaving");
  });

  it("forgets a draft stored 31 days ago, and keeps one of 29 days", () => {
    const storage = new Map<string, string>();
    const b = setup({ storage });
    storage.set(DRAFT_PREFIX + "u1:old", JSON.stringify({ v: 1, text: "old", files: [], at: b.now() - 31 * DAY }));
    storage.set(DRAFT_PREFIX + "u1:fresh", JSON.stringify({ v: 1, text: "fresh", files: [], at: b.now() - 29 * DAY }));
    expect(b.store.get("u1:old").text).toBe("");
    expect(storage.has(DRAFT_PREFIX + "u1:old")).toBe(false);
    expect(b.store.get("u1:fresh").text).toBe("fresh");
  });

  it("reads an older plain-text draft as its text, and removes a blank one instead of storing it", async () => {
    const storage = new Map([[DRAFT_PREFIX + KEY, "plain old draft"]]);
    const a = setup({ storage });
    expect(a.store.get(KEY).text).toBe("plain old draft");
    a.store.setText(KEY, "  ");
    await a.advance(300);
    expect(storage.has(DRAFT_PREFIX + KEY)).toBe(false);
  });

  it("uploads added files with the chat id, thins progress to 1 % steps, and stores them once done", async () => {
    const a = setup();
    a.store.add(KEY, [file("a.png", 100, "image/png")]);
    const item = () => a.store.get(KEY).items[0]!;
    expect(item()).toMatchObject({ status: "uploading", progress: 0, thumb: "blob:a.png", mime: "image/png" });
    const up = a.uploads[0]!;
    expect(up.calls.sessionId).toBe("c1");
    up.calls.onProgress(10, 1000, { inFlight: [0, 500] });
    expect(item().progress).toBe(0.01);
    const before = item();
    up.calls.onProgress(15, 1000, { inFlight: [0, 500] });
    expect(item()).toBe(before);
    up.calls.onProgress(500, 1000, { inFlight: [500, 1000] });
    expect(item()).toMatchObject({ progress: 0.5, inFlight: [0.5, 1] });
    up.resolve({ id: "f_1", mime: "image/png", size: 100 });
    await a.settle();
    expect(item()).toMatchObject({ status: "done", progress: 1, id: "f_1" });
    expect(JSON.parse(a.storage.get(DRAFT_PREFIX + KEY)!).files).toEqual([{ id: "f_1", name: "a.png", mime: "image/png", size: 100 }]);
  });

  it("a new chat's files upload without a chat id", () => {
    const a = setup();
    a.store.add("u1:new", [file("a.txt")]);
    expect(a.uploads[0]!.calls.sessionId).toBeUndefined();
  });

  it("removing a file while it uploads cancels it without an error toast, and drops it 220 ms later", async () => {
    const a = setup();
    a.store.add(KEY, [file("a.png", 10, "image/png")]);
    const key = a.store.get(KEY).items[0]!.key;
    a.store.remove(KEY, key);
    expect(a.uploads[0]!.calls.signal.aborted).toBe(true);
    expect(a.store.get(KEY).items[0]!.leaving).toBe(true);
    await a.settle();
    expect(a.notices).toEqual([]);
    await a.advance(220);
    expect(a.store.get(KEY).items).toEqual([]);
    expect(a.revoked).toEqual(["blob:a.png"]);
  });

  it("a failed upload says why, and a retry starts over", async () => {
    const a = setup();
    a.store.add(KEY, [file("a.txt")]);
    a.uploads[0]!.reject(new Error("Disk full"));
    await a.settle();
    const item = a.store.get(KEY).items[0]!;
    expect(item).toMatchObject({ status: "error", error: { text: "Disk full" } });
    expect(a.notices).toEqual([{ kind: "failed", name: "a.txt", error: { text: "Disk full" } }]);
    a.store.retry(KEY, item.key);
    expect(a.store.get(KEY).items[0]).toMatchObject({ status: "uploading", progress: 0 });
    expect(a.uploads).toHaveLength(2);
  });

  it("offline and empty-file failures have their own texts", async () => {
    const a = setup({ online: false });
    a.store.add(KEY, [file("a.txt"), file("b.txt")]);
    a.uploads[0]!.reject(new TypeError("Failed to fetch"));
    a.uploads[1]!.reject(Object.assign(new Error("empty"), { code: "empty_file" }));
    await a.settle();
    expect(a.store.get(KEY).items.map((i) => i.error)).toEqual([{ key: "offline" }, { key: "emptyFile" }]);
  });

  it("25 files keep 20 and one notice says 5 were left out", () => {
    const a = setup();
    a.store.add(KEY, Array.from({ length: 25 }, (_, i) => file(`f${i}.txt`)));
    expect(a.store.get(KEY).items).toHaveLength(20);
    expect(a.notices).toEqual([{ kind: "refused", lines: [{ key: "limit", params: { max: 20, count: 5 } }] }]);
  });

  it("moves a draft to the new chat's key, keeping that key's own text when it has one", async () => {
    const a = setup();
    a.store.setText("u1:new", "first message");
    a.store.add("u1:new", [file("a.txt")]);
    a.store.rebind("u1:new", "u1:c9");
    expect(a.store.get("u1:new")).toEqual({ text: "", items: [] });
    expect(a.store.get("u1:c9").text).toBe("first message");
    // The upload still lands on the item, now under the new key.
    a.uploads[0]!.resolve({ id: "f_9" });
    await a.settle();
    expect(a.store.get("u1:c9").items[0]).toMatchObject({ status: "done", id: "f_9" });

    a.store.setText("u1:new", "other");
    a.store.setText("u1:c8", "own text");
    a.store.rebind("u1:new", "u1:c8");
    expect(a.store.get("u1:c8").text).toBe("own text");
  });

  it("a restored image whose file is gone on the service leaves the draft silently", async () => {
    const storage = new Map([
      [
        DRAFT_PREFIX + KEY,
        JSON.stringify({ v: 1, text: "see", at: 1_000 * DAY, files: [{ id: "gone", name: "a.png", mime: "image/png", size: 3 }, { id: "here", name: "b.png", mime: "image/png", size: 3 }] }),
      ],
    ]);
    const a = setup({ storage, thumb: async (id) => (id === "gone" ? "not_found" : new File(["x"], "thumb-b")) });
    expect(a.store.get(KEY).items.map((i) => i.status)).toEqual(["done", "done"]);
    await a.settle();
    expect(a.store.get(KEY).items.map((i) => [i.id, i.thumb])).toEqual([["here", "blob:thumb-b"]]);
    expect(JSON.parse(storage.get(DRAFT_PREFIX + KEY)!).files.map((f: { id: string }) => f.id)).toEqual(["here"]);
    expect(a.notices).toEqual([]);
  });

  it("reset aborts uploads, drops previews, forgets every draft and writes nothing back after the purge", async () => {
    const a = setup();
    a.store.add(KEY, [file("a.png", 5, "image/png")]);
    a.store.setText(KEY, "typed just before signing out");
    a.store.reset();
    expect(a.uploads[0]!.calls.signal.aborted).toBe(true);
    expect(a.revoked).toEqual(["blob:a.png"]);
    // The composer closing afterwards flushes and edits; the purged storage stays empty.
    a.store.flush();
    a.store.setText(KEY, "more");
    await a.advance(1_000);
    expect([...a.storage.keys()]).toEqual([]);
  });

  it("a file-type warning follows its item when the draft moves to a new chat", () => {
    const a = setup();
    a.store.add("u1:new", [file("photo.png", 5, "image/png")]);
    a.store.rebind("u1:new", "u1:c9");
    a.uploads[0]!.calls.onContentCheck?.({ key: "mismatch" } as never);
    expect(a.store.get("u1:c9").items[0]?.warning).toEqual({ key: "mismatch" });
  });

  it("lives in memory when storage throws", () => {
    const a = setup();
    const broken = new DraftStore({
      ...((a.store as unknown as { deps: DraftDeps }).deps),
      storage: {
        getItem: () => {
          throw new Error("denied");
        },
        setItem: () => {
          throw new Error("denied");
        },
        removeItem: () => {
          throw new Error("denied");
        },
      },
    });
    broken.setText(KEY, "kept in memory");
    broken.flush();
    expect(broken.get(KEY).text).toBe("kept in memory");
  });
});

describe("drafts over random sequences (a model)", () => {
  /** A small seeded generator, so that a failing sequence can be run again by its seed. */
  const random = (seed: number) => () => ((seed = (seed * 1_103_515_245 + 12_345) % 2_147_483_648) / 2_147_483_648);
  const NEW = "u1:new";

  it.each(Array.from({ length: 120 }, (_, i) => i + 1))("seed %i: the box shows what was typed there last, and a sent message never comes back", async (seed) => {
    const pick = random(seed);
    const storage = new Map<string, string>();
    // Two windows on one storage; each text is typed once (a counter), so a sent one is known by its words.
    const windows = [setup({ storage }), setup({ storage })];
    const shown = windows.map(() => new Map<string, string>());
    const typed = new Set<string>();
    const sent = new Set<string>();
    let chats = 0;
    let words = 0;
    const keys = () => [NEW, ...Array.from({ length: chats }, (_, i) => `u1:c${i + 1}`)];
    const log: string[] = [];
    const see = (w: number, key: string) => shown[w]!.get(key) ?? "";

    for (let step = 0; step < 60; step++) {
      const w = pick() < 0.8 ? 0 : 1;
      const win = windows[w]!;
      const all = keys();
      const key = all[Math.floor(pick() * all.length)]!;
      const roll = pick();
      if (roll < 0.35) {
        const text = `words ${++words}`;
        typed.add(text);
        win.store.setText(key, text);
        shown[w]!.set(key, text);
        log.push(`${w} types ${text} in ${key}`);
      } else if (roll < 0.5) {
        const text = win.store.get(key).text;
        if (text.trim() !== "") sent.add(text);
        win.store.clear(key);
        shown[w]!.set(key, "");
        log.push(`${w} sends ${key}`);
        if (key === NEW && pick() < 0.7) {
          // The chat the send made gets its id; what was typed meanwhile under "new" moves to it.
          const made = `u1:c${++chats}`;
          if (pick() < 0.5) {
            const later = `words ${++words}`;
            typed.add(later);
            win.store.setText(NEW, later);
            shown[w]!.set(NEW, later);
            log.push(`${w} types ${later} in ${NEW}`);
          }
          win.store.rebind(NEW, made);
          shown[w]!.set(made, see(w, made).trim() !== "" ? see(w, made) : see(w, NEW));
          shown[w]!.set(NEW, "");
          log.push(`${w} rebinds to ${made}`);
        }
      } else if (roll < 0.65) {
        await win.advance(Math.floor(pick() * 600));
        log.push(`${w} waits`);
      } else if (roll < 0.75) {
        // A reload: the page writes what is pending, and a new page reads the storage.
        win.store.flush();
        windows[w] = setup({ storage });
        shown[w] = new Map(keys().map((k) => [k, windows[w]!.store.get(k).text]));
        log.push(`${w} reloads`);
        for (const k of keys()) {
          const back = see(w, k);
          expect(back === "" || typed.has(back), `${log.join("; ")}: ${k} came back as ${back}`).toBe(true);
        }
      } else if (roll < 0.8) {
        // Sign-out: every window drops its drafts and the storage forgets them.
        for (const one of windows) one.store.reset();
        storage.clear();
        for (let i = 0; i < windows.length; i++) {
          windows[i] = setup({ storage });
          shown[i] = new Map();
        }
        sent.clear();
        log.push("signs out");
      } else {
        // Stopping a turn changes no draft; the page reads the box again.
        log.push(`${w} stops`);
      }
      for (let i = 0; i < windows.length; i++)
        for (const k of keys()) {
          const text = windows[i]!.store.get(k).text;
          if (!shown[i]!.has(k)) {
            // A window opening a chat for the first time reads what the storage holds.
            expect((text === "" || typed.has(text)) && !sent.has(text), `${log.join("; ")}: window ${i} opened ${k} with ${text}`).toBe(true);
            shown[i]!.set(k, text);
          }
          expect(text, `${log.join("; ")}: window ${i} ${k}`).toBe(see(i, k));
          if (i === w || log.at(-1)?.includes("reloads")) expect(sent.has(text) && text !== "" && shown[i]!.get(k) !== text, `${log.join("; ")}: a sent message is back in ${k}`).toBe(false);
        }
    }
    // What is stored at the end is never a sent message.
    for (const k of keys()) {
      const stored = storage.get(DRAFT_PREFIX + k);
      if (stored) expect(sent.has(JSON.parse(stored).text), `${log.join("; ")}: ${k} stored a sent message`).toBe(false);
    }
  });
});
