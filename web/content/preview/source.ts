// Reading a file for the viewer: requests retried through passing faults, bodies read up to a
// limit with progress, and a document's preview read in ranges so a long PDF shows its first
// pages before the rest arrives.

/** Fetches the file (or its preview) with the given headers. */
export type Fetcher = (init: { headers?: Record<string, string>; signal?: AbortSignal }) => Promise<Response>;

export const FIRST_RANGE = 262_144;
/** Later reads ask for at least this much from where they start. */
export const MIN_READ = 262_144;
/** A failing request goes again this many times. */
export const RETRIES = 2;
const RETRY_STATUSES = new Set([502, 503, 504]);

/** No connection: the viewer waits until the browser is back online. */
export class OfflineError extends Error {
  constructor() {
    super("offline");
    this.name = "OfflineError";
  }
}

const statusOf = (err: unknown): number | null =>
  typeof err === "object" && err !== null && typeof (err as { status?: unknown }).status === "number" ? (err as { status: number }).status : null;

export const isAbort = (err: unknown) => err instanceof DOMException && err.name === "AbortError";

/** A failure worth another try: no answer at all, or a gateway's 502, 503 or 504. */
export function retryable(err: unknown): boolean {
  if (isAbort(err) || err instanceof OfflineError) return false;
  const status = statusOf(err);
  return status === null || status === 0 || RETRY_STATUSES.has(status);
}

export const isOffline = () => typeof navigator !== "undefined" && navigator.onLine === false;

function pause(ms: number, signal?: AbortSignal): Promise<void> {
  return new Promise((resolve, reject) => {
    if (signal?.aborted) return reject(signal.reason);
    const timer = setTimeout(done, ms);
    function done() {
      signal?.removeEventListener("abort", stop);
      resolve();
    }
    function stop() {
      clearTimeout(timer);
      reject(signal!.reason);
    }
    signal?.addEventListener("abort", stop, { once: true });
  });
}

/**
 * Runs `work`, again up to RETRIES times while it fails in a way worth retrying; a failure with
 * no answer while the browser is offline becomes an OfflineError at once.
 */
export async function withRetries<T>(work: () => Promise<T>, { signal, waitMs = (n: number) => 400 * n }: { signal?: AbortSignal; waitMs?: (attempt: number) => number } = {}): Promise<T> {
  for (let attempt = 0; ; attempt++) {
    try {
      return await work();
    } catch (err) {
      if (retryable(err) && statusOf(err) === null && isOffline()) throw new OfflineError();
      if (attempt >= RETRIES || !retryable(err) || signal?.aborted) throw err;
      await pause(waitMs(attempt + 1), signal);
    }
  }
}

export interface ReadBody {
  bytes: Uint8Array;
  /** More bytes were on offer than the limit let in. */
  cut: boolean;
}

/**
 * The body's bytes, at most `limit` of them (the rest is not read); `onProgress(read, total)`
 * follows along with the answer's Content-Length as the total when it gives one.
 */
export async function readBody(res: Response, { limit = Infinity, onProgress }: { limit?: number; onProgress?: (read: number, total: number | null) => void } = {}): Promise<ReadBody> {
  const length = Number(res.headers.get("content-length"));
  const total = Number.isFinite(length) && length > 0 ? length : null;
  if (!res.body) {
    const all = new Uint8Array(await res.arrayBuffer());
    return all.length > limit ? { bytes: all.subarray(0, limit), cut: true } : { bytes: all, cut: false };
  }
  const reader = res.body.getReader();
  const parts: Uint8Array[] = [];
  let read = 0;
  let cut = false;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    const room = limit - read;
    if (value.length > room) {
      parts.push(value.subarray(0, room));
      read += room;
      cut = true;
      await reader.cancel().catch(() => {});
      break;
    }
    parts.push(value);
    read += value.length;
    onProgress?.(read, total);
    if (read === limit) {
      // Exactly at the limit: only a further byte says whether the file goes on.
      const next = await reader.read();
      if (!next.done && next.value.length > 0) cut = true;
      await reader.cancel().catch(() => {});
      break;
    }
  }
  const bytes = new Uint8Array(read);
  let at = 0;
  for (const p of parts) {
    bytes.set(p, at);
    at += p.length;
  }
  return { bytes, cut };
}

export type PreviewSource =
  | { kind: "whole"; data: Uint8Array }
  | {
      kind: "ranged";
      length: number;
      /** The first bytes of the file. */
      initial: Uint8Array;
      /** The bytes from `from`, at least up to `to` (exclusive) or the end of the file. */
      read(from: number, to: number, signal?: AbortSignal): Promise<Uint8Array>;
    };

/** The total of a Content-Range ("bytes 0-99/1234"): the number after its last "/", else null. */
export function rangeTotal(header: string | null): number | null {
  if (!header) return null;
  const tail = header.slice(header.lastIndexOf("/") + 1).trim();
  if (!/^\d+$/.test(tail)) return null;
  return Number(tail);
}

const rangeHeader = (from: number, to: number) => ({ range: `bytes=${from}-${to}` });

export interface SourceOptions {
  /** The file's size as its record gives it. */
  knownSize?: number | null;
  /**
   * The preview is the file itself (a PDF), so its record's size is the preview's; an office
   * file's preview is a converted copy whose size the record does not give.
   */
  nativePdf: boolean;
  signal?: AbortSignal;
}

/**
 * Opens a document's preview: the first FIRST_RANGE bytes, then either the whole file (small,
 * answered whole, or of unknown length) or a ranged source that reads the rest on demand.
 */
export async function openPreviewSource(fetcher: Fetcher, { knownSize = null, nativePdf, signal }: SourceOptions): Promise<PreviewSource> {
  const get = (headers?: Record<string, string>) => withRetries(() => fetcher({ ...(headers ? { headers } : {}), ...(signal ? { signal } : {}) }), signal ? { signal } : {});
  const whole = async () => ({ kind: "whole" as const, data: (await readBody(await get())).bytes });

  const first = await get(rangeHeader(0, FIRST_RANGE - 1));
  const initial = (await readBody(first)).bytes;
  if (first.status !== 206) return { kind: "whole", data: initial };
  // A converted preview's size is not the file's: without a total it is read whole, never cut
  // at the file's size or read past its end.
  const size = rangeTotal(first.headers.get("content-range")) ?? (nativePdf && knownSize !== null && knownSize > 0 ? knownSize : null);
  if (size === null) return whole();
  if (initial.length >= size) return { kind: "whole", data: initial.subarray(0, size) };
  // A short answer to a small file: the rest comes with one plain request.
  if (size <= FIRST_RANGE) return whole();
  return {
    kind: "ranged",
    length: size,
    initial,
    async read(from, to, readSignal) {
      const start = Math.max(0, Math.min(from, size - 1));
      const end = Math.min(size, Math.max(to, start + MIN_READ)) - 1;
      const res = await withRetries(() => fetcher({ headers: rangeHeader(start, end), ...(readSignal ? { signal: readSignal } : {}) }), readSignal ? { signal: readSignal } : {});
      const bytes = (await readBody(res)).bytes;
      // A server that ignores ranges answers the whole file.
      return res.status === 206 ? bytes : bytes.subarray(start, end + 1);
    },
  };
}
