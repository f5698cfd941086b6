import { describe, expect, it } from "vitest";
import { deleteProof, dragIndex, exportSize, hasOwnScopes, isClockTime, quietWith, setupFailureKey, keepAwakeChoice, limitErrors, majorText, minorOf, moved, searchSections, sectionOfHash, SECTION_IDS } from "./logic";

describe("the spending limits", () => {
  it.each([
    ["50", "40", { perPurchase: "order" }],
    ["0", "0", {}],
    ["", "10", { perPurchase: "negative" }],
    ["10", "", { perMonth: "negative" }],
    ["-1", "10", { perPurchase: "negative" }],
    ["5", "-2", { perMonth: "negative" }],
    ["abc", "10", { perPurchase: "negative" }],
    ["40", "50", {}],
  ])("per purchase %j and per month %j → %j", (per, month, errors) => {
    expect(limitErrors(per, month)).toEqual(errors);
  });

  it.each([
    [50_000, "USD", "500"],
    [1_250, "EUR", "12.5"],
    [700, "JPY", "700"],
    [0, "CAD", "0"],
  ])("%d minor %s shows as %s and reads back", (minor, currency, text) => {
    expect(majorText(minor, currency)).toBe(text);
    expect(minorOf(text, currency)).toBe(minor);
  });

  it("refuses what is no amount", () => {
    expect(minorOf("", "USD")).toBeNull();
    expect(minorOf("-3", "USD")).toBeNull();
    expect(minorOf("19.99", "USD")).toBe(1999);
  });
});

describe("keep awake", () => {
  const now = Date.parse("2026-01-01T12:00:00Z");
  const ahead = (h: number) => new Date(now + h * 3600_000).toISOString();
  it.each([
    [null, 0],
    [ahead(-1), 0],
    [ahead(0.5), 1],
    [ahead(1), 1],
    [ahead(3), 8],
    [ahead(8), 8],
    [ahead(20), 24],
  ])("%s → %d hours", (until, hours) => expect(keepAwakeChoice(until, now)).toBe(hours));
});

describe("export sizes", () => {
  it.each([
    [1_048_575, "1024 KB"],
    [100, "1 KB"],
    [5_000_000, "4.8 MB"],
    [20_000_000, "19 MB"],
    [1_048_576, "1.0 MB"],
  ])("%d bytes → %s", (bytes, shown) => {
    const { unit, value } = exportSize(bytes);
    expect(`${value} ${unit}`).toBe(shown);
  });
});

describe("navigation and search", () => {
  const all = SECTION_IDS.filter((s) => s !== "server");
  it.each([
    ["#payment-routes", "spending", "payment-routes"],
    ["#spending", "spending", null],
    ["#password", "account", "password"],
    ["#server", null, null],
    ["#nowhere", null, null],
    ["", null, null],
    ["#__proto__", null, null],
  ])("%s → %s", (hash, section, anchor) => expect(sectionOfHash(hash, all)).toEqual({ section, anchor }));

  const entries = [
    { id: "appearance" as const, title: "Appearance", labels: ["Theme", "Light", "Dark", "Language"] },
    { id: "spending" as const, title: "Spending limits", labels: ["Per purchase", "Per month", "Currency", "Payment preference", "Payment methods"] },
    { id: "danger" as const, title: "Danger zone", labels: ["Delete account"] },
  ];
  it("matches titles and labels, at most 3 labels each", () => {
    expect(searchSections(entries, "  PAY ")).toEqual([{ id: "spending", matches: ["Payment preference", "Payment methods"] }]);
    expect(searchSections(entries, "per")).toEqual([{ id: "spending", matches: ["Per purchase", "Per month"] }]);
    expect(searchSections(entries, "p")?.find((h) => h.id === "spending")?.matches).toEqual(["Per purchase", "Per month", "Payment preference"]);
    expect(searchSections(entries, "zone")).toEqual([{ id: "danger", matches: [] }]);
    expect(searchSections(entries, "zzz")).toEqual([]);
    expect(searchSections(entries, "  ")).toBeNull();
  });
});

describe("the route list", () => {
  it.each([
    [0, 0, 0],
    [0, 40, 1],
    [0, 95, 2],
    [0, 500, 2],
    [2, -70, 1],
    [2, -500, 0],
    [1, 19, 1],
  ])("from %d moved %d px → %d", (start, dy, index) => expect(dragIndex(start, dy, 48, 3)).toBe(index));
  it("moves an item", () => expect(moved(["a", "b", "c"], 2, 0)).toEqual(["c", "a", "b"]));
});

describe("the deletion proof", () => {
  it.each([
    ["123456", true, { code: "123456" }],
    ["123456", false, { password: "123456" }],
    ["12345", true, { password: "12345" }],
    ["hunter22", true, { password: "hunter22" }],
  ])("%j (code sent: %s) → %j", (proof, sent, sentAs) => expect(deleteProof(proof, sent)).toEqual(sentAs));
});

describe("notifications", () => {
  it.each([
    ["07:00", true],
    ["23:59", true],
    ["00:00", true],
    ["24:00", false],
    ["7:00", false],
    ["07:60", false],
    ["", false],
    ["07:00:00", false],
  ])("quiet hours take %j: %s", (text, ok) => expect(isClockTime(text)).toBe(ok));

  const fallback = { on: true, start: "22:00", end: "07:00", tz: null };
  it("quiet hours never set start from the default times, off until switched on", () => {
    expect(quietWith(null, fallback, { start: "21:30" })).toEqual({ on: false, start: "21:30", end: "07:00", tz: null });
    expect(quietWith(null, fallback, { on: true })).toEqual(fallback);
    const kept = { on: true, start: "23:00", end: "06:00", tz: "Europe/Paris" };
    expect(quietWith(kept, fallback, { on: false })).toEqual({ ...kept, on: false });
    expect(quietWith(kept, fallback, { end: "08:15" })).toEqual({ ...kept, end: "08:15" });
  });

  it.each([
    ["denied", true, "deniedWeb"],
    ["denied", false, "deniedApp"],
    ["failed", true, "failed"],
    ["unavailable", false, "unavailable"],
    ["something else", true, "unavailable"],
  ])("a device switch failing with %s (web %s) says %s", (code, web, key) => expect(setupFailureKey(code, web)).toBe(key));

  it("knows when a workspace, project or chat has its own switch", () => {
    const none = { workspaces: {}, projects: {}, chats: {} };
    expect(hasOwnScopes(null)).toBe(false);
    expect(hasOwnScopes(none)).toBe(false);
    expect(hasOwnScopes({ ...none, chats: { c1: false } })).toBe(true);
    expect(hasOwnScopes({ ...none, workspaces: { w1: true } })).toBe(true);
  });
});
