// The computers a chat may use besides the cloud: the user's paired computers connected to it,
// one of them the default. Memory only.

import { notFound } from "../http";
import { genericInstead } from "../generic/store";
import type { State } from "../state";
import { route, type Route, type Who } from "./types";

const CHAT = "/u/ambrel-cloud/sessions/:id/devices";

interface Selection {
  devices: { deviceId: string; state: "connected"; addedAt: number }[];
  defaultDeviceId: string | null;
}

const stores = new WeakMap<State, Map<string, Selection>>();

function selectionOf(state: State, chat: string): Selection {
  let chats = stores.get(state);
  if (!chats) stores.set(state, (chats = new Map()));
  let s = chats.get(chat);
  if (!s) chats.set(chat, (s = { devices: [], defaultDeviceId: null }));
  return s;
}

/** The caller's paired computer of that id, or undefined. */
function ownComputer(state: State, who: Who, deviceId: string) {
  const d = state.devices.get(deviceId);
  return d && d.userId === who.user.id && d.platform === "node" && !d.revoked ? d : undefined;
}

const answer = (s: Selection) => ({ json: { devices: s.devices, defaultDeviceId: s.defaultDeviceId } });

export const chatDevicesRoutes: Route[] = [
  route("edge", "GET", CHAT, true, (ctx, { state }) => answer(selectionOf(state, ctx.params.id!))),
  route("edge", "PUT", `${CHAT}/:device`, true, async (ctx, env, who) => {
    const { state } = env;
    const device = ownComputer(state, who!, ctx.params.device!);
    // An unknown computer is left to the generic store when it is on (tests of the client).
    const instead = genericInstead(ctx, env, device !== undefined);
    if (instead) return instead;
    if (!device) throw notFound("No such computer");
    const body = await ctx.json().catch(() => ({}));
    const s = selectionOf(state, ctx.params.id!);
    if (!s.devices.some((d) => d.deviceId === device.id)) s.devices.push({ deviceId: device.id, state: "connected", addedAt: state.now() });
    if ((body as { default?: unknown }).default === true) s.defaultDeviceId = device.id;
    return answer(s);
  }),
  route("edge", "DELETE", `${CHAT}/:device`, true, (ctx, { state }) => {
    const s = selectionOf(state, ctx.params.id!);
    s.devices = s.devices.filter((d) => d.deviceId !== ctx.params.device);
    if (s.defaultDeviceId === ctx.params.device) s.defaultDeviceId = null;
    return answer(s);
  }),
];
