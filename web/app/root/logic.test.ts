import { describe, expect, it, vi } from "vitest";
import {
  automationToast,
  currentRailItem,
  initialSidebarOpen,
  purgeUserKeys,
  rememberSidebar,
  shortSummary,
  SIDEBAR_KEY,
  signInPath,
} from "./logic";

describe("the rail's current item", () => {
  it.each([
    ["/app", null],
    ["/app/", null],
    ["/app/code", "code"],
    ["/app/code/projects/1", "code"],
    ["/app/tasks", "tasks"],
    ["/app/w/abc", "chat"],
    ["/app/connect/browser", "connections"],
    ["/app/connections", "connections"],
    ["/app/work/admin/people", "work"],
    ["/app/memory", "memory"],
    ["/app/settings/school", "settings"],
    ["/app/payments", "payments"],
    ["/app/codex", null],
    ["/app/nothing", null],
    ["/signin", null],
  ])("%s → %s", (path, item) => {
    expect(currentRailItem(path)).toBe(item);
  });
});

describe("automation run toasts", () => {
  it.each([
    [{ status: "needs_input", name: "Digest", sessionId: "s1" }, "automationNeedsYou", { name: "Digest" }, "s1"],
    [{ status: "failed" }, "automationFailed", { name: "Quarn" }, null],
    [{ status: "ok", name: "Digest", summary: "  all\n\n done " }, "automationSummary", { name: "Digest", summary: "all done" }, null],
    [{ status: "ok", name: " " }, "automationDone", { name: "Quarn" }, null],
  ])("%j", (body, message, values, chat) => {
    expect(automationToast(body)).toMatchObject({ message, values, chat });
  });

  it("says nothing for other states", () => {
    expect(automationToast({ status: "running", name: "x" })).toBeNull();
    expect(automationToast("ok")).toBeNull();
  });

  it("cuts a long summary to 140 characters with an ellipsis", () => {
    const cut = shortSummary("é".repeat(200));
    expect(Array.from(cut)).toHaveLength(140);
    expect(cut.endsWith("é…")).toBe(true);
    expect(shortSummary("x".repeat(140))).toBe("x".repeat(140));
  });
});

describe("signing out", () => {
  it("purges the user's own keys and keeps the rest", () => {
    localStorageOf({ "ferolt:draft:1": "a", "ferolt:outbox": "[]", "quarn:credential-requests-handled": "[]", "ambrel:theme": "dark", "quarn:locale": "fr", "quarn:starters:x": "1", "ferolt:time:u1": "{}", "ferolt:time-outbox:u1": "[]" });
    const store = globalThis.localStorage;
    purgeUserKeys(store);
    expect(Object.keys(dump(store)).sort()).toEqual(["ambrel:theme", "quarn:locale"]);
  });

  it("sign-in addresses carry the reason and only in-app places to return to", () => {
    expect(signInPath({ reason: "signed_out" })).toBe("/signin?reason=signed_out");
    expect(signInPath({ next: "/app/tasks?x=1#y" })).toBe("/signin?next=%2Fapp%2Ftasks%3Fx%3D1%23y");
    expect(signInPath({ next: "//evil.test" })).toBe("/signin");
    // A sign-in page is never the place to come back to.
    for (const next of ["/signin?reason=signed_out", "/signup", "/fr/signin?next=%2Fapp", "/SignIn#x"]) expect(signInPath({ next })).toBe("/signin");
    expect(signInPath({ next: "/app/signin-help" })).toBe("/signin?next=%2Fapp%2Fsignin-help");
  });
});

describe("the sidebar's remembered state", () => {
  it("the main window keeps it in local storage", () => {
    const store = localStorageOf({});
    expect(initialSidebarOpen(null, store)).toBe(true);
    rememberSidebar(false, { secondary: false, initialSidebar: null, setSidebar: vi.fn() }, store);
    expect(store.getItem(SIDEBAR_KEY)).toBe("1");
    expect(initialSidebarOpen(null, store)).toBe(false);
    rememberSidebar(true, null, store);
    expect(initialSidebarOpen(null, store)).toBe(true);
  });

  it("a chat window starts from the desktop's value and reports changes there, not to local storage", () => {
    const store = localStorageOf({ [SIDEBAR_KEY]: "1" });
    const win = { secondary: true, initialSidebar: true, setSidebar: vi.fn() };
    expect(initialSidebarOpen(win, store)).toBe(true);
    expect(initialSidebarOpen({ ...win, initialSidebar: false }, localStorageOf({}))).toBe(false);
    rememberSidebar(false, win, store);
    expect(win.setSidebar).toHaveBeenCalledWith(false);
    expect(store.getItem(SIDEBAR_KEY)).toBe("1");
    rememberSidebar(true, win, store);
    expect(win.setSidebar).toHaveBeenLastCalledWith(true);
    expect(store.getItem(SIDEBAR_KEY)).toBe("1");
  });
});

function localStorageOf(values: Record<string, string>): Storage {
  const map = new Map(Object.entries(values));
  const store: Storage = {
    get length() {
      return map.size;
    },
    key: (i) => [...map.keys()][i] ?? null,
    getItem: (k) => map.get(k) ?? null,
    setItem: (k, v) => void map.set(k, String(v)),
    removeItem: (k) => void map.delete(k),
    clear: () => map.clear(),
  };
  (globalThis as { localStorage?: Storage }).localStorage = store;
  return store;
}

function dump(store: Storage): Record<string, string> {
  const out: Record<string, string> = {};
  for (let i = 0; i < store.length; i++) {
    const k = store.key(i)!;
    out[k] = store.getItem(k)!;
  }
  return out;
}
