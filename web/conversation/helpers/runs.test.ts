import { describe, expect, it } from "vitest";
import { AmbrelApiError } from "../../core/client";
import { promiseCache } from "./cache";
import { memberKey, parseMemberKey } from "./keys";
import { closeMissingTabs, newHandoffTabs, orderedBrowserTabs, pickFocusTab, showBrowserPanel, visibleTabs, watchedTabs, handoffKey } from "./live-browser";
import { isNotFound } from "../../core/client/errors";
import { hasBackgroundTurn, isBrowsingActive, needsYouItems, runActiveId } from "./runs";

const err = (status: number, code: string, details?: Record<string, unknown>) => new AmbrelApiError({ status, code, message: code, ...(details ? { details } : {}) });

describe("service errors", () => {
  it.each([
    [err(404, "gone"), true],
    [err(410, "not_found"), true],
    [err(400, "invalid_request"), true],
    [err(400, "too_long"), false],
    [err(422, "invalid"), false],
    [new Error("offline"), false],
  ])("isNotFound %#", (e, want) => {
    expect(isNotFound(e)).toBe(want);
  });

  it("runActiveId reads either spelling of the run id", () => {
    expect(runActiveId(err(409, "run_active", { runId: "r1" }))).toBe("r1");
    expect(runActiveId(err(409, "run_active", { run_id: "r2" }))).toBe("r2");
    expect(runActiveId(err(409, "busy", { runId: "r1" }))).toBeNull();
  });
});

describe("page state", () => {
  it("polls the live browser only when nothing else is going on", () => {
    const base = { browsing: true, inFlight: false, aborted: false, appState: "active" };
    expect(isBrowsingActive(base)).toBe(true);
    for (const change of [{ browsing: false }, { inFlight: true }, { aborted: true }, { appState: "hidden" }]) {
      expect(isBrowsingActive({ ...base, ...change })).toBe(false);
    }
    expect(hasBackgroundTurn(false, [{ role: "assistant", status: "streaming", background: true }])).toBe(true);
    expect(hasBackgroundTurn(false, [{ role: "assistant", status: "done", background: true }, { role: "assistant", status: "streaming" }])).toBe(false);
  });

  it("counts what needs the user once", () => {
    const out = needsYouItems({
      sessions: [
        { id: "s1", run_state: "waiting_for_approval" },
        { id: "s2", run_state: "running" },
      ],
      asks: new Map([
        ["s2", [{}]],
        ["s3", []],
      ]),
      needsYouRuns: [
        { id: "r1", sessionId: "s1" },
        { id: "r2", session_id: "s4" },
      ],
      payments: [{ id: "p1" }],
      credentialRequests: [{ id: "c1", status: "pending" }, { id: "c2", status: "done" }],
      connections: [{ id: "google" }],
    });
    expect(out.chats).toEqual(["s1", "s2"]);
    expect(out.items.map((i) => `${i.kind}:${i.id}`)).toEqual(["chat:s1", "chat:s2", "run:r2", "payment:p1", "credentialRequest:c1", "connection:google"]);
    expect(out.count).toBe(6);
  });
});

describe("live browser tabs", () => {
  const tabs = [
    { id: "a", active: true, lastActivityAt: 30 },
    { id: "b", lastActivityAt: 10 },
    { id: "c", lastActivityAt: 50, handoff: { at: 7 } },
    { id: "d", lastActivityAt: 20 },
  ];

  it("keeps vanished tabs as closed, orders and picks the focus", () => {
    const kept = closeMissingTabs(tabs, tabs.slice(1));
    expect(kept.map((t) => t.id)).toEqual(["b", "c", "d", "a"]);
    expect(kept[3]).toMatchObject({ closed: true, active: false, busy: false, loading: false, handoff: null });
    expect(orderedBrowserTabs(tabs, ["d"]).map((t) => t.id)).toEqual(["c", "b", "a"]);
    expect(newHandoffTabs(tabs, new Set()).map((t) => t.id)).toEqual(["c"]);
    expect(newHandoffTabs(tabs, new Set([handoffKey(tabs[2] as (typeof tabs)[number])]))).toEqual([]);
    expect(pickFocusTab(tabs, "d")?.id).toBe("d");
    expect(pickFocusTab(tabs, "zz")?.id).toBe("c");
    expect(pickFocusTab(tabs.filter((t) => t.id !== "c"))?.id).toBe("a");
    expect(pickFocusTab([{ id: "x", lastActivityAt: 1 }, { id: "y", lastActivityAt: 2 }])?.id).toBe("y");
    expect(visibleTabs(tabs, tabs[1] ?? null, true).map((t) => t.id)).toEqual(["b", "c"]);
    expect(visibleTabs(tabs, tabs[1] ?? null, false).map((t) => t.id)).toEqual(["b"]);
  });

  it.each([
    ["the whole panel: every open tab, seen or not", "whole", false, ["a", "b", "c", "d"]],
    ["split view: the focused tab and the most recent other", "split", true, ["b", "c"]],
    ["the focused tab alone", "single", true, ["b"]],
    ["nothing while the section is not seen", "single", false, []],
  ] as const)("watches %s", (_what, layout, seen, ids) => {
    const open = [{ id: "a", lastActivityAt: 1 }, { id: "b", lastActivityAt: 2 }, { id: "c", lastActivityAt: 9 }, { id: "d", lastActivityAt: 3 }];
    expect(watchedTabs(open, open[1]!, layout, seen).map((t) => t.id)).toEqual(ids);
  });

  it.each([
    ["closed", 3, true, false],
    ["open", 0, false, true],
    ["auto", 0, false, false],
    ["auto", 0, true, true],
    ["auto", 1, false, true],
  ])("showBrowserPanel(%s, %s, %s)", (mode, count, starting, want) => {
    expect(showBrowserPanel(mode, count, starting)).toBe(want);
  });
});

describe("member keys", () => {
  it.each([
    ["run_1:m:2", { run: "run_1", member: "m:2" }],
    [":m", null],
    ["run_1:", null],
    ["root", null],
  ])("%s", (key, want) => {
    expect(parseMemberKey(key)).toEqual(want);
  });
  it("round-trips", () => expect(parseMemberKey(memberKey("r", "m"))).toEqual({ run: "r", member: "m" }));
});

describe("promiseCache", () => {
  it("shares a pending read, forgets failures and the oldest beyond its limit", async () => {
    const cache = promiseCache<number>(2);
    let made = 0;
    const make = (v: number) => () => (made++, Promise.resolve(v));
    const first = cache.get("a", make(1));
    expect(cache.get("a", make(99))).toBe(first);
    await expect(cache.get("bad", () => Promise.reject(new Error("no")))).rejects.toThrow("no");
    await Promise.resolve();
    expect(cache.size()).toBe(1);
    cache.get("b", make(2));
    cache.get("c", make(3));
    expect(cache.size()).toBe(2);
    await expect(cache.get("a", make(4))).resolves.toBe(4);
    cache.drop("a");
    expect(cache.size()).toBe(1);
    expect(made).toBe(4);
  });
});
