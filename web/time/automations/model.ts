// What the automation pages work with, as pure functions: the editor's form and its defaults,
// the examples, the cron presets, the checks before saving, the summary line and run statuses.

import { AutomationInputSchema, isScheduleTrigger, type TriggerType } from "../../core/schemas/automations";
import { isPlainObject } from "../../core/guards";
import type { Automation } from "../types";

export const ICONS = ["sparkle", "sun", "inbox", "calendar", "people", "bolt", "card", "bell", "clock", "globe", "file-text", "search"] as const;
export type IconName = (typeof ICONS)[number];

export const DELIVER_TO = ["app", "telegram", "whatsapp", "email"] as const;
export const NAME_MAX = 120;
export const TEXT_MAX = 1_000;
export const PROMPT_MAX = 20_000;

export type Json = Record<string, unknown>;
export type Trigger = Json & { type: TriggerType };

export interface AutomationForm {
  name: string;
  icon: IconName;
  kind: "agent" | "reminder" | "run_spec";
  trigger: Trigger;
  prompt: string;
  text: string;
  /** A saved team run, kept as it came. */
  runSpec: Json | null;
  deliver: (typeof DELIVER_TO)[number];
  node: string | null;
  silentOk: boolean;
  createTodo: boolean;
  showOnCalendar: boolean;
  /** Empty: no limit. */
  maxRuns: string;
  endsAt: string | null;
  cooldownMin: string;
  dailyCap: string;
  catchUp: boolean;
}

const HOUR_MS = 3_600_000;

/** The next full hour after `now`, as an ISO time. */
export function nextFullHour(now: number): string {
  const d = new Date(now);
  d.setMinutes(0, 0, 0);
  return new Date(d.getTime() + HOUR_MS).toISOString();
}

export function localZone(): string {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone || "UTC";
  } catch {
    return "UTC";
  }
}

/** The trigger a type starts with when picked in the editor. */
export function defaultTrigger(type: TriggerType, now: number = Date.now()): Trigger {
  switch (type) {
    case "at":
      return { type, at: nextFullHour(now) };
    case "every":
      return { type, minutes: 60 };
    case "cron":
      return { type, cron: "0 9 * * *", tz: localZone() };
    case "rrule":
      return { type, rrule: "RRULE:FREQ=WEEKLY;BYDAY=MO", dtstart: nextFullHour(now) };
    case "calendar_relative":
      return { type, offsetMin: -15, anchor: "start" };
    case "calendar_change":
      return { type, on: ["invited"] };
    case "email":
      return { type, provider: "google" };
    case "todo":
      return { type, on: "overdue" };
    case "web_change":
      return { type, url: "https://", everyMin: 60 };
    case "webhook":
      return { type };
    case "connection_event":
      return { type, connection: "github", event: "issue.opened" };
    case "location":
      return { type, on: "arrive", place: { name: "", lat: 0, lng: 0, radiusM: 150 } };
    case "device":
      return { type, on: "online" };
    case "smart":
      return { type, condition: "", source: { kind: "search", query: "" }, everyMin: 60 };
  }
}

// ---- examples -------------------------------------------------------------------------------

export const TEMPLATE_KEYS = ["morningBrief", "inboxTriage", "billDue", "priceDrop", "meetingBrief", "weeklyReview", "invoiceEmail"] as const;
export type TemplateKey = (typeof TEMPLATE_KEYS)[number];
export const SCHEDULED_TEMPLATES: readonly TemplateKey[] = ["morningBrief", "inboxTriage", "weeklyReview", "billDue"];
export const EVENT_TEMPLATES: readonly TemplateKey[] = ["meetingBrief", "priceDrop", "invoiceEmail"];

interface Template {
  icon: IconName;
  kind: "agent" | "reminder";
  trigger: () => Trigger;
  /** The instructions, or the reminder's text. */
  says: string;
  createTodo?: boolean;
}

export const TEMPLATES: Readonly<Record<TemplateKey, Template>> = {
  morningBrief: { icon: "sun", kind: "agent", trigger: () => ({ type: "cron", cron: "0 8 * * 1-5", tz: localZone() }), says: "Summarise my day: today's meetings, important emails and the weather." },
  inboxTriage: { icon: "inbox", kind: "agent", trigger: () => ({ type: "cron", cron: "0 9 * * *", tz: localZone() }), says: "Sort my inbox: archive newsletters, flag anything from customers and draft replies to questions." },
  billDue: { icon: "card", kind: "reminder", trigger: () => ({ type: "cron", cron: "0 9 1 * *", tz: localZone() }), says: "Pay the bills due this month." },
  priceDrop: { icon: "globe", kind: "agent", trigger: () => ({ type: "web_change", url: "https://", priceBelow: 100, everyMin: 60 }), says: "Tell me when the price drops, with the link." },
  meetingBrief: { icon: "people", kind: "agent", trigger: () => ({ type: "calendar_relative", offsetMin: -15, anchor: "start", filter: { externalAttendees: true } }), says: "Brief me on the people in this meeting, our last emails and what to decide." },
  weeklyReview: { icon: "calendar", kind: "agent", trigger: () => ({ type: "cron", cron: "0 17 * * 5", tz: localZone() }), says: "Review my week: what got done, what slipped, and a plan for next week." },
  invoiceEmail: { icon: "file-text", kind: "agent", trigger: () => ({ type: "email", provider: "google", subjectContains: "invoice" }), says: "Read the invoice, tell me the amount and the due date, and add a to-do to pay it.", createTodo: true },
};

export const isTemplateKey = (v: unknown): v is TemplateKey => typeof v === "string" && (TEMPLATE_KEYS as readonly string[]).includes(v);

function blankForm(name: string, trigger: Trigger): AutomationForm {
  return {
    name,
    icon: "sparkle",
    kind: "agent",
    trigger,
    prompt: "",
    text: "",
    runSpec: null,
    deliver: "app",
    node: null,
    silentOk: true,
    createTodo: false,
    showOnCalendar: false,
    maxRuns: "",
    endsAt: null,
    cooldownMin: "",
    dailyCap: "",
    catchUp: true,
  };
}

/** A new automation: an example's, or an agent automation at 09:00 every day. */
export function newForm(template: TemplateKey | null, templateName = ""): AutomationForm {
  if (!template) return blankForm("", defaultTrigger("cron"));
  const t = TEMPLATES[template];
  return {
    ...blankForm(templateName, t.trigger()),
    icon: t.icon,
    kind: t.kind,
    prompt: t.kind === "agent" ? t.says : "",
    text: t.kind === "reminder" ? t.says : "",
    createTodo: t.createTodo === true,
  };
}

const str = (v: unknown) => (typeof v === "string" ? v : "");
const numText = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? String(v) : "");

/** The form for a saved automation. */
export function formOf(a: Automation): AutomationForm {
  const action = isPlainObject(a.action) ? a.action : {};
  const trigger = isPlainObject(a.trigger) && typeof a.trigger.type === "string" ? (a.trigger as Trigger) : defaultTrigger("cron");
  const kind = a.kind === "reminder" || a.kind === "run_spec" ? a.kind : "agent";
  return {
    name: str(a.name),
    icon: (ICONS as readonly unknown[]).includes(a.icon) ? (a.icon as IconName) : "sparkle",
    kind,
    trigger: structuredClone(trigger),
    prompt: str(action.prompt),
    text: str(action.text),
    runSpec: isPlainObject(action.runSpec) ? action.runSpec : null,
    deliver: (DELIVER_TO as readonly unknown[]).includes(action.deliver) ? (action.deliver as AutomationForm["deliver"]) : "app",
    node: typeof action.node === "string" ? action.node : null,
    silentOk: action.silentOk !== false,
    createTodo: action.createTodo === true,
    showOnCalendar: a.showOnCalendar === true,
    maxRuns: numText(a.maxRuns),
    endsAt: typeof a.endsAt === "string" ? a.endsAt : null,
    cooldownMin: numText(a.cooldownMin),
    dailyCap: numText(a.dailyCap),
    catchUp: a.catchUp !== false,
  };
}

const cutText = (s: string) => [...s].slice(0, TEXT_MAX).join("");

/**
 * Switching between instructions and a reminder carries the words across. Switching back to
 * instructions whose reminder text was not touched keeps the whole of the original, so trying
 * the other kind loses nothing.
 */
export function switchKind(form: AutomationForm, kind: "agent" | "reminder"): AutomationForm {
  if (form.kind === kind || form.kind === "run_spec") return form;
  if (kind === "reminder") return { ...form, kind, text: cutText(form.prompt) };
  return { ...form, kind, prompt: form.text === cutText(form.prompt) ? form.prompt : form.text };
}

/** Whether any limit is set ("More options" then starts open). */
export const hasLimits = (f: AutomationForm) => f.maxRuns !== "" || f.endsAt !== null || f.cooldownMin !== "" || f.dailyCap !== "" || !f.catchUp;

/** Catch-up applies to schedules and times around events. */
export const offersCatchUp = (type: unknown) => isScheduleTrigger(type) || type === "calendar_relative";

const whole = (text: string): number | null => (text.trim() === "" ? null : Number(text));

/** What the service is sent; `untitled` names an automation saved without a name. */
export function inputOf(f: AutomationForm, untitled: string): Json {
  const action: Json = { deliver: f.deliver, silentOk: f.silentOk };
  if (f.kind === "reminder") action.text = f.text;
  else if (f.kind === "agent") action.prompt = f.prompt;
  else action.runSpec = f.runSpec;
  if (f.kind !== "reminder") action.node = f.node;
  if (f.createTodo) action.createTodo = true;
  const input: Json = {
    name: [...(f.name.trim() || untitled)].slice(0, NAME_MAX).join(""),
    icon: f.icon,
    kind: f.kind,
    trigger: f.trigger,
    action,
    showOnCalendar: f.showOnCalendar,
    maxRuns: whole(f.maxRuns),
    endsAt: f.endsAt,
  };
  const cooldown = whole(f.cooldownMin);
  const cap = whole(f.dailyCap);
  if (cooldown !== null) input.cooldownMin = cooldown;
  if (cap !== null) input.dailyCap = cap;
  if (!f.catchUp && offersCatchUp(f.trigger.type)) input.catchUp = false;
  return input;
}

const same = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

/**
 * An edit's patch: only what the user changed, so a save never puts back what another device
 * saved meanwhile. The action goes whole (the service replaces it), made of its members as the
 * service has them now (`current`) with the changed ones on top. Limits the edit took away are
 * said outright (no cooldown is 0, no daily cap is null, catching up again is true), as the
 * service would otherwise keep them. The kind stays as it was made; pausing has its own switch.
 */
export function editPatch(before: AutomationForm, after: AutomationForm, input: Json, untitled: string, current?: unknown): Json {
  const was = inputOf(before, untitled);
  const patch: Json = {};
  for (const [k, v] of Object.entries(input)) if (k !== "kind" && k !== "action" && !same(v, was[k])) patch[k] = v;
  const now = input.action as Json;
  const then = was.action as Json;
  const members = [...new Set([...Object.keys(now), ...Object.keys(then)])].filter((k) => !same(now[k], then[k]));
  if (members.length) {
    const action: Json = { ...(current !== null && typeof current === "object" && !Array.isArray(current) ? (current as Json) : then) };
    for (const k of members) {
      if (k in now) action[k] = now[k];
      else delete action[k];
    }
    patch.action = action;
  }
  if (before.cooldownMin !== "" && after.cooldownMin.trim() === "") patch.cooldownMin = 0;
  if (before.dailyCap !== "" && after.dailyCap.trim() === "") patch.dailyCap = null;
  if (!before.catchUp && after.catchUp && offersCatchUp(after.trigger.type)) patch.catchUp = true;
  return patch;
}

export type ProblemKey = "needText" | "needPrompt" | "needUrl" | "badCron" | "needCondition";

export interface Problem {
  /** The field's path in the input, joined with "." ("action.prompt", "trigger.cron"). */
  path: string;
  /** The message for the known problems; others show their path. */
  key: ProblemKey | null;
}

/** The first problem of an input, in the schema's order; null when it may be saved. */
export function firstProblem(input: Json): Problem | null {
  const checked = AutomationInputSchema.safeParse(input);
  if (checked.success) return null;
  const issue = checked.error.issues[0];
  const path = (issue?.path ?? []).map(String).join(".");
  return { path, key: problemKey(path) };
}

function problemKey(path: string): ProblemKey | null {
  if (path === "action.text") return "needText";
  if (path === "action.prompt") return "needPrompt";
  if (path === "trigger.url" || path === "trigger.source.url") return "needUrl";
  if (path === "trigger.cron") return "badCron";
  if (path === "trigger.condition") return "needCondition";
  return null;
}

/** Whether the trigger alone passes the schema (the preview asks only about those). */
export function triggerValid(trigger: Trigger): boolean {
  const probe = { name: "x", kind: "reminder", trigger, action: { text: "x" } };
  return AutomationInputSchema.safeParse(probe).success;
}

// ---- cron presets ---------------------------------------------------------------------------

export type Preset = "hourly" | "daily" | "weekdays" | "weekly" | "monthly" | "custom";

export interface CronChoice {
  preset: Preset;
  minute: number;
  hour: number;
  /** Weekly: days 0 (Sunday) to 6, sorted. */
  days: number[];
  /** Monthly. */
  dayOfMonth: number;
  /** Custom: the text as typed. */
  text: string;
}

const inRange = (s: string | undefined, min: number, max: number): number | null => {
  if (s === undefined || !/^\d{1,2}$/.test(s)) return null;
  const n = Number(s);
  return n >= min && n <= max ? n : null;
};

/** The editor's reading of a cron text: one of the presets, else custom. */
export function readCron(text: string): CronChoice {
  const fields = text.trim().split(/\s+/);
  const custom: CronChoice = { preset: "custom", minute: 0, hour: 9, days: [1], dayOfMonth: 1, text };
  if (fields.length !== 5) return custom;
  const [mi, h, dom, mon, dow] = fields;
  const minute = inRange(mi, 0, 59);
  if (minute === null) return custom;
  const base = { ...custom, minute };
  if (h === "*" && dom === "*" && mon === "*" && dow === "*") return { ...base, preset: "hourly" };
  const hour = inRange(h, 0, 23);
  if (hour === null || mon !== "*") return { ...custom, minute, hour: hour ?? 9 };
  const timed = { ...base, hour };
  if (dom === "*" && dow === "*") return { ...timed, preset: "daily" };
  if (dom === "*" && dow === "1-5") return { ...timed, preset: "weekdays" };
  if (dom === "*" && dow !== undefined && /^[0-6](,[0-6])*$/.test(dow)) {
    const days = [...new Set(dow.split(",").map(Number))].sort((a, b) => a - b);
    return { ...timed, preset: "weekly", days };
  }
  const day = inRange(dom, 1, 31);
  if (day !== null && dow === "*") return { ...timed, preset: "monthly", dayOfMonth: day };
  return timed;
}

/** The cron text of a choice. */
export function writeCron(c: CronChoice): string {
  const m = c.minute;
  switch (c.preset) {
    case "hourly":
      return `${m} * * * *`;
    case "daily":
      return `${m} ${c.hour} * * *`;
    case "weekdays":
      return `${m} ${c.hour} * * 1-5`;
    case "weekly":
      return `${m} ${c.hour} * * ${(c.days.length ? [...new Set(c.days)].sort((a, b) => a - b) : [1]).join(",")}`;
    case "monthly":
      return `${m} ${c.hour} ${c.dayOfMonth} * *`;
    case "custom":
      return c.text;
  }
}

// ---- what the list and the detail page show --------------------------------------------------

/** The reminder's text, the team run's goal or the instructions, on one line, at most 80 characters. */
export function summaryLine(a: Automation): string {
  const action = isPlainObject(a.action) ? a.action : {};
  const runSpec = isPlainObject(action.runSpec) ? action.runSpec : {};
  const raw = a.kind === "reminder" ? str(action.text) : a.kind === "run_spec" ? str(runSpec.goal) : str(action.prompt);
  const line = raw.replace(/\s+/g, " ").trim();
  const chars = [...line];
  return chars.length > 80 ? chars.slice(0, 79).join("").trim() + "…" : line;
}

export type Tab = "scheduled" | "events";
export type Filter = "active" | "paused" | "finished";

export const isFinished = (a: Automation) => a.state === "done" || a.state === "error";

export function stateFilter(a: Automation): Filter {
  if (isFinished(a)) return "finished";
  return a.state === "paused" ? "paused" : "active";
}

export const tabOf = (a: Automation): Tab => (isScheduleTrigger(isPlainObject(a.trigger) ? a.trigger.type : null) ? "scheduled" : "events");

const created = (a: Automation) => {
  const ms = Date.parse(str(a.createdAt));
  return Number.isFinite(ms) ? ms : 0;
};

/** The automations of a tab and filter, oldest first. */
export function listed(all: readonly Automation[], tab: Tab, filter: Filter): Automation[] {
  return all.filter((a) => tabOf(a) === tab && stateFilter(a) === filter).sort((x, y) => created(x) - created(y) || x.id.localeCompare(y.id));
}

export type Tone = "success" | "quiet" | "warning" | "danger" | "live";
export const RUN_STATUSES = ["queued", "waking", "running", "ok", "silent", "needs_input", "failed", "missed", "skipped", "cancelled"] as const;
export type RunStatus = (typeof RUN_STATUSES)[number];

export function statusTone(status: unknown): Tone {
  switch (status) {
    case "ok":
      return "success";
    case "needs_input":
    case "missed":
      return "warning";
    case "failed":
      return "danger";
    case "queued":
    case "waking":
    case "running":
      return "live";
    default:
      return "quiet";
  }
}

export const isRunStatus = (v: unknown): v is RunStatus => typeof v === "string" && (RUN_STATUSES as readonly string[]).includes(v);

/** How long a run took: whole seconds under 90 s (at least 1), else whole minutes. */
export function tookParts(ms: number): { unit: "second" | "minute"; value: number } {
  if (ms < 90_000) return { unit: "second", value: Math.max(1, Math.round(ms / 1000)) };
  return { unit: "minute", value: Math.round(ms / 60_000) };
}

/** A copy's fields: everything but what the service sets, under the name "{name} (copy)" cut to fit. */
export function duplicateInput(a: Automation, copyName: string): Json {
  const input = inputOf(formOf(a), copyName);
  input.name = [...copyName].slice(0, NAME_MAX).join("");
  if (typeof a.agentId === "string") input.agentId = a.agentId;
  return input;
}
