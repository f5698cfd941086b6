// Live screens of the account's devices on the cloud instance: the view (two devices by default)
// and a stream of views and frames for the watched devices. Each frame is a picture drawn here,
// a colour that shifts with a clock on it, so a fresh frame looks different from a stale one.
// The user takes a device over and sends inputs; both are recorded for tests to read back with
// the control action "screens", which can also stop the frames (to see tiles go stale).

import type { ServerResponse } from "node:http";
import { HttpError, invalid, notFound } from "../http";
import { openEventStream, sseText, writable } from "../live/sse";
import type { StreamReply } from "../live/routes";
import type { State } from "../state";
import { deferToGeneric } from "../generic/store";
import { nonEmpty, route, type Route } from "./types";
import { browserFor } from "./browser";

type Doc = Record<string, unknown>;

interface Watcher {
  userId: string;
  devices: string[];
  res: ServerResponse;
}

const FRAME_MS = 500;
const KEEP_ALIVE_MS = 15_000;
const WATCH_MAX = 8;
const W = 640;
const H = 400;
const INPUT_TYPES = new Set(["click", "scroll", "text", "key", "activate", "navigate"]);

// Both are idle until the agent acts on one (the "screen" answer, or a test through the control
// action): a chat offers live screens only while a device works for it.
const IDLE_FOR_MS = 3_600_000;

const defaultDevices = (now: number): Doc[] => [
  { deviceId: "dev_studio", name: "Studio", os: "macos", kind: "computer", online: true, canView: true, sessions: [], activity: null, lastActivityAt: now - IDLE_FOR_MS, computer: { takenOver: false, app: "Finder" } },
  { deviceId: "dev_laptop", name: "Laptop", os: "linux", kind: "computer", online: true, canView: true, sessions: [], activity: null, lastActivityAt: now - IDLE_FOR_MS - 1 },
];

/** A picture of the device at this moment: hue from the clock, the time written on it. */
function picture(name: string, now: number, n: number): string {
  const hue = Math.floor(now / 100) % 360;
  const clock = new Date(now).toISOString().slice(11, 21);
  const esc = name.replace(/[<>&"']/g, "");
  const svg = `<svg xmlns="http://www.w3.org/2000/svg" width="${W}" height="${H}" viewBox="0 0 ${W} ${H}"><rect width="${W}" height="${H}" fill="hsl(${hue},55%,45%)"/><rect x="${(n * 17) % (W - 80)}" y="60" width="80" height="80" rx="12" fill="#fff" opacity=".35"/><text x="24" y="${H - 40}" font-family="monospace" font-size="36" fill="#fff">${esc} ${clock}</text></svg>`;
  return Buffer.from(svg).toString("base64");
}

export class ScreensStore {
  readonly devices = new Map<string, Doc[]>();
  readonly seq = new Map<string, number>();
  readonly watchers = new Set<Watcher>();
  /** Take-overs in order: {device, on}. */
  readonly takeovers: { device: string; on: boolean }[] = [];
  /** Inputs in order: {device, input}. */
  readonly inputs: { device: string; input: Doc }[] = [];
  /** Inputs into the agent's browser tabs in order: {tab, input}. */
  readonly tabInputs: { tab: string; input: Doc }[] = [];
  /** The devices each stream asked for. */
  readonly asked: string[][] = [];
  /** How many times the view was read. */
  reads = 0;
  /** False stops the frames (views still flow). */
  framing = true;
  /** Answer reads of the view with this status instead (404 means no live screens). */
  viewStatus: number | null = null;
  private frameId = 0;
  private ticker: ReturnType<typeof setInterval> | null = null;

  constructor(private readonly state: State) {}

  list(userId: string): Doc[] {
    let list = this.devices.get(userId);
    if (!list) this.devices.set(userId, (list = defaultDevices(this.state.now())));
    return list;
  }

  device(userId: string, id: string | undefined): Doc {
    const d = this.list(userId).find((x) => x.deviceId === id);
    if (!d) throw notFound("No such device");
    return d;
  }

  view(userId: string) {
    return { version: 1, seq: this.seq.get(userId) ?? 0, devices: this.list(userId) };
  }

  /** The agent starts (`running`) or ends an action on a device for a chat; the watchers hear of it. */
  acting(userId: string, deviceId: string, act: { sessionId: string; callId: string; title: string; running: boolean }): void {
    const d = this.list(userId).find((x) => x.deviceId === deviceId);
    if (!d) return;
    const now = this.state.now();
    const before = (d.activity as Doc | null) ?? null;
    d.activity = act.running
      ? { sessionId: act.sessionId, callId: act.callId, tool: "computer_use", kind: "computer", title: act.title, state: "running", startedAt: now }
      : { ...(before ?? { sessionId: act.sessionId, callId: act.callId, tool: "computer_use", kind: "computer", title: act.title, startedAt: now }), state: "done", endedAt: now };
    d.lastActivityAt = now;
    this.changed(userId);
  }

  changed(userId: string): void {
    this.seq.set(userId, (this.seq.get(userId) ?? 0) + 1);
    const view = this.view(userId);
    for (const w of this.watchers) if (w.userId === userId && writable(w.res)) w.res.write(sseText({ event: "view", data: view }));
  }

  private frames(w: Watcher): void {
    if (!this.framing || !writable(w.res)) return;
    const now = this.state.now();
    for (const d of this.list(w.userId)) {
      if (!w.devices.includes(String(d.deviceId)) || d.online !== true || d.canView !== true) continue;
      const n = ++this.frameId;
      const t = (now / 1000) % 1;
      const frame = {
        deviceId: d.deviceId,
        id: n,
        w: W,
        h: H,
        screenW: W * 2,
        screenH: H * 2,
        at: now,
        data: picture(String(d.name), now, n),
        cursor: null,
        agentCursor: { x: Math.round(W * (0.3 + 0.4 * t)), y: Math.round(H * 0.5) },
      };
      w.res.write(sseText({ event: "frame", data: frame }));
    }
  }

  follow(userId: string, devices: string[], res: ServerResponse, headers: Record<string, string>): Promise<void> {
    openEventStream(res, headers);
    const w: Watcher = { userId, devices: devices.slice(0, WATCH_MAX), res };
    this.watchers.add(w);
    this.asked.push(w.devices);
    res.write(sseText({ event: "view", data: this.view(userId) }));
    this.frames(w);
    this.ticker ??= setInterval(() => this.watchers.forEach((x) => this.frames(x)), FRAME_MS);
    return new Promise((resolve) => {
      const beat = setInterval(() => writable(res) && res.write(": keep-alive\n\n"), KEEP_ALIVE_MS);
      res.on("close", () => {
        clearInterval(beat);
        this.watchers.delete(w);
        if (this.watchers.size === 0 && this.ticker) {
          clearInterval(this.ticker);
          this.ticker = null;
        }
        resolve();
      });
    });
  }
}

const stores = new WeakMap<State, ScreensStore>();

export function screensFor(state: State): ScreensStore {
  let store = stores.get(state);
  if (!store) stores.set(state, (store = new ScreensStore(state)));
  return store;
}

/**
 * The control action "screens": `devices` replaces the account's devices, `frames` false stops
 * the frames (true resumes), `acting` {devices, sessionId, running} starts or ends the agent's work on
 * devices for a chat, `viewStatus` makes view reads fail with that status (null clears),
 * `drop` true cuts the open streams; answers the devices, take-overs, inputs (to devices and to
 * the agent's tabs), what each stream asked for, the open streams and how often the view was read.
 */
export function screensControlAction(state: State, body: Doc | null): unknown {
  const store = screensFor(state);
  const email = nonEmpty(body?.email) ? body.email.toLowerCase() : "ada@example.com";
  const user = state.userByEmail(email);
  if (!user) throw notFound("No such account");
  if (typeof body?.frames === "boolean") store.framing = body.frames;
  if (body && "viewStatus" in body) store.viewStatus = typeof body.viewStatus === "number" ? body.viewStatus : null;
  // Drops the account's open streams, as a network hiccup would; the app connects again.
  if (body?.drop === true) for (const w of store.watchers) if (w.userId === user.id) w.res.destroy();
  if (Array.isArray(body?.devices)) {
    store.devices.set(user.id, (body.devices as Doc[]).filter((d) => d && nonEmpty(d.deviceId)));
    store.changed(user.id);
  }
  // The agent starts or ends an action on devices for a chat: {devices: [ids], sessionId, running}.
  const acting = body?.acting as Doc | undefined;
  if (acting && Array.isArray(acting.devices) && nonEmpty(acting.sessionId)) {
    for (const id of acting.devices) {
      if (nonEmpty(id)) store.acting(user.id, id, { sessionId: acting.sessionId, callId: `call_${id}`, title: "Working", running: acting.running !== false });
    }
  }
  return {
    devices: store.list(user.id),
    takeovers: store.takeovers,
    inputs: store.inputs,
    tabInputs: store.tabInputs,
    asked: store.asked,
    reads: store.reads,
    streams: [...store.watchers].filter((w) => w.userId === user.id).length,
  };
}

const S = "/u/ambrel-cloud/screens";

export const screensRoutes: Route[] = deferToGeneric([
  route("edge", "GET", `${S}/view`, true, (_ctx, { state }, who) => {
    const store = screensFor(state);
    store.reads++;
    if (store.viewStatus !== null) throw new HttpError(store.viewStatus, "unavailable", "Live screens are not available");
    return { json: store.view(who!.user.id) };
  }),

  route("edge", "GET", `${S}/stream`, true, (ctx, { state }, who) => {
    const ids = (ctx.url.searchParams.get("devices") ?? "").split(",").filter(Boolean);
    const reply: StreamReply = { stream: (res, headers) => screensFor(state).follow(who!.user.id, ids, res, headers) };
    return reply;
  }),

  route("edge", "POST", `${S}/:id/takeover`, true, async (ctx, { state }, who) => {
    const store = screensFor(state);
    const device = store.device(who!.user.id, ctx.params.id);
    const body = (await ctx.json()) as Doc | null;
    if (typeof body?.on !== "boolean") throw invalid(["on"]);
    device.computer = { ...((device.computer as Doc | undefined) ?? {}), takenOver: body.on };
    store.takeovers.push({ device: String(device.deviceId), on: body.on });
    store.changed(who!.user.id);
    return { json: { ok: true } };
  }),

  route("edge", "POST", `${S}/:id/input`, true, async (ctx, { state }, who) => {
    const store = screensFor(state);
    const device = store.device(who!.user.id, ctx.params.id);
    const body = (await ctx.json()) as Doc | null;
    if (!body || !INPUT_TYPES.has(String(body.type))) throw invalid(["type"]);
    if ((device.computer as Doc | undefined)?.takenOver !== true) throw new HttpError(409, "not_taken_over", "Take over the device first");
    store.inputs.push({ device: String(device.deviceId), input: body });
    return { json: { ok: true } };
  }),

  // The user steering a tab of the agent's own browser: the input names the tab.
  route("edge", "POST", "/u/ambrel-cloud/browser/input", true, async (ctx, { state }, who) => {
    const body = (await ctx.json()) as Doc | null;
    if (!body || !INPUT_TYPES.has(String(body.type))) throw invalid(["type"]);
    if (!nonEmpty(body.tab)) throw invalid(["tab"]);
    const tab = browserFor(state).tab(who!.user.id, body.tab);
    screensFor(state).tabInputs.push({ tab: tab.id, input: body });
    return { json: { ok: true } };
  }),
]);
