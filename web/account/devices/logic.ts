// What the devices page works out from its rows: a pairing code from what was typed or pasted,
// a computer's status, and the line saying where the agent runs.

import type { Computer } from "../../core/session/devices";

const CODE = /^([A-Z2-9]{4})-?([A-Z2-9]{4})$/;
/** Links from these hosts may carry a pairing code; the signed-in service's own origin is added by the caller. */
export const PAIR_HOSTS: readonly string[] = ["quarn.ai", "www.quarn.ai", "web.quarn.ai"];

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
