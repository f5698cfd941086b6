// The tray's next meeting: the main window asks the service for the next day's events and tells
// the desktop the one that comes next (its time and title, and its join link), only when that
// changes. It is kept apart from the time store: it runs from the window's boot, before and
// after any time page, and must stay small.

import { joinLink } from "./links";
import { CALENDAR_CHANGED_EVENT } from "./signal";

export const TRAY_REFRESH_MS = 300_000;
export const TRAY_WINDOW_MS = 86_400_000;
export const TRAY_TITLE_MAX = 80;

export interface TrayClient {
  readonly signedIn: boolean;
  time: { events(query: { from: string; to: string }): Promise<{ events: unknown[] }> };
  /** Every sign-in and sign-out; answers an unsubscribe. */
  watchAuth(fn: (signedIn: boolean) => void): () => void;
}

export interface TrayNextOptions {
  client: () => Promise<TrayClient>;
  /** The desktop's `set_tray_next`. */
  setNext: (title: string | null, url: string | null) => Promise<unknown>;
  /** The title of an event without one. */
  untitled: () => string;
  now?: () => number;
  /** The start time as the tray shows it. */
  time?: (ms: number) => string;
}

type Meeting = { title?: unknown; start?: unknown; end?: unknown; allDay?: unknown; status?: unknown; myResponse?: unknown; conferenceUrl?: unknown };

const formatters = new Map<string, Intl.DateTimeFormat>();
/** The default locale's hour and two-digit minute. */
export function shortTime(ms: number, locale?: string): string {
  const key = locale ?? "";
  let f = formatters.get(key);
  if (!f) formatters.set(key, (f = new Intl.DateTimeFormat(locale, { hour: "numeric", minute: "2-digit" })));
  return f.format(ms);
}

/** The timed, not cancelled, not declined event that ends after now and starts first (the first listed wins a tie). */
export function nextMeeting(events: readonly unknown[], now: number): Meeting | null {
  let best: Meeting | null = null;
  let bestStart = Infinity;
  for (const e of events) {
    if (typeof e !== "object" || e === null) continue;
    const m = e as Meeting;
    if (m.allDay || m.status === "cancelled" || m.myResponse === "declined") continue;
    const start = typeof m.start === "string" ? Date.parse(m.start) : Number.NaN;
    if (!Number.isFinite(start)) continue;
    const endRaw = typeof m.end === "string" ? Date.parse(m.end) : Number.NaN;
    const end = Number.isFinite(endRaw) ? endRaw : start;
    if (end > now && start < bestStart) {
      best = m;
      bestStart = start;
    }
  }
  return best;
}

/** A title as a menu label: without direction marks or control characters, on one line. */
export function plainTitle(text: string): string {
  return text
    .replace(/[\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/g, "")
    .replace(/[\p{Cc}\u2028\u2029]+/gu, " ")
    .replace(/\s{2,}/g, " ")
    .trim();
}

/** What the tray shows of a meeting: "time title", at most 80 characters, and its join link (a known meeting host's only). */
export function trayEntry(m: Meeting, untitled: string, time: (ms: number) => string): { title: string; url: string | null } {
  const cleaned = typeof m.title === "string" ? plainTitle(m.title) : "";
  const title = cleaned || untitled;
  const text = Array.from(`${time(Date.parse(String(m.start)))} ${title}`).slice(0, TRAY_TITLE_MAX).join("");
  return { title: text, url: joinLink(m.conferenceUrl) };
}

/**
 * Refreshes now, every five minutes, when the window gains focus, when the calendar changes and
 * when the user signs in or out. Answers the stop.
 */
export function startTrayNext({ client, setNext, untitled, now = Date.now, time = (ms) => shortTime(ms) }: TrayNextOptions): () => void {
  let stopped = false;
  let sent: string | null = null;
  let running = false;
  let again = false;
  let unwatch = () => {};

  const refresh = async (): Promise<void> => {
    if (stopped) return;
    if (running) {
      again = true;
      return;
    }
    running = true;
    try {
      const c = await client();
      let entry: { title: string | null; url: string | null } = { title: null, url: null };
      if (c.signedIn) {
        const at = now();
        const answer = await c.time.events({ from: new Date(at).toISOString(), to: new Date(at + TRAY_WINDOW_MS).toISOString() });
        const next = nextMeeting(answer.events, at);
        if (next) entry = trayEntry(next, untitled(), time);
      }
      const key = `${entry.title ?? ""}\0${entry.url ?? ""}`;
      if (key !== sent && !stopped) {
        await setNext(entry.title, entry.url);
        sent = key;
      }
    } catch {
      // A failed read or call is tried again at the next refresh.
    } finally {
      running = false;
      if (again) {
        again = false;
        void refresh();
      }
    }
  };

  const onRefresh = () => void refresh();
  void client().then(
    (c) => {
      if (!stopped) unwatch = c.watchAuth(onRefresh);
    },
    () => {},
  );
  const timer = setInterval(onRefresh, TRAY_REFRESH_MS);
  window.addEventListener("focus", onRefresh);
  window.addEventListener(CALENDAR_CHANGED_EVENT, onRefresh);
  onRefresh();
  return () => {
    stopped = true;
    clearInterval(timer);
    window.removeEventListener("focus", onRefresh);
    window.removeEventListener(CALENDAR_CHANGED_EVENT, onRefresh);
    unwatch();
  };
}
