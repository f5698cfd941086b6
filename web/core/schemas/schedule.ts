// Checks and English descriptions of automation schedules. The texts come from the agent, so every
// helper here does bounded work: lengths are capped before anything is scanned, numbers are compared
// against their field's range instead of being expanded, and every loop pays into a step meter
// that refuses the input once SCHEDULE_STEP_LIMIT steps are spent.

import { lookupTable, isPlainObject } from "../guards";

export const SCHEDULE_STEP_LIMIT = 10_000;
export const CRON_MAX_LENGTH = 100;
export const RRULE_MAX_LENGTH = 500;

export class StepLimitError extends Error {
  constructor() {
    super("schedule text refused: too much work");
  }
}

export class StepMeter {
  steps = 0;
  constructor(readonly limit: number = SCHEDULE_STEP_LIMIT) {}
  tick(n = 1): void {
    this.steps += n;
    if (this.steps > this.limit) throw new StepLimitError();
  }
}

function guarded<T>(meter: StepMeter | undefined, fallback: T, fn: (m: StepMeter) => T): T {
  try {
    return fn(meter ?? new StepMeter());
  } catch (err) {
    if (err instanceof StepLimitError) return fallback;
    throw err;
  }
}

// Splits on a one-character separator, paying for every character looked at.
function splitOn(s: string, sep: string, m: StepMeter): string[] {
  const out: string[] = [];
  let start = 0;
  for (let i = 0; i < s.length; i++) {
    m.tick();
    if (s[i] === sep) {
      out.push(s.slice(start, i));
      start = i + 1;
    }
  }
  out.push(s.slice(start));
  return out;
}

function splitWhitespace(s: string, m: StepMeter): string[] {
  const out: string[] = [];
  let word = "";
  for (let i = 0; i < s.length; i++) {
    m.tick();
    const ch = s[i] as string;
    if (ch === " " || ch === "\t" || ch === "\n" || ch === "\r") {
      if (word) out.push(word);
      word = "";
    } else word += ch;
  }
  if (word) out.push(word);
  return out;
}

// Whole number from 1 to `maxDigits` ASCII digits, or null.
function digits(s: string, maxDigits: number, m: StepMeter): number | null {
  if (s.length === 0 || s.length > maxDigits) return null;
  let n = 0;
  for (let i = 0; i < s.length; i++) {
    m.tick();
    const c = s.charCodeAt(i) - 48;
    if (c < 0 || c > 9) return null;
    n = n * 10 + c;
  }
  return n;
}

// ---- cron ----

interface CronField {
  min: number;
  max: number;
  names?: readonly string[];
  nameBase?: number;
}

const MONTH_NAMES = ["jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"] as const;
const DAY_NAMES = ["sun", "mon", "tue", "wed", "thu", "fri", "sat"] as const;

const CRON_FIELDS: readonly CronField[] = [
  { min: 0, max: 59 },
  { min: 0, max: 23 },
  { min: 1, max: 31 },
  { min: 1, max: 12, names: MONTH_NAMES, nameBase: 1 },
  { min: 0, max: 7, names: DAY_NAMES, nameBase: 0 },
];

function cronValue(s: string, f: CronField, m: StepMeter): number | null {
  if (f.names && s.length === 3) {
    m.tick(3);
    const i = f.names.indexOf(s.toLowerCase() as never);
    if (i >= 0) return i + (f.nameBase ?? 0);
  }
  const n = digits(s, 2, m);
  return n !== null && n >= f.min && n <= f.max ? n : null;
}

function cronItemValid(item: string, f: CronField, m: StepMeter): boolean {
  const parts = splitOn(item, "/", m);
  if (parts.length > 2) return false;
  const [base = "", step] = parts;
  if (step !== undefined) {
    const n = digits(step, 4, m);
    if (n === null || n < 1) return false;
  }
  if (base === "*") return true;
  const bounds = splitOn(base, "-", m);
  if (bounds.length === 1) return cronValue(base, f, m) !== null;
  if (bounds.length !== 2) return false;
  const a = cronValue(bounds[0] as string, f, m);
  const b = cronValue(bounds[1] as string, f, m);
  return a !== null && b !== null && b >= a;
}

function cronFields(text: unknown, m: StepMeter): string[] | null {
  if (typeof text !== "string" || text.length > CRON_MAX_LENGTH) return null;
  const fields = splitWhitespace(text, m);
  if (fields.length !== 5) return null;
  for (let i = 0; i < 5; i++) {
    const items = splitOn(fields[i] as string, ",", m);
    for (const item of items) {
      m.tick();
      if (item === "" || !cronItemValid(item, CRON_FIELDS[i] as CronField, m)) return null;
    }
  }
  return fields;
}

export function isValidCron(text: unknown, meter?: StepMeter): boolean {
  return guarded(meter, false, (m) => cronFields(text, m) !== null);
}

// ---- RRULE ----

const FREQS = new Set(["SECONDLY", "MINUTELY", "HOURLY", "DAILY", "WEEKLY", "MONTHLY", "YEARLY"]);
const WEEKDAYS = new Set(["MO", "TU", "WE", "TH", "FR", "SA", "SU"]);

// [min, max, negatives allowed]
const BY_LISTS: Record<string, [number, number, boolean]> = lookupTable({
  BYSECOND: [0, 60, false],
  BYMINUTE: [0, 59, false],
  BYHOUR: [0, 23, false],
  BYMONTHDAY: [1, 31, true],
  BYYEARDAY: [1, 366, true],
  BYWEEKNO: [1, 53, true],
  BYMONTH: [1, 12, false],
  BYSETPOS: [1, 366, true],
});

function signedIn(s: string, [min, max, signed]: [number, number, boolean], m: StepMeter): boolean {
  let body = s;
  if (signed && (s[0] === "+" || s[0] === "-")) body = s.slice(1);
  const n = digits(body, 3, m);
  return n !== null && n >= min && n <= max;
}

function byDayValid(item: string, m: StepMeter): boolean {
  if (item.length < 2 || item.length > 5) return false;
  m.tick(item.length);
  const code = item.slice(-2);
  if (!WEEKDAYS.has(code)) return false;
  const ordinal = item.slice(0, -2);
  if (ordinal === "") return true;
  return signedIn(ordinal, [1, 53, true], m) && ordinal !== "+" && ordinal !== "-";
}

function untilValid(v: string, m: StepMeter): boolean {
  if (v.length !== 8 && v.length !== 15 && v.length !== 16) return false;
  const date = digits(v.slice(0, 8), 8, m);
  if (date === null) return false;
  const month = Math.floor(date / 100) % 100;
  const day = date % 100;
  if (month < 1 || month > 12 || day < 1 || day > 31) return false;
  if (v.length === 8) return true;
  if (v[8] !== "T" || (v.length === 16 && v[15] !== "Z")) return false;
  const time = digits(v.slice(9, 15), 6, m);
  if (time === null) return false;
  return Math.floor(time / 10000) <= 23 && Math.floor(time / 100) % 100 <= 59 && time % 100 <= 60;
}

function rrulePartValid(name: string, value: string, m: StepMeter): boolean {
  switch (name) {
    case "FREQ":
      return FREQS.has(value);
    case "INTERVAL":
    case "COUNT": {
      const n = digits(value, 6, m);
      return n !== null && n >= 1;
    }
    case "UNTIL":
      return untilValid(value, m);
    case "WKST":
      return WEEKDAYS.has(value);
    case "BYDAY":
      return splitOn(value, ",", m).every((item) => byDayValid(item, m));
    default: {
      const range = BY_LISTS[name];
      if (!range) return false;
      return splitOn(value, ",", m).every((item) => signedIn(item, range, m));
    }
  }
}

function rruleParts(text: unknown, m: StepMeter): Map<string, string> | null {
  if (typeof text !== "string" || text.length > RRULE_MAX_LENGTH) return null;
  m.tick(text.length);
  let rule = text.trim().toUpperCase();
  if (rule.startsWith("RRULE:")) rule = rule.slice(6);
  const parts = new Map<string, string>();
  for (const part of splitOn(rule, ";", m)) {
    const eq = splitOn(part, "=", m);
    if (eq.length !== 2) return null;
    const [name = "", value = ""] = eq;
    if (name === "" || value === "" || parts.has(name)) return null;
    if (!rrulePartValid(name, value, m)) return null;
    parts.set(name, value);
  }
  if (!parts.has("FREQ")) return null;
  if (parts.has("COUNT") && parts.has("UNTIL")) return null;
  return parts;
}

export function isValidRrule(text: unknown, meter?: StepMeter): boolean {
  return guarded(meter, false, (m) => rruleParts(text, m) !== null);
}

// ---- descriptions ----

const DAY_TITLES = ["Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"];

export function clockText(hour: number, minute: number): string {
  const suffix = hour < 12 ? "am" : "pm";
  const h = hour % 12 === 0 ? 12 : hour % 12;
  return minute === 0 ? `${h} ${suffix}` : `${h}:${String(minute).padStart(2, "0")} ${suffix}`;
}

export function everyText(minutes: unknown): string {
  const n = typeof minutes === "number" ? minutes : Number(minutes);
  if (!Number.isInteger(n) || n < 1) return `Every ${String(minutes)} minutes`;
  if (n % 1440 === 0) return n === 1440 ? "Every day" : `Every ${n / 1440} days`;
  if (n % 60 === 0) return n === 60 ? "Every hour" : `Every ${n / 60} hours`;
  return n === 1 ? "Every minute" : `Every ${n} minutes`;
}

// Weekday numbers named by a cron weekday field made of plain values (7 is Sunday), or null.
function weekdayList(field: string, m: StepMeter): number[] | null {
  const out: number[] = [];
  for (const item of splitOn(field, ",", m)) {
    const v = cronValue(item, CRON_FIELDS[4] as CronField, m);
    if (v === null) return null;
    out.push(v % 7);
  }
  return out;
}

function describeCronText(expression: string, m: StepMeter): string {
  const fallback = `Cron ${expression}`;
  const fields = cronFields(expression, m);
  if (!fields) return fallback;
  const [mi = "", h = "", dom = "", mon = "", dow = ""] = fields;
  const minute = digits(mi, 2, m);
  const hour = digits(h, 2, m);
  if (minute !== null && hour !== null && mon === "*") {
    const time = clockText(hour, minute);
    const lower = dow.toLowerCase();
    if (dom === "*") {
      if (dow === "*") return `Every day at ${time}`;
      if (lower === "1-5" || lower === "mon-fri") return `Weekdays at ${time}`;
      const days = weekdayList(lower, m);
      if (days) {
        const set = new Set(days);
        if (set.size === 2 && set.has(0) && set.has(6)) return `Weekends at ${time}`;
        const names = [...set].map((d) => DAY_TITLES[d] as string);
        return `Every ${names.join(", ")} at ${time}`;
      }
    } else if (dow === "*") {
      const day = digits(dom, 2, m);
      if (day !== null) return `Monthly on day ${day} at ${time}`;
    }
  }
  if (h === "*" && dom === "*" && mon === "*" && dow === "*") {
    if (mi.startsWith("*/")) {
      const n = digits(mi.slice(2), 4, m);
      if (n !== null && n >= 1) return everyText(n);
    }
    if (mi === "0") return "Every hour";
  }
  return fallback;
}

export function describeCron(expression: string, meter?: StepMeter): string {
  return guarded(meter, `Cron ${expression}`, (m) => describeCronText(expression, m));
}

export type TriggerLike = { type?: unknown; [k: string]: unknown };

function obj(v: unknown): Record<string, unknown> {
  return isPlainObject(v) ? v : {};
}
const s = (v: unknown) => (typeof v === "string" ? v : v === undefined || v === null ? "" : String(v));

function hostOf(url: string): string {
  try {
    return new URL(url).host || url;
  } catch {
    return url;
  }
}

function offsetText(offsetMin: number): string {
  const abs = Math.abs(offsetMin);
  return abs >= 60 && abs % 60 === 0 ? `${abs / 60} h` : `${abs} min`;
}

// The English line that says when an automation runs.
export function describeTrigger(trigger: TriggerLike | null | undefined, meter?: StepMeter): string {
  const t = obj(trigger);
  switch (t.type) {
    case "at":
      return `Once at ${s(t.at)}`;
    case "every":
      return everyText(t.minutes);
    case "cron":
      return describeCron(s(t.cron), meter);
    case "rrule":
      return `Repeats (${s(t.rrule).replace(/^RRULE:/i, "")})`;
    case "calendar_relative": {
      const offset = typeof t.offsetMin === "number" && Number.isFinite(t.offsetMin) ? t.offsetMin : 0;
      const filter = obj(t.filter);
      const title = s(filter.titleContains).trim();
      const what = title ? `“${title}” events` : filter.externalAttendees === true ? "meetings with outside guests" : "each event";
      return `${offsetText(offset)} ${offset < 0 ? "before" : "after"} ${what}${t.anchor === "end" ? " ends" : ""}`;
    }
    case "calendar_change":
      return `When an event is ${(Array.isArray(t.on) ? t.on.map(s) : [s(t.on)]).join(" or ")}`;
    case "email": {
      const from = s(t.from).trim();
      const subject = s(t.subjectContains).trim();
      return `When an email arrives${from ? ` from ${from}` : ""}${subject ? ` about “${subject}”` : ""}`;
    }
    case "todo":
      return `When a todo is ${s(t.on)}`;
    case "web_change": {
      const host = hostOf(s(t.url));
      if (typeof t.priceBelow === "number") return `When the price at ${host} drops below ${t.priceBelow}`;
      const contains = s(t.contains).trim();
      return contains ? `When ${host} shows “${contains}”` : `When ${host} changes`;
    }
    case "webhook":
      return "When the webhook is called";
    case "connection_event":
      return `When ${s(t.connection)} sends ${s(t.event)}`;
    case "location":
      return `When you ${s(t.on)} ${s(obj(t.place).name)}`;
    case "device":
      return `When a device goes ${s(t.on)}`;
    case "smart":
      return `When ${s(t.condition).trim().replace(/\.$/, "")}`;
    default:
      return "";
  }
}
