import { describe, expect, it, vi } from "vitest";
import type { ServerChoice, ServerServices } from "../../core/host/types";
import { serverScope } from "../../core/host/server-scope";
import { chooseServer } from "./choose";

class MemoryStorage implements Storage {
  map = new Map<string, string>();
  failOn: string | null = null;
  get length() {
    return this.map.size;
  }
  key(i: number) {
    return [...this.map.keys()][i] ?? null;
  }
  getItem(k: string) {
    return this.map.get(k) ?? null;
  }
  setItem(k: string, v: string) {
    if (k === this.failOn) throw new DOMException("full", "QuotaExceededError");
    this.map.set(k, v);
  }
  removeItem(k: string) {
    this.map.delete(k);
  }
  clear() {
    this.map.clear();
  }
}

const SRV: ServerChoice = { origin: "http://127.0.0.1:9", apiUrl: "http://127.0.0.1:9", edgeUrl: "http://127.0.0.1:10", webUrl: "http://127.0.0.1:9" };

/** The desktop restarts the program on the chosen server: the next page sees it as current. */
function desktop(current: ServerChoice | null, refuse?: Error) {
  const state = { current };
  const services = (): ServerServices => ({
    current: state.current,
    discover: vi.fn(),
    choose: vi.fn(async (c: ServerChoice | null) => {
      if (refuse) throw refuse;
      state.current = c;
    }),
  });
  return { state, services };
}

describe("chooseServer", () => {
  it("keeps each server's drafts and outbox apart across restarts and brings them back", async () => {
    const storage = new MemoryStorage();
    storage.setItem("ferolt:draft:c1", "cloud draft");
    storage.setItem("ferolt:outbox", "[1]");
    storage.setItem("quarn:credential-requests-handled", "[]");
    storage.setItem("quarn:locale", "de");
    const d = desktop(null);

    await chooseServer(d.services(), SRV, storage);
    expect(d.state.current).toEqual(SRV);
    expect(storage.getItem("ferolt:draft:c1")).toBeNull();
    expect(storage.getItem("quarn:server:cloud.:ferolt:draft:c1")).toBe("cloud draft");
    expect(storage.getItem("quarn:locale")).toBe("de");
    storage.setItem("ferolt:draft:c9", "server draft");

    await chooseServer(d.services(), null, storage);
    const scope = serverScope(SRV);
    expect(Object.fromEntries(storage.map)).toEqual({
      "ferolt:draft:c1": "cloud draft",
      "ferolt:outbox": "[1]",
      "quarn:credential-requests-handled": "[]",
      "quarn:locale": "de",
      [`quarn:server:${scope}:ferolt:draft:c9`]: "server draft",
    });
  });

  it("moves nothing when the scope stays the same", async () => {
    const storage = new MemoryStorage();
    storage.setItem("ferolt:draft:c1", "x");
    await chooseServer(desktop(SRV).services(), { ...SRV, webUrl: "https://elsewhere.example" }, storage);
    expect(storage.getItem("ferolt:draft:c1")).toBe("x");
  });

  it("puts everything back when the desktop refuses; a key that cannot move stays and the switch goes on", async () => {
    const refused = new Error("This server address is not allowed.");
    const storage = new MemoryStorage();
    storage.setItem("ferolt:draft:c1", "a");
    storage.setItem("quarn:starters:u", "b");
    storage.setItem("quarn:server:" + "cloud.:ferolt:draft:old", "kept");
    const before = new Map(storage.map);
    await expect(chooseServer(desktop(null, refused).services(), SRV, storage)).rejects.toBe(refused);
    expect(storage.map).toEqual(before);

    storage.clear();
    storage.setItem("ferolt:draft:c1", "a");
    storage.setItem("quarn:starters:u", "b");
    storage.setItem("quarn:server:" + "cloud.:ferolt:draft:old", "kept");
    storage.failOn = "quarn:server:cloud.:quarn:starters:u";
    const d = desktop(null);
    await chooseServer(d.services(), SRV, storage);
    expect(d.state.current).toEqual(SRV);
    // The draft moved aside before the failure; the key that failed and everything after stay.
    expect(Object.fromEntries(storage.map)).toEqual({
      "quarn:server:cloud.:ferolt:draft:c1": "a",
      "quarn:starters:u": "b",
      "quarn:server:cloud.:ferolt:draft:old": "kept",
    });
  });
});
