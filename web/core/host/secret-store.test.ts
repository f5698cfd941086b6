// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CommandError } from "../bridge";
import { createSecretStore, KEYCHAIN_WAIT_EVENT, KEYRING_UNAVAILABLE_EVENT } from "./secret-store";
import { recordingBridge } from "./testing";

/** The desktop's vault: one map shared by every store, as the credential store is across starts. */
function vault(delayMs = 0) {
  const items = new Map<string, string>();
  const later = <T>(v: () => T) => (delayMs ? new Promise<T>((r) => setTimeout(() => r(v()), delayMs)) : v());
  const rec = recordingBridge({
    secret_get: ({ key }) => later(() => items.get(key as string) ?? null),
    secret_set: ({ key, value }) => later(() => void items.set(key as string, value as string)),
    secret_delete: ({ key }) => later(() => void items.delete(key as string)),
    session_state: () => {
      throw new CommandError("session_state", "ignored");
    },
  });
  const sent = (command: string) => rec.calls.filter((c) => c.command === command).map((c) => c.args);
  return { items, ...rec, sent, store: (prefix = "ambrel.") => createSecretStore(rec.bridge, prefix) };
}

describe("secret store", () => {
  it("finds a stored token again at the next start: the prefix applies to reads, writes and deletes", async () => {
    const v = vault();
    await v.store().set("ambrel.deviceKey", "dk");
    await v.store().set("ambrel.tokens", "t1");
    expect([...v.items.keys()]).toEqual(["ambrel.ambrel.deviceKey", "ambrel.ambrel.tokens"]);

    const next = v.store(); // a new start: empty memory cache
    expect(await next.get("ambrel.tokens")).toBe("t1");
    expect(await next.get("ambrel.deviceKey")).toBe("dk");
    await next.delete("ambrel.tokens");
    expect(await v.store().get("ambrel.tokens")).toBeNull();
    expect(v.items.has("ambrel.ambrel.tokens")).toBe(false);
  });

  it("keeps servers apart", async () => {
    const v = vault();
    await v.store("ambrel.srv.0123456789abcdef0123456789abcdef.").set("ambrel.tokens", "self-hosted");
    expect(await v.store().get("ambrel.tokens")).toBeNull();
  });

  it("answers from memory after the first read or write, except for the token record", async () => {
    const v = vault();
    const s = v.store();
    expect(await s.get("a")).toBeNull();
    expect(await s.get("a")).toBeNull(); // a cached null counts
    await s.set("b", "1");
    expect(await s.get("b")).toBe("1");
    await s.delete("b");
    expect(await s.get("b")).toBeNull();
    v.items.set("ambrel.ambrel.tokens", "from another window");
    await s.set("ambrel.tokens", "mine");
    v.items.set("ambrel.ambrel.tokens", "renewed elsewhere");
    expect(await s.get("ambrel.tokens")).toBe("renewed elsewhere");
    expect(v.sent("secret_get")).toEqual([{ key: "ambrel.a" }, { key: "ambrel.ambrel.tokens" }]);
  });

  it("lets no read that started before a write answer, cache or report the older value", async () => {
    const v = vault();
    let release!: () => void;
    const held = new Promise<void>((r) => (release = r));
    const answers = v.bridge.invoke;
    v.bridge.invoke = async (command, args) => {
      if (command === "secret_get") {
        const value = v.items.get(String(args?.key)) ?? null;
        await held;
        return value as never;
      }
      return answers(command, args);
    };
    const s = v.store();
    // Signed out when the read went out, signed in before it came back.
    const read = s.get("ambrel.tokens");
    await s.set("ambrel.tokens", "signed in");
    release();
    expect(await read).toBe("signed in");
    expect(await s.get("ambrel.tokens")).toBe("signed in");
    expect(v.sent("session_state")).toEqual([{ signedIn: true }, { signedIn: true }]);
  });

  it("does not cache a failed call", async () => {
    const v = vault();
    let down = true;
    const answers = v.bridge.invoke;
    v.bridge.invoke = (command, args) =>
      down && command !== "session_state" ? Promise.reject(new CommandError(command, "keyring locked")) : answers(command, args);
    const s = v.store();
    await expect(s.get("k")).rejects.toThrow("keyring locked");
    await expect(s.set("k", "v")).rejects.toThrow("keyring locked");
    down = false;
    v.items.set("ambrel.k", "stored");
    expect(await s.get("k")).toBe("stored");
  });

  it("says once that the keyring cannot be used and goes on with the desktop's memory, which every window shares", async () => {
    // The desktop refuses the call that finds no keyring, then answers from its memory for the run.
    const v = vault();
    const answers = v.bridge.invoke;
    let refused = 0;
    v.bridge.invoke = (command, args) =>
      command === "secret_get" && refused++ === 0
        ? Promise.reject(new CommandError(command, "There is no keyring to keep secrets in: the system's Secret Service is missing or has no default keyring."))
        : answers(command, args);
    const told: unknown[] = [];
    const listen = (e: Event) => told.push((e as CustomEvent).detail);
    window.addEventListener(KEYRING_UNAVAILABLE_EVENT, listen);
    try {
      const main = v.store();
      expect(await main.get("ambrel.tokens")).toBeNull();
      await main.set("ambrel.tokens", "t1");
      await main.set("ambrel.deviceKey", "dk");
      // A second window of the program finds the sign-in.
      const second = v.store();
      expect(await second.get("ambrel.tokens")).toBe("t1");
      expect(await second.get("ambrel.deviceKey")).toBe("dk");
      await main.delete("ambrel.deviceKey");
      expect(await main.get("ambrel.deviceKey")).toBeNull();
      expect(told).toHaveLength(1);
      expect(String(told[0])).toContain("no keyring");
      expect(v.sent("session_state")).toEqual([{ signedIn: false }, { signedIn: true }, { signedIn: true }]);
    } finally {
      window.removeEventListener(KEYRING_UNAVAILABLE_EVENT, listen);
    }
  });

  it("reports the sign-in state on every use of the token record, never waiting for it", async () => {
    const v = vault();
    const s = v.store();
    expect(await s.get("ambrel.tokens")).toBeNull();
    await s.set("ambrel.tokens", "t");
    expect(await s.get("ambrel.tokens")).toBe("t");
    await s.get("ambrel.deviceKey");
    await s.delete("ambrel.tokens");
    expect(v.sent("session_state")).toEqual([{ signedIn: false }, { signedIn: true }, { signedIn: true }, { signedIn: false }]);
  });
});

describe("secret store slow-call notice", () => {
  let notices: boolean[];
  const onWait = (e: Event) => notices.push((e as CustomEvent<boolean>).detail);

  beforeEach(() => {
    vi.useFakeTimers();
    notices = [];
    window.addEventListener(KEYCHAIN_WAIT_EVENT, onWait);
  });
  afterEach(() => {
    window.removeEventListener(KEYCHAIN_WAIT_EVENT, onWait);
    vi.useRealTimers();
  });

  it("shows the notice after 4 s of a 5 s call and hides it when the call ends", async () => {
    const s = vault(5_000).store();
    const call = s.get("k");
    await vi.advanceTimersByTimeAsync(3_999);
    expect(notices).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(notices).toEqual([true]);
    await vi.advanceTimersByTimeAsync(1_000);
    await call;
    expect(notices).toEqual([true, false]);
  });

  it("shows it once for overlapping slow calls and hides it when the last ends", async () => {
    const s = vault(5_000).store();
    const first = s.set("a", "1");
    await vi.advanceTimersByTimeAsync(500);
    const second = s.get("b");
    await vi.advanceTimersByTimeAsync(4_500); // both slow since 4.5 s; the first has just ended
    await first;
    expect(notices).toEqual([true]);
    await vi.advanceTimersByTimeAsync(500);
    await second;
    expect(notices).toEqual([true, false]);
  });

  it("stays quiet for quick calls and cached reads", async () => {
    const s = vault(10).store();
    const calls = [s.get("a"), s.set("b", "1")];
    await vi.advanceTimersByTimeAsync(10);
    await Promise.all(calls);
    await s.get("a");
    await vi.advanceTimersByTimeAsync(10_000);
    expect(notices).toEqual([]);
  });
});
