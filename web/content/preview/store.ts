// Opening the viewer from anywhere: pages call `openPreview`, and the host the signed-in frame
// mounts shows the viewer (loaded on first use). Without a host nothing opens, and the caller
// falls back to what it did before (a download, a new tab).

import { useSyncExternalStore } from "react";
import type { PreviewItem } from "./body";

export interface PreviewRequest {
  items: PreviewItem[];
  /** The file shown first. */
  index?: number;
  /** Present where the files may be deleted from the viewer. */
  onDelete?(item: PreviewItem): Promise<void> | void;
}

export interface OpenPreview extends PreviewRequest {
  /** Tells one opening from the next, so a second opening starts afresh. */
  seq: number;
}

let current: OpenPreview | null = null;
let seq = 0;
let hosts = 0;
const listeners = new Set<() => void>();
const emit = () => listeners.forEach((l) => l());

/** Opens the viewer on the files; false when no viewer can show here (or there are no files). */
export function openPreview(request: PreviewRequest): boolean {
  if (hosts === 0 || request.items.length === 0) return false;
  const index = Math.min(Math.max(0, request.index ?? 0), request.items.length - 1);
  current = { ...request, index, seq: ++seq };
  emit();
  return true;
}

export function closePreview(): void {
  if (!current) return;
  current = null;
  emit();
}

/** Whether a viewer can open here (a host is mounted). */
export const previewAvailable = () => hosts > 0;

/** Counts a mounted host for as long as it stays; answers its removal. */
export function registerPreviewHost(): () => void {
  hosts++;
  return () => {
    hosts--;
  };
}

const subscribe = (listener: () => void) => {
  listeners.add(listener);
  return () => listeners.delete(listener);
};
const snapshot = () => current;

export const useOpenPreview = () => useSyncExternalStore(subscribe, snapshot, snapshot);
