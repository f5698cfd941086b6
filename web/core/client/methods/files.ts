// The cloud instance's files and media, and the live browser and screen views.

import type { ClientCore } from "../core";
import { readEventStream } from "../../live/reader";
import { openReconnectingStream, type KickSource, type StreamState } from "../../live/reconnecting";
import type { ServerSentEvent } from "../../live/sse";
import {
  cutChars,
  parseBrowserFrame,
  parseBrowserState,
  parseScreenFrame,
  parseScreensState,
  type BrowserFrame,
  type BrowserState,
  type RemoteInput,
  type ScreenFrame,
  type ScreensState,
} from "../../schemas";
import { get, listOf, query, seg, send, stateOf, type Json } from "./shared";
import { isPlainObject } from "../../guards";

const F = "/u/ambrel-cloud/files";
const SEARCH_MAX = 200;
const SCREEN_DEVICES_MAX = 8;
/** A media address is reused until this long before it expires. */
export const MEDIA_URL_MARGIN_MS = 600_000;

export interface FileAddressOptions {
  width?: number | null;
  thumb?: boolean;
  preview?: boolean;
  download?: boolean;
}

export interface ListFilesOptions {
  sessionId?: string | null;
  direction?: string | null;
  q?: string | null;
  kinds?: string[] | null;
  before?: string | number | null;
  beforeId?: string | null;
  limit?: number | null;
  signal?: AbortSignal;
}

export interface ViewHandlers<V, F> {
  signal?: AbortSignal | null;
  onView?: (view: V) => void;
  onFrame?: (frame: F) => void;
}

export interface ScreensStreamOptions extends ViewHandlers<ScreensState, ScreenFrame> {
  session?: string | null;
  devices?: string[] | null;
  onState?: (state: StreamState) => void;
  kicks?: KickSource | null;
  silenceMs?: number;
}

const mediaCaches = new WeakMap<ClientCore, Map<string, { url: string; expiresAt: number }>>();

/** Milliseconds since the epoch from seconds, milliseconds or an ISO date; null otherwise. */
function toMillis(v: unknown): number | null {
  if (typeof v === "number" && Number.isFinite(v)) return v > 100_000_000_000 ? v : v * 1000;
  if (typeof v === "string" && v !== "") {
    const ms = Date.parse(v);
    return Number.isNaN(ms) ? null : ms;
  }
  return null;
}

/** The path of a file's bytes on the instance. */
export function fileAddress(id: string, options: FileAddressOptions = {}): string {
  const base = `${F}/${seg(id)}`;
  if (typeof options.width === "number" && Number.isFinite(options.width)) return `${base}/img?w=${Math.max(1, Math.round(options.width))}`;
  if (options.thumb) return `${base}/thumb`;
  if (options.preview) return `${base}/preview`;
  if (options.download) return `${base}?download=1`;
  return base;
}

/** Hands each parsable "view" and "frame" event on; anything unparsable is skipped. */
function viewEvents<V, Fr>(parseView: (v: unknown) => V, parseFrame: (v: unknown) => Fr, handlers: ViewHandlers<V, Fr>) {
  return (sse: ServerSentEvent) => {
    if (sse.event !== "view" && sse.event !== "frame") return;
    let parsed: unknown;
    try {
      const data: unknown = JSON.parse(sse.data);
      parsed = sse.event === "view" ? parseView(data) : parseFrame(data);
    } catch {
      return;
    }
    if (sse.event === "view") handlers.onView?.(parsed as V);
    else handlers.onFrame?.(parsed as Fr);
  };
}

function screensPath(session?: string | null, devices?: string[] | null): string {
  const ids = (devices ?? []).slice(0, SCREEN_DEVICES_MAX).join(",");
  return `/u/ambrel-cloud/screens/stream${query({ session, devices: ids })}`;
}

async function screensOnce(client: ClientCore, options: ScreensStreamOptions): Promise<void> {
  const signal = options.signal ?? undefined;
  const res = await client.raw("edge", screensPath(options.session, options.devices), {
    headers: { accept: "text/event-stream" },
    fetch: client.streamFetch,
    ...(signal ? { signal } : {}),
  });
  await readEventStream(res, viewEvents(parseScreensState, parseScreenFrame, options), signal ? { signal } : {});
}

async function screensStream(client: ClientCore, options: ScreensStreamOptions): Promise<void> {
  const handle = viewEvents(parseScreensState, parseScreenFrame, options);
  await openReconnectingStream({
    signal: options.signal ?? null,
    timers: client.timers,
    minMs: 500,
    maxMs: 8_000,
    trackIds: false,
    silenceMs: options.silenceMs,
    kicks: options.kicks,
    onState: (state) => {
      if (state !== "connecting") options.onState?.(state);
    },
    open: (ctx) =>
      client.raw("edge", screensPath(options.session, options.devices), {
        headers: { accept: "text/event-stream" },
        signal: ctx.signal,
        fetch: client.streamFetch,
      }),
    onEvent: (sse) => handle(sse),
  });
}

export interface Screens {
  view(session?: string | null): Promise<ScreensState>;
  takeover(deviceId: string, on: boolean): Promise<unknown>;
  input(deviceId: string, input: RemoteInput | Json): Promise<unknown>;
  stream(options: ScreensStreamOptions): Promise<void>;
  streamOnce(options: ScreensStreamOptions): Promise<void>;
}

export function screensOf(client: ClientCore): Screens {
  return {
    view: (session) => fileMethods.screensView.call(client, session),
    takeover: (deviceId, on) => send(client, "POST", "edge", `/u/ambrel-cloud/screens/${seg(deviceId)}/takeover`, { on }),
    input: (deviceId, input) => send(client, "POST", "edge", `/u/ambrel-cloud/screens/${seg(deviceId)}/input`, input),
    stream: (options) => screensStream(client, options),
    streamOnce: (options) => screensOnce(client, options),
  };
}

export const fileMethods = {
  fileMeta(this: ClientCore, id: string) {
    return get(this, "edge", `${F}/${seg(id)}/meta`);
  },
  async listFiles(this: ClientCore, options: ListFilesOptions = {}) {
    return (await fileMethods.listFilesPage.call(this, options)).files;
  },
  async listFilesPage(this: ClientCore, options: ListFilesOptions = {}): Promise<{ files: unknown[]; more: boolean }> {
    const q = options.q ? cutChars(options.q.trim(), SEARCH_MAX) : null;
    const before = options.before ?? null;
    const path = `${F}${query({
      session: options.sessionId,
      direction: options.direction,
      q,
      kind: options.kinds?.length ? options.kinds.join(",") : null,
      before,
      beforeId: before !== null && before !== "" ? options.beforeId : null,
      limit: options.limit,
    })}`;
    const answer = await get(this, "edge", path, options.signal ? { signal: options.signal } : {});
    if (Array.isArray(answer)) return { files: answer, more: false };
    return { files: listOf(answer, "files"), more: isPlainObject(answer) && answer.more === true };
  },
  deleteFile(this: ClientCore, id: string) {
    return send(this, "DELETE", "edge", `${F}/${seg(id)}`);
  },
  restoreFile(this: ClientCore, id: string) {
    return send(this, "POST", "edge", `${F}/${seg(id)}/restore`, {});
  },
  createFileLink(this: ClientCore, id: string, { expiresInDays }: { expiresInDays?: number | null } = {}) {
    const body = expiresInDays === undefined || expiresInDays === null ? {} : { expiresInDays };
    return send(this, "POST", "edge", `${F}/${seg(id)}/links`, body);
  },
  async listFileLinks(this: ClientCore, id?: string | null) {
    return listOf(await get(this, "edge", id ? `${F}/${seg(id)}/links` : `${F}/links`), "links");
  },
  revokeFileLink(this: ClientCore, linkId: string) {
    return send(this, "DELETE", "edge", `${F}/links/${seg(linkId)}`);
  },
  resolveFile(this: ClientCore, path: string) {
    return send(this, "POST", "edge", `${F}/resolve`, { path });
  },
  fetchFile(this: ClientCore, id: string, options: FileAddressOptions & { signal?: AbortSignal; headers?: HeadersInit } = {}): Promise<Response> {
    const { signal, headers, ...address } = options;
    return this.raw("edge", fileAddress(id, address), { ...(signal ? { signal } : {}), ...(headers ? { headers } : {}) });
  },
  fileUrl(this: ClientCore, id: string, options: FileAddressOptions = {}): string {
    return this.edgeUrl + fileAddress(id, options);
  },
  async mediaUrl(this: ClientCore, path: string): Promise<string> {
    const cache = stateOf(mediaCaches, this, () => new Map<string, { url: string; expiresAt: number }>());
    const known = cache.get(path);
    if (known && Date.now() < known.expiresAt - MEDIA_URL_MARGIN_MS) return known.url;
    const answer = await send<Json>(this, "POST", "edge", "/u/edge/media-url", { path });
    const url = this.edgeUrl + String(answer?.url ?? "");
    const expiresAt = toMillis(answer?.expiresAt);
    if (expiresAt !== null) cache.set(path, { url, expiresAt });
    else cache.delete(path);
    return url;
  },
  mediaJob(this: ClientCore, id: string, signal?: AbortSignal) {
    return get(this, "edge", `${F}/media/${seg(id)}`, signal ? { signal } : {});
  },
  titleCard(this: ClientCore, id: string, signal?: AbortSignal) {
    return get(this, "edge", `${F}/media/${seg(id)}`, signal ? { signal } : {});
  },
  cancelMediaJob(this: ClientCore, id: string) {
    return send(this, "DELETE", "edge", `${F}/media/${seg(id)}`);
  },
  titleCardImage(this: ClientCore, id: string, signal?: AbortSignal): Promise<Response> {
    return this.raw("edge", `${F}/media/${seg(id)}/image`, signal ? { signal } : {});
  },

  // ---- live browser and screens ----------------------------------------------------------
  async browserView(this: ClientCore): Promise<BrowserState> {
    return parseBrowserState(await get(this, "edge", "/u/ambrel-cloud/browser/view"));
  },
  async browserStream(
    this: ClientCore,
    options: ViewHandlers<BrowserState, BrowserFrame> & { tabs?: string[] | null; onActivity?: () => void } = {},
  ): Promise<void> {
    const signal = options.signal ?? undefined;
    const tabs = options.tabs?.length ? options.tabs.join(",") : null;
    const res = await this.raw("edge", `/u/ambrel-cloud/browser/stream${query({ tabs })}`, {
      headers: { accept: "text/event-stream" },
      fetch: this.streamFetch,
      ...(signal ? { signal } : {}),
    });
    const read: Parameters<typeof readEventStream>[2] = {};
    if (signal) read.signal = signal;
    if (options.onActivity) read.onChunk = options.onActivity;
    await readEventStream(res, viewEvents(parseBrowserState, parseBrowserFrame, options), read);
  },
  /** `browserStream` kept going: reconnects with back-off (500 ms to 8 s) until the signal aborts. */
  async followBrowser(
    this: ClientCore,
    options: ViewHandlers<BrowserState, BrowserFrame> & { tabs?: string[] | null; kicks?: KickSource | null; onState?: (state: StreamState) => void } = {},
  ): Promise<void> {
    const tabs = options.tabs?.length ? options.tabs.join(",") : null;
    const handle = viewEvents(parseBrowserState, parseBrowserFrame, options);
    await openReconnectingStream({
      signal: options.signal ?? null,
      timers: this.timers,
      minMs: 500,
      maxMs: 8_000,
      trackIds: false,
      kicks: options.kicks,
      onState: (state) => {
        if (state !== "connecting") options.onState?.(state);
      },
      open: (ctx) =>
        this.raw("edge", `/u/ambrel-cloud/browser/stream${query({ tabs })}`, {
          headers: { accept: "text/event-stream" },
          signal: ctx.signal,
          fetch: this.streamFetch,
        }),
      onEvent: (sse) => handle(sse),
    });
  },
  browserInput(this: ClientCore, input: RemoteInput | Json) {
    return send(this, "POST", "edge", "/u/ambrel-cloud/browser/input", input);
  },
  releaseBrowserTab(this: ClientCore, tabId: string) {
    return send(this, "POST", "edge", `/u/ambrel-cloud/browser/tabs/${seg(tabId)}/release`, {});
  },
  activateBrowserTab(this: ClientCore, tabId: string) {
    return send(this, "POST", "edge", `/u/ambrel-cloud/browser/tabs/${seg(tabId)}/activate`, {});
  },
  closeBrowserTab(this: ClientCore, tabId: string) {
    return send(this, "DELETE", "edge", `/u/ambrel-cloud/browser/tabs/${seg(tabId)}`);
  },
  async screensView(this: ClientCore, session?: string | null): Promise<ScreensState> {
    return parseScreensState(await get(this, "edge", `/u/ambrel-cloud/screens/view${query({ session })}`));
  },
  streamScreens(this: ClientCore, options: ScreensStreamOptions) {
    return screensStream(this, options);
  },
};

export type FileMethods = typeof fileMethods;
