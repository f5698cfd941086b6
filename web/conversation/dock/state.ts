// The chat's side panel as data: its sections ("panels"), the one in front, whether it is open,
// its width and whether it follows the agent's browser; how that is kept in local storage, and the
// rules that open, close and tidy it. Pure functions, so the rules are tested without a page.

import type { ToolCall } from "../chat-model/types";
import { maskTyped, parseBrowserTool, stepSummary } from "../tools";
import { cut, host } from "../tools/text";

export type PanelKind = "browser" | "activity" | "files" | "notes" | "web" | "tool";
export const PANEL_KINDS: readonly PanelKind[] = ["browser", "activity", "files", "notes", "web", "tool"];

export interface Panel {
  id: string;
  kind: PanelKind;
  /** Empty for the kinds' own titles, which the view translates. */
  title: string;
  pinned: boolean;
  /** The chat the panel belongs to, or null. */
  sessionId: string | null;
  url?: string | null;
  toolCallId?: string | null;
  /** A pinned tool call as it was, with typed secrets masked. */
  snapshot?: ToolCall | null;
}

export interface DockRecord {
  v: 1;
  panels: Panel[];
  activeId: string | null;
  open: boolean;
  width: number;
  follow: boolean;
}

export const DOCK_KEY_PREFIX = "ferolt:workspace:";
export const dockKey = (userId: string) => DOCK_KEY_PREFIX + userId;
export const WIDTH_MIN = 340;
export const WIDTH_MAX = 760;
export const WIDTH_DEFAULT = 440;
/** Windows at least this wide open the panel on their own. */
export const WIDE_DOCK_PX = 1_024;
export const SAVE_DELAY_MS = 250;
export const SNAPSHOT_MAX = 120_000;
export const SNAPSHOT_IMAGE_MAX = 60_000;
export const SNAPSHOT_TEXT_KEEP = 4_000;
export const TOOL_TITLE_MAX = 40;

export const EMPTY_DOCK: DockRecord = { v: 1, panels: [], activeId: null, open: false, width: WIDTH_DEFAULT, follow: true };

/** A width in range; anything that is no finite number is the default. */
export function clampWidth(value: unknown): number {
  if (typeof value !== "number" || !Number.isFinite(value)) return WIDTH_DEFAULT;
  return Math.min(WIDTH_MAX, Math.max(WIDTH_MIN, Math.round(value)));
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const textOr = (v: unknown, fallback: string | null): string | null => (typeof v === "string" ? v : fallback);

function readPanel(v: unknown): Panel | null {
  if (!isObject(v) || typeof v.id !== "string" || !v.id || !PANEL_KINDS.includes(v.kind as PanelKind)) return null;
  const kind = v.kind as PanelKind;
  const pinned = v.pinned === true;
  // Only browser panels and pinned ones outlive a reload; the rest are pinned from here on.
  if (kind !== "browser" && !pinned) return null;
  const panel: Panel = { id: v.id, kind, title: textOr(v.title, "") ?? "", pinned: kind === "browser" ? pinned : true, sessionId: textOr(v.sessionId, null) };
  if (kind === "web") panel.url = textOr(v.url, null);
  if (kind === "tool") {
    panel.toolCallId = textOr(v.toolCallId, null);
    panel.snapshot = isObject(v.snapshot) ? maskSnapshot(v.snapshot as unknown as ToolCall) : null;
  }
  return panel;
}

/** The stored record, with defaults for whatever is unreadable. */
export function readDock(text: string | null): DockRecord {
  let raw: unknown = null;
  try {
    raw = text ? JSON.parse(text) : null;
  } catch {
    raw = null;
  }
  if (!isObject(raw)) return { ...EMPTY_DOCK, panels: [] };
  const seen = new Set<string>();
  const panels: Panel[] = [];
  for (const p of Array.isArray(raw.panels) ? raw.panels : []) {
    const panel = readPanel(p);
    if (!panel || seen.has(panel.id)) continue;
    seen.add(panel.id);
    panels.push(panel);
  }
  const activeId = typeof raw.activeId === "string" && seen.has(raw.activeId) ? raw.activeId : (panels[0]?.id ?? null);
  return {
    v: 1,
    panels,
    activeId,
    open: raw.open === true,
    width: clampWidth(raw.width),
    follow: typeof raw.follow === "boolean" ? raw.follow : true,
  };
}

/** The record as stored: only pinned and browser panels, snapshots masked and cut to size. */
export function writeDock(record: DockRecord): string {
  const panels = record.panels
    .filter((p) => p.pinned || p.kind === "browser")
    .map((p) => (p.snapshot ? { ...p, snapshot: fitSnapshot(maskSnapshot(p.snapshot)) } : p));
  return JSON.stringify({ v: 1, panels, activeId: record.activeId, open: record.open, width: clampWidth(record.width), follow: record.follow });
}

/** Whether the panel opens at start: it was open, the window is wide and some panel is pinned. */
export const openAtStart = (record: DockRecord, windowWidth: number): boolean =>
  record.open && windowWidth >= WIDE_DOCK_PX && record.panels.some((p) => p.pinned);

// ---- tool snapshots -------------------------------------------------------------------------

/** The typed texts of a call that the step descriptions would hide, with their masked forms. */
function typedSecrets(call: ToolCall): [string, string][] {
  const args = call.args ?? null;
  const pairs: [string, string][] = [];
  const add = (raw: unknown, selector: string | null) => {
    if (typeof raw !== "string" || !raw) return;
    const masked = maskTyped(raw, selector);
    if (masked !== raw) pairs.push([raw, masked]);
  };
  const step = parseBrowserTool(call.name, args);
  if (step && step.kind === "type") {
    // The raw argument too: parsing trims it.
    add(step.text, step.selector);
    add(args?.text, step.selector);
  }
  // Typing on the user's computer is masked the same way.
  if (/computer_use$/.test(call.name)) add(args?.text, typeof args?.field === "string" ? args.field : null);
  return pairs;
}

function replaceDeep(value: unknown, swap: (text: string) => string): unknown {
  if (typeof value === "string") return swap(value);
  if (Array.isArray(value)) return value.map((v) => replaceDeep(v, swap));
  if (isObject(value)) return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, replaceDeep(v, swap)]));
  return value;
}

/**
 * The call with every typed secret replaced by its masked form, wherever it appears (arguments,
 * preview, result, a script's code), so a password typed into a page never reaches storage.
 */
export function maskSnapshot(call: ToolCall): ToolCall {
  const pairs = typedSecrets(call).sort((a, b) => b[0].length - a[0].length);
  if (!pairs.length) return call;
  const swap = (text: string) => pairs.reduce((out, [raw, masked]) => out.split(raw).join(masked), text);
  return replaceDeep(call, swap) as ToolCall;
}

/** A snapshot small enough to keep: its last small image, else only `ok` and the start of its text. */
export function fitSnapshot(call: ToolCall): ToolCall {
  if (JSON.stringify(call).length <= SNAPSHOT_MAX || !call.result) return call;
  const small = call.result.images.filter((i) => i.length < SNAPSHOT_IMAGE_MAX);
  const last = small.length ? [small[small.length - 1]!] : [];
  const trimmed: ToolCall = { ...call, result: { ...call.result, images: last } };
  if (JSON.stringify(trimmed).length <= SNAPSHOT_MAX) return trimmed;
  const result: ToolCall["result"] = { images: [] };
  if (call.result.ok !== undefined) result.ok = call.result.ok;
  const text = call.result.text ?? (call.result.json === undefined ? "" : JSON.stringify(call.result.json));
  if (text) result.text = text.slice(0, SNAPSHOT_TEXT_KEEP);
  return { ...call, args: null, preview: null, result };
}

// ---- panels ---------------------------------------------------------------------------------

export interface DockState extends DockRecord {
  focusedCallId: string | null;
}

let counter = 0;
const newId = (kind: PanelKind) => `${kind}:${Date.now().toString(36)}${(counter++).toString(36)}`;
const SINGLE: readonly PanelKind[] = ["browser", "activity", "files", "notes"];

/** The id a panel of this kind (and URL, or call) has: one per kind, URL or call. */
export function panelId(kind: PanelKind, { url, callId }: { url?: string | null; callId?: string | null } = {}): string {
  if (SINGLE.includes(kind)) return kind;
  if (kind === "web" && url) return `web:${url}`;
  if (kind === "tool" && callId) return `tool:${callId}`;
  return newId(kind);
}

/** The active id names a panel (else the last one). */
export function tidy(s: DockState): DockState {
  if (!s.panels.length) return s.activeId === null ? s : { ...s, activeId: null };
  if (s.activeId && s.panels.some((p) => p.id === s.activeId)) return s;
  return { ...s, activeId: s.panels[s.panels.length - 1]!.id };
}

export interface ShowOptions {
  title?: string;
  url?: string | null;
  focusCallId?: string | null;
  sessionId?: string | null;
  /** Opens the panel too (default true). */
  open?: boolean;
}

/** Adds (or finds) a panel and puts it in front. */
export function show(s: DockState, kind: PanelKind, options: ShowOptions = {}): DockState {
  const id = panelId(kind, { url: options.url ?? null, callId: options.focusCallId ?? null });
  const existing = s.panels.find((p) => p.id === id);
  let panels = s.panels;
  if (!existing) {
    const title = options.title ?? (kind === "web" && options.url ? host(options.url) : "");
    const panel: Panel = { id, kind, title, pinned: false, sessionId: options.sessionId ?? null };
    if (kind === "web") panel.url = options.url ?? null;
    panels = [...panels, panel];
  }
  return tidy({
    ...s,
    panels,
    activeId: id,
    open: options.open === false ? s.open : true,
    focusedCallId: options.focusCallId !== undefined ? options.focusCallId : s.focusedCallId,
  });
}

/** Focuses a call: browser calls in the browser panel, others in the activity panel. */
export function focusCall(s: DockState, call: { id: string; name: string }, sessionId: string | null): DockState {
  const kind: PanelKind = parseBrowserTool(call.name, null) ? "browser" : "activity";
  return { ...show(s, kind, { sessionId }), focusedCallId: call.id };
}

/** Pins a tool call as a panel of its own, its typed secrets masked. */
export function pinTool(s: DockState, call: ToolCall, sessionId: string | null): DockState {
  const d = stepSummary(call.name, call.args, call.preview);
  const title = cut([d.done, d.target].filter(Boolean).join(" "), TOOL_TITLE_MAX);
  const id = panelId("tool", { callId: call.id });
  const panel: Panel = { id, kind: "tool", title, pinned: true, sessionId, toolCallId: call.id, snapshot: maskSnapshot(call) };
  const panels = s.panels.some((p) => p.id === id) ? s.panels.map((p) => (p.id === id ? panel : p)) : [...s.panels, panel];
  return tidy({ ...s, panels, activeId: id, open: true });
}

export const setPinned = (s: DockState, id: string, on: boolean): DockState => ({
  ...s,
  panels: s.panels.map((p) => (p.id === id ? { ...p, pinned: on } : p)),
});

/** Removes a panel; the one before it comes to the front; the panel closes when none is left. */
export function close(s: DockState, id: string): DockState {
  const at = s.panels.findIndex((p) => p.id === id);
  if (at < 0) return s;
  const panels = s.panels.filter((p) => p.id !== id);
  const activeId = s.activeId === id ? (panels[Math.max(0, at - 1)]?.id ?? null) : s.activeId;
  return tidy({ ...s, panels, activeId, open: panels.length > 0 && s.open });
}

export const activate = (s: DockState, id: string): DockState => (s.panels.some((p) => p.id === id) ? { ...s, activeId: id } : s);

/** Cmd/Ctrl+".": opening from closed drops stale unpinned panels that belong to no chat. */
export function toggle(s: DockState): DockState {
  if (s.open) return { ...s, open: false };
  const panels = s.panels.filter((p) => p.pinned || p.sessionId !== null);
  return tidy({ ...s, panels, open: true });
}

export function setOpen(s: DockState, on: boolean): DockState {
  return on ? (s.open ? s : toggle(s)) : { ...s, open: false };
}

/**
 * The open chat changed. The first time: browser panels of other chats go (unless pinned), and a
 * panel left open with this chat's browser opens again on wide windows. Later: the focused call is
 * cleared and the old chat's unpinned panels go.
 */
export function chatChanged(s: DockState, sessionId: string | null, previous: string | null, first: boolean, wide: boolean): DockState {
  if (first) {
    const panels = s.panels.filter((p) => p.pinned || p.kind !== "browser" || p.sessionId === sessionId);
    const reopen = s.open && wide && panels.some((p) => p.kind === "browser" && p.sessionId === sessionId);
    return tidy({ ...s, panels, open: reopen || (s.open && wide && panels.some((p) => p.pinned)) });
  }
  const panels = s.panels.filter((p) => p.pinned || p.sessionId !== previous);
  return tidy({ ...s, panels, focusedCallId: null, open: s.open && (panels.length > 0 || s.panels.length === 0) });
}

/** A streaming answer started a browser step: with `follow` on, the browser panel comes forward, opening on wide windows. */
export function browserToolStarted(s: DockState, sessionId: string | null, wide: boolean): DockState {
  if (!s.follow) return s;
  const next = show(s, "browser", { sessionId, open: false });
  return wide ? { ...next, open: true } : next;
}

/** Whether the panel shows at all: it has sections, or the agent is working. */
export const dockVisible = (panels: readonly Panel[], streaming: boolean): boolean => panels.length > 0 || streaming;

/** Whether a key press is the panel's toggle (Cmd or Ctrl and "."). */
export const isDockToggle = (e: Pick<KeyboardEvent, "key" | "metaKey" | "ctrlKey" | "altKey">): boolean =>
  (e.metaKey || e.ctrlKey) && !e.altKey && e.key === ".";
