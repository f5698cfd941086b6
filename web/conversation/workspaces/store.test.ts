import { describe, expect, it, vi } from "vitest";
import { parseListText, normaliseBrief, isBriefEmpty, readBrief } from "./brief";
import { WorkspacesStore, sortWorkspaces, type AutoAssign, type Workspace, type WorkspacesClient } from "./store";

const ws = (over: Partial<Workspace>): Workspace => ({
  id: "w1",
  name: "Job hunt",
  emoji: "💼",
  status: "active",
  color: "#5b4ff5",
  kind: "jobs",
  goal: "",
  pinned: false,
  archived: false,
  lastActiveAt: "2026-12-01T10:00:00Z",
  ...over,
});

function fakeClient(list: Workspace[]) {
  return {
    workspaces: vi.fn(async () => list),
    workspace: vi.fn(async (id: string) => ({ ...list.find((w) => w.id === id), todos: [] })),
    workspaceSuggestions: vi.fn(async () => []),
    createWorkspace: vi.fn(async (f: Record<string, unknown>) => ({ ...ws({}), ...f, id: "w9" })),
    updateWorkspace: vi.fn(async (id: string, patch: Record<string, unknown>) => ({ ...list.find((w) => w.id === id), ...patch })),
    deleteWorkspace: vi.fn(async () => ({})),
    setWorkspaceBrief: vi.fn(async () => ({})),
    revertWorkspaceBrief: vi.fn(async () => ({})),
    setSessionWorkspace: vi.fn(async () => ({})),
    acceptWorkspaceSuggestion: vi.fn(async () => ws({ id: "w2", name: "Lisbon trip" })),
    dismissWorkspaceSuggestion: vi.fn(async () => ({})),
    time: { updateTodo: vi.fn(async () => ({})), createTodo: vi.fn(async () => ({})) },
  } satisfies WorkspacesClient;
}

/** A stand-in for `useApp().onEvent`: handlers by kind, and a way to fire them. */
function events() {
  const handlers = new Map<string, Set<(body: unknown, kind: string) => void>>();
  return {
    onEvent: (kind: string, fn: (body: unknown, kind: string) => void) => {
      if (!handlers.has(kind)) handlers.set(kind, new Set());
      handlers.get(kind)!.add(fn);
      return () => handlers.get(kind)!.delete(fn);
    },
    fire: (kind: string, body: unknown) => handlers.get(kind)?.forEach((fn) => fn(body, kind)),
    count: () => [...handlers.values()].reduce((n, s) => n + s.size, 0),
  };
}

describe("the workspaces list", () => {
  it("sorts pinned first, then the most recently active, then by name, without archived ones", () => {
    const list = sortWorkspaces([
      ws({ id: "a", name: "B", lastActiveAt: "2026-12-01T00:00:00Z" }),
      ws({ id: "b", name: "A", lastActiveAt: "2026-12-01T00:00:00Z" }),
      ws({ id: "c", lastActiveAt: "2026-12-05T00:00:00Z" }),
      ws({ id: "d", pinned: true, lastActiveAt: "2020-01-01T00:00:00Z" }),
      ws({ id: "e", archived: true }),
    ]);
    expect(list.map((w) => w.id)).toEqual(["d", "c", "b", "a"]);
  });

  it("reads at most every 30 s unless forced, one request at a time", async () => {
    let now = 1_000_000;
    const client = fakeClient([ws({})]);
    const store = new WorkspacesStore(client, "u1", null, () => now);
    await Promise.all([store.load(), store.load()]);
    expect(client.workspaces).toHaveBeenCalledTimes(1);
    now += 29_000;
    await store.load();
    expect(client.workspaces).toHaveBeenCalledTimes(1);
    await store.load(true);
    expect(client.workspaces).toHaveBeenCalledTimes(2);
  });

  it("a failed rename puts the old name back in the list", async () => {
    const client = fakeClient([ws({ name: "Job hunt" })]);
    client.updateWorkspace.mockRejectedValueOnce(new Error("Name taken"));
    const store = new WorkspacesStore(client, "u1");
    await store.load(true);
    const pending = store.update("w1", { name: "Career" });
    expect(store.getState().list[0]!.name).toBe("Career");
    await expect(pending).rejects.toThrow("Name taken");
    expect(store.getState().list[0]!.name).toBe("Job hunt");
  });
});

describe("live events", () => {
  it("tells auto-assign listeners only about the service's moves, and Undo moves the chat back", async () => {
    const client = fakeClient([ws({ id: "w1" }), ws({ id: "w2", name: "Lisbon trip" })]);
    const store = new WorkspacesStore(client, "u1");
    await store.load(true);
    const bus = events();
    const detach = store.attach(bus.onEvent);
    const heard: AutoAssign[] = [];
    store.onAutoAssign((a) => heard.push(a));

    bus.fire("session.workspace", { sessionId: "s1", workspaceId: "w1", by: "user" });
    expect(heard).toEqual([]);
    expect(store.getState().assigned.s1?.name).toBe("Job hunt");

    bus.fire("session.workspace", { sessionId: "s1", workspaceId: "w2", previousWorkspaceId: "w1", by: "agent" });
    expect(heard).toEqual([{ sessionId: "s1", workspace: expect.objectContaining({ id: "w2", name: "Lisbon trip" }), previousWorkspaceId: "w1" }]);

    await store.moveSession(heard[0]!.sessionId, heard[0]!.previousWorkspaceId);
    expect(client.setSessionWorkspace).toHaveBeenLastCalledWith("s1", "w1");
    expect(store.getState().assigned.s1?.id).toBe("w1");

    detach();
    expect(bus.count()).toBe(0);
  });

  it("a deleted workspace leaves every chat that was in it", async () => {
    const store = new WorkspacesStore(fakeClient([ws({})]), "u1");
    await store.load(true);
    const bus = events();
    store.attach(bus.onEvent);
    bus.fire("session.workspace", { sessionId: "s1", workspaceId: "w1", by: "user" });
    bus.fire("workspace.deleted", { workspaceId: "w1" });
    expect(store.getState().list).toEqual([]);
    expect(store.getState().assigned.s1).toBeNull();
  });

  it("a refused move puts the chat back where it was", async () => {
    const client = fakeClient([ws({})]);
    client.setSessionWorkspace.mockRejectedValueOnce(new Error("offline"));
    const store = new WorkspacesStore(client, "u1");
    await store.load(true);
    await expect(store.moveSession("s1", "w1")).rejects.toThrow("offline");
    expect(store.getState().assigned.s1).toBeUndefined();
  });
});

describe("the brief", () => {
  it("reads list text: bullets and numbers gone, cut, duplicates dropped, the last items kept", () => {
    const text = ["- Send CV", "* send cv", "1. Call Ana", "2) ", "• " + "x".repeat(250), "Book flight"].join("\n");
    expect(parseListText(text, 3)).toEqual(["Call Ana", "x".repeat(200), "Book flight"]);
  });

  it("normalises and knows when it is empty", () => {
    expect(isBriefEmpty(null)).toBe(true);
    expect(isBriefEmpty({ summary: "  ", done: [], facts: [] })).toBe(true);
    const b = normaliseBrief({ summary: ` ${"s".repeat(900)} `, done: ["a", "A", " b "], facts: [] });
    expect(b.summary).toHaveLength(800);
    expect(b.done).toEqual(["a", "b"]);
  });
});

describe("readBrief", () => {
  it.each([
    ['{"summary":"S","done":["a"],"facts":["f"]}', { summary: "S", done: ["a"], facts: ["f"] }],
    [{ summary: "S", done: ["a", 3], facts: null }, { summary: "S", done: ["a"], facts: [] }],
    ["plain words", { summary: "plain words", done: [], facts: [] }],
    [null, { summary: "", done: [], facts: [] }],
  ])("%o", (raw, want) => expect(readBrief(raw)).toEqual(want));
});
