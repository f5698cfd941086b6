import { describe, expect, it } from "vitest";
import type { ToolCall } from "../../conversation";
import { filtersFor, mergeLines, verbSummary, visibleItems, type Item } from "./items";
import { readAuditLog } from "./log";
import { activityModel, loadWork, memoryCounts, type TodayChat } from "./work";

let n = 0;
const call = (name: string, args: Record<string, unknown> | null = null, more: Partial<ToolCall> = {}): ToolCall => ({
  id: `c${++n}`,
  name,
  args,
  preview: null,
  status: "done",
  startedAt: null,
  endedAt: null,
  textOffset: 0,
  ...more,
});
const chat = (sessionId: string, calls: ToolCall[], lastAt = 1): TodayChat => ({ sessionId, title: sessionId, lastAt, calls });
const CONNECTIONS = [
  { id: "notion", name: "Notion", connected: true },
  { id: "linear", name: "Linear App", connected: true },
  { id: "slack", name: "Slack", connected: false },
];

describe("activityModel", () => {
  const model = activityModel(
    [
      chat("a", [
        call("mcp_notion_search_pages", { query: "roadmap" }),
        call("mcp_linearapp_create_issue", { title: "x" }),
        call("mcp_unknown_do_thing"),
        call("read_file", { path: "/home/ada/notes/plan.md" }),
        call("write_file", { path: "C:\\work\\report.docx" }),
        call("write_file", { path: "/tmp/broken.txt" }, { status: "failed" }),
        call("patch", { path: "/tmp/failed-result.py" }, { result: { ok: false, images: [] } }),
        call("terminal", { command: "ls -la" }),
        call("_internal_note"),
        call("ui_show", { title: "A card" }),
      ]),
      chat("b", [
        call("read_file", { path: "/srv/plan.md" }),
        call("document_create", { name: "Minutes.docx", path: "/tmp/x/ignored.bin" }),
        call("user_browser_navigate", { url: "https://www.example.com/page" }),
        call("browser_navigate", { url: "https://news.example.org/" }),
        call("browser_click", { ref: "e1" }),
        call("web_fetch", { url: "https://docs.example.net/a" }),
        call("web_extract"),
        call("capture_payment", { amount: 5 }),
        call("web_search", { query: "pho" }),
        call("terminal", { command: "make" }),
      ]),
    ],
    CONNECTIONS,
  );

  it("counts connected services by their prefix, by id or by name without spaces", () => {
    const services = model.apps.filter((a) => a.connectionId);
    expect(services.map((a) => [a.connectionId, a.count])).toEqual([
      ["linear", 1],
      ["notion", 1],
    ]);
    expect(model.access).toEqual([
      { id: "notion", name: "Notion", connected: true, usedToday: true },
      { id: "linear", name: "Linear App", connected: true, usedToday: true },
    ]);
  });

  it("keeps the files read and changed by name per chat, leaving out failed steps", () => {
    expect(model.filesRead).toEqual([{ name: "plan.md", chats: ["a", "b"] }]);
    expect(model.filesChanged).toEqual([
      { name: "Minutes.docx", chats: ["b"] },
      { name: "report.docx", chats: ["a"] },
    ]);
  });

  it("places browser and web steps with the user's browser, the site or the assistant's browser", () => {
    const byId = Object.fromEntries(model.apps.map((a) => [a.id, a]));
    expect(byId.browserOwn).toMatchObject({ ownBrowser: true, opened: ["example.com"], count: 1 });
    expect(byId["site:news.example.org"]?.count).toBe(1);
    expect(byId["site:docs.example.net"]?.verbs).toEqual(["Read"]);
    expect(byId.browserCloud?.count).toBe(1);
    expect(byId.web?.count).toBe(2);
  });

  it("counts commands and payments, skips quiet steps, and orders the apps", () => {
    expect(model.commands).toBe(2);
    expect(model.payments).toBe(1);
    expect(model.chats[0]!.steps.some((s) => /card/i.test(s.verb))).toBe(false);
    expect(model.chats[0]!.steps.filter((s) => s.failed)).toHaveLength(2);
    expect(model.apps[0]!.kind).toBe("computer");
    expect(model.apps[1]!.ownBrowser).toBe(true);
    const kinds = model.apps.slice(1).map((a) => (a.ownBrowser ? "own" : a.kind));
    expect(kinds.indexOf("service")).toBeLessThan(kinds.indexOf("site"));
    expect(model.empty).toBe(false);
  });

  it("is empty for chats without steps", () => {
    expect(activityModel([chat("c", [])]).empty).toBe(true);
  });
});

describe("memoryCounts and loadWork", () => {
  const midnight = new Date(2026, 4, 14).getTime();

  it("counts today's facts learned and added, leaving out imports and older ones", () => {
    const tree = {
      tree: [
        {
          path: "a",
          facts: [
            { text: "1", source: "chat", addedAt: midnight + 1 },
            { text: "2", source: "user", addedAt: midnight + 2 },
            { text: "3", source: "import", addedAt: midnight + 3 },
            { text: "4", source: "chat", addedAt: midnight - 1 },
          ],
          children: [{ path: "a/b", facts: [{ text: "5", source: "user", added_at: Math.floor(midnight / 1000) + 10 }] }],
        },
      ],
    };
    expect(memoryCounts(tree, midnight)).toEqual({ learned: 1, added: 2 });
  });

  it("reads today's chats only, counts those that fail and those beyond twelve", async () => {
    const now = midnight + 10 * 3_600_000;
    const sessions = [
      ...Array.from({ length: 14 }, (_, i) => ({ id: `s${i}`, title: `Chat ${i}`, last_active: Math.floor((now - i * 60_000) / 1000) })),
      { id: "old", title: "Yesterday", last_active: Math.floor((midnight - 60_000) / 1000) },
    ];
    const asked: string[] = [];
    const client = {
      sessions: async () => sessions,
      connections: async () => {
        throw new Error("down");
      },
      memory: async () => ({ tree: [] }),
      messages: async (id: string) => {
        asked.push(id);
        if (id === "s3") throw new Error("gone");
        return [
          { role: "user", content: "old", timestamp: (midnight - 1000) / 1000 },
          { role: "assistant", content: "", tool_calls: [{ id: "t0", function: { name: "web_search", arguments: "{}" } }], timestamp: (midnight - 900) / 1000 },
          { role: "user", content: "hi", timestamp: (now - 1000) / 1000 },
          { role: "assistant", content: "", tool_calls: [{ id: "t1", function: { name: "terminal", arguments: '{"command":"ls"}' } }], timestamp: (now - 900) / 1000 },
          { role: "tool", tool_call_id: "t1", content: "ok", timestamp: (now - 800) / 1000 },
          { role: "assistant", content: "Done", timestamp: (now - 700) / 1000 },
        ];
      },
    };
    const work = await loadWork(client, now);
    expect(asked).toHaveLength(12);
    expect(work.failed).toBe(1);
    expect(work.more).toBe(2);
    expect(work.summary.chats).toHaveLength(11);
    // Yesterday's part of a chat is left out.
    expect(work.summary.chats[0]!.steps.map((s) => s.verb)).toEqual(["Ran a command"]);
    expect(work.summary.commands).toBe(11);
    expect(work.memory).toEqual({ learned: 0, added: 0 });
  });
});

describe("the page's list", () => {
  const NOW = new Date(2026, 4, 14, 12).getTime();
  const lines = readAuditLog(
    [
      { id: "1", action: "agent.ran", actor: "agent", at: NOW - 1000 },
      { id: "2", action: "agent.ran", actor: "agent", at: NOW - 2000 },
      { id: "3", action: "auth.login", device: { name: "Phone" }, meta: { newDevice: true }, at: NOW - 3000 },
      { id: "4", action: "auth.login", device: { name: "Phone" }, meta: { newDevice: true }, at: NOW - 4000 },
      { id: "5", action: "agent.ran", actor: "agent", at: NOW - 5000 },
    ],
    NOW,
  );

  it("merges identical lines in a row, never those offering the device check", () => {
    expect(mergeLines(lines).map((r) => [r.key, r.count])).toEqual([
      ["1", 2],
      ["3", 1],
      ["4", 1],
      ["5", 1],
    ]);
  });

  it("offers the filters of what is there and searches case-insensitively", () => {
    const items: Item[] = [...mergeLines(lines), { kind: "chat", key: "c", at: NOW, summary: "Searched the web · 1 step", chat: { sessionId: "c", title: "Trip", steps: [], calls: 1, lastAt: NOW } }];
    expect(filtersFor(items)).toEqual(["all", "work", "signins", "other"]);
    expect(visibleItems(items, "signins", "", "en").map((i) => i.key)).toEqual(["3", "4"]);
    expect(visibleItems(items, "all", "SEARCHED", "en").map((i) => i.key)).toEqual(["c"]);
    expect(visibleItems(items, "work", "", "en").map((i) => i.key)).toEqual(["c"]);
  });

  it("sums up verbs: two distinct, lower-cased after the first in English, the rest counted", () => {
    expect(verbSummary(["Read", "Searched the web", "Read", "Ran a command", "Wrote"], "en-GB")).toEqual({ shown: "Read, searched the web", more: 2 });
    expect(verbSummary(["Gelesen", "Suchte"], "de")).toEqual({ shown: "Gelesen, Suchte", more: 0 });
  });
});
