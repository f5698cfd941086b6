// The shared picture cache and file records of this window, and the hooks views read them by.

import { useCallback, useEffect, useRef, useState, useSyncExternalStore, type RefObject } from "react";
import { getAmbrelClient } from "../core/client";
import type { FileKind } from "../core/files";
import { useTranslations } from "../core/i18n";
import { ImageCache, type EntryView, type Variant } from "./image-cache";
import { parseFileRecord, type FileRecord } from "./model";

/** How near the view a thumbnail starts loading. */
export const LAZY_MARGIN_PX = 400;

let cache: ImageCache | null = null;

export function imageCache(): ImageCache {
  cache ??= new ImageCache({
    async fetch(id, variant) {
      const client = await getAmbrelClient();
      const res = await client.fetchFile(id, variant);
      if (!res.ok) throw Object.assign(new Error(`HTTP ${res.status}`), { status: res.status });
      return res.blob();
    },
    now: () => Date.now(),
    setTimeout: (fn, ms) => setTimeout(fn, ms),
    createUrl: (blob) => URL.createObjectURL(blob),
    revokeUrl: (url) => URL.revokeObjectURL(url),
  });
  return cache;
}

export interface FileUrl extends EntryView {
  loading: boolean;
}

/**
 * The object URL of a file's picture: its thumbnail (`thumb`), a width variant (`width`) or the
 * file itself; `allowFull` lets the file stand in for a missing thumbnail. Loads only while
 * `enabled` (a view far from the screen waits).
 */
export function useFileUrl(id: string | null, { thumb = false, width = null, allowFull = false, enabled = true }: Variant & { enabled?: boolean } = {}): FileUrl {
  const c = imageCache();
  const subscribe = useCallback((listener: () => void) => (id ? c.subscribe(id, { thumb, width, allowFull }, listener) : () => {}), [c, id, thumb, width, allowFull]);
  const view = useSyncExternalStore(subscribe, () => (id ? c.peek(id, { thumb, width, allowFull }) : IDLE_VIEW));
  useEffect(() => {
    if (id && enabled) c.request(id, { thumb, width, allowFull });
  }, [c, id, thumb, width, allowFull, enabled, view.status]);
  return { ...view, loading: view.status === "loading" };
}
const IDLE_VIEW: EntryView = { url: null, error: null, status: "idle", httpStatus: null };

/** Whether the element has come within the margin of the viewport (stays true once it has). */
export function useNearView(ref: RefObject<Element | null>, margin = LAZY_MARGIN_PX): boolean {
  const [near, setNear] = useState(() => typeof IntersectionObserver === "undefined");
  useEffect(() => {
    const el = ref.current;
    if (near || !el) return;
    const seen = new IntersectionObserver((entries) => entries.some((e) => e.isIntersecting) && setNear(true), { rootMargin: `${margin}px` });
    seen.observe(el);
    return () => seen.disconnect();
  }, [ref, near, margin]);
  return near;
}

// ---- file records -------------------------------------------------------------------------------

const infos = new Map<string, Promise<FileRecord | null>>();

/** A file's record, fetched once and kept until the file changes (`forgetFileInfo`). */
export function fileInfo(id: string): Promise<FileRecord | null> {
  let known = infos.get(id);
  if (!known) {
    known = getAmbrelClient()
      .then((c) => c.fileMeta(id))
      .then(parseFileRecord, () => null);
    infos.set(id, known);
    // A failure is not kept: the next view asks again.
    void known.then((r) => r === null && infos.delete(id));
  }
  return known;
}

/** Forgets what is known of a file: its record and its pictures. */
export function forgetFile(id: string): void {
  infos.delete(id);
  imageCache().invalidate(id);
}

/** The record of a file once loaded (null before and when it cannot be had). */
export function useFileInfo(id: string | null): FileRecord | null {
  const [record, setRecord] = useState<FileRecord | null>(null);
  const asked = useRef<string | null>(null);
  useEffect(() => {
    asked.current = id;
    if (!id) return;
    void fileInfo(id).then((r) => asked.current === id && setRecord(r));
  }, [id]);
  return record && record.id === id ? record : null;
}

/** A kind's name in the user's language. */
export function useKindLabel(): (kind: FileKind) => string {
  const t = useTranslations("app.files.kinds");
  return (kind) => t(kind);
}
