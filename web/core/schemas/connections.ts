import { parseCardAction } from "./cards/actionText";
import { connectorById } from "./connectors";
import { cutChars, isPlainObject } from "./text";

export interface ConnectionLike {
  state?: string;
  needsReconnect?: boolean;
  [k: string]: unknown;
}

export function isConnected(connection: ConnectionLike | null | undefined): boolean {
  return !!connection && connection.state === "connected" && connection.needsReconnect !== true;
}

// Texts put into protocol lines: no line breaks, tabs, quotes or brackets, single spaces.
export function cleanProtocolText(s: string): string {
  return s.replace(/[\r\n\t"[\]]/g, " ").replace(/ {2,}/g, " ").trim();
}

export interface ConnectRequest {
  id: string;
  need: "connect" | "reconnect" | "permission";
  name: string;
  reason?: string;
  access?: string;
}

// Reads the `connect` object of a tool result that asks the user to connect an account.
export function parseConnectRequest(toolCall: { result?: unknown } | null | undefined): ConnectRequest | null {
  const result = toolCall?.result;
  const json = isPlainObject(result) && "json" in result ? result.json : result;
  const connect = isPlainObject(json) ? json.connect : undefined;
  if (!isPlainObject(connect) || typeof connect.id !== "string") return null;
  const connector = connectorById(connect.id);
  if (!connector) return null;
  const need = connect.need === "reconnect" || connect.need === "permission" ? connect.need : "connect";
  const name = typeof connect.name === "string" ? cutChars(cleanProtocolText(connect.name), 60) : "";
  const out: ConnectRequest = { id: connector.id, need, name: name || connector.name };
  if (typeof connect.reason === "string") {
    const reason = cutChars(cleanProtocolText(connect.reason), 140);
    if (reason) out.reason = reason;
  }
  if (need === "permission") {
    if (typeof connect.access !== "string" || !connector.access?.some((a) => a.id === connect.access)) return null;
    out.access = connect.access;
  }
  return out;
}

export function connectionNoticeText({ id, name, account }: { id: string; name: string; account?: string | null }): string {
  const n = cutChars(cleanProtocolText(name), 60);
  const a = account ? cutChars(cleanProtocolText(account), 120) : "";
  return `[connection ${id}] connected ${n}${a ? ` as ${a}` : ""}`;
}

const NOTICE_RE = /^\[connection ([a-z0-9_]{1,40})\] connected (.+?)(?: as (.+))?$/;

export function parseConnectionNotice(text: string): { id: string; name: string; account?: string } | null {
  if (typeof text !== "string" || text.length > 300 || text.includes("\n")) return null;
  const m = NOTICE_RE.exec(text);
  if (!m || !m[1] || !m[2]) return null;
  return m[3] ? { id: m[1], name: m[2], account: m[3] } : { id: m[1], name: m[2] };
}

// Lines the app sends on the user's behalf; transcripts do not show them as the user's messages.
export function isHiddenProtocolText(text: string): boolean {
  return parseCardAction(text) !== null || parseConnectionNotice(text) !== null;
}

const WAIT_LIMIT_MS = 900_000;
const OFFER_AFTER_MS = 1_800_000;
const CHANGE_SLACK_MS = 5_000;

export function connectWaitDecision(p: {
  now: number;
  startedAt: number;
  stillEmpty: boolean;
  sent: boolean;
  conn: ConnectionLike | null | undefined;
}): "drop" | "send" | "wait" {
  if (p.now - p.startedAt >= WAIT_LIMIT_MS || !p.stillEmpty || p.sent) return "drop";
  return isConnected(p.conn) ? "send" : "wait";
}

export function connectOfferDecision(p: {
  connected: boolean;
  missingScopes: readonly string[] | number;
  alreadySent: boolean;
  latest: boolean;
  turnIsLast: boolean;
  laterUserTurn: boolean;
  busy: boolean;
  calledAt: number | null | undefined;
  now: number;
  sawOff: boolean;
}): "none" | "offer" | "send" {
  const missing = typeof p.missingScopes === "number" ? p.missingScopes : p.missingScopes.length;
  if (!p.connected || missing > 0 || p.alreadySent || !p.latest || !p.turnIsLast || p.laterUserTurn || p.busy) {
    return "none";
  }
  if (p.calledAt == null || !Number.isFinite(p.calledAt) || p.now - p.calledAt >= OFFER_AFTER_MS || !p.sawOff) {
    return "offer";
  }
  return "send";
}

export function connectionChanged(p: { sawOff: boolean; changedAt: number | null | undefined; calledAt: number | null | undefined }): boolean {
  if (p.sawOff) return true;
  if (p.changedAt == null || p.calledAt == null) return false;
  return p.changedAt > p.calledAt - CHANGE_SLACK_MS;
}

export function shouldContinueAfterConnect(state: {
  connected: boolean;
  missingScopes: readonly string[] | number;
  need: ConnectRequest["need"];
  sawOff: boolean;
  changedAt: number | null | undefined;
  calledAt: number | null | undefined;
}): boolean {
  const missing = typeof state.missingScopes === "number" ? state.missingScopes : state.missingScopes.length;
  if (!state.connected || missing > 0) return false;
  return state.need === "connect" || connectionChanged(state);
}

export const connectContinuedKey = (id: string) => `quarn:connect-continued:${id}`;
export const connectOffKey = (id: string) => `quarn:connect-off:${id}`;
