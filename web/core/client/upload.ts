// Uploads to the cloud instance: one request up to 1 MiB; beyond that resumable chunks whose
// size follows the measured rate, resumed where the service says after a conflict.

import type { ClientCore } from "./core";
import { AmbrelApiError } from "./errors";
import { contentMismatch, extensionOf, SNIFF_BYTES, type ContentMismatch } from "./sniff";
import { lookupTable } from "../guards";

export const SINGLE_REQUEST_MAX = 1_048_576;
export const CHUNK_MAX = 8_388_608;
export const CHUNK_MIN = 262_144;
export const CHUNK_STEP = 65_536;
/** The chunk size aims at this many milliseconds per chunk. */
const CHUNK_TARGET_MS = 1_500;
const MAX_CONFLICTS = 20;
const FILES = "/u/ambrel-cloud/files";

export interface UploadFile {
  name: string;
  size: number;
  mime?: string | null;
  /** A blob, the bytes, or a function answering the bytes from `from` up to `to`. */
  data: Blob | Uint8Array | ((from: number, to: number) => Uint8Array | Promise<Uint8Array>);
}

export interface UploadOptions {
  signal?: AbortSignal;
  sessionId?: string;
  onProgress?: (sent: number, total: number, info: { inFlight: [number, number] }) => void;
  onContentCheck?: (mismatch: ContentMismatch | null) => void;
  retries?: number;
  retryDelayMs?: number;
}

const MIME_BY_EXT: Record<string, string> = lookupTable({
  heic: "image/heic",
  heif: "image/heif",
  avif: "image/avif",
  md: "text/markdown",
  csv: "text/csv",
  json: "application/json",
});

export function uploadMime(file: UploadFile): string | null {
  if (file.mime) return file.mime;
  if (typeof Blob !== "undefined" && file.data instanceof Blob && file.data.type) return file.data.type;
  return MIME_BY_EXT[extensionOf(file.name)] ?? null;
}

/**
 * The next chunk's size: half after a chunk that needed a retry or a conflict, else what the
 * measured rate sends in 1.5 s (at most four times the current size); in 64 KiB steps, at least
 * 256 KiB (or the ceiling when smaller), at most the ceiling.
 */
export function nextChunkSize(current: number, ceiling: number, measured: { bytes: number; ms: number } | "halve"): number {
  let size: number;
  if (measured === "halve") size = current / 2;
  else {
    const rate = measured.bytes / Math.max(1, measured.ms);
    size = Math.min(rate * CHUNK_TARGET_MS, 4 * Math.max(current, CHUNK_MIN));
  }
  size = Math.floor(size / CHUNK_STEP) * CHUNK_STEP;
  return Math.min(ceiling, Math.max(size, Math.min(CHUNK_MIN, ceiling)));
}

export function cancelledError(): Error {
  const err = new Error("The upload was cancelled.");
  err.name = "AbortError";
  return err;
}

/** Server errors other than "not implemented" and "out of space", and failures of the network. */
export function isRetryable(err: unknown): boolean {
  if (err instanceof AmbrelApiError) return err.status >= 500 && err.status !== 501 && err.status !== 507;
  if (err instanceof TypeError) return true;
  return err instanceof Error && /network|fetch|socket|ECONN/i.test(err.message);
}

async function readRange(data: UploadFile["data"], from: number, to: number): Promise<Uint8Array<ArrayBuffer>> {
  let bytes: Uint8Array;
  if (typeof data === "function") bytes = await data(from, to);
  else if (data instanceof Uint8Array) bytes = data.subarray(from, to);
  else bytes = new Uint8Array(await data.slice(from, to).arrayBuffer());
  // A copy on its own buffer: a body must not drag the rest of the file along.
  return Uint8Array.from(bytes);
}

function sleep(ms: number, signal?: AbortSignal): Promise<void> {
  return new Promise((resolve, reject) => {
    if (signal?.aborted) return reject(cancelledError());
    const onAbort = () => {
      clearTimeout(timer);
      reject(cancelledError());
    };
    const timer = setTimeout(() => {
      signal?.removeEventListener("abort", onAbort);
      resolve();
    }, ms);
    signal?.addEventListener("abort", onAbort, { once: true });
  });
}

/** The offset a 409 answer says to resume from, or null. */
function conflictOffset(err: unknown): number | null {
  if (!(err instanceof AmbrelApiError) || err.status !== 409) return null;
  const body = err.body;
  const inError = body && typeof body.error === "object" && body.error ? (body.error as Record<string, unknown>).received : undefined;
  const received = typeof body?.received === "number" ? body.received : inError;
  return typeof received === "number" && Number.isInteger(received) && received >= 0 ? received : null;
}

export async function uploadFile(client: ClientCore, file: UploadFile, options: UploadOptions = {}): Promise<unknown> {
  const { signal, sessionId, onProgress, onContentCheck } = options;
  const retries = options.retries ?? 3;
  const retryDelayMs = options.retryDelayMs ?? 500;
  const total = file.size;
  const mime = uploadMime(file);

  if (total === 0) {
    // Shaped like AmbrelApiError, so pages treat it as the service's refusal.
    const err = Object.assign(new Error(`“${file.name}” is empty (0 bytes), so there's nothing to send.`), {
      status: 400,
      code: "empty_file",
    });
    err.name = "AmbrelApiError";
    throw err;
  }
  if (signal?.aborted) throw cancelledError();

  if (onContentCheck) onContentCheck(contentMismatch(file.name, await readRange(file.data, 0, Math.min(SNIFF_BYTES, total))));

  /** One request with its retries; `retried` tells whether any retry was needed. */
  const withRetries = async <T>(send: () => Promise<T>): Promise<{ value: T; retried: boolean }> => {
    for (let attempt = 0; ; attempt++) {
      if (signal?.aborted) throw cancelledError();
      try {
        return { value: await send(), retried: attempt > 0 };
      } catch (err) {
        if (signal?.aborted) throw cancelledError();
        if (attempt >= retries || !isRetryable(err)) throw err;
      }
      await sleep(retryDelayMs * 2 ** attempt, signal);
    }
  };

  if (total <= SINGLE_REQUEST_MAX) {
    const query = new URLSearchParams({ name: file.name });
    if (mime) query.set("mime", mime);
    if (sessionId) query.set("sessionId", sessionId);
    const bytes = await readRange(file.data, 0, total);
    onProgress?.(0, total, { inFlight: [0, total] });
    const { value } = await withRetries(() =>
      client.request("edge", `${FILES}?${query}`, {
        method: "POST",
        body: bytes,
        headers: { "content-type": "application/octet-stream" },
        signal,
      }),
    );
    onProgress?.(total, total, { inFlight: [total, total] });
    return value;
  }

  const created = await withRetries(() =>
    client.request<{ uploadId?: unknown; chunkSize?: unknown }>("edge", `${FILES}/uploads`, {
      method: "POST",
      json: { name: file.name, size: total, ...(mime ? { mime } : {}), ...(sessionId ? { sessionId } : {}) },
      signal,
    }),
  );
  const uploadId = created.value?.uploadId;
  if (typeof uploadId !== "string" || uploadId === "") throw new Error("The service did not start the upload.");
  const path = `${FILES}/uploads/${encodeURIComponent(uploadId)}`;

  try {
    const offered = typeof created.value?.chunkSize === "number" && created.value.chunkSize > 0 ? created.value.chunkSize : CHUNK_MAX;
    const ceiling = Math.max(1, Math.min(offered, CHUNK_MAX));
    let size = Math.min(CHUNK_MIN, ceiling);
    let offset = 0;
    let confirmed = 0;
    let conflicts = 0;
    while (offset < total) {
      const from = offset;
      const to = Math.min(total, from + size);
      const bytes = await readRange(file.data, from, to);
      onProgress?.(confirmed, total, { inFlight: [from, to] });
      const started = Date.now();
      let answer: { value: { received?: unknown } | undefined; retried: boolean };
      try {
        answer = await withRetries(() =>
          client.request<{ received?: unknown }>("edge", `${path}?offset=${from}`, {
            method: "PUT",
            body: bytes,
            headers: { "content-type": "application/octet-stream" },
            signal,
          }),
        );
      } catch (err) {
        const resumeAt = conflictOffset(err);
        if (resumeAt === null || resumeAt > total) throw err;
        if (++conflicts > MAX_CONFLICTS) throw err;
        offset = resumeAt;
        size = nextChunkSize(size, ceiling, "halve");
        continue;
      }
      const received = answer.value?.received;
      offset = typeof received === "number" && Number.isInteger(received) && received >= 0 && received <= total ? received : to;
      // An answer that does not move on counts like a conflict, so a confused service cannot keep the loop going.
      if (offset <= from && ++conflicts > MAX_CONFLICTS) throw new Error("The upload made no progress.");
      confirmed = Math.max(confirmed, offset);
      size = nextChunkSize(size, ceiling, answer.retried ? "halve" : { bytes: to - from, ms: Date.now() - started });
    }
    onProgress?.(total, total, { inFlight: [total, total] });
    const done = await withRetries(() => client.request("edge", `${path}/complete`, { method: "POST", json: {}, signal }));
    return done.value;
  } catch (err) {
    // The service keeps a broken upload's bytes until told; nothing waits for the answer.
    client.request("edge", path, { method: "DELETE" }).catch(() => {});
    throw signal?.aborted ? cancelledError() : err;
  }
}
