// When a schedule fires next, as the page previews it: "at" and "every" by arithmetic, "cron" by
// walking the calendar in the browser's local time. Other trigger types are the service's to
// evaluate. Every search is bounded: a field that can never match ends it at once, and it never
// looks further than 400 days ahead.

const MINUTE_MS = 60_000;
const SEARCH_DAYS = 400;

const MONTH_NAMES = ["jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"];
const DAY_NAMES = ["sun", "mon", "tue", "wed", "thu", "fri", "sat"];

interface FieldSpec {
  min: number;
  max: number;
  names?: readonly string[];
  /** The value of the first name. */
  nameBase?: number;
}

const FIELDS: readonly FieldSpec[] = [
  { min: 0, max: 59 },
  { min: 0, max: 23 },
  { min: 1, max: 31 },
  { min: 1, max: 12, names: MONTH_NAMES, nameBase: 1 },
  // 7 is Sunday again; folded onto 0 when the set is made.
  { min: 0, max: 7, names: DAY_NAMES, nameBase: 0 },
];

/** A number of the field, or one of its names; null when it is neither or out of its bounds. */
function valueOf(text: string, f: FieldSpec): number | null {
  if (f.names && /^[a-z]{3}$/i.test(text)) {
    const at = f.names.indexOf(text.toLowerCase());
    return at < 0 ? null : at + (f.nameBase ?? 0);
  }
  if (!/^\d{1,9}$/.test(text)) return null;
  const n = Number(text);
  return n >= f.min && n <= f.max ? n : null;
}

/**
 * The values one comma part names, added to `into`; a part that does not fit adds nothing.
 * The walk covers at most the field's own bounds, whatever the text says.
 */
function addPart(part: string, f: FieldSpec, into: Set<number>): void {
  const m = /^(\*|[a-z0-9]+)(?:-([a-z0-9]*))?(?:\/(\d+))?$/i.exec(part);
  if (!m) return;
  const [, startText = "", endText, stepText] = m;
  const step = stepText === undefined ? 1 : Number(stepText);
  if (!Number.isInteger(step) || step < 1) return;
  const start = startText === "*" ? f.min : valueOf(startText, f);
  if (start === null) return;
  let end: number | null;
  if (endText !== undefined) end = valueOf(endText, f);
  else end = startText === "*" || stepText !== undefined ? f.max : start;
  if (end === null || end < start) return;
  for (let v = start; v <= end; v += step) into.add(v);
}

interface CronSet {
  values: Set<number>;
  /** False for "*": the day fields then leave the choice to the other. */
  restricted: boolean;
}

function fieldSet(text: string, f: FieldSpec): CronSet {
  if (text === "*") {
    const all = new Set<number>();
    for (let v = f.min; v <= f.max; v++) all.add(v);
    return { values: all, restricted: false };
  }
  const values = new Set<number>();
  for (const part of text.split(",")) addPart(part, f, values);
  return { values, restricted: true };
}

export interface CronMatcher {
  minute: Set<number>;
  hour: Set<number>;
  dayOfMonth: CronSet;
  month: Set<number>;
  dayOfWeek: CronSet;
}

/** The five fields as sets of values; null when the text is not five fields. */
export function parseCron(text: string): CronMatcher | null {
  const fields = text.trim().split(/\s+/);
  if (fields.length !== 5 || fields.some((f) => f === "")) return null;
  const sets = fields.map((f, i) => fieldSet(f, FIELDS[i] as FieldSpec));
  const dow = sets[4] as CronSet;
  if (dow.values.delete(7)) dow.values.add(0);
  return { minute: sets[0]!.values, hour: sets[1]!.values, dayOfMonth: sets[2]!, month: sets[3]!.values, dayOfWeek: dow };
}

/** A calendar day and time of some zone's wall clock. */
interface Wall {
  month: number;
  date: number;
  weekday: number;
  hour: number;
  minute: number;
}

/** How times read on a wall clock: the browser's own, or a named zone's. */
interface Clock {
  wall(t: number): Wall;
  /** The first instant of the day after the one `t` falls on. */
  nextDay(t: number): number;
}

const LOCAL: Clock = {
  wall(t) {
    const d = new Date(t);
    return { month: d.getMonth() + 1, date: d.getDate(), weekday: d.getDay(), hour: d.getHours(), minute: d.getMinutes() };
  },
  nextDay(t) {
    const d = new Date(t);
    return new Date(d.getFullYear(), d.getMonth(), d.getDate() + 1, 0, 0, 0, 0).getTime();
  },
};

const WEEKDAYS = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"];
const zoneClocks = new Map<string, Clock>();

/** The wall clock of a named zone (the service's, or a test's fixed zone). */
function zoneClock(timeZone: string): Clock {
  const known = zoneClocks.get(timeZone);
  if (known) return known;
  const format = new Intl.DateTimeFormat("en-US", { timeZone, hourCycle: "h23", year: "numeric", month: "numeric", day: "numeric", hour: "numeric", minute: "numeric", weekday: "short" });
  const parts = (t: number) => {
    const out: Record<string, string> = {};
    for (const p of format.formatToParts(t)) out[p.type] = p.value;
    return { year: Number(out.year), month: Number(out.month), date: Number(out.day), hour: Number(out.hour) % 24, minute: Number(out.minute), weekday: WEEKDAYS.indexOf(out.weekday ?? "") };
  };
  // How far the zone's wall clock is ahead of UTC at `t`.
  const offset = (t: number) => {
    const p = parts(t);
    return Date.UTC(p.year, p.month - 1, p.date, p.hour, p.minute) - Math.floor(t / MINUTE_MS) * MINUTE_MS;
  };
  const clock: Clock = {
    wall: parts,
    nextDay(t) {
      const p = parts(t);
      const midnight = Date.UTC(p.year, p.month - 1, p.date + 1);
      let guess = midnight - offset(midnight);
      guess = midnight - offset(guess);
      return guess;
    },
  };
  zoneClocks.set(timeZone, clock);
  return clock;
}

function dayMatches(c: CronMatcher, w: Wall): boolean {
  const dom = c.dayOfMonth.values.has(w.date);
  const dow = c.dayOfWeek.values.has(w.weekday);
  if (c.dayOfMonth.restricted && c.dayOfWeek.restricted) return dom || dow;
  return dom && dow;
}

/**
 * The first `count` times after `now` the cron text names, on the browser's wall clock or, when
 * given, a named zone's.
 */
export function cronOccurrences(text: string, now: number, count: number, timeZone?: string): number[] {
  const c = parseCron(text);
  const out: number[] = [];
  if (!c || count <= 0) return out;
  // A field that names nothing can never match.
  if (!c.minute.size || !c.hour.size || !c.month.size || (!c.dayOfMonth.values.size && !c.dayOfWeek.values.size)) return out;
  const clock = timeZone ? zoneClock(timeZone) : LOCAL;
  const minutes = [...c.minute].sort((a, b) => a - b);
  let t = Math.floor(now / MINUTE_MS) * MINUTE_MS + MINUTE_MS;
  const stop = now + SEARCH_DAYS * 86_400_000;
  while (out.length < count && t <= stop) {
    const w = clock.wall(t);
    let next: number;
    if (!c.month.has(w.month) || !dayMatches(c, w)) next = clock.nextDay(t);
    else if (!c.hour.has(w.hour)) next = t + (60 - w.minute) * MINUTE_MS;
    else {
      // The next matching minute in this hour, else the next hour.
      const found = minutes.find((m) => m >= w.minute);
      if (found === undefined) next = t + (60 - w.minute) * MINUTE_MS;
      else if (found > w.minute) next = t + (found - w.minute) * MINUTE_MS;
      else {
        out.push(t);
        next = t + MINUTE_MS;
      }
    }
    // Wall-clock steps always move forward; this guards against a zone that would not.
    t = next > t ? next : t + MINUTE_MS;
  }
  return out;
}

export interface ScheduleLike {
  type?: unknown;
  at?: unknown;
  minutes?: unknown;
  startAt?: unknown;
  cron?: unknown;
  [key: string]: unknown;
}

const timeOf = (v: unknown): number | null => {
  if (typeof v !== "string" || v === "") return null;
  const ms = Date.parse(v);
  return Number.isFinite(ms) ? ms : null;
};

/** Whether a schedule trigger cannot be read into times: an "every" out of range, an "at" that is no date. */
export function unreadableSchedule(trigger: ScheduleLike | null | undefined, now: number = Date.now()): boolean {
  if (trigger?.type === "every") return nextOccurrences(trigger, now, 1).length === 0;
  if (trigger?.type === "at") return timeOf(trigger.at) === null;
  return false;
}

/** The next `count` run times of a schedule trigger after `now`; nothing for other types. */
export function nextOccurrences(trigger: ScheduleLike | null | undefined, now: number = Date.now(), count = 5, timeZone?: string): Date[] {
  if (!trigger || count <= 0) return [];
  switch (trigger.type) {
    case "at": {
      const at = timeOf(trigger.at);
      return at !== null && at > now ? [new Date(at)] : [];
    }
    case "every": {
      const minutes = Number(trigger.minutes);
      if (!Number.isFinite(minutes) || minutes <= 0) return [];
      const period = minutes * MINUTE_MS;
      const anchor = timeOf(trigger.startAt) ?? now;
      // The smallest k ≥ 0 with anchor + k·period strictly after now.
      const k = anchor > now ? 0 : Math.floor((now - anchor) / period) + 1;
      const runs = Array.from({ length: count }, (_, i) => new Date(anchor + (k + i) * period));
      // A period past the range of dates gives none at all.
      return runs.every((d) => Number.isFinite(d.getTime())) ? runs : [];
    }
    case "cron":
      return typeof trigger.cron === "string" ? cronOccurrences(trigger.cron, now, count, timeZone).map((t) => new Date(t)) : [];
    default:
      return [];
  }
}
