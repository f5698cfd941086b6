import { describe, expect, it } from "vitest";
import { codingGoalTitle, devicePlatform, memberTitle, resultSummary, splitDiffstat, stepActivity } from "./labels";
import { memberReport } from "./RunCard";

describe("coding agents' goal titles", () => {
  it.each([
    ["Codex: please fix the failing login test in auth.ts", "Codex · Fix the failing login test in auth.ts"],
    ["claude  code — The user wants you to add dark mode. Keep it small.", "Claude Code · Add dark mode"],
    ["Gemini CLI · Use an agent to write a migration for the orders table and its indexes", "Gemini CLI · Write a migration for the orders table and its…"],
    ["let's tidy. Refactor the parser module", "Refactor the parser module"],
    ["Cursor wants to help", "Cursor wants to help"],
  ])("%s", (goal, want) => {
    expect(codingGoalTitle(goal)).toBe(want);
  });
});

it.each([
  ["Codex: please fix the failing login test", "m_1", "Codex · Fix the failing login test"],
  ["Find three facts about owls. Then stop.", "m_1", "Find three facts about owls"],
  ["Cursor wants to help", "m_1", "Cursor wants to help"],
  // A coding member's id says which agent it is when its goal does not.
  ["Please fix the flaky upload test in api/upload.ts", "coder:codex:1", "Codex · Fix the flaky upload test in api/upload.ts"],
  ["The user wants you to add dark mode", "coder:claude_code:main", "Claude Code · Add dark mode"],
  ["Codex: add a changelog", "coder:claude:2", "Codex · Add a changelog"],
  ["Tidy the parser", "coder:someagent:1", "Tidy the parser"],
  ["", "coder:gemini:1", "Gemini CLI"],
])("a helper named from the goal %s and the id %s", (goal, id, want) => {
  expect(memberTitle(goal, id)).toBe(want);
});

describe("what a step does", () => {
  it.each([
    [{ name: "edit_file", args: { path: "src/app/main.ts" } }, { kind: "editing", target: "main.ts" }],
    [{ name: "read_file", preview: "README.md" }, { kind: "reading", target: "README.md" }],
    [{ name: "shell", args: { command: "npx vitest run" } }, { kind: "testing" }],
    [{ name: "run_command", preview: "cargo build --release" }, { kind: "building" }],
    [{ name: "web_search", preview: "owls" }, { kind: "other", text: "owls" }],
    [{ name: "browser.open" }, { kind: "other", text: "browser open" }],
  ])("%j", (step, want) => {
    expect(stepActivity(step)).toEqual(want);
  });

  it.each([
    ["Ok. The tests all pass now after the fix. More text follows.", "The tests all pass now after the fix."],
    [JSON.stringify({ status: "failed", error: "Could not reach the build server at all." }), "Could not reach the build server at all."],
    [{ status: "done", summary: "Wrote the summary file for the team." }, "Wrote the summary file for the team."],
    [`${"word ".repeat(30)}end.`, `${"word ".repeat(15).trim()}…`],
  ])("result line of %j", (result, want) => {
    expect(resultSummary(result)).toBe(want);
  });
});

it("splits a diffstat off a result, with the files' status letters", () => {
  const text = ["Fixed the bug.", "M src/a.ts", "A src/b.ts", " src/a.ts | 4 ++--", " src/b.ts | 10 ++++++++++", " 2 files changed, 12 insertions(+), 2 deletions(-)"].join("\n");
  expect(splitDiffstat(text)).toEqual({
    text: "Fixed the bug.",
    changes: { files: [{ path: "src/a.ts", status: "M" }, { path: "src/b.ts", status: "A" }], added: 12, removed: 2 },
  });
  expect(splitDiffstat("Nothing changed.").changes).toBeNull();
  // A finished helper's card shows the text and the changed files, not the raw stat lines.
  expect(memberReport({ result: text })).toEqual({
    findings: ["Fixed the bug."],
    files: [
      { path: "src/a.ts", what: "M" },
      { path: "src/b.ts", what: "A" },
    ],
    next: [],
    changes: { added: 12, removed: 2 },
  });
  expect(memberReport({ result: "Nothing changed." })).toBeNull();
});

it.each([
  [null, [], "cloud"],
  ["d1", [{ id: "d1", platform: "darwin" }], "macos"],
  ["d1", [{ id: "d1", os: "Ubuntu 24.04" }], "linux"],
  ["Ada's ThinkPad", [], "windows"],
  ["Pixel 9", [], "phone"],
  ["build-box", [], "other"],
])("the device %s is shown as %s", (node, devices, want) => {
  expect(devicePlatform(node, devices)).toBe(want);
});
