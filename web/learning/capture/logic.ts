// Phone capture's pure parts: the sheet's state and how live events and polls merge into it,
// the countdown and short link it shows, the files photos become, and the finish that runs by
// itself a moment after the phone's Send.

import type { CaptureItem, CaptureSession, CaptureStatus } from "../edu-api";

export interface SheetState {
  session: { id: string; url: string; expiresMs: number } | null;
  items: CaptureItem[];
  status: CaptureStatus;
  phoneDone: boolean;
  error: string | null;
  finishing: boolean;
  now: number;
}

export interface CaptureEvent {
  sessionId?: unknown;
  type?: unknown;
  item?: unknown;
  itemId?: unknown;
}

export const emptySheet = (now: number): SheetState => ({ session: null, items: [], status: "open", phoneDone: false, error: null, finishing: false, now });

/** The phone's order: by `ord`, then by time taken. */
const byOrder = (a: CaptureItem, b: CaptureItem) => a.ord - b.ord || (Date.parse(a.createdAt) || 0) - (Date.parse(b.createdAt) || 0);

const isItem = (v: unknown): v is CaptureItem => {
  const i = v as CaptureItem | null;
  return typeof i === "object" && i !== null && typeof i.id === "string" && typeof i.blob === "string" && typeof i.ord === "number";
};

/** Union by id, the later list's copy winning, in the phone's order. */
export function mergeCaptureItems(a: readonly CaptureItem[], b: readonly CaptureItem[]): CaptureItem[] {
  const byId = new Map<string, CaptureItem>();
  for (const item of [...a, ...b]) byId.set(item.id, item);
  return [...byId.values()].sort(byOrder);
}

/** One live "capture" event; events of other sessions, and malformed ones, change nothing. */
export function mergeCaptureEvent(state: SheetState, sessionId: string, event: CaptureEvent): SheetState {
  if (!event || event.sessionId !== sessionId) return state;
  switch (event.type) {
    case "item":
      if (!isItem(event.item) || state.items.some((i) => i.id === (event.item as CaptureItem).id)) return state;
      return { ...state, items: [...state.items, event.item].sort(byOrder) };
    case "deleted":
      if (typeof event.itemId !== "string" || !state.items.some((i) => i.id === event.itemId)) return state;
      return { ...state, items: state.items.filter((i) => i.id !== event.itemId) };
    case "done":
      return state.phoneDone ? state : { ...state, phoneDone: true };
    case "closed":
      return state.status === "closed" ? state : { ...state, status: "closed" };
    default:
      return state;
  }
}

export const expiryMs = (expiresAt: string | number): number => (typeof expiresAt === "number" ? expiresAt : Date.parse(expiresAt) || 0);

/** A poll's answer: the expiry, its items merged in, its status unless this side saw it closed. */
export function mergeCapturePoll(state: SheetState, answer: CaptureSession): SheetState {
  if (!state.session || state.session.id !== answer.id) return state;
  return {
    ...state,
    session: { ...state.session, expiresMs: expiryMs(answer.expiresAt) },
    items: mergeCaptureItems(state.items, Array.isArray(answer.items) ? answer.items.filter(isItem) : []),
    status: state.status === "closed" ? "closed" : answer.status,
  };
}

/** The code can no longer be used: expired, out of time, or closed. */
export const captureInactive = (s: SheetState): boolean => s.status !== "open" || !s.session || s.session.expiresMs - s.now <= 0;

/** Time left as m:ss, rounded up to whole seconds. */
export function countdown(ms: number): string {
  const total = Math.max(0, Math.ceil(ms / 1000));
  return `${Math.floor(total / 60)}:${String(total % 60).padStart(2, "0")}`;
}

/** Host, "/c/" and the token, a long token shortened to its ends; an unreadable address as is. */
export function shortCaptureLink(url: string): string {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return url;
  }
  const token = parsed.pathname.replace(/^\/c\//, "");
  const shown = token.length > 14 ? `${token.slice(0, 8)}…${token.slice(-4)}` : token;
  return `${parsed.host}/c/${shown}`;
}

export function captureFileName(index: number, type: string): string {
  const ext = /png/i.test(type) ? ".png" : /webp/i.test(type) ? ".webp" : ".jpg";
  return `Photo ${index + 1}${ext}`;
}

/** The type a loaded photo is shown and attached as: its own when an image type, else from the key. */
export const photoType = (loaded: string, key: string): string => (loaded.startsWith("image/") ? loaded : /\.png$/i.test(key) ? "image/png" : "image/jpeg");

/** Photos as files, in the phone's order, named Photo 1, Photo 2 … */
export async function captureItemsToFiles(client: { blob(key: string): Promise<Blob> }, items: readonly CaptureItem[]): Promise<File[]> {
  const sorted = [...items].sort((a, b) => a.ord - b.ord);
  const files: File[] = [];
  for (const [i, item] of sorted.entries()) {
    const data = await client.blob(item.blob);
    const type = photoType(data.type, item.blob);
    const at = Date.parse(item.createdAt);
    files.push(new File([data], captureFileName(i, type), { type, lastModified: Number.isNaN(at) ? Date.now() : at }));
  }
  return files;
}

export const AUTO_FINISH_MS = 1_200;

/** Hands the photos over; the caller reports its own failures. */
export type FinishRun = (items: CaptureItem[], sessionId: string) => Promise<void>;

export interface Clock {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

/**
 * Finishing, by hand or by itself: a finish runs only with a session and photos and never twice
 * at once; the automatic one waits 1,200 ms after the phone's Send and is called off when the
 * session, the photos or the phone's state change in between.
 */
export class CaptureFinisher {
  private running = false;
  private timer: unknown = null;
  private armedFor = "";
  /** The state an automatic finish already ran for: a failed one is not tried again by itself. */
  private firedFor = "";

  constructor(private readonly clock: Clock) {}

  get busy(): boolean {
    return this.running;
  }

  /** Runs the finish now; false when it cannot (nothing to hand over, or one running). */
  async finish(state: SheetState, run: FinishRun): Promise<boolean> {
    if (this.running || !state.session || state.items.length === 0) return false;
    this.cancel();
    this.running = true;
    try {
      await run(state.items, state.session.id);
      return true;
    } finally {
      this.running = false;
    }
  }

  /** Called on every change of the sheet's state. */
  update(state: SheetState, autoFinish: boolean, run: FinishRun): void {
    const due = autoFinish && state.phoneDone && state.items.length > 0 && !!state.session && !state.finishing;
    const key = due ? `${state.session!.id}|${state.items.map((i) => i.id).join(",")}` : "";
    if (key === this.armedFor || (key !== "" && key === this.firedFor)) return;
    this.cancel();
    if (!due) return;
    this.armedFor = key;
    this.timer = this.clock.setTimeout(() => {
      this.timer = null;
      this.armedFor = "";
      this.firedFor = key;
      void this.finish(state, run).catch(() => undefined);
    }, AUTO_FINISH_MS);
  }

  cancel(): void {
    if (this.timer !== null) this.clock.clearTimeout(this.timer);
    this.timer = null;
    this.armedFor = "";
  }
}
