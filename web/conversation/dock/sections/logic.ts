// The side panel's sections as pure rules: how the panel sits in the window (column or sheet),
// the steps of a chat by category, the browser replay's turns, frames and pointer, the notes'
// storage keys, which web addresses the page frame takes and when it counts as blocked.

import { formatBytes } from "../../../core/format";
import { fnv1a } from "../../../core/hash";
import { safeUrl } from "../../../kit/safe-url";
import type { ChatMessage, ToolCall } from "../../chat-model/types";
import { browserFrames, describeToolCall, maskTyped, type BrowserFrame, type ToolCategory } from "../../tools";
import { host } from "../../tools/text";
import { WIDTH_MIN } from "../state";

// ---- the panel in the window ------------------------------------------------------------------

export const COLUMN_MIN_WINDOW = 1_024;
/** What the chat keeps of the window beside the column. */
export const CHAT_KEEPS_PX = 680;
export const SHEET_UNMOUNT_MS = 240;
export const COLUMN_LINGER_MS = 260;

export type PanelLayout = { mode: "column"; width: number } | { mode: "sheet" };

/** The chat's own width never goes below this beside the panel's column (its title and chips stay readable). */
export const CHAT_MIN_PX = 480;

/** Whether a column fits beside the chat in the room the page and the panel share (unknown: yes). */
export const columnFits = (room: number | null): boolean => room === null || room - CHAT_MIN_PX >= WIDTH_MIN;

/**
 * A column of the stored width, within what the window leaves the chat and what the page's room
 * leaves it beside the chat; a sheet on narrow windows and where no column fits.
 */
export function panelLayout(windowWidth: number, storedWidth: number, room: number | null = null): PanelLayout {
  if (windowWidth < COLUMN_MIN_WINDOW || !columnFits(room)) return { mode: "sheet" };
  const most = Math.min(760, Math.max(WIDTH_MIN, windowWidth - CHAT_KEEPS_PX), room === null ? Infinity : room - CHAT_MIN_PX);
  return { mode: "column", width: Math.min(storedWidth, most) };
}

/** Whether letting go of the sheet's grab bar closes it: dragged far enough, or flicked down. */
export function sheetCloses(dragPx: number, sheetHeight: number, durationMs: number): boolean {
  if (dragPx > Math.min(160, sheetHeight * 0.28)) return true;
  return dragPx > 24 && durationMs > 0 && dragPx / durationMs > 0.6;
}

/** How far the sheet moves for a drag: down as dragged, up only a little (−2√d). */
export const sheetOffset = (dragPx: number): number => (dragPx >= 0 ? dragPx : -2 * Math.sqrt(-dragPx));

// ---- activity ---------------------------------------------------------------------------------

export const DOCK_CATEGORIES = [
  "browser",
  "terminal",
  "code",
  "files",
  "search",
  "web",
  "memory",
  "messages",
  "email",
  "calendar",
  "payments",
  "media",
  "devices",
  "plans",
  "subtasks",
  "logins",
  "schedules",
  "home",
  "music",
  "github",
  "other",
] as const;
export type DockCategory = (typeof DOCK_CATEGORIES)[number];

/** English names of the categories (the view reads them from the catalogue under the same keys). */
export const TOOL_CATEGORY_LABELS: Readonly<Record<DockCategory, string>> = {
  browser: "Browser",
  terminal: "Terminal",
  code: "Code",
  files: "Files",
  search: "Search",
  web: "Web",
  memory: "Memory",
  messages: "Messages",
  email: "Email",
  calendar: "Calendar",
  payments: "Payments",
  media: "Media",
  devices: "Devices",
  plans: "Plans",
  subtasks: "Subtasks",
  logins: "Logins",
  schedules: "Schedules",
  home: "Home",
  music: "Music",
  github: "GitHub",
  other: "Other",
};

const FROM_TOOL: Partial<Record<ToolCategory, DockCategory>> = {
  browser: "browser",
  terminal: "terminal",
  code: "code",
  file: "files",
  files: "files",
  search: "search",
  web: "web",
  memory: "memory",
  message: "messages",
  email: "email",
  calendar: "calendar",
  payment: "payments",
  media: "media",
  device: "devices",
  plan: "plans",
  todo: "plans",
  agent: "subtasks",
  credential: "logins",
  schedule: "schedules",
  automation: "schedules",
  home: "home",
  music: "music",
  github: "github",
};

/** The panel's category of a step; anything it does not know is "other". */
export const dockCategory = (category: string): DockCategory => FROM_TOOL[category as ToolCategory] ?? "other";

export interface ActivityStep {
  call: ToolCall;
  category: DockCategory;
  label: string;
  target: string | null;
}

export interface ActivityTurn {
  index: number;
  prompt: string;
  steps: ActivityStep[];
}

/**
 * The user's message before each answer, with the answer's turn number (from 1). An answer of a
 * known run is numbered by that run's place among the chat's runs: the rows shown are only part
 * of the history (the latest page of it, steers shown or hidden, resume prompts dropped), so
 * counting them numbers a turn one way while it streams and another once the chat is reopened.
 * Rows without a known run count on from the last numbered one.
 */
function answers(messages: readonly ChatMessage[], runs: readonly string[] = []): { message: ChatMessage; index: number; prompt: string }[] {
  const out: { message: ChatMessage; index: number; prompt: string }[] = [];
  const place = new Map(runs.map((id, i) => [id, i + 1]));
  let prompt = "";
  let index = 0;
  for (const m of messages) {
    if (m.role === "user") {
      prompt = m.content;
      index++;
      continue;
    }
    const known = m.runId === undefined ? undefined : place.get(m.runId);
    if (known !== undefined) index = known;
    out.push({ message: m, index: Math.max(1, index), prompt });
  }
  return out;
}

/** The chat's steps by turn, quiet ones left out; turns without steps are dropped. */
export function activitySteps(messages: readonly ChatMessage[], runs?: readonly string[]): ActivityTurn[] {
  return answers(messages, runs)
    .map(({ message, index, prompt }) => ({
      index,
      prompt,
      steps: message.tools.flatMap((call) => {
        const d = describeToolCall(call.name, call.args, call.preview);
        if (d.quiet) return [];
        const label = call.status === "running" ? d.running : d.done;
        return [{ call, category: dockCategory(d.category), label, target: d.target ?? null }];
      }),
    }))
    .filter((t) => t.steps.length > 0)
    // The answer before a steer and the one after it are one turn of one run.
    .reduce<ActivityTurn[]>((out, t) => {
      const last = out[out.length - 1];
      if (last && last.index === t.index) last.steps = [...last.steps, ...t.steps];
      else out.push(t);
      return out;
    }, []);
}

/** Answers that made at least one step. */
export const turnsWithTools = (messages: readonly ChatMessage[]): ChatMessage[] => messages.filter((m) => m.role === "assistant" && m.tools.length > 0);

/** "0s" under 100 ms; "+4.2s" under 10 s; "+42s" under a minute; "+2m 05s" after. */
export function elapsedText(ms: number): string {
  if (!Number.isFinite(ms) || ms < 100) return "0s";
  const s = ms / 1000;
  if (s < 10) return `+${(Math.floor(s * 10) / 10).toFixed(1)}s`;
  if (s < 60) return `+${Math.floor(s)}s`;
  const whole = Math.floor(s);
  return `+${Math.floor(whole / 60)}m ${String(whole % 60).padStart(2, "0")}s`;
}

export const DATA_URL_SHOWN = 120;
export const VALUE_SHOWN = 600;

/** A long data URL as its media type and size; other long values cut. */
export function dataUrlLabel(value: string): string {
  if (value.startsWith("data:") && value.length > DATA_URL_SHOWN) {
    const type = /^data:([^;,]*)/.exec(value)?.[1] || "data";
    return `${type} · ${formatBytes(Math.round((value.length * 3) / 4))}`;
  }
  return value.length > VALUE_SHOWN ? `${value.slice(0, VALUE_SHOWN)}…` : value;
}

const CARD_LIKE = /\b\d(?:[ -]?\d){12,18}\b/g;
const SECRET_PAIR = /\b(password|passwd|pass|pin|passcode|code|otp|cvv|cvc|secret|token)(["']?\s*[:=]\s*["']?)([^\s"',}]+)/gi;
const BULLETS = "••••••••";

/** Card numbers and values named like secrets, replaced with bullets (a card keeps its last 4). */
export function maskSecretLike(text: string): string {
  return text
    .replace(CARD_LIKE, (m) => {
      const digits = m.replace(/\D/g, "");
      return `•••• ${digits.slice(-4)}`;
    })
    .replace(SECRET_PAIR, (_m, name: string, sep: string) => `${name}${sep}${BULLETS}`);
}

export function wordCount(text: string): number {
  const t = text.trim();
  return t ? t.split(/\s+/).length : 0;
}

// ---- browser replay --------------------------------------------------------------------------

export interface FrameTurn {
  id: string;
  index: number;
  prompt: string;
  frames: BrowserFrame[];
  streaming: boolean;
}

/** The turns whose answers used the browser, each with its frames. */
export function turnFrames(messages: readonly ChatMessage[], runs?: readonly string[]): FrameTurn[] {
  return answers(messages, runs).flatMap(({ message, index, prompt }) => {
    const frames = browserFrames(message.tools);
    return frames.length ? [{ id: message.id, index, prompt, frames, streaming: message.status === "streaming" }] : [];
  });
}

/**
 * Whether the agent's live tabs belong with this chat's replay: the agent's browser serves every
 * chat, so a tab shows here when it was open while this chat's answer streamed, when this chat's
 * steps visited its site, or when it was handed over.
 */
export function chatOwnsTabs(
  tabs: readonly { id: string; url: string; closed?: boolean; handoff?: unknown }[],
  turns: readonly FrameTurn[],
  seenWhileStreaming: ReadonlySet<string> = new Set(),
): boolean {
  const hosts = new Set(turns.flatMap((turn) => turn.frames.map((f) => (f.url ? urlHost(f.url) : ""))).filter(Boolean));
  return tabs.some((tab) => !tab.closed && (tab.handoff || seenWhileStreaming.has(tab.id) || (tab.url !== "" && hosts.has(urlHost(tab.url)))));
}

/** The turn with the focused call, else the chosen one, else the last. */
export function focusedTurn(turns: readonly FrameTurn[], focusedCallId: string | null, chosenId: string | null): FrameTurn | null {
  if (focusedCallId) {
    const hit = turns.find((t) => t.frames.some((f) => f.callId === focusedCallId));
    if (hit) return hit;
  }
  return turns.find((t) => t.id === chosenId) ?? turns[turns.length - 1] ?? null;
}

export const clampIndex = (index: number, total: number): number => (total <= 0 ? 0 : Math.min(total - 1, Math.max(0, Math.floor(index))));

export interface Point {
  x: number;
  y: number;
}

export const DEFAULT_FOCUS: Point = { x: 0.5, y: 0.44 };
/** The agent's browser viewport that frame coordinates are in. */
export const VIEWPORT = { width: 1_280, height: 800 } as const;
export const STEP_MS = 1_100;

/** A stable point for an element known only by name, inside the page's usual content area. */
export function hashedPoint(name: string): Point {
  const h = fnv1a(name);
  return { x: 0.34 + ((h % 1000) / 1000) * 0.32, y: 0.4 + (((h >>> 10) % 1000) / 1000) * 0.22 };
}

const unit = (v: number) => Math.min(1, Math.max(0, v));
const NAVIGATION = new Set(["open", "navigate", "back", "forward", "reload"]);
const POINTING = new Set(["click", "select", "type", "press"]);

/** Where the pointer sits at each frame. */
export function browserActions(frames: readonly Pick<BrowserFrame, "action">[]): Point[] {
  const remembered = new Map<string, Point>();
  let last: Point = DEFAULT_FOCUS;
  return frames.map(({ action }) => {
    if (NAVIGATION.has(action.kind)) {
      // A new page: element positions known so far mean nothing on it.
      remembered.clear();
      return last;
    }
    if (!POINTING.has(action.kind)) return last;
    let point: Point | null = null;
    if (action.x !== null && action.y !== null) {
      point = { x: unit(action.x / VIEWPORT.width), y: unit(action.y / VIEWPORT.height) };
      if (action.ref) remembered.set(action.ref, point);
    } else if (action.ref && remembered.has(action.ref)) {
      point = remembered.get(action.ref)!;
    } else if (action.kind !== "press" && (action.ref || action.selector)) {
      point = hashedPoint((action.ref ?? action.selector)!);
    } else if (action.kind === "press") {
      // A key goes where the focus already is.
      point = last;
    }
    last = point ?? DEFAULT_FOCUS;
    return last;
  });
}

export const TYPE_START_MS = 380;
/** Milliseconds per letter of typed text: quicker for long texts, within 28..70. */
export const typingDelay = (length: number): number => Math.max(28, Math.min(70, 1000 / Math.max(1, length)));

/** The text a replayed typing step may show: secrets never appear in the clear. */
export const typedShown = (frame: Pick<BrowserFrame, "action">): string => (frame.action.text ? maskTyped(frame.action.text, frame.action.selector) : "");

// ---- notes ------------------------------------------------------------------------------------

export type NotesScope = "chat" | "global";
export const NOTES_SAVE_MS = 400;
export const notesKey = (scope: NotesScope, id: string): string => `ferolt:notes:${scope}:${scope === "global" ? "global" : id}`;
export const notesScopeKey = (userId: string): string => `ferolt:notes-scope:${userId}`;

/** The key the notes use: "This chat" needs a started chat. */
export function notesTarget(chosen: NotesScope, sessionId: string | null): { scope: NotesScope; key: string } {
  const scope = chosen === "chat" && sessionId ? "chat" : "global";
  return { scope, key: notesKey(scope, sessionId ?? "global") };
}

/** Writes the notes; an empty text removes the key. False when storage refused. */
export function writeNotes(storage: Pick<Storage, "setItem" | "removeItem"> | null, key: string, text: string): boolean {
  if (!storage) return false;
  try {
    if (text.trim() === "") storage.removeItem(key);
    else storage.setItem(key, text);
    return true;
  } catch {
    return false;
  }
}

// ---- web pages --------------------------------------------------------------------------------

export const FRAME_LOAD_MS = 10_000;
const HAS_SCHEME = /^[a-z][a-z0-9+.-]*:/i;
const REFUSED_SCHEMES = /^\s*(javascript|data|file|vbscript|blob|about):/i;

export type AddressCheck = { ok: true; url: string } | { ok: false; reason: "invalid" | "own" };

/**
 * An address the page frame may load: no script, data or file URL; "https://" added when there
 * is no scheme; a dotted host or "localhost"; never the app's own origin, whose pages would run
 * with the app's rights inside the frame.
 */
export function checkAddress(text: string, ownOrigin: string | null = null): AddressCheck {
  const raw = text.trim();
  if (!raw || /\s/.test(raw) || REFUSED_SCHEMES.test(raw)) return { ok: false, reason: "invalid" };
  // "localhost:3000" reads as a scheme to the parser; only "x://" counts as one typed.
  const withScheme = HAS_SCHEME.test(raw) && /^[a-z][a-z0-9+.-]*:\/\//i.test(raw) ? raw : `https://${raw}`;
  let url: URL;
  try {
    url = new URL(withScheme);
  } catch {
    return { ok: false, reason: "invalid" };
  }
  if (url.protocol !== "https:" && url.protocol !== "http:") return { ok: false, reason: "invalid" };
  const name = url.hostname.toLowerCase();
  if (name !== "localhost" && !/^[^.]+(\.[^.]+)+$/.test(name)) return { ok: false, reason: "invalid" };
  if (ownOrigin && url.origin === ownOrigin) return { ok: false, reason: "own" };
  return { ok: true, url: url.href };
}

/** An http(s) link, else null (never a script URL in an href). */
export function safeLink(url: string | null | undefined): string | null {
  const safe = safeUrl(url);
  return safe && /^https?:/i.test(safe) ? safe : null;
}

export const urlHost = (url: string): string => host(url);
export const hostOf = urlHost;

/** Sites known to refuse being shown in a frame (a search engine and a shopping site under any country domain). */
const REFUSING_HOSTS = [
  "youtube.com",
  "github.com",
  "facebook.com",
  "instagram.com",
  "x.com",
  "twitter.com",
  "linkedin.com",
  "reddit.com",
  "whatsapp.com",
  "slack.com",
  "microsoft.com",
  "apple.com",
  "paypal.com",
  "stripe.com",
  "notion.so",
  "evernote.com",
  "netflix.com",
  "spotify.com",
  "chase.com",
];
const COUNTRY_HOSTS = /(^|\.)(google|amazon)\.(com|[a-z]{2}|co\.[a-z]{2}|com\.[a-z]{2})$/;

export function isSearchHost(url: string): boolean {
  const name = host(url).toLowerCase();
  if (COUNTRY_HOSTS.test(name)) return true;
  return REFUSING_HOSTS.some((h) => name === h || name.endsWith(`.${h}`));
}
export const REFUSING_HOST_COUNT = REFUSING_HOSTS.length + 2;

export type FrameState = "loading" | "loaded" | "blocked";

export interface FrameClock {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export interface FrameWatch {
  state(): FrameState;
  loaded(): void;
  /** A frame policy violation was reported for this address. */
  violation(blockedUri: string): void;
  stop(): void;
}

/** Follows one page in the frame: blocked at once for known refusing hosts (or when frames cannot show sites), on a policy violation, or after 10 s without loading. */
export function watchFrame(url: string, onChange: (state: FrameState) => void, options: { clock?: FrameClock; framesAllowed?: boolean } = {}): FrameWatch {
  const clock = options.clock ?? { setTimeout: (fn, ms) => setTimeout(fn, ms), clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>) };
  let state: FrameState = "loading";
  let timer: unknown = null;
  const set = (next: FrameState) => {
    if (state === next) return;
    state = next;
    if (timer !== null) clock.clearTimeout(timer);
    timer = null;
    onChange(next);
  };
  let origin = "";
  try {
    origin = new URL(url).origin;
  } catch {
    origin = "";
  }
  if (options.framesAllowed === false || isSearchHost(url)) {
    state = "blocked";
  } else {
    timer = clock.setTimeout(() => set("blocked"), FRAME_LOAD_MS);
  }
  return {
    state: () => state,
    loaded: () => {
      if (state === "loading") set("loaded");
    },
    violation: (blockedUri) => {
      try {
        if (origin && new URL(blockedUri).origin === origin) set("blocked");
      } catch {
        // A violation without an address is not this page's.
      }
    },
    stop: () => {
      if (timer !== null) clock.clearTimeout(timer);
      timer = null;
    },
  };
}

/** The frame's sandbox: scripts may run, but never with the app's origin (no "allow-same-origin" beside "allow-scripts"). */
export const FRAME_SANDBOX = "allow-scripts allow-forms allow-popups";
