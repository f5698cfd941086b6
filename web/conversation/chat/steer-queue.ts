// Messages typed while the agent works: kept per tab in session storage (so a reload keeps what
// was not sent yet), handed to the running turn, or sent as the next message once it ends.

export const STEER_KEY = "quarn.steerQueue.v1";

export type SteerState = "queued" | "sending" | "delivered" | "held";

export interface SteerItem {
  id: string;
  sessionId: string;
  text: string;
  sentAt: number;
  state: SteerState;
  /** Goes ahead of the other queued items. */
  now?: boolean;
  /** The service already consumed it at a run end. */
  taken?: boolean;
  /** Read back from storage after a reload (never stored). */
  restored?: boolean;
}

export type SteerCaption = "steerSending" | "steerWaitingOk" | "steerDelivered" | "steerHeld" | "steerNext" | "steerQueued";

let counter = 0;

/** "st" + base-36 time + base-36 counter. */
export function steerId(now: number): string {
  counter += 1;
  return `st${now.toString(36)}${counter.toString(36)}`;
}

type Store = Pick<Storage, "getItem" | "setItem" | "removeItem">;

const KEPT: ReadonlySet<SteerState> = new Set(["queued", "held"]);

/** The stored items; anything without id, chat id or text is dropped. */
export function loadSteers(store: Store | null): SteerItem[] {
  let parsed: unknown;
  try {
    parsed = JSON.parse(store?.getItem(STEER_KEY) ?? "[]");
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  const out: SteerItem[] = [];
  for (const v of parsed) {
    if (typeof v !== "object" || v === null) continue;
    const o = v as Record<string, unknown>;
    if (typeof o.id !== "string" || !o.id || typeof o.sessionId !== "string" || !o.sessionId || typeof o.text !== "string" || !o.text.trim()) continue;
    const state = o.state === "held" ? "held" : "queued";
    const item: SteerItem = { id: o.id, sessionId: o.sessionId, text: o.text.trim(), sentAt: typeof o.sentAt === "number" ? o.sentAt : 0, state, restored: true };
    if (o.now === true) item.now = true;
    if (o.taken === true) item.taken = true;
    out.push(item);
  }
  return out;
}

/** Only items waiting in this tab ("queued" or "held") are worth keeping over a reload. */
export function saveSteers(store: Store | null, items: readonly SteerItem[]): void {
  if (!store) return;
  const kept = items.filter((i) => KEPT.has(i.state)).map(({ restored: _r, ...i }) => i);
  try {
    if (kept.length === 0) store.removeItem(STEER_KEY);
    else store.setItem(STEER_KEY, JSON.stringify(kept));
  } catch {
    // A full or refused storage only loses the reload safety net.
  }
}

export function newSteer(sessionId: string, text: string, now: number, sendNow: boolean): SteerItem {
  return { id: steerId(now), sessionId, text: text.trim(), sentAt: now, state: sendNow ? "sending" : "queued", ...(sendNow ? { now: true } : {}) };
}

export const patchSteer = (items: readonly SteerItem[], id: string, patch: Partial<SteerItem>): SteerItem[] =>
  items.map((i) => (i.id === id ? { ...i, ...patch } : i));

/** Stop: every queued item of the chat is held back; answers the items and the texts held. */
export function holdQueued(items: readonly SteerItem[], sessionId: string): { items: SteerItem[]; held: string[] } {
  const held: string[] = [];
  const next = items.map((i) => {
    if (i.sessionId !== sessionId || i.state !== "queued") return i;
    held.push(i.text);
    return { ...i, state: "held" as const };
  });
  return { items: next, held };
}

/** An edit: the new text, or the item removed when the edit is empty. */
export function editSteer(items: readonly SteerItem[], id: string, text: string): SteerItem[] {
  const t = text.trim();
  return t === "" ? items.filter((i) => i.id !== id) : patchSteer(items, id, { text: t });
}

/** Whether `text` stands as whole lines in `pending`; answers what is left of `pending` then. */
function takeLines(pending: string, text: string): string | null {
  const lines = pending.split("\n");
  const want = text.split("\n").map((l) => l.trim());
  for (let i = 0; i + want.length <= lines.length; i++) {
    if (want.every((w, k) => lines[i + k]!.trim() === w)) {
      lines.splice(i, want.length);
      return lines.join("\n");
    }
  }
  return null;
}

/**
 * At a run end, the chat's items against the run's steer text that was never read: what is still
 * pending goes back to the queue untouched; a delivered item the run read is marked taken, so it
 * is sent only when nothing answered it yet. Items with `now` move to the front.
 */
export function reconcileAtRunEnd(items: readonly SteerItem[], sessionId: string, pendingSteer: string): SteerItem[] {
  let pending = pendingSteer;
  const mine: SteerItem[] = [];
  const others: SteerItem[] = [];
  for (const item of items) {
    if (item.sessionId !== sessionId) {
      others.push(item);
      continue;
    }
    const left = pending ? takeLines(pending, item.text) : null;
    const stillPending = left !== null;
    if (stillPending) pending = left;
    if (item.state === "sending") mine.push({ ...item, state: "queued" });
    else if (item.state === "delivered") mine.push(stillPending ? { ...item, state: "queued" } : { ...item, state: "queued", taken: true });
    else mine.push(item);
  }
  const first = mine.filter((i) => i.now);
  const rest = mine.filter((i) => !i.now);
  return [...others, ...first, ...rest];
}

/** The item to send as the next message of the chat: the first with `now`, else the first queued. */
export function nextQueued(items: readonly SteerItem[], sessionId: string): SteerItem | null {
  const queued = items.filter((i) => i.sessionId === sessionId && i.state === "queued");
  return queued.find((i) => i.now) ?? queued[0] ?? null;
}

/** The caption under an item. */
export function steerCaption(item: SteerItem, approvalWaiting: boolean): SteerCaption {
  switch (item.state) {
    case "sending":
      return "steerSending";
    case "delivered":
      return "steerDelivered";
    case "held":
      return "steerHeld";
    default:
      if (approvalWaiting) return "steerWaitingOk";
      return item.now ? "steerNext" : "steerQueued";
  }
}

const INTERRUPTED = "Operation interrupted:";

/**
 * Whether the chat's messages already answer `text`: a user message holding it, followed by an
 * assistant message with text that is not an interruption notice.
 */
export function alreadyAnswered(messages: readonly Record<string, unknown>[], text: string): boolean {
  const want = text.trim();
  let asked = false;
  for (const m of messages) {
    const content = typeof m.content === "string" ? m.content : "";
    if (m.role === "user") asked = asked || content.includes(want);
    else if (asked && m.role === "assistant" && content.trim() !== "" && !content.trim().startsWith(INTERRUPTED)) return true;
  }
  return false;
}
