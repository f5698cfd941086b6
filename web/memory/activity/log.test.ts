import { describe, expect, it } from "vitest";
import { pick, seeded } from "../../test/random";
import { dateKey, groupByDay, hasHiddenControlChars, readAuditLog, startOfDay, type AccountLine } from "./log";

// Noon, local time, so an hour either side stays on the same day.
const NOW = new Date(2026, 4, 14, 12, 0, 0).getTime();
const at = (minutesAgo: number) => new Date(NOW - minutesAgo * 60_000).toISOString();

type Want = Partial<Pick<AccountLine, "area" | "text" | "sub" | "flag" | "checkDevices" | "byQuarn">>;

const rows: [string, Record<string, unknown>, Want][] = [
  ["password sign-in on this device", { action: "auth.login", device: { name: "Laptop", current: true }, meta: { method: "password" } }, { area: "signins", text: "Signed in on Laptop", sub: ["with your password"], flag: "this" }],
  ["a new device, still signed in", { action: "auth.login", device: { name: "Phone" }, meta: { method: "magic_link", newDevice: true } }, { text: "Signed in on Phone", sub: ["with an emailed code"], flag: "new", checkDevices: true }],
  ["a new device signed out since", { action: "auth.login", device: { name: "Phone", signedOut: true }, meta: { method: "sso_saml", newDevice: true } }, { sub: ["with your work account", "Signed out since"], flag: "new", checkDevices: undefined }],
  ["sign-in without a device", { action: "auth.login", meta: { method: "google" } }, { text: "Signed in", sub: ["with Google"] }],
  ["sign-up", { action: "user.signup" }, { area: "signins", text: "Created your account" }],
  ["sign-out", { action: "auth.logout", device: { name: "Desk" } }, { text: "Signed out on Desk" }],
  ["revoked for safety", { action: "device.revoke", device: { name: "Old phone" }, meta: { reason: "refresh_token_reuse" } }, { area: "devices", text: "Signed out Old phone to keep your account safe" }],
  ["revoked from this device", { action: "device.revoke", by: { name: "Laptop", current: true } }, { text: "Signed out a device", sub: ["from this device"] }],
  ["revoked from another", { action: "device.revoke", device: { name: "Tab" }, by: { name: "Desk" } }, { text: "Signed out Tab", sub: ["from Desk"] }],
  ["renamed", { action: "device.rename", meta: { name: "Work\u202Elaptop" } }, { text: "Renamed a device to Worklaptop" }],
  ["computer paired", { action: "node.pair", meta: { name: "studio", requesterIp: "203.0.113.9" } }, { area: "devices", text: "Connected the computer studio", sub: ["requested from 203.0.113.9"] }],
  ["browser paired without a name", { action: "browser.pair" }, { text: "Paired a browser" }],
  ["runner moved", { action: "runner.device", device: { name: "studio" } }, { area: "quarn", text: "Quarn moved to studio" }],
  ["settings", { action: "settings.update" }, { area: "other", text: "Changed settings" }],
  ["push token", { action: "device.push_token" }, { text: "A phone registered for notifications" }],
  ["connected", { action: "connection.connect", target: "Notion" }, { area: "connections", text: "Connected Notion" }],
  ["an id for a target", { action: "connection.disconnect", target: "0f3a9c2e-41d7-4b0a" }, { text: "Disconnected an app" }],
  ["credential for a target", { action: "credential_request.create", target: "GitHub" }, { area: "logins", text: "Asked you for a login or key for GitHub" }],
  ["credential without one", { action: "credential_request.decline" }, { text: "You declined a login or key request" }],
  ["vault", { action: "vault.item_added" }, { area: "logins", text: "Changed your saved logins" }],
  ["payment", { action: "payment.succeeded", target: "Shop" }, { area: "payments", text: "Payment activity" }],
  ["other computer action", { action: "node.unpair" }, { text: "Computer activity" }],
  ["other sign-in action", { action: "auth.password_reset" }, { area: "signins", text: "Sign-in activity" }],
  ["provision", { action: "instance.PROVISIONED" }, { area: "quarn", text: "Created your Quarn" }],
  ["instance running", { action: "instance.running", actor: "instance" }, { text: "Your Quarn woke up", byQuarn: true }],
  ["instance paused", { action: "instance.status=paused" }, { text: "Your Quarn went to sleep" }],
  ["instance other", { action: "instance.resized" }, { text: "Your Quarn changed state" }],
  ["unknown, in words", { action: "agent.answered_in_a_chat", actor: "agent" }, { area: "other", text: "Agent answered in a chat", byQuarn: true }],
  ["mandate prefix", { action: "mandate.created" }, { area: "payments", text: "Mandate created" }],
  ["an action with a space is kept", { action: "export ready.now" }, { text: "Export ready.now" }],
  ["an action of nothing", { action: "._=" }, { text: "Account activity" }],
];

describe("readAuditLog", () => {
  it.each(rows)("%s", (_name, entry, want) => {
    const [line] = readAuditLog([{ id: "e1", at: at(5), ...entry }], NOW);
    expect(line).toBeDefined();
    for (const [key, value] of Object.entries(want)) expect(line![key as keyof AccountLine], key).toEqual(value);
  });

  it("skips what it cannot place, what is too old, and what lies more than a minute ahead", () => {
    const lines = readAuditLog(
      [
        { action: "auth.logout" },
        { at: at(1) },
        { action: "auth.logout", at: "not a date" },
        { action: "auth.logout", at: new Date(NOW + 120_000).toISOString() },
        { action: "auth.logout", at: new Date(NOW + 30_000).toISOString(), id: "soon" },
        { action: "auth.logout", at: at(600), id: "old" },
        { action: "auth.logout", at: at(10), id: "kept" },
      ],
      NOW,
      NOW - 60 * 60_000,
    );
    expect(lines.map((l) => l.key)).toEqual(["soon", "kept"]);
  });

  it("reads numbers below 10^12 as seconds and keys entries without an id by time and place", () => {
    const seconds = Math.floor((NOW - 60_000) / 1000);
    const [line] = readAuditLog({ entries: [{ action: "settings.update", at: seconds }] }, NOW);
    expect(line!.at).toBe(seconds * 1000);
    expect(line!.key).toBe(`${seconds * 1000}:0`);
    expect(dateKey(seconds)).toBe(dateKey(NOW));
  });

  it("folds three sleeps and two wakes in a row into one line of 3, but not a lone one or a run across days", () => {
    const churn = ["instance.sleep", "instance.running", "instance.sleep", "instance.running", "instance.sleep"].map((action, i) => ({ id: `c${i}`, action, at: at(10 + i) }));
    const lines = readAuditLog([...churn, { id: "x", action: "settings.update", at: at(30) }, { id: "lone", action: "instance.sleep", at: at(40) }], NOW);
    expect(lines.map((l) => l.text)).toEqual(["Your Quarn woke and slept 3 times", "Changed settings", "Your Quarn went to sleep"]);
    expect(lines[0]!.collapsed).toBe(5);

    const midnight = startOfDay(NOW);
    const split = readAuditLog(
      [
        { action: "instance.wake", at: new Date(midnight + 60_000).toISOString() },
        { action: "instance.sleep", at: new Date(midnight - 60_000).toISOString() },
      ],
      NOW,
    );
    expect(split.map((l) => l.collapsed)).toEqual([undefined, undefined]);
  });

  it("keeps the invariants over random logs", () => {
    const names = ["Laptop", "Ph\u202Eone", "\u200Bzero", "a\u0007bell", "x".repeat(120), "\uFEFFbom", "  spaced  ", "Ünïcödé"];
    const actions = ["auth.login", "auth.logout", "device.revoke", "device.push_token", "instance.wake", "instance.sleep", "instance.running", "instance.stopped", "runner.device", "connection.connect", "payment.x"];
    for (let seed = 1; seed <= 200; seed++) {
      const random = seeded(seed);
      const entries = Array.from({ length: 1 + Math.floor(random() * 30) }, (_, i) => ({
        id: `e${i}`,
        action: pick(random, actions),
        at: random() < 0.2 ? Math.floor((NOW - random() * 3e8) / 1000) : new Date(NOW - random() * 3e8).toISOString(),
        device: { name: pick(random, names), current: random() < 0.3 },
        target: pick(random, names),
      }));
      const lines = readAuditLog(entries, NOW);
      const label = `seed ${seed}`;
      for (let i = 1; i < lines.length; i++) expect(lines[i - 1]!.at, label).toBeGreaterThanOrEqual(lines[i]!.at);
      for (const line of lines) {
        expect(hasHiddenControlChars([line.text, ...line.sub].join(" ")), label).toBe(false);
        const name = /^Signed (?:in|out) on (.*)$/.exec(line.text)?.[1];
        if (name !== undefined) expect([...name].length, label).toBeLessThanOrEqual(80);
      }

      // A run of churn alone on one day is one line counting the larger of wakes and sleeps.
      const kinds = Array.from({ length: 2 + Math.floor(random() * 8) }, () => pick(random, ["instance.wake", "instance.sleep", "instance.running", "instance.paused"]));
      const churn = readAuditLog(kinds.map((action, i) => ({ action, at: at(i + 1) })), NOW);
      const woke = kinds.filter((k) => k === "instance.wake" || k === "instance.running").length;
      expect(churn, label).toHaveLength(1);
      expect(churn[0]!.text, label).toBe(`Your Quarn woke and slept ${Math.max(woke, kinds.length - woke)} ${Math.max(woke, kinds.length - woke) === 1 ? "time" : "times"}`);
    }
  });
});

describe("groupByDay and hidden characters", () => {
  it("groups lines by local day, newest day first, keeping their order", () => {
    const day = 24 * 60 * 60_000;
    const lines = [{ at: NOW }, { at: NOW - 60_000 }, { at: NOW - day }, { at: NOW - 3 * day }];
    const days = groupByDay(lines);
    expect(days.map((d) => d.day)).toEqual([startOfDay(NOW), startOfDay(NOW - day), startOfDay(NOW - 3 * day)]);
    expect(days[0]!.lines).toEqual([{ at: NOW }, { at: NOW - 60_000 }]);
  });

  it.each([
    ["plain", "Laptop", false],
    ["right-to-left override", "a\u202Eb", true],
    ["isolate", "a\u2066b", true],
    ["zero-width", "a\u200Bb", true],
    ["C1 control", "a\u0085b", true],
    ["byte order mark", "\uFEFFa", true],
  ])("%s", (_name, text, hidden) => expect(hasHiddenControlChars(text)).toBe(hidden));
});
