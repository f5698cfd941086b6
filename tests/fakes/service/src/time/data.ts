// The account's calendar, to-dos, automations and personal agents, per user, in memory (saved
// with the rest of the store for the local run). Every change is journaled so the service can
// undo it, and tells the owner's sockets what changed: "calendar.changed", "todo.changed",
// "automation.changed", "automation.run" and "agent.changed".

import { keyBetween } from "../../../../../web/time/keys";
import { HttpError, invalid, notFound } from "../http";
import { hubFor } from "../live/hub";
import { id, type State } from "../state";
import { occurrenceStarts } from "./recur";
import { agentFor, type Run } from "../agent";
import { AutomationRuns, checkTrigger, nextRuns, scheduled, triggerText, webhookToken } from "./automations";
import { busyTimes, freeSlots, planBlocks } from "./planning";

export type Doc = Record<string, unknown>;

const DAY_MS = 86_400_000;
const DONE_LIMIT = 200;
/** A planned run later than this counts as missed while the service was away. */
const MISSED_AFTER_MS = 60_000;
const SETTINGS_DEFAULTS: Doc = {
  weekStart: 0,
  workStart: "09:00",
  workEnd: "17:00",
  workDays: [1, 2, 3, 4, 5],
  defaultDurationMin: 30,
  secondaryTz: null,
  showDeclined: false,
  showAiLayer: true,
  mirrorAiToProvider: false,
  todoRollover: "auto",
  morningBriefAt: null,
  eventReminderPush: true,
  quietHours: null,
};

/** What the user may change of each kind of record (anything else in a body is ignored). */
const EVENT_FIELDS = ["title", "start", "end", "allDay", "startDate", "endDate", "tz", "calendarId", "notes", "location", "conferenceUrl", "attendees", "recurrence", "reminders", "color", "status", "todoId"];
const TODO_FIELDS = ["title", "listId", "notes", "dueDate", "dueAt", "plannedFor", "scheduledEventId", "priority", "sortKey", "parentId", "recurrence", "assignee", "agentId", "sessionId"];
const LIST_FIELDS = ["name", "color", "visible", "isDefault"];
const CALENDAR_FIELDS = ["name", "color", "visible", "isDefault"];
const AUTOMATION_FIELDS = ["name", "icon", "kind", "trigger", "action", "showOnCalendar", "color", "maxRuns", "endsAt", "cooldownMin", "dailyCap", "catchUp", "agentId"];
const CHECKINS = [30, 60, 240, 1440];
const whole = (v: unknown, lo: number, hi: number) => typeof v === "number" && Number.isInteger(v) && v >= lo && v <= hi;

/** An agent's fields as the service takes them: each checked, the first fault refused. */
function checkAgent(body: Doc, creating: boolean): Doc {
  const out: Doc = {};
  const fault = (field: string, message: string): never => {
    throw invalid([field], message);
  };
  if (creating || "name" in body) {
    const name = text(body.name) ? body.name.trim() : "";
    if (!name || [...name].length > 40) fault("name", "A name of 1 to 40 characters is needed");
    out.name = name;
  }
  if ("emoji" in body) out.emoji = text(body.emoji) && body.emoji.trim() ? [...body.emoji.trim()].slice(0, 8).join("") : "🤖";
  if ("role" in body) out.role = text(body.role) && [...body.role].length <= 200 ? body.role.trim() : fault("role", "A role of at most 200 characters");
  if ("instructions" in body) out.instructions = text(body.instructions) && [...body.instructions].length <= 8000 ? body.instructions : fault("instructions", "Instructions of at most 8,000 characters");
  if ("checkinMin" in body) out.checkinMin = body.checkinMin === null || CHECKINS.includes(body.checkinMin as number) ? body.checkinMin : fault("checkinMin", "Check in every 30, 60, 240 or 1,440 minutes, or never");
  if ("mode" in body) out.mode = ["manual", "smart", "auto"].includes(body.mode as string) ? body.mode : fault("mode", "No such mode");
  if ("dailyRuns" in body) out.dailyRuns = whole(body.dailyRuns, 1, 200) ? body.dailyRuns : fault("dailyRuns", "The daily limit is a number from 1 to 200");
  if ("dailyBudgetCents" in body) out.dailyBudgetCents = body.dailyBudgetCents === null || whole(body.dailyBudgetCents, 10, 100_000) ? body.dailyBudgetCents : fault("dailyBudgetCents", "The spend limit is between $0.10 and $1,000");
  if ("node" in body) out.node = text(body.node) && body.node ? body.node : null;
  if ("deliver" in body) out.deliver = ["app", "telegram", "whatsapp", "email"].includes(body.deliver as string) ? body.deliver : fault("deliver", "No such delivery");
  if ("memory" in body) out.memory = text(body.memory) && [...body.memory].length <= 20_000 ? body.memory : fault("memory", "Notes of at most 20,000 characters");
  return out;
}

const isDoc = (v: unknown): v is Doc => typeof v === "object" && v !== null && !Array.isArray(v);
const text = (v: unknown): v is string => typeof v === "string";
const clone = <T>(v: T): T => (v === undefined ? v : (JSON.parse(JSON.stringify(v)) as T));
const pickFields = (body: Doc, fields: string[]): Doc => Object.fromEntries(fields.filter((f) => f in body).map((f) => [f, body[f]]));
const isoDate = (ms: number) => new Date(ms).toISOString().slice(0, 10);
const dateMs = (d: unknown) => (text(d) && /^\d{4}-\d{2}-\d{2}$/.test(d) ? Date.parse(d + "T00:00:00Z") : Number.NaN);
const sortByKey = (a: Doc, b: Doc) => String(a.sortKey ?? "").localeCompare(String(b.sortKey ?? ""));

export interface UserTime {
  accounts: Doc[];
  calendars: Doc[];
  settings: Doc;
  /** Master events; a repeating one keeps its changed or cancelled occurrences in `exceptions`. */
  events: Map<string, Doc>;
  todos: Map<string, Doc>;
  lists: Map<string, Doc>;
  suggestions: Map<string, Doc>;
  automations: Map<string, Doc>;
  runs: Map<string, Doc[]>;
  agents: Map<string, Doc>;
  activity: Map<string, Doc[]>;
  /** Webhook address keys → the automation each one runs. */
  webhooks: Map<string, string>;
}

type MapName = "events" | "todos" | "lists" | "suggestions" | "automations" | "agents";

/** Who made a change: the user, the agent (in a chat) or an automation. */
export interface Actor {
  actor: "user" | "agent" | "automation";
  sessionId?: string | null;
}

interface Change {
  id: string;
  userId: string;
  actor: Actor;
  entity: string;
  summary: string;
  at: number;
  /** The records as they were before the change. */
  before: { map: MapName; id: string; record: Doc | null }[];
  /** The calendars and settings when the change touched them. */
  calendars?: Doc[];
  settings?: Doc;
}

export interface SavedTime {
  accounts: Doc[];
  calendars: Doc[];
  settings: Doc;
  events: Doc[];
  todos: Doc[];
  lists: Doc[];
  suggestions: Doc[];
  automations: Doc[];
  runs: [string, Doc[]][];
  agents: Doc[];
  activity: [string, Doc[]][];
  webhooks?: [string, string][];
}

const MAPS: MapName[] = ["events", "todos", "lists", "suggestions", "automations", "agents"];

export class TimeData {
  readonly users = new Map<string, UserTime>();
  /** How long a typed line's reading waits before it answers (the control action "time" sets it). */
  parseDelayMs = 0;
  private readonly changes = new Map<string, Change>();
  /** Who the changes being made now are journaled for. */
  private acting: Actor = { actor: "user" };

  /** The automations' runs going on and the schedule's timer. */
  readonly runner: AutomationRuns;
  /** The personal agents' runs going on, by user and agent. */
  private readonly agentRuns = new Map<string, Run>();

  constructor(private readonly state: State) {
    this.runner = new AutomationRuns({
      state,
      changed: (userId, automationId, run) => {
        const a = this.of(userId).automations.get(automationId);
        if (a) this.tell(userId, a, run);
      },
      due: (now) => this.due(now),
      earliest: () => this.earliest(),
      fire: (userId, a, plannedAt) => this.fire(userId, a, plannedAt),
    });
  }

  private now(): number {
    return this.state.now();
  }

  private nowIso(): string {
    return new Date(this.now()).toISOString();
  }

  /** The user's data, with a calendar and a to-do list of their own from the start. */
  of(userId: string): UserTime {
    let u = this.users.get(userId);
    if (!u) {
      const user = this.state.users.get(userId);
      u = {
        accounts: [{ id: "acc_local", provider: "quarn", email: user?.email ?? null, status: "connected" }],
        calendars: [{ id: "cal_primary", name: user?.name ? `${user.name}’s calendar` : "Calendar", color: "#5b4ff5", isDefault: true, visible: true, writable: true, provider: "quarn", accountId: "acc_local" }],
        settings: {},
        events: new Map(),
        todos: new Map(),
        lists: new Map([["list_inbox", { id: "list_inbox", name: "Tasks", color: null, isDefault: true, visible: true, provider: "quarn" }]]),
        suggestions: new Map(),
        automations: new Map(),
        runs: new Map(),
        agents: new Map(),
        activity: new Map(),
        webhooks: new Map(),
      };
      this.users.set(userId, u);
    }
    return u;
  }

  publish(userId: string, kind: string, body: Doc = {}): void {
    hubFor(this.state).sockets.publishTo(userId, kind, body);
  }

  // ---- the journal --------------------------------------------------------------------------

  /** Records how things were before a change; answers the change's id. */
  private journal(userId: string, entity: string, summary: string, touched: { map: MapName; id: string }[], extra: Partial<Pick<Change, "calendars" | "settings">> = {}): string {
    const u = this.of(userId);
    const change: Change = {
      id: id("chg_"),
      userId,
      actor: { ...this.acting },
      entity,
      summary,
      at: this.now(),
      before: touched.map((t) => ({ ...t, record: clone(u[t.map].get(t.id) ?? null) })),
      ...clone(extra),
    };
    this.changes.set(change.id, change);
    return change.id;
  }

  changesOf(userId: string, entity: string | null): Doc[] {
    return [...this.changes.values()]
      .filter((c) => c.userId === userId && (!entity || c.entity === entity))
      .reverse()
      .map((c) => ({ id: c.id, entity: c.entity, summary: c.summary, at: new Date(c.at).toISOString(), actor: c.actor.actor, sessionId: c.actor.sessionId ?? null, canUndo: true }));
  }

  /** Runs `work` with its changes journaled as made by `actor` (the agent, an automation). */
  as<T>(actor: Actor, work: () => T): T {
    const before = this.acting;
    this.acting = actor;
    try {
      return work();
    } finally {
      this.acting = before;
    }
  }

  /** Puts back what a change altered, once. */
  undo(userId: string, changeId: string): void {
    const change = this.changes.get(changeId);
    if (!change || change.userId !== userId) throw notFound("That change can no longer be undone.");
    this.changes.delete(changeId);
    const u = this.of(userId);
    for (const b of change.before) {
      if (b.record) u[b.map].set(b.id, clone(b.record));
      else u[b.map].delete(b.id);
    }
    if (change.calendars) u.calendars = clone(change.calendars);
    if (change.settings) u.settings = clone(change.settings);
    const maps = new Set(change.before.map((b) => b.map));
    if (maps.has("events") || change.calendars || change.settings) this.publish(userId, "calendar.changed");
    if (maps.has("todos") || maps.has("lists")) this.publish(userId, "todo.changed", { ids: change.before.filter((b) => b.map === "todos").map((b) => b.id), lists: change.before.filter((b) => b.map === "lists").map((b) => b.id) });
    for (const b of change.before) if (b.map === "automations") this.publish(userId, "automation.changed", { id: b.id, deleted: !u.automations.has(b.id) });
  }

  // ---- free time and day plans --------------------------------------------------------------

  /** Free working-time slots: {durationMin, from, to, count}. */
  findTime(userId: string, body: Doc): Doc[] {
    const minutes = Number(body.durationMin ?? body.minutes);
    if (!Number.isFinite(minutes) || minutes <= 0) throw invalid(["durationMin"], "durationMin must be a number of minutes");
    const from = Math.max(this.now(), Date.parse(String(body.from)) || this.now());
    const to = Date.parse(String(body.to)) || from + 7 * DAY_MS;
    const count = Math.min(10, Math.max(1, Number(body.count) || 3));
    const busy = busyTimes(this.events(userId, from - DAY_MS, to + DAY_MS, null, null));
    return freeSlots(busy, from, to, minutes, count, this.settings(userId)).map((x) => ({ start: new Date(x.start).toISOString(), end: new Date(x.end).toISOString() }));
  }

  /** Blocks of free time for the day's open to-dos (or those named). */
  planDay(userId: string, date: unknown, todoIds: unknown): Doc[] {
    if (!text(date) || !Number.isFinite(dateMs(date))) throw invalid(["date"], "date must be YYYY-MM-DD");
    const named = Array.isArray(todoIds) ? todoIds.filter(text) : [];
    const todos = this.todos(userId, "today", null, date).filter((t) => !named.length || named.includes(String(t.id)));
    const from = dateMs(date) - DAY_MS;
    const busy = busyTimes(this.events(userId, from, from + 3 * DAY_MS, null, null));
    return planBlocks(todos, busy, date, this.now(), this.settings(userId));
  }

  // ---- calendars and settings ---------------------------------------------------------------

  status(userId: string): Doc {
    const u = this.of(userId);
    return { accounts: u.accounts, calendars: u.calendars, settings: this.settings(userId) };
  }

  settings(userId: string): Doc {
    return { ...SETTINGS_DEFAULTS, ...this.of(userId).settings };
  }

  patchSettings(userId: string, patch: Doc): Doc {
    const u = this.of(userId);
    this.journal(userId, "settings", "Calendar settings", [], { settings: u.settings });
    for (const [k, v] of Object.entries(patch)) if (k !== "scope") u.settings[k] = v;
    this.publish(userId, "calendar.changed");
    return this.settings(userId);
  }

  private calendar(userId: string, calendarId: string): Doc {
    const c = this.of(userId).calendars.find((x) => x.id === calendarId);
    if (!c) throw notFound("No such calendar");
    return c;
  }

  /** Calendars of an outside account that granted reading only turn edits away. */
  private writable(userId: string, calendarId: unknown): void {
    const c = this.calendar(userId, text(calendarId) ? calendarId : this.defaultCalendar(userId));
    if (c.writable === false) {
      throw new HttpError(403, "needs_access", "Quarn can only read this calendar.", { connect: String(c.provider ?? "google"), access: "calendar_edit" });
    }
  }

  private defaultCalendar(userId: string): string {
    const cals = this.of(userId).calendars;
    return String((cals.find((c) => c.isDefault) ?? cals[0])?.id ?? "");
  }

  patchCalendar(userId: string, calendarId: string, patch: Doc): Doc {
    const u = this.of(userId);
    const c = this.calendar(userId, calendarId);
    this.journal(userId, "calendar", String(c.name ?? ""), [], { calendars: u.calendars });
    Object.assign(c, pickFields(patch, CALENDAR_FIELDS));
    if (patch.isDefault === true) for (const other of u.calendars) if (other !== c) other.isDefault = false;
    this.publish(userId, "calendar.changed");
    return c;
  }

  /** Adds or replaces a calendar (control: an outside account's calendar, perhaps read-only). */
  putCalendar(userId: string, fields: Doc): Doc {
    const u = this.of(userId);
    const c: Doc = { id: text(fields.id) ? fields.id : id("cal_"), name: "Calendar", color: "#1db46f", isDefault: false, visible: true, writable: true, provider: "google", ...fields };
    u.calendars = [...u.calendars.filter((x) => x.id !== c.id), c];
    if (c.provider && !u.accounts.some((a) => a.provider === c.provider)) u.accounts.push({ id: `acc_${String(c.provider)}`, provider: c.provider, email: null, status: "connected" });
    this.publish(userId, "calendar.changed");
    return c;
  }

  // ---- events -------------------------------------------------------------------------------

  private span(e: Doc): { first: number; duration: number; allDay: boolean } {
    if (e.allDay) {
      const first = dateMs(e.startDate);
      const end = dateMs(e.endDate);
      return { first, duration: Number.isFinite(end) && end > first ? end - first : DAY_MS, allDay: true };
    }
    const first = Date.parse(String(e.start));
    const end = Date.parse(String(e.end));
    return { first, duration: Number.isFinite(end) && end > first ? end - first : 0, allDay: false };
  }

  private occurrence(master: Doc, at: number): Doc | null {
    const { duration, allDay } = this.span(master);
    const key = allDay ? isoDate(at) : new Date(at).toISOString();
    const exceptions = isDoc(master.exceptions) ? master.exceptions : {};
    if (exceptions[key] === null) return null;
    const out: Doc = { ...master, id: `${master.id}~${key}`, recurringEventId: master.id, originalStart: key };
    delete out.exceptions;
    delete out.recurrence;
    if (allDay) Object.assign(out, { startDate: isoDate(at), endDate: isoDate(at + duration) });
    else Object.assign(out, { start: new Date(at).toISOString(), end: new Date(at + duration).toISOString() });
    return { ...out, ...(isDoc(exceptions[key]) ? exceptions[key] : {}) };
  }

  private bare(master: Doc): Doc {
    const out = { ...master };
    delete out.exceptions;
    return out;
  }

  /** The events meeting [from, to), repeating ones as their occurrences. */
  events(userId: string, from: number, to: number, calendars: string[] | null, q: string | null): Doc[] {
    const out: Doc[] = [];
    const needle = q?.trim().toLowerCase() ?? "";
    for (const master of this.of(userId).events.values()) {
      if (calendars && !calendars.includes(String(master.calendarId))) continue;
      if (needle && !String(master.title ?? "").toLowerCase().includes(needle)) continue;
      const { first, duration } = this.span(master);
      if (!Number.isFinite(first)) continue;
      const lines = Array.isArray(master.recurrence) ? master.recurrence.filter(text) : [];
      if (!lines.length) {
        if (occurrenceStarts(first, duration, [], from, to).length) out.push(this.bare(master));
        continue;
      }
      for (const at of occurrenceStarts(first, duration, lines, from, to, text(master.tz) && !this.span(master).allDay ? master.tz : null)) {
        const occ = this.occurrence(master, at);
        if (occ) out.push(occ);
      }
    }
    return out.sort((a, b) => String(a.start ?? a.startDate).localeCompare(String(b.start ?? b.startDate)));
  }

  /** A master event, or one occurrence by "<master id>~<original start>". */
  event(userId: string, eventId: string): { master: Doc; key: string | null; record: Doc } {
    const at = eventId.indexOf("~");
    const masterId = at > 0 && at < eventId.length - 1 ? eventId.slice(0, at) : eventId;
    const key = masterId === eventId ? null : eventId.slice(at + 1);
    const master = this.of(userId).events.get(masterId);
    if (!master) throw notFound("No such event");
    if (key === null) return { master, key, record: this.bare(master) };
    const { allDay } = this.span(master);
    const record = this.occurrence(master, allDay ? dateMs(key) : Date.parse(key));
    if (!record) throw notFound("No such event");
    return { master, key, record };
  }

  /** Checks and completes the times of a new or changed event. */
  private timed(userId: string, e: Doc): void {
    if (e.allDay) {
      if (!Number.isFinite(dateMs(e.startDate))) throw invalid(["startDate"], "An all-day event needs a start date");
      if (!Number.isFinite(dateMs(e.endDate)) || dateMs(e.endDate) <= dateMs(e.startDate)) e.endDate = isoDate(dateMs(e.startDate) + DAY_MS);
      delete e.start;
      delete e.end;
      return;
    }
    let start = Date.parse(String(e.start));
    if (e.start === undefined) {
      // Without a time a new event starts at the next half hour.
      start = Math.ceil(this.now() / 1_800_000) * 1_800_000;
    }
    if (!Number.isFinite(start)) throw invalid(["start"], "start must be a time");
    const minutes = Number(this.settings(userId).defaultDurationMin) || 30;
    let end = Date.parse(String(e.end));
    if (!Number.isFinite(end) || end < start) end = start + minutes * 60_000;
    e.start = new Date(start).toISOString();
    e.end = new Date(end).toISOString();
    delete e.startDate;
    delete e.endDate;
  }

  private eventChanged(userId: string): void {
    this.publish(userId, "calendar.changed");
  }

  createEvent(userId: string, body: Doc, by: "user" | "elsewhere" = "user"): { event: Doc; changeId: string | null } {
    const fields = pickFields(body, EVENT_FIELDS);
    const calendarId = text(fields.calendarId) ? fields.calendarId : this.defaultCalendar(userId);
    if (by === "user") this.writable(userId, calendarId);
    else this.calendar(userId, calendarId);
    const e: Doc = {
      id: text(body.id) && by === "elsewhere" ? body.id : id("evt_"),
      title: "",
      allDay: false,
      calendarId,
      provider: "quarn",
      status: "confirmed",
      myResponse: "accepted",
      attendees: [],
      reminders: [10],
      editable: true,
      // "quarn" only for what the agent or an automation made; the user's own events are theirs.
      source: this.acting.actor !== "user" ? "quarn" : by === "user" ? "user" : "calendar",
      ...fields,
      recurrence: Array.isArray(fields.recurrence) ? fields.recurrence.filter(text) : text(fields.recurrence) ? [fields.recurrence] : [],
      exceptions: {},
      updatedAt: this.nowIso(),
    };
    this.timed(userId, e);
    const changeId = by === "user" ? this.journal(userId, "event", String(e.title), [{ map: "events", id: String(e.id) }]) : null;
    this.of(userId).events.set(String(e.id), e);
    this.eventChanged(userId);
    this.linkTodo(userId, e.todoId, String(e.id));
    return { event: this.bare(e), changeId };
  }

  /** A to-do given time on the calendar names its event; one whose event went names none. */
  private linkTodo(userId: string, todoId: unknown, eventId: string | null): void {
    const todo = text(todoId) ? this.of(userId).todos.get(todoId) : undefined;
    if (!todo) return;
    todo.scheduledEventId = eventId;
    todo.updatedAt = this.nowIso();
    this.publish(userId, "todo.changed", { ids: [todo.id] });
  }

  /** The patch with a move of one occurrence turned into the same move of the master. */
  private shifted(master: Doc, occurrence: Doc, patch: Doc): Doc {
    const out = { ...patch };
    for (const k of ["start", "end"] as const) {
      if (!text(patch[k])) continue;
      const delta = Date.parse(patch[k]) - Date.parse(String(occurrence[k]));
      if (Number.isFinite(delta)) out[k] = new Date(Date.parse(String(master[k])) + delta).toISOString();
    }
    return out;
  }

  /** Ends a repeating master's rule just before an occurrence. */
  private endBefore(master: Doc, key: string): void {
    const { allDay } = this.span(master);
    const at = allDay ? dateMs(key) : Date.parse(key);
    const until = new Date(at - 1000).toISOString().replace(/[-:]/g, "").replace(/\.\d{3}/, "");
    master.recurrence = (master.recurrence as string[]).map((l) =>
      l.toUpperCase().startsWith("RRULE:")
        ? "RRULE:" + [...l.slice(6).split(";").filter((p) => !/^(COUNT|UNTIL)=/i.test(p)), `UNTIL=${until}`].join(";")
        : l,
    );
  }

  updateEvent(userId: string, eventId: string, body: Doc, scope: string): { event: Doc; changeId: string } {
    const { master, key, record } = this.event(userId, eventId);
    const patch = pickFields(body, [...EVENT_FIELDS, "durationMin"]);
    this.writable(userId, master.calendarId);
    if (text(patch.calendarId)) this.writable(userId, patch.calendarId);
    if (typeof patch.durationMin === "number" && patch.end === undefined) {
      const start = Date.parse(String(patch.start ?? record.start));
      if (Number.isFinite(start)) patch.end = new Date(start + patch.durationMin * 60_000).toISOString();
    }
    delete patch.durationMin;
    const u = this.of(userId);
    const masterId = String(master.id);
    if (key !== null && scope === "this") {
      const changeId = this.journal(userId, "event", String(record.title), [{ map: "events", id: masterId }]);
      const exceptions = isDoc(master.exceptions) ? master.exceptions : (master.exceptions = {});
      exceptions[key] = { ...(isDoc(exceptions[key]) ? exceptions[key] : {}), ...patch };
      master.updatedAt = this.nowIso();
      this.eventChanged(userId);
      return { event: this.event(userId, eventId).record, changeId };
    }
    if (key !== null && scope === "following") {
      const next: Doc = { ...clone(master), ...this.shifted(master, record, patch), id: id("evt_"), exceptions: {}, updatedAt: this.nowIso() };
      next.start = text(patch.start) ? patch.start : record.start;
      next.end = text(patch.end) ? patch.end : record.end;
      if (next.allDay) Object.assign(next, { startDate: patch.startDate ?? record.startDate, endDate: patch.endDate ?? record.endDate });
      this.timed(userId, next);
      next.recurrence = (Array.isArray(master.recurrence) ? master.recurrence : []).map((l: string) =>
        l.toUpperCase().startsWith("RRULE:") ? "RRULE:" + l.slice(6).split(";").filter((p) => !/^COUNT=/i.test(p)).join(";") : l,
      );
      const changeId = this.journal(userId, "event", String(record.title), [
        { map: "events", id: masterId },
        { map: "events", id: String(next.id) },
      ]);
      this.endBefore(master, key);
      u.events.set(String(next.id), next);
      this.eventChanged(userId);
      return { event: this.bare(next), changeId };
    }
    const changeId = this.journal(userId, "event", String(record.title), [{ map: "events", id: masterId }]);
    Object.assign(master, key !== null ? this.shifted(master, record, patch) : patch, { updatedAt: this.nowIso() });
    this.timed(userId, master);
    this.eventChanged(userId);
    return { event: this.bare(master), changeId };
  }

  deleteEvent(userId: string, eventId: string, scope: string): string {
    const { master, key, record } = this.event(userId, eventId);
    this.writable(userId, master.calendarId);
    const masterId = String(master.id);
    const changeId = this.journal(userId, "event", String(record.title), [{ map: "events", id: masterId }]);
    if (key !== null && scope === "this") {
      const exceptions = isDoc(master.exceptions) ? master.exceptions : (master.exceptions = {});
      exceptions[key] = null;
    } else if (key !== null && scope === "following") this.endBefore(master, key);
    else {
      this.of(userId).events.delete(masterId);
      if (text(master.todoId) && this.of(userId).todos.get(master.todoId)?.scheduledEventId === masterId) this.linkTodo(userId, master.todoId, null);
    }
    this.eventChanged(userId);
    return changeId;
  }

  rsvp(userId: string, eventId: string, response: unknown): Doc {
    const { master, key } = this.event(userId, eventId);
    if (response !== "accepted" && response !== "declined" && response !== "tentative") throw invalid(["response"], "response must be accepted, declined or tentative");
    const attendees = (Array.isArray(master.attendees) ? master.attendees : []).map((a: Doc) => (a.self ? { ...a, response } : a));
    if (key === null) Object.assign(master, { myResponse: response, attendees });
    else {
      const exceptions = isDoc(master.exceptions) ? master.exceptions : (master.exceptions = {});
      exceptions[key] = { ...(isDoc(exceptions[key]) ? exceptions[key] : {}), myResponse: response, attendees };
    }
    this.eventChanged(userId);
    return this.event(userId, eventId).record;
  }

  // ---- to-dos -------------------------------------------------------------------------------

  private list(userId: string, listId: unknown): Doc {
    const lists = this.of(userId).lists;
    const l = text(listId) ? lists.get(listId) : ([...lists.values()].find((x) => x.isDefault) ?? [...lists.values()][0]);
    if (!l) throw notFound("No such list");
    return l;
  }

  private todo(userId: string, todoId: string): Doc {
    const t = this.of(userId).todos.get(todoId);
    if (!t) throw notFound("No such task");
    return t;
  }

  private todoChanged(userId: string, ids: string[], lists: string[] = []): void {
    this.publish(userId, "todo.changed", { ids, lists });
  }

  /** Today's view: open to-dos due or planned by the day, and those done that day. */
  todos(userId: string, view: string, listId: string | null, date: string | null): Doc[] {
    const all = [...this.of(userId).todos.values()].filter((t) => !listId || t.listId === listId);
    if (view === "done") return all.filter((t) => t.doneAt).sort((a, b) => String(b.doneAt).localeCompare(String(a.doneAt))).slice(0, DONE_LIMIT);
    if (view === "today") {
      const day = date && Number.isFinite(dateMs(date)) ? date : isoDate(this.now());
      const dayEnd = dateMs(day) + DAY_MS;
      const due = (t: Doc) =>
        (text(t.dueDate) && t.dueDate <= day) || (text(t.plannedFor) && t.plannedFor <= day) || (text(t.dueAt) && Date.parse(t.dueAt) < dayEnd);
      return all.filter((t) => (t.doneAt ? String(t.doneAt).slice(0, 10) === day : due(t))).sort(sortByKey);
    }
    return all.filter((t) => !t.doneAt).sort(sortByKey);
  }

  /**
   * A key that another row of the same list already holds (two devices added at the same moment)
   * is answered with a fresh one just after it, so a row can still be moved between the two.
   */
  private untie(userId: string, t: Doc): void {
    const key = text(t.sortKey) ? t.sortKey : "";
    if (!key) return;
    const siblings = [...this.of(userId).todos.values()].filter((x) => x.id !== t.id && x.listId === t.listId && (x.parentId ?? null) === (t.parentId ?? null));
    if (!siblings.some((x) => x.sortKey === key)) return;
    const above = siblings.map((x) => String(x.sortKey ?? "")).filter((k) => k > key).sort()[0] ?? null;
    t.sortKey = keyBetween(key, above);
  }

  /** The fields as a to-do holds them: "done" as `doneAt`, an agent making it the agent's. */
  private applyTodo(t: Doc, patch: Doc): void {
    const before = { assignee: t.assignee, agentId: t.agentId };
    Object.assign(t, pickFields(patch, TODO_FIELDS));
    if (patch.done === true) t.doneAt = this.nowIso();
    else if (patch.done === false) t.doneAt = null;
    if (text(patch.agentId) && patch.agentId) t.assignee = "quarn";
    if (patch.assignee === "me" && !patch.agentId) Object.assign(t, { agentId: null, sessionId: null, runStatus: null, runSummary: null });
    if (t.assignee === "quarn" && (before.assignee !== "quarn" || before.agentId !== t.agentId) && !("sessionId" in patch)) {
      Object.assign(t, { sessionId: null, runStatus: "queued", runSummary: null });
    }
    t.updatedAt = this.nowIso();
  }

  createTodo(userId: string, body: Doc, createdBy: "user" | "agent" = "user"): { todo: Doc; changeId: string | null } {
    const title = text(body.title) ? body.title.trim() : "";
    if (!title || [...title].length > 500) throw invalid(["title"], "A title of 1 to 500 characters is needed");
    const list = this.list(userId, body.listId);
    const parentId = text(body.parentId) && body.parentId ? body.parentId : null;
    if (parentId) this.todo(userId, parentId);
    const open = [...this.of(userId).todos.values()].sort(sortByKey);
    let sortKey: string;
    if (parentId) sortKey = keyBetween((open.filter((t) => t.parentId === parentId).at(-1)?.sortKey as string | undefined) ?? null, null);
    else {
      const first = open.find((t) => !t.parentId && !t.doneAt && t.listId === list.id);
      try {
        sortKey = keyBetween(null, text(first?.sortKey) && first.sortKey ? first.sortKey : null);
      } catch {
        sortKey = keyBetween(null, null);
      }
    }
    const t: Doc = {
      id: text(body.id) && createdBy === "agent" ? body.id : id("todo_"),
      listId: list.id,
      title,
      notes: null,
      dueDate: null,
      dueAt: null,
      plannedFor: null,
      scheduledEventId: null,
      priority: 0,
      doneAt: null,
      sortKey,
      parentId,
      // A to-do made on a workspace's page belongs to that workspace.
      workspaceId: text(body.workspaceId) && body.workspaceId ? body.workspaceId : null,
      recurrence: null,
      assignee: "me",
      agentId: null,
      sessionId: null,
      automationId: null,
      runStatus: null,
      runSummary: null,
      createdBy,
      carriedOver: false,
      provider: list.provider ?? "quarn",
      updatedAt: this.nowIso(),
    };
    this.applyTodo(t, { ...body, title, listId: list.id, parentId, sortKey: body.sortKey ?? sortKey });
    this.untie(userId, t);
    if (body.assignee === "quarn") Object.assign(t, { assignee: "quarn", runStatus: "queued" });
    const changeId = createdBy === "user" ? this.journal(userId, "todo", title, [{ map: "todos", id: String(t.id) }]) : null;
    this.of(userId).todos.set(String(t.id), t);
    this.todoChanged(userId, [String(t.id)]);
    return { todo: t, changeId };
  }

  updateTodo(userId: string, todoId: string, patch: Doc): { todo: Doc; changeId: string } {
    const t = this.todo(userId, todoId);
    if (text(patch.listId)) this.list(userId, patch.listId);
    if (patch.title !== undefined && (!text(patch.title) || !patch.title.trim())) throw invalid(["title"], "A title of 1 to 500 characters is needed");
    const changeId = this.journal(userId, "todo", String(t.title), [{ map: "todos", id: todoId }]);
    this.applyTodo(t, patch);
    if ("sortKey" in patch || "listId" in patch) this.untie(userId, t);
    this.todoChanged(userId, [todoId]);
    return { todo: t, changeId };
  }

  deleteTodo(userId: string, todoId: string): string {
    const t = this.todo(userId, todoId);
    const u = this.of(userId);
    const doomed = [todoId, ...[...u.todos.values()].filter((x) => x.parentId === todoId).map((x) => String(x.id))];
    const changeId = this.journal(userId, "todo", String(t.title), doomed.map((x) => ({ map: "todos" as const, id: x })));
    for (const x of doomed) u.todos.delete(x);
    this.todoChanged(userId, doomed);
    return changeId;
  }

  reorderTodo(userId: string, body: Doc): Doc {
    const t = this.todo(userId, String(body.id ?? ""));
    const after = text(body.afterId) ? this.todo(userId, body.afterId) : null;
    const before = text(body.beforeId) ? this.todo(userId, body.beforeId) : null;
    try {
      t.sortKey = keyBetween((after?.sortKey as string | undefined) ?? null, (before?.sortKey as string | undefined) ?? null);
    } catch {
      throw invalid(["afterId", "beforeId"], "The neighbours are out of order");
    }
    this.untie(userId, t);
    t.updatedAt = this.nowIso();
    this.todoChanged(userId, [String(t.id)]);
    return t;
  }

  runTodo(userId: string, todoId: string): Doc {
    const t = this.todo(userId, todoId);
    Object.assign(t, { assignee: "quarn", runStatus: "queued", runSummary: null, updatedAt: this.nowIso() });
    this.todoChanged(userId, [todoId]);
    return t;
  }

  lists(userId: string): Doc[] {
    return [...this.of(userId).lists.values()];
  }

  createList(userId: string, body: Doc): Doc {
    const name = text(body.name) ? body.name.trim() : "";
    if (!name || [...name].length > 80) throw invalid(["name"], "A name of 1 to 80 characters is needed");
    this.nameFree(userId, name, null);
    const l: Doc = { id: id("list_"), name, color: text(body.color) ? body.color : null, isDefault: false, visible: true, provider: "quarn" };
    this.of(userId).lists.set(String(l.id), l);
    this.todoChanged(userId, [], [String(l.id)]);
    return l;
  }

  /** List names are one per account, case ignored. */
  private nameFree(userId: string, name: string, except: string | null): void {
    const lower = name.trim().toLowerCase();
    for (const l of this.of(userId).lists.values()) {
      if (l.id !== except && String(l.name ?? "").trim().toLowerCase() === lower) throw new HttpError(409, "conflict", "You already have a list with that name.");
    }
  }

  updateList(userId: string, listId: string, patch: Doc): Doc {
    const l = this.list(userId, listId);
    if (patch.name !== undefined) {
      const name = text(patch.name) ? patch.name.trim() : "";
      if (!name || [...name].length > 80) throw invalid(["name"], "A name of 1 to 80 characters is needed");
      this.nameFree(userId, name, listId);
      patch = { ...patch, name };
    }
    Object.assign(l, pickFields(patch, LIST_FIELDS));
    if (patch.isDefault === true) for (const other of this.of(userId).lists.values()) if (other !== l) other.isDefault = false;
    this.todoChanged(userId, [], [listId]);
    return l;
  }

  suggestions(userId: string): Doc[] {
    return [...this.of(userId).suggestions.values()].sort((a, b) => String(a.createdAt).localeCompare(String(b.createdAt)));
  }

  addSuggestion(userId: string, fields: Doc): Doc {
    const s: Doc = { id: id("sug_"), kind: "add", todoId: null, fields: {}, reason: "", createdAt: this.nowIso(), ...fields };
    this.of(userId).suggestions.set(String(s.id), s);
    this.publish(userId, "todo.changed", { suggestions: true });
    return s;
  }

  acceptSuggestion(userId: string, suggestionId: string): Doc {
    const u = this.of(userId);
    const s = u.suggestions.get(suggestionId);
    if (!s) throw notFound("No such suggestion");
    const fields = isDoc(s.fields) ? s.fields : {};
    const todoId = text(s.todoId) ? s.todoId : "";
    let out: Doc;
    if (s.kind === "add") out = this.createTodo(userId, fields);
    else if (s.kind === "delete") out = { changeId: this.deleteTodo(userId, todoId) };
    else out = this.updateTodo(userId, todoId, s.kind === "complete" ? { done: true } : fields);
    u.suggestions.delete(suggestionId);
    this.publish(userId, "todo.changed", { suggestions: true, ids: todoId ? [todoId] : [] });
    return out;
  }

  dismissSuggestion(userId: string, suggestionId: string): void {
    if (!this.of(userId).suggestions.delete(suggestionId)) throw notFound("No such suggestion");
    this.publish(userId, "todo.changed", { suggestions: true });
  }

  // ---- automations --------------------------------------------------------------------------

  automation(userId: string, automationId: string): Doc {
    const a = this.of(userId).automations.get(automationId);
    if (!a) throw notFound("No such automation");
    return a;
  }

  automations(userId: string, agentId: string | null): Doc[] {
    return [...this.of(userId).automations.values()].filter((a) => !agentId || a.agentId === agentId);
  }

  /** The fields the service works out: what the trigger says, and when the schedule runs next. */
  private refresh(a: Doc): void {
    a.triggerText = triggerText(a.trigger);
    let next: number | null = null;
    if (a.state === "active" && scheduled(a.trigger)) {
      const [first] = nextRuns(a.trigger as Doc, this.now(), 1, Date.parse(String(a.createdAt)));
      const ends = text(a.endsAt) ? Date.parse(a.endsAt) : Number.NaN;
      if (first !== undefined && !(Number.isFinite(ends) && first > ends)) next = first;
      else if (a.trigger && (a.trigger as Doc).type === "at" && Number(a.runCount) > 0) a.state = "done";
    }
    a.nextRunAt = next === null ? null : new Date(next).toISOString();
  }

  /** A new webhook address for the automation; the old one stops working. */
  private newWebhook(userId: string, automationId: string): string {
    const hooks = this.of(userId).webhooks;
    for (const [key, owner] of hooks) if (owner === automationId) hooks.delete(key);
    const key = webhookToken();
    hooks.set(key, automationId);
    return key;
  }

  createAutomation(userId: string, body: Doc, base: string | null = null): Doc {
    const name = text(body.name) ? body.name.trim() : "";
    if (!name || [...name].length > 120) throw invalid(["name"], "A name of 1 to 120 characters is needed");
    const a: Doc = {
      id: id("aut_"),
      kind: "reminder",
      trigger: null,
      action: {},
      showOnCalendar: false,
      color: null,
      agentId: null,
      ...pickFields(body, AUTOMATION_FIELDS),
      name,
      state: body.paused === true ? "paused" : "active",
      createdAt: this.nowIso(),
      updatedAt: this.nowIso(),
      lastRunAt: null,
      lastStatus: null,
      error: null,
      runCount: 0,
    };
    if (body.trigger !== undefined) checkTrigger(body.trigger);
    this.refresh(a);
    this.of(userId).automations.set(String(a.id), a);
    this.publish(userId, "automation.changed", { id: a.id });
    this.runner.reschedule();
    const hooked = isDoc(a.trigger) && a.trigger.type === "webhook";
    return hooked && base !== null ? { ...a, webhookUrl: `${base}/v1/hooks/${this.newWebhook(userId, String(a.id))}` } : a;
  }

  patchAutomation(userId: string, automationId: string, patch: Doc): Doc {
    const a = this.automation(userId, automationId);
    const fields = pickFields(patch, AUTOMATION_FIELDS);
    if (fields.trigger !== undefined) checkTrigger(fields.trigger);
    Object.assign(a, fields, { updatedAt: this.nowIso() });
    this.refresh(a);
    this.publish(userId, "automation.changed", { id: automationId });
    this.runner.reschedule();
    return a;
  }

  rotateWebhook(userId: string, automationId: string, base: string): Doc {
    const a = this.automation(userId, automationId);
    if (!isDoc(a.trigger) || a.trigger.type !== "webhook") throw new HttpError(400, "invalid", "This automation is not started by a webhook.");
    return { ...a, webhookUrl: `${base}/v1/hooks/${this.newWebhook(userId, automationId)}` };
  }

  /** A call to a webhook address: its automation runs. */
  callWebhook(key: string, payload: unknown): Doc {
    for (const [userId, u] of this.users) {
      const automationId = u.webhooks.get(key);
      const a = automationId ? u.automations.get(automationId) : undefined;
      if (!a) continue;
      if (a.state !== "active") throw new HttpError(409, "paused", "This automation is paused.");
      return this.fire(userId, a, null, payload);
    }
    throw notFound("No such webhook");
  }

  setAutomationState(userId: string, automationId: string, state: "active" | "paused"): Doc {
    const a = this.automation(userId, automationId);
    Object.assign(a, { state, updatedAt: this.nowIso() });
    this.refresh(a);
    this.publish(userId, "automation.changed", { id: automationId });
    this.runner.reschedule();
    return a;
  }

  deleteAutomation(userId: string, automationId: string): void {
    this.automation(userId, automationId);
    const u = this.of(userId);
    u.automations.delete(automationId);
    u.runs.delete(automationId);
    for (const [key, owner] of u.webhooks) if (owner === automationId) u.webhooks.delete(key);
    this.publish(userId, "automation.changed", { id: automationId, deleted: true });
  }

  /** Keeps a run at the head of the automation's history and tells the owner how it stands. */
  private tell(userId: string, a: Doc, run: Doc): void {
    a.lastStatus = run.status;
    a.updatedAt = this.nowIso();
    this.publish(userId, "automation.run", { id: a.id, runId: run.id, agentId: a.agentId ?? null, name: a.name, status: run.status, summary: run.summary ?? null, sessionId: run.sessionId ?? null });
    this.publish(userId, "automation.changed", { id: a.id });
    this.state.changed();
  }

  /**
   * Runs the automation now: planned by its schedule (`plannedAt`), or asked for by the user or a
   * webhook. An agent automation's run is a chat with the agent; a reminder is delivered at once.
   */
  fire(userId: string, a: Doc, plannedAt: number | null, payload: unknown = null): Doc {
    const u = this.of(userId);
    const now = this.now();
    const history = u.runs.get(String(a.id)) ?? [];
    const action = isDoc(a.action) ? a.action : {};
    const run: Doc = {
      id: id("arun_"),
      status: "running",
      plannedAt: plannedAt === null ? null : new Date(plannedAt).toISOString(),
      firedAt: new Date(now).toISOString(),
      startedAt: new Date(now).toISOString(),
      endedAt: null,
      costCents: 0,
      sessionId: null,
      summary: null,
      ...(payload === null ? {} : { payload }),
    };
    const today = new Date(now).toISOString().slice(0, 10);
    const todays = history.filter((r) => String(r.firedAt ?? r.startedAt).startsWith(today) && r.status !== "skipped").length;
    const last = history.find((r) => r.status !== "skipped");
    const cooling = typeof a.cooldownMin === "number" && last && now - Date.parse(String(last.firedAt ?? last.startedAt)) < a.cooldownMin * 60_000;
    const capped = typeof a.dailyCap === "number" && todays >= a.dailyCap;
    u.runs.set(String(a.id), [run, ...history].slice(0, 200));
    a.lastRunAt = run.firedAt;
    // A run the service was away for is made up once, unless catching up is off.
    const missed = plannedAt !== null && a.catchUp === false && now - plannedAt > MISSED_AFTER_MS;
    if (missed) Object.assign(run, { status: "missed", endedAt: run.firedAt });
    else if (plannedAt !== null && (cooling || capped)) {
      Object.assign(run, { status: "skipped", endedAt: run.firedAt, summary: capped ? "The daily limit was reached." : "Still cooling down from the last run." });
    } else {
      a.runCount = Number(a.runCount ?? 0) + 1;
      if (a.kind === "reminder") Object.assign(run, { status: "ok", endedAt: run.firedAt, summary: text(action.text) ? action.text : null });
      else {
        const runSpec = isDoc(action.runSpec) ? action.runSpec : {};
        const message = a.kind === "run_spec" ? String(runSpec.goal ?? "") : String(action.prompt ?? "");
        this.runner.startAgent(userId, String(a.id), Object.assign(run, { name: a.name }), message || String(a.name));
        delete run.name;
      }
    }
    if (typeof a.maxRuns === "number" && Number(a.runCount) >= a.maxRuns) a.state = "done";
    this.refresh(a);
    this.tell(userId, a, run);
    this.runner.reschedule();
    return run;
  }

  /** Stops a run going on; answers whether it was still going. */
  cancelRun(userId: string, automationId: string, runId: string): { cancelled: boolean; run: Doc } {
    this.automation(userId, automationId);
    const run = (this.of(userId).runs.get(automationId) ?? []).find((r) => r.id === runId);
    if (!run) throw notFound("No such run");
    return { cancelled: this.runner.stop(runId), run };
  }

  /** A run of the automation as another device reports it (the control endpoint). */
  recordRun(userId: string, automationId: string, status = "ok", summary: string | null = null): Doc {
    const a = this.automation(userId, automationId);
    const at = this.nowIso();
    const run: Doc = { id: id("arun_"), status, summary, plannedAt: null, firedAt: at, startedAt: at, endedAt: status === "running" ? null : at, costCents: 0, sessionId: null };
    const u = this.of(userId);
    u.runs.set(automationId, [run, ...(u.runs.get(automationId) ?? [])].slice(0, 200));
    a.lastRunAt = run.startedAt;
    a.runCount = Number(a.runCount ?? 0) + 1;
    this.tell(userId, a, run);
    return run;
  }

  runs(userId: string, automationId: string, limit: number): Doc[] {
    this.automation(userId, automationId);
    return (this.of(userId).runs.get(automationId) ?? []).slice(0, limit);
  }

  /**
   * What a trigger would do: a schedule's next five run times, or the recent things an event
   * trigger would have fired on.
   */
  testAutomation(userId: string, automationId: string, given: unknown): Doc {
    const saved = this.of(userId).automations.get(automationId);
    // "draft" and "saved" ask about a trigger the page has not saved (yet) as it stands.
    if (!saved && automationId !== "draft" && automationId !== "saved") throw notFound("No such automation");
    const trigger = given ?? saved?.trigger;
    checkTrigger(trigger);
    const t = trigger as Doc;
    const created = saved ? Date.parse(String(saved.createdAt)) : this.now();
    if (scheduled(t)) return { nextRuns: nextRuns(t, this.now(), 5, created).map((ms) => new Date(ms).toISOString()) };
    const u = this.of(userId);
    const filter = isDoc(t.filter) ? t.filter : {};
    const titled = (title: unknown) => !text(filter.titleContains) || String(title ?? "").toLowerCase().includes(filter.titleContains.toLowerCase());
    let matches: Doc[] = [];
    if (t.type === "calendar_relative" || t.type === "calendar_change") {
      matches = this.events(userId, this.now() - 7 * DAY_MS, this.now() + 7 * DAY_MS, null, null)
        .filter((e) => titled(e.title))
        .slice(0, 5)
        .map((e) => ({ title: e.title ?? "", at: e.start ?? e.startDate ?? null }));
    } else if (t.type === "todo") {
      matches = [...u.todos.values()]
        .filter((td) => (t.on === "completed" ? td.doneAt : t.on === "added" ? true : !td.doneAt && (td.dueDate || td.dueAt)))
        .slice(0, 5)
        .map((td) => ({ title: td.title ?? "", at: td.dueAt ?? td.dueDate ?? td.createdAt ?? null }));
    }
    return { matches };
  }

  /** Active automations whose next run is due. */
  due(now: number): { userId: string; automation: Doc }[] {
    const out: { userId: string; automation: Doc }[] = [];
    for (const [userId, u] of this.users) {
      for (const a of u.automations.values()) {
        const at = text(a.nextRunAt) ? Date.parse(a.nextRunAt) : Number.NaN;
        if (a.state === "active" && at <= now) out.push({ userId, automation: a });
      }
    }
    return out;
  }

  earliest(): number | null {
    let first: number | null = null;
    for (const u of this.users.values()) {
      for (const a of u.automations.values()) {
        const at = text(a.nextRunAt) ? Date.parse(a.nextRunAt) : Number.NaN;
        if (a.state === "active" && Number.isFinite(at) && (first === null || at < first)) first = at;
      }
    }
    return first;
  }

  /** The control action's "fire": the automation runs now as if its next planned time had come. */
  fireScheduled(userId: string, automationId: string): Doc {
    const a = this.automation(userId, automationId);
    const planned = text(a.nextRunAt) ? Date.parse(a.nextRunAt) : this.now();
    return this.fire(userId, a, planned);
  }

  /** When the automations shown on the calendar fire within [from, to) (schedule triggers only). */
  occurrences(userId: string, from: number, to: number): Doc[] {
    const out: Doc[] = [];
    for (const a of this.of(userId).automations.values()) {
      if (!a.showOnCalendar || a.state === "paused" || !isDoc(a.trigger)) continue;
      const t = a.trigger;
      let starts: number[] = [];
      if (t.type === "at" && text(t.at)) starts = occurrenceStarts(Date.parse(t.at), 0, [], from, to);
      else if (t.type === "every" && typeof t.minutes === "number" && t.minutes > 0) {
        const first = text(t.startAt) ? Date.parse(t.startAt) : Date.parse(String(a.createdAt));
        const step = t.minutes * 60_000;
        for (let at = first + Math.max(0, Math.ceil((from - first) / step)) * step; at < to && starts.length < 500; at += step) starts.push(at);
      } else if (t.type === "rrule" && text(t.rrule)) {
        const first = text(t.dtstart) ? Date.parse(t.dtstart) : Date.parse(String(a.createdAt));
        starts = occurrenceStarts(first, 0, [t.rrule.toUpperCase().startsWith("RRULE:") ? t.rrule : `RRULE:${t.rrule}`], from, to).slice(0, 500);
      } else if (t.type === "cron") starts = nextRuns(t, from - 1, 500, Date.parse(String(a.createdAt))).filter((at) => at < to);
      for (const at of starts) out.push({ automationId: a.id, at: new Date(at).toISOString(), name: a.name, color: a.color ?? null, agentId: a.agentId ?? null });
    }
    return out.sort((x, y) => String(x.at).localeCompare(String(y.at)));
  }

  // ---- personal agents ----------------------------------------------------------------------

  agent(userId: string, agentId: string): Doc {
    const g = this.of(userId).agents.get(agentId);
    if (!g) throw notFound("No such agent");
    return this.agentView(userId, g);
  }

  agents(userId: string): Doc[] {
    return [...this.of(userId).agents.values()].map((g) => this.agentView(userId, g));
  }

  private agentRecord(userId: string, agentId: string): Doc {
    const g = this.of(userId).agents.get(agentId);
    if (!g) throw notFound("No such agent");
    return g;
  }

  /** The record with what the service works out: status, today's runs, the next check-in, counts. */
  private agentView(userId: string, g: Doc): Doc {
    const u = this.of(userId);
    const day = this.nowIso().slice(0, 10);
    const runs = u.activity.get(String(g.id)) ?? [];
    const runsToday = runs.filter((r) => String(r.firedAt ?? "").slice(0, 10) === day).length;
    const dailyRuns = typeof g.dailyRuns === "number" ? g.dailyRuns : 24;
    const capReached = runsToday >= dailyRuns;
    const live = this.agentRuns.has(`${userId}/${g.id}`);
    const status = g.state === "paused" ? "paused" : live ? "working" : g.needsYou ? "needs_you" : "idle";
    const checkin = typeof g.checkinMin === "number" ? g.checkinMin : null;
    const from = Date.parse(String(g.lastActiveAt ?? g.createdAt));
    const nextWakeAt = g.state === "paused" || checkin === null || capReached ? null : new Date(Math.max(this.now(), from + checkin * 60_000)).toISOString();
    const openTasks = [...u.todos.values()].filter((t) => t.agentId === g.id && !t.doneAt && !t.deletedAt).length;
    const routines = [...u.automations.values()].filter((a) => a.agentId === g.id).length;
    return { ...g, status, liveRun: live ? (g.liveRun ?? null) : null, runsToday, capReached, nextWakeAt, openTasks, routines };
  }

  private agentChanged(userId: string, agentId: string): void {
    this.publish(userId, "agent.changed", { id: agentId });
  }

  createAgent(userId: string, body: Doc): Doc {
    const fields = checkAgent(body, true);
    const now = this.nowIso();
    const g: Doc = {
      id: id("agt_"),
      emoji: "🤖",
      role: "",
      instructions: "",
      checkinMin: 240,
      mode: "smart",
      dailyRuns: 24,
      dailyBudgetCents: null,
      node: null,
      deliver: "app",
      ...fields,
      state: "active",
      needsYou: null,
      lastSummary: null,
      lastActiveAt: null,
      memory: "",
      memoryUpdatedAt: null,
      memoryBy: null,
      createdAt: now,
      updatedAt: now,
    };
    this.of(userId).agents.set(String(g.id), g);
    this.agentChanged(userId, String(g.id));
    return this.agentView(userId, g);
  }

  patchAgent(userId: string, agentId: string, patch: Doc): Doc {
    const g = this.agentRecord(userId, agentId);
    const fields = checkAgent(patch, false);
    if ("memory" in fields) Object.assign(fields, { memoryUpdatedAt: this.nowIso(), memoryBy: "user" });
    Object.assign(g, fields, { updatedAt: this.nowIso() });
    this.agentChanged(userId, agentId);
    return this.agentView(userId, g);
  }

  setAgentState(userId: string, agentId: string, state: "active" | "paused"): Doc {
    const g = this.agentRecord(userId, agentId);
    if (state === "paused") this.stopAgent(userId, agentId);
    Object.assign(g, { state, updatedAt: this.nowIso() });
    this.agentChanged(userId, agentId);
    return this.agentView(userId, g);
  }

  /** Stops the run going on; whether there was one. */
  stopAgent(userId: string, agentId: string): { cancelled: boolean } {
    this.agentRecord(userId, agentId);
    const live = this.agentRuns.get(`${userId}/${agentId}`);
    if (!live) return { cancelled: false };
    live.stop();
    return { cancelled: true };
  }

  deleteAgent(userId: string, agentId: string): void {
    this.agentRecord(userId, agentId);
    this.stopAgent(userId, agentId);
    const u = this.of(userId);
    u.agents.delete(agentId);
    u.activity.delete(agentId);
    // Its routines go with it; its open tasks come back to the user.
    for (const [aid, a] of u.automations) if (a.agentId === agentId) u.automations.delete(aid);
    for (const t of u.todos.values()) if (t.agentId === agentId && !t.doneAt) Object.assign(t, { agentId: null, assignee: "me", runStatus: null });
    this.publish(userId, "agent.changed", { id: agentId, deleted: true });
  }

  /**
   * A run of the agent in a new chat: a message the user sent answers its question; woken without
   * one it checks in and asks the user something. Refused while paused, at the daily limit or
   * while it already works.
   */
  wakeAgent(userId: string, agentId: string, message: string | null): Doc {
    const g = this.agentRecord(userId, agentId);
    const view = this.agentView(userId, g);
    if (g.state === "paused") throw new HttpError(409, "agent_paused", `${g.name} is paused.`);
    if (view.capReached) throw new HttpError(429, "daily_cap", `${g.name} reached today’s limit of runs.`);
    if (view.status === "working") throw new HttpError(409, "agent_busy", `${g.name} is already working.`);
    const key = `${userId}/${agentId}`;
    const hub = agentFor(this.state).hub;
    const session = hub.session(id("ses_"), userId);
    const kind = message ? "message" : "manual";
    const title = message ? [...message.replace(/\s+/g, " ").trim()].slice(0, 60).join("") : "Looking for what needs you";
    session.title = `${g.emoji ?? "🤖"} ${g.name}`;
    const started = this.nowIso();
    const entry: Doc = { id: id("run_"), automationId: null, routineId: null, kind, title, status: "running", scheduledFor: null, firedAt: started, finishedAt: null, costCents: 0, sessionId: session.id, summary: null };
    const u = this.of(userId);
    u.activity.set(agentId, [entry, ...(u.activity.get(agentId) ?? [])].slice(0, 200));
    g.liveRun = { runId: entry.id, title, kind, startedAt: started, sessionId: session.id };
    if (message) g.needsYou = null;
    const run = agentFor(this.state).start({
      session,
      userId,
      message: message ?? String(g.instructions || g.role || g.name),
      paths: [],
      gapMs: 400,
      onEnd: (ended) => {
        this.agentRuns.delete(key);
        const ok = ended.state === "completed";
        const summary = !ok ? "Stopped before it finished." : message ? `Done: ${title}` : "Checked in and has a question for you.";
        Object.assign(entry, { status: ok ? "ok" : ended.state === "cancelled" ? "cancelled" : "failed", finishedAt: this.nowIso(), costCents: ok ? 3 : 1, summary });
        const current = u.agents.get(agentId);
        if (!current) return;
        Object.assign(current, { liveRun: null, lastSummary: summary, lastActiveAt: this.nowIso() });
        if (ok && !message) {
          current.needsYou = { question: `Should ${current.name} go ahead with what it found?`, sessionId: session.id };
          current.memory = `${String(current.memory ?? "")}${current.memory ? "\n" : ""}Checked in ${this.nowIso().slice(0, 16).replace("T", " ")}.`.slice(-20_000);
          Object.assign(current, { memoryUpdatedAt: this.nowIso(), memoryBy: "agent" });
        }
        // The toast names the agent; without a name it would say "Quarn".
        this.publish(userId, "automation.run", { id: null, runId: entry.id, agentId, name: current.name, status: entry.status, summary, sessionId: session.id });
        this.agentChanged(userId, agentId);
      },
    });
    this.agentRuns.set(key, run);
    this.agentChanged(userId, agentId);
    return { ok: true, agent: this.agentView(userId, g), run: entry };
  }

  activity(userId: string, agentId: string, limit: number): Doc[] {
    this.agentRecord(userId, agentId);
    return (this.of(userId).activity.get(agentId) ?? []).slice(0, limit);
  }

  /** What the agents wait on the user for, newest first. */
  needsYou(userId: string): Doc[] {
    return [...this.of(userId).agents.values()]
      .filter((g) => g.state !== "paused" && isDoc(g.needsYou))
      .sort((a, b) => String(b.lastActiveAt).localeCompare(String(a.lastActiveAt)))
      .map((g) => ({ id: `ny_${g.id}`, agentId: g.id, name: g.name, emoji: g.emoji, question: (g.needsYou as Doc).question ?? null, sessionId: (g.needsYou as Doc).sessionId ?? null, automationId: null }));
  }

  // ---- saving -------------------------------------------------------------------------------

  save(): [string, SavedTime][] {
    return [...this.users].map(([userId, u]) => [
      userId,
      {
        accounts: u.accounts,
        calendars: u.calendars,
        settings: u.settings,
        events: [...u.events.values()],
        todos: [...u.todos.values()],
        lists: [...u.lists.values()],
        suggestions: [...u.suggestions.values()],
        automations: [...u.automations.values()],
        runs: [...u.runs],
        agents: [...u.agents.values()],
        activity: [...u.activity],
        webhooks: [...u.webhooks],
      },
    ]);
  }

  restore(saved: [string, SavedTime][]): void {
    for (const [userId, s] of saved) {
      const u = this.of(userId);
      Object.assign(u, { accounts: s.accounts, calendars: s.calendars, settings: s.settings, runs: new Map(s.runs), activity: new Map(s.activity), webhooks: new Map(s.webhooks ?? []) });
      for (const m of MAPS) u[m] = new Map((s[m] as Doc[]).map((r) => [String(r.id), r]));
    }
  }
}

const stores = new WeakMap<State, TimeData>();

export function timeFor(state: State): TimeData {
  let store = stores.get(state);
  if (!store) stores.set(state, (store = new TimeData(state)));
  return store;
}
