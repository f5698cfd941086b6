// The pure rules of live screens and steering: when to read the view again, when a picture is
// stale, which devices are watched and listed, and how the user's pointer, wheel and keys become
// inputs for a screen or a browser tab.

import type { RemoteInput, ScreensState } from "../../core/schemas/liveViews";

export type ScreenDevice = ScreensState["devices"][number];


export const WATCH_MAX = 8;
export const LIST_MAX = 24;
export const STALE_MS = 3_000;
export const RECENT_MS = 8_000;
/** An activity stays shown this long after it ended. */
export const ENDED_SHOWN_MS = 6_000;
export const WHEEL_MS = 90;
export const TEXT_MS = 140;
export const TEXT_MAX = 2_000;
export const TAP_MOVE_PX = 10;
export const TAP_MS = 600;
const SCROLL_MAX = 5_000;

export const deviceFocusKey = (deviceId: string) => `d:${deviceId}`;
export const tabFocusKey = (tabId: string) => `t:${tabId}`;

/** The wait before the next read after the n-th failure in a row: 1, 2, 4, 8, then 15 s. */
export const readBackoffMs = (failures: number) => Math.min(15_000, 1_000 * 2 ** Math.min(Math.max(failures, 1) - 1, 4));

/** A read answered 404 or 405: the service has no live screens. */
export const unsupportedStatus = (status: number | undefined) => status === 404 || status === 405;

export type Freshness = "fresh" | "stale" | "reconnecting";

export function streamFreshness(o: { streamState: string; frameAt: number | null; now: number; done?: boolean }): Freshness {
  if (o.streamState === "reconnecting") return "reconnecting";
  if (o.done || o.frameAt === null) return "fresh";
  return o.now - o.frameAt > STALE_MS ? "stale" : "fresh";
}

const time = (v: unknown): number => (typeof v === "number" ? v : typeof v === "string" ? Date.parse(v) || 0 : 0);
const viewable = (d: ScreenDevice) => d.online && d.canView;
const isBrowser = (d: ScreenDevice) => d.kind === "browser" || d.browser !== undefined;
const running = (d: ScreenDevice) => d.activity?.state === "running";
const endedWithin = (d: ScreenDevice, now: number) => !!d.activity && !running(d) && d.activity.endedAt != null && now - time(d.activity.endedAt) <= ENDED_SHOWN_MS;

export interface LiveFocus {
  open: boolean;
  focus: string | null;
  pager: boolean;
  page: string | null;
  expanded: string | null;
}

/** The devices whose frames are streamed. */
export function focusedDevices(devices: readonly ScreenDevice[], f: LiveFocus): string[] {
  if (!f.open) return [];
  if (f.pager) return f.page ? [f.page] : [];
  const focused = f.focus?.startsWith("d:") ? f.focus.slice(2) : null;
  if (focused) return [focused];
  const ids = devices.filter(viewable).map((d) => d.deviceId);
  return [...new Set(ids)].slice(0, WATCH_MAX);
}

/** The devices shown as tiles, most relevant first. */
export function activeScreens(devices: readonly ScreenDevice[], f: LiveFocus, now: number): ScreenDevice[] {
  const pinned = new Set([f.focus?.startsWith("d:") ? f.focus.slice(2) : null, f.page, f.expanded]);
  return devices
    .filter((d) => isBrowser(d) || running(d) || endedWithin(d, now) || now - time(d.lastActivityAt) <= RECENT_MS || pinned.has(d.deviceId))
    .sort((a, b) => Number(running(b)) - Number(running(a)) || time(b.lastActivityAt) - time(a.lastActivityAt) || a.name.localeCompare(b.name))
    .slice(0, LIST_MAX);
}

/**
 * Whether one of the devices works for this chat now, or did a moment ago: only then has the chat
 * live screens to offer by itself.
 */
export function chatScreensLive(devices: readonly ScreenDevice[], sessionId: string | null, now: number): boolean {
  if (!sessionId) return false;
  return devices.some((d) => {
    const chat = d.activity?.sessionId ? d.activity.sessionId === sessionId : d.sessions.includes(sessionId);
    return chat && (running(d) || endedWithin(d, now));
  });
}

/** Where a point falls on the picture, as fractions with 4 decimals; null outside it. */
export function pointerFraction(x: number, y: number, rect: { left: number; top: number; width: number; height: number }): { fx: number; fy: number } | null {
  if (rect.width <= 0 || rect.height <= 0) return null;
  const fx = (x - rect.left) / rect.width;
  const fy = (y - rect.top) / rect.height;
  if (fx < 0 || fx > 1 || fy < 0 || fy > 1) return null;
  const r = (v: number) => Math.round(v * 10_000) / 10_000;
  return { fx: r(fx), fy: r(fy) };
}

/** A touch is a tap (and clicks) only when it stayed within 10 px and 600 ms. */
export const isTap = (dx: number, dy: number, ms: number) => Math.hypot(dx, dy) <= TAP_MOVE_PX && ms <= TAP_MS;

/** Wheel deltas in pixels (lines count 16 px, pages 600 px). */
export function wheelPixels(deltaX: number, deltaY: number, mode: number): { dx: number; dy: number } {
  const k = mode === 1 ? 16 : mode === 2 ? 600 : 1;
  return { dx: deltaX * k, dy: deltaY * k };
}

/** One scroll from summed deltas: each axis clamped, zero axes left out; null when both are zero. */
export function scrollInput(dx: number, dy: number): RemoteInput | null {
  const clamp = (v: number) => Math.max(-SCROLL_MAX, Math.min(SCROLL_MAX, Math.round(v)));
  const out: { type: "scroll"; dx?: number; dy?: number } = { type: "scroll" };
  if (clamp(dx) !== 0) out.dx = clamp(dx);
  if (clamp(dy) !== 0) out.dy = clamp(dy);
  return out.dx === undefined && out.dy === undefined ? null : out;
}

export interface KeyLike {
  key: string;
  ctrlKey?: boolean;
  metaKey?: boolean;
  shiftKey?: boolean;
  altKey?: boolean;
  isComposing?: boolean;
}

const SPECIAL = new Set(["Enter", "Tab", "Escape", "Backspace", "Delete", "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "Home", "End", "PageUp", "PageDown"]);
const single = (key: string) => [...key].length === 1;

/**
 * The paste shortcut: left to the browser, whose paste event then carries the clipboard's text
 * (sending the key instead would paste the remote side's own clipboard, or nothing).
 */
export const isPasteKey = (e: KeyLike) => ((e.ctrlKey || e.metaKey) && !e.altKey && e.key.toLowerCase() === "v") || (e.shiftKey && e.key === "Insert");

/** A key press on a screen: a key, text, or nothing. */
export function keyToRemoteInput(e: KeyLike): RemoteInput | null {
  if (e.isComposing || isPasteKey(e)) return null;
  if (e.metaKey || e.ctrlKey) {
    if (!single(e.key) && !SPECIAL.has(e.key)) return null;
    const mods = `${e.metaKey ? "Meta+" : ""}${e.ctrlKey ? "Ctrl+" : ""}${e.shiftKey ? "Shift+" : ""}`;
    return { type: "key", key: mods + (single(e.key) ? e.key.toLowerCase() : e.key) };
  }
  if (SPECIAL.has(e.key)) return { type: "key", key: e.key === "Tab" && e.shiftKey ? "Shift+Tab" : e.key };
  if (single(e.key)) return { type: "text", text: e.key };
  return null;
}

const MODIFIERS = new Set(["Control", "Meta", "Alt", "Shift", "AltGraph", "CapsLock", "OS"]);

/** A key press on one of the agent's browser tabs. */
export function keyToBrowserInput(e: KeyLike): { type: "text"; text: string } | { type: "key"; key: string } | null {
  if (e.isComposing || MODIFIERS.has(e.key) || isPasteKey(e)) return null;
  if (single(e.key) && !e.ctrlKey && !e.metaKey && !e.altKey) return { type: "text", text: e.key };
  const mods = [e.ctrlKey && "Control", e.metaKey && "Meta", e.altKey && "Alt"].filter(Boolean);
  return { type: "key", key: [...mods, e.key].join("+") };
}

/** A click on a browser tab's picture in the page's own pixels (0.1 px, kept inside the viewport). */
export function pointerToBrowser(f: { fx: number; fy: number }, viewport: { w: number; h: number }): { x: number; y: number } {
  const at = (v: number, max: number) => Math.round(Math.max(0, Math.min(max, v * max)) * 10) / 10;
  return { x: at(f.fx, viewport.w), y: at(f.fy, viewport.h) };
}

/**
 * The address the bar sends: http and https only; text without a scheme gets https in front.
 * Any other scheme (javascript:, file:, data: ...) is refused with null.
 */
export function navigableAddress(text: string): string | null {
  const t = text.trim();
  if (!t) return null;
  const scheme = /^([a-z][a-z0-9+.-]*):/i.exec(t);
  // "localhost:8080" and "example.com:443/x" name a host and port, not a scheme.
  const hostPort = scheme && /^[a-z0-9.-]+:\d+(\/|$)/i.test(t);
  const candidate = scheme && !hostPort ? t : `https://${t}`;
  try {
    const url = new URL(candidate);
    if (url.protocol !== "http:" && url.protocol !== "https:") return null;
    if (!url.hostname) return null;
    return url.href;
  } catch {
    return null;
  }
}

export type TabPhase = "closed" | "waiting" | "working" | "idle" | "finished";

export function browserTabPhase(tab: { closed?: boolean; handoff?: unknown; busy?: boolean; loading?: boolean }, streaming: boolean): TabPhase {
  if (tab.closed) return "closed";
  if (tab.handoff) return "waiting";
  if (tab.busy || (tab.loading && streaming)) return "working";
  return streaming ? "idle" : "finished";
}

/** Batches that wait a little and then send what they gathered (wheel deltas, typed text). */
export interface Timers {
  set(fn: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}

export const realTimers: Timers = { set: (fn, ms) => setTimeout(fn, ms), clear: (h) => clearTimeout(h as ReturnType<typeof setTimeout>) };

/** Sums wheel deltas for 90 ms and sends them as one scroll. */
export class WheelBatch {
  private dx = 0;
  private dy = 0;
  private timer: unknown = null;
  constructor(
    private readonly send: (input: RemoteInput) => void,
    private readonly timers: Timers = realTimers,
  ) {}

  add(deltaX: number, deltaY: number, mode: number): void {
    const px = wheelPixels(deltaX, deltaY, mode);
    this.dx += px.dx;
    this.dy += px.dy;
    this.timer ??= this.timers.set(() => this.flush(), WHEEL_MS);
  }

  flush(): void {
    if (this.timer !== null) this.timers.clear(this.timer);
    this.timer = null;
    const input = scrollInput(this.dx, this.dy);
    this.dx = this.dy = 0;
    if (input) this.send(input);
  }
}

/**
 * Sends inputs one at a time, each once the last was answered (failed or not): posted side by side,
 * a key pressed before a paste could reach the device after it.
 */
export function inOrder<T>(post: (input: T) => Promise<unknown>, settled: (ok: boolean) => void): (input: T) => void {
  let last: Promise<unknown> = Promise.resolve();
  return (input) => {
    last = last.then(() => post(input).then(() => settled(true), () => settled(false)));
  };
}

/** Gathers typed characters for 140 ms and sends them as one text of at most 2,000 characters. */
export class TextBatch {
  private text = "";
  private timer: unknown = null;
  constructor(
    private readonly send: (input: RemoteInput) => void,
    private readonly timers: Timers = realTimers,
  ) {}

  add(text: string): void {
    this.text += text;
    if ([...this.text].length >= TEXT_MAX) return this.flush();
    if (this.timer !== null) this.timers.clear(this.timer);
    this.timer = this.timers.set(() => this.flush(), TEXT_MS);
  }

  flush(): void {
    if (this.timer !== null) this.timers.clear(this.timer);
    this.timer = null;
    const chars = [...this.text];
    this.text = "";
    for (let i = 0; i < chars.length; i += TEXT_MAX) this.send({ type: "text", text: chars.slice(i, i + TEXT_MAX).join("") });
  }
}

/** One animation step of the agent's pointer toward its target (fractions of the picture). */
export function smoothPointer(shown: { x: number; y: number }, target: { x: number; y: number }, dtMs: number): { x: number; y: number } {
  const k = 1 - Math.exp(-Math.max(0, Math.min(50, dtMs)) / 65);
  const x = shown.x + (target.x - shown.x) * k;
  const y = shown.y + (target.y - shown.y) * k;
  return Math.hypot(target.x - x, target.y - y) < 0.0005 ? target : { x, y };
}

/** The picture's media type, from the first bytes of its base64 text. */
export function frameSrc(data: string): string {
  const type = data.startsWith("PHN2Zy") || data.startsWith("PD94") ? "image/svg+xml" : data.startsWith("iVBOR") ? "image/png" : data.startsWith("UklG") ? "image/webp" : "image/jpeg";
  return `data:${type};base64,${data}`;
}

export interface ScreenAsk {
  /** An id the call names outright. */
  deviceId?: string | null;
  callId?: string | null;
  /** A computer's name the call names. */
  name?: string | null;
  sessionId?: string | null;
  defaultDeviceId?: string | null;
}

const ofChat = (d: ScreenDevice, sessionId: string | null | undefined) => !sessionId || d.activity?.sessionId === sessionId || d.sessions.includes(sessionId);

/** The device a tool call worked on, or null when none fits. */
export function pickScreen(devices: readonly ScreenDevice[], ask: ScreenAsk): ScreenDevice | null {
  const byId = (id: string | null | undefined) => (id ? devices.find((d) => d.deviceId === id) ?? null : null);
  const explicit = byId(ask.deviceId);
  if (explicit) return explicit;
  if (ask.callId) {
    const acting = devices.find((d) => d.activity?.callId === ask.callId);
    if (acting) return acting;
  }
  const name = ask.name?.trim().toLowerCase();
  if (name) {
    const named = devices.filter((d) => d.name.toLowerCase() === name || d.browser?.nodeId?.toLowerCase() === name);
    if (named.length === 1) return named[0]!;
    const busy = named.filter(running);
    if (busy.length === 1) return busy[0]!;
  }
  const busy = devices.filter((d) => running(d) && ofChat(d, ask.sessionId));
  if (busy.length === 1) return busy[0]!;
  return byId(ask.defaultDeviceId);
}

/** Whether the agent's pointer on a tab is worth drawing. */
export function tabPointerShown(o: { source: string; onTab: boolean; closed: boolean; handedOff: boolean; streaming: boolean; ageMs: number }): boolean {
  return o.source === "agent" && o.onTab && !o.closed && !o.handedOff && (o.streaming || o.ageMs < 20_000);
}
