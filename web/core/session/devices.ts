// The user's computers and whether each is online: the account's device rows, the computers as
// the running cloud instance sees them, and the live presence events laid over both.

import { isPlainObject } from "../guards";
import type { Translator } from "../i18n/translator";
import type { LocalNode } from "../host/types";
import { relativeTime } from "../format";

export interface Computer {
  id: string;
  node_id?: string;
  name?: string;
  os?: string;
  online?: boolean;
  working?: boolean;
  last_seen?: unknown;
  caps?: string[];
  computer?: boolean;
  [key: string]: unknown;
}

export interface DeviceRow {
  id: string;
  name?: string;
  os?: string;
  platform?: string;
  online?: boolean;
  lastSeenAt?: unknown;
  revokedAt?: unknown;
  [key: string]: unknown;
}

export interface DevicesState {
  userId: string | null;
  computers: Computer[] | null;
  devices: DeviceRow[] | null;
  source: "live" | "paired" | null;
  error: unknown;
  devicesError: unknown;
  version: number;
}

export interface DevicesClient {
  devices(): Promise<unknown>;
  nodes(): Promise<unknown[]>;
}

export interface PresenceEvent {
  deviceId: string;
  online: boolean;
  at: number;
}

interface SeenPresence {
  online: boolean;
  at: number;
  /** When this page learnt of it. */
  seenAt: number;
}

export const REFRESH_SOON_MS = 1_200;

// Times below this are seconds since the epoch, above it milliseconds.
const MS_THRESHOLD = 1_000_000_000_000;

/** A presence event's time in milliseconds; missing means now; null when it is not a time. */
function presenceTime(at: unknown, now: number): number | null {
  if (at === undefined || at === null || at === "") return now;
  let n: number;
  if (typeof at === "number") n = at;
  else if (typeof at === "string") {
    n = /^\d+(\.\d+)?$/.test(at.trim()) ? Number(at) : Date.parse(at);
  } else return null;
  if (!Number.isFinite(n)) return null;
  return n < MS_THRESHOLD ? n * 1000 : n;
}

function toMillis(v: unknown): number | null {
  if (typeof v === "number" && Number.isFinite(v)) return v < MS_THRESHOLD ? v * 1000 : v;
  if (typeof v === "string" && v.trim()) {
    const ms = Date.parse(v);
    return Number.isNaN(ms) ? null : ms;
  }
  return null;
}

const isRevoked = (row: DeviceRow) => row.revoked === true || (row.revokedAt !== undefined && row.revokedAt !== null && row.revokedAt !== "");
const isComputerRow = (row: DeviceRow) => row.platform === "node" || row.computer === true;

function rowsOf(answer: unknown): DeviceRow[] {
  const list = Array.isArray(answer) ? answer : isPlainObject(answer) && Array.isArray(answer.devices) ? answer.devices : [];
  return list.filter((d): d is DeviceRow => isPlainObject(d) && typeof d.id === "string" && d.id !== "");
}

function computersOf(list: unknown[]): Computer[] {
  return list.filter((c): c is Computer => isPlainObject(c) && typeof c.id === "string" && c.id !== "");
}

export interface DevicesStoreOptions {
  userId?: string | null;
  instanceRunning?: boolean;
  now?: () => number;
  setTimeout?: (fn: () => void, ms: number) => unknown;
  clearTimeout?: (handle: unknown) => void;
}

export class DevicesStore {
  private state: DevicesState;
  private readonly listeners = new Set<() => void>();
  private running: boolean;
  private disposed = false;
  private refreshing: Promise<void> | null = null;
  private again = false;
  private soonTimer: unknown = null;
  /** The computers as the instance listed them, and when. */
  private live: Computer[] | null = null;
  private liveAt = 0;
  private readonly presence = new Map<string, SeenPresence>();
  /** Removed here; hidden until the service stops listing them or marks them revoked. */
  private readonly removed = new Set<string>();
  private readonly now: () => number;
  private readonly setTimer: (fn: () => void, ms: number) => unknown;
  private readonly clearTimer: (handle: unknown) => void;

  constructor(
    private readonly client: DevicesClient,
    { userId = null, instanceRunning = false, now, setTimeout: st, clearTimeout: ct }: DevicesStoreOptions = {},
  ) {
    this.running = instanceRunning;
    this.now = now ?? (() => Date.now());
    this.setTimer = st ?? ((fn, ms) => globalThis.setTimeout(fn, ms));
    this.clearTimer = ct ?? ((h) => globalThis.clearTimeout(h as ReturnType<typeof globalThis.setTimeout>));
    this.state = { userId, computers: null, devices: null, source: null, error: null, devicesError: null, version: 0 };
  }

  getState = (): DevicesState => this.state;

  subscribe = (fn: () => void): (() => void) => {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  };

  private update(patch: Partial<DevicesState>): void {
    if (this.disposed) return;
    this.state = { ...this.state, ...patch, version: this.state.version + 1 };
    for (const fn of [...this.listeners]) fn();
  }

  setUser(id: string | null): void {
    if (id === this.state.userId) return;
    this.live = null;
    this.presence.clear();
    this.removed.clear();
    this.update({ userId: id, computers: null, devices: null, source: null, error: null, devicesError: null });
  }

  setInstanceRunning(on: boolean): void {
    if (on === this.running) return;
    this.running = on;
    if (on) void this.refresh();
  }

  /** One at a time; one asked for meanwhile runs once afterwards. */
  refresh(): Promise<void> {
    if (this.refreshing) {
      this.again = true;
      return this.refreshing;
    }
    this.refreshing = this.load().finally(() => {
      this.refreshing = null;
      if (this.again && !this.disposed) {
        this.again = false;
        void this.refresh();
      }
    });
    return this.refreshing;
  }

  refreshSoon(ms = REFRESH_SOON_MS): void {
    if (this.disposed || this.soonTimer !== null) return;
    this.soonTimer = this.setTimer(() => {
      this.soonTimer = null;
      void this.refresh();
    }, ms);
  }

  private async load(): Promise<void> {
    const user = this.state.userId;
    const stale = () => this.disposed || this.state.userId !== user;
    const nodes = this.running ? this.client.nodes() : null;
    nodes?.catch(() => {});

    let devices = this.state.devices;
    let devicesError: unknown = null;
    try {
      devices = rowsOf(await this.client.devices());
    } catch (err) {
      devicesError = err;
    }
    if (stale()) return;
    if (devices) this.forgetRemoved(devices);

    if (!nodes) {
      this.live = null;
      this.update({ devices, devicesError, ...this.build(devices, null), source: "paired" });
      return;
    }
    // At once with the computers known so far, then again with the instance's answer.
    this.update({ devices, devicesError, ...this.build(devices, this.live), source: this.live ? "live" : "paired" });
    try {
      const list = computersOf(await nodes);
      if (stale()) return;
      this.live = list;
      this.liveAt = this.now();
      this.update({ ...this.build(this.state.devices, list), source: "live", error: null });
    } catch (err) {
      if (stale()) return;
      this.update({ error: err });
    }
  }

  /** A removed id comes back into view only when the service no longer lists it, or marks it revoked. */
  private forgetRemoved(rows: DeviceRow[]): void {
    for (const id of [...this.removed]) {
      const row = rows.find((r) => r.id === id);
      if (!row || isRevoked(row)) this.removed.delete(id);
    }
  }

  private build(rows: DeviceRow[] | null, live: Computer[] | null): { computers: Computer[] } {
    const hidden = new Set<string>(this.removed);
    for (const r of rows ?? []) if (isRevoked(r)) hidden.add(r.id);
    const list: Computer[] = [];
    const taken = new Set<string>();
    for (const c of live ?? []) {
      if (hidden.has(c.id) || (c.node_id && hidden.has(c.node_id))) continue;
      list.push({ ...c });
      taken.add(c.id);
      if (c.node_id) taken.add(c.node_id);
    }
    for (const r of rows ?? []) {
      if (!isComputerRow(r) || hidden.has(r.id) || taken.has(r.id)) continue;
      list.push({ id: r.id, node_id: r.id, name: r.name, os: r.os, online: false, last_seen: r.lastSeenAt ?? null, caps: ["terminal"], computer: true });
    }
    // A presence event seen after the list was loaded is newer than the list's flag.
    for (const c of list) {
      const p = this.presence.get(c.id) ?? (c.node_id ? this.presence.get(c.node_id) : undefined);
      if (p && (!live || p.seenAt >= this.liveAt)) c.online = p.online;
    }
    return { computers: list };
  }

  /** A "device.presence" event; answers whether it changed anything. */
  applyPresence(event: unknown): boolean {
    if (!isPlainObject(event) || typeof event.deviceId !== "string" || !event.deviceId || typeof event.online !== "boolean") return false;
    const now = this.now();
    const at = presenceTime(event.at, now);
    if (at === null) return false;
    const last = this.presence.get(event.deviceId);
    if (last && at < last.at) return false;
    this.presence.set(event.deviceId, { online: event.online, at, seenAt: now });
    const known = (this.state.computers ?? []).some((c) => c.id === event.deviceId || c.node_id === event.deviceId);
    this.update(this.build(this.state.devices, this.live));
    if (event.online || !known) this.refreshSoon();
    return true;
  }

  /** Hides a device at once (the caller tells the service). */
  remove(id: string): void {
    this.removed.add(id);
    this.update(this.build(this.state.devices, this.live));
  }

  rename(id: string, name: string): void {
    const rename = <T extends { id: string; node_id?: string; name?: string }>(list: T[] | null): T[] | null =>
      list?.map((d) => (d.id === id || d.node_id === id ? { ...d, name } : d)) ?? null;
    this.live = rename(this.live);
    this.update({ devices: rename(this.state.devices), computers: rename(this.state.computers) });
  }

  private findComputer(id: string): Computer | undefined {
    return this.state.computers?.find((c) => c.id === id || c.node_id === id);
  }

  /** The computer's flag, else the last presence, else the row's flag; undefined when unknown. */
  online(id: string): boolean | undefined {
    const c = this.findComputer(id);
    if (c && typeof c.online === "boolean") return c.online;
    const p = this.presence.get(id);
    if (p) return p.online;
    const row = this.state.devices?.find((d) => d.id === id);
    return typeof row?.online === "boolean" ? row.online : undefined;
  }

  /** The latest of the last presence, the computer's last_seen and the row's lastSeenAt. */
  lastSeen(id: string): number | null {
    const times = [this.presence.get(id)?.at ?? null, toMillis(this.findComputer(id)?.last_seen), toMillis(this.state.devices?.find((d) => d.id === id)?.lastSeenAt)];
    const known = times.filter((t): t is number => t !== null);
    return known.length ? Math.max(...known) : null;
  }

  dispose(): void {
    this.disposed = true;
    if (this.soonTimer !== null) this.clearTimer(this.soonTimer);
    this.soonTimer = null;
    this.listeners.clear();
  }
}

// ---- presence -------------------------------------------------------------------------------

export type PresenceCode = "online" | "working" | "offline" | "offline_seen";

export interface Presence {
  code: PresenceCode;
  lastSeen: number | null;
}

export function presenceOf({ online, working, lastSeen }: { online?: boolean; working?: boolean; lastSeen?: number | null }): Presence {
  const seen = typeof lastSeen === "number" && Number.isFinite(lastSeen) ? lastSeen : null;
  if (online) return { code: working ? "working" : "online", lastSeen: seen };
  return { code: seen !== null ? "offline_seen" : "offline", lastSeen: seen };
}

/** Translator of the "app.presence" namespace. */
export function presenceText(t: Translator, presence: Presence, now: number = Date.now()): string {
  switch (presence.code) {
    case "online":
      return t("online");
    case "working":
      return t("working");
    case "offline_seen":
      return t("offlineSeen", { when: relativeTime(presence.lastSeen, now) });
    default:
      return t("offline");
  }
}

// ---- the local helper -----------------------------------------------------------------------

export interface LocalNodeCache {
  has: boolean;
  known(): LocalNode | null;
  settled(): boolean;
  get(): Promise<LocalNode | null>;
}

/** The host's own helper, looked up once at a time; a record without nodeId counts as none. */
export function localNodeCache(lookup: (() => Promise<LocalNode | null>) | undefined): LocalNodeCache {
  let record: LocalNode | null = null;
  let done = false;
  let pending: Promise<LocalNode | null> | null = null;
  return {
    has: typeof lookup === "function",
    known: () => record,
    settled: () => done,
    get() {
      if (!lookup) return Promise.resolve(null);
      pending ??= lookup()
        .then((found) => {
          record = found && typeof found.nodeId === "string" && found.nodeId ? found : null;
          done = true;
          return record;
        })
        .finally(() => {
          pending = null;
        });
      return pending;
    },
  };
}
