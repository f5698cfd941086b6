// Screenshots of computer-use steps: a step names the picture by a path on the cloud instance (or
// by a file id); the path is resolved to a file once and the file's picture comes through the
// shared image cache. While a run streams only the newest step's picture is asked for, so a long
// run does not fetch a screen per click. A service that cannot resolve paths (two 404 answers in
// a row, or one 501) is not asked again in this page's life.

import { useCallback, useEffect, useMemo, useSyncExternalStore } from "react";
import { getAmbrelClient } from "../core/client";
import { isPlainObject } from "../core/guards";
import { imageCache } from "./hooks";
import type { EntryView } from "./image-cache";

/** What the hook needs of a step. */
export interface ScreenStep {
  id: string;
  callId?: string | null;
  name: string;
  status: string;
  result?: { screenshotPath?: string | null; screenshotFile?: string | null; images?: readonly string[] } | null;
}

/** A computer-use step's screenshot, by the file id it names or the path to resolve. */
export interface ScreenRef {
  callId: string;
  fileId: string | null;
  path: string | null;
}

const FILE_ID = /^f_[a-z2-7]{20}$/;
const MISSES_OFF = 2;
/** A longer "path" is not one the instance keeps; it is not sent. */
const PATH_MAX = 1_024;

export const isComputerUse = (name: string): boolean => name.endsWith("computer_use");

/**
 * The steps whose screenshot has to be fetched: computer-use steps with a path or file id and no
 * picture of their own; while streaming only the newest of them.
 */
export function screenRefs(steps: readonly ScreenStep[], streaming: boolean): ScreenRef[] {
  const refs: ScreenRef[] = [];
  for (const s of steps) {
    if (!isComputerUse(s.name) || (s.result?.images?.length ?? 0) > 0) continue;
    const file = s.result?.screenshotFile ?? null;
    const path = s.result?.screenshotPath ?? null;
    const fileId = file !== null && FILE_ID.test(file) ? file : null;
    if (fileId === null && (!path || path.length > PATH_MAX)) continue;
    refs.push({ callId: s.callId ?? s.id, fileId, path: fileId === null ? path : null });
  }
  return streaming ? refs.slice(-1) : refs;
}

/** The file id in a resolve answer: its `id`, `fileId` or `file.id`. */
export function resolvedId(answer: unknown): string | null {
  if (!isPlainObject(answer)) return null;
  const file = isPlainObject(answer.file) ? answer.file.id : undefined;
  const id = [answer.id, answer.fileId, file].find((v): v is string => typeof v === "string" && FILE_ID.test(v));
  return id ?? null;
}

const statusOf = (err: unknown): number | null => {
  const s = (err as { status?: unknown } | null)?.status;
  return typeof s === "number" ? s : null;
};

type Resolved = { state: "pending" } | { state: "done"; id: string | null };

/** Paths resolved to files, shared by every view; switches itself off where the service cannot. */
export class ScreenResolver {
  private readonly known = new Map<string, Resolved>();
  private readonly listeners = new Set<() => void>();
  private misses = 0;
  off = false;

  constructor(private readonly resolve: (path: string) => Promise<unknown>) {}

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** The file of a path: undefined while unknown, null when there is none. */
  peek(path: string): string | null | undefined {
    const r = this.known.get(path);
    return r?.state === "done" ? r.id : undefined;
  }

  request(path: string): void {
    if (this.off || this.known.has(path)) return;
    this.known.set(path, { state: "pending" });
    this.resolve(path).then(
      (answer) => {
        this.misses = 0;
        this.settle(path, resolvedId(answer));
      },
      (err: unknown) => {
        const status = statusOf(err);
        this.misses = status === 404 ? this.misses + 1 : 0;
        if (status === 501 || this.misses >= MISSES_OFF) this.off = true;
        // Only a missing file is final; another failure may be asked again by a later view.
        if (status === 404 || status === 501) this.settle(path, null);
        else {
          this.known.delete(path);
          this.emit();
        }
      },
    );
  }

  private settle(path: string, id: string | null): void {
    this.known.set(path, { state: "done", id });
    this.emit();
  }

  private emit(): void {
    for (const l of [...this.listeners]) l();
  }
}

let resolver: ScreenResolver | null = null;

function screenResolver(): ScreenResolver {
  resolver ??= new ScreenResolver(async (path) => (await getAmbrelClient()).resolveFile(path));
  return resolver;
}

const NO_SCREENS: ReadonlyMap<string, EntryView> = new Map();

/**
 * The screenshots of the computer-use steps among `steps`, by call id: each an image cache view
 * (its object URL once loaded). `streaming` limits the fetch to the newest step.
 */
export function useComputerScreens(steps: readonly ScreenStep[], streaming: boolean): ReadonlyMap<string, EntryView> {
  const r = screenResolver();
  const cache = imageCache();
  const refs = useMemo(() => screenRefs(steps, streaming), [steps, streaming]);
  // The file id of each ref, as far as it is known.
  const ids = useCallback(() => refs.map((x) => x.fileId ?? (x.path ? (r.peek(x.path) ?? null) : null)), [refs, r]);
  const subscribe = useCallback(
    (listener: () => void) => {
      // A path that resolves later brings a file to follow: its picture's view is followed from then.
      const followed = new Map<string, () => void>();
      const follow = () => {
        for (const id of ids()) if (id && !followed.has(id)) followed.set(id, cache.subscribe(id, {}, listener));
      };
      follow();
      const off = r.subscribe(() => {
        follow();
        listener();
      });
      return () => {
        off();
        followed.forEach((unfollow) => unfollow());
      };
    },
    [r, cache, ids],
  );
  const snapshot = useCallback(() => {
    const list = ids();
    return refs.map((x, i) => `${x.callId}=${list[i] ?? ""}:${list[i] ? cache.peek(list[i], {}).status : ""}:${r.off}`).join("\n");
  }, [ids, refs, cache, r]);
  const state = useSyncExternalStore(subscribe, snapshot);

  useEffect(() => {
    for (const x of refs) if (x.fileId === null && x.path) r.request(x.path);
    for (const id of ids()) if (id) cache.request(id, {});
  }, [refs, ids, r, cache, state]);

  return useMemo(() => {
    if (refs.length === 0) return NO_SCREENS;
    const list = ids();
    const out = new Map<string, EntryView>();
    refs.forEach((x, i) => {
      const id = list[i];
      if (id) out.set(x.callId, cache.peek(id, {}));
    });
    return out;
    // `state` names every value read here.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [state]);
}
