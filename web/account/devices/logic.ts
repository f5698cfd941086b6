// What the devices page works out from its rows: a pairing code from what was typed or pasted,
// a computer's status, and the line saying where the agent runs.

import { AmbrelApiError } from "../../core/client/errors";
import type { Computer, DeviceRow } from "../../core/session/devices";
import pairHostsConfig from "./pair-hosts.json";

const CODE = /^([A-Z2-9]{4})-?([A-Z2-9]{4})$/;

/**
 * The production service's web hosts whose links may carry a pairing code: a build may name its
 * own in VITE_QUARN_PAIR_HOSTS (comma-separated); the signed-in service's origin is added by the caller.
 */
export const PAIR_HOSTS: readonly string[] = hostsFrom(import.meta.env?.VITE_QUARN_PAIR_HOSTS) ?? pairHostsConfig.hosts;

function hostsFrom(value: unknown): string[] | null {
  if (typeof value !== "string") return null;
  const hosts = value
    .split(",")
    .map((h) => h.trim().toLowerCase())
    .filter(Boolean);
  return hosts.length ? hosts : null;
}

/** The host (with its port) of a web origin, or null. */
export function hostOf(origin: string): string | null {
  try {
    return new URL(origin).host || null;
  } catch {
    return null;
  }
}

function normalise(text: string): string | null {
  const plain = text
    .trim()
    .toUpperCase()
    // A run of dashes with white space in it goes; a plain run of dashes is one "-".
    .replace(/[\u2010-\u2015\s-]+/g, (run) => (/\s/.test(run) ? "" : "-"));
  const m = CODE.exec(plain);
  return m ? `${m[1]}-${m[2]}` : null;
}

/** The code "ABCD-2345" in typed text or a pairing link, or null. */
export function parsePairInput(text: string, extraHosts: readonly string[] = []): string | null {
  const direct = normalise(text);
  if (direct) return direct;
  let url: URL;
  try {
    url = new URL(text.trim());
  } catch {
    return null;
  }
  const path = url.pathname.replace(/\/+$/, "");
  if (url.protocol === "ambrel:" || url.protocol === "ferolt:") {
    const onPair = url.hostname === "pair" || path.replace(/^\/+/, "") === "pair";
    return onPair ? normalise(url.searchParams.get("code") ?? "") : null;
  }
  if (url.protocol !== "https:" && !extraHosts.includes(url.host)) return null;
  if (![...PAIR_HOSTS, ...extraHosts].includes(url.host)) return null;
  if (path === "/pair" || path === "/app/pair") return normalise(url.searchParams.get("code") ?? "");
  if (path === "/app/connections" || path === "/app/devices") return normalise(url.searchParams.get("pair") ?? "");
  return null;
}

export type StatusCode = "offline" | "files_only" | "online" | "stopped" | "not_set_up" | "needs_permission" | "no_apps" | "ready";
export type Tone = "idle" | "ok" | "warn" | "bad";

interface ComputerStatus {
  supported?: boolean;
  installed?: boolean;
  stopped?: boolean;
  apps?: number;
  approval?: boolean;
  permissions?: { accessibility?: boolean; screen_recording?: boolean };
}

export type DevicePlatform = "mac" | "windows" | "linux" | "other";

export function devicePlatform(row: Computer): DevicePlatform {
  const given = typeof row.platform === "string" ? row.platform.toLowerCase() : "";
  if (given) return given === "macos" || given === "mac" ? "mac" : given === "windows" || given === "linux" ? given : "other";
  const os = (row.os ?? "").toLowerCase();
  if (os.startsWith("mac") || os.startsWith("darwin")) return "mac";
  if (os.startsWith("win")) return "windows";
  if (os.startsWith("linux")) return "linux";
  return "other";
}

export const isMacDevice = (row: Computer): boolean => devicePlatform(row) === "mac";
export const isNodeDevice = (row: DeviceRow): boolean => row.platform === "node";

const statusOf = (row: Computer): ComputerStatus | null => (row.computer_status && typeof row.computer_status === "object" ? (row.computer_status as ComputerStatus) : null);

function controlSupported(row: Computer): boolean {
  if (typeof row.computer_control_supported === "boolean") return row.computer_control_supported;
  const status = statusOf(row);
  if (typeof status?.supported === "boolean") return status.supported;
  const p = devicePlatform(row);
  return p !== "linux" && p !== "windows";
}

/** Whether the helper is older than the first version that updates itself. */
export function isHelperOutdated(row: Computer): boolean {
  if (row.computer === false || row.app_version || devicePlatform(row) === "other") return false;
  const m = typeof row.version === "string" ? /^v?(\d+)\.(\d+)\.(\d+)/.exec(row.version) : null;
  if (!m) return false;
  const [major, minor] = [Number(m[1]), Number(m[2])];
  return major === 0 && minor < 3;
}

export interface DeviceStatus {
  code: StatusCode;
  tone: Tone;
  missing: string[];
  detailCode: string;
}

/** The first state that applies, in the order the status pill reads them. */
export function deviceStatus(row: Computer): DeviceStatus {
  const s = (code: StatusCode, tone: Tone, detailCode: string = code, missing: string[] = []): DeviceStatus => ({ code, tone, missing, detailCode });
  const mac = devicePlatform(row) === "mac";
  const filesOnly = () => s("files_only", "idle", mac ? "files_only_app" : "files_only");
  if (!row.online) return s("offline", "idle");
  if (!controlSupported(row)) return filesOnly();
  const status = statusOf(row);
  if (!status) return s("online", "idle");
  if (status.stopped) return s("stopped", "bad");
  if (!status.installed && !row.app_version && !isHelperOutdated(row)) return filesOnly();
  if (!status.installed) return s("not_set_up", "warn");
  const missing = [status.permissions?.accessibility === false && "Accessibility", status.permissions?.screen_recording === false && "Screen Recording"].filter((v): v is string => !!v);
  if (missing.length) return s("needs_permission", "warn", "needs_permission", missing);
  if (!status.apps) return s("no_apps", "warn");
  return s("ready", "ok", status.approval === false ? "ready_auto" : "ready_asks");
}

/** Whether the row carries the desktop application's report of computer control. */
export const hasComputerStatus = (row: Computer): boolean => statusOf(row) !== null;

/** Online, able to be controlled, and not stopped: the agent may be stopped on it. */
export function canRunOnComputer(row: Computer): boolean {
  const status = statusOf(row);
  return row.online === true && controlSupported(row) && status !== null && !status.stopped;
}

export interface Placement {
  primary?: { kind?: string; deviceId?: string | null; name?: string };
  reason?: string;
  handoff?: boolean;
  devices?: { id: string; role?: string; reason?: string; facts?: { preferred?: boolean } }[];
}

export const RUNS_ON_REASONS = new Set(["best", "keep", "hysteresis", "legacy_holder", "busy", "preferred", "on_ac", "holder_ineligible", "no_eligible", "handoff"]);

/** Which runs-on line applies, with where and why. */
export function runsOn(rows: readonly Computer[], placement: Placement | null): { kind: "none" } | { kind: "offline" } | { kind: "on"; where: string | null; reason: string | null } {
  if (rows.length === 0) return { kind: "none" };
  const cloud = !placement?.primary || placement.primary.kind === "cloud";
  if (cloud && !rows.some((r) => r.online)) return { kind: "offline" };
  const id = placement?.primary?.deviceId;
  const where = cloud ? null : (rows.find((r) => r.id === id || r.node_id === id)?.name ?? placement?.primary?.name ?? "");
  const reason = placement?.handoff ? "handoff" : placement?.reason && RUNS_ON_REASONS.has(placement.reason) ? placement.reason : null;
  return { kind: "on", where, reason };
}

// ---- why a computer cannot run the agent ------------------------------------------------------

export type BlockReason = "needs_app" | "no_sandbox" | "disabled" | "stale" | "low_battery" | "thermal" | "crash_loop" | "other";

/** The "app.computers" message of each block reason. */
export const NODE_BLOCK_TEXT: Readonly<Record<BlockReason, string>> = {
  needs_app: "block.needs_app",
  no_sandbox: "block.no_sandbox",
  disabled: "block.disabled",
  stale: "block.stale",
  low_battery: "block.low_battery",
  thermal: "block.thermal",
  crash_loop: "block.crash_loop",
  other: "block.other",
};

/** The placement's reason for an ineligible computer, as one of the texts the row can show; null to show none. */
export function nodeBlockReason(reason: string | null | undefined): BlockReason | null {
  switch (reason ?? "") {
    case "":
    case "offline":
    case "not_computer":
    case "revoked":
      return null;
    case "no_pack":
    case "no_facts":
      return "needs_app";
    case "stale_facts":
      return "stale";
    case "no_sandbox":
    case "disabled":
    case "low_battery":
    case "thermal":
    case "crash_loop":
      return reason as BlockReason;
    default:
      return "other";
  }
}

/** The cloud instance is not there to answer: in line or out of capacity. */
export function isInstanceUnavailable(err: unknown): boolean {
  return err instanceof AmbrelApiError && (err.status === 429 || err.status === 503) && err.code === "instance_unavailable";
}

/** Which text a failed computer list shows: the generic one for a failed list, a server fault or "unavailable"; else the error's own. */
export function computersErrorIsGeneric(err: unknown): boolean {
  if (!(err instanceof AmbrelApiError)) return true;
  return err.status >= 500 || err.code === "unavailable" || err.status === 0;
}

// ---- signed-in devices --------------------------------------------------------------------

export const OLDER_MS = 2_592_000_000;
/** Fewer older sign-ins than this stay in the main list. */
const OLDER_FOLD_MIN = 3;

const time = (v: unknown): number | null => {
  if (typeof v === "number" && Number.isFinite(v)) return v;
  if (typeof v !== "string" || !v) return null;
  const t = Date.parse(v);
  return Number.isNaN(t) ? null : t;
};

/** A browser connection's name without the number a reconnection adds ("Chrome 2" → "chrome"). */
const baseName = (name: unknown) => (typeof name === "string" ? name : "").replace(/ \d{1,3}$/, "").toLowerCase();

export interface SignedInEntry {
  row: DeviceRow;
  /** Rows this one replaced, folded under it. */
  replaced: DeviceRow[];
}

export interface SignedInLayout {
  main: SignedInEntry[];
  /** Not used in 30 days, folded together when there are at least three. */
  older: SignedInEntry[];
  /** For a folded row: the name of the row that replaced it. */
  replacedBy: Map<string, string>;
  count: number;
}

/**
 * The signed-in rows as the page lays them out: node rows out, the current device first,
 * replaced browser connections under the row that replaced them, old sign-ins folded.
 */
export function signedInLayout(rows: readonly DeviceRow[] | null, lastSeen: (id: string) => number | null, now: number): SignedInLayout {
  const shown = (rows ?? []).filter((r) => !r.revokedAt && r.revoked !== true && !(r.platform === "node" && !r.platformHeld));
  const list = [...shown.filter((r) => r.current), ...shown.filter((r) => !r.current)];
  const byId = new Map(list.map((r) => [r.id, r]));

  // Who replaced whom: the service's word first, else the newest later browser row of the same kind.
  const next = new Map<string, string>();
  for (const r of list) {
    if (r.current) continue;
    const given = typeof r.replacedBy === "string" && byId.has(r.replacedBy) ? r.replacedBy : null;
    if (given) {
      next.set(r.id, given);
      continue;
    }
    if (r.platform !== "browser" || r.online) continue;
    const created = time(r.createdAt) ?? 0;
    const newer = list
      .filter((o) => o !== r && o.platform === "browser" && o.os === r.os && baseName(o.name) === baseName(r.name) && (time(o.createdAt) ?? 0) > created)
      .sort((a, b) => (time(b.createdAt) ?? 0) - (time(a.createdAt) ?? 0))[0];
    if (newer) next.set(r.id, newer.id);
  }
  // Follow a chain to the row that is shown on top (a loop keeps its rows on top).
  const top = (id: string): string | null => {
    const seen = new Set([id]);
    let at = next.get(id);
    while (at !== undefined && next.has(at)) {
      if (seen.has(at)) return null;
      seen.add(at);
      at = next.get(at);
    }
    return at ?? null;
  };
  const under = new Map<string, DeviceRow[]>();
  const replacedBy = new Map<string, string>();
  for (const r of list) {
    const host = next.has(r.id) ? top(r.id) : null;
    if (host === null) continue;
    under.set(host, [...(under.get(host) ?? []), r]);
    replacedBy.set(r.id, byId.get(next.get(r.id)!)?.name ?? "");
  }
  const entries = list.filter((r) => !replacedBy.has(r.id)).map((row) => ({ row, replaced: under.get(row.id) ?? [] }));

  const seenAt = (r: DeviceRow) => lastSeen(r.id) ?? time(r.lastSeenAt) ?? time(r.createdAt);
  const isOld = (r: DeviceRow) => {
    const at = seenAt(r);
    return !r.current && !r.online && at !== null && now - at > OLDER_MS;
  };
  const older = entries.filter((e) => isOld(e.row));
  const fold = older.length >= OLDER_FOLD_MIN;
  return { main: fold ? entries.filter((e) => !isOld(e.row)) : entries, older: fold ? older : [], replacedBy, count: list.length };
}

const BROWSERS: Record<string, string> = { chrome: "Chrome", edge: "Edge", brave: "Brave", arc: "Arc", chromium: "Chromium", safari: "Safari", firefox: "Firefox" };

/** How a browser sign-in is named: Safari itself, else the extension of the browser its os names. */
export function browserExtensionName(os: unknown, extension: (browser: string) => string): string {
  return typeof os === "string" && os.trim().toLowerCase() === "safari" ? "Safari" : extension(browserName(os));
}

/** A browser's name from a row's os text: "chrome" → "Chrome", else capitalised. */
export function browserName(os: unknown): string {
  const key = typeof os === "string" ? os.trim().toLowerCase() : "";
  if (!key) return "";
  return BROWSERS[key] ?? key.charAt(0).toUpperCase() + key.slice(1);
}
