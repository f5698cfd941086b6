// The work area's formatters, in the locale of the work translator (English by default).

import { toMillis } from "../core/format";
import { kitText, workLocale } from "./i18n";

const MIN = 60_000;
const HOUR = 60 * MIN;
const DAY = 24 * HOUR;

function formatWith(options: Intl.DateTimeFormatOptions, ms: number): string {
  try {
    return new Intl.DateTimeFormat(workLocale(), options).format(ms);
  } catch {
    return new Intl.DateTimeFormat("en-US", options).format(ms);
  }
}

/** How long ago: "just now", "5 min ago", "3 h ago", "yesterday", "4 days ago", else the date. */
export function workRelativeTime(time: unknown, now = Date.now()): string {
  const ms = toMillis(time);
  if (ms === null) return kitText("time.never", "never");
  const ago = now - ms;
  if (ago < 0) return workUntil(ms, now);
  if (ago < 45_000) return kitText("time.justNow", "just now");
  if (ago < HOUR) return kitText("time.minAgo", "{n} min ago", { n: Math.max(1, Math.floor(ago / MIN)) });
  if (ago < DAY) return kitText("time.hoursAgo", "{n} h ago", { n: Math.floor(ago / HOUR) });
  const days = Math.floor(ago / DAY);
  if (days === 1) return kitText("time.yesterday", "yesterday");
  if (days < 30) return kitText("time.daysAgo", "{n, plural, one {# day ago} other {# days ago}}", { n: days });
  return formatWith(days > 300 ? { month: "short", day: "numeric", year: "numeric" } : { month: "short", day: "numeric" }, ms);
}

/** How long until: "now", "in 5 min", "in 3 h", "tomorrow", "in 4 days". */
export function workUntil(time: unknown, now = Date.now()): string {
  const ms = toMillis(time);
  const ahead = ms === null ? 0 : ms - now;
  if (ahead <= 0) return kitText("time.now", "now");
  if (ahead < HOUR) return kitText("time.inMin", "in {n} min", { n: Math.max(1, Math.round(ahead / MIN)) });
  if (ahead < DAY) return kitText("time.inHours", "in {n} h", { n: Math.max(1, Math.round(ahead / HOUR)) });
  const days = Math.max(1, Math.round(ahead / DAY));
  if (days === 1) return kitText("time.tomorrow", "tomorrow");
  return kitText("time.inDays", "{n, plural, one {in # day} other {in # days}}", { n: days });
}

/** Short month and day; "—" when there is no time. */
export function workShortDate(time: unknown): string {
  const ms = toMillis(time);
  return ms === null ? "—" : formatWith({ month: "short", day: "numeric" }, ms);
}

/** Month, day, hour and minute; "—" when there is no time. */
export function workDateTime(time: unknown): string {
  const ms = toMillis(time);
  return ms === null ? "—" : formatWith({ month: "short", day: "numeric", hour: "numeric", minute: "2-digit" }, ms);
}

/** A fraction as a rounded percentage; "—" when there is none. */
export function workPercent(fraction: unknown): string {
  if (typeof fraction !== "number" || !Number.isFinite(fraction)) return "—";
  return new Intl.NumberFormat(workLocale(), { style: "percent", maximumFractionDigits: 0 }).format(fraction);
}

/** An amount in cents: two decimals when `exact` or when there are cents, else none. */
export function workMoney(cents: number, { currency = "USD", exact = false }: { currency?: string; exact?: boolean } = {}): string {
  const value = Number.isFinite(cents) ? cents : 0;
  const digits = exact || value % 100 !== 0 ? 2 : 0;
  const options = { style: "currency", minimumFractionDigits: digits, maximumFractionDigits: digits } as const;
  try {
    return new Intl.NumberFormat(workLocale(), { ...options, currency }).format(value / 100);
  } catch {
    // A currency code the engine does not know.
    return new Intl.NumberFormat(workLocale(), { ...options, currency: "USD" }).format(value / 100);
  }
}
