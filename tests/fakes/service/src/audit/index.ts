// The account's audit log: what happened at the service for each account (sign-ins, devices,
// connections, payments, the instance and the agent's runs), written where it happens and read
// back, newest first, by `GET /v1/audit`. Devices are kept by id and named when the log is read,
// so a renamed or signed-out device reads as it is now.

import { HttpError, notFound } from "../http";
import { deferToGeneric } from "../generic/store";
import { id, type Device, type State } from "../state";
import { route, text, type Route, type Who } from "../routes/types";

export interface AuditRecord {
  id: string;
  userId: string;
  action: string;
  /** Milliseconds. */
  at: number;
  actor: string;
  target: string | null;
  /** The device it happened on or to. */
  deviceId: string | null;
  /** The device whose user did it. */
  byDeviceId: string | null;
  meta: Record<string, unknown>;
}

/** The most kept per account; older records are dropped first. */
const KEEP = 2_000;
/** The most one read answers. */
const READ_LIMIT = 500;

export class AuditLog {
  records: AuditRecord[] = [];

  constructor(private readonly state: State) {}

  record(userId: string, action: string, more: Partial<Omit<AuditRecord, "id" | "userId" | "action">> = {}): AuditRecord {
    const entry: AuditRecord = {
      id: id("aud_"),
      userId,
      action,
      at: more.at ?? this.state.now(),
      actor: more.actor ?? "user",
      target: more.target ?? null,
      deviceId: more.deviceId ?? null,
      byDeviceId: more.byDeviceId ?? null,
      meta: more.meta ?? {},
    };
    this.records.push(entry);
    const mine = this.records.filter((r) => r.userId === userId);
    if (mine.length > KEEP) {
      const drop = new Set(mine.slice(0, mine.length - KEEP));
      this.records = this.records.filter((r) => !drop.has(r));
    }
    this.state.changed();
    return entry;
  }

  /** One account's entries as the app reads them, for the device asking. */
  read(who: Who): Record<string, unknown>[] {
    const device = (deviceId: string | null): Device | undefined => (deviceId ? this.state.devices.get(deviceId) : undefined);
    return this.records
      .filter((r) => r.userId === who.user.id)
      .sort((a, b) => b.at - a.at)
      .slice(0, READ_LIMIT)
      .map((r) => {
        const on = device(r.deviceId);
        const by = device(r.byDeviceId);
        return {
          id: r.id,
          action: r.action,
          at: new Date(r.at).toISOString(),
          actor: r.actor,
          target: r.target,
          device: on ? { name: on.name, current: on.id === who.device.id, signedOut: on.revoked } : null,
          by: by ? { name: by.name, current: by.id === who.device.id } : null,
          meta: r.meta,
        };
      });
  }
}

const logs = new WeakMap<State, AuditLog>();

export function auditFor(state: State): AuditLog {
  let log = logs.get(state);
  if (!log) logs.set(state, (log = new AuditLog(state)));
  return log;
}

/** Records what the signed-in caller did from their device. */
export function audit(state: State, who: Who, action: string, more: Partial<Omit<AuditRecord, "id" | "userId" | "action">> = {}): AuditRecord {
  return auditFor(state).record(who.user.id, action, { deviceId: who.device.id, byDeviceId: who.device.id, ...more });
}

export const auditRoutes: Route[] = [
  route("api", "GET", "/v1/audit", true, (_ctx, { state }, who) => ({ json: { entries: auditFor(state).read(who!) } })),

  // Renaming and signing out a device of the account: the devices page's actions. A device the
  // account does not have is left to the generic store when it answers.
  ...deferToGeneric([
    route("api", "PATCH", "/v1/devices/:id", true, async (ctx, { state }, who) => {
      const device = state.devices.get(ctx.params.id as string);
      if (!device || device.userId !== who!.user.id || device.revoked) throw notFound("No such device");
      const body = await ctx.json();
      const name = text(body.name) ? [...body.name.trim()].slice(0, 80).join("") : "";
      if (!name) throw new HttpError(400, "invalid", "name: enter a name");
      const taken = [...state.devices.values()].some((d) => d !== device && d.userId === device.userId && !d.revoked && d.name.toLowerCase() === name.toLowerCase());
      if (taken) throw new HttpError(409, "name_taken", "Another of your devices already has this name");
      device.name = name;
      audit(state, who!, "device.rename", { deviceId: device.id, meta: { name } });
      return { json: { id: device.id, name: device.name } };
    }),

    route("api", "DELETE", "/v1/devices/:id", true, (ctx, { state }, who) => {
      const device = state.devices.get(ctx.params.id as string);
      if (!device || device.userId !== who!.user.id) throw notFound("No such device");
      if (!device.revoked) {
        device.revoked = true;
        state.revokeTokens(new Set([device.id]));
        audit(state, who!, "device.revoke", { deviceId: device.id, meta: { reason: "user" } });
      }
      return { status: 204 };
    }),
  ]),
];

export const savedAudit = (state: State): AuditRecord[] => auditFor(state).records;

export function restoreAudit(state: State, saved: AuditRecord[] | undefined): void {
  if (saved) auditFor(state).records = saved;
}
