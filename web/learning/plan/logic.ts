// A study plan's rules apart from the drawing: items grouped by local day, the calendar text of
// its open sessions, and toggles saved one after another so two quick ones never undo each other.

import { errorMessage } from "../../core/client/errors";
import type { Plan, PlanItem } from "../edu-api";

const pad = (n: number, w = 2) => String(n).padStart(w, "0");

/** The local calendar day of a time as "YYYY-MM-DD"; null when unreadable. */
export function localDay(at: string | null | undefined): string | null {
  if (!at) return null;
  const d = new Date(at);
  if (Number.isNaN(d.getTime())) return null;
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

export interface PlanDay {
  /** "YYYY-MM-DD", or null for the items without a time. */
  day: string | null;
  items: PlanItem[];
}

/** Items by local day in time order; the untimed ones last, in a group of their own. */
export function groupPlanItems(items: readonly PlanItem[]): PlanDay[] {
  const timed = items.filter((i) => localDay(i.at) !== null).sort((a, b) => Date.parse(a.at!) - Date.parse(b.at!));
  const groups: PlanDay[] = [];
  for (const item of timed) {
    const day = localDay(item.at);
    const last = groups.at(-1);
    if (last && last.day === day) last.items.push(item);
    else groups.push({ day, items: [item] });
  }
  const untimed = items.filter((i) => localDay(i.at) === null);
  if (untimed.length) groups.push({ day: null, items: untimed });
  return groups;
}

/** The exam time a date field's value stands for: that day at 09:00 local time; null when cleared. */
export function examAtFromDate(value: string): string | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(value);
  if (!m) return null;
  return new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]), 9, 0, 0).toISOString();
}

// ---- calendar export ----

/** The maker's domain, for event ids that stay unique across calendars. */
export const ICS_DOMAIN = "quarn.ai";

const utcBasic = (ms: number) => {
  const d = new Date(ms);
  return `${d.getUTCFullYear()}${pad(d.getUTCMonth() + 1)}${pad(d.getUTCDate())}T${pad(d.getUTCHours())}${pad(d.getUTCMinutes())}${pad(d.getUTCSeconds())}Z`;
};

/** A text value as iCalendar writes it: backslash, semicolon, comma and line breaks escaped. */
export function icsText(text: string): string {
  return text.replace(/\\/g, "\\\\").replace(/;/g, "\\;").replace(/,/g, "\\,").replace(/\r\n|\r|\n/g, "\\n");
}

/** The plan's open, timed sessions as iCalendar text; every line ends with CR LF. */
export function planToIcs(plan: Pick<Plan, "id" | "title" | "items">, now: number = Date.now()): string {
  const lines = ["BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//Quarn AI//Study plan//EN", "CALSCALE:GREGORIAN"];
  for (const item of plan.items) {
    const start = item.at ? Date.parse(item.at) : NaN;
    if (item.done || Number.isNaN(start)) continue;
    const minutes = typeof item.minutes === "number" && Number.isFinite(item.minutes) && item.minutes > 0 ? item.minutes : 0;
    lines.push(
      "BEGIN:VEVENT",
      `UID:${icsText(`${plan.id}-${item.id}@${ICS_DOMAIN}`)}`,
      `DTSTAMP:${utcBasic(now)}`,
      `DTSTART:${utcBasic(start)}`,
      `DTEND:${utcBasic(start + minutes * 60_000)}`,
      `SUMMARY:${icsText("Study: " + item.title)}`,
      `DESCRIPTION:${icsText(`${plan.title} · ${minutes} min with Quarn AI`)}`,
      "END:VEVENT",
    );
  }
  lines.push("END:VCALENDAR");
  return lines.map((l) => l + "\r\n").join("");
}

// ---- toggles ----

export interface PlanSaver {
  updatePlan(id: string, patch: { items: PlanItem[] }): Promise<Pick<Plan, "items">>;
}

interface Toggle {
  itemId: string;
  done: boolean;
}

const apply = (items: readonly PlanItem[], toggles: readonly Toggle[]) =>
  items.map((item) => {
    const last = toggles.findLast((t) => t.itemId === item.id);
    return last ? { ...item, done: last.done } : item;
  });

/**
 * The plan's item list with toggles in flight. Each save sends the whole list as the saves
 * before it left it plus its own toggle; a failed save takes back only its own toggle.
 */
export class PlanToggles {
  private saved: PlanItem[];
  private pending: Toggle[] = [];
  private chain: Promise<void> = Promise.resolve();
  private readonly listeners = new Set<() => void>();
  private shown: PlanItem[];

  private onError: (message: string) => void = () => {};
  private onSaved: (items: PlanItem[]) => void = () => {};

  constructor(
    private readonly api: PlanSaver,
    private readonly planId: string,
    items: PlanItem[],
  ) {
    this.saved = items;
    this.shown = items;
  }

  /** Who hears of a failed save's text and of the list the service kept after each save. */
  tell(to: { error?: (message: string) => void; saved?: (items: PlanItem[]) => void }): void {
    if (to.error) this.onError = to.error;
    if (to.saved) this.onSaved = to.saved;
  }

  subscribe = (l: () => void) => {
    this.listeners.add(l);
    return () => this.listeners.delete(l);
  };

  /** The items as shown: saved ones with the toggles in flight applied. */
  items = (): PlanItem[] => this.shown;

  private emit(): void {
    this.shown = apply(this.saved, this.pending);
    this.listeners.forEach((l) => l());
  }

  /** Takes the service's list when nothing is in flight (a reload, another window's save). */
  reset(items: PlanItem[]): void {
    this.saved = items;
    this.emit();
  }

  toggle(itemId: string, done: boolean): Promise<void> {
    const toggle: Toggle = { itemId, done };
    this.pending.push(toggle);
    this.emit();
    this.chain = this.chain.then(async () => {
      const list = apply(this.saved, [toggle]);
      try {
        const answer = await this.api.updatePlan(this.planId, { items: list });
        this.saved = Array.isArray(answer?.items) ? answer.items : list;
        this.onSaved(this.saved);
      } catch (err) {
        this.onError(errorMessage(err));
      }
      this.pending = this.pending.filter((t) => t !== toggle);
      this.emit();
    });
    return this.chain;
  }

  /** Resolves once every save asked for so far has settled. */
  settled(): Promise<void> {
    return this.chain;
  }
}
