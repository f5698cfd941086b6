// The computers of a chat besides the always-on cloud: which of the user's computers are
// connected to it and which one is the default, as the service answers, as a chat list entry
// says before that, and as the user changes it (at once, before the service answers).

import { isPlainObject } from "../../core/guards";
import type { ChatOrigin } from "../helpers";

export interface DeviceSelection {
  /** Connected computers, in the order they were added. */
  devices: readonly string[];
  /** The default among them, else the first; null without any. */
  defaultId: string | null;
}

export const NO_SELECTION: DeviceSelection = { devices: [], defaultId: null };

const at = (v: unknown) => (typeof v === "number" ? v : typeof v === "string" ? Date.parse(v) || 0 : 0);
const withDefault = (devices: string[], marked: string | null): DeviceSelection => ({ devices, defaultId: marked !== null && devices.includes(marked) ? marked : (devices[0] ?? null) });

/** The service's answer {devices [{deviceId, state, addedAt}], defaultDeviceId}. */
export function readSelection(answer: unknown): DeviceSelection {
  if (!isPlainObject(answer) || !Array.isArray(answer.devices)) return NO_SELECTION;
  const connected = answer.devices
    .filter((d): d is Record<string, unknown> => isPlainObject(d) && typeof d.deviceId === "string" && d.state !== "disconnected")
    .sort((a, b) => at(a.addedAt) - at(b.addedAt))
    .map((d) => d.deviceId as string);
  return withDefault(connected, typeof answer.defaultDeviceId === "string" ? answer.defaultDeviceId : null);
}

/** A chat list entry's devices (ids, or records with an id, a state and a default mark). */
export function selectionOfEntry(devices: unknown): DeviceSelection {
  if (!Array.isArray(devices)) return NO_SELECTION;
  let marked: string | null = null;
  const ids = devices.flatMap((d) => {
    if (typeof d === "string") return [d];
    if (!isPlainObject(d) || d.state === "disconnected") return [];
    const id = typeof d.deviceId === "string" ? d.deviceId : typeof d.id === "string" ? d.id : null;
    if (id && (d.default === true || d.isDefault === true)) marked = id;
    return id ? [id] : [];
  });
  return withDefault(ids, marked);
}

export type DeviceChange = "connect" | "disconnect" | "default";

/** The selection right after the user's change, before the service answers. */
export function changedSelection(s: DeviceSelection, change: DeviceChange, id: string): DeviceSelection {
  if (change === "disconnect") return withDefault(s.devices.filter((d) => d !== id), s.defaultId === id ? null : s.defaultId);
  const devices = s.devices.includes(id) ? [...s.devices] : [...s.devices, id];
  return withDefault(devices, change === "default" ? id : s.defaultId);
}

/** The calls that apply choices made before the chat existed: the default first (as default), then the rest. */
export function pendingCalls(s: DeviceSelection): { id: string; asDefault: boolean }[] {
  if (s.defaultId === null) return [];
  return [{ id: s.defaultId, asDefault: true }, ...s.devices.filter((d) => d !== s.defaultId).map((id) => ({ id, asDefault: false }))];
}

/** A chat entry's origin, when it names one. */
export function originOf(entry: Readonly<Record<string, unknown>> | null | undefined): ChatOrigin | null {
  const o = entry?.origin;
  if (!isPlainObject(o)) return null;
  const kind = o.kind === "node" || o.kind === "computer" ? "node" : o.kind === "cloud" ? "cloud" : null;
  if (!kind) return null;
  const deviceId = typeof o.deviceId === "string" ? o.deviceId : typeof o.id === "string" ? o.id : null;
  return { kind, deviceId: kind === "cloud" ? null : deviceId, name: typeof o.name === "string" ? o.name : "", os: typeof o.os === "string" ? o.os : null };
}

/**
 * A computer origin whose device is neither one of the user's devices that is not revoked nor
 * among the user's computers (by id or node id): {id, name}; else null.
 */
export function removedOrigin(
  origin: ChatOrigin | null,
  devices: readonly { id: string; revokedAt?: unknown; revoked?: unknown }[] | null,
  computers: readonly { id: string; node_id?: unknown }[] | null,
): { id: string; name: string } | null {
  if (!origin || origin.kind !== "node" || !origin.deviceId || devices === null || computers === null) return null;
  const id = origin.deviceId;
  const device = devices.some((d) => d.id === id && !d.revoked && (d.revokedAt === undefined || d.revokedAt === null || d.revokedAt === ""));
  const computer = computers.some((c) => c.id === id || c.node_id === id);
  return device || computer ? null : { id, name: origin.name };
}
