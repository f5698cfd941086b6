// The current organisation, one store per page load: loaded once per user (a load in flight is
// shared, a forced one replaces it), kept when a later load fails, and reset when the user
// changes. A flag in local storage tells the frame before the store loads whether the user has an
// organisation.

import { useSyncExternalStore } from "react";
import { isPlainObject } from "../core/guards";
import { errorMessage } from "../core/client/errors";

export interface CurrentOrg {
  org: { id: string; name: string; kind: string };
  membership: { role: string };
  permissions: readonly string[];
  settings: Readonly<Record<string, unknown>>;
}

export interface OrgState {
  uid: string | null;
  status: "loading" | "ready" | "error";
  cur: CurrentOrg | null;
  error: string | null;
}

export interface OrgClient {
  work: { currentOrg(): Promise<unknown> };
}

export const HAS_ORG_KEY = "ferolt:work:has-org:";

/** The service's answer as the pages read it; null when it names no organisation. */
export function parseCurrentOrg(answer: unknown): CurrentOrg | null {
  if (!isPlainObject(answer) || !isPlainObject(answer.org) || typeof answer.org.id !== "string") return null;
  const org = answer.org;
  const membership = isPlainObject(answer.membership) ? answer.membership : {};
  return {
    org: { id: org.id as string, name: typeof org.name === "string" ? org.name : "", kind: typeof org.kind === "string" ? org.kind : "company" },
    membership: { role: typeof membership.role === "string" ? membership.role : "member" },
    permissions: Array.isArray(answer.permissions) ? answer.permissions.filter((p): p is string => typeof p === "string") : [],
    settings: isPlainObject(answer.settings) ? answer.settings : {},
  };
}

/** A school is no organisation of the work area. */
export const hasOrganisation = (cur: CurrentOrg | null): cur is CurrentOrg => cur !== null && cur.org.kind !== "school";

function storage(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

/** What the flag says for this user: true, false, or null when it was never written. */
export function hasOrgFlag(uid: string | null | undefined): boolean | null {
  if (!uid) return null;
  const v = storage()?.getItem(HAS_ORG_KEY + uid);
  return v === "1" ? true : v === "0" ? false : null;
}

function writeFlag(uid: string | null, cur: CurrentOrg | null): void {
  if (!uid) return;
  try {
    storage()?.setItem(HAS_ORG_KEY + uid, hasOrganisation(cur) ? "1" : "0");
  } catch {
    // A full or refused storage only costs the early hint.
  }
}

const EMPTY: OrgState = { uid: null, status: "loading", cur: null, error: null };
let state: OrgState = EMPTY;
let inFlight: Promise<void> | null = null;
/** Counts loads, so only the newest one settles the store. */
let generation = 0;
const listeners = new Set<() => void>();

function set(next: OrgState): void {
  state = next;
  for (const fn of [...listeners]) fn();
}

export const getOrgState = (): OrgState => state;

export function subscribeOrg(fn: () => void): () => void {
  listeners.add(fn);
  return () => void listeners.delete(fn);
}

/**
 * Loads the user's organisation: a new user resets the store; a load in flight is reused unless
 * `force`; a ready store is left alone unless `force`; a failure keeps an organisation already
 * shown, else the store says what went wrong.
 */
export function loadCurrentOrg(client: OrgClient, userId: string, force = false): Promise<void> {
  if (state.uid !== userId) {
    generation++;
    inFlight = null;
    set({ ...EMPTY, uid: userId });
  }
  if (inFlight && !force) return inFlight;
  if (state.status === "ready" && !force) return Promise.resolve();
  const mine = ++generation;
  const current = () => mine === generation && state.uid === userId;
  const load = (async () => {
    try {
      const cur = parseCurrentOrg(await client.work.currentOrg());
      if (!current()) return;
      writeFlag(userId, cur);
      set({ uid: userId, status: "ready", cur, error: null });
    } catch (err) {
      if (!current()) return;
      if (state.status === "ready") return;
      set({ uid: userId, status: "error", cur: null, error: errorMessage(err) });
    } finally {
      // A newer load owns the slot now.
      if (mine === generation) inFlight = null;
    }
  })();
  inFlight = load;
  return load;
}

/** After creating or joining: the store shows this organisation and the flag follows. */
export function setCurrentOrg(answer: unknown): CurrentOrg | null {
  const cur = parseCurrentOrg(answer);
  generation++;
  inFlight = null;
  writeFlag(state.uid, cur);
  set({ ...state, status: "ready", cur, error: null });
  return cur;
}

export const useCurrentOrg = (): OrgState => useSyncExternalStore(subscribeOrg, getOrgState, getOrgState);

/** Tests start from an empty store. */
export function resetOrgStore(): void {
  generation++;
  inFlight = null;
  set(EMPTY);
}
