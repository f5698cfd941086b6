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

type Values = Record<string, unknown>;
interface ModelWrite {
  write: string;
  /** What the write sent; null for a removal. */
  values: Values | null;
  error: string | null;
}

// A reference model written apart from the reducer: per id, the value shown when nothing is open,
// else the service's value (`base`) and the open writes, each holding the values it sent. What is
// shown then is the base with the writes' values on top; a newer write takes fields from older ones.
// Loaded ranges are kept as a set of days.
class Model {
  settled = new Map<string, Values>();
  open = new Map<string, { base: Values | null; writes: ModelWrite[] }>();
  days = new Set<number>();
  constructor(readonly entity: "event" | "todo") {}

  shown(id: string): Values | undefined {
    const o = this.open.get(id);
    if (!o) return this.settled.get(id);
    if (o.writes.some((w) => w.values === null)) return undefined;
    return Object.assign({}, o.base ?? {}, ...o.writes.map((w) => w.values), { id });
  }

  ids(): string[] {
    return [...new Set([...this.settled.keys(), ...this.open.keys()])].filter((id) => this.shown(id) !== undefined);
  }

  private close(id: string, value: Values | null, key = id) {
    this.open.delete(id);
    this.settled.delete(id);
    if (value) this.settled.set(key, { ...value });
  }

  apply(a: TimeAction): void {
    switch (a.type) {
      case "optimistic": {
        const o = this.open.get(a.id) ?? { base: this.settled.get(a.id) ?? null, writes: [] };
        const write = a.write ?? "";
        const values = a.value === null ? null : Object.fromEntries((a.fields ?? Object.keys(a.value)).filter((f) => !["id", "syncState", "syncError", "updatedAt"].includes(f)).map((f) => [f, (a.value as Values)[f]]));
        const writes: ModelWrite[] = [];
        for (const w of o.writes) {
          if (w.write === write || values === null || w.values === null) continue;
          const left = Object.fromEntries(Object.entries(w.values).filter(([f]) => !(f in values)));
          if (Object.keys(left).length) writes.push({ ...w, values: left });
        }
        this.open.set(a.id, { base: o.base, writes: [...writes, { write, values, error: null }] });
        break;
      }
      case "confirm": {
        const o = this.open.get(a.id);
        const rest = o && a.write !== undefined ? o.writes.filter((w) => w.write !== a.write) : [];
        if (!o || !rest.length) this.close(a.id, a.record ? { ...a.record } : null, a.record?.id);
        else {
          this.open.delete(a.id);
          this.open.set(a.record?.id ?? a.id, { base: a.record ? { ...a.record } : null, writes: rest });
        }
        break;
      }
      case "fail": {
        const o = this.open.get(a.id);
        if (o) for (const w of o.writes) if (a.write === undefined || w.write === a.write) w.error = a.error;
        break;
      }
      case "rollback": {
        const o = this.open.get(a.id);
        if (!o) break;
        const rest = a.write === undefined ? [] : o.writes.filter((w) => w.write !== a.write);
        if (rest.length === o.writes.length) break;
        if (!rest.length) this.close(a.id, o.base);
        else o.writes = rest;
        break;
      }
      case "push":
        if (this.open.has(a.id)) break;
        if (a.value) this.settled.set(a.id, { ...a.value });
        else this.settled.delete(a.id);
        break;
      case "eventsArrived": {
        const first = Math.round((a.from - T0) / DAY_MS);
        const last = Math.round((a.to - T0) / DAY_MS);
        for (const [id, v] of [...this.settled]) {
          const d = Math.floor((Date.parse(String(v.start)) - T0) / DAY_MS);
          if (!this.open.has(id) && d >= first && d < last) this.settled.delete(id);
        }
        for (const e of a.events) if (!this.open.has(e.id)) this.settled.set(e.id, { ...e });
        for (let d = first; d < last; d++) this.days.add(d);
        break;
      }
      case "todosArrived":
        for (const id of [...this.settled.keys()]) if (a.replace && !this.open.has(id)) this.settled.delete(id);
        for (const t of a.todos) if (!this.open.has(t.id)) this.settled.set(t.id, { ...t });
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

/** A random action; edits, confirms, failures and rollbacks name the open writes of the state as a page would. */
function randomAction(random: () => number, entity: "event" | "todo", step: number, state: TimeState): TimeAction {
  const ids = ["a", "b", "c", "d", "e"];
  const id = pick(random, ids);
  const current = (entity === "event" ? state.events : state.todos)[id];
  const open = (entity === "event" ? state.pendingEvents : state.pendingTodos)[id]?.writes ?? [];
  const value = (): TimeEvent | Todo => (entity === "event" ? ev(id, Math.floor(random() * 10), `v${step}`) : { id, title: `v${step}` });
  // Mostly an open write, now and then none (every write at once) or one already gone.
  const someWrite = () => {
    const r = random();
    return r < 0.15 ? undefined : r < 0.25 || !open.length ? `w${Math.floor(random() * step)}` : pick(random, open).write;
  };
  const roll = random();
  if (roll < 0.25) {
    const r = random();
    if (r < 0.15) return { type: "optimistic", entity, id, value: null, write: `w${step}` };
    if (r < 0.35 || !current) return { type: "optimistic", entity, id, value: value(), ...(random() < 0.5 ? { write: `w${step}` } : {}) };
    const failed = open.filter((w) => w.error !== null && w.fields?.length);
    if (r < 0.5 && failed.length) {
      // Try again: the same write sends the values still on screen.
      const w = pick(random, failed);
      return { type: "optimistic", entity, id, value: bare(current) as TimeEvent | Todo, write: w.write, fields: w.fields! };
    }
    const fields = ["title", "notes", "location"].filter(() => random() < 0.5);
    if (!fields.length) fields.push("title");
    const patch = Object.fromEntries(fields.map((f) => [f, `${f}${step}`]));
    return { type: "optimistic", entity, id, value: { ...(bare(current) as TimeEvent | Todo), ...patch }, write: `w${step}`, fields };
  }
  if (roll < 0.38) return { type: "confirm", entity, id, record: random() < 0.2 ? null : { ...value(), title: `server${step}` }, write: someWrite() };
  if (roll < 0.48) return { type: "fail", entity, id, error: `E${step}`, write: someWrite() };
  if (roll < 0.6) return { type: "rollback", entity, id, write: someWrite() };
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

/** Whether `a` may end the failed write `write` of `id`: retried, discarded, overwritten by the user, or settled by name. */
function mayEnd(a: TimeAction, id: string, write: string): boolean {
  if (!("id" in a) || a.id !== id) return false;
  if (a.type === "optimistic") return true;
  if (a.type === "rollback" || a.type === "confirm") return a.write === undefined || a.write === write;
  return false;
}

describe("the reducer against a model", () => {
  it.each([
    ["events", 1, "event"],
    ["events", 2, "event"],
    ["to-dos", 3, "todo"],
    ["to-dos", 4, "todo"],
  ] as const)("random edits, confirms, failures, rollbacks and pushed changes of %s (seed %d)", (_name, seed, entity) => {
    const random = seeded(seed);
    const model = new Model(entity);
    let state = emptyTimeState();
    const mapOf = (s: TimeState) => (entity === "event" ? s.events : s.todos) as Record<string, TimeEvent | Todo>;
    const pendingOf = (s: TimeState) => (entity === "event" ? s.pendingEvents : s.pendingTodos);
    let failedKept = 0;
    for (let step = 0; step < 4_000; step++) {
      const action = randomAction(random, entity, step, state);
      const prior = state;
      state = timeReducer(state, action);
      model.apply(action);
      const where = `step ${step}: ${JSON.stringify(action)}`;

      // A pending record is never overwritten by data from outside.
      if (action.type === "push" || action.type === "eventsArrived" || action.type === "todosArrived") {
        for (const id of Object.keys(pendingOf(prior))) expect(mapOf(state)[id], where).toBe(mapOf(prior)[id]);
      }
      // Rolling back the last open change restores the record as the service last had it.
      if (action.type === "rollback" && pendingOf(prior)[action.id] && !pendingOf(state)[action.id]) {
        expect(bare(mapOf(state)[action.id]), where).toEqual(bare(pendingOf(prior)[action.id]!.before ?? undefined));
      }
      // A failure keeps the failed record on screen, marked, with its error kept.
      if (action.type === "fail" && mapOf(prior)[action.id] && mapOf(state) !== mapOf(prior)) {
        expect(mapOf(state)[action.id]?.syncState, where).toBe("error");
        if (pendingOf(prior)[action.id]) expect(pendingOf(state)[action.id]?.error, where).toBe(action.error);
      }
      // No failed text is lost: a failed write keeps its values on screen until it is retried,
      // discarded, typed over or settled by name, whatever else confirms, fails or arrives.
      for (const [id, p] of Object.entries(pendingOf(prior))) {
        for (const w of p.writes) {
          if (w.error === null || !w.fields?.length) continue;
          const still = pendingOf(state)[id]?.writes.find((x) => x.write === w.write);
          if (!still) {
            expect(mayEnd(action, id, w.write), `${where}: failed write ${w.write} of ${id} dropped`).toBe(true);
            continue;
          }
          if (still.error === null) continue;
          failedKept++;
          for (const f of still.fields ?? []) expect((mapOf(state)[id] as Record<string, unknown> | undefined)?.[f], `${where}: ${f} of ${id}`).toBe((mapOf(prior)[id] as Record<string, unknown>)[f]);
          expect(mapOf(state)[id]?.syncState, where).toBe("error");
        }
      }

      const shown = Object.fromEntries(Object.entries(mapOf(state)).map(([k, v]) => [k, bare(v)]));
      expect(shown, where).toEqual(Object.fromEntries(model.ids().map((id) => [id, model.shown(id)])));
      expect(new Set(Object.keys(pendingOf(state))), where).toEqual(new Set(model.open.keys()));
      for (const [id, p] of Object.entries(pendingOf(state))) {
        expect(bare(p.before ?? undefined), where).toEqual(model.open.get(id)!.base ?? undefined);
        expect(p.writes.map((w) => [w.write, w.error]), where).toEqual(model.open.get(id)!.writes.map((w) => [w.write, w.error]));
        expect(p.kind, where).toBe(p.before === null ? "create" : id in mapOf(state) ? "update" : "delete");
      }

      // Loaded ranges stay merged: sorted, apart (touching ones are joined) and covering what was fetched.
      state.loaded.forEach(([a, b], i) => {
        expect(b, where).toBeGreaterThan(a);
        if (i > 0) expect(a, where).toBeGreaterThan(state.loaded[i - 1]![1]);
      });
      expect(daysOf(state.loaded), where).toEqual(model.days);
    }
    // The sequences did reach failed writes that outlived other changes.
    expect(failedKept).toBeGreaterThan(50);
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
