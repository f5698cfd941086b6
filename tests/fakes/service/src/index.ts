// The local service: the account API and the cloud instance on two loopback ports, an in-memory
// store, and a control endpoint for tests. Later areas add their routes to ROUTES.

import { randomBytes, timingSafeEqual } from "node:crypto";
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import { Control, type ForcedReply } from "./control";
import { accountControlAction, accountSettingsRoutes } from "./routes/account-settings";
import { Ctx, HttpError, credentialed, errorReply, matchPattern, send, type Origin, type Reply } from "./http";
import { auditRoutes } from "./audit/index";
import { accountRoutes } from "./routes/account";
import { authRoutes, authenticate } from "./routes/auth";
import { outsideRoutes } from "./routes/outside";
import { passkeyRoutes } from "./routes/passkeys";
import { eduRoutes } from "./routes/edu";
import { eduControlAction, eduStudyRoutes } from "./edu/routes";
import { eduMaterialControlAction, eduMaterialRoutes } from "./edu/material";
import { schoolControlAction, schoolRoutes } from "./edu/school";
import { gradingControlAction, gradingRoutes } from "./edu/grading";
import { captureControlAction, captureRoutes } from "./edu/capture";
import { inviteControlAction, inviteRoutes } from "./edu/invites";
import { lmsControlAction, releaseRoutes } from "./edu/release";
import type { Env, Route } from "./routes/types";
import { uploadRoutes } from "./routes/uploads";
import { chatSettingsControlAction, chatSettingsRoutes } from "./routes/chat-settings";
import { discoveryVariant, selfHostedControlAction, setupRoutes } from "./routes/setup";
import { feedbackFor, feedbackRoutes } from "./routes/feedback";
import { swarmFor, swarmRoutes, type SeededRun, type SwarmStore } from "./routes/swarm";
import { asksControlAction, asksFor, asksRoutes, type AsksStore } from "./routes/asks";
import { notifyControlAction, notifyRoutes } from "./routes/notify";
import { instanceFor, instanceRoutes, type InstanceStore } from "./routes/instance";
import { paymentRoutes, paymentsControlAction } from "./routes/payments";
import { reauthRoutes } from "./routes/reauth";
import { DEMO_USER, State, type Settings, type UserSeed } from "./state";
import { genericFor, type GenericStore } from "./generic/store";
import { hubFor, isStreamReply, liveControlAction, liveRoutes, type LiveHub } from "./live/index";
import { chatsControlAction, sessionRoutes } from "./sessions/routes";
import { messageActionRoutes } from "./sessions/actions";
import { changesControlAction, changesRoutes } from "./changes/index";
import { answerTimerControlAction, answerTimerRoutes } from "./timer/index";
import { chatDevicesRoutes } from "./routes/chat-devices";
import { assistRoutes } from "./routes/assist";
import { backgroundControlAction, backgroundRoutes } from "./routes/background";
import { browserPairingAction, computerFactsAction, nodeRoutes, pairingsFor, publishPlacement, seedSignIns, type PairingStore } from "./routes/nodes";
import { agentControlAction, agentFor, runRoutes, type Agent, type AgentSettings } from "./agent/index";
import { Saver, loadState } from "./persist";
import { workspaceRoutes, workspacesControlAction } from "./routes/workspaces";
import { workspaceBriefRoutes } from "./routes/workspace-briefs";
import { projectRoutes } from "./routes/projects";
import { githubRoutes } from "./routes/github";
import { cloudComputerControlAction, cloudComputerRoutes } from "./routes/cloud-computer";
import { codingAgentRoutes } from "./routes/coding-agents";
import { browserControlAction, browserRoutes } from "./routes/browser";
import { screensControlAction, screensRoutes } from "./routes/screens";
import { firstRunControlAction, firstRunRoutes } from "./routes/firstrun";
import { qrLinkControlAction, qrLinkRoutes } from "./routes/qr-links";
import { memoryControlAction, memoryRoutes } from "./memory/routes";
import { timeControlAction, timeRoutes } from "./time/routes";
import { timeFor } from "./time/data";
import { fileRoutes, fileServedControlAction, filesControlAction } from "./files/routes";
import { orgControlAction, orgRoutes, orgsFor } from "./orgs/index";
import { homeControl, homeRoutes } from "./orgs/home";
import { workflowRoutes, workflowsControl } from "./orgs/workflows";
import { adminControl, adminRoutes, installRoutes } from "./orgs/admin";
import { knowledgeControl, knowledgeRoutes } from "./orgs/knowledge";
import { analyticsRoutes, governanceControl, governanceRoutes, killRoutes, policyRoutes } from "./orgs/governance";
import { exposureControl, exposureRoutes } from "./orgs/exposure";
import { teammateRoutes, teammatesControl } from "./orgs/teammates";
import { usageControlAction, usageRoutes } from "./routes/usage";

export { Control, type ForcedReply, type DiscoveryOverride } from "./control";
export { DEMO_USER, type Settings, type UserSeed } from "./state";
export { verifySignature } from "./routes/auth";
export { LiveHub, type ChatPlan, type FollowPlan } from "./live/index";
export { GenericStore, type RecordedRequest, type ScriptedAnswer } from "./generic/store";
export { SwarmStore, type SeededRun } from "./routes/swarm";
export { ChangesStore, type SeededChange, type ChangedFile } from "./changes/index";
export { AsksStore, type SeededAsk, type AskSettle } from "./routes/asks";
export { startCodingBridge, type RunningBridge, type BridgeRequest, type OpAnswer } from "./bridge/index";
export { Agent, type AgentSettings, PATHS, TRIGGER_WORDS, type PathName } from "./agent/index";
export { PairingStore, type Pairing } from "./routes/nodes";
export { InstanceStore, INSTANCE_STATUSES, type InstanceStatus } from "./routes/instance";

const ROUTES: Route[] = [
  ...accountRoutes,
  ...auditRoutes,
  ...authRoutes,
  ...outsideRoutes,
  ...passkeyRoutes,
  ...eduRoutes,
  ...eduStudyRoutes,
  ...eduMaterialRoutes,
  ...schoolRoutes,
  ...gradingRoutes,
  ...captureRoutes,
  ...inviteRoutes,
  ...releaseRoutes,
  ...uploadRoutes,
  ...chatSettingsRoutes,
  ...liveRoutes,
  ...sessionRoutes,
  ...messageActionRoutes,
  ...changesRoutes,
  ...answerTimerRoutes,
  ...chatDevicesRoutes,
  ...assistRoutes,
  ...backgroundRoutes,
  ...runRoutes,
  ...nodeRoutes,
  ...swarmRoutes,
  ...asksRoutes,
  ...notifyRoutes,
  ...feedbackRoutes,
  ...setupRoutes,
  ...instanceRoutes,
  ...reauthRoutes,
  ...accountSettingsRoutes,
  ...usageRoutes,
  ...paymentRoutes,
  ...workspaceRoutes,
  ...workspaceBriefRoutes,
  ...projectRoutes,
  ...githubRoutes,
  ...cloudComputerRoutes,
  ...codingAgentRoutes,
  ...browserRoutes,
  ...screensRoutes,
  ...firstRunRoutes,
  ...qrLinkRoutes,
  ...memoryRoutes,
  ...timeRoutes,
  ...orgRoutes,
  ...adminRoutes,
  ...installRoutes,
  ...homeRoutes,
  ...workflowRoutes,
  ...knowledgeRoutes,
  ...governanceRoutes,
  ...policyRoutes,
  ...killRoutes,
  ...analyticsRoutes,
  ...exposureRoutes,
  ...teammateRoutes,
  // Last: "files/:id" would otherwise take the names of other file routes ("links", "uploads").
  ...fileRoutes,
];

export const CONTROL_PREFIX = "/__control/";

export interface ServiceOptions {
  /** 0 (default) picks a free port. */
  apiPort?: number;
  edgePort?: number;
  /** Loopback by default. */
  host?: string;
  settings?: Partial<Settings>;
  users?: UserSeed[];
  /** Answers routes without a handler from a generic store and records every request. */
  generic?: boolean;
  /** With `generic`: whether requests are recorded (default true). */
  recordRequests?: boolean;
  /** Keeps the store in `<dataDir>/state.json` across runs (default: memory only). */
  dataDir?: string;
  agent?: Partial<AgentSettings>;
}

export interface RunningService {
  apiUrl: string;
  edgeUrl: string;
  controlUrl: string;
  /** Sent as "x-control-token" to the control endpoint. */
  controlToken: string;
  control: Control;
  /** Event streams and the "/v1/connect" socket, with their switches. */
  live: LiveHub;
  /** The generic store and the request log (active with the `generic` option). */
  generic: GenericStore;
  /** Seeded multi-agent runs and the instance's sleep switch. */
  swarm: SwarmStore;
  /** Open questions of helper agents. */
  asks: AsksStore;
  /** The agent answering chats, with its settings and the runs going on. */
  agent: Agent;
  /** Computers asking to be paired. */
  pairings: PairingStore;
  /** The cloud instance's state machine. */
  instance: InstanceStore;
  /** The file the store is kept in, when one was asked for. */
  dataFile: string | null;
  close(): Promise<void>;
}

// Pages on another origin (a browser outside the desktop) may call the service; the control
// endpoint is left out, so only tests can reach it.
const CORS_HEADERS = {
  "access-control-allow-origin": "*",
  // Ranged reads and an export's file name travel in these headers.
  "access-control-expose-headers": "retry-after, content-range, content-length, content-disposition",
};

function findRoute(origin: Origin, method: string, path: string): { route: Route; params: Record<string, string> } | null {
  for (const route of ROUTES) {
    if (route.origin !== origin || route.method !== method) continue;
    const params = matchPattern(route.pattern, path);
    if (params) return { route, params };
  }
  return null;
}

async function dispatch(env: Env, origin: Origin, ctx: Ctx): Promise<Reply> {
  const found = findRoute(origin, ctx.method, ctx.path);
  env.control.hit(`${ctx.method} ${found?.route.pattern ?? ctx.path}`);
  const generic = genericFor(env.state);
  if (generic.enabled) await generic.record(ctx);
  const forced = env.control.takeForced(origin, ctx.method, ctx.path);
  if (forced) return forced;
  // The instance's own routes answer only while it runs.
  if (origin === "edge" && ctx.path.startsWith("/u/")) instanceFor(env.state).refuse(ctx);
  if (!found && generic.enabled) return generic.handle(ctx, env);
  // A method this service lacks on a path it knows is a route it lacks: a 404, as for any other.
  // (A 405 would claim the real service refuses the method, which the app calls because it does not.)
  if (!found) throw new HttpError(404, "not_found", "Not found");
  ctx.params = found.params;
  const who = found.route.auth ? authenticate(env, ctx.header("authorization")) : null;
  return found.route.handle(ctx, env, who);
}

function controlAction(env: Env, action: string, body: Record<string, unknown> | null): unknown {
  const c = env.control;
  switch (action) {
    case "settings":
      return c.settings((body ?? {}) as Partial<Settings>);
    case "force":
      if (typeof body?.path !== "string" || typeof body.status !== "number") throw new HttpError(400, "invalid", "force needs a path and a status");
      c.force(body as unknown as ForcedReply);
      return { ok: true };
    case "clear-forced":
      c.clearForced();
      return { ok: true };
    case "counters":
      return c.counters();
    case "reset-counters":
      c.resetCounters();
      return { ok: true };
    case "expire-access":
      c.expireAccess();
      return { ok: true };
    case "revoke-device":
      return { ok: c.revokeDevice(String(body?.deviceId ?? "")) };
    case "device-presence":
      return devicePresence(env, body);
    case "computer-facts":
      return computerFactsAction(env.state, body);
    case "sign-ins":
      return seedSignIns(env.state, body);
    case "upload-conflict":
      c.uploadConflict(typeof body?.received === "number" ? body.received : undefined, typeof body?.after === "number" ? body.after : 0);
      return { ok: true };
    case "discovery": {
      // {variant: name} picks a named document; any other body is sent as it stands.
      if (typeof body?.variant === "string") {
        const named = discoveryVariant(body.variant, env);
        if (!named) throw new HttpError(400, "invalid", "unknown discovery variant");
        c.setDiscovery(named);
      } else c.setDiscovery(body && Object.keys(body).length ? body : null);
      return { ok: true };
    }
    case "state":
      return c.snapshot();
    case "payment-propose":
    case "payment-update":
    case "payment-card":
    case "payment-settings":
      return paymentsControlAction(env.state, action, body);
    case "mail":
      // The codes the service would have e-mailed, by lower-cased address: sign-in codes, and
      // those confirming an account's address.
      return { codes: Object.fromEntries([...env.state.codes].map(([email, entry]) => [email, entry.code])), verify: orgsFor(env.state).verifyCodesByEmail() };
    case "feedback":
      return { entries: feedbackFor(env.state) };
    case "swarm": {
      const store = swarmFor(env.state);
      if (body?.reset === true) store.reset();
      if (Array.isArray(body?.runs)) for (const run of body.runs as SeededRun[]) store.seed(run);
      if (typeof body?.asleep === "boolean") store.asleep = body.asleep;
      return { ok: true, wakes: store.wakes };
    }
    case "changes":
      return changesControlAction(env.state, body);
    case "answer-timer":
      return answerTimerControlAction(env.state, body);
    case "asks":
      return asksControlAction(env.state, body);
    case "notify":
      return notifyControlAction(env.state, body);
    case "instance":
      return instanceFor(env.state).control(body);
    case "workspaces":
      return workspacesControlAction(env.state, body);
    case "chats":
      return chatsControlAction(env.state, body);
    case "browser":
      return browserControlAction(env.state, body);
    case "screens":
      return screensControlAction(env.state, body);
    case "background":
      return backgroundControlAction(env.state, body);
    case "firstrun":
      return firstRunControlAction(env.state, body);
    case "qr-link":
      return qrLinkControlAction(env.state, body);
    case "browser-pairing":
      return browserPairingAction(env.state, body);
    case "cloud-computer":
      return cloudComputerControlAction(env.state, body);
    case "chat-settings":
      return chatSettingsControlAction(env.state, body);
    case "time":
      return timeControlAction(env.state, body);
    case "edu":
      return eduControlAction(env.state, body);
    case "capture":
      return captureControlAction(env.state, body);
    case "class-invites":
      return inviteControlAction(env.state, body);
    case "edu-material":
      return eduMaterialControlAction(env.state, body);
    case "school":
      return schoolControlAction(env.state, body);
    case "grading":
      return gradingControlAction(env.state, body);
    case "lms":
      return lmsControlAction(env.state, body);
    case "files":
      return filesControlAction(env.state, body);
    case "file-served":
      return fileServedControlAction(env.state, body);
    case "memory":
      return memoryControlAction(env.state, body);
    case "org": {
      homeControl(env.state, body?.meetings);
      const workflows = workflowsControl(env.state, body?.workflows);
      const teammates = teammatesControl(env.state, body?.teammates);
      return { ...(orgControlAction(env.state, body) as object), ...adminControl(env.state, body), ...(workflows ? { workflows } : {}), ...(teammates ? { teammates } : {}) };
    }
    case "account":
      return accountControlAction(env.state, body);
    case "self-hosted":
      return selfHostedControlAction(env.state, body);
    case "usage":
      return usageControlAction(env.state, body);
    case "knowledge":
      return knowledgeControl(env.state, body ?? {});
    case "governance":
      return { ...governanceControl(env.state, body), exposure: exposureControl(env.state, body) };
    case "agent":
    case "agent-settings":
      return agentControlAction(env.state, action, body);
    default:
      if (action.startsWith("live/")) return liveControlAction(hubFor(env.state), action.slice("live/".length), body);
      throw new HttpError(404, "not_found", `No control action "${action}"`);
  }
}

/**
 * A paired computer comes online or goes offline: its rows say so, and its owner's sockets get
 * "device.presence" {deviceId, online, at} (`at` in milliseconds; the body's own when given).
 */
function devicePresence(env: Env, body: Record<string, unknown> | null): unknown {
  const device = env.state.devices.get(String(body?.deviceId ?? ""));
  if (!device || device.revoked) throw new HttpError(404, "not_found", "No such device");
  if (typeof body?.online !== "boolean") throw new HttpError(400, "invalid", "device-presence needs online");
  const at = typeof body.at === "number" ? body.at : env.state.now();
  // A report older than the one kept is sent on (pages must ignore it) but changes nothing here:
  // a page reading the devices again meanwhile must not see it as the latest.
  const newer = device.presenceAt === undefined || at >= device.presenceAt;
  if (newer) {
    device.online = body.online;
    device.presenceAt = at;
    device.lastSeenAt = env.state.now();
    env.state.changed();
  }
  const seq = hubFor(env.state).sockets.publishTo(device.userId, "device.presence", { deviceId: device.id, online: body.online, at });
  if (newer) publishPlacement(env.state, device.userId);
  return { ok: true, seq };
}

function sameSecret(given: string | undefined, secret: string): boolean {
  const a = Buffer.from(given ?? "");
  const b = Buffer.from(secret);
  return a.length === b.length && timingSafeEqual(a, b);
}

function handler(env: Env, origin: Origin, controlToken: string) {
  return async (req: IncomingMessage, res: ServerResponse) => {
    const ctx = new Ctx(req, origin);
    const isControl = origin === "api" && ctx.path.startsWith(CONTROL_PREFIX);
    let reply: Reply;
    try {
      if (isControl) {
        if (!sameSecret(ctx.header("x-control-token"), controlToken)) throw new HttpError(403, "forbidden", "Wrong control token");
        const text = (await ctx.body()).toString("utf8");
        const body = text ? (JSON.parse(text) as Record<string, unknown> | null) : null;
        reply = { json: controlAction(env, ctx.path.slice(CONTROL_PREFIX.length), body) ?? null };
      } else if (ctx.method === "OPTIONS") {
        reply = {
          status: 204,
          headers: {
            "access-control-allow-methods": "GET, HEAD, POST, PUT, PATCH, DELETE",
            "access-control-allow-headers": ctx.header("access-control-request-headers") ?? "*",
            "access-control-max-age": "600",
            // Requests sent with credentials (starting a connection) need the origin named.
            ...credentialed(ctx),
          },
        };
      } else {
        reply = await dispatch(env, origin, ctx);
      }
    } catch (err) {
      if (err instanceof HttpError) reply = errorReply(err);
      else if (err instanceof SyntaxError) reply = errorReply(new HttpError(400, "invalid", "Body must be JSON"));
      else {
        console.error("[service]", err);
        reply = errorReply(new HttpError(500, "internal", "Internal error"));
      }
    }
    // Unread request bodies are drained so the connection can be reused.
    req.resume();
    if (!["GET", "HEAD", "OPTIONS"].includes(ctx.method)) env.state.changed();
    if (isStreamReply(reply)) {
      await Promise.resolve(reply.stream(res, CORS_HEADERS)).catch((err: unknown) => {
        console.error("[service]", err);
        res.destroy();
      });
      return;
    }
    // A connection's start is sent with credentials: its failures (a forced one, a 501) must name
    // the origin too, or the page sees a network error instead of the answer.
    if (!isControl && origin === "api" && /^\/v1\/connections\/[^/]+\/start$/.test(ctx.path)) reply = { ...reply, headers: { ...credentialed(ctx), ...reply.headers } };
    send(res, reply, isControl ? {} : CORS_HEADERS);
  };
}

function listen(server: Server, port: number, host: string): Promise<number> {
  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, host, () => {
      server.off("error", reject);
      resolve((server.address() as AddressInfo).port);
    });
  });
}

function stop(server: Server): Promise<void> {
  return new Promise((resolve) => {
    server.close(() => resolve());
    server.closeAllConnections();
  });
}

export async function startService(options: ServiceOptions = {}): Promise<RunningService> {
  const host = options.host ?? "127.0.0.1";
  const state = new State(options.settings);
  const saver = options.dataDir ? new Saver(state, `${options.dataDir}/state.json`) : null;
  if (saver) {
    loadState(state, saver.file);
    state.onChange = () => saver.schedule();
  }
  for (const seed of options.users ?? [DEMO_USER]) await state.ensureUser(seed);
  const agent = agentFor(state);
  Object.assign(agent.settings, options.agent);
  // Automations run on their schedule while the service is up.
  timeFor(state).runner.start();
  const control = new Control(state);
  const controlToken = randomBytes(18).toString("base64url");
  const env: Env = { state, control, apiUrl: "", edgeUrl: "" };
  const api = createServer(handler(env, "api", controlToken));
  const edge = createServer(handler(env, "edge", controlToken));
  // Idle connections outlive the clients' own keep-alive (Node's fetch gives up on one after 4 s):
  // a server that closed first could close a socket a client was just reusing, which a loaded
  // machine made happen ("other side closed" on a control call).
  for (const server of [api, edge]) server.keepAliveTimeout = 30_000;
  const live = hubFor(state);
  const generic = genericFor(state);
  generic.enabled = options.generic ?? false;
  generic.recording = options.recordRequests ?? true;
  edge.on("upgrade", live.sockets.upgrade);
  const urlHost = host.includes(":") ? `[${host}]` : host;
  try {
    env.apiUrl = `http://${urlHost}:${await listen(api, options.apiPort ?? 0, host)}`;
    env.edgeUrl = `http://${urlHost}:${await listen(edge, options.edgePort ?? 0, host)}`;
  } catch (err) {
    await Promise.all([api.listening ? stop(api) : null, edge.listening ? stop(edge) : null]);
    throw err;
  }
  return {
    apiUrl: env.apiUrl,
    edgeUrl: env.edgeUrl,
    controlUrl: env.apiUrl + CONTROL_PREFIX.slice(0, -1),
    controlToken,
    control,
    live,
    generic,
    swarm: swarmFor(state),
    asks: asksFor(state),
    agent,
    pairings: pairingsFor(state),
    instance: instanceFor(state),
    dataFile: saver?.file ?? null,
    close: async () => {
      timeFor(state).runner.stopTimer();
      agent.close();
      instanceFor(state).close();
      live.close();
      await Promise.all([stop(api), stop(edge)]);
      saver?.flush();
    },
  };
}
