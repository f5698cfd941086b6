// What tests steer: settings, forced answers, call counters and scripted faults.

import { matchPattern, type Origin, type Reply } from "./http";
import { sha256, type Settings, type State } from "./state";

export interface ForcedReply {
  /** Any method when absent. */
  method?: string;
  /** Exact path, a pattern with ":name" segments, or a prefix ending in "*". */
  path: string;
  /** Either origin when absent. */
  origin?: Origin;
  status: number;
  /** Written as {error: {code, message, details}} unless `body` is given. */
  code?: string;
  message?: string;
  details?: Record<string, unknown>;
  /** A whole answer body instead of the error body (an object is sent as JSON). */
  body?: unknown;
  headers?: Record<string, string>;
  /** How many matching requests get this answer (default 1). */
  times?: number;
}

export interface DiscoveryOverride {
  status?: number;
  headers?: Record<string, string>;
  /** An object is sent as JSON, a text as it is. */
  body?: unknown;
}

export class Control {
  private forced: (ForcedReply & { left: number })[] = [];
  private counts = new Map<string, number>();
  /** Set by `uploadConflict`: the next chunk (once `after` bytes are held) is refused with this offset. */
  pendingConflict: { received: number | null; after: number } | null = null;
  discovery: DiscoveryOverride | null = null;

  constructor(private readonly state: State) {}

  settings(patch: Partial<Settings>): Settings {
    Object.assign(this.state.settings, patch);
    return { ...this.state.settings };
  }

  force(reply: ForcedReply): void {
    this.forced.push({ ...reply, left: reply.times ?? 1 });
  }

  clearForced(): void {
    this.forced = [];
  }

  /** Calls per route, keyed "<METHOD> <route pattern>" (or the path for unknown routes). */
  counters(): Record<string, number> {
    return Object.fromEntries(this.counts);
  }

  count(key: string): number {
    return this.counts.get(key) ?? 0;
  }

  resetCounters(): void {
    this.counts.clear();
  }

  /** Every access token issued so far is answered 401 from now on. */
  expireAccess(): void {
    const past = this.state.now() - 1;
    for (const grant of this.state.access.values()) grant.expiresAt = past;
  }

  revokeDevice(deviceId: string): boolean {
    const device = this.state.devices.get(deviceId);
    if (!device) return false;
    device.revoked = true;
    this.state.revokeTokens(new Set([deviceId]));
    return true;
  }

  /**
   * The next upload chunk is answered 409, the stored bytes cut back to `received` (default: as
   * they are); with `after`, the first chunk of an upload already holding that many bytes, so a
   * test can arm a mid-upload loss before the upload starts.
   */
  uploadConflict(received?: number, after = 0): void {
    this.pendingConflict = { received: received ?? null, after };
  }

  setDiscovery(override: DiscoveryOverride | null): void {
    this.discovery = override;
  }

  /** What tests inspect: devices and stored files. */
  snapshot() {
    return {
      devices: [...this.state.devices.values()].map(({ id, userId, name, platform, publicKey, revoked }) => ({
        id,
        userId,
        name,
        platform,
        publicKey,
        revoked,
      })),
      files: [...this.state.files.values()].map(({ id, name, size, mime, sessionId, bytes, deletedAt }) => ({
        id,
        name,
        size,
        mime,
        sessionId,
        sha256: sha256(bytes),
        deleted: deletedAt !== undefined,
      })),
      uploads: [...this.state.uploads.values()].map(({ id, name, size, received }) => ({ id, name, size, received })),
    };
  }

  /** Internal: records a call. */
  hit(key: string): void {
    this.counts.set(key, this.count(key) + 1);
  }

  /** Internal: the forced answer for this request, if one is due. */
  takeForced(origin: Origin, method: string, path: string): Reply | null {
    const index = this.forced.findIndex(
      (f) =>
        f.left > 0 &&
        (!f.origin || f.origin === origin) &&
        (!f.method || f.method.toUpperCase() === method) &&
        matchPattern(f.path, path) !== null,
    );
    if (index < 0) return null;
    const f = this.forced[index] as ForcedReply & { left: number };
    if (--f.left <= 0) this.forced.splice(index, 1);
    let json: unknown;
    let body: string | undefined;
    if (f.body === undefined) {
      const error: Record<string, unknown> = { code: f.code ?? `http_${f.status}`, message: f.message ?? "Forced failure" };
      if (f.details) error.details = f.details;
      json = { error };
    } else if (typeof f.body === "string") {
      body = f.body;
    } else {
      json = f.body;
    }
    return { status: f.status, json, body, headers: f.headers };
  }
}
