// Pictures of platform files as object URLs, shared by every card and list that shows them: a
// few fetches at once and the rest queued in order, a bounded number kept (those no view holds
// are dropped least recently used first, their URLs revoked), a failed fetch tried again after a
// while, and a thumbnail the file does not have replaced by the file itself where that is a
// picture.

export const MAX_PARALLEL = 6;
export const MAX_ENTRIES = 160;
export const RETRY_MS = 15_000;
export const THUMB_WIDTHS = [32, 256, 512, 1024, 2048] as const;

export interface Variant {
  thumb?: boolean;
  width?: number | null;
  /** The whole file may stand in when it has no thumbnail (pictures). */
  allowFull?: boolean;
}

export type EntryStatus = "idle" | "loading" | "ready" | "error";

export interface EntryView {
  url: string | null;
  error: string | null;
  status: EntryStatus;
  /** The HTTP status of the failure, when there was one. */
  httpStatus: number | null;
}

interface Entry extends EntryView {
  key: string;
  id: string;
  variant: Variant;
  final: boolean;
  retryAt: number;
  pending: boolean;
  subscribers: Set<() => void>;
  view: EntryView;
}

export interface CacheDeps {
  /** The bytes of the file (no variant), its thumbnail or a width variant; throws with `status` on failure. */
  fetch(id: string, variant: { thumb?: boolean; width?: number }): Promise<Blob>;
  now(): number;
  setTimeout(fn: () => void, ms: number): unknown;
  createUrl(blob: Blob): string;
  revokeUrl(url: string): void;
}

/** The variant part of an entry's key: "", "#thumb" or "#w" + width. */
export function variantKey(id: string, v: Variant): string {
  if (v.width) return `${id}#w${v.width}`;
  return v.thumb ? `${id}#thumb` : id;
}

/** The smallest of the fixed widths that covers `px` (the largest past them). */
export function thumbWidth(px: number): number {
  return THUMB_WIDTHS.find((w) => w >= px) ?? THUMB_WIDTHS[THUMB_WIDTHS.length - 1]!;
}

const statusOf = (err: unknown): number | null => {
  const s = (err as { status?: unknown } | null)?.status;
  return typeof s === "number" ? s : null;
};

const IDLE: EntryView = { url: null, error: null, status: "idle", httpStatus: null };

/**
 * A body that is not a picture (a server's JSON where a thumbnail should be) counts as no picture
 * at all, as a 404 would: a view then shows the file's kind instead of a broken image.
 */
function picture(blob: Blob): Blob {
  if (blob.type.startsWith("image/")) return blob;
  throw Object.assign(new Error("not_a_picture"), { status: 404 });
}

export class ImageCache {
  // Insertion order is use order: a used entry moves to the end.
  private readonly entries = new Map<string, Entry>();
  private readonly queue: Entry[] = [];
  private active = 0;

  constructor(
    private readonly deps: CacheDeps,
    private readonly max = MAX_ENTRIES,
    private readonly parallel = MAX_PARALLEL,
  ) {}

  get size(): number {
    return this.entries.size;
  }

  /** Fetches running now. */
  get running(): number {
    return this.active;
  }

  peek(id: string, v: Variant): EntryView {
    return this.entries.get(variantKey(id, v))?.view ?? IDLE;
  }

  /** Follows an entry; answers the unsubscribe. */
  subscribe(id: string, v: Variant, listener: () => void): () => void {
    const entry = this.entry(id, v);
    entry.subscribers.add(listener);
    return () => {
      entry.subscribers.delete(listener);
    };
  }

  /** Starts loading the entry unless it is loaded, loading, final or waiting for its retry. */
  request(id: string, v: Variant): void {
    const entry = this.entry(id, v);
    if (entry.pending || entry.status === "ready" || entry.final) return;
    if (entry.status === "error" && this.deps.now() < entry.retryAt) return;
    entry.pending = true;
    this.update(entry, { status: "loading" });
    this.queue.push(entry);
    this.pump();
  }

  /** Drops every entry of a file (it changed or went away) and tells their views. */
  invalidate(id: string): void {
    for (const entry of [...this.entries.values()]) {
      if (entry.id !== id) continue;
      this.entries.delete(entry.key);
      if (entry.url) this.deps.revokeUrl(entry.url);
      entry.url = null;
      for (const l of entry.subscribers) l();
    }
  }

  private entry(id: string, v: Variant): Entry {
    const key = variantKey(id, v);
    let entry = this.entries.get(key);
    if (entry) {
      this.entries.delete(key);
      this.entries.set(key, entry);
      if (v.allowFull) entry.variant = { ...entry.variant, allowFull: true };
      return entry;
    }
    entry = { key, id, variant: { ...v }, ...IDLE, final: false, retryAt: 0, pending: false, subscribers: new Set(), view: IDLE };
    this.entries.set(key, entry);
    this.evict(key);
    return entry;
  }

  private evict(keep: string): void {
    if (this.entries.size <= this.max) return;
    for (const entry of this.entries.values()) {
      if (this.entries.size <= this.max) break;
      if (entry.subscribers.size > 0 || entry.pending || entry.key === keep) continue;
      this.entries.delete(entry.key);
      if (entry.url) this.deps.revokeUrl(entry.url);
    }
  }

  private update(entry: Entry, change: Partial<EntryView> & { final?: boolean; retryAt?: number }): void {
    Object.assign(entry, change);
    entry.view = { url: entry.url, error: entry.error, status: entry.status, httpStatus: entry.httpStatus };
    for (const l of entry.subscribers) l();
  }

  private pump(): void {
    while (this.active < this.parallel && this.queue.length > 0) {
      const entry = this.queue.shift()!;
      this.active++;
      void this.load(entry).finally(() => {
        this.active--;
        this.pump();
      });
    }
  }

  private async load(entry: Entry): Promise<void> {
    const { thumb, width, allowFull } = entry.variant;
    const asked = width ? { width } : thumb ? { thumb: true } : {};
    let blob: Blob | null = null;
    let failure: unknown = null;
    try {
      blob = picture(await this.deps.fetch(entry.id, asked));
    } catch (err) {
      failure = err;
    }
    const variant = Boolean(width || thumb);
    if (!blob && variant && statusOf(failure) === 404) {
      if (!allowFull) return this.settle(entry, null, { error: "no_thumbnail", httpStatus: 404, final: true });
      try {
        blob = picture(await this.deps.fetch(entry.id, {}));
        failure = null;
      } catch (err) {
        failure = err;
      }
    }
    if (blob) return this.settle(entry, blob, {});
    const status = statusOf(failure);
    // A file that is not there stays so; anything else is worth another try later.
    const final = status === 404 || status === 403;
    const message = failure instanceof Error ? failure.message : "failed";
    this.settle(entry, null, { error: message, httpStatus: status, final });
  }

  private settle(entry: Entry, blob: Blob | null, failure: { error?: string; httpStatus?: number | null; final?: boolean }): void {
    entry.pending = false;
    // Dropped while it loaded (invalidated or evicted): nobody wants this copy.
    if (this.entries.get(entry.key) !== entry) return;
    if (blob) {
      this.update(entry, { url: this.deps.createUrl(blob), error: null, status: "ready", httpStatus: null });
      return;
    }
    const retryAt = failure.final ? 0 : this.deps.now() + RETRY_MS;
    this.update(entry, { status: "error", error: failure.error ?? "failed", httpStatus: failure.httpStatus ?? null, final: failure.final ?? false, retryAt });
    if (!failure.final) {
      // Views waiting on it render again then, and ask again.
      this.deps.setTimeout(() => {
        if (this.entries.get(entry.key) === entry && entry.subscribers.size > 0) this.request(entry.id, entry.variant);
      }, RETRY_MS);
    }
  }
}
