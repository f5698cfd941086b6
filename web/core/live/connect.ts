// The page's live connection to the cloud instance: one WebSocket, kept open with pings, its
// presence and access token kept current, and reopened with back-off when it drops.

import type { ClientCore } from "../client/core";
import { isPlainObject } from "../schemas";
import { INSTANCE_STATUSES, type InstanceStatus } from "./event-bus";
import { SeqGapDetector } from "./gaps";
import { every, jitter, type TimerHandle } from "./timers";

export type ConnectionState = "connecting" | "open" | "closed";

export interface SocketFrame {
  ch: string;
  id?: string;
  kind: string;
  body?: unknown;
  seq?: number;
  [key: string]: unknown;
}

export interface ConnectOptions {
  isForeground?: () => boolean;
  /** What the page shows, or null; pages that never report leave it out. */
  viewing?: () => string | null;
  onState?: (state: ConnectionState) => void;
  onReconnect?: (info: { downMs: number }) => void;
  onFrame?: (frame: SocketFrame) => void;
}

export interface LiveConnection {
  /** True when the frame went out. */
  send(frame: SocketFrame): boolean;
  /** null: follow the page's visibility again. */
  setForeground(foreground: boolean | null): void;
  viewingChanged(): void;
  retryNow(): void;
  close(): void;
}

/** Close codes of the service: the session is no longer valid; the access token expired. */
export const CLOSE_INVALID_SESSION = 4003;
export const CLOSE_TOKEN_EXPIRED = 4004;

const PING_EVERY_MS = 20_000;
const SILENCE_LIMIT_MS = 40_000;
const SUBSCRIBED_WAIT_MS = 1_500;
const PRESENCE_EVERY_MS = 60_000;
const PRESENCE_STALE_MS = 59_000;
const SESSION_CHECK_GAP_MS = 30_000;
const RECONNECT_MAX_MS = 30_000;
const RECONNECT_BASE_MS = 500;
const TOKEN_LEAD_MS = 90_000;
const TOKEN_MIN_DELAY_MS = 5_000;
const TOKEN_KEEP_MS = 95_000;
const TOKEN_RETRY_MAX_MS = 60_000;
const VIEWING_MAX_CHARS = 200;
const OPEN = 1;

/** The socket address: the edge base with "http" turned into "ws", plus "/v1/connect". */
export function connectUrl(edgeUrl: string): string {
  return edgeUrl.replace(/\/+$/, "").replace(/^http/i, "ws") + "/v1/connect";
}

const isStatus = (v: unknown): v is InstanceStatus => (INSTANCE_STATUSES as readonly unknown[]).includes(v);
const cutViewing = (v: string) => Array.from(v).slice(0, VIEWING_MAX_CHARS).join("");

export function connectLive(client: ClientCore, options: ConnectOptions = {}): LiveConnection {
  const timers = client.timers;
  const bus = client.events;

  let closedForGood = false;
  let socket: WebSocket | null = null;
  let opening = false;
  let reconnects = 0;
  let deadOpens = 0;
  let lastSessionCheck = Number.NEGATIVE_INFINITY;
  let refreshFirst = false;
  let everOpened = false;
  let droppedAt: number | null = null;
  let foregroundOverride: boolean | null = null;
  let reconnectTimer: TimerHandle = null;
  let tokenFailures = 0;

  // Per socket.
  let socketOpened = false;
  let lastMessageAt = 0;
  let lastPresenceAt = 0;
  let announced = false;
  let subscribedWait: (() => void) | null = null;
  let tokenTimer: TimerHandle = null;
  const stopSocketTimers: (() => void)[] = [];

  const gaps = new SeqGapDetector(() => {
    options.onReconnect?.({ downMs: 0 });
    bus.resync();
  }, timers);

  const report = (state: ConnectionState) => options.onState?.(state);
  const isOpen = () => socket !== null && socket.readyState === OPEN;

  const sendRaw = (frame: SocketFrame): boolean => {
    if (!socket || !isOpen()) return false;
    try {
      socket.send(JSON.stringify(frame));
      return true;
    } catch {
      return false;
    }
  };

  const foreground = (): boolean => {
    if (foregroundOverride !== null) return foregroundOverride;
    if (options.isForeground) return options.isForeground();
    return typeof document === "undefined" ? true : !document.hidden;
  };

  const sendPresence = () => {
    const body: { foreground: boolean; viewing?: string | null } = { foreground: foreground() };
    if (options.viewing) {
      const v = options.viewing();
      body.viewing = typeof v === "string" ? cutViewing(v) : null;
    }
    if (sendRaw({ ch: "presence", kind: "foreground", body })) lastPresenceAt = timers.now();
  };

  // Every access token the client takes on goes to the service at once.
  const unlistenTokens = client.onAccessToken((token) => {
    if (token.length >= 10 && token.length <= 8_192) sendRaw({ ch: "auth", kind: "token", body: { token } });
  });

  const armTokenUpkeep = (delay: number) => {
    timers.clearTimeout(tokenTimer);
    tokenTimer = timers.setTimeout(() => {
      tokenTimer = null;
      void renewToken();
    }, delay);
  };
  const untilRenewal = () => {
    const expiresAt = client.expiresAt;
    return expiresAt === null ? TOKEN_MIN_DELAY_MS : Math.max(TOKEN_MIN_DELAY_MS, expiresAt - timers.now() - TOKEN_LEAD_MS);
  };
  const renewToken = async () => {
    const current = socket;
    try {
      await client.refresh();
      tokenFailures = 0;
    } catch {
      tokenFailures++;
    }
    if (socket !== current || !isOpen() || !client.signedIn) return;
    const expiresAt = client.expiresAt;
    if (tokenFailures === 0 || (expiresAt !== null && expiresAt - timers.now() > TOKEN_KEEP_MS)) {
      armTokenUpkeep(untilRenewal());
    } else {
      const n = tokenFailures;
      armTokenUpkeep(Math.min(TOKEN_RETRY_MAX_MS, TOKEN_MIN_DELAY_MS * 2 ** Math.min(Math.max(0, n - 1), 16)) * jitter(timers));
    }
  };

  const stopTimers = () => {
    for (const stop of stopSocketTimers.splice(0)) stop();
    timers.clearTimeout(tokenTimer);
    tokenTimer = null;
  };

  const scheduleReconnect = () => {
    if (closedForGood) return;
    const delay = Math.min(RECONNECT_MAX_MS, RECONNECT_BASE_MS * 2 ** reconnects) * jitter(timers);
    reconnects++;
    timers.clearTimeout(reconnectTimer);
    reconnectTimer = timers.setTimeout(() => {
      reconnectTimer = null;
      void open();
    }, delay);
  };

  const stopForGood = () => {
    if (closedForGood) return;
    closedForGood = true;
    timers.clearTimeout(reconnectTimer);
    reconnectTimer = null;
    unlistenTokens();
    gaps.reset();
    bus.closed({ final: true }, false);
    report("closed");
  };

  /** Checks the session (which refreshes or signs out as needed); false when signed out. */
  const checkSession = async (): Promise<boolean> => {
    lastSessionCheck = timers.now();
    await client.probeSession();
    return client.signedIn;
  };

  const detach = (ws: WebSocket) => {
    ws.onopen = null;
    ws.onmessage = null;
    ws.onclose = null;
    ws.onerror = null;
  };

  const onClosed = async (ws: WebSocket, code: number | null) => {
    if (socket !== ws) return;
    detach(ws);
    socket = null;
    opening = false;
    const wasOpen = socketOpened;
    socketOpened = false;
    stopTimers();
    gaps.reset();
    bus.closed({ final: false }, announced);
    announced = false;
    if (wasOpen) droppedAt = timers.now();
    report("closed");
    if (closedForGood) return;

    if (code === CLOSE_INVALID_SESSION) {
      if (await checkSession()) scheduleReconnect();
      else stopForGood();
      return;
    }
    if (code === CLOSE_TOKEN_EXPIRED) refreshFirst = true;
    if (!wasOpen) {
      deadOpens++;
      if (deadOpens >= 2 && timers.now() - lastSessionCheck >= SESSION_CHECK_GAP_MS && !(await checkSession())) {
        stopForGood();
        return;
      }
    }
    scheduleReconnect();
  };

  const onOpened = (ws: WebSocket) => {
    opening = false;
    socketOpened = true;
    reconnects = 0;
    deadOpens = 0;
    foregroundOverride = null;
    lastMessageAt = timers.now();
    gaps.reset();
    sendPresence();
    report("open");

    stopSocketTimers.push(
      every(timers, PING_EVERY_MS, () => {
        if (timers.now() - lastMessageAt >= SILENCE_LIMIT_MS) {
          // A socket that went silent may never report its own end.
          try {
            ws.close();
          } catch {
            // already closing
          }
          void onClosed(ws, null);
        } else {
          sendRaw({ ch: "ping", kind: "ping" });
        }
      }),
    );
    stopSocketTimers.push(
      every(timers, PRESENCE_EVERY_MS, () => {
        if (options.viewing && foreground() && timers.now() - lastPresenceAt >= PRESENCE_STALE_MS) sendPresence();
      }),
    );
    armTokenUpkeep(untilRenewal());

    if (!everOpened) {
      everOpened = true;
      announced = true;
      bus.opened({ reconnect: false, downMs: 0 });
      return;
    }
    const downMs = droppedAt === null ? 0 : timers.now() - droppedAt;
    // Listeners reload after a reconnect: better once the service has re-subscribed us.
    let handle: TimerHandle = null;
    const announce = () => {
      timers.clearTimeout(handle);
      subscribedWait = null;
      if (socket !== ws) return;
      options.onReconnect?.({ downMs });
      announced = true;
      bus.opened({ reconnect: true, downMs });
    };
    subscribedWait = announce;
    handle = timers.setTimeout(announce, SUBSCRIBED_WAIT_MS);
    stopSocketTimers.push(() => {
      timers.clearTimeout(handle);
      subscribedWait = null;
    });
  };

  const onMessage = (data: unknown) => {
    lastMessageAt = timers.now();
    if (typeof data !== "string") return;
    let frame: unknown;
    try {
      frame = JSON.parse(data);
    } catch {
      return;
    }
    if (!isPlainObject(frame)) return;
    try {
      options.onFrame?.(frame as SocketFrame);
    } catch {
      // The page's handler failing must not cost the others their events.
    }
    if (frame.ch === "events") {
      if (frame.kind === "subscribed") {
        subscribedWait?.();
        return;
      }
      gaps.feed(frame.seq);
      if (typeof frame.kind === "string") bus.dispatch(frame.kind, frame.body);
    } else if (frame.ch === "presence" && frame.kind === "instance") {
      const status = isPlainObject(frame.body) ? frame.body.status : undefined;
      if (isStatus(status)) bus.setInstance(status);
    }
  };

  const open = async () => {
    if (closedForGood || socket || opening) return;
    if (!client.signedIn) return stopForGood();
    opening = true;
    report("connecting");
    if (refreshFirst) {
      refreshFirst = false;
      await client.refresh().catch(() => {});
    }
    let token: string | null = null;
    try {
      token = await client.accessToken();
    } catch {
      token = null;
    }
    if (closedForGood) return;
    if (!token) {
      opening = false;
      if (client.signedIn) scheduleReconnect();
      else stopForGood();
      return;
    }
    const Impl = client.WebSocketImpl ?? (typeof WebSocket === "undefined" ? undefined : WebSocket);
    if (!Impl || !client.edgeUrl) {
      opening = false;
      return stopForGood();
    }
    let ws: WebSocket;
    try {
      // The access token rides as a subprotocol: browsers cannot set headers on a WebSocket.
      ws = new Impl(connectUrl(client.edgeUrl), ["bearer", token]);
    } catch {
      opening = false;
      scheduleReconnect();
      return;
    }
    socket = ws;
    ws.onopen = () => {
      if (socket === ws) onOpened(ws);
    };
    ws.onmessage = (event: MessageEvent) => {
      if (socket === ws) onMessage(event.data);
    };
    ws.onclose = (event: CloseEvent) => void onClosed(ws, event.code);
    // An error is always followed by a close; the close does the work.
    ws.onerror = () => {};
  };

  void open();

  return {
    send: (frame) => sendRaw(frame),
    setForeground: (value) => {
      foregroundOverride = value;
      sendPresence();
    },
    viewingChanged: () => sendPresence(),
    retryNow: () => {
      if (closedForGood) return;
      timers.clearTimeout(reconnectTimer);
      reconnectTimer = null;
      reconnects = 0;
      if (!socket && !opening) void open();
    },
    close: () => {
      if (closedForGood) return;
      const ws = socket;
      socket = null;
      opening = false;
      stopTimers();
      if (ws) {
        detach(ws);
        try {
          ws.close();
        } catch {
          // already closing
        }
      }
      const counted = announced;
      announced = false;
      socketOpened = false;
      closedForGood = true;
      timers.clearTimeout(reconnectTimer);
      unlistenTokens();
      gaps.reset();
      bus.closed({ final: true }, counted);
      report("closed");
    },
  };
}
