import { describe, expect, it } from "vitest";
import { installedAgents } from "./agents";
import { agentFrom, usageFrom } from "./agentsModel";
import { resetIn } from "./meters";
import { meterRows } from "./useAgentUsage";
import { projectFrom, type Project } from "./model";
import { fuzzyMatch, MATCH_CHARS, searchPalette, PALETTE_LIMIT, type PaletteItem } from "./palette";
import { answerOf, codeRunReducer, decisionOf, isRunVisible, newCodeRun, pickAgentModel, runRequest, type CodeRun } from "./runs";
import { matchesShortcut, CODE_SHORTCUTS } from "./shortcuts";

describe("codeRunReducer", () => {
  const step = (run: CodeRun, e: Record<string, unknown>) => codeRunReducer(run, e);
  // Each row: an event applied to the run the rows before it left, and what it changed.
  const rows: [string, Record<string, unknown>, (r: CodeRun) => unknown, unknown][] = [
    ["run.started takes the id", { type: "run.started", run_id: "r1" }, (r) => [r.state, r.runId], ["working", "r1"]],
    ["idle status changes nothing", { type: "status", status: "idle" }, (r) => r.state, "working"],
    ["waiting_approval waits", { type: "status", status: "waiting_approval" }, (r) => r.state, "waiting"],
    ["any other status works", { type: "status", status: "thinking" }, (r) => r.state, "working"],
    ["a tool starts as a step (title first)", { type: "tool.started", id: "s1", name: "read", title: "Read a.txt" }, (r) => r.steps, [{ id: "s1", label: "Read a.txt", status: "running", kind: "tool" }]],
    ["an edit tool is an edit step (name without title)", { type: "tool.started", id: "s2", name: "edit", kind: "edit" }, (r) => r.steps[1], { id: "s2", label: "edit", status: "running", kind: "edit" }],
    ["a finished tool is ok", { type: "tool.finished", id: "s1" }, (r) => r.steps.map((s) => s.status), ["ok", "running"]],
    ["ok false fails it", { type: "tool.finished", id: "s2", ok: false }, (r) => r.steps.map((s) => s.status), ["ok", "failed"]],
    ["a diff is added", { type: "diff", id: "d1", path: "a.txt", unified: "x", additions: 1 }, (r) => r.diffs.map((d) => [d.unified, d.additions, d.deletions]), [["x", 1, 0]]],
    ["the same id and path replaces it", { type: "diff", id: "d1", path: "a.txt", unified: "y", additions: 2 }, (r) => r.diffs.map((d) => d.unified), ["y"]],
    ["another path is another diff", { type: "diff", id: "d1", path: "b.txt", unified: "z" }, (r) => r.diffs.map((d) => d.path), ["a.txt", "b.txt"]],
    ["a question waits", { type: "approval.request", id: "a1", title: "Edit a.txt", tool: "edit" }, (r) => [r.state, r.approvals[0]?.answered], ["waiting", null]],
    ["its answer works again and marks it", { type: "approval.resolved", id: "a1", decision: "allow_session" }, (r) => [r.state, r.approvals[0]?.answered], ["working", "project"]],
    ["a message", { type: "message", text: "Done it." }, (r) => r.message, "Done it."],
    ["usage adds up", { type: "usage", cost_usd: 0.25 }, (r) => r.cost, 0.25],
    ["more usage", { type: "usage", cost_usd: 0.5 }, (r) => r.cost, 0.75],
    ["an unknown event changes nothing", { type: "something.else" }, (r) => r.state, "working"],
    ["completed is done", { type: "run.finished", outcome: "completed" }, (r) => [r.state, r.outcome], ["done", "completed"]],
  ];
  let run = newCodeRun("claude-code");
  for (const [name, event, read, want] of rows)
    it(name, () => {
      run = step(run, event);
      expect(read(run)).toEqual(want);
    });

  it.each([
    [{ type: "run.finished", outcome: "cancelled" }, "failed"],
    [{ type: "run.finished" }, "failed"],
    [{ type: "error", message: "The agent crashed." }, "failed"],
  ])("%o ends the run %s", (event, state) => {
    const r = codeRunReducer(codeRunReducer(newCodeRun("codex"), { type: "run.started", run_id: "r" }), event);
    expect(r.state).toBe(state);
    if (event.type === "error") expect(r.message).toBe("The agent crashed.");
  });
});

describe("approvals", () => {
  it.each([
    ["decline", "decline"],
    ["allow_session", "project"],
    ["allow_once", "once"],
    ["allow", "once"],
  ] as const)("the bridge's %s is answered %s", (decision, answer) => expect(answerOf(decision)).toBe(answer));

  it.each([
    ["once", "allow_once"],
    ["project", "allow_session"],
    ["decline", "decline"],
  ] as const)("answering %s sends %s", (answer, decision) => expect(decisionOf(answer)).toBe(decision));
});

describe("isRunVisible", () => {
  const statuses = ["running", "ok", "failed", "waiting", null] as const;
  it.each([
    ["default", [true, true, true, true, true]],
    ["hide-successful", [true, false, true, true, true]],
    ["hide-all", [true, false, true, true, true]],
    ["zen", [false, false, true, true, true]],
  ] as const)("%s shows running, ok, failed, waiting, messages: %j", (mode, shown) => {
    expect(statuses.map((s) => isRunVisible(s, mode))).toEqual(shown);
  });
});

describe("starting a run", () => {
  const project = (policy: Record<string, unknown>): Project =>
    projectFrom({ id: "p", computerId: "node-1", repos: [{ id: "r", path: "/home/ada/engine", vcs: "git" }], agentPolicy: policy })!;

  it.each([
    ["the default agent when allowed", { defaultAgent: "codex", allow: null }, null, "codex"],
    ["the picked one over the default", { defaultAgent: "codex" }, "claude-code", "claude-code"],
    ["not a picked one the project refuses", { allow: ["codex"] }, "claude-code", "codex"],
    ["never the product's own agent", { defaultAgent: "ambrel" }, null, "claude-code"],
    ["none when nothing allowed is installed", { allow: ["cursor"] }, null, null],
  ])("%s", (_, policy, picked, agent) => {
    expect(pickAgentModel(project({ ...policy, defaultModel: "m1" }), ["ambrel", "claude-code", "codex"], picked)).toEqual({ agent, model: "m1" });
  });

  it("sends the agent id with underscores, the folder, the model and accept_edits", () => {
    expect(runRequest("claude-code", "Fix it", "/home/ada/engine", "m1")).toEqual({ agent: "claude_code", prompt: "Fix it", cwd: "/home/ada/engine", model: "m1", mode: "accept_edits" });
  });

  it("reads installed agents from the helper in the product's order, whatever their spelling", () => {
    expect(installedAgents({ agents: { codex: { installed: true }, claude_code: { installed: true }, cursor: { installed: false }, zed: { installed: true } } })).toEqual(["claude-code", "codex", "zed"]);
  });
});

describe("the command palette", () => {
  it.each([
    // query, label, cost before the length charge (null: no match)
    ["nc", "New chat", 0], // both at word starts
    ["ne", "New chat", 0.2], // right after the previous
    ["nh", "New chat", 1 + 4], // "h" after a gap of 4
    ["gp", "gitPanel", 0], // a capital starts a word
    ["at", "chat", 1 + 2 + 0.2], // "a" after a gap of 2, then next to it
    ["xyz", "New chat", null],
    ["ba", "ab", null], // in order only
  ])("%s in %s costs %s", (query, label, cost) => {
    const m = fuzzyMatch(query, label);
    if (cost === null) expect(m).toBeNull();
    else expect(m!.score).toBeCloseTo(cost + label.length * 0.01);
  });

  it("takes the cheapest way, not the first", () => {
    // The first "c" of "Acme commit" is mid-word; the word-start one costs less.
    expect(fuzzyMatch("co", "Acme commit")!.marks).toEqual([5, 6]);
  });

  it("finds the same cheapest cost as trying every way, on random labels", () => {
    // Every way of placing the query in the label, costed by the rule itself.
    const isWord = (c: string) => /[\p{L}\p{N}]/u.test(c);
    const start = (l: string, j: number) => j === 0 || (!isWord(l[j - 1]!) ? isWord(l[j]!) : l[j - 1] === l[j - 1]!.toLowerCase() && l[j] !== l[j]!.toLowerCase());
    const brute = (q: string, l: string): number | null => {
      let best: number | null = null;
      const walk = (i: number, k: number, cost: number) => {
        if (i === q.length) {
          if (best === null || cost < best) best = cost;
          return;
        }
        for (let j = k + 1; j < l.length; j++)
          if (l[j]!.toLowerCase() === q[i]) walk(i + 1, j, cost + (start(l, j) ? 0 : j === k + 1 ? 0.2 : j - k));
      };
      walk(0, -1, 0);
      return best;
    };
    let seed = 7;
    const pick = (chars: string) => chars[(seed = (seed * 1103515245 + 12345) % 2 ** 31) % chars.length]!;
    for (let n = 0; n < 400; n++) {
      const label = Array.from({ length: 1 + (n % 11) }, () => pick("abAB -/c")).join("");
      const query = Array.from({ length: 1 + (n % 4) }, () => pick("abc")).join("");
      const want = brute(query, label);
      const m = fuzzyMatch(query, label);
      if (want === null) expect(m, `${query} in ${label}`).toBeNull();
      else {
        expect(m!.score, `${query} in ${label}`).toBeCloseTo(want + label.length * 0.01);
        expect(m!.marks.map((j) => label[j]!.toLowerCase()).join("")).toBe(query);
      }
    }
  });

  it("matches only the first part of a very long label", () => {
    const long = `${"a".repeat(MATCH_CHARS - 10)}/zebra.txt/quay${"b".repeat(4_000)}`;
    expect(fuzzyMatch("zebra", long)!.marks).toEqual([503, 504, 505, 506, 507]);
    expect(fuzzyMatch("quay", long)).toBeNull();
  });

  const item = (group: PaletteItem["group"], label: string): PaletteItem => ({ id: `${group}:${label}`, group, label, run: () => {} });
  it("without a query hides files and keeps the groups in order", () => {
    const items = [item("file", "a.txt"), item("chat", "Hello"), item("action", "New chat"), item("project", "Engine")];
    expect(searchPalette(items, " ").map((f) => f.item.label)).toEqual(["New chat", "Engine", "Hello"]);
  });

  it("with a query ranks by cost, shorter labels first, and lists at most 40", () => {
    const items = [item("project", "Engine room notes"), item("chat", "Engine"), item("action", "Open the engine"), ...Array.from({ length: 60 }, (_, i) => item("file", `e${i}.txt`))];
    expect(searchPalette(items, "e")).toHaveLength(PALETTE_LIMIT);
    // Equal matches at word starts: the shorter label first; mid-word matches after.
    expect(searchPalette(items, "eng").map((f) => f.item.label)).toEqual(["Engine", "Open the engine", "Engine room notes"]);
  });
});

describe("matchesShortcut", () => {
  const key = (k: string, mods: Partial<Record<"ctrlKey" | "metaKey" | "shiftKey" | "altKey", boolean>> = {}) => ({ key: k, ctrlKey: false, metaKey: false, shiftKey: false, altKey: false, ...mods });
  it.each([
    [CODE_SHORTCUTS.palette, key("k", { ctrlKey: true }), true],
    [CODE_SHORTCUTS.palette, key("k", { metaKey: true }), true],
    [CODE_SHORTCUTS.palette, key("K", { ctrlKey: true }), true],
    [CODE_SHORTCUTS.palette, key("k", { ctrlKey: true, altKey: true }), false],
    [CODE_SHORTCUTS.palette, key("k", { ctrlKey: true, shiftKey: true }), false],
    [CODE_SHORTCUTS.palette, key("k", { ctrlKey: true, metaKey: true }), false],
    [CODE_SHORTCUTS.palette, key("k"), false],
    [CODE_SHORTCUTS.newChat, key("O", { metaKey: true, shiftKey: true }), true],
    [CODE_SHORTCUTS.newChat, key("o", { metaKey: true }), false],
    [CODE_SHORTCUTS.commit, key("Enter", { ctrlKey: true }), true],
    [CODE_SHORTCUTS.nextFile, key("n"), true],
    [CODE_SHORTCUTS.nextFile, key("n", { ctrlKey: true }), false],
    [CODE_SHORTCUTS.nextFile, key("n", { altKey: true }), false],
    [CODE_SHORTCUTS.split, key("S", { shiftKey: true }), false],
  ])("%s with %o: %s", (combo, e, want) => expect(matchesShortcut(e, combo)).toBe(want));
});

describe("the meters", () => {
  const now = Date.parse("2026-01-01T00:00:00Z");
  it("one row for the product's agent and each agent installed, on and signed in, from its most used window", () => {
    const agents = [
      { id: "ambrel", connect: ["none"] },
      { id: "claude-code", installed: true, loggedIn: true },
      { id: "codex", installed: true, keySet: true },
      { id: "cursor", installed: true, loggedIn: true, enabled: false },
      { id: "gemini", installed: false, loggedIn: true },
      { id: "opencode", installed: true },
    ].map((a) => agentFrom(a)!);
    const usage = [
      { agent: "claude-code", windows: [{ window: "5h", utilization: 0.3 }, { window: "7d", utilization: 0.86, resetsAt: "2026-01-01T02:05:00Z" }] },
      { agent: "codex", windows: [{ window: "5h", utilization: 0.2 }, { window: "7d", utilization: 0.1, status: "limited" }] },
    ].map((u) => usageFrom(u)!);
    expect(meterRows(agents, usage).map((r) => [r.agent, r.window, r.fraction, r.tone, r.href])).toEqual([
      ["ambrel", null, null, "ok", "/app/settings#usage"],
      ["claude-code", "7d", 0.86, "warn", "/app/settings#agents"],
      ["codex", "7d", 0.1, "danger", "/app/settings#agents"],
    ]);
  });

  it.each([
    ["2026-01-01T00:35:00Z", { unit: "minutes", minutes: 35 }],
    ["2026-01-01T02:05:00Z", { unit: "hours", hours: 2, minutes: 5 }],
    ["2026-01-03T04:00:00Z", { unit: "days", days: 2, hours: 4 }],
    ["not a time", null],
  ])("a reset at %s is %o away", (at, want) => expect(resetIn(at, now)).toEqual(want));
});
