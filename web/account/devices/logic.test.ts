import { describe, expect, it } from "vitest";
import { AmbrelApiError } from "../../core/client/errors";
import type { Computer, DeviceRow } from "../../core/session/devices";
import { browserName, deviceStatus, isHelperOutdated, isInstanceUnavailable, nodeBlockReason, OLDER_MS, parsePairInput, runsOn, signedInLayout } from "./logic";

describe("parsePairInput", () => {
  it.each([
    ["abcd 2345", "ABCD-2345"],
    ["ABCD\u20102345", "ABCD-2345"],
    ["  abcd - 2345 ", "ABCD-2345"],
    ["ambrel://pair?code=abcd2345", "ABCD-2345"],
    ["ferolt:///pair?code=ABCD-2345", "ABCD-2345"],
    ["https://web.quarn.ai/app/devices?pair=ABCD2345", "ABCD-2345"],
    ["https://quarn.ai/pair/?code=abcd-2345", "ABCD-2345"],
    ["http://127.0.0.1:5173/app/connections?pair=ABCD-2345", "ABCD-2345"],
    ["ABCD-1234", null],
    ["https://evil.example/app/devices?pair=ABCD2345", null],
    ["https://web.quarn.ai/app/files?pair=ABCD2345", null],
    ["ambrel://settings?code=ABCD2345", null],
  ])("%s → %s", (input, code) => {
    expect(parsePairInput(input, ["127.0.0.1:5173"])).toBe(code);
  });
});

const mac = (more: Partial<Computer> = {}): Computer => ({ id: "n1", name: "Mac", os: "macOS 15", online: true, ...more });
const status = (s: Record<string, unknown>) => ({ supported: true, installed: true, stopped: false, apps: 2, approval: true, permissions: { accessibility: true, screen_recording: true }, ...s });

describe("deviceStatus", () => {
  it.each<[string, Computer, string, string]>([
    ["offline", mac({ online: false, computer_status: status({}) }), "offline", "idle"],
    ["no control on Linux", mac({ os: "linux" }), "files_only", "idle"],
    ["no status yet", mac(), "online", "idle"],
    ["stopped", mac({ computer_status: status({ stopped: true }) }), "stopped", "bad"],
    ["not installed, old helper", mac({ version: "0.2.1", computer_status: status({ installed: false }) }), "not_set_up", "warn"],
    ["not installed, no app", mac({ version: "0.4.0", computer_status: status({ installed: false }) }), "files_only", "idle"],
    ["permission missing", mac({ computer_status: status({ permissions: { accessibility: true, screen_recording: false } }) }), "needs_permission", "warn"],
    ["no apps", mac({ computer_status: status({ apps: 0 }) }), "no_apps", "warn"],
    ["ready", mac({ computer_status: status({}) }), "ready", "ok"],
  ])("%s", (_, row, code, tone) => {
    expect(deviceStatus(row)).toMatchObject({ code, tone });
  });

  it("names the missing permissions and whether it asks first", () => {
    expect(deviceStatus(mac({ computer_status: status({ permissions: { accessibility: false, screen_recording: false } }) })).missing).toEqual(["Accessibility", "Screen Recording"]);
    expect(deviceStatus(mac({ computer_status: status({ approval: false }) })).detailCode).toBe("ready_auto");
  });
});

describe("isHelperOutdated", () => {
  it.each<[Partial<Computer>, boolean]>([
    [{ version: "0.2.9" }, true],
    [{ version: "v0.2.9" }, true],
    [{ version: "0.3.0" }, false],
    [{ version: "0.2.9", app_version: "1.4.0" }, false],
    [{ version: "0.2.9", computer: false }, false],
    [{ version: "0.2.9", os: "plan9" }, false],
    [{}, false],
  ])("%o → %s", (more, outdated) => {
    expect(isHelperOutdated(mac(more))).toBe(outdated);
  });
});

describe("runsOn", () => {
  const a = mac({ id: "a", name: "Studio" });
  it.each([
    ["no computers", [], null, { kind: "none" }],
    ["all offline, in the cloud", [{ ...a, online: false }], { primary: { kind: "cloud" } }, { kind: "offline" }],
    ["on a computer", [a], { primary: { kind: "computer", deviceId: "a" }, reason: "preferred" }, { kind: "on", where: "Studio", reason: "preferred" }],
    ["handing off", [a], { primary: { kind: "computer", deviceId: "a" }, reason: "best", handoff: true }, { kind: "on", where: "Studio", reason: "handoff" }],
    ["unknown reason, in the cloud", [a], { primary: { kind: "cloud" }, reason: "whatever" }, { kind: "on", where: null, reason: null }],
  ])("%s", (_, rows, placement, line) => {
    expect(runsOn(rows as Computer[], placement)).toEqual(line);
  });
});

describe("why a computer cannot run the agent", () => {
  it.each([
    ["offline", null],
    ["", null],
    ["no_pack", "needs_app"],
    ["no_facts", "needs_app"],
    ["stale_facts", "stale"],
    ["low_battery", "low_battery"],
    ["crash_loop", "crash_loop"],
    ["moon_phase", "other"],
  ])("%s → %s", (reason, block) => {
    expect(nodeBlockReason(reason)).toBe(block);
  });

  it.each([
    [429, "instance_unavailable", true],
    [503, "instance_unavailable", true],
    [503, "unavailable", false],
    [500, "instance_unavailable", false],
  ])("%i %s is the instance being away: %s", (status, code, away) => {
    expect(isInstanceUnavailable(new AmbrelApiError({ status, code, message: "" }))).toBe(away);
  });
});

describe("signed-in folds", () => {
  const NOW = Date.parse("2026-06-01T00:00:00Z");
  const day = 86_400_000;
  const iso = (ago: number) => new Date(NOW - ago).toISOString();
  const row = (id: string, more: Partial<DeviceRow> = {}): DeviceRow => ({ id, name: id, platform: "web", createdAt: iso(40 * day), lastSeenAt: iso(40 * day), ...more });
  const layout = (rows: DeviceRow[]) => {
    const l = signedInLayout(rows, () => null, NOW);
    return { main: l.main.map((e) => [e.row.id, ...e.replaced.map((r) => r.id)].join("<")), older: l.older.map((e) => e.row.id), count: l.count };
  };
  const here = row("here", { current: true, lastSeenAt: iso(60 * day) });

  it("two older sign-ins stay in the main list; three fold; the current device and recent ones never", () => {
    expect(layout([row("a"), here, row("b")])).toEqual({ main: ["here", "a", "b"], older: [], count: 3 });
    expect(layout([row("a"), here, row("b"), row("c"), row("new", { lastSeenAt: iso(day) }), row("on", { online: true })])).toEqual({ main: ["here", "new", "on"], older: ["a", "b", "c"], count: 6 });
    expect(OLDER_MS).toBe(30 * day);
  });

  it("an offline browser connection folds under the newest later one of the same browser and name; the service's replacedBy comes first", () => {
    const browser = (id: string, name: string, createdDaysAgo: number, more: Partial<DeviceRow> = {}) =>
      row(id, { name, platform: "browser", os: "chrome", createdAt: iso(createdDaysAgo * day), lastSeenAt: iso(day), ...more });
    expect(
      layout([
        here,
        browser("old", "Chrome", 9),
        browser("mid", "chrome 2", 5),
        browser("new", "Chrome 3", 1, { online: true }),
        browser("other", "Chrome", 3, { os: "edge" }),
        browser("live", "Chrome", 8, { online: true }),
        row("ipad", { replacedBy: "here" }),
      ]),
    ).toEqual({ main: ["here<ipad", "new<old<mid", "other", "live"], older: [], count: 7 });
  });
});

describe("browserName", () => {
  it.each([
    ["chrome", "Chrome"],
    ["edge", "Edge"],
    ["arc", "Arc"],
    ["vivaldi", "Vivaldi"],
    ["", ""],
  ])("%s → %s", (os, name) => {
    expect(browserName(os)).toBe(name);
  });
});
