// Tabs of the live browser view: which stay, in what order, which one is in focus, and when the
// panel shows.

export const BROWSER_POLL_MS = 4_000;

/** Window event: the agent handed one of its browser tabs to the user. */
export const BROWSER_HANDOFF = "quarn:browser-handoff";

export interface BrowserTab {
  id: string;
  active?: boolean;
  closed?: boolean;
  busy?: boolean;
  loading?: boolean;
  /** The agent handed the tab to the user. */
  handoff?: { at: number | string } | null;
  lastActivityAt?: number | null;
  [key: string]: unknown;
}

const activity = (t: BrowserTab) => (typeof t.lastActivityAt === "number" ? t.lastActivityAt : Number.NEGATIVE_INFINITY);
const hasHandoff = (t: BrowserTab) => t.handoff != null;

/** The new view's tabs; tabs it no longer lists stay, marked closed. */
export function closeMissingTabs<T extends BrowserTab>(old: readonly T[], next: readonly T[]): T[] {
  const ids = new Set(next.map((t) => t.id));
  const gone = old
    .filter((t) => !ids.has(t.id))
    .map((t) => ({ ...t, closed: true, busy: false, loading: false, handoff: null, active: false }));
  return [...next, ...gone];
}

/** Tabs the user did not dismiss: handed-over ones first, then by last activity, oldest first. */
export function orderedBrowserTabs<T extends BrowserTab>(tabs: readonly T[], dismissed: ReadonlySet<string> | readonly string[] = []): T[] {
  const hidden = dismissed instanceof Set ? dismissed : new Set(dismissed as readonly string[]);
  return tabs
    .filter((t) => !hidden.has(t.id))
    .sort((a, b) => Number(hasHandoff(b)) - Number(hasHandoff(a)) || activity(a) - activity(b));
}

/** The key a seen hand-over is remembered by. */
export const handoffKey = (t: BrowserTab) => `${t.id}@${String(t.handoff?.at)}`;

/** Tabs whose hand-over (tab and time) was not seen yet; `seen` holds the keys of those seen. */
export function newHandoffTabs<T extends BrowserTab>(tabs: readonly T[], seen: ReadonlySet<string>): T[] {
  return tabs.filter((t) => hasHandoff(t) && !seen.has(handoffKey(t)));
}

const mostRecent = <T extends BrowserTab>(tabs: readonly T[]): T | null =>
  tabs.reduce<T | null>((best, t) => (best === null || activity(t) > activity(best) ? t : best), null);

/** The tab in focus: the requested one, else a handed-over one, else the active open one, else the most recently active. */
export function pickFocusTab<T extends BrowserTab>(tabs: readonly T[], requested?: string | null): T | null {
  return (
    (requested ? tabs.find((t) => t.id === requested) : undefined) ??
    tabs.find(hasHandoff) ??
    tabs.find((t) => t.active && !t.closed) ??
    mostRecent(tabs)
  );
}

/** The focused tab and, in split view, the most recently active other one. */
export function visibleTabs<T extends BrowserTab>(tabs: readonly T[], focus: T | null, split: boolean): T[] {
  if (!focus) return [];
  if (!split) return [focus];
  const other = mostRecent(tabs.filter((t) => t.id !== focus.id));
  return other ? [focus, other] : [focus];
}

/** How the browser section shows its tabs: the focused one, two side by side, or all of them at once. */
export type BrowserLayout = "single" | "split" | "whole";

/**
 * The tabs whose pictures the stream sends: every open tab when the whole panel shows them; else,
 * while the section can be seen, the focused tab (and in split view the most recent other one);
 * otherwise none.
 */
export function watchedTabs<T extends BrowserTab>(open: readonly T[], focus: T | null, layout: BrowserLayout, seen: boolean): T[] {
  if (layout === "whole") return [...open];
  return seen ? visibleTabs(open, focus, layout === "split") : [];
}

export type BrowserPanelMode = "open" | "closed" | "auto";

/** Whether the browser panel shows: never when closed, always when open, else with tabs or a browser starting. */
export function showBrowserPanel(mode: BrowserPanelMode | string, count: number, starting: boolean): boolean {
  if (mode === "closed") return false;
  if (mode === "open") return true;
  return count > 0 || starting;
}
