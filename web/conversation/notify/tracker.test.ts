// The chat notifier on a fake clock: which chat changes notify, once, and when nothing shows.

import { describe, expect, it } from "vitest";
import type { Host, Notice } from "../../core/host";
import { createAttentionMarks } from "./attention";
import { newNotifyPrefsStore } from "./prefs";
import { createChatNotifier, type ChatNotifierOptions } from "./tracker";

type Step =
  | { ev: string; body: unknown }
  | { advance: number }
  | { resync: unknown[] }
  | { focus: true }
  | { reminder: unknown; visible: boolean };

function rig(options: Partial<ChatNotifierOptions> & { front?: string[]; on?: boolean; looking?: boolean; noticeClicks?: boolean } = {}) {
  let t = 1_000_000;
  const notices: Notice[] = [];
  const opened: string[] = [];
  const win = new EventTarget() as Window;
  const host = {
    kind: "desktop",
    noticeClicks: options.noticeClicks ?? true,
    notify: async (n: Notice) => void notices.push(n),
  } as unknown as Host;
  const marks = createAttentionMarks();
  const notifier = createChatNotifier({
    host,
    inFront: (id) => (options.front ?? []).includes(id),
    prefs: options.prefs ?? { allowed: () => true },
    now: () => t,
    enabled: () => options.on ?? true,
    active: () => options.looking ?? false,
    attention: marks,
    navigate: (p) => void opened.push(p),
    win,
  });
  const run = (steps: Step[]) => {
    for (const s of steps) {
      if ("ev" in s) notifier.onEvent(s.ev, s.body);
      else if ("advance" in s) t += s.advance;
      else if ("resync" in s) notifier.resync(s.resync);
      else if ("focus" in s) win.dispatchEvent(new Event("focus"));
      else notifier.reminder(s.reminder, { visible: s.visible });
    }
    return notices.map((n) => n.body);
  };
  return { run, notices, marks, opened, notifier };
}

const act = (runState: string, extra: Record<string, unknown> = {}): Step => ({
  ev: "session.activity",
  body: { sessionId: "c1", runId: "r1", runState, title: "Trip plan", ...extra },
});
const DONE = '"Trip plan" is done';
const NEEDS_OK = '"Trip plan" needs your OK to continue';

describe("chat changes", () => {
  it.each<[string, Step[], string[], Parameters<typeof rig>[0]?]>([
    ["a finished run", [act("running"), act("completed")], [DONE]],
    ["a failed run", [act("running"), act("failed")], ['"Trip plan" stopped with an error']],
    ["an approval", [act("running"), act("waiting_for_approval")], [NEEDS_OK]],
    ["two approvals of one run", [act("waiting_for_approval"), act("running"), act("waiting_for_approval")], [NEEDS_OK]],
    [
      "two approvals of two runs within a minute",
      [act("waiting_for_approval"), act("running"), { advance: 59_000 }, act("waiting_for_approval", { runId: "r2" })],
      [NEEDS_OK],
    ],
    [
      "two approvals a minute apart",
      [act("waiting_for_approval"), act("running"), { advance: 60_000 }, act("waiting_for_approval", { runId: "r2" })],
      [NEEDS_OK, NEEDS_OK],
    ],
    ["one run finishing twice", [act("running"), act("completed"), act("running"), act("completed")], [DONE]],
    ["completed without having run", [act("completed")], []],
    ["a chat in front", [act("running"), act("completed")], [], { front: ["c1"] }],
    ["a helper chat", [act("running", { title: "SubAgent :x" }), act("completed", { title: "SubAgent :x" })], []],
    ["a background chat", [act("running", { background: true }), act("completed", { background: true })], []],
    ["a chat without title", [act("running", { title: null }), act("completed", { title: null })], ['"Your chat" is done']],
    ["the device switch off", [act("running"), act("completed")], [], { on: false }],
  ])("%s", (_name, steps, expected, options) => {
    const { run, notices } = rig(options);
    expect(run(steps)).toEqual(expected);
    for (const n of notices) expect(n).toMatchObject({ title: "Quarn AI", path: "/app?s=c1" });
  });

  it("follows the chat, workspace and project switches", async () => {
    const prefs = newNotifyPrefsStore({
      notifyPrefs: async () => ({ chats: { muted: false }, workspaces: { w1: false }, projects: { p1: false }, projectChats: { inProject: "p1" } }),
      setNotifyPref: async () => ({}),
    });
    await prefs.load();
    const { run } = rig({ prefs });
    const finish = (sessionId: string, workspace: unknown = null): Step[] => [
      { ev: "session.activity", body: { sessionId, runId: "r", runState: "running", title: sessionId, workspace } },
      { ev: "session.activity", body: { sessionId, runId: "r", runState: "completed", title: sessionId } },
    ];
    expect(run([...finish("muted"), ...finish("inWorkspace", { id: "w1" }), ...finish("inProject"), ...finish("free")])).toEqual([
      '"free" is done',
    ]);
  });

  it("marks the chat while the page is not looked at, and lets go when it moves on", () => {
    const { run, marks } = rig({ on: false });
    run([act("running"), act("waiting_for_approval")]);
    expect(marks.kindOf("c1")).toBe("input");
    run([act("running")]);
    expect(marks.size).toBe(0);
    run([act("completed")]);
    expect(marks.kindOf("c1")).toBe("done");
    run([act("running", { runId: "r2" })]);
    expect(marks.size).toBe(0);
    const looking = rig({ looking: true });
    looking.run([act("running"), act("completed")]);
    expect(looking.marks.size).toBe(0);
  });
});

describe("after reconnecting", () => {
  const row = (run_state: string, extra: Record<string, unknown> = {}) => ({ id: "c1", title: "Trip plan", run_state, run_id: "r1", ...extra });

  it("the first comparison only records; a chat that finished offline notifies once", () => {
    const { run } = rig();
    expect(run([{ resync: [row("running")] }])).toEqual([]);
    // Idle after running counts as finished; the live event that follows says nothing new.
    expect(run([{ resync: [row("idle", { run_id: null })] }, { resync: [row("idle", { run_id: null })] }, act("completed")])).toEqual([DONE]);
  });

  it("a chat finished before the first start does not notify", () => {
    const { run } = rig();
    expect(run([{ resync: [row("idle")] }, { resync: [row("idle")] }])).toEqual([]);
  });

  it("a run seen live and finished offline notifies at the first comparison only if one was made before", () => {
    const { run } = rig();
    expect(run([act("running"), { resync: [row("idle")] }])).toEqual([]);
    expect(run([act("running", { runId: "r2" }), { resync: [row("idle", { run_id: "r2" })] }])).toEqual([DONE]);
  });
});

describe("helper asks", () => {
  const ask = (request_id: string, kind = "question", sessionId = "c1"): Step => ({
    ev: "swarm.ask",
    body: { sessionId, ask: { request_id, kind, swarm_run_id: "run 1", member_id: "m1" } },
  });

  it("notify once per request, a minute apart per chat, with the helper in the path", () => {
    const { run, notices } = rig();
    expect(run([ask("q1"), ask("q1"), { advance: 30_000 }, ask("q2", "approval"), ask("q3", "approval", "c2")])).toEqual([
      "A helper has a question for you.",
      "A helper needs your OK to continue.",
    ]);
    expect(notices[0]!.path).toBe("/app?s=c1&helper=run%201%3Am1");
    expect(run([{ advance: 30_000 }, ask("q4", "approval")])).toHaveLength(3);
  });

  it("stay quiet for a chat in front or a kind switched off", () => {
    expect(rig({ front: ["c1"] }).run([ask("q1")])).toEqual([]);
    expect(rig({ prefs: { allowed: (kind) => kind !== "question" } }).run([ask("q1"), ask("q2", "approval")])).toEqual([
      "A helper needs your OK to continue.",
    ]);
  });

  it.each([
    ["focus soon after, without click reports", false, 19_000, ["/app?s=c1&helper=run%201%3Am1"]],
    ["focus too late", false, 21_000, []],
    ["a host that reports clicks", true, 1_000, []],
  ])("open the chat on %s", (_name, noticeClicks, wait, expected) => {
    const { run, opened } = rig({ noticeClicks });
    run([ask("q1"), { advance: wait }, { focus: true }, { focus: true }]);
    expect(opened).toEqual(expected);
  });
});

describe("reminders", () => {
  it.each([
    [{ sessionId: "c9", summary: "Call mom" }, false, true, ["Reminder: Call mom"]],
    [{ sessionId: "c9", summary: "" }, false, true, ["Your scheduled task is ready."]],
    [{ sessionId: "c9", summary: "Call mom" }, true, true, []],
    [{ sessionId: "c9", summary: "Call mom" }, false, false, []],
  ])("%j visible %s switch %s", (payload, visible, on, expected) => {
    const { run, notices } = rig({ on });
    expect(run([{ reminder: payload, visible }])).toEqual(expected);
    for (const n of notices) expect(n.path).toBe("/app?s=c9");
  });
});
