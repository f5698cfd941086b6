// The project a new chat starts in: kept in this window's session storage until the chat takes
// it, with a window event so that open pages follow it.

import { useSyncExternalStore } from "react";
import { dispatchWindowEvent } from "../core/host/window-event";

export const PENDING_KEY = "quarn:new-chat-project";
export const PENDING_EVENT = "quarn:pending-project";

export interface PendingProject {
  projectId: string;
  repoId: string | null;
}

function read(): string | null {
  try {
    return sessionStorage.getItem(PENDING_KEY);
  } catch {
    return null;
  }
}

function parse(raw: string | null): PendingProject | null {
  if (!raw) return null;
  try {
    const v: unknown = JSON.parse(raw);
    if (typeof v !== "object" || v === null) return null;
    const { projectId, repoId } = v as Record<string, unknown>;
    if (typeof projectId !== "string" || !projectId) return null;
    return { projectId, repoId: typeof repoId === "string" && repoId ? repoId : null };
  } catch {
    return null;
  }
}

export function getPendingProject(): PendingProject | null {
  return parse(read());
}

export function setPendingProject(next: PendingProject | null): void {
  try {
    if (next) sessionStorage.setItem(PENDING_KEY, JSON.stringify({ projectId: next.projectId, repoId: next.repoId ?? null }));
    else sessionStorage.removeItem(PENDING_KEY);
  } catch {
    // Storage refused: the chat starts outside a project.
  }
  dispatchWindowEvent(PENDING_EVENT);
}

/** Reads the pending project and clears it, so only one chat takes it. */
export function takePendingProject(): PendingProject | null {
  const p = getPendingProject();
  if (p) setPendingProject(null);
  return p;
}

function subscribe(listener: () => void) {
  window.addEventListener(PENDING_EVENT, listener);
  return () => window.removeEventListener(PENDING_EVENT, listener);
}

export function usePendingProject(): PendingProject | null {
  const raw = useSyncExternalStore(subscribe, read, () => null);
  return parse(raw);
}

// A chat that took a pending project belongs to it before the service's chat lists say so (the
// attach and the lists' reload take a moment): noted here so that its header shows the project
// without a gap.
const joined = new Map<string, string>();

/** Takes the pending project for a chat that was just made, noting which project it joins. */
export function takePendingProjectFor(chatId: string): PendingProject | null {
  const p = getPendingProject();
  if (!p) return null;
  joined.set(chatId, p.projectId);
  setPendingProject(null);
  return p;
}

/** The project a chat made in this window joined, as far as this window knows. */
export function joinedProjectOf(chatId: string): string | null {
  return joined.get(chatId) ?? null;
}
