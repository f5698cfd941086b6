// The user's pending organisation invites, loaded once per user and page load; those put off
// with "Not now" stay hidden until the page loads again.

import { useEffect, useSyncExternalStore } from "react";
import { isPlainObject } from "../core/guards";
import { useApp } from "../core/session/context";

export interface PendingInvite {
  id: string;
  orgName: string;
  orgKind: string;
  role: string;
  inviterName: string;
  expiresAt: string | null;
}

interface InvitesState {
  uid: string | null;
  status: "idle" | "loading" | "ready";
  invites: readonly PendingInvite[];
  dismissed: ReadonlySet<string>;
}

export interface InvitesClient {
  work: { myInvites(): Promise<unknown> };
}

const text = (v: unknown): string => (typeof v === "string" ? v : "");

/** The invites of the service's answer that have an id; odd fields read as empty. */
export function parseInvites(answer: unknown): PendingInvite[] {
  if (!Array.isArray(answer)) return [];
  return answer.filter(isPlainObject).flatMap((inv) => {
    const id = text(inv.id);
    if (!id) return [];
    const org = isPlainObject(inv.org) ? inv.org : {};
    const inviter = isPlainObject(inv.inviter) ? inv.inviter : {};
    return [{ id, orgName: text(org.name) || text(inv.orgName), orgKind: text(org.kind) || "company", role: text(inv.role) || "member", inviterName: text(inviter.name) || text(inv.inviterName), expiresAt: text(inv.expiresAt) || null }];
  });
}

const EMPTY: InvitesState = { uid: null, status: "idle", invites: [], dismissed: new Set() };
let state: InvitesState = EMPTY;
let round = 0;
const listeners = new Set<() => void>();
const set = (next: InvitesState) => {
  state = next;
  for (const fn of [...listeners]) fn();
};
const subscribe = (fn: () => void) => {
  listeners.add(fn);
  return () => void listeners.delete(fn);
};
const get = () => state;

/** Loads the invites of `uid` (again with `force`); a failure counts as none. */
export async function loadInvites(client: InvitesClient, uid: string, force = false): Promise<void> {
  if (state.uid !== uid) set({ ...EMPTY, uid });
  else if (!force && state.status !== "idle") return;
  const mine = ++round;
  set({ ...state, status: "loading" });
  let invites: PendingInvite[] = [];
  try {
    invites = parseInvites(await client.work.myInvites());
  } catch {
    // No invites shown beats an error on a page about something else.
  }
  if (mine === round && state.uid === uid) set({ ...state, status: "ready", invites });
}

export function dismissInvite(id: string): void {
  set({ ...state, dismissed: new Set([...state.dismissed, id]) });
}

/** The signed-in user's invites not put off, loaded while `enabled`. */
export function usePendingInvites(enabled: boolean): { invites: readonly PendingInvite[]; loading: boolean } {
  const app = useApp();
  const client = app.client;
  const uid = text(app.user?.id);
  const s = useSyncExternalStore(subscribe, get, get);
  useEffect(() => {
    if (enabled && uid) void loadInvites(client, uid);
  }, [client, uid, enabled]);
  const mine = s.uid === uid;
  return { invites: mine ? s.invites.filter((i) => !s.dismissed.has(i.id)) : [], loading: !mine || s.status !== "ready" };
}

export function resetInvitesStore(): void {
  round++;
  set(EMPTY);
}
