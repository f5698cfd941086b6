// Time, duration and size texts.

import TIME from "../locales/en/app/lib.time.json";
import { clientText } from "./client/errors";

type TimeKey = keyof typeof TIME;
const timeText = (key: TimeKey, params?: Record<string, unknown>) => clientText(`time.${key}`, TIME[key], params);

const SECONDS_BELOW = 1_000_000_000_000;
const MINUTE = 60;
const HOUR = 3_600;
const DAY = 86_400;

/** Milliseconds since the epoch from seconds, milliseconds, an ISO text or a date; null when unreadable. */
export function toMillis(time: unknown): number | null {
  if (time instanceof Date) return Number.isNaN(time.getTime()) ? null : time.getTime();
  if (typeof time === "number") {
    if (!Number.isFinite(time)) return null;
    return Math.abs(time) < SECONDS_BELOW ? time * 1000 : time;
  }
  if (typeof time === "string") {
    const ms = Date.parse(time.trim());
    return Number.isNaN(ms) ? null : ms;
  }
  return null;
}

/** How long ago (or how soon) a time is, in words: "just now", "5 min ago", "in 2 h", or a date. */
export function relativeTime(time: unknown, now: number = Date.now()): string {
  if (time === null || time === undefined || time === "") return timeText("never");
  const ms = toMillis(time);
  if (ms === null) return timeText("unknown");
  const seconds = (now - ms) / 1000;
  if (seconds < 0) {
    const ahead = -seconds;
    if (ahead < MINUTE) return timeText("inAFewSeconds");
    if (ahead < HOUR) return timeText("inMinutes", { n: Math.floor(ahead / MINUTE) });
    if (ahead < DAY) return timeText("inHours", { n: Math.floor(ahead / HOUR) });
    return timeText("inDays", { n: Math.floor(ahead / DAY) });
  }
  if (seconds < 45) return timeText("justNow");
  if (seconds < HOUR) return timeText("minutesAgo", { n: Math.max(1, Math.floor(seconds / MINUTE)) });
  if (seconds < DAY) return timeText("hoursAgo", { n: Math.floor(seconds / HOUR) });
  if (seconds < 7 * DAY) return timeText("daysAgo", { n: Math.floor(seconds / DAY) });
  return timeText("date", { when: new Date(ms) });
}

const usable = (n: number | null | undefined): n is number => typeof n === "number" && Number.isFinite(n) && n >= 0;

/** "0.4s", "12s" or "3m 05s"; empty for no, negative or endless durations. */
export function formatDuration(ms: number | null | undefined): string {
  if (!usable(ms)) return "";
  if (ms < 1_000) return `${Math.max(0.1, Math.round(ms / 100) / 10).toFixed(1)}s`;
  if (ms < 60_000) return `${Math.floor(ms / 1_000)}s`;
  const total = Math.floor(ms / 1_000);
  return `${Math.floor(total / 60)}m ${String(total % 60).padStart(2, "0")}s`;
}

const UNITS = ["KB", "MB", "GB", "TB"] as const;

/** "1023 B", "1.5 KB", "10 KB", "2.3 GB"; empty for no, negative or endless sizes. */
export function formatBytes(n: number | null | undefined): string {
  if (!usable(n)) return "";
  if (n < 1_024) return `${n} B`;
  let value = n / 1_024;
  let unit = 0;
  for (;;) {
    const shown = value < 10 ? Math.round(value * 10) / 10 : Math.round(value);
    // 1023.7 KB would round to "1024 KB": shown in the next unit instead.
    if (shown >= 1_024 && unit < UNITS.length - 1) {
      value /= 1_024;
      unit++;
      continue;
    }
    return `${shown} ${UNITS[unit]}`;
  }
}
