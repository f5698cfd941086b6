// The "/v1/connect" WebSocket: the access token arrives as a subprotocol beside "bearer"; the
// service answers "bearer" (never the token), re-subscribes the connection, relays account
// events with increasing numbers, answers pings, and takes renewed tokens in "auth" frames.

import type { IncomingMessage } from "node:http";
import type { Duplex } from "node:stream";
import { WebSocketServer, type WebSocket } from "ws";
import type { State } from "../state";

export const CONNECT_PATH = "/v1/connect";
/** The session is not valid (unknown token, revoked device); the access token expired. */
export const CLOSE_INVALID_SESSION = 4003;
export const CLOSE_TOKEN_EXPIRED = 4004;

export interface SocketConn {
  id: number;
  userId: string;
  deviceId: string;
  token: string;
  ws: WebSocket;
}

export interface Handshake {
  /** The subprotocols the client offered. */
  protocols: string[];
  /** How the service answered: "open", or the close code it sent. */
  outcome: "open" | "refused" | number;
}

function redact(frame: unknown): unknown {
  const f = frame as { ch?: unknown; body?: { token?: unknown } } | null;
  if (f?.ch !== "auth" || typeof f.body?.token !== "string") return frame;
  return { ...f, body: { ...f.body, token: `(${f.body.token.length} characters)` } };
}

export class SocketHub {
  readonly conns = new Set<SocketConn>();
  readonly handshakes: Handshake[] = [];
  /** Frames the clients sent, in order. */
  readonly received: { conn: number; frame: unknown }[] = [];
  instanceStatus = "running";
  /** Silent: nothing is sent, not even pongs (a connection that died without closing). */
  silent = false;
  private readonly wss = new WebSocketServer({
    noServer: true,
    handleProtocols: (offered) => (offered.has("bearer") ? "bearer" : false),
  });
  private nextId = 1;
  private seq = 0;
  private refusals = 0;

  constructor(private readonly state: State) {}

  /** The edge server's "upgrade" handler. */
  upgrade = (req: IncomingMessage, socket: Duplex, head: Buffer): void => {
    const path = new URL(req.url ?? "/", "http://local").pathname;
    if (path !== CONNECT_PATH) {
      socket.end("HTTP/1.1 404 Not Found\r\nconnection: close\r\n\r\n");
      return;
    }
    const header = req.headers["sec-websocket-protocol"];
    const protocols = (Array.isArray(header) ? header.join(",") : (header ?? ""))
      .split(",")
      .map((p) => p.trim())
      .filter(Boolean);
    const handshake: Handshake = { protocols, outcome: "open" };
    this.handshakes.push(handshake);
    if (this.refusals > 0) {
      this.refusals--;
      handshake.outcome = "refused";
      socket.end("HTTP/1.1 503 Service Unavailable\r\nconnection: close\r\n\r\n");
      return;
    }
    this.wss.handleUpgrade(req, socket, head, (ws) => this.accept(ws, protocols, handshake));
  };

  /** 4003 or 4004 when the token does not open a session, else the grant. */
  private check(token: string | undefined) {
    const grant = token ? this.state.accessGrant(token) : undefined;
    const device = grant ? this.state.devices.get(grant.deviceId) : undefined;
    if (!grant || !device || device.revoked || !this.state.users.has(grant.userId)) return CLOSE_INVALID_SESSION;
    if (this.state.now() >= grant.expiresAt) return CLOSE_TOKEN_EXPIRED;
    return grant;
  }

  private accept(ws: WebSocket, protocols: string[], handshake: Handshake): void {
    const token = protocols.find((p) => p !== "bearer");
    const verdict = protocols.includes("bearer") ? this.check(token) : CLOSE_INVALID_SESSION;
    if (typeof verdict === "number") {
      handshake.outcome = verdict;
      ws.close(verdict, verdict === CLOSE_TOKEN_EXPIRED ? "token expired" : "invalid session");
      return;
    }
    const conn: SocketConn = { id: this.nextId++, userId: verdict.userId, deviceId: verdict.deviceId, token: token as string, ws };
    this.conns.add(conn);
    ws.on("message", (data, isBinary) => this.onMessage(conn, isBinary ? null : data.toString()));
    ws.on("close", () => this.conns.delete(conn));
    ws.on("error", () => this.conns.delete(conn));
    this.sendTo(conn, { ch: "events", kind: "subscribed" });
    this.sendTo(conn, { ch: "presence", kind: "instance", body: { status: this.instanceStatus } });
  }

  private onMessage(conn: SocketConn, text: string | null): void {
    let frame: unknown = text;
    try {
      frame = text === null ? null : JSON.parse(text);
    } catch {
      // recorded as the text it was
    }
    this.received.push({ conn: conn.id, frame });
    const f = frame as { ch?: unknown; body?: { token?: unknown } } | null;
    if (f?.ch === "ping") this.sendTo(conn, { ch: "pong", kind: "pong" });
    if (f?.ch === "auth" && typeof f.body?.token === "string") {
      const verdict = this.check(f.body.token);
      if (typeof verdict !== "number" && verdict.deviceId === conn.deviceId) conn.token = f.body.token;
    }
  }

  private sendTo(conn: SocketConn, frame: unknown): void {
    if (this.silent || conn.ws.readyState !== conn.ws.OPEN) return;
    conn.ws.send(typeof frame === "string" ? frame : JSON.stringify(frame));
  }

  // ---- what tests steer -------------------------------------------------------------------

  /** Sends an account event to every connection; `seq` given as is, else the next number. */
  publish(kind: string, body: unknown, seq?: number): number {
    const n = seq ?? this.seq + 1;
    this.seq = Math.max(this.seq, n);
    for (const conn of this.conns) this.sendTo(conn, { ch: "events", kind, seq: n, body });
    return n;
  }

  /** Sends an account event to the connections of one user, with the next number. */
  publishTo(userId: string, kind: string, body: unknown): number {
    const n = ++this.seq;
    for (const conn of this.conns) if (conn.userId === userId) this.sendTo(conn, { ch: "events", kind, seq: n, body });
    return n;
  }

  /** Sends a text frame as it is (unparsable ones too). */
  sendRaw(text: string): void {
    for (const conn of this.conns) this.sendTo(conn, text);
  }

  /** The instance's status (and any more of its record) on every socket. */
  setInstance(status: string, more: Record<string, unknown> = {}): void {
    this.instanceStatus = status;
    for (const conn of this.conns) this.sendTo(conn, { ch: "presence", kind: "instance", body: { ...more, status } });
  }

  /** Closes every connection with this code. */
  closeAll(code: number, reason = ""): void {
    for (const conn of this.conns) conn.ws.close(code, reason);
  }

  /** Cuts every connection without a close frame. */
  terminateAll(): void {
    for (const conn of this.conns) conn.ws.terminate();
  }

  /** The next `times` handshakes are refused before the socket opens (0: none from now on). */
  refuse(times = 1): void {
    this.refusals = Math.max(0, times);
  }

  /** The frames the clients sent on this channel. */
  sent(ch: string): unknown[] {
    return this.received.map((r) => r.frame).filter((f) => (f as { ch?: unknown } | null)?.ch === ch);
  }

  snapshot() {
    return {
      connections: [...this.conns].map(({ id, userId, deviceId }) => ({ id, userId, deviceId })),
      handshakes: this.handshakes.map((h) => ({ protocols: h.protocols.length, outcome: h.outcome })),
      // Tokens stay out of the answer: only their length is shown.
      received: this.received.map(({ conn, frame }) => ({ conn, frame: redact(frame) })),
      silent: this.silent,
      instanceStatus: this.instanceStatus,
    };
  }

  close(): void {
    for (const conn of this.conns) conn.ws.terminate();
    this.conns.clear();
    this.wss.close();
  }
}
