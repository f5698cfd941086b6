import { describe, expect, it } from "vitest";
import { openBySeverity, scanTargets, waitForScan } from "./exposure";

/** A clock that only moves when the loop sleeps. */
function manualClock() {
  const clock = { now: 0, sleep: async (ms: number) => void (clock.now += ms) };
  return clock;
}

describe("the scan loop", () => {
  it("stops after 30 unchanged reads, 2 s apart, without calling the scan finished", async () => {
    const clock = manualClock();
    let reads = 0;
    const result = await waitForScan(async () => (reads++, "2026-01-01T00:00:00.000Z"), "2026-01-01T00:00:00.000Z", { sleep: clock.sleep });
    expect(result).toBe("unfinished");
    expect(reads).toBe(30);
    expect(clock.now).toBe(60_000);
  });

  it("finishes at the first read that moved, a failed read counting as a try", async () => {
    const clock = manualClock();
    const answers: (string | null | Error)[] = [null, new Error("offline"), null, "2026-01-02T00:00:00.000Z"];
    let reads = 0;
    const read = async () => {
      const a = answers[reads++];
      if (a instanceof Error) throw a;
      return a ?? null;
    };
    expect(await waitForScan(read, null, { sleep: clock.sleep })).toBe("finished");
    expect(reads).toBe(4);
    expect(clock.now).toBe(8_000);
  });

  it("a first scan moves from no lastScanAt at all", async () => {
    expect(await waitForScan(async () => "2026-01-02T00:00:00.000Z", null, { sleep: manualClock().sleep })).toBe("finished");
  });
});

describe("findings and targets", () => {
  const findings = [
    { id: "a", severity: "low", status: "open", sourceId: "s-up" },
    { id: "b", severity: "critical", status: "open", sourceId: "s-drive" },
    { id: "c", severity: "high", status: "fixed", sourceId: "s-old" },
    { id: "d", severity: "medium", status: "open", sourceId: null },
    { id: "e", severity: "high", status: "open" },
  ];
  it("open ones by severity, closed ones left out", () => {
    expect(openBySeverity(findings).map((f) => f.id)).toEqual(["b", "e", "d", "a"]);
  });
  it("targets: sources of open findings and every Drive, Slack, Notion and GitHub source, once; uploads and closed findings' sources not", () => {
    const sources = [
      { id: "s-drive", provider: "drive" },
      { id: "s-slack", provider: "slack" },
      { id: "s-files", provider: "upload" },
      { id: "s-gh", provider: "github" },
      { id: "s-web", provider: "web" },
    ];
    expect(scanTargets(findings, sources)).toEqual(["s-up", "s-drive", "s-slack", "s-gh"]);
  });
});
