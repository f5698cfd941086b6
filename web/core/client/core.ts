// The platform client: the front end's only road to the service. It sends every request through
// the host's fetch, owns the sign-in tokens, refreshes them once across all pages, and turns
// failed answers into AmbrelApiError.

import type { FetchFn, SecretStore } from "../host/types";
import type { DeviceKey } from "./device-key";
import { AmbrelApiError, errorFromResponse } from "./errors";
import { underLock, webLocks, type LockRunner } from "./locks";
import { EventBus } from "../live/event-bus";
import { realTimers, type Timers } from "../live/timers";
import { isPlainObject, nonEmpty } from "../guards";

export type ClientOrigin = "api" | "edge";

export const TOKENS_KEY = "ambrel.tokens";
export const TOKENS_CHANNEL = "ambrel.tokens";
export const REFRESH_LOCK = "ambrel.tokens.refresh";
export const NO_WAKE_HEADER = "x-ambrel-no-wake";
export const DEV_KEY_HEADER = "x-ambrel-dev-key";
/** A token with less than this left is refreshed before it is used. */
export const REFRESH_MARGIN_MS = 30_000;
const HOLD_MIN_MS = 1_000;
const HOLD_MAX_MS = 60_000;
const HOLD_DEFAULT_MS = 15_000;
const HOLD_MESSAGE = "Quarn AI is busy right now.";

export interface TokenRecord {
  accessToken: string;
  refreshToken: string;
  deviceId: string;
  /** Milliseconds since the Unix epoch. */
  expiresAt: number;
}

/** What every sign-in and refresh answers. */
export interface SignInAnswer {
  accessToken: string;
  refreshToken: string;
  /** Seconds. */
  expiresIn: number;
  device: { id: string; [key: string]: unknown };
  user?: unknown;
  notice?: string | null;
  [key: string]: unknown;
}

export interface DeviceInfo {
  name: string;
  platform: string;
  publicKey: string;
}

/** The part of a broadcast channel the client uses; BroadcastChannel by default. */
export interface TokenChannel {
  postMessage(message: unknown): void;
  onmessage: ((event: MessageEvent) => void) | null;
  close(): void;
}

export interface AmbrelClientOptions {
  apiUrl: string;
  edgeUrl?: string;
  /** The account API's own address when `apiUrl` is a same-origin proxy. */
  directApiUrl?: string;
  store: SecretStore;
  deviceKey: () => Promise<DeviceKey>;
  device: { name: string; platform: string };
  fetch?: FetchFn;
  streamFetch?: FetchFn;
  WebSocketImpl?: typeof WebSocket;
  onAuthChange?: (signedIn: boolean) => void;
  /** Development servers only: echoes e-mailed codes back. */
  devEchoKey?: string;
  /** Cross-page locks; the browser's Web Locks by default, none with null. */
  locks?: LockRunner | null;
  /** The token broadcast between pages; BroadcastChannel by default, none with null. */
  channel?: TokenChannel | null;
  /** The clock of the streams and the live connection; the real one by default. */
  timers?: Timers;
}

export interface RequestOptions {
  method?: string;
  /** Sent as JSON with "content-type: application/json". */
  json?: unknown;
  /** A raw body, when `json` is absent. */
  body?: BodyInit | null;
  headers?: HeadersInit;
  /** false: no authorization and never a refresh. */
  auth?: boolean;
  /** "include" sends the browser's cookies and uses the direct API address. */
  credentials?: RequestCredentials;
  signal?: AbortSignal;
  /** Must not wake a sleeping cloud instance. */
  noWake?: boolean;
  /** Sends through this fetch instead of the client's (streams). */
  fetch?: FetchFn;
  /** Kept alive across a page unload, so a request sent while the page goes still arrives. */
  keepalive?: boolean;
}


export function parseTokenRecord(text: string | null): TokenRecord | null {
  if (text === null) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (!isPlainObject(value)) return null;
  const { accessToken, refreshToken, deviceId, expiresAt } = value;
  if (!nonEmpty(accessToken) || !nonEmpty(refreshToken) || !nonEmpty(deviceId) || typeof expiresAt !== "number") return null;
  return { accessToken, refreshToken, deviceId, expiresAt };
}

const isFresh = (record: TokenRecord, now = Date.now()) => now < record.expiresAt - REFRESH_MARGIN_MS;

function defaultChannel(): TokenChannel | null {
  return typeof BroadcastChannel === "undefined" ? null : new BroadcastChannel(TOKENS_CHANNEL);
}

const browserFetch: FetchFn = (input, init) => globalThis.fetch(input, init);

// The client without its service methods (./client adds them).
export class ClientCore {
  readonly apiUrl: string;
  edgeUrl: string;
  readonly directApiUrl?: string;
  readonly device: { name: string; platform: string };
  readonly fetch: FetchFn;
  readonly streamFetch: FetchFn;
  readonly WebSocketImpl?: typeof WebSocket;
  readonly devEchoKey?: string;
  onAuthChange?: (signedIn: boolean) => void;
  readonly timers: Timers;
  /** Account events of the live connection, shared by every listener of this page. */
  readonly events = new EventBus();

  /** The signed-in user, from the last sign-in answer or "/v1/me". */
  user: unknown = null;
  /** A notice from the last sign-in answer, shown after the next navigation. */
  lastNotice: string | null = null;

  private readonly store: SecretStore;
  private readonly deviceKey: () => Promise<DeviceKey>;
  private readonly locks: LockRunner | null;
  private readonly channel: TokenChannel | null;
  private record: TokenRecord | null = null;
  private refreshing: Promise<void> | null = null;
  private readonly tokenListeners = new Set<(accessToken: string) => void>();
  private readonly authWatchers = new Set<(signedIn: boolean) => void>();
  private holdUntil = 0;
  private holdMessage = HOLD_MESSAGE;

  constructor(options: AmbrelClientOptions) {
    this.apiUrl = options.apiUrl;
    this.edgeUrl = options.edgeUrl ?? "";
    if (options.directApiUrl) this.directApiUrl = options.directApiUrl;
    this.store = options.store;
    this.deviceKey = options.deviceKey;
    this.device = options.device;
    this.fetch = options.fetch ?? browserFetch;
    this.streamFetch = options.streamFetch ?? this.fetch;
    if (options.WebSocketImpl) this.WebSocketImpl = options.WebSocketImpl;
    if (options.devEchoKey) this.devEchoKey = options.devEchoKey;
    this.onAuthChange = options.onAuthChange;
    this.timers = options.timers ?? realTimers;
    this.locks = options.locks === undefined ? webLocks() : options.locks;
    this.channel = options.channel === undefined ? defaultChannel() : options.channel;
    if (this.channel) this.channel.onmessage = (event) => void this.onChannelMessage(event.data);
  }

  // ---- tokens ---------------------------------------------------------------------------

  get signedIn(): boolean {
    return this.record !== null;
  }

  get deviceId(): string | null {
    return this.record?.deviceId ?? null;
  }

  /** When the access token ends (ms since the epoch); null when signed out. */
  get expiresAt(): number | null {
    return this.record?.expiresAt ?? null;
  }

  /** Reads the stored record; answers whether one was found. A failed read rejects. */
  async restore(): Promise<boolean> {
    const record = parseTokenRecord(await this.store.get(TOKENS_KEY));
    this.record = record;
    return record !== null;
  }

  async save(answer: SignInAnswer): Promise<void> {
    const { accessToken, refreshToken, expiresIn, device } = answer ?? {};
    if (!nonEmpty(accessToken) || !nonEmpty(refreshToken) || typeof expiresIn !== "number" || !nonEmpty(device?.id)) {
      throw new Error("The service's sign-in answer is incomplete.");
    }
    const record: TokenRecord = { accessToken, refreshToken, deviceId: device.id, expiresAt: Date.now() + expiresIn * 1000 };
    this.record = record;
    this.user = answer.user ?? null;
    this.lastNotice = typeof answer.notice === "string" ? answer.notice : null;
    await this.store.set(TOKENS_KEY, JSON.stringify(record));
    this.post({ t: "saved" });
    this.authChanged(true);
    this.tell(accessToken);
  }

  async clear(): Promise<void> {
    this.record = null;
    this.user = null;
    try {
      await this.store.delete(TOKENS_KEY);
    } finally {
      this.post({ t: "cleared" });
      this.authChanged(false);
    }
  }

  /** The access token to send, refreshed first when it has less than 30 s left; null when signed out. */
  async accessToken(): Promise<string | null> {
    const record = this.record;
    if (!record) return null;
    if (!isFresh(record)) await this.refresh();
    return this.record?.accessToken ?? null;
  }

  async authHeaders(): Promise<Record<string, string>> {
    const token = await this.accessToken();
    return token ? { authorization: `Bearer ${token}` } : {};
  }

  /** Called at every sign-in and sign-out, beside `onAuthChange`; answers an unsubscribe. */
  watchAuth(fn: (signedIn: boolean) => void): () => void {
    this.authWatchers.add(fn);
    return () => void this.authWatchers.delete(fn);
  }

  private authChanged(signedIn: boolean): void {
    this.onAuthChange?.(signedIn);
    for (const fn of [...this.authWatchers]) {
      try {
        fn(signedIn);
      } catch {
        // One watcher's failure must not cost the others the news.
      }
    }
  }

  /** Called with every new access token; answers an unsubscribe. */
  onAccessToken(fn: (accessToken: string) => void): () => void {
    this.tokenListeners.add(fn);
    return () => this.tokenListeners.delete(fn);
  }

  /** One refresh at a time per page, and one page at a time across pages; later callers share it. */
  refresh(): Promise<void> {
    this.refreshing ??= this.runRefresh().finally(() => {
      this.refreshing = null;
    });
    return this.refreshing;
  }

  private async runRefresh(): Promise<void> {
    const startedWith = this.record?.refreshToken;
    await underLock(this.locks, REFRESH_LOCK, async () => {
      // Another page may have refreshed while this one waited for the lock.
      const adoption = await this.adopt();
      if (adoption.adopted && adoption.fresh) return;
      const record = this.record;
      if (!record) return;
      if (record.refreshToken !== startedWith && isFresh(record)) return;

      const key = await this.deviceKey();
      const ts = Math.floor(Date.now() / 1000);
      const sig = key.sign(`refresh:${record.deviceId}:${ts}`);
      const res = await this.fetch(`${this.apiUrl}/v1/auth/refresh`, {
        method: "POST",
        headers: { "content-type": "application/json" },
        body: JSON.stringify({ deviceId: record.deviceId, refreshToken: record.refreshToken, ts, sig }),
      });
      if (!res.ok) {
        const error = await errorFromResponse(res);
        if (res.status === 401 || res.status === 403) {
          // Refused: signed out, unless another page stored a newer record meanwhile (or the
          // store cannot be read, which must not sign anyone out).
          const again = await this.adopt();
          if (!again.adopted && !again.readFailed) await this.clear().catch(() => {});
        }
        throw error;
      }
      await this.save((await res.json()) as SignInAnswer);
    });
  }

  /** Takes over the stored record when another page stored a newer one for this device. */
  private async adopt(): Promise<{ adopted: boolean; fresh: boolean; readFailed: boolean }> {
    let stored: TokenRecord | null;
    try {
      stored = parseTokenRecord(await this.store.get(TOKENS_KEY));
    } catch {
      return { adopted: false, fresh: false, readFailed: true };
    }
    const current = this.record;
    if (!stored || !current || stored.refreshToken === current.refreshToken || stored.deviceId !== current.deviceId) {
      return { adopted: false, fresh: false, readFailed: false };
    }
    this.record = stored;
    this.tell(stored.accessToken);
    return { adopted: true, fresh: isFresh(stored), readFailed: false };
  }

  private async onChannelMessage(data: unknown): Promise<void> {
    if (!this.record || !isPlainObject(data)) return;
    if (data.t === "saved") {
      await this.adopt();
    } else if (data.t === "cleared") {
      await this.forgetIfSignedOutElsewhere();
    }
  }

  /** Forgets the tokens when the store no longer holds any (a failed read counts as holding them). */
  async forgetIfSignedOutElsewhere(): Promise<void> {
    const record = this.record;
    if (!record) return;
    let stored: string | null;
    try {
      stored = await this.store.get(TOKENS_KEY);
    } catch {
      return;
    }
    // A sign-in or refresh while the store was read is newer than its answer.
    if (stored !== null || this.record !== record) return;
    this.record = null;
    this.user = null;
    this.authChanged(false);
  }

  private post(message: { t: "saved" | "cleared" }): void {
    try {
      this.channel?.postMessage(message);
    } catch {
      // A closed channel: other pages learn of it from the store.
    }
  }

  private tell(accessToken: string): void {
    for (const fn of [...this.tokenListeners]) {
      try {
        fn(accessToken);
      } catch {
        // A listener's failure is its own.
      }
    }
  }

  async deviceInfo(): Promise<DeviceInfo> {
    const key = await this.deviceKey();
    return { name: this.device.name, platform: this.device.platform, publicKey: key.publicKey };
  }

  /** Checks the session with GET "/v1/me"; failures are ignored. */
  async probeSession(): Promise<void> {
    try {
      const me = await this.request<{ user?: unknown }>("api", "/v1/me");
      if (isPlainObject(me) && me.user !== undefined) this.user = me.user;
    } catch {
      // Only a refused refresh signs out, and it did so already.
    }
  }

  /** The service configuration (no authorization). */
  config<T = Record<string, unknown>>(): Promise<T> {
    return this.request<T>("api", "/v1/config", { auth: false });
  }

  // ---- instance hold --------------------------------------------------------------------

  clearInstanceHold(): void {
    this.holdUntil = 0;
  }

  // ---- requests -------------------------------------------------------------------------

  /** The parsed JSON answer; nothing for 204 or an empty body. */
  async request<T = unknown>(origin: ClientOrigin, path: string, options: RequestOptions = {}): Promise<T> {
    const res = await this.raw(origin, path, options);
    if (res.status === 204) return undefined as T;
    const text = await res.text();
    return (text === "" ? undefined : JSON.parse(text)) as T;
  }

  /** The response itself (downloads and streams); fails with AmbrelApiError when not OK. */
  async raw(origin: ClientOrigin, path: string, options: RequestOptions = {}): Promise<Response> {
    const headers = new Headers(options.headers);
    let body = options.body;
    if (options.json !== undefined) {
      headers.set("content-type", "application/json");
      body = JSON.stringify(options.json);
    }
    if (options.noWake) headers.set(NO_WAKE_HEADER, "1");
    const method = (options.method ?? "GET").toUpperCase();
    const base =
      origin === "edge" ? this.edgeUrl : options.credentials === "include" && this.directApiUrl ? this.directApiUrl : this.apiUrl;
    const instanceRead = origin === "edge" && path.startsWith("/u/");

    // While the cloud instance asked for a pause, reads fail at once; writes still go out.
    if (instanceRead && (method === "GET" || method === "HEAD")) {
      const left = this.holdUntil - Date.now();
      if (left > 0) {
        throw new AmbrelApiError({ status: 429, code: "instance_unavailable", message: this.holdMessage, retryAfterMs: left });
      }
    }

    const send = options.fetch ?? this.fetch;
    let authorized = false;
    const attempt = async () => {
      let sent: string | null = null;
      if (options.auth !== false) {
        sent = await this.accessToken();
        // A retry after a sign-out elsewhere must not carry the old token.
        if (sent) headers.set("authorization", `Bearer ${sent}`);
        else if (authorized) headers.delete("authorization");
        authorized = sent !== null;
      }
      const init: RequestInit = { method, headers, body: body ?? null };
      if (options.signal) init.signal = options.signal;
      if (options.credentials) init.credentials = options.credentials;
      if (options.keepalive) init.keepalive = true;
      return { res: await send(base + path, init), sent };
    };

    const first = await attempt();
    const sent = first.sent;
    let res = first.res;
    if (res.status === 401 && sent && this.signedIn) {
      await res.body?.cancel().catch(() => {});
      // Requests that failed together share one refresh; one that fails after another request
      // already refreshed just goes again.
      if (this.record?.accessToken === sent) await this.refresh();
      ({ res } = await attempt());
    }
    if (!res.ok) {
      const error = await errorFromResponse(res);
      if (instanceRead && res.status === 429 && error.code === "instance_unavailable") {
        const wait = Math.min(HOLD_MAX_MS, Math.max(HOLD_MIN_MS, error.retryAfterMs ?? HOLD_DEFAULT_MS));
        this.holdUntil = Date.now() + wait;
        this.holdMessage = error.message || HOLD_MESSAGE;
      }
      throw error;
    }
    return res;
  }

  /** Stops listening to other pages. */
  dispose(): void {
    if (this.channel) {
      this.channel.onmessage = null;
      this.channel.close();
    }
  }
}
