import { describe, expect, it } from "vitest";
import { agentFrom } from "./agentsModel";
import { countsAsConnected, howOf, subscriptionRows } from "./subscriptions";

const rec = (id: string, more: Record<string, unknown> = {}) => agentFrom({ id, installed: true, enabled: true, loggedIn: true, connect: ["cli_login", "api_key"], ...more })!;

describe("the AI subscriptions", () => {
  it("lists every agent but the product's own, usable first, then off, sign-in, not installed and no computer", () => {
    const list = [
      rec("claude-code", { check: { state: "ok" } }),
      rec("codex", { loggedIn: false }),
      rec("opencode", { installed: false }),
      rec("cursor", { enabled: false }),
      rec("antigravity", { check: { state: "failed" } }),
    ];
    const rows = subscriptionRows(list, [], { antigravity: false });
    expect(rows.map((r) => [r.id, r.status])).toEqual([
      ["claude-code", "working"],
      ["antigravity", "failed"],
      ["cursor", "off"],
      ["codex", "needs_login"],
      ["opencode", "missing"],
      ["gemini", "none"],
    ]);
    expect(rows.filter((r) => countsAsConnected(r.status)).length).toBe(3);
  });

  it("shows a test under way and a sign-in under way with the usable ones", () => {
    const rows = subscriptionRows([rec("codex", { loggedIn: false }), rec("claude-code", { installed: false })], [], { "claude-code": true }, { codex: {} });
    expect(rows.slice(0, 2).map((r) => [r.id, r.status])).toEqual([
      ["claude-code", "checking"],
      ["codex", "connecting"],
    ]);
  });

  it.each([
    [["claude"], ["claude-code"]],
    [["CODE"], ["claude-code", "codex", "opencode"]],
    [["gemini", "cli"], ["gemini"]],
    [["quarn"], []],
    [["slack"], []],
  ])("the search %j keeps %j", (terms, ids) => {
    expect(subscriptionRows([], terms).map((r) => r.id).sort()).toEqual([...ids].sort());
  });

  it.each([
    [{ auth: "api_key", plan: "max" }, { key: "apiKey" }],
    [{ plan: "max" }, { key: "plan", plan: "Max" }],
    [{}, { key: "subscription" }],
  ])("signs in by %j", (more, how) => {
    expect(howOf(rec("codex", more))).toEqual(how);
  });
});
