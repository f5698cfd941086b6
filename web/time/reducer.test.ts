import { describe, expect, it } from "vitest";
import { DAY_MS, EVICT_MARGIN_MS, joinInterval, timeReducer, type TimeAction } from "./reducer";
import { emptyTimeState, type Interval, type TimeEvent, type TimeState, type Todo } from "./types";
import { pick, seeded } from "../test/random";

const T0 = Date.UTC(2026, 0, 1);
const day = (n: number) => T0 + n * DAY_MS;
const ev = (id: string, startDay: number, title = id, days = 0): TimeEvent => ({
  id,
  title,
  start: new Date(day(startDay) + 3_600_000).toISOString(),
  end: new Date(day(startDay + days) + 7_200_000).toISOString(),
});
const run = (state: TimeState, ...actions: TimeAction[]) => actions.reduce(timeReducer, state);
const bare = (r: object | undefined) => {
  if (!r) return r;
  const rest: Record<string, unknown> = { ...r };
  delete rest.syncState;
  delete rest.syncError;
  return rest;
};

// A reference model written apart from the reducer: per id, the value shown and, while a change
// is pending, the value before the first change. Loaded ranges are kept as a set of days.
class Model {
  shown = new Map<string, Record<string, unknown>>();
  before = new Map<string, Record<string, unknown> | null>();
  days = new Set<number>();
  constructor(readonly entity: "event" | "todo") {}

  apply(a: TimeAction): void {
    switch (a.type) {
      case "optimistic":
        if (!this.before.has(a.id)) this.before.set(a.id, this.shown.get(a.id) ?? null);
        if (a.value) this.shown.set(a.id, { ...a.value, id: a.id });
        else this.shown.delete(a.id);
        break;
      case "confirm":
        this.shown.delete(a.id);
        if (a.record) this.shown.set(a.record.id, { ...a.record });
        this.before.delete(a.id);
        break;
      case "rollback":
        if (!this.before.has(a.id)) break;
        if (this.before.get(a.id)) this.shown.set(a.id, this.before.get(a.id)!);
        else this.shown.delete(a.id);
        this.before.delete(a.id);
        break;
      case "push":
        if (this.before.has(a.id)) break;
        if (a.value) this.shown.set(a.id, { ...a.value });
        else this.shown.delete(a.id);
        break;
      case "eventsArrived": {
        const first = Math.round((a.from - T0) / DAY_MS);
        const last = Math.round((a.to - T0) / DAY_MS);
        for (const [id, v] of [...this.shown]) {
          const d = Math.floor((Date.parse(String(v.start)) - T0) / DAY_MS);
          if (!this.before.has(id) && d >= first && d < last) this.shown.delete(id);
        }
        for (const e of a.events) if (!this.before.has(e.id)) this.shown.set(e.id, { ...e });
        for (let d = first; d < last; d++) this.days.add(d);
        break;
      }
      case "todosArrived":
        for (const id of [...this.shown.keys()]) if (a.replace && !this.before.has(id)) this.shown.delete(id);
        for (const t of a.todos) if (!this.before.has(t.id)) this.shown.set(t.id, { ...t });
        break;
      default:
        break;
    }
  }
}

const daysOf = (loaded: readonly Interval[]) => {
  const days = new Set<number>();
  for (const [a, b] of loaded) for (let d = Math.round((a - T0) / DAY_MS); d < Math.round((b - T0) / DAY_MS); d++) days.add(d);
  return days;
};

function randomAction(random: () => number, entity: "event" | "todo", step: number): TimeAction {
  const ids = ["a", "b", "c", "d", "e"];
  const id = pick(random, ids);
  const value = (): TimeEvent | Todo => (entity === "event" ? ev(id, Math.floor(random() * 10), `v${step}`) : { id, title: `v${step}` });
  const roll = random();
  if (roll < 0.25) return { type: "optimistic", entity, id, value: random() < 0.25 ? null : value() };
  if (roll < 0.38) return { type: "confirm", entity, id, record: random() < 0.2 ? null : { ...value(), title: `server${step}` } };
  if (roll < 0.48) return { type: "fail", entity, id, error: `E${step}` };
  if (roll < 0.6) return { type: "rollback", entity, id };
  if (roll < 0.78) return { type: "push", entity, id, value: random() < 0.3 ? null : value() };
  if (entity === "todo") {
    const todos = ids.filter(() => random() < 0.5).map((x) => ({ id: x, title: `list${step}` }));
    return { type: "todosArrived", todos, replace: random() < 0.7 };
  }
  const from = Math.floor(random() * 10);
  const to = from + 1 + Math.floor(random() * 4);
  const events = ids.filter(() => random() < 0.4).map((x) => ev(x, from + Math.floor(random() * (to - from)), `fetched${step}`));
  return { type: "eventsArrived", from: day(from), to: day(to), events };
}

describe("the reducer against a model", () => {
  it.each([
    ["events", 1, "event"],
    ["events", 2, "event"],
    ["to-dos", 3, "todo"],
    ["to-dos", 4, "todo"],
  ] as const)("random optimistic, confirm, fail, rollback and pushed changes of %s (seed %d)", (_name, seed, entity) => {
    const random = seeded(seed);
    const model = new Model(entity);
    let state = emptyTimeState();
    const mapOf = (s: TimeState) => (entity === "event" ? s.events : s.todos) as Record<string, TimeEvent | Todo>;
    const pendingOf = (s: TimeState) => (entity === "event" ? s.pendingEvents : s.pendingTodos);
    for (let step = 0; step < 3_000; step++) {
      const action = randomAction(random, entity, step);
      const prior = state;
      state = timeReducer(state, action);
      model.apply(action);
      const where = `step ${step}: ${JSON.stringify(action)}`;

      // A pending record is never overwritten by data from outside.
      if (action.type === "push" || action.type === "eventsArrived" || action.type === "todosArrived") {
        for (const id of Object.keys(pendingOf(prior))) expect(mapOf(state)[id], where).toBe(mapOf(prior)[id]);
      }
      // A rollback restores the record as it was before its first unconfirmed change.
      if (action.type === "rollback" && pendingOf(prior)[action.id]) {
        expect(bare(mapOf(state)[action.id]), where).toEqual(bare(pendingOf(prior)[action.id]!.before ?? undefined));
        expect(pendingOf(state)[action.id], where).toBeUndefined();
      }
      // A failure keeps the failed record on screen, marked, with its error kept.
      if (action.type === "fail" && mapOf(prior)[action.id]) {
        expect(mapOf(state)[action.id]?.syncState, where).toBe("error");
        if (pendingOf(prior)[action.id]) expect(pendingOf(state)[action.id]?.error, where).toBe(action.error);
      }
      // Records with a change in flight are marked pending.
      if (action.type === "optimistic" && action.value) expect(mapOf(state)[action.id]?.syncState, where).toBe("pending");

      const shown = Object.fromEntries(Object.entries(mapOf(state)).map(([k, v]) => [k, bare(v)]));
      expect(shown, where).toEqual(Object.fromEntries(model.shown));
      expect(new Set(Object.keys(pendingOf(state))), where).toEqual(new Set(model.before.keys()));
      for (const [id, p] of Object.entries(pendingOf(state))) {
        expect(bare(p.before ?? undefined), where).toEqual(model.before.get(id) ?? undefined);
        expect(p.kind, where).toBe(p.before === null ? "create" : id in mapOf(state) ? "update" : "delete");
      }

      // Loaded ranges stay merged: sorted, apart (touching ones are joined) and covering what was fetched.
      state.loaded.forEach(([a, b], i) => {
        expect(b, where).toBeGreaterThan(a);
        if (i > 0) expect(a, where).toBeGreaterThan(state.loaded[i - 1]![1]);
      });
      expect(daysOf(state.loaded), where).toEqual(model.days);
    }
  });
});

describe("the reducer's rules", () => {
  it("confirming a created event puts the service's id in place of the temporary one", () => {
    const s = run(
      emptyTimeState(),
      { type: "optimistic", entity: "event", id: "tmp_1", value: ev("tmp_1", 2, "Lunch") },
      { type: "confirm", entity: "event", id: "tmp_1", record: ev("evt_9", 2, "Lunch") },
    );
    expect(Object.keys(s.events)).toEqual(["evt_9"]);
    expect(s.events.evt_9?.syncState).toBeUndefined();
    expect(s.pendingEvents).toEqual({});
  });

  it("a fetch while an event move is pending keeps the move on screen, and the confirmation replaces it", () => {
    const moved = { ...ev("e", 3), title: "moved" };
    let s = run(emptyTimeState(), { type: "eventsArrived", from: day(0), to: day(7), events: [ev("e", 2), ev("f", 4)] });
    s = run(s, { type: "optimistic", entity: "event", id: "e", value: moved });
    s = run(s, { type: "eventsArrived", from: day(0), to: day(7), events: [ev("e", 2, "stale"), ev("g", 5)] });
    expect(bare(s.events.e)).toEqual(moved);
    expect(Object.keys(s.events).sort()).toEqual(["e", "g"]);
    s = run(s, { type: "confirm", entity: "event", id: "e", record: { ...moved, title: "server" } });
    expect(s.events.e?.title).toBe("server");
  });

  it("occurrences inside a fetched range are replaced only when the answer has them", () => {
    const occ = (id: string, d: number) => ({ automationId: id, at: new Date(day(d)).toISOString() });
    let s = run(emptyTimeState(), { type: "eventsArrived", from: day(0), to: day(10), events: [], occurrences: [occ("x", 1), occ("x", 8)] });
    s = run(s, { type: "eventsArrived", from: day(0), to: day(5), events: [] });
    expect(s.occurrences).toHaveLength(2);
    s = run(s, { type: "eventsArrived", from: day(0), to: day(5), events: [], occurrences: [occ("y", 2)] });
    expect(s.occurrences.map((o) => o.automationId).sort()).toEqual(["x", "y"]);
    s = run(s, { type: "automationRemoved", id: "x" });
    expect(s.occurrences.map((o) => o.automationId)).toEqual(["y"]);
  });

  it.each([
    ["apart", [[0, 2]], [4, 6], [[0, 2], [4, 6]]],
    ["touching", [[0, 2]], [2, 3], [[0, 3]]],
    ["bridging", [[0, 2], [4, 6], [9, 10]], [1, 5], [[0, 6], [9, 10]]],
    ["inside", [[0, 6]], [1, 2], [[0, 6]]],
    ["before all", [[4, 6]], [0, 1], [[0, 1], [4, 6]]],
    ["empty", [[4, 6]], [3, 3], [[4, 6]]],
  ] as const)("joining a range %s", (_n, loaded, [from, to], want) => {
    expect(joinInterval(loaded as unknown as Interval[], from, to)).toEqual(want);
  });

  it("a new default calendar or list takes the flag from the others", () => {
    let s = run(emptyTimeState(), { type: "calendarsSet", calendars: [{ id: "a", isDefault: true }, { id: "b" }] });
    s = run(s, { type: "calendarUpdated", calendar: { id: "b", isDefault: true } });
    expect(s.calendars).toEqual([{ id: "a", isDefault: false }, { id: "b", isDefault: true }]);
    s = run(s, { type: "listsArrived", lists: [{ id: "l1", isDefault: true }] }, { type: "listUpdated", list: { id: "l2", name: "New", isDefault: true } });
    expect(s.lists).toEqual([{ id: "l1", isDefault: false }, { id: "l2", name: "New", isDefault: true }]);
  });

  it("a restored suggestion goes back in order of creation", () => {
    let s = run(emptyTimeState(), {
      type: "suggestionsArrived",
      suggestions: [{ id: "1", createdAt: "2026-01-01T00:00:00Z" }, { id: "3", createdAt: "2026-01-03T00:00:00Z" }],
    });
    s = run(s, { type: "suggestionRestored", suggestion: { id: "2", createdAt: "2026-01-02T00:00:00Z" } });
    expect(s.suggestions.map((x) => x.id)).toEqual(["1", "2", "3"]);
  });

  it("eviction keeps the view with its margin and every pending event", () => {
    let s = run(emptyTimeState(), { type: "eventsArrived", from: day(-200), to: day(200), events: [ev("far", -150), ev("near", -40), ev("view", 3), ev("late", 100)] });
    s = run(s, { type: "optimistic", entity: "event", id: "late", value: ev("late", 120, "moving") });
    s = run(s, { type: "evict", from: day(0), to: day(7) });
    expect(Object.keys(s.events).sort()).toEqual(["late", "near", "view"]);
    expect(s.loaded).toEqual([[day(0) - EVICT_MARGIN_MS, day(7) + EVICT_MARGIN_MS]]);
  });

  it("forgetting loaded ranges keeps only those inside the widened view", () => {
    const s = run(
      emptyTimeState(),
      { type: "eventsArrived", from: day(0), to: day(3), events: [] },
      { type: "eventsArrived", from: day(10), to: day(20), events: [] },
      { type: "forgetLoaded", within: [day(-1), day(5)] },
    );
    expect(s.loaded).toEqual([[day(0), day(3)]]);
    expect(run(s, { type: "forgetLoaded", within: null }).loaded).toEqual([]);
  });

  it("an all-day event counts from its local dates", () => {
    const allDay: TimeEvent = { id: "h", allDay: true, startDate: "2026-01-05", endDate: "2026-01-06" };
    const from = new Date(2026, 0, 5).getTime();
    let s = run(emptyTimeState(), { type: "push", entity: "event", id: "h", value: allDay });
    s = run(s, { type: "eventsArrived", from, to: from + DAY_MS, events: [] });
    expect(s.events.h).toBeUndefined();
  });
});
