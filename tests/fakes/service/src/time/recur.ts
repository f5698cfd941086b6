// Repeating events: the starts of a master event's occurrences that meet a range. The rules
// understood are the common ones calendars write: RRULE with FREQ (DAILY, WEEKLY, MONTHLY,
// YEARLY), INTERVAL, COUNT, UNTIL and, weekly, BYDAY; EXDATE and RDATE lines. The rule steps
// through the wall clock of the event's own time zone (a weekly Monday 20:00 in New York stays
// Monday 20:00 there, across daylight saving); times on the lines are absolute.

const DAY_MS = 86_400_000;
const WEEKDAYS = ["SU", "MO", "TU", "WE", "TH", "FR", "SA"];
/** However far a range lies, expansion stops after this many steps. */
const MAX_STEPS = 20_000;

export interface Rule {
  freq: "DAILY" | "WEEKLY" | "MONTHLY" | "YEARLY";
  interval: number;
  count: number | null;
  until: number | null;
  byDay: number[];
}

/** "20260105T090000Z", "20260105" or an ISO time, in milliseconds; NaN otherwise. */
export function parseRuleTime(text: string): number {
  const basic = /^(\d{4})(\d{2})(\d{2})(?:T(\d{2})(\d{2})(\d{2})Z?)?$/.exec(text.trim());
  if (basic) {
    const [, y, m, d, hh = "0", mm = "0", ss = "0"] = basic;
    return Date.UTC(Number(y), Number(m) - 1, Number(d), Number(hh), Number(mm), Number(ss));
  }
  return Date.parse(text);
}

export function parseRule(lines: readonly string[]): Rule | null {
  const line = lines.find((l) => l.toUpperCase().startsWith("RRULE:"));
  if (!line) return null;
  const parts = new Map(
    line
      .slice(6)
      .split(";")
      .map((p) => p.split("=") as [string, string])
      .map(([k, v]) => [k.toUpperCase(), v ?? ""]),
  );
  const freq = parts.get("FREQ")?.toUpperCase();
  if (freq !== "DAILY" && freq !== "WEEKLY" && freq !== "MONTHLY" && freq !== "YEARLY") return null;
  const interval = Math.max(1, Number(parts.get("INTERVAL") ?? 1) || 1);
  const count = parts.has("COUNT") ? Math.max(0, Number(parts.get("COUNT")) || 0) : null;
  const untilText = parts.get("UNTIL");
  const until = untilText ? parseRuleTime(untilText) : null;
  const byDay = (parts.get("BYDAY") ?? "")
    .split(",")
    .map((d) => WEEKDAYS.indexOf(d.trim().toUpperCase().slice(-2)))
    .filter((d) => d >= 0);
  return { freq, interval, count, until: until !== null && Number.isFinite(until) ? until : null, byDay };
}

/** The times listed on EXDATE or RDATE lines. */
export function listedTimes(lines: readonly string[], name: "EXDATE" | "RDATE"): number[] {
  const out: number[] = [];
  for (const l of lines) {
    const at = l.indexOf(":");
    if (at < 0 || !l.slice(0, at).toUpperCase().startsWith(name)) continue;
    for (const t of l.slice(at + 1).split(",")) {
      const ms = parseRuleTime(t);
      if (Number.isFinite(ms)) out.push(ms);
    }
  }
  return out;
}

function addMonths(ms: number, months: number): number | null {
  const d = new Date(ms);
  const day = d.getUTCDate();
  const next = new Date(Date.UTC(d.getUTCFullYear(), d.getUTCMonth() + months, 1, d.getUTCHours(), d.getUTCMinutes(), d.getUTCSeconds()));
  const last = new Date(Date.UTC(next.getUTCFullYear(), next.getUTCMonth() + 1, 0)).getUTCDate();
  // A month without that day has no occurrence.
  if (day > last) return null;
  next.setUTCDate(day);
  return next.getTime();
}

/** The rule's starts in order, from the first, without end (the caller stops). */
function* ruleStarts(first: number, rule: Rule): Generator<number> {
  if (rule.freq === "WEEKLY" && rule.byDay.length) {
    const weekStart = first - new Date(first).getUTCDay() * DAY_MS;
    for (let week = 0; ; week += rule.interval) {
      for (const wd of [...rule.byDay].sort((a, b) => a - b)) {
        const at = weekStart + (week * 7 + wd) * DAY_MS;
        if (at >= first) yield at;
      }
    }
  }
  for (let n = 0; ; n += rule.interval) {
    if (rule.freq === "DAILY") yield first + n * DAY_MS;
    else if (rule.freq === "WEEKLY") yield first + n * 7 * DAY_MS;
    else {
      const at = addMonths(first, rule.freq === "MONTHLY" ? n : n * 12);
      if (at !== null) yield at;
    }
  }
}

const zoneParts = new Map<string, Intl.DateTimeFormat>();

/** A formatter of wall-clock parts in `tz`; null for a zone that is not one. */
function partsIn(tz: string): Intl.DateTimeFormat | null {
  let f = zoneParts.get(tz);
  if (!f) {
    try {
      f = new Intl.DateTimeFormat("en-US", { timeZone: tz, hourCycle: "h23", year: "numeric", month: "numeric", day: "numeric", hour: "numeric", minute: "numeric", second: "numeric" });
    } catch {
      return null;
    }
    zoneParts.set(tz, f);
  }
  return f;
}

/** The wall clock of `tz` at `ms`, written as if it were UTC. */
function wallOf(ms: number, f: Intl.DateTimeFormat): number {
  const p: Record<string, number> = {};
  for (const { type, value } of f.formatToParts(ms)) p[type] = Number(value);
  return Date.UTC(p.year!, p.month! - 1, p.day!, p.hour!, p.minute!, p.second!) + (ms % 1_000);
}

/** The time at which the wall clock of `tz` reads `wall` (in a gap, just after it; when read twice, the first). */
function realOf(wall: number, f: Intl.DateTimeFormat): number {
  const offset = (ms: number) => wallOf(ms, f) - ms;
  const a = wall - offset(wall);
  const b = wall - offset(a);
  const reads = [a, b].filter((x) => wallOf(x, f) === wall);
  return reads.length ? Math.min(...reads) : Math.max(a, b);
}

/**
 * The starts of the occurrences that meet [from, to), for a master starting at `first` and
 * lasting `durationMs`, repeating on the wall clock of `tz` (UTC without one); an event without
 * a rule is its one start.
 */
export function occurrenceStarts(first: number, durationMs: number, lines: readonly string[], from: number, to: number, tz?: string | null): number[] {
  const meets = (at: number) => at < to && (at + durationMs > from || (durationMs === 0 && at >= from));
  const zone = tz ? partsIn(tz) : null;
  if (zone) {
    // The rule steps on wall-clock times (its UNTIL, an absolute time, is checked after); each
    // start is turned back into a real one.
    const stepping = lines.filter((l) => /^RRULE:/i.test(l)).map((l) => l.replace(/;?UNTIL=[^;]*/i, ""));
    const until = parseRule(lines)?.until ?? null;
    const excluded = new Set(listedTimes(lines, "EXDATE"));
    const found = new Set<number>();
    for (const wall of occurrenceStarts(wallOf(first, zone), durationMs, stepping, wallOf(from, zone) - DAY_MS, wallOf(to, zone) + DAY_MS)) {
      const at = realOf(wall, zone);
      if (until !== null && at > until) break;
      if (!excluded.has(at) && meets(at)) found.add(at);
    }
    for (const at of listedTimes(lines, "RDATE")) if (!excluded.has(at) && meets(at)) found.add(at);
    return [...found].sort((a, b) => a - b);
  }
  const rule = parseRule(lines);
  const excluded = new Set(listedTimes(lines, "EXDATE"));
  const found = new Set<number>();
  if (!rule) {
    if (meets(first)) found.add(first);
  } else {
    let made = 0;
    let steps = 0;
    for (const at of ruleStarts(first, rule)) {
      if (++steps > MAX_STEPS || at >= to) break;
      if (rule.until !== null && at > rule.until) break;
      if (rule.count !== null && made >= rule.count) break;
      made++;
      if (!excluded.has(at) && meets(at)) found.add(at);
    }
  }
  for (const at of listedTimes(lines, "RDATE")) if (!excluded.has(at) && meets(at)) found.add(at);
  return [...found].sort((a, b) => a - b);
}
