import { describe, expect, it } from "vitest";
import { STARTER_PENDING_MS, firstRunDecision, pendingStarterStep, prefillText, type FirstRunContext, type PendingStarter } from "./logic";
import { personalised } from "./Personalise";
import { BUILT_IN_STARTERS, daySeed, localStarters, readStarter } from "./starters";

const unseen = { onboarding: { seenAt: null, interests: [] } };
const base: FirstRunContext = { settings: unseen, seenHere: false, chatCount: 0, chatOpen: false, cameFromElsewhere: false };

describe("when the first run shows", () => {
  it.each<[string, Partial<FirstRunContext>, string]>([
    ["a new user on an empty /app", {}, "first-run"],
    ["while the chat list loads", { chatCount: null }, "wait"],
    ["once answered", { settings: { onboarding: { seenAt: "2026-12-01T00:00:00Z", interests: [] } } }, "starters"],
    ["once seen on this device", { seenHere: true }, "starters"],
    ["settings without onboarding", { settings: { timeZone: "UTC" } }, "starters"],
    ["a user who already has chats", { chatCount: 3 }, "mark-seen"],
    ["with a chat open", { chatOpen: true }, "starters"],
    ["reached by a deep link", { cameFromElsewhere: true }, "starters"],
  ])("%s", (_what, over, expected) => {
    expect(firstRunDecision({ ...base, ...over })).toBe(expected);
  });
});

describe("a pending connect-then-send starter", () => {
  const p: PendingStarter = { key: "email", connId: "google", text: "Sort my inbox", startedAt: 1_000, sent: false };
  const connected = { connected: true };
  it.each<[string, Partial<PendingStarter>, Parameters<typeof pendingStarterStep>[1], string]>([
    ["goes once connected while the chat is empty", {}, { now: 2_000, chatEmpty: true, connection: connected }, "send"],
    ["waits for the connection", {}, { now: 2_000, chatEmpty: true, connection: { connected: false } }, "wait"],
    ["waits while it needs reconnecting", {}, { now: 2_000, chatEmpty: true, connection: { connected: true, needsReconnect: true } }, "wait"],
    ["is dropped when the user already typed a message", {}, { now: 2_000, chatEmpty: false, connection: connected }, "drop"],
    ["is dropped once sent", { sent: true }, { now: 2_000, chatEmpty: true, connection: connected }, "drop"],
    ["is dropped after 15 minutes", {}, { now: 1_000 + STARTER_PENDING_MS + 1, chatEmpty: true, connection: connected }, "drop"],
  ])("%s", (_what, over, at, expected) => {
    expect(pendingStarterStep({ ...p, ...over }, at)).toBe(expected);
  });
});

describe("starters", () => {
  const translate = (key: string, fallback: string) => (key.endsWith(".label") ? `L:${key}` : key.endsWith(".text") ? `T:${key}` : fallback);

  it("the local choice fits the interests first and stays the same all day", () => {
    const day = daySeed(Date.UTC(2026, 11, 15, 9));
    const a = localStarters(["coding"], day);
    expect(localStarters(["coding"], daySeed(Date.UTC(2026, 11, 15, 23)))).toEqual(a);
    expect(a.slice(0, 2).map((s) => s.key).sort()).toEqual(["prs", "script"]);
    expect(a).toHaveLength(6);
    expect(new Set(a.map((s) => s.key)).size).toBe(6);
  });

  it("reads built-in keys through the catalogue and keeps the service's action and connection", () => {
    expect(readStarter({ key: "trip" }, translate)).toMatchObject({ label: "L:app.chat.empty.starters.trip.label", icon: "plane", action: "send" });
    expect(readStarter({ key: "write" }, translate)?.action).toBe("prefill");
    expect(readStarter({ key: "x", label: "Grade", text: "Grade these", action: "grade-files", icon: "grade" }, translate)).toMatchObject({ action: "grade-files", icon: "grade" });
    expect(readStarter({ key: "email", connect: { id: "google", name: "Google" } }, translate)?.connect).toEqual({ id: "google", name: "Google" });
    expect(readStarter({ key: "nothing" }, translate)).toBeNull();
  });

  it("every built-in starter has catalogue texts", async () => {
    const { starters } = (await import("../../locales/en/app/chat.empty.json")).default;
    for (const b of BUILT_IN_STARTERS) expect(starters).toHaveProperty([b.key, "text"]);
  });

  it("a prefill text ends with the ellipsis to fill in", () => {
    expect(prefillText("Explain simply how … works")).toBe("Explain simply how … works");
    expect(prefillText("Help me write about")).toBe("Help me write about …");
  });
});

describe("changing the interests from the settings", () => {
  const now = Date.parse("2026-03-01T10:00:00Z");
  it.each([
    ["adds one to those kept, keeping when the first run was seen", { seenAt: "2026-01-01T00:00:00.000Z", interests: ["email"] }, "coding", { seenAt: "2026-01-01T00:00:00.000Z", interests: ["email", "coding"] }],
    ["removes one chosen before", { seenAt: "2026-01-01T00:00:00.000Z", interests: ["email", "coding"] }, "email", { seenAt: "2026-01-01T00:00:00.000Z", interests: ["coding"] }],
    ["counts as having seen the first run when it was not", { seenAt: null, interests: [] }, "travel", { seenAt: "2026-03-01T10:00:00.000Z", interests: ["travel"] }],
    ["starts from nothing without an onboarding", null, "home", { seenAt: "2026-03-01T10:00:00.000Z", interests: ["home"] }],
  ])("%s", (_, current, id, expected) => expect(personalised(current, id, now)).toEqual(expected));
});
