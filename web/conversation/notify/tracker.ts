// When a chat finishes or needs the user while they look elsewhere: the system notification
// through the host and the in-page attention marks. Fed with the live connection's events and,
// after each reconnection, with the chat list, so runs that ended while offline still count.

import LIB from "../../locales/en/app/lib.json";
import { clientText } from "../../core/client";
import { isPlainObject } from "../../core/guards";
import type { Host } from "../../core/host";
import { isSubagentTitle } from "../helpers/chats";
import { pageActive, pageAttention, type AttentionMarks } from "./attention";
import { deviceSwitchOn, notifyMode, readDeviceSwitch } from "./mode";
import { switchOn, type PushClient } from "./setup";
import type { NotifyPrefsStore } from "./prefs";
import { chatPath } from "../../core/router/paths";

export const APPROVAL_GAP_MS = 60_000;
export const HELPER_ASK_GAP_MS = 60_000;
/** How long after a helper's notification a return to the window opens its chat. */
export const FOCUS_OPEN_MS = 20_000;

type Change = "approval" | "done" | "failed";

interface Remembered {
  state: string;
  runId: string | null;
  workspaceId: string | null;
}

export interface ChatNotifierOptions {
  host: Host;
  /** The platform client (for moving a device switched on locally over to the host's push). */
  client?: PushClient | object;
  /** Whether the chat is open, visible and (except on mobile) focused in this window. */
  inFront: (sessionId: string) => boolean;
  prefs: Pick<NotifyPrefsStore, "allowed">;
  now?: () => number;
  /** Whether system notifications are on here (local mode with the device switch on). */
  enabled?: () => boolean;
  /** Whether the user looks at this page (visible and focused). */
  active?: () => boolean;
  attention?: AttentionMarks;
  /** Opens an in-app path. */
  navigate?: (path: string) => void;
  /** Where the window's focus event is listened for. */
  win?: Window | null;
}

export interface ChatNotifier {
  onEvent(kind: string, payload: unknown): void;
  resync(sessions: unknown[]): void;
  reminder(payload: unknown, options: { visible: boolean }): void;
  dispose(): void;
}

const str = (v: unknown): string | null => (typeof v === "string" && v !== "" ? v : null);
const active = (state: string | undefined) => state === "running" || state === "waiting_for_approval";

function workspaceIdOf(v: unknown): string | null {
  if (typeof v === "string") return str(v);
  return isPlainObject(v) ? str(v.id) : null;
}

export { chatPath };

/** Opens an in-app path through the history router. */
export function openInPage(path: string): void {
  history.pushState(null, "", path);
  window.dispatchEvent(new PopStateEvent("popstate"));
}

function changeText(change: Change, title: string | null): string {
  const name = title && title.trim() !== "" ? title : clientText("notify.yourChat", LIB.notify.yourChat);
  if (change === "approval") return clientText("notify.needsOk", LIB.notify.needsOk, { name });
  if (change === "done") return clientText("notify.done", LIB.notify.done, { name });
  return clientText("notify.failed", LIB.notify.failed, { name });
}

/** The text of a finished reminder, for its toast and its notification. */
export function reminderText(payload: unknown): string {
  const summary = isPlainObject(payload) ? str(typeof payload.summary === "string" ? payload.summary.trim() : null) : null;
  return summary
    ? clientText("notify.reminder", LIB.notify.reminder, { summary })
    : clientText("notify.reminderReady", LIB.notify.reminderReady);
}

const notifyTitle = () => clientText("notify.title", LIB.notify.title);

export function createChatNotifier({
  host,
  client,
  inFront,
  prefs,
  now = Date.now,
  enabled = () => notifyMode(host) === "local" && deviceSwitchOn("local"),
  active: looking = () => pageActive(),
  attention = pageAttention,
  navigate = openInPage,
  win = typeof window === "undefined" ? null : window,
}: ChatNotifierOptions): ChatNotifier {
  const chats = new Map<string, Remembered>();
  const shown = new Set<string>();
  const lastApproval = new Map<string, number>();
  const lastAsk = new Map<string, number>();
  const asked = new Set<string>();
  let synced = false;
  let pendingOpen: { path: string; at: number } | null = null;

  const show = (body: string, path: string) => {
    if (!enabled() || !host.notify) return;
    void host.notify({ title: notifyTitle(), body, path }).catch(() => {});
  };

  // A chat's state moved on: marks that no longer hold go away.
  const settleMarks = (id: string, state: string) => {
    const kind = attention.kindOf(id);
    if ((kind === "input" && state !== "waiting_for_approval") || (kind === "done" && active(state))) attention.unmark(id);
  };

  const update = (
    row: { id: string; state: string; runId: string | null; title: string | null; workspaceId: string | null; background: boolean },
    { idleIsDone, quiet }: { idleIsDone: boolean; quiet: boolean },
  ) => {
    const before = chats.get(row.id);
    chats.set(row.id, { state: row.state, runId: row.runId, workspaceId: row.workspaceId ?? before?.workspaceId ?? null });
    settleMarks(row.id, row.state);
    if (quiet || row.background || isSubagentTitle(row.title)) return;

    let change: Change | null = null;
    if (row.state === "waiting_for_approval") {
      if (before?.state !== "waiting_for_approval") change = "approval";
    } else if (active(before?.state)) {
      if (row.state === "completed" || (idleIsDone && row.state === "idle")) change = "done";
      else if (row.state === "failed") change = "failed";
    }
    if (!change) return;

    const runId = row.runId ?? before?.runId ?? "";
    const key = `${row.id}\u0000${runId}\u0000${change}`;
    if (shown.has(key) || inFront(row.id)) return;
    const ids = { sessionId: row.id, workspaceId: row.workspaceId ?? before?.workspaceId ?? null };
    if (!prefs.allowed(change === "approval" ? "approval" : "done", ids)) return;
    const t = now();
    if (change === "approval") {
      const last = lastApproval.get(row.id);
      if (last !== undefined && t - last < APPROVAL_GAP_MS) return;
      lastApproval.set(row.id, t);
    }
    shown.add(key);
    if (!looking()) attention.mark(row.id, change === "approval" ? "input" : "done");
    show(changeText(change, row.title), chatPath(row.id));
  };

  const activity = (body: unknown) => {
    if (!isPlainObject(body)) return;
    const id = str(body.sessionId);
    const state = str(body.runState);
    if (!id || !state) return;
    update(
      { id, state, runId: str(body.runId), title: str(body.title), workspaceId: workspaceIdOf(body.workspace), background: body.background === true },
      { idleIsDone: false, quiet: false },
    );
  };

  const helperAsk = (body: unknown) => {
    if (!isPlainObject(body) || !isPlainObject(body.ask)) return;
    const id = str(body.sessionId);
    const { ask } = body;
    const requestId = str(ask.request_id);
    const kind = ask.kind === "approval" || ask.kind === "question" ? ask.kind : null;
    if (!id || !requestId || !kind || asked.has(requestId)) return;
    asked.add(requestId);
    if (inFront(id)) return;
    if (!prefs.allowed(kind, { sessionId: id, workspaceId: chats.get(id)?.workspaceId ?? null })) return;
    const t = now();
    const last = lastAsk.get(id);
    if (last !== undefined && t - last < HELPER_ASK_GAP_MS) return;
    lastAsk.set(id, t);
    const helper = `${str(ask.swarm_run_id) ?? ""}:${str(ask.member_id) ?? ""}`;
    const path = chatPath(id) + "&helper=" + encodeURIComponent(helper);
    const text = kind === "question" ? clientText("notify.helperQuestion", LIB.notify.helperQuestion) : clientText("notify.helperApproval", LIB.notify.helperApproval);
    if (!enabled() || !host.notify) return;
    show(text, path);
    pendingOpen = { path, at: t };
  };

  // Without a host that reports clicks, coming back soon after a helper's notification is taken
  // as having followed it.
  const onFocus = () => {
    const open = pendingOpen;
    pendingOpen = null;
    if (!open || host.noticeClicks || now() - open.at > FOCUS_OPEN_MS) return;
    navigate(open.path);
  };
  win?.addEventListener("focus", onFocus);

  // Switched on for local notifications before the host offered push: move over quietly.
  if (host.push && readDeviceSwitch() === "local") void switchOn(host, (client ?? {}) as PushClient, "native").catch(() => {});

  return {
    onEvent(kind, payload) {
      if (kind === "session.activity") activity(payload);
      else if (kind === "swarm.ask") helperAsk(payload);
    },
    resync(sessions) {
      const quiet = !synced;
      synced = true;
      for (const s of sessions) {
        if (!isPlainObject(s)) continue;
        const id = str(s.id);
        const state = str(s.run_state) ?? "idle";
        if (!id) continue;
        update(
          { id, state, runId: str(s.run_id), title: str(s.title), workspaceId: workspaceIdOf(s.workspace), background: s.background === true },
          { idleIsDone: true, quiet },
        );
      }
    },
    reminder(payload, { visible }) {
      if (!isPlainObject(payload)) return;
      const id = str(payload.sessionId);
      if (!id || visible) return;
      show(reminderText(payload), chatPath(id));
    },
    dispose() {
      win?.removeEventListener("focus", onFocus);
      pendingOpen = null;
    },
  };
}
