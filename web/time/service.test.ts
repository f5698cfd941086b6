// The time store against the local service: repeats expanded in ranges, occurrences changed one
// at a time, read-only calendars, conflicts and failures forced by the control endpoint, the
// service's undo, to-dos and agents, and the live events each change sends.

import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { AmbrelClient } from "../core/client/client";
import { Keyring, pageClient, signIn, startLocalService, type RunningService } from "../core/client/test/support";
import { AgentsStore } from "./agents";
import { DAY_MS } from "./reducer";
import { TimeStore, type TimeNotice } from "./store";
import { occurrenceStarts } from "../../tests/fakes/service/src/time/recur";

let svc: RunningService;
let client: AmbrelClient;
const published: { kind: string; body: unknown }[] = [];

beforeAll(async () => {
  svc = await startLocalService();
  const publishTo = svc.live.sockets.publishTo.bind(svc.live.sockets);
  svc.live.sockets.publishTo = (userId, kind, body) => {
    published.push({ kind, body });
    return publishTo(userId, kind, body);
  };
  client = pageClient(svc, { store: new Keyring(0).store() });
  await signIn(client);
});
afterAll(() => svc.close());
beforeEach(() => {
  svc.control.clearForced();
  published.length = 0;
});

async function control(action: string, body: unknown): Promise<unknown> {
  const res = await fetch(`${svc.controlUrl}/${action}`, { method: "POST", headers: { "x-control-token": svc.controlToken, "content-type": "application/json" }, body: JSON.stringify(body) });
  if (!res.ok) throw new Error(`${action}: ${res.status} ${await res.text()}`);
  return res.json();
}
const MON = Date.UTC(2026, 5, 1, 9); // Monday 1 June 2026, 09:00 UTC
const iso = (ms: number) => new Date(ms).toISOString();

function store() {
  const notices: TimeNotice[] = [];
  const s = new TimeStore({ api: client.time, userId: "ada" });
  s.notify = (n) => notices.push(n);
  return { s, notices };
}

describe("the calendar", () => {
  it("expands a weekly repeat in the range asked for, and changes, cancels and undoes one occurrence", async () => {
    await control("time", { reset: true });
    const { s } = store();
    const made = await s.createEvent(
      { title: "Stand-up", start: iso(MON), end: iso(MON + 900_000), recurrence: ["RRULE:FREQ=WEEKLY;BYDAY=MO,WE;COUNT=6"], conferenceUrl: "https://meet.example/su" },
      { title: "Stand-up", start: iso(MON), end: iso(MON + 900_000) },
    );
    expect(made?.id).toMatch(/^evt_/);
    expect(published.map((p) => p.kind)).toEqual(["calendar.changed"]);

    s.setView(MON - DAY_MS, MON + 14 * DAY_MS);
    await s.loadRange(MON - DAY_MS, MON + 14 * DAY_MS, true);
    const starts = () => Object.values(s.getState().events).filter((e) => e.recurringEventId === made!.id).map((e) => e.start).sort();
    expect(starts()).toEqual([0, 2, 7, 9].map((d) => iso(MON + d * DAY_MS)));
    const wednesday = s.getState().events[`${made!.id}~${iso(MON + 2 * DAY_MS)}`]!;
    expect(wednesday).toMatchObject({ title: "Stand-up", originalStart: iso(MON + 2 * DAY_MS), conferenceUrl: "https://meet.example/su" });

    await s.updateEvent(wednesday, { start: iso(MON + 2 * DAY_MS + 3_600_000), end: iso(MON + 2 * DAY_MS + 4_500_000) });
    await s.deleteEvent(s.getState().events[`${made!.id}~${iso(MON + 7 * DAY_MS)}`]!);
    await s.loadRange(MON - DAY_MS, MON + 14 * DAY_MS, true);
    expect(starts()).toEqual([iso(MON), iso(MON + 2 * DAY_MS + 3_600_000), iso(MON + 9 * DAY_MS)]);

    // The deletion's Undo is the service's own.
    expect(s.undo()).toBe("Stand-up");
    await vi.waitFor(() => expect(starts()).toContain(iso(MON + 7 * DAY_MS)));
    expect(starts()).toEqual([0, 2 + 1 / 24, 7, 9, 14, 16].map((d) => iso(MON + d * DAY_MS)));
  });

  it("turns edits of a read-only calendar away with needs_access, and a forced conflict or failure as the store expects", async () => {
    const { made } = (await control("time", { calendar: { id: "team", name: "Team", provider: "google", writable: false }, event: { title: "All hands", calendarId: "team", start: iso(MON), end: iso(MON + 3_600_000) } })) as { made: { event: { id: string }[] } };
    const { s, notices } = store();
    await s.loadRange(MON - DAY_MS, MON + DAY_MS, true);
    const allHands = s.getState().events[made.event[0]!.id]!;
    await s.updateEvent(allHands, { title: "Renamed" });
    expect(notices.at(-1)).toEqual({ kind: "needsAccess", path: "/app/connections?connect=google&access=calendar_edit" });
    expect(s.getState().events[allHands.id]?.title).toBe("All hands");

    const own = (await s.createEvent({ title: "Mine", start: iso(MON), end: iso(MON + 3_600_000) }, { title: "Mine" }))!;
    svc.control.force({ method: "PATCH", path: "/v1/calendar/events/:id", status: 409, code: "conflict", message: "This event changed on another device." });
    await s.updateEvent(own, { title: "Clash" });
    expect(notices.at(-1)).toEqual({ kind: "error", text: "This event changed on another device." });
    svc.control.force({ method: "PATCH", path: "/v1/calendar/events/:id", status: 503, code: "unavailable", message: "Busy" });
    await s.updateEvent(own, { title: "Later" });
    expect(notices.at(-1)).toMatchObject({ kind: "retry", title: "Later" });
    (notices.at(-1) as { retry: () => void }).retry();
    await vi.waitFor(() => expect(s.getState().pendingEvents[own.id]).toBeUndefined());
    expect(s.getState().events[own.id]).toMatchObject({ title: "Later" });
    expect(s.getState().events[own.id]?.syncState).toBeUndefined();
  });

  it("answers automations shown on the calendar as occurrences when the AI layer is asked for", async () => {
    const a = await client.time.createAutomation({ name: "Morning brief", showOnCalendar: true, trigger: { type: "rrule", rrule: "FREQ=DAILY", dtstart: iso(MON - DAY_MS + 3_600_000) } });
    const { s } = store();
    await s.loadRange(MON, MON + 3 * DAY_MS, true);
    expect(s.getState().occurrences.map((o) => o.at)).toEqual([0, 1, 2].map((d) => iso(MON + d * DAY_MS + 3_600_000)));
    await client.time.deleteAutomation((a as { automation: { id: string } }).automation.id);
    expect(published.at(-1)).toEqual({ kind: "automation.changed", body: { id: (a as { automation: { id: string } }).automation.id, deleted: true } });
  });
});

describe("the service's repeat rules", () => {
  const day = (y: number, m: number, d: number) => Date.UTC(y, m - 1, d, 9);
  it.each([
    ["monthly, skipping months without the day", day(2026, 1, 31), ["RRULE:FREQ=MONTHLY;COUNT=4"], [day(2026, 1, 31), day(2026, 3, 31), day(2026, 5, 31), day(2026, 7, 31)]],
    ["daily until a time, without an excluded day, with an added one", day(2026, 1, 1), ["RRULE:FREQ=DAILY;UNTIL=20260103T090000Z", "EXDATE:20260102T090000Z", "RDATE:20260120T090000Z"], [day(2026, 1, 1), day(2026, 1, 3), day(2026, 1, 20)]],
    ["every other week", day(2026, 1, 5), ["RRULE:FREQ=WEEKLY;INTERVAL=2;COUNT=2"], [day(2026, 1, 5), day(2026, 1, 19)]],
    ["yearly", day(2024, 2, 29), ["RRULE:FREQ=YEARLY"], [day(2024, 2, 29)]],
  ])("%s", (_name, first, lines, want) => {
    expect(occurrenceStarts(first, 3_600_000, lines, day(2024, 1, 1), day(2026, 12, 31))).toEqual(want);
  });

  it.each([
    // Monday 20:00 in New York is Tuesday in UTC; the clocks go forward on 8 March.
    ["a weekly Monday evening in New York", "America/New_York", Date.UTC(2026, 2, 3, 1), ["RRULE:FREQ=WEEKLY;BYDAY=MO;COUNT=3"], [Date.UTC(2026, 2, 3, 1), Date.UTC(2026, 2, 10, 0), Date.UTC(2026, 2, 17, 0)]],
    ["a daily 09:00 in Berlin across the autumn change, until a time", "Europe/Berlin", Date.UTC(2026, 9, 24, 7), ["RRULE:FREQ=DAILY;UNTIL=20261026T080000Z"], [Date.UTC(2026, 9, 24, 7), Date.UTC(2026, 9, 25, 8), Date.UTC(2026, 9, 26, 8)]],
  ])("%s repeats on the wall clock of its zone", (_name, tz, first, lines, want) => {
    expect(occurrenceStarts(first, 3_600_000, lines, Date.UTC(2026, 0, 1), Date.UTC(2026, 11, 31), tz)).toEqual(want);
  });
});

describe("the local run's saved store", () => {
  it("keeps the calendar, to-dos and agents across a restart", async () => {
    const dir = mkdtempSync(join(tmpdir(), "quarn-time-"));
    try {
      const first = await startLocalService({ dataDir: dir });
      const c1 = pageClient(first, { store: new Keyring(0).store() });
      await signIn(c1);
      await c1.time.createEvent({ title: "Kept", start: iso(MON), end: iso(MON + 3_600_000), recurrence: ["RRULE:FREQ=DAILY;COUNT=2"] });
      await c1.time.createTodo({ title: "Kept too" });
      await c1.agents.create({ name: "Keeper" });
      c1.dispose();
      await first.close();
      const again = await startLocalService({ dataDir: dir });
      const c2 = pageClient(again, { store: new Keyring(0).store() });
      await signIn(c2);
      const { events } = await c2.time.events({ from: iso(MON - DAY_MS), to: iso(MON + 3 * DAY_MS) });
      expect(events.map((e) => (e as { title: string }).title)).toEqual(["Kept", "Kept"]);
      expect((await c2.time.todos()).map((t) => (t as { title: string }).title)).toEqual(["Kept too"]);
      expect((await c2.agents.list()).map((g) => (g as { name: string }).name)).toEqual(["Keeper"]);
      c2.dispose();
      await again.close();
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});

describe("to-dos and agents", () => {
  it("keeps new to-dos first in the service's order too, ticks them done and undoes a deletion", async () => {
    await control("time", { reset: true });
    const { s, notices } = store();
    await s.loadTodos(true);
    const first = await s.addTodo({ title: "Buy milk" });
    const second = await s.addTodo({ title: "Call Bo" });
    expect(published.filter((p) => p.kind === "todo.changed")).toHaveLength(2);
    // The service put them where the page did: no correction was sent.
    expect(svc.control.counters()["PATCH /v1/todos/:id"] ?? 0).toBe(0);
    await s.loadTodos(true);
    const order = Object.values(s.getState().todos).sort((a, b) => String(a.sortKey).localeCompare(String(b.sortKey))).map((t) => t.title);
    expect(order).toEqual(["Call Bo", "Buy milk"]);

    await s.updateTodo(first!, { done: true });
    expect((await client.time.todos({ view: "done" }))[0]).toMatchObject({ id: first!.id });
    await s.deleteTodo(s.getState().todos[second!.id]!);
    expect(s.getState().todos[second!.id]).toBeUndefined();
    (notices.at(-1) as { undo: () => void }).undo();
    await vi.waitFor(() => expect(s.getState().todos[second!.id]?.title).toBe("Call Bo"));
  });

  it("keeps a failed title on screen when a later tick or move of the same record succeeds, until it is tried again or discarded", async () => {
    await control("time", { reset: true });
    const { s, notices } = store();
    await s.loadTodos(true);
    const todo = (await s.addTodo({ title: "Draft" }))!;
    svc.control.force({ method: "PATCH", path: "/v1/todos/:id", status: 500, code: "internal", message: "Internal error" });
    await s.updateTodo(todo, { title: "Final report" });
    expect(notices.at(-1)).toMatchObject({ kind: "retry", title: "Final report" });
    await s.updateTodo(s.getState().todos[todo.id]!, { done: true });
    expect(s.getState().todos[todo.id]).toMatchObject({ title: "Final report", syncState: "error" });
    expect(s.getState().todos[todo.id]?.doneAt).toBeTruthy();
    // A fetch meanwhile does not take the text either.
    await s.loadTodos(true);
    expect(s.getState().todos[todo.id]?.title).toBe("Final report");
    s.retryFailed("todo", todo.id);
    await vi.waitFor(() => expect(s.getState().pendingTodos[todo.id]).toBeUndefined());
    expect((await client.time.todos({ view: "done" })).find((t) => (t as { id: string }).id === todo.id)).toMatchObject({ title: "Final report" });

    const ev = (await s.createEvent({ title: "Sync", start: iso(MON), end: iso(MON + 3_600_000) }, { title: "Sync", start: iso(MON), end: iso(MON + 3_600_000) }))!;
    svc.control.force({ method: "PATCH", path: "/v1/calendar/events/:id", status: 500, code: "internal", message: "Internal error" });
    await s.updateEvent(ev, { title: "Planning" });
    await s.updateEvent(s.getState().events[ev.id]!, { start: iso(MON + 3_600_000), end: iso(MON + 7_200_000) });
    expect(s.getState().events[ev.id]).toMatchObject({ title: "Planning", start: iso(MON + 3_600_000), syncState: "error" });
    svc.control.force({ method: "PATCH", path: "/v1/calendar/events/:id", status: 400, code: "invalid", message: "A title of 1 to 500 characters is needed", details: { fields: [{ path: "title" }] } });
    await s.updateEvent(s.getState().events[ev.id]!, { location: "Room 5" });
    // A refusal is told in the service's words, and takes back only its own change.
    expect(notices.at(-1)).toEqual({ kind: "error", text: "A title of 1 to 500 characters is needed" });
    expect(s.getState().events[ev.id]).toMatchObject({ title: "Planning", syncState: "error" });
    expect(s.getState().events[ev.id]?.location).toBeUndefined();
    s.discardFailed("event", ev.id);
    expect(s.getState().events[ev.id]).toMatchObject({ title: "Sync", start: iso(MON + 3_600_000) });
    expect(s.getState().pendingEvents[ev.id]).toBeUndefined();
  });

  it("breaks a tie of two devices' keys, so a row can still be moved between them", async () => {
    await control("time", { reset: true });
    const { s } = store();
    await s.loadTodos(true);
    const a = (await s.addTodo({ title: "A" }))!;
    // A second device added at the same moment with the very same key.
    const b = (await client.time.createTodo({ title: "B", sortKey: a.sortKey })) as { todo: { id: string; sortKey: string } };
    expect(b.todo.sortKey > a.sortKey!).toBe(true);
    const c = (await s.addTodo({ title: "C" }))!;
    await s.loadTodos(true);
    const held = s.getState().todos;
    expect(await s.reorderTodo(held[c.id]!, held[a.id]!, held[b.todo.id]!)).not.toBeNull();
    await s.loadTodos(true);
    const order = Object.values(s.getState().todos).sort((x, y) => String(x.sortKey).localeCompare(String(y.sortKey))).map((t) => t.title);
    expect(order).toEqual(["A", "C", "B"]);
  });

  it("tells the agents list of an agent deleted on another device", async () => {
    const agents = new AgentsStore(client.agents);
    const made = (await client.agents.create({ name: "Scout" })) as { agent: { id: string } };
    await agents.load();
    expect(agents.byId(made.agent.id)?.name).toBe("Scout");
    await control("time", { remove: { kind: "agent", id: made.agent.id } });
    const told = published.find((p) => p.kind === "agent.changed" && (p.body as { deleted?: boolean }).deleted);
    agents.live(told!.kind, told!.body);
    expect(agents.byId(made.agent.id)).toBeUndefined();
  });
});
