import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import ts from "typescript";
import { describe, expect, it } from "vitest";
import { EMPTY_POLICY, addPattern, exportPayload, exportState, localDayBounds, modeAllowed, nearestIndex, niceMax, patternOk, policyRules, type Mode, type PatternKind } from "./governance";

// A time zone is the process's: each case runs the module in a Node process of its own zone.
const moduleFile = (() => {
  const dir = mkdtempSync(join(tmpdir(), "governance-"));
  const file = join(dir, "governance.mjs");
  const source = readFileSync(new URL("./governance.ts", import.meta.url), "utf8");
  writeFileSync(file, ts.transpileModule(source, { compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 } }).outputText);
  return file;
})();
const boundsIn = (tz: string, day: string): unknown =>
  JSON.parse(
    execFileSync(process.execPath, ["--input-type=module", "-e", `import { localDayBounds } from ${JSON.stringify(moduleFile)}; console.log(JSON.stringify(localDayBounds(${JSON.stringify(day)})));`], {
      env: { ...process.env, TZ: tz },
      encoding: "utf8",
    }),
  );

describe("local day bounds", () => {
  it.each([
    ["UTC", "2026-03-10", "2026-03-10T00:00:00.000Z", "2026-03-10T23:59:59.999Z"],
    ["America/Los_Angeles", "2026-03-10", "2026-03-10T07:00:00.000Z", "2026-03-11T06:59:59.999Z"],
    ["Asia/Tokyo", "2026-03-10", "2026-03-09T15:00:00.000Z", "2026-03-10T14:59:59.999Z"],
    // The day clocks go forward is 23 hours long: it starts in winter time and ends in summer time.
    ["Europe/Berlin", "2026-03-29", "2026-03-28T23:00:00.000Z", "2026-03-29T21:59:59.999Z"],
  ])("in %s, %s", (tz, day, from, to) => {
    expect(boundsIn(tz, day)).toEqual({ from, to });
  });
  it("refuses what is not a day", () => {
    expect(localDayBounds("2026-02-30")).toBeNull();
    expect(localDayBounds("yesterday")).toBeNull();
  });
});

describe("export payload", () => {
  it("names each missing required field and sends only filled ones, trimmed", () => {
    expect(exportPayload("splunk", {})).toEqual({ errors: { url: "required", token: "required" } });
    expect(exportPayload("s3", { endpoint: " https://s3.example.com ", bucket: "b", accessKeyId: "k", secretAccessKey: "s", region: "  " })).toEqual({
      payload: { kind: "s3", config: { endpoint: "https://s3.example.com", bucket: "b", accessKeyId: "k", secretAccessKey: "s" } },
    });
  });
  it("checks the webhook's signing secret for 16 characters", () => {
    expect(exportPayload("webhook", { url: "https://x.example", secret: "fifteen-chars-x" })).toEqual({ errors: { secret: "tooShort" } });
    expect("payload" in exportPayload("webhook", { url: "https://x.example", secret: "sixteen-chars-xy" })).toBe(true);
  });
  it("reads an export's state", () => {
    expect([exportState("active", "2026-01-01T00:00:00Z"), exportState("active", null), exportState("error", null), exportState("paused", null)]).toEqual(["sent", "waiting", "failing", "paused"]);
  });
});

describe("policies", () => {
  it.each<[Mode, Mode, boolean]>([
    ["smart", "auto", false],
    ["smart", "smart", true],
    ["smart", "manual", true],
    ["manual", "smart", false],
    ["auto", "auto", true],
  ])("under an organisation in %s, a narrower scope picking %s: %s", (org, mode, ok) => {
    expect(modeAllowed(org, mode)).toBe(ok);
  });
  it.each<[PatternKind, string, boolean]>([
    ["tool", "hubspot.*", true],
    ["tool", "gmail send", false],
    ["tool", "slack:post", false],
    ["toolAllow", "slack:post", true],
    ["toolAllow", "a b", false],
    ["domain", "*.example.com", true],
    ["domain", "example.com", true],
    ["domain", "-bad.com", false],
    ["domain", "localhost", false],
    ["domain", "a.*.com", false],
  ])("a %s pattern “%s”: %s", (kind, pattern, ok) => {
    expect(patternOk(kind, pattern)).toBe(ok);
  });
  it("adds a pattern once, lower-casing domains, and names the refused kind", () => {
    expect(addPattern("tool", ["hubspot.*"], " hubspot.* ")).toEqual({ list: ["hubspot.*"] });
    expect(addPattern("domain", [], "*.Example.COM")).toEqual({ list: ["*.example.com"] });
    expect(addPattern("toolAllow", [], "a b")).toEqual({ error: "toolAllow" });
    expect(addPattern("tool", [], "   ")).toBeNull();
  });
  it("saves rules without unset fields; a mode dropped is left out; the allow-list only for teammates", () => {
    expect(policyRules(EMPTY_POLICY, true)).toEqual({});
    const form = { ...EMPTY_POLICY, maxScore: 0, tools: ["slack:post"], approvalTtlHours: 4 };
    expect(policyRules(form, false)).toEqual({ maxScore: 0, approvalTtlHours: 4 });
    expect(policyRules(form, true)).toEqual({ tools: ["slack:post"], maxScore: 0, approvalTtlHours: 4 });
  });
});

describe("chart scale", () => {
  it.each([
    [[0, 0], 1],
    [[0.34], 0.4],
    [[7, 3], 7],
    [[12], 20],
    [[1234, 5], 2000],
  ])("%j tops at %d", (values, top) => {
    expect(niceMax(values)).toBe(top);
  });
  it("finds the nearest day", () => {
    expect([nearestIndex(0, 300, 30), nearestIndex(300, 300, 30), nearestIndex(151, 300, 30), nearestIndex(-5, 300, 30)]).toEqual([0, 29, 15, 0]);
  });
});
