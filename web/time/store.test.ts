import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { OUTBOX_PREFIX, SNAPSHOT_PREFIX, readOutbox } from "./persist";
import { DAY_MS } from "./reducer";
import { TimeStore, UNDO_LIMIT, type TimeNotice } from "./store";
import type { TimeEvent, Todo } from "./types";
import { fakeApi, held, memoryStorage, networkDown, refused } from "./test/fake-api";

const T0 = Date.UTC(2026, 2, 2, 9);
const iso = (ms: number) => new Date(ms).toISOString();
const ev = (id: string, hoursFromT0: number, title = id): TimeEvent => ({ id, title, start: iso(T0 + hoursFromT0 * 3_600_000), end: iso(T0 + (hoursFromT0 + 1) * 3_600_000) });
const todo = (id: string, extra: Partial<Todo> = {}): Todo => ({ id, title: id, listId: "inbox", sortKey: "i", doneAt: null, ...extra });

function setUp(defaults: Parameters<typeof fakeApi>[0] = {}, online = () => true) {
  const fake = fakeApi(defaults);
  const storage = memoryStorage();
  const notices: TimeNotice[] = [];
  const store = new TimeStore({ api: fake.api, userId: "u1", storage, now: () => Date.now(), online });
  store.notify = (n) => notices.push(n);
  return { fake, storage, notices, store };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(T0);
});
afterEach(() => vi.useRealTimers());

describe("loading", () => {
  it("asks once for a range inside a loaded one, always when forced, and shares identical loads", async () => {
    const { fake, store } = setUp();
    fake.answer("events", { events: [ev("a", 1)], occurrences: [{ automationId: "x", at: iso(T0) }] });
    await Promise.all([store.loadRange(T0, T0 + 7 * DAY_MS), store.loadRange(T0, T0 + 7 * DAY_MS)]);
    expect(fake.of("events")).toHaveLength(1);
    expect(fake.of("events")[0]).toEqual([{ from: iso(T0), to: iso(T0 + 7 * DAY_MS), includeAi: true }]);
    expect(Object.keys(store.getState().events)).toEqual(["a"]);
    expect(store.getState().occurrences).toHaveLength(1);
    await store.loadRange(T0 + DAY_MS, T0 + 2 * DAY_MS);
    expect(fake.of("events")).toHaveLength(1);
    await store.loadRange(T0 + DAY_MS, T0 + 2 * DAY_MS, true);
    expect(fake.of("events")).toHaveLength(2);
  });

  it("reads the status over the setting defaults and asks without the AI layer when it is off", async () => {
    const { fake, store } = setUp();
    fake.answer("calendarStatus", { accounts: [{ id: "g" }], calendars: [{ id: "c", isDefault: true }], settings: { showAiLayer: false, weekStart: 1 } });
    await store.loadStatus();
    const s = store.getState();
    expect(s.statusLoaded).toBe(true);
    expect(s.settings).toMatchObject({ weekStart: 1, showAiLayer: false, workStart: "09:00", defaultDurationMin: 30 });
    await store.loadRange(T0, T0 + DAY_MS);
    expect(fake.of("events")[0]![0]).toMatchObject({ includeAi: false });
  });

  it("to-dos: all plus the done ones of the other views, lists first, the done view once asked for", async () => {
    const { fake, store } = setUp();
    fake.answer("todos", [todo("a")], [todo("b", { doneAt: iso(T0) }), todo("a")]);
    fake.answer("todoLists", [{ id: "inbox", isDefault: true }]);
    await store.loadTodos();
    expect(Object.keys(store.getState().todos).sort()).toEqual(["a", "b"]);
    expect(store.getState().lists).toEqual([{ id: "inbox", isDefault: true }]);
    expect(fake.of("todos").map((a) => (a[0] as { view: string }).view)).toEqual(["all", "today"]);

    // Loaded: a background refresh, the call returning at once.
    fake.answer("todos", [todo("a")], [], []);
    fake.answer("todoLists", new Error("lists down"));
    fake.answer("todos", [todo("a"), todo("d", { doneAt: iso(T0) })]);
    await store.loadDone();
    await store.loadTodos();
    await vi.advanceTimersByTimeAsync(0);
    expect(fake.of("todos").map((a) => (a[0] as { view: string }).view)).toEqual(["all", "today", "done", "all", "today", "done"]);
    expect(store.getState().lists).toEqual([{ id: "inbox", isDefault: true }]);
  });

  it("keeps the held to-dos when the whole list cannot be read", async () => {
    const { fake, store } = setUp();
    fake.answer("todos", [todo("a")], []);
    await store.loadTodos();
    fake.answer("todos", networkDown(), []);
    await expect(store.loadTodos(true)).rejects.toThrow(TypeError);
    expect(Object.keys(store.getState().todos)).toEqual(["a"]);
  });

  it("a failed single event load may be tried again; a successful one is not asked again", async () => {
    const { fake, store } = setUp();
    fake.answer("event", networkDown(), ev("e", 2));
    await expect(store.loadEvent("e")).rejects.toThrow();
    await store.loadEvent("e");
    await store.loadEvent("e");
    expect(fake.of("event")).toHaveLength(2);
    expect(store.getState().events.e?.title).toBe("e");
  });
});

describe("a change that fails", () => {
  const moved = (store: TimeStore) => store.updateEvent(store.getState().events.e!, { start: iso(T0 + 5 * 3_600_000), end: iso(T0 + 6 * 3_600_000) });

  it.each([
    ["needs access (defaults)", refused(403, "needs_access", "No access"), { kind: "needsAccess", path: "/app/connections?connect=google&access=calendar_edit" }],
    ["needs access (named)", refused(403, "needs_access", "No access", { connect: "microsoft", access: "calendar write" }), { kind: "needsAccess", path: "/app/connections?connect=microsoft&access=calendar%20write" }],
    ["a conflict", refused(409, "conflict", "Someone changed this event."), { kind: "error", text: "Someone changed this event." }],
    ["not found", refused(404, "not_found", "That event is gone."), { kind: "error", text: "That event is gone." }],
  ])("is rolled back on %s, with no retry", async (_name, error, notice) => {
    const { fake, store, notices } = setUp();
    fake.answer("events", { events: [ev("e", 1, "Review")] });
    await store.loadRange(T0 - DAY_MS, T0 + DAY_MS);
    fake.answer("updateEvent", error);
    expect(await moved(store)).toBeNull();
    expect(store.getState().events.e).toEqual(ev("e", 1, "Review"));
    expect(store.getState().pendingEvents).toEqual({});
    expect(notices).toEqual([notice]);
  });

  it("otherwise stays failed on screen, and Try again sends it once more", async () => {
    const { fake, store, notices } = setUp();
    fake.answer("events", { events: [ev("e", 1, "Review")] });
    await store.loadRange(T0 - DAY_MS, T0 + DAY_MS);
    fake.answer("updateEvent", refused(500, "internal", "Internal error"), { event: { ...ev("e", 5, "Review"), etag: "2" } });
    await moved(store);
    expect(store.getState().events.e).toMatchObject({ start: iso(T0 + 5 * 3_600_000), syncState: "error", syncError: "Internal error" });
    expect(store.getState().pendingEvents.e).toMatchObject({ kind: "update", error: "Internal error" });
    const retry = notices.find((n) => n.kind === "retry");
    expect(retry).toMatchObject({ kind: "retry", title: "Review" });
    (retry as { retry: () => void }).retry();
    await vi.advanceTimersByTimeAsync(0);
    expect(store.getState().events.e).toEqual({ ...ev("e", 5, "Review"), etag: "2" });
    expect(store.getState().pendingEvents).toEqual({});
  });

  it("rolls a to-do back, or fetches the list again when its pending change is no longer known", async () => {
    const { fake, store } = setUp();
    fake.answer("todos", [todo("t")], []);
    await store.loadTodos();
    fake.answer("runTodo", refused(500, "internal", "Busy"));
    await store.runTodo(store.getState().todos.t!);
    expect(store.getState().todos.t).toEqual(todo("t"));

    // A parked tick of an earlier page: refused now, with nothing known of how it was.
    const storage = memoryStorage();
    storage.setItem(OUTBOX_PREFIX + "u1", JSON.stringify([{ id: "t", patch: { done: true }, at: 1 }]));
    const fresh = new TimeStore({ api: fake.api, userId: "u1", storage });
    fake.answer("todos", [todo("t")], []);
    await fresh.loadTodos();
    fake.answer("updateTodo", refused(404, "not_found", "Gone"));
    fake.answer("todos", [todo("t", { title: "from the service" })], []);
    await fresh.flushOutbox();
    await vi.advanceTimersByTimeAsync(0);
    expect(fresh.getState().todos.t?.title).toBe("from the service");
    expect(storage.getItem(OUTBOX_PREFIX + "u1")).toBeNull();
  });
});

describe("event changes", () => {
  it("a created event takes the service's id, and undo deletes it without an undo of its own", async () => {
    const { fake, store } = setUp();
    const wait = held();
    fake.answer("createEvent", wait.promise);
    const made = store.createEvent({ title: "Lunch" }, { title: "Lunch", start: iso(T0), end: iso(T0 + 3_600_000) });
    const [tmp] = Object.keys(store.getState().events);
    expect(tmp).toMatch(/^tmp_/);
    expect(store.getState().events[tmp!]?.syncState).toBe("pending");
    wait.resolve({ ...ev("evt_1", 0, "Lunch") });
    await made;
    expect(Object.keys(store.getState().events)).toEqual(["evt_1"]);
    expect(store.undo()).toBe("Lunch");
    await vi.advanceTimersByTimeAsync(0);
    expect(fake.of("deleteEvent")).toEqual([["evt_1", "this", undefined]]);
    expect(store.getState().events).toEqual({});
    expect(store.undo()).toBeNull();
  });

  it("a move says so with Undo: the service's undo when it gave a change id, else the old times written back", async () => {
    const { fake, store, notices } = setUp();
    fake.answer("events", { events: [ev("e", 1, "Review")] });
    await store.loadRange(T0 - DAY_MS, T0 + DAY_MS);
    store.setView(T0 - DAY_MS, T0 + DAY_MS);
    fake.answer("updateEvent", { event: ev("e", 3, "Review"), changeId: "ch1" }, ev("e", 4, "Review"));
    await store.updateEvent(store.getState().events.e!, { start: iso(T0 + 3 * 3_600_000), durationMin: 60 });
    expect(fake.of("updateEvent")[0]).toEqual(["e", { start: iso(T0 + 3 * 3_600_000), durationMin: 60 }, "this"]);
    expect(notices.at(-1)).toMatchObject({ kind: "undo", verb: "moved", title: "Review" });
    fake.answer("events", { events: [ev("e", 1, "Review")] });
    (notices.at(-1) as { undo: () => void }).undo();
    await vi.advanceTimersByTimeAsync(0);
    expect(fake.of("undo")).toEqual([["ch1"]]);
    expect(fake.of("events")).toHaveLength(2);

    await store.updateEvent(store.getState().events.e!, { start: iso(T0 + 4 * 3_600_000), end: iso(T0 + 5 * 3_600_000) });
    fake.answer("updateEvent", ev("e", 1, "Review"));
    expect(store.undo()).toBe("Review");
    await vi.advanceTimersByTimeAsync(0);
    expect(fake.of("updateEvent").at(-1)).toEqual(["e", { start: iso(T0 + 3_600_000), end: iso(T0 + 2 * 3_600_000) }, "this"]);
    // A rename is no move: no toast.
    const before = notices.length;
    await store.updateEvent(store.getState().events.e!, { title: "Renamed" });
    expect(notices.length).toBe(before);
  });

  it("a deleted event comes back as a copy when the service gave no change id", async () => {
    const { fake, store, notices } = setUp();
    const full: TimeEvent = { ...ev("e", 1, "Dinner"), calendarId: "c1", location: "Home", attendees: [{ email: "me@x", self: true }, { email: "bo@x", name: "Bo", response: "accepted" }] };
    fake.answer("events", { events: [full] });
    await store.loadRange(T0 - DAY_MS, T0 + DAY_MS);
    await store.deleteEvent(full);
    expect(store.getState().events).toEqual({});
    expect(notices.at(-1)).toMatchObject({ kind: "undo", verb: "deleted", title: "Dinner" });
    (notices.at(-1) as { undo: () => void }).undo();
    await vi.advanceTimersByTimeAsync(0);
    expect(fake.of("createEvent")[0]![0]).toEqual({ title: "Dinner", calendarId: "c1", start: full.start, end: full.end, location: "Home", attendees: [{ email: "bo@x", name: "Bo" }] });
  });

  it("keeps at most 30 undo entries", async () => {
    const { store } = setUp({ createEvent: () => ({}) });
    for (let i = 0; i < UNDO_LIMIT + 5; i++) await store.createEvent({}, { title: `e${i}` });
    expect(store.undoDepth).toBe(UNDO_LIMIT);
    expect(store.undo()).toBe(`e${UNDO_LIMIT + 4}`);
  });

  it("an RSVP shows at once on the event and on the user's own attendee row", async () => {
    const { fake, store } = setUp();
    const invite: TimeEvent = { ...ev("e", 1), attendees: [{ email: "me@x", self: true, response: "needsAction" }, { email: "bo@x" }] };
    fake.answer("events", { events: [invite] });
    await store.loadRange(T0 - DAY_MS, T0 + DAY_MS);
    const wait = held();
    fake.answer("rsvp", wait.promise);
    const done = store.rsvp(invite, "declined");
    expect(store.getState().events.e).toMatchObject({ myResponse: "declined", attendees: [{ self: true, response: "declined" }, { email: "bo@x" }] });
    wait.resolve({});
    await done;
    expect(store.getState().pendingEvents).toEqual({});
  });
});

describe("live events", () => {
  it("refetch after their delays, once per burst, and forget loaded ranges outside the widened view", async () => {
    const { fake, store } = setUp();
    await store.loadRange(T0 - 30 * DAY_MS, T0 - 20 * DAY_MS);
    await store.loadRange(T0, T0 + 7 * DAY_MS);
    store.setView(T0, T0 + 7 * DAY_MS);
    store.live("calendar.changed", {});
    await vi.advanceTimersByTimeAsync(200);
    store.live("calendar.changed", {});
    expect(store.getState().loaded).toEqual([[T0, T0 + 7 * DAY_MS]]);
    await vi.advanceTimersByTimeAsync(349);
    expect(fake.of("events")).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(fake.of("events").at(-1)).toEqual([{ from: iso(T0 - 7 * DAY_MS), to: iso(T0 + 14 * DAY_MS), includeAi: true }]);
    expect(fake.of("calendarStatus")).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(550);
    expect(fake.of("calendarStatus")).toHaveLength(1);
    expect(fake.of("events")).toHaveLength(3);
  });

  it.each([
    ["a suggestion only", { suggestions: true }, ["todoSuggestions"]],
    ["a suggestion and to-dos", { suggestions: true, ids: ["t"] }, ["todoSuggestions", "todos"]],
    ["to-dos", { ids: ["t"] }, ["todos"]],
    ["nothing named", {}, ["todos"]],
  ])("to-do changes (%s) fetch what changed", async (_name, body, methods) => {
    const { fake, store } = setUp();
    store.live("todo.changed", body);
    await vi.advanceTimersByTimeAsync(400);
    expect([...new Set(fake.calls.map((c) => c.method).filter((m) => m !== "todoLists"))]).toEqual(methods);
  });

  it("a deleted automation goes at once with its occurrences; others are fetched again", async () => {
    const { fake, store } = setUp();
    fake.answer("automations", [{ id: "a1", name: "Brief" }, { id: "a2" }]);
    await store.loadAutomations();
    fake.answer("events", { events: [], occurrences: [{ automationId: "a1", at: iso(T0) }] });
    await store.loadRange(T0 - DAY_MS, T0 + DAY_MS);
    store.live("automation.changed", { id: "a1", deleted: true });
    expect(store.getState().automations.a1).toBeUndefined();
    expect(store.getState().occurrences).toEqual([]);
    fake.answer("automation", { id: "a2", name: "Renamed" });
    store.live("automation.run", { id: "a2" });
    await vi.advanceTimersByTimeAsync(400);
    expect(store.getState().automations.a2).toEqual({ id: "a2", name: "Renamed" });
  });

  it("after a reconnection fetches again what was loaded", async () => {
    const { fake, store } = setUp();
    await store.loadTodos();
    await store.loadAutomations();
    store.setView(T0, T0 + DAY_MS);
    fake.calls.length = 0;
    await store.resync();
    expect(new Set(fake.calls.map((c) => c.method))).toEqual(new Set(["events", "todos", "todoLists", "automations"]));
  });
});

describe("eviction and the snapshot", () => {
  it("drops events far outside the view past 1,500 cached, keeping pending ones", async () => {
    const { fake, store } = setUp();
    const many = Array.from({ length: 1_600 }, (_, i) => ev(`e${i}`, (i - 800) * 6));
    fake.answer("events", { events: many });
    await store.loadRange(T0 - 400 * DAY_MS, T0 + 400 * DAY_MS);
    fake.answer("updateEvent", held().promise);
    void store.updateEvent(store.getState().events.e0!, { title: "moving" });
    store.setView(T0, T0 + 7 * DAY_MS);
    const left = Object.keys(store.getState().events);
    expect(left.length).toBeLessThan(1_600);
    expect(left).toContain("e0");
    expect(left).toContain("e800");
    expect(left).not.toContain("e1");
  });

  it("is written 600 ms after the last change, without pending records or loaded ranges, and read back", async () => {
    const { fake, store, storage } = setUp();
    fake.answer("events", { events: [ev("a", 1), ev("b", 2)] });
    fake.answer("calendarStatus", { calendars: [{ id: "c" }] });
    await store.loadRange(T0, T0 + DAY_MS);
    await store.loadStatus();
    fake.answer("updateEvent", held().promise);
    void store.updateEvent(store.getState().events.b!, { title: "moving" });
    await vi.advanceTimersByTimeAsync(599);
    expect(storage.getItem(SNAPSHOT_PREFIX + "u1")).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    const saved = JSON.parse(storage.getItem(SNAPSHOT_PREFIX + "u1")!);
    expect(Object.keys(saved.events)).toEqual(["a"]);
    expect(saved.loaded).toEqual([]);

    const again = new TimeStore({ api: fake.api, userId: "u1", storage });
    expect(again.getState()).toMatchObject({ statusLoaded: true, todosLoaded: false, loaded: [], calendars: [{ id: "c" }] });
    expect(Object.keys(again.getState().events)).toEqual(["a"]);
    storage.setItem(SNAPSHOT_PREFIX + "u1", JSON.stringify({ events: [1], todos: "x", calendars: {}, settings: 3, lists: [{ id: "l" }, 2] }));
    const odd = new TimeStore({ api: fake.api, userId: "u1", storage }).getState();
    expect(odd).toMatchObject({ events: {}, todos: {}, calendars: [], statusLoaded: false, lists: [{ id: "l" }] });
    expect(odd.settings.showAiLayer).toBe(true);
  });
});

describe("to-do changes", () => {
  it("a tick made offline stays ticked, is parked once however often it is ticked, and goes out back online", async () => {
    let online = false;
    const { fake, store, storage } = setUp({}, () => online);
    fake.answer("todos", [todo("t"), todo("u")], []);
    await store.loadTodos();
    fake.answer("updateTodo", networkDown(), networkDown(), networkDown());
    await store.updateTodo(store.getState().todos.t!, { done: true });
    await store.updateTodo(store.getState().todos.u!, { done: true });
    await store.updateTodo(store.getState().todos.t!, { done: false });
    expect(store.getState().todos.t).toMatchObject({ doneAt: null, syncState: "pending" });
    expect(store.getState().todos.u?.doneAt).toBe(iso(T0));
    expect(readOutbox(storage, "u1").map((e) => [e.id, e.patch])).toEqual([
      ["u", { done: true }],
      ["t", { done: false }],
    ]);

    online = true;
    fake.answer("updateTodo", todo("u", { doneAt: iso(T0) }), networkDown());
    await store.flushOutbox();
    expect(store.getState().pendingTodos.u).toBeUndefined();
    expect(readOutbox(storage, "u1").map((e) => e.id)).toEqual(["t"]);
    fake.answer("updateTodo", todo("t"));
    await store.flushOutbox();
    expect(storage.getItem(OUTBOX_PREFIX + "u1")).toBeNull();
    expect(store.getState().pendingTodos).toEqual({});
  });

  it("an offline change other than a tick is a failure like any other", async () => {
    const { fake, store, notices } = setUp({}, () => false);
    fake.answer("todos", [todo("t")], []);
    await store.loadTodos();
    fake.answer("updateTodo", networkDown());
    await store.updateTodo(store.getState().todos.t!, { title: "x" });
    expect(notices.map((n) => n.kind)).toEqual(["retry"]);
    expect(readOutbox(storage(store), "u1")).toEqual([]);
  });

  it.each([
    ["done", { done: true }, { doneAt: iso(T0) }],
    ["undone", { done: false }, { doneAt: null }],
    ["to an agent", { agentId: "g1" }, { assignee: "quarn", agentId: "g1", sessionId: null, runStatus: "queued", runSummary: null }],
    ["back to me", { assignee: "me" }, { assignee: "me", agentId: null, sessionId: null, runStatus: null, runSummary: null }],
    ["to the agent with a chat", { assignee: "quarn", sessionId: "s9" }, { assignee: "quarn", sessionId: "s9", runStatus: null }],
  ])("a patch (%s) shows as the service will apply it", async (_name, patch, want) => {
    const { fake, store } = setUp();
    fake.answer("todos", [todo("t", { doneAt: iso(T0 - DAY_MS), assignee: "me", sessionId: "old", runStatus: null })], []);
    await store.loadTodos();
    fake.answer("updateTodo", held().promise);
    void store.updateTodo(store.getState().todos.t!, patch);
    expect(store.getState().todos.t).toMatchObject(want);
  });

  it("a new to-do goes before the first open one, and keeps that place when the service puts it elsewhere", async () => {
    const { fake, store } = setUp();
    fake.answer("todos", [todo("a", { sortKey: "m" }), todo("b", { sortKey: "c", doneAt: iso(T0) }), todo("c", { sortKey: "r" })], []);
    fake.answer("todoLists", [{ id: "inbox", isDefault: true, provider: "quarn" }]);
    await store.loadTodos();
    fake.answer("createTodo", { todo: todo("n1", { title: "New", sortKey: "z" }) });
    fake.answer("updateTodo", { todo: todo("n1", { title: "New", sortKey: "b" }) });
    const made = await store.addTodo({ title: "New" });
    expect(fake.of("createTodo")[0]).toEqual([{ title: "New", listId: "inbox" }]);
    expect(fake.of("updateTodo")[0]).toEqual(["n1", { sortKey: "b" }]);
    expect(made?.sortKey).toBe("b");
    expect(store.getState().todos.n1).toMatchObject({ sortKey: "b", title: "New" });
    expect(store.getState().pendingTodos).toEqual({});
  });

  it("a reorder keeps its own key and names the neighbours", async () => {
    const { fake, store } = setUp();
    fake.answer("todos", [todo("a", { sortKey: "a" }), todo("b", { sortKey: "b" }), todo("c", { sortKey: "c" })], []);
    await store.loadTodos();
    const { a, b, c } = store.getState().todos;
    fake.answer("reorderTodo", { todo: { ...c, sortKey: "zz" } });
    await store.reorderTodo(c!, a!, b!);
    expect(fake.of("reorderTodo")[0]).toEqual(["c", { afterId: "a", beforeId: "b" }]);
    expect(store.getState().todos.c?.sortKey).toBe("ai");
  });

  it("accepting suggestions goes one by one, stops at the first refusal, and one Undo undoes them all in reverse", async () => {
    const { fake, store, notices } = setUp();
    const s = (id: string, createdAt: string) => ({ id, kind: "add" as const, createdAt });
    fake.answer("todoSuggestions", [s("s1", "1"), s("s2", "2"), s("s3", "3")]);
    await store.loadSuggestions();
    fake.answer("acceptTodoSuggestion", { todo: todo("t1"), changeId: "c1" }, { todo: todo("t2"), changeId: "c2" }, refused(409, "conflict", "Already done"));
    const list = [...store.getState().suggestions];
    expect(await store.acceptSuggestions(list, "3 tasks added")).toBe(2);
    expect(store.getState().suggestions.map((x) => x.id)).toEqual(["s3"]);
    expect(Object.keys(store.getState().todos).sort()).toEqual(["t1", "t2"]);
    expect(notices.map((n) => n.kind)).toEqual(["error", "undoText"]);
    (notices[1] as { undo: () => void }).undo();
    await vi.advanceTimersByTimeAsync(0);
    expect(fake.of("undo")).toEqual([["c2"], ["c1"]]);
    expect(fake.of("todos").length).toBeGreaterThan(0);
  });
});

function storage(store: TimeStore) {
  return (store as unknown as { storage: ReturnType<typeof memoryStorage> }).storage;
}
