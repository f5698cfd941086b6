// Pairing a computer's helper with an account, and the account's devices and computers.
//
// The helper asks for a code (start), shows it, and asks now and then how the request stands
// (poll). The signed-in user reads the request by its code (info) and approves or denies it;
// approval adds the computer to the account's devices. The desktop may cancel a request.

import { audit } from "../audit/index";
import { randomBytes, randomInt } from "node:crypto";
import { HttpError, notFound, type Ctx } from "../http";
import { deferToGeneric, genericInstead } from "../generic/store";
import { id, type Device, type State } from "../state";
import { hubFor } from "../live/index";
import { firstRunFor } from "./firstrun";
import { route, type Env, type Route } from "./types";

/** Letters and digits that cannot be misread for one another. */
const CODE_ALPHABET = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
const NAME_MAX = 120;

export interface Pairing {
  /** 32 hex digits: unguessable, and what the desktop may send to cancel. */
  id: string;
  /** "ABCD-2345". */
  code: string;
  name: string;
  os: string;
  requester: { ip: string; agent: string };
  expiresAt: number;
  status: "pending" | "approved" | "denied" | "cancelled";
  approvedBy?: string;
  deviceId?: string;
  /** A browser's extension asked (control action "browser-pairing"), not a computer's helper. */
  browser?: string;
}

export class PairingStore {
  readonly pairings = new Map<string, Pairing>();

  constructor(private readonly state: State) {}

  /** The pairing by its code as people type it (any case, spaces and dash optional). */
  byCode(code: unknown): Pairing | undefined {
    if (typeof code !== "string") return undefined;
    const plain = code.toUpperCase().replace(/[\s-]/g, "");
    for (const p of this.pairings.values()) if (p.code.replace("-", "") === plain) return p;
    return undefined;
  }

  /** What the request says now: an unanswered one past its time has expired. */
  status(p: Pairing): Pairing["status"] | "expired" {
    return p.status === "pending" && this.state.now() >= p.expiresAt ? "expired" : p.status;
  }

  newCode(): string {
    let code: string;
    do {
      const chars = Array.from({ length: 8 }, () => CODE_ALPHABET[randomInt(CODE_ALPHABET.length)]);
      code = `${chars.slice(0, 4).join("")}-${chars.slice(4).join("")}`;
    } while (this.byCode(code));
    return code;
  }
}

const stores = new WeakMap<State, PairingStore>();

export function pairingsFor(state: State): PairingStore {
  let store = stores.get(state);
  if (!store) stores.set(state, (store = new PairingStore(state)));
  return store;
}

const invalidCode = () => new HttpError(404, "invalid_code", "That code didn't work. Check it and try again.");

/** The open request with this code, or the generic store's answer when there is none and that store is on. */
function openByCode(ctx: Ctx, env: Env, code: unknown) {
  const store = pairingsFor(env.state);
  const p = store.byCode(code);
  const open = p && store.status(p) === "pending" ? p : null;
  return { p: open, instead: genericInstead(ctx, env, open !== null) };
}

const text = (v: unknown, max: number, fallback: string) => (typeof v === "string" && v.trim() !== "" ? [...v.trim()].slice(0, max).join("") : fallback);

export const nodeRoutes: Route[] = [
  // The helper's side: no account yet, so no authorization.
  route("api", "POST", "/v1/nodes/pair/start", false, async (ctx, { state, apiUrl }) => {
    const body = await ctx.json();
    const store = pairingsFor(state);
    const p: Pairing = {
      id: randomBytes(16).toString("hex"),
      code: store.newCode(),
      name: text(body.name, NAME_MAX, "Computer"),
      os: text(body.os, 40, ""),
      requester: { ip: ctx.req.socket.remoteAddress ?? "", agent: text(ctx.header("user-agent"), 200, "") },
      expiresAt: state.now() + state.settings.pairingLifetimeSec * 1000,
      status: "pending",
    };
    store.pairings.set(p.id, p);
    const url = `${new URL(apiUrl).origin}/app/devices?pair=${p.code}`;
    return { json: { pairingId: p.id, code: p.code, url, expiresIn: state.settings.pairingLifetimeSec } };
  }),

  route("api", "POST", "/v1/nodes/pair/poll", false, async (ctx, env) => {
    const body = await ctx.json();
    const store = pairingsFor(env.state);
    const p = typeof body.pairingId === "string" ? store.pairings.get(body.pairingId) : undefined;
    const instead = genericInstead(ctx, env, p !== undefined);
    if (instead) return instead;
    if (!p) throw notFound("No such pairing");
    const status = store.status(p);
    return { json: { status, ...(status === "approved" ? { approvedBy: { email: p.approvedBy }, deviceId: p.deviceId } : {}) } };
  }),

  route("api", "POST", "/v1/nodes/pair/cancel", false, async (ctx, env) => {
    const body = await ctx.json();
    const p = typeof body.pairingId === "string" ? pairingsFor(env.state).pairings.get(body.pairingId) : undefined;
    const instead = genericInstead(ctx, env, p !== undefined);
    if (instead) return instead;
    if (p?.status === "pending") p.status = "cancelled";
    return { status: 204 };
  }),

  // The account's side.
  route("api", "GET", "/v1/nodes/pair/info", true, (ctx, env) => {
    const { p, instead } = openByCode(ctx, env, ctx.url.searchParams.get("code"));
    if (instead) return instead;
    if (!p) throw invalidCode();
    return { json: { code: p.code, name: p.name, os: p.os, platform: p.browser ? "browser" : "computer", ...(p.browser ? { browser: p.browser } : {}), requester: p.requester, expiresAt: new Date(p.expiresAt).toISOString() } };
  }),

  route("api", "POST", "/v1/nodes/pair/approve", true, async (ctx, env, who) => {
    const body = await ctx.json();
    const { p, instead } = openByCode(ctx, env, body.code);
    if (instead) return instead;
    if (!p) throw invalidCode();
    // A browser's extension becomes a browser device (its os names the browser), online at once.
    const device: Device = p.browser
      ? { id: id("dev_"), userId: who!.user.id, name: p.name, platform: "browser", publicKey: "", os: p.browser, revoked: false, createdAt: env.state.now(), online: true, lastSeenAt: env.state.now() }
      : { id: id("dev_"), userId: who!.user.id, name: p.name, platform: "node", publicKey: "", os: p.os, revoked: false, createdAt: env.state.now() };
    env.state.devices.set(device.id, device);
    Object.assign(p, { status: "approved", approvedBy: who!.user.email, deviceId: device.id });
    // A browser's connection is told at once; a computer's follows from the devices when next listed.
    if (p.browser) firstRunFor(env.state).connect(who!.user.id, p.browser, p.name);
    audit(env.state, who!, "node.pair", { deviceId: device.id, target: p.name, meta: { name: p.name, requesterIp: p.requester.ip } });
    return { json: { name: p.name, deviceId: device.id } };
  }),

  route("api", "POST", "/v1/nodes/pair/deny", true, async (ctx, env) => {
    const body = await ctx.json();
    const { p, instead } = openByCode(ctx, env, body.code);
    if (instead) return instead;
    if (!p) throw invalidCode();
    p.status = "denied";
    return { json: { ok: true } };
  }),

  route("api", "GET", "/v1/devices", true, (ctx, env, who) => {
    const instead = genericInstead(ctx, env, true);
    if (instead) return instead;
    const all = ctx.url.searchParams.get("include") === "revoked";
    const devices = [...env.state.devices.values()].filter((d) => d.userId === who!.user.id && (all || !d.revoked));
    return {
      json: devices.map((d) => ({
        id: d.id,
        name: d.name,
        platform: d.platform,
        os: d.os ?? (d.platform === "node" ? "" : d.platform),
        online: d.online ?? d.id === who!.device.id,
        lastSeenAt: d.lastSeenAt ? new Date(d.lastSeenAt).toISOString() : null,
        createdAt: new Date(d.createdAt).toISOString(),
        revoked: d.revoked,
        current: d.id === who!.device.id,
        ...(d.location ? { location: d.location } : {}),
        ...(d.replacedBy ? { replacedBy: d.replacedBy } : {}),
      })),
    };
  }),

  route("edge", "GET", "/u/ambrel-cloud/nodes", true, (ctx, env, who) => {
    const nodes = [...env.state.devices.values()].filter((d) => d.userId === who!.user.id && d.platform === "node" && !d.revoked);
    const instead = genericInstead(ctx, env, nodes.length > 0);
    if (instead) return instead;
    // The service has no link to the helper here: a computer is online as the control action
    // "device-presence" last said.
    return {
      json: {
        nodes: nodes.map((d) => ({
          id: d.id,
          node_id: d.id,
          name: d.name,
          os: d.os ?? "",
          online: d.online === true,
          last_seen: d.lastSeenAt ? new Date(d.lastSeenAt).toISOString() : null,
          caps: ["terminal"],
          computer: true,
          ...nodeFacts(d),
        })),
      },
    };
  }),

  // An id the service does not know is left to the generic store when a test runs one.
  ...deferToGeneric([
    // Stopping the agent on one computer at once: control stays off until the user turns it on there.
    route("edge", "POST", "/u/ambrel-cloud/nodes/:id/stop", true, (ctx, env, who) => {
      const d = env.state.devices.get(ctx.params.id as string);
      if (!d || d.userId !== who!.user.id || d.platform !== "node" || d.revoked) throw notFound("No such computer");
      d.stopped = true;
      audit(env.state, who!, "node.stop", { deviceId: d.id, target: d.name });
      publishPlacement(env.state, who!.user.id);
      return { json: { ok: true } };
    }),
    route("api", "POST", "/v1/runner/preferred", true, async (ctx, env, who) => {
      const body = await ctx.json();
      const d = typeof body.deviceId === "string" ? env.state.devices.get(body.deviceId) : undefined;
      if (!d || d.userId !== who!.user.id || d.platform !== "node" || d.revoked) throw notFound("No such computer");
      preferred.set(env.state, { ...(preferred.get(env.state) ?? {}), [who!.user.id]: d.id });
      publishPlacement(env.state, who!.user.id);
      return { json: placementFor(env.state, who!.user.id) };
    }),
  ]),
  route("api", "GET", "/v1/runner/placement", true, (_ctx, env, who) => ({ json: placementFor(env.state, who!.user.id) })),
];

const preferred = new WeakMap<State, Record<string, string>>();

const READY_STATUS = { supported: true, installed: true, apps: 1, approval: true, permissions: { accessibility: true, screen_recording: true } };

/**
 * The control action "browser-pairing" {name, browser ("chrome" | "safari"), agent}: a browser's
 * extension asks for a code as the helper does. Answers the code.
 */
export function browserPairingAction(state: State, body: Record<string, unknown> | null): unknown {
  const store = pairingsFor(state);
  const p: Pairing = {
    id: randomBytes(16).toString("hex"),
    code: store.newCode(),
    name: text(body?.name, NAME_MAX, "Chrome"),
    os: "",
    requester: { ip: "198.51.100.7", agent: text(body?.agent, 200, "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 Safari/537.36") },
    expiresAt: state.now() + state.settings.pairingLifetimeSec * 1000,
    status: "pending",
    browser: body?.browser === "safari" ? "safari" : "chrome",
  };
  store.pairings.set(p.id, p);
  return { code: p.code };
}

/** A computer row's own report: a Mac ready for control unless the control action "computer-facts" said otherwise. */
function nodeFacts(d: Device) {
  const f = d.facts ?? {};
  const status = f.computer_status === null ? undefined : { ...READY_STATUS, ...(f.computer_status ?? {}), stopped: d.stopped === true };
  return {
    ...(f.platform ? { platform: f.platform } : {}),
    ...(f.version ? { version: f.version } : {}),
    ...(f.app_version ? { app_version: f.app_version } : {}),
    ...(typeof f.computer_control_supported === "boolean" ? { computer_control_supported: f.computer_control_supported } : {}),
    ...(status ? { computer_status: status } : {}),
    ...(f.screen?.holder ? { screen: { holder: f.screen.holder } } : {}),
  };
}

const FACT_KEYS = ["platform", "version", "app_version", "computer_control_supported", "computer_status", "screen", "blocked"] as const;

/**
 * Control action "computer-facts" {deviceId, …facts}: sets what one computer reports (a key with
 * null clears it); its rows and the placement follow, and the owner hears "runner.placement".
 */
export function computerFactsAction(state: State, body: Record<string, unknown> | null): unknown {
  const d = state.devices.get(String(body?.deviceId ?? ""));
  if (!d || d.platform !== "node" || d.revoked) throw new HttpError(404, "not_found", "No such computer");
  const facts: Record<string, unknown> = { ...(d.facts ?? {}) };
  for (const key of FACT_KEYS) {
    if (!body || !(key in body)) continue;
    if (body[key] === null && key !== "computer_status") delete facts[key];
    else facts[key] = body[key];
  }
  d.facts = facts as Device["facts"];
  state.changed();
  publishPlacement(state, d.userId);
  return { ok: true, facts: d.facts };
}

interface SeededSignIn {
  name?: unknown;
  platform?: unknown;
  os?: unknown;
  createdAt?: unknown;
  lastSeenAt?: unknown;
  online?: unknown;
  location?: unknown;
  /** The index in this list of the row that replaced this one. */
  replacedBy?: unknown;
}

const when = (v: unknown, fallback: number) => (typeof v === "string" && !Number.isNaN(Date.parse(v)) ? Date.parse(v) : typeof v === "number" ? v : fallback);

/**
 * Control action "sign-ins" {email, rows: [{name, platform, os, createdAt, lastSeenAt, online,
 * location, replacedBy (index in rows)}]}: adds browser and web sign-ins to an account; answers their ids.
 */
export function seedSignIns(state: State, body: Record<string, unknown> | null): unknown {
  const user = typeof body?.email === "string" ? state.userByEmail(body.email) : undefined;
  if (!user) throw new HttpError(404, "not_found", "No such account");
  const rows = Array.isArray(body?.rows) ? (body.rows as SeededSignIn[]) : [];
  const now = state.now();
  const made: Device[] = rows.map((r) => ({
    id: id("dev_"),
    userId: user.id,
    name: typeof r.name === "string" ? r.name : "Browser",
    platform: typeof r.platform === "string" ? r.platform : "web",
    publicKey: "",
    ...(typeof r.os === "string" ? { os: r.os } : {}),
    revoked: false,
    createdAt: when(r.createdAt, now),
    lastSeenAt: when(r.lastSeenAt, when(r.createdAt, now)),
    online: r.online === true,
    ...(typeof r.location === "string" ? { location: r.location } : {}),
  }));
  rows.forEach((r, i) => {
    const by = typeof r.replacedBy === "number" ? made[r.replacedBy] : undefined;
    if (by) made[i]!.replacedBy = by.id;
  });
  for (const d of made) state.devices.set(d.id, d);
  state.changed();
  return { ids: made.map((d) => d.id) };
}

/** Where the agent runs: the preferred computer when it is on and not stopped, else the first such one, else the cloud. */
export function placementFor(state: State, userId: string) {
  const mine = [...state.devices.values()].filter((d) => d.userId === userId && d.platform === "node" && !d.revoked);
  const eligible = (d: Device) => d.online === true && d.stopped !== true && !d.facts?.blocked;
  const wanted = preferred.get(state)?.[userId];
  const primary = mine.find((d) => d.id === wanted && eligible(d)) ?? mine.find(eligible);
  const reason = !primary ? "no_eligible" : primary.id === wanted ? "preferred" : "best";
  return {
    primary: primary ? { kind: "computer", deviceId: primary.id, name: primary.name } : { kind: "cloud", deviceId: null, name: "Cloud" },
    reason,
    handoff: false,
    devices: mine.map((d) => ({
      id: d.id,
      role: d === primary ? "primary" : eligible(d) ? "standby" : "ineligible",
      reason: d === primary ? reason : !d.online ? "offline" : d.stopped ? "disabled" : (d.facts?.blocked ?? ""),
      facts: { preferred: d.id === wanted },
    })),
  };
}

/** Tells the user's windows that the placement may have changed. */
export function publishPlacement(state: State, userId: string): void {
  hubFor(state).sockets.publishTo(userId, "runner.placement", placementFor(state, userId));
}
