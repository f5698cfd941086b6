import { describe, expect, it } from "vitest";
import { applyNotifyPatch, NOTIFY_PREFS_DEFAULTS, NotifyPrefsSchema, notifyEnabledFor, notifySourceFor } from "./notify";

describe("notification preferences", () => {
  it("fill in the defaults", () => {
    expect(NOTIFY_PREFS_DEFAULTS).toMatchObject({ on: true, previews: "hide", quiet: null, mutedDevices: [], chats: {} });
    expect(Object.values(NOTIFY_PREFS_DEFAULTS.events).every(Boolean)).toBe(true);
    expect(NotifyPrefsSchema.parse({ events: { done: false } }).events).toMatchObject({ done: false, approval: true });
  });

  it("refuse malformed quiet hours and long ids", () => {
    expect(NotifyPrefsSchema.safeParse({ quiet: { on: true, start: "24:00", end: "07:00", tz: null } }).success).toBe(false);
    expect(NotifyPrefsSchema.safeParse({ chats: { ["x".repeat(201)]: true } }).success).toBe(false);
    expect(NotifyPrefsSchema.safeParse({ mutedDevices: Array(101).fill("d") }).success).toBe(false);
  });

  it("removing a chat's own setting lets the project's apply again", () => {
    let prefs = applyNotifyPatch(NOTIFY_PREFS_DEFAULTS, { scope: "project", id: "p1", on: false });
    prefs = applyNotifyPatch(prefs, { scope: "chat", id: "c1", on: true });
    const ids = { sessionId: "c1", projectId: "p1", workspaceId: "w1" };
    expect(notifySourceFor(prefs, ids)).toEqual({ on: true, from: "chat" });
    prefs = applyNotifyPatch(prefs, { scope: "chat", id: "c1", on: null });
    expect(prefs.chats).toEqual({});
    expect(notifySourceFor(prefs, ids)).toEqual({ on: false, from: "project" });
    expect(notifySourceFor(prefs, { sessionId: "c2", workspaceId: "w1" })).toEqual({ on: true, from: "global" });
  });

  it("keeps the 2,000 most recently set ids of a scope", () => {
    let prefs = NOTIFY_PREFS_DEFAULTS;
    for (let i = 0; i < 2001; i++) prefs = applyNotifyPatch(prefs, { scope: "workspace", id: `w${i}`, on: false });
    prefs = applyNotifyPatch(prefs, { scope: "workspace", id: "w1", on: true }); // set again: now the newest
    prefs = applyNotifyPatch(prefs, { scope: "workspace", id: "w2001", on: false });
    const ids = Object.keys(prefs.workspaces);
    expect(ids).toHaveLength(2000);
    expect(ids.slice(0, 2)).toEqual(["w3", "w4"]);
    expect(ids.slice(-2)).toEqual(["w1", "w2001"]);
  });

  it("merges global changes and mutes devices, newest last", () => {
    let prefs = applyNotifyPatch(NOTIFY_PREFS_DEFAULTS, { scope: "global", on: false, events: { done: false }, previews: "show" });
    expect(prefs).toMatchObject({ on: false, previews: "show", events: { done: false, question: true } });
    prefs = applyNotifyPatch(prefs, { scope: "global", quiet: { on: true, start: "22:00", end: "07:00", tz: null } });
    expect(prefs.quiet?.start).toBe("22:00");
    expect(applyNotifyPatch(prefs, { scope: "global", quiet: null }).quiet).toBeNull();
    prefs = applyNotifyPatch(prefs, { scope: "device", id: "a", muted: true });
    prefs = applyNotifyPatch(prefs, { scope: "device", id: "b", muted: true });
    prefs = applyNotifyPatch(prefs, { scope: "device", id: "a", muted: true });
    expect(prefs.mutedDevices).toEqual(["b", "a"]);
    expect(applyNotifyPatch(prefs, { scope: "device", id: "b", muted: false }).mutedDevices).toEqual(["a"]);
    expect(NOTIFY_PREFS_DEFAULTS.on).toBe(true); // never changed in place
  });

  it("decides per event: off events never, device events regardless of scope", () => {
    let prefs = applyNotifyPatch(NOTIFY_PREFS_DEFAULTS, { scope: "chat", id: "c1", on: false });
    prefs = applyNotifyPatch(prefs, { scope: "global", events: { question: false } });
    expect(notifyEnabledFor(prefs, "done", { sessionId: "c1" })).toBe(false);
    expect(notifyEnabledFor(prefs, "done", { sessionId: "c2" })).toBe(true);
    expect(notifyEnabledFor(prefs, "question", { sessionId: "c2" })).toBe(false);
    expect(notifyEnabledFor(prefs, "computerOffline", { sessionId: "c1" })).toBe(true);
  });
});
