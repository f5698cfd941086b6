import { describe, expect, it } from "vitest";
import { OUTBOX_KEY, append, list, next, park, remove, removeSession } from "./store";

function memory(): Storage {
  const data = new Map<string, string>();
  return {
    get length() {
      return data.size;
    },
    key: (i) => [...data.keys()][i] ?? null,
    getItem: (k) => data.get(k) ?? null,
    setItem: (k, v) => void data.set(k, String(v)),
    removeItem: (k) => void data.delete(k),
    clear: () => data.clear(),
  };
}

const texts = (s: Storage) => list(s).map((e) => `${e.sessionKey.split(":")[1]}/${e.text}`);

describe("the outbox list", () => {
  it("appends trimmed texts in order, refuses blanks, and keeps each chat's order for next", () => {
    const s = memory();
    expect(append(s, { id: "1", sessionKey: "u:a", text: "  first  " }, 10)).toBe(true);
    expect(append(s, { id: "2", sessionKey: "u:b", text: "other chat" }, 11)).toBe(true);
    expect(append(s, { id: "3", sessionKey: "u:a", text: "second" }, 12)).toBe(true);
    expect(append(s, { id: "4", sessionKey: "u:a", text: " \n " })).toBe(false);
    expect(list(s)[0]).toEqual({ id: "1", sessionKey: "u:a", text: "first", at: 10 });
    expect(next(s, "u:a")?.id).toBe("1");
    expect(next(s, "u:c")).toBeNull();
  });

  it("parks a turned-away message before its chat's later entries, or at the end", () => {
    const s = memory();
    append(s, { id: "1", sessionKey: "u:b", text: "b1" });
    append(s, { id: "2", sessionKey: "u:a", text: "a1" });
    append(s, { id: "3", sessionKey: "u:a", text: "a2" });
    park(s, { id: "4", sessionKey: "u:a", text: "a0" });
    park(s, { id: "5", sessionKey: "u:c", text: "c0" });
    expect(texts(s)).toEqual(["b/b1", "a/a0", "a/a1", "a/a2", "c/c0"]);
    expect(next(s, "u:a")?.text).toBe("a0");
  });

  it("refuses the 21st message, whether written offline or parked", () => {
    const s = memory();
    for (let i = 0; i < 20; i++) expect(append(s, { id: String(i), sessionKey: "u:a", text: `m${i}` })).toBe(true);
    expect(append(s, { id: "x", sessionKey: "u:a", text: "one too many" })).toBe(false);
    expect(park(s, { id: "y", sessionKey: "u:b", text: "one too many" })).toBe(false);
    expect(list(s)).toHaveLength(20);
  });

  it("removes entries one by one or by chat, and drops the key once empty", () => {
    const s = memory();
    append(s, { id: "1", sessionKey: "u:a", text: "a1" });
    append(s, { id: "2", sessionKey: "u:b", text: "b1" });
    append(s, { id: "3", sessionKey: "u:a", text: "a2" });
    removeSession(s, "u:a");
    expect(texts(s)).toEqual(["b/b1"]);
    remove(s, "2");
    expect(s.getItem(OUTBOX_KEY)).toBeNull();
  });

  it("reads anything else as empty and ignores malformed entries", () => {
    const s = memory();
    for (const raw of ["{", '{"id":"1"}', "42", "null"]) {
      s.setItem(OUTBOX_KEY, raw);
      expect(list(s)).toEqual([]);
    }
    s.setItem(OUTBOX_KEY, JSON.stringify([{ id: "1", sessionKey: "u:a", text: "ok", at: 1 }, { id: 2, sessionKey: "u:a", text: "x", at: 1 }, { id: "3", sessionKey: "u:a", text: "  ", at: 1 }, { id: "4", sessionKey: "u:a", text: "no time" }]));
    expect(list(s).map((e) => e.id)).toEqual(["1"]);
    expect(list({ getItem: () => { throw new Error("denied"); }, setItem() {}, removeItem() {} })).toEqual([]);
  });

  it("answers false when the storage does not keep the message", () => {
    const full = { ...memory(), setItem: () => { throw new DOMException("full", "QuotaExceededError"); } };
    expect(append(full, { id: "1", sessionKey: "u:a", text: "hello" })).toBe(false);
    // A storage that drops writes without a word.
    const deaf = { ...memory(), setItem: () => {} };
    expect(park(deaf, { id: "1", sessionKey: "u:a", text: "hello" })).toBe(false);
    expect(append(null, { id: "1", sessionKey: "u:a", text: "hello" })).toBe(false);
  });
});
