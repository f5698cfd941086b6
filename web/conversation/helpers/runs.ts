// Runs of a chat: which states are live, what the service's errors mean, when the page may poll,
// and what needs the user.

export type RunState = "idle" | "running" | "waiting_for_approval" | "completed" | "failed" | "cancelled";

/** A run that is working or waiting for the user's OK. */
export const isRunActiveState = (state: unknown): boolean => state === "running" || state === "waiting_for_approval";

const fieldsOf = (e: unknown): Record<string, unknown> | null => (typeof e === "object" && e !== null ? (e as Record<string, unknown>) : null);

/** The message was already sent (the same idempotency key). */
export const isDuplicateMessage = (error: unknown): boolean => fieldsOf(error)?.code === "duplicate_message";

/** The run id of a "run_active" refusal, or null. */
export function runActiveId(error: unknown): string | null {
  const e = fieldsOf(error);
  if (e?.code !== "run_active") return null;
  const details = fieldsOf(e.details);
  const id = details?.runId ?? details?.run_id;
  return typeof id === "string" && id !== "" ? id : null;
}

/** How often a streaming chat is polled when its stream cannot be followed. */
export const STREAMING_POLL_MS = 2_500;

export type AppState = "active" | "hidden";

/** "active" unless the document is hidden. */
export function appState(doc: Pick<Document, "visibilityState"> | null | undefined = typeof document === "undefined" ? null : document): AppState {
  return doc?.visibilityState === "hidden" ? "hidden" : "active";
}

/** The live browser view may poll: browsing, nothing in flight, not aborted, and the app in front. */
export function isBrowsingActive(s: { browsing: boolean; inFlight: boolean; aborted: boolean; appState: AppState | string }): boolean {
  return s.browsing && !s.inFlight && !s.aborted && s.appState === "active";
}

/** A turn is going on: this page streams, or a streaming answer runs in the background. */
export function hasBackgroundTurn(streaming: boolean, rows: readonly { role?: string; status?: string; background?: boolean }[]): boolean {
  return streaming || rows.some((r) => r.role === "assistant" && r.status === "streaming" && r.background === true);
}

// ---- what needs the user --------------------------------------------------------------------

export type NeedsYouKind = "chat" | "run" | "payment" | "nodeApproval" | "phoneApproval" | "credentialRequest" | "connection";

export interface NeedsYouItem {
  kind: NeedsYouKind;
  id: string;
  /** The chat the item belongs to, when it has one. */
  sessionId?: string;
}

interface WithId {
  id?: unknown;
  [key: string]: unknown;
}

export interface NeedsYouInput {
  sessions?: readonly { id: string; run_state?: unknown }[] | null;
  /** Open helper questions by chat. */
  asks?: ReadonlyMap<string, readonly unknown[]> | null;
  needsYouRuns?: readonly (WithId & { sessionId?: unknown; session_id?: unknown })[] | null;
  payments?: readonly WithId[] | null;
  nodeApprovals?: readonly WithId[] | null;
  phoneApprovals?: readonly WithId[] | null;
  credentialRequests?: readonly (WithId & { status?: unknown })[] | null;
  connections?: readonly WithId[] | null;
}

const idOf = (v: WithId, fallback: string): string => (typeof v.id === "string" || typeof v.id === "number" ? String(v.id) : fallback);

/** The chats and other items waiting for the user, with their count. */
export function needsYouItems(input: NeedsYouInput): { chats: string[]; items: NeedsYouItem[]; count: number } {
  const chats: string[] = [];
  const chatSet = new Set<string>();
  const addChat = (id: string) => {
    if (chatSet.has(id)) return;
    chatSet.add(id);
    chats.push(id);
  };
  for (const s of input.sessions ?? []) if (s.run_state === "waiting_for_approval") addChat(s.id);
  for (const [chat, asks] of input.asks ?? []) if (asks.length > 0) addChat(chat);

  const items: NeedsYouItem[] = chats.map((id) => ({ kind: "chat", id, sessionId: id }));
  (input.needsYouRuns ?? []).forEach((run, i) => {
    const chat = typeof run.sessionId === "string" ? run.sessionId : typeof run.session_id === "string" ? run.session_id : null;
    if (chat !== null && chatSet.has(chat)) return;
    items.push({ kind: "run", id: idOf(run, `run-${i}`), ...(chat !== null ? { sessionId: chat } : {}) });
  });
  const each = (kind: NeedsYouKind, list: readonly WithId[] | null | undefined) =>
    (list ?? []).forEach((v, i) => items.push({ kind, id: idOf(v, `${kind}-${i}`) }));
  each("payment", input.payments);
  each("nodeApproval", input.nodeApprovals);
  each("phoneApproval", input.phoneApprovals);
  each(
    "credentialRequest",
    (input.credentialRequests ?? []).filter((r) => r.status === undefined || r.status === "pending"),
  );
  each("connection", input.connections);
  return { chats, items, count: items.length };
}
