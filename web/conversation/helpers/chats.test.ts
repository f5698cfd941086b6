import { describe, expect, it } from "vitest";
import type { ChatListEntry } from "../../core/client";
import {
  applySessionActivities,
  applySessionActivity,
  applySessionWorkspace,
  chatTitle,
  clearWorkspaceFromSessions,
  CLOUD_DEVICE,
  dropBackgroundSessions,
  isSubagentTitle,
  newChatOrigin,
  originReady,
  removeById,
  type SessionActivity,
} from "./chats";

const NOTE = "[System note: The user is on a phone.]\n\n";
const CONTINUE = "[QUARN CONTINUE]\nThe person continued an earlier chat…\nsummary\n[/QUARN CONTINUE]\n\n";

describe("chatTitle", () => {
  it.each([
    [{ title: "Trip to Lisbon" }, "Trip to Lisbon"],
    [{ title: `${NOTE}Plan   the\nweek` }, "Plan the week"],
    [{ title: `${CONTINUE}And the hotels?` }, "And the hotels?"],
    [{ title: "[QUARN CONTINUE]\nbackground cut short by the serv" }, "Continued from an earlier chat"],
    [{ title: "  ", preview: `${NOTE}${"A question about ".repeat(4)}` }, "A question about A question about A que…"],
    [{ title: null, preview: "" }, "New chat"],
    [null, "New chat"],
  ])("%j", (row, want) => {
    expect(chatTitle(row)).toBe(want);
  });

  it("hides helper and background chats", () => {
    expect([" Subagent : research", "subagent:x", "SUBAGENT", "my subagent: no"].map(isSubagentTitle)).toEqual([true, true, false, false]);
    const rows = [{ id: "a", title: "subagent: a" }, { id: "b", title: "b", background: true }, { id: "c", title: "c" }];
    expect(dropBackgroundSessions(rows).map((r) => r.id)).toEqual(["c"]);
  });
});

const activity = (over: Partial<SessionActivity> = {}): SessionActivity => ({
  sessionId: "s1",
  runId: "r1",
  runState: "completed",
  lastSeq: 10,
  title: "Chat",
  origin: { kind: "cloud", deviceId: null, name: "Quarn cloud", os: null },
  lastActive: 1_700_000_000_000,
  devices: [],
  ...over,
});

describe("session rows", () => {
  const NOW = 1_800_000_000_000;
  const rows: ChatListEntry[] = [
    { id: "s0", title: "Older", last_active: 5 },
    { id: "s1", title: "Mine", last_active: 10, run_id: "r1", last_seq: 10, pinned: true },
  ];

  it("applies activity: older events of the same run are ignored, new chats go on top", () => {
    expect(applySessionActivity(rows, activity({ lastSeq: 9 }), NOW)).toBe(rows);
    const running = applySessionActivity(rows, activity({ runState: "running", lastSeq: 12, title: null }), NOW);
    expect(running[1]).toMatchObject({ id: "s1", title: "Mine", run_state: "running", last_seq: 12, last_active: NOW / 1000, pinned: true });
    expect(rows[1]).not.toHaveProperty("run_state");
    const otherRun = applySessionActivity(rows, activity({ runId: "r2", lastSeq: 1 }), NOW);
    expect(otherRun[1]).toMatchObject({ run_id: "r2", last_seq: 1, last_active: 1_700_000_000 });
    const added = applySessionActivities(rows, [activity({ sessionId: "s9", background: true }), activity({ sessionId: "s9", lastSeq: 11 })], NOW);
    expect(added.map((r) => r.id)).toEqual(["s9", "s0", "s1"]);
    expect(added[0]).toMatchObject({ background: true, last_seq: 11 });
  });

  it("sets and clears workspaces, and removes rows", () => {
    const ws = { id: "w1", name: "Home" };
    const assigned = applySessionWorkspace(rows, { sessionId: "s0", workspace: ws });
    expect(assigned[0]?.workspace).toBe(ws);
    expect(clearWorkspaceFromSessions(assigned, "w1")[0]?.workspace).toBeNull();
    expect(clearWorkspaceFromSessions(assigned, "w2")[0]?.workspace).toBe(ws);
    expect(removeById(rows, "s0").map((r) => r.id)).toEqual(["s1"]);
    expect(removeById(rows, "nope")).toBe(rows);
  });
});

describe("origin of a new chat", () => {
  const computers = [
    { id: "d1", node_id: "n1", name: "Studio" },
    { id: "d2", node_id: "n2", name: "" },
  ];

  it.each([
    [{ nodeId: "n1", name: "ada-mbp", os: "macos" }, { kind: "node", deviceId: "d1", name: "Studio", os: "macos" }],
    [{ nodeId: "n2", name: "ada-pc", os: "windows" }, { kind: "node", deviceId: "d2", name: "ada-pc", os: "windows" }],
    [{ nodeId: "n3" }, CLOUD_DEVICE],
    [null, CLOUD_DEVICE],
  ])("%j", (local, want) => {
    expect(newChatOrigin(computers, local)).toEqual(want);
  });

  it.each([
    [null, null, true],
    [{ has: false, settled: () => false, known: () => null }, null, true],
    [{ has: true, settled: () => false, known: () => null }, "live", false],
    [{ has: true, settled: () => true, known: () => null }, "paired", true],
    [{ has: true, settled: () => true, known: () => ({ nodeId: "n1" }) }, "paired", false],
    [{ has: true, settled: () => true, known: () => ({ nodeId: "n1" }) }, "live", true],
  ])("originReady %#", (cache, source, want) => {
    expect(originReady(cache, source)).toBe(want);
  });
});
