// What the work home reads about an organisation: its knowledge health (answers with review
// dates, gaps, conflicts, access requests), the agents' stats, and the meeting-notes bot. Bots move scheduled → joining → in the meeting → writing
// notes → notes ready on a timer (or fail at joining on demand), telling their sender
// "meeting_bot.updated" at each step; a finished one has notes. Memory only.

import { HttpError, notFound } from "../http";
import { hubFor } from "../live/index";
import { id, type State } from "../state";
import { nonEmpty, text, type Route } from "../routes/types";
import { botMeetingLink } from "../../../../../web/work/meetings";
import { api, by, deferRefused, orgsFor, param, type Member } from "./index";
import { knowledgeFor } from "./knowledge";

type Doc = Record<string, unknown>;
const DAY_MS = 86_400_000;

interface Bot {
  id: string;
  orgId: string;
  userId: string;
  meetingUrl: string;
  platform: string;
  title: string;
  spaceId: string | null;
  agentId: string | null;
  attendees: string[];
  status: string;
  createdAt: string;
  fail: boolean;
}

interface OrgHome {
  answers: Doc[];
  gaps: Doc[];
  conflicts: Doc[];
  requests: Doc[];
  settings: Doc;
  bots: Bot[];
}

const STEPS = ["scheduled", "joining", "in_call", "processing", "ready"];

class HomeStore {
  private byOrg = new Map<string, OrgHome>();
  /** The pause between a bot's steps. */
  stepMs = 3_000;
  /** Whether the next bots fail at joining. */
  failNext = false;
  /** Whether the meeting provider is set up. */
  configured = true;

  constructor(private readonly state: State) {}

  of(m: Member): OrgHome {
    let home = this.byOrg.get(m.orgId);
    if (!home) this.byOrg.set(m.orgId, (home = this.seed(m)));
    return home;
  }

  private seed(m: Member): OrgHome {
    const now = this.state.now();
    const iso = (ms: number) => new Date(ms).toISOString();
    // A seeded colleague (no account) asks, so no member sees their own request.
    const other = orgsFor(this.state).members.find((x) => x.orgId === m.orgId && !this.state.users.has(x.userId));
    const finance = knowledgeFor(this.state).ofOrg(m.orgId).find((s) => s.name === "Finance");
    return {
      answers: [
        { id: id("ans_"), question: "What is our travel budget?", status: "verified", reviewAt: iso(now - 2 * DAY_MS) },
        { id: id("ans_"), question: "Who approves refunds?", status: "verified", reviewAt: iso(now + 30 * DAY_MS) },
        { id: id("ans_"), question: "How do I expense a laptop?", status: "verified", reviewAt: null },
        { id: id("ans_"), question: "Where is the brand kit?", status: "draft", reviewAt: iso(now - DAY_MS) },
      ],
      gaps: [
        { id: id("gap_"), question: "What is the parental leave policy?", askCount: 4, status: "open" },
        { id: id("gap_"), question: "Which vendors need a security review?", askCount: 1, status: "open" },
      ],
      conflicts: [
        { id: id("cfl_"), status: "open", a: { title: "Expense policy 2025" }, b: { title: "Finance FAQ" } },
        { id: id("cfl_"), status: "open", a: { title: "Onboarding checklist" }, b: { title: "IT handbook" } },
        { id: id("cfl_"), status: "open", a: { title: "Holiday calendar" }, b: { title: "HR wiki" } },
      ],
      requests: [
        { id: id("acr_"), status: "pending", document: { id: id("doc_"), title: "Q3 board deck", spaceId: finance?.id ?? null }, requester: { id: other?.userId ?? "someone", name: other?.name ?? "Someone" }, reason: "Preparing the investor update", createdAt: iso(now - 600_000) },
      ],
      settings: { autoJoin: false, spaceId: null, agentId: null, tracker: "linear", rule: "own_meetings" },
      bots: [],
    };
  }

  settingsJson(home: OrgHome): Doc {
    return { configured: this.configured, ...home.settings };
  }

  /** Moves a bot a step on, tells its sender, and schedules the next step. */
  advance(bot: Bot): void {
    const next = bot.fail && bot.status === "joining" ? "failed" : STEPS[STEPS.indexOf(bot.status) + 1];
    if (!next) return;
    bot.status = next;
    hubFor(this.state).sockets.publishTo(bot.userId, "meeting_bot.updated", { bot: botJson(bot) });
    if (next !== "ready" && next !== "failed") this.schedule(bot);
  }

  schedule(bot: Bot): void {
    setTimeout(() => this.advance(bot), this.stepMs).unref?.();
  }
}

const botJson = (b: Bot): Doc => ({ id: b.id, platform: b.platform, title: b.title, status: b.status, meetingUrl: b.meetingUrl, spaceId: b.spaceId, agentId: b.agentId, attendees: b.attendees, createdAt: b.createdAt });

function platformOf(url: string): string {
  const host = new URL(url).hostname;
  return host.endsWith("zoom.us") ? "zoom" : host.endsWith("meet.google.com") ? "google_meet" : host.endsWith("webex.com") ? "webex" : "teams";
}

function notesOf(b: Bot, agentName: string | null): Doc | null {
  if (b.status !== "ready") return null;
  const due = new Date(Date.parse(b.createdAt) + 7 * DAY_MS).toISOString();
  return {
    summary: `The team went through “${b.title}”: the launch moves a week, and support gets the new FAQ first.`,
    decisions: ["Launch on the 14th", "Support reviews the FAQ before launch"],
    actionItems: [
      { text: "Update the launch plan", owner: "Grace Hopper", due, filed: { kind: "tracker", ref: "LIN-42" } },
      { text: "Draft the support FAQ", owner: agentName ?? "You", due, filed: agentName ? { kind: "task", name: agentName } : null },
      { text: "Tell the partners", owner: "You", due: null, filed: null },
    ],
    followUp: { subject: `Notes: ${b.title}`, to: b.attendees, status: "pending" },
    crm: { proposals: 1 },
  };
}

const stores = new WeakMap<State, HomeStore>();
function homeFor(state: State): HomeStore {
  let s = stores.get(state);
  if (!s) stores.set(state, (s = new HomeStore(state)));
  return s;
}

/** An organisation's home data (answers, gaps, access requests), which the knowledge routes share. */
export const homeOf = (state: State, m: Member): OrgHome => homeFor(state).of(m);

/** The caller's membership (needing "chat.personal") and their organisation's home data. */
function mine(state: State, who: Parameters<Route["handle"]>[2]) {
  const me = orgsFor(state).need(by(who), "chat.personal");
  return { me, home: homeFor(state).of(me) };
}

export const homeRoutes: Route[] = deferRefused([
  api("GET", "/v1/knowledge/answers", (ctx, { state }, who) => {
    const status = ctx.url.searchParams.get("status");
    return { json: { answers: mine(state, who).home.answers.filter((a) => !status || a.status === status) } };
  }),
  api("GET", "/v1/knowledge/gaps", (_ctx, { state }, who) => ({ json: { gaps: mine(state, who).home.gaps } })),
  api("POST", "/v1/knowledge/gaps/:id/draft", (ctx, { state }, who) => {
    const { me, home } = mine(state, who);
    const gap = home.gaps.find((g) => g.id === param(ctx, "id"));
    if (!gap) throw notFound("No such gap");
    if (gap.status !== "open") throw new HttpError(409, "conflict", "This gap already has a draft");
    gap.status = "drafted";
    const answer = { id: id("ans_"), question: gap.question, status: "draft", reviewAt: null, gapId: gap.id };
    home.answers.push(answer);
    orgsFor(state).audit(me.orgId, me.userId, "knowledge.answer", answer.id, { name: String(gap.question) });
    return { json: { gap, answer } };
  }),
  api("GET", "/v1/knowledge/conflicts", (_ctx, { state }, who) => ({ json: { conflicts: mine(state, who).home.conflicts } })),
  api("GET", "/v1/knowledge/access-requests", (_ctx, { state }, who) => {
    const { me, home } = mine(state, who);
    // `toDecide`: the approvals page's flat form, with those approved whose requester still cannot open the space.
    const knowledge = knowledgeFor(state);
    const flat = home.requests.map((r) => {
      const doc = (r.document ?? {}) as Doc;
      const requester = (r.requester ?? {}) as Doc;
      const space = knowledge.ofOrg(me.orgId).find((s) => s.id === doc.spaceId);
      const requesterId = String(requester.id ?? "");
      return {
        id: r.id,
        status: r.status,
        requesterId,
        requesterName: requester.name ?? null,
        documentTitle: doc.title ?? null,
        spaceId: space?.id ?? null,
        spaceName: space?.name ?? null,
        reason: r.reason ?? "",
        createdAt: r.createdAt,
        needsSpaceAccess: r.status === "approved" && !!space && knowledge.roleOf(space, requesterId) === null,
      };
    });
    return { json: { requests: home.requests, toDecide: flat.filter((r) => r.status === "pending" || r.needsSpaceAccess) } };
  }),
  api("POST", "/v1/knowledge/access-requests/:id/decide", async (ctx, { state }, who) => {
    const { me, home } = mine(state, who);
    const request = home.requests.find((r) => r.id === param(ctx, "id"));
    if (!request) throw notFound("No such request");
    if (request.status !== "pending") throw new HttpError(409, "conflict", "This request was already decided");
    const body = await ctx.json();
    if (typeof body.approve !== "boolean") throw new HttpError(400, "invalid", "approve: true or false", { fields: [{ path: "approve" }] });
    request.status = body.approve ? "approved" : "denied";
    orgsFor(state).audit(me.orgId, me.userId, body.approve ? "knowledge.access.approve" : "knowledge.access.deny", String(request.id));
    return { json: { request } };
  }),

  api("GET", "/v1/meetings/settings", (_ctx, { state }, who) => ({ json: homeFor(state).settingsJson(mine(state, who).home) })),
  api("PUT", "/v1/meetings/settings", async (ctx, { state }, who) => {
    const { home } = mine(state, who);
    const body = await ctx.json();
    if (typeof body.autoJoin !== "boolean") throw new HttpError(400, "invalid", "autoJoin: true or false", { fields: [{ path: "autoJoin" }] });
    home.settings = { ...home.settings, autoJoin: body.autoJoin, spaceId: nonEmpty(body.spaceId) ? body.spaceId : null, agentId: nonEmpty(body.agentId) ? body.agentId : null, tracker: text(body.tracker) ? body.tracker : home.settings.tracker };
    return { json: homeFor(state).settingsJson(home) };
  }),
  api("POST", "/v1/meetings/bot", async (ctx, { state }, who) => {
    const { me, home } = mine(state, who);
    const store = homeFor(state);
    if (!store.configured) throw new HttpError(409, "not_configured", "Meeting bots aren't set up");
    const body = await ctx.json();
    const url = botMeetingLink(body.meetingUrl);
    if (!url) throw new HttpError(400, "invalid", "meetingUrl: not a meeting link", { fields: [{ path: "meetingUrl" }] });
    const attendees = Array.isArray(body.attendees) ? body.attendees.filter(nonEmpty) : [];
    const bot: Bot = {
      id: id("mtb_"),
      orgId: me.orgId,
      userId: me.userId,
      meetingUrl: url,
      platform: platformOf(url),
      title: nonEmpty(body.title) ? body.title.trim().slice(0, 120) : "",
      spaceId: nonEmpty(body.spaceId) ? body.spaceId : null,
      agentId: nonEmpty(body.agentId) ? body.agentId : null,
      attendees,
      status: "scheduled",
      createdAt: new Date(state.now()).toISOString(),
      fail: store.failNext,
    };
    home.bots.unshift(bot);
    store.schedule(bot);
    return { status: 201, json: { bot: botJson(bot) } };
  }),
  api("GET", "/v1/meetings/bots", (_ctx, { state }, who) => {
    const { me, home } = mine(state, who);
    return { json: { bots: home.bots.filter((b) => b.userId === me.userId).map(botJson) } };
  }),
  api("GET", "/v1/meetings/bots/:id", (ctx, { state }, who) => {
    const { me, home } = mine(state, who);
    const bot = home.bots.find((b) => b.id === param(ctx, "id") && b.userId === me.userId);
    if (!bot) throw notFound("No such meeting");
    const agent = bot.agentId ? orgsFor(state).agents.find((a) => a.id === bot.agentId) : undefined;
    return { json: { bot: botJson(bot), notes: notesOf(bot, agent ? String(agent.name) : null) } };
  }),
]);

/** The control action "org"'s `meetings` {configured?, stepMs?, fail?}: the provider set up or not, the pace of bots, and whether the next bots fail. */
export function homeControl(state: State, spec: unknown): void {
  if (!spec || typeof spec !== "object") return;
  const s = spec as Doc;
  const store = homeFor(state);
  if (typeof s.configured === "boolean") store.configured = s.configured;
  if (typeof s.stepMs === "number" && s.stepMs > 0) store.stepMs = s.stepMs;
  if (typeof s.fail === "boolean") store.failNext = s.fail;
}
