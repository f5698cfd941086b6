// Chats in lists: their titles, which rows to hide, how live events change the rows, and where a
// chat started here runs.

import TITLES from "../../locales/en/app/lib.chatTitle.json";
import { clientText, type ChatListEntry } from "../../core/client";
import { toSeconds } from "../../core/client/methods/shared";
import type { AccountEventBody } from "../../core/schemas";
import { cut } from "../tools/text";

const CONTINUE_OPEN = "[QUARN CONTINUE]";
const CONTINUE_CLOSE = "[/QUARN CONTINUE]";
const SYSTEM_NOTE = /^\s*\[System note:[\s\S]*?\][ \t]*\r?\n[ \t]*\r?\n/;

/** A title or preview without a leading system note and with a continue block reduced to what follows it. */
export function stripChatPrefixes(text: string): string {
  let s = text.replace(SYSTEM_NOTE, "").trim();
  if (s.startsWith(CONTINUE_OPEN)) {
    const close = s.indexOf(CONTINUE_CLOSE);
    const after = close < 0 ? "" : s.slice(close + CONTINUE_CLOSE.length).replace(SYSTEM_NOTE, "").trim();
    s = after !== "" ? after : clientText("chatTitle.continued", TITLES.continued);
  }
  return s.replace(/\s+/g, " ").trim();
}

/** What a chat is called in lists: its title, else its preview (cut to 40), else "New chat". */
export function chatTitle(row: { title?: unknown; preview?: unknown } | null | undefined): string {
  const title = typeof row?.title === "string" ? stripChatPrefixes(row.title) : "";
  if (title !== "") return title;
  const preview = typeof row?.preview === "string" ? stripChatPrefixes(row.preview) : "";
  if (preview !== "") return cut(preview, 40);
  return clientText("chatTitle.newChat", TITLES.newChat);
}

/** A helper agent's own chat: "subagent:" in any case, spaces allowed before the colon. */
export const isSubagentTitle = (title: unknown): boolean => typeof title === "string" && /^\s*subagent\s*:/i.test(title);

/** The rows without helper chats and background chats. */
export function dropBackgroundSessions<R extends { title?: unknown; background?: unknown }>(rows: readonly R[]): R[] {
  return rows.filter((r) => r.background !== true && !isSubagentTitle(r.title));
}

// ---- live changes to the rows ---------------------------------------------------------------

export type SessionActivity = AccountEventBody<"session.activity">;

const ACTIVE = new Set(["running", "waiting_for_approval"]);

/** A chat's activity applied to the rows: an older event of the same run changes nothing; a new chat goes on top. */
export function applySessionActivity(rows: readonly ChatListEntry[], event: SessionActivity, now: number = Date.now()): ChatListEntry[] {
  const i = rows.findIndex((r) => r.id === event.sessionId);
  const old = i < 0 ? null : (rows[i] as ChatListEntry);
  if (old && old.run_id === event.runId && typeof old.last_seq === "number" && event.lastSeq < old.last_seq) return rows as ChatListEntry[];
  const lastActive = ACTIVE.has(event.runState) ? Math.floor(now / 1000) : (toSeconds(event.lastActive) ?? old?.last_active ?? null);
  const row: ChatListEntry = {
    ...(old ?? {}),
    id: event.sessionId,
    title: event.title ?? old?.title ?? null,
    run_state: event.runState,
    run_id: event.runId,
    last_seq: event.lastSeq,
    last_active: lastActive,
    origin: event.origin,
    devices: event.devices,
  };
  if (event.workspace !== undefined) row.workspace = event.workspace;
  if (event.background === true) row.background = true;
  else if (event.background === false) delete row.background;
  if (!old) return [row, ...rows];
  const out = [...rows];
  out[i] = row;
  return out;
}

export function applySessionActivities(rows: readonly ChatListEntry[], events: readonly SessionActivity[], now: number = Date.now()): ChatListEntry[] {
  return events.reduce<ChatListEntry[]>((acc, e) => applySessionActivity(acc, e, now), [...rows]);
}

export function removeById<R extends { id: string }>(rows: readonly R[], id: string): R[] {
  return rows.some((r) => r.id === id) ? rows.filter((r) => r.id !== id) : (rows as R[]);
}

/** A "session.workspace" event: the chat's workspace (an object with an id, or null). */
export function applySessionWorkspace<R extends { id: string; workspace?: unknown }>(rows: readonly R[], event: { sessionId: string; workspace?: unknown }): R[] {
  const workspace = event.workspace ?? null;
  return rows.map((r) => (r.id === event.sessionId ? { ...r, workspace } : r));
}

const workspaceIdOf = (w: unknown): unknown => (typeof w === "object" && w !== null ? (w as { id?: unknown }).id : undefined);

/** Chats of a deleted workspace become unassigned. */
export function clearWorkspaceFromSessions<R extends { id: string; workspace?: unknown }>(rows: readonly R[], workspaceId: string): R[] {
  return rows.map((r) => (workspaceIdOf(r.workspace) === workspaceId ? { ...r, workspace: null } : r));
}

// ---- where a new chat runs ------------------------------------------------------------------

export interface ChatOrigin {
  kind: "cloud" | "node";
  deviceId: string | null;
  name: string;
  os: string | null;
}

export const CLOUD_TARGET = "cloud";
export const CLOUD_DEVICE: Readonly<ChatOrigin> = Object.freeze({ kind: "cloud", deviceId: null, name: "Quarn cloud", os: null });

/** The local helper lookup, as far as the origin needs it. */
export interface LocalNodeLookup {
  has: boolean;
  known(): { nodeId: string; name?: string | null; os?: string | null } | null;
  settled(): boolean;
}

/** The origin recorded for a chat started here: this computer when the user's computers list it, else the cloud. */
export function newChatOrigin(
  computers: readonly { id: string; node_id?: unknown; name?: unknown }[] | null | undefined,
  localNode: { nodeId?: unknown; name?: unknown; os?: unknown } | null | undefined,
): ChatOrigin {
  const nodeId = typeof localNode?.nodeId === "string" && localNode.nodeId !== "" ? localNode.nodeId : null;
  const computer = nodeId === null ? undefined : computers?.find((c) => c.node_id === nodeId);
  if (!computer) return { ...CLOUD_DEVICE };
  const own = typeof computer.name === "string" && computer.name !== "" ? computer.name : null;
  const helperName = typeof localNode?.name === "string" ? localNode.name : "";
  return { kind: "node", deviceId: computer.id, name: own ?? helperName, os: typeof localNode?.os === "string" ? localNode.os : null };
}

/** Whether the origin can be decided: no local helper, or its lookup settled and (when found) the devices are live. */
export function originReady(cache: LocalNodeLookup | null | undefined, devicesSource: string | null | undefined): boolean {
  if (!cache || !cache.has) return true;
  if (!cache.settled()) return false;
  return cache.known() === null || devicesSource === "live";
}
