// Time, personal agents, coding, shops and swarms against the local service and the stand-in
// coding bridge: what each method sends, and the answers they bend.

import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { AmbrelClient } from "../client";
import { NO_WAKE_HEADER } from "../client";
import { startCodingBridge, type RunningBridge } from "../../../../tests/fakes/service/src/index";
import { FactoryError } from "./factory";
import { answeredByRealRoutes, expected, row, sentBy, type Row, type RunningService, withSignedInClient } from "./test-kit";
import { emptySwarmState, foldSnapshots } from "../../schemas/swarm";

let svc: RunningService;
let client: AmbrelClient;

withSignedInClient((s, c) => {
  svc = s;
  client = c;
});

const ID = "a b/1";
const ENC = "a%20b%2F1";
const W = "/u/ambrel-cloud/swarm";

const rows: Row[] = [
  row("time.calendarStatus", (c) => c.time.calendarStatus(), "GET api /v1/calendar/status"),
  row("time.calendars", (c) => c.time.calendars(), "GET api /v1/calendar/calendars"),
  row("time.updateCalendar", (c) => c.time.updateCalendar(ID, { color: "red" }), `PATCH api /v1/calendar/calendars/${ENC}`, { body: { color: "red" } }),
  row("time.events", (c) => c.time.events({ from: "2026-01-01", to: "2026-02-01", calendars: ["a", "b"], q: "", includeAi: true }), "GET api /v1/calendar/events", {
    query: [["from", "2026-01-01"], ["to", "2026-02-01"], ["calendars", "a,b"], ["include", "ai"]],
  }),
  row("time.event", (c) => c.time.event("e"), "GET api /v1/calendar/events/e"),
  row("time.createEvent", (c) => c.time.createEvent({ title: "T" }), "POST api /v1/calendar/events", { body: { title: "T" } }),
  row("time.updateEvent", (c) => c.time.updateEvent("e", { title: "U" }, "all"), "PATCH api /v1/calendar/events/e", { query: [["scope", "all"]], body: { title: "U", scope: "all" } }),
  row("time.deleteEvent", (c) => c.time.deleteEvent("e"), "DELETE api /v1/calendar/events/e", { query: [["scope", "this"]] }),
  row("time.deleteEvent notify", (c) => c.time.deleteEvent("e", "following", false), "DELETE api /v1/calendar/events/e", {
    query: [["scope", "following"], ["notifyGuests", "false"]],
  }),
  row("time.rsvp", (c) => c.time.rsvp("e", "yes", { note: "n" }), "POST api /v1/calendar/events/e/rsvp", { body: { response: "yes", note: "n" } }),
  row("time.findTime", (c) => c.time.findTime({ minutes: 30 }), "POST api /v1/calendar/find-time", { body: { minutes: 30 } }),
  row("time.sync", (c) => c.time.sync(), "POST api /v1/calendar/sync", { body: {} }),
  row("time.parse", (c) => c.time.parse("lunch", "UTC", "2026-01-01T00:00:00Z"), "POST api /v1/calendar/parse", {
    body: { text: "lunch", tz: "UTC", now: "2026-01-01T00:00:00Z" },
  }),
  row("time.updateSettings", (c) => c.time.updateSettings({ week: 1 }), "PATCH api /v1/calendar/settings", { body: { week: 1 } }),
  row("time.todos", (c) => c.time.todos({ view: "today", listId: null, date: "2026-01-01" }), "GET api /v1/todos", { query: [["view", "today"], ["date", "2026-01-01"]] }),
  row("time.createTodo", (c) => c.time.createTodo({ title: "T" }), "POST api /v1/todos", { body: { title: "T" } }),
  row("time.updateTodo", (c) => c.time.updateTodo("t", { done: true }), "PATCH api /v1/todos/t", { body: { done: true } }),
  row("time.deleteTodo", (c) => c.time.deleteTodo("t"), "DELETE api /v1/todos/t"),
  row("time.reorderTodo", (c) => c.time.reorderTodo("t", { after: "s" }), "POST api /v1/todos/reorder", { body: { id: "t", after: "s" } }),
  row("time.runTodo", (c) => c.time.runTodo("t"), "POST api /v1/todos/t/run", { body: {} }),
  row("time.todoLists", (c) => c.time.todoLists(), "GET api /v1/todo-lists"),
  row("time.createTodoList", (c) => c.time.createTodoList({ name: "L" }), "POST api /v1/todo-lists", { body: { name: "L" } }),
  row("time.updateTodoList", (c) => c.time.updateTodoList("l", { name: "M" }), "PATCH api /v1/todo-lists/l", { body: { name: "M" } }),
  row("time.todoSuggestions", (c) => c.time.todoSuggestions(), "GET api /v1/todos/suggestions"),
  row("time.acceptTodoSuggestion", (c) => c.time.acceptTodoSuggestion("g"), "POST api /v1/todos/suggestions/g/accept", { body: {} }),
  row("time.dismissTodoSuggestion", (c) => c.time.dismissTodoSuggestion("g"), "POST api /v1/todos/suggestions/g/dismiss", { body: {} }),
  row("time.planDay", (c) => c.time.planDay("2026-01-01", ["t"]), "POST api /v1/todos/plan-day", { body: { date: "2026-01-01", todoIds: ["t"] } }),
  row("time.automations", (c) => c.time.automations({ agentId: "g" }), "GET api /v1/automations", { query: [["agentId", "g"]] }),
  row("time.automation", (c) => c.time.automation("u"), "GET api /v1/automations/u"),
  row("time.createAutomation", (c) => c.time.createAutomation({ name: "A" }), "POST api /v1/automations", { body: { name: "A" } }),
  row("time.updateAutomation", (c) => c.time.updateAutomation("u", { name: "B" }), "PATCH api /v1/automations/u", { body: { name: "B" } }),
  row("time.deleteAutomation", (c) => c.time.deleteAutomation("u"), "DELETE api /v1/automations/u"),
  ...(["webhook/rotate", "pause", "resume", "run", "cancel"] as const).map((tail) =>
    row(
      `time automation ${tail}`,
      (c) =>
        ({
          "webhook/rotate": c.time.rotateAutomationWebhook,
          pause: c.time.pauseAutomation,
          resume: c.time.resumeAutomation,
          run: c.time.runAutomation,
          cancel: c.time.cancelAutomation,
        })[tail](ID),
      `POST api /v1/automations/${ENC}/${tail}`,
      { body: {} },
    ),
  ),
  row("time.cancelAutomationRun", (c) => c.time.cancelAutomationRun("u", "r"), "POST api /v1/automations/u/runs/r/cancel", { body: {} }),
  row("time.testAutomation", (c) => c.time.testAutomation("u"), "POST api /v1/automations/u/test", { body: {} }),
  row("time.testAutomation trigger", (c) => c.time.testAutomation("u", { kind: "cron" }), "POST api /v1/automations/u/test", { body: { trigger: { kind: "cron" } } }),
  row("time.automationRuns", (c) => c.time.automationRuns("u"), "GET api /v1/automations/u/runs", { query: [["limit", "50"]] }),
  row("time.occurrences", (c) => c.time.occurrences("a", "b"), "GET api /v1/automations/occurrences", { query: [["from", "a"], ["to", "b"]] }),
  row("time.signal", (c) => c.time.signal({ name: "s" }), "POST api /v1/automations/signal", { body: { name: "s" } }),
  row("time.changes", (c) => c.time.changes("todo"), "GET api /v1/changes", { query: [["entity", "todo"]] }),
  row("time.undo", (c) => c.time.undo("c"), "POST api /v1/changes/c/undo", { body: {} }),

  row("agents.list", (c) => c.agents.list(), "GET api /v1/user-agents"),
  row("agents.get", (c) => c.agents.get(ID), `GET api /v1/user-agents/${ENC}`),
  row("agents.create", (c) => c.agents.create({ name: "G" }), "POST api /v1/user-agents", { body: { name: "G" } }),
  row("agents.update", (c) => c.agents.update("g", { name: "H" }), "PATCH api /v1/user-agents/g", { body: { name: "H" } }),
  row("agents.remove", (c) => c.agents.remove("g"), "DELETE api /v1/user-agents/g"),
  row("agents.pause", (c) => c.agents.pause("g"), "POST api /v1/user-agents/g/pause", { body: {} }),
  row("agents.resume", (c) => c.agents.resume("g"), "POST api /v1/user-agents/g/resume", { body: {} }),
  row("agents.stop", (c) => c.agents.stop("g"), "POST api /v1/user-agents/g/stop", { body: {} }),
  row("agents.wake", (c) => c.agents.wake("g"), "POST api /v1/user-agents/g/run", { body: {} }),
  row("agents.wake message", (c) => c.agents.wake("g", "go"), "POST api /v1/user-agents/g/run", { body: { message: "go" } }),
  row("agents.activity", (c) => c.agents.activity("g", 5), "GET api /v1/user-agents/g/activity", { query: [["limit", "5"]] }),
  row("agents.needsYou", (c) => c.agents.needsYou(), "GET api /v1/needs-you"),

  row("shopify.config", (c) => c.shopify.config(), "GET api /v1/shopify/config"),
  row("shopify.stores", (c) => c.shopify.stores(), "GET api /v1/shopify/stores"),
  row("shopify.connectStart", (c) => c.shopify.connectStart("x.myshopify.com"), "POST api /v1/shopify/connect/start", { body: { shop: "x.myshopify.com" } }),
  row("shopify.connectToken", (c) => c.shopify.connectToken({ shop: "x.myshopify.com", token: "shpat_1" }), "POST api /v1/shopify/connect/token", { body: { shop: "x.myshopify.com", token: "shpat_1" } }),
  row("shopify.checkStore", (c) => c.shopify.checkStore(ID), `POST api /v1/shopify/stores/${ENC}/check`),
  row("shopify.patchStore", (c) => c.shopify.patchStore("s", { name: "N" }), "PATCH api /v1/shopify/stores/s", { body: { name: "N" } }),
  row("shopify.disconnectStore", (c) => c.shopify.disconnectStore("s"), "DELETE api /v1/shopify/stores/s"),
  row("shopify.approvals", (c) => c.shopify.approvals(), "GET api /v1/shopify/approvals", { query: [["status", "pending"]] }),
  row("shopify.decideApproval", (c) => c.shopify.decideApproval("p", false), "POST api /v1/shopify/approvals/p/decide", { body: { approve: false } }),
  row("shopify.changes", (c) => c.shopify.changes({ limit: 10, before: null }), "GET api /v1/shopify/changes", { query: [["limit", "10"]] }),
  row("shopify.restoreChange", (c) => c.shopify.restoreChange("h"), "POST api /v1/shopify/changes/h/restore", { body: {} }),
  row("shopify.agents", (c) => c.shopify.agents("s"), "GET api /v1/shopify/stores/s/agents"),
  row("shopify.createAgent", (c) => c.shopify.createAgent("s", { role: "r" }), "POST api /v1/shopify/stores/s/agents", { body: { role: "r" } }),
  row("shopify.revokeAgent", (c) => c.shopify.revokeAgent("g"), "DELETE api /v1/shopify/agents/g"),
  row("shopify.codingTasks", (c) => c.shopify.codingTasks("s"), "GET api /v1/shopify/coding-tasks", { query: [["storeId", "s"]] }),
  row("shopify.cancelCodingTask", (c) => c.shopify.cancelCodingTask("k"), "POST api /v1/shopify/coding-tasks/k/cancel"),

  row("projects.list", (c) => c.factory.projects.list(), "GET api /v1/projects"),
  row("projects.list archived", (c) => c.factory.projects.list(true), "GET api /v1/projects", { query: [["archived", "1"]] }),
  row("projects.create", (c) => c.factory.projects.create({ name: "P" }), "POST api /v1/projects", { body: { name: "P" } }),
  row("projects.get", (c) => c.factory.projects.get(ID), `GET api /v1/projects/${ENC}`),
  row("projects.patch", (c) => c.factory.projects.patch("p", { name: "Q" }), "PATCH api /v1/projects/p", { body: { name: "Q" } }),
  row("projects.remove", (c) => c.factory.projects.remove("p"), "DELETE api /v1/projects/p"),
  row("projects.addRepo", (c) => c.factory.projects.addRepo("p", { url: "u" }), "POST api /v1/projects/p/repos", { body: { url: "u" } }),
  row("projects.removeRepo", (c) => c.factory.projects.removeRepo("p", "r"), "DELETE api /v1/projects/p/repos/r"),
  row("projects.memory", (c) => c.factory.projects.memory("p"), "GET api /v1/projects/p/memory"),
  row("projects.putMemory", (c) => c.factory.projects.putMemory("p", "m", 2), "PUT api /v1/projects/p/memory", { body: { text: "m", expectedVersion: 2 } }),
  row("projects.detectMemory", (c) => c.factory.projects.detectMemory("p", "m"), "POST api /v1/projects/p/memory/detect", { body: { text: "m" } }),
  row("projects.approvals", (c) => c.factory.projects.approvals("p"), "GET api /v1/projects/p/approvals"),
  row("projects.addApproval", (c) => c.factory.projects.addApproval("p", { tool: "git" }), "POST api /v1/projects/p/approvals", { body: { tool: "git" } }),
  row("projects.removeApproval", (c) => c.factory.projects.removeApproval("p", "r"), "DELETE api /v1/projects/p/approvals/r"),
  row("projects.chats", (c) => c.factory.projects.chats("p"), "GET api /v1/projects/p/chats"),
  row("projects.setSessionProject", (c) => c.factory.projects.setSessionProject("s", { projectId: "p" }), "PUT api /v1/sessions/s/project", { body: { projectId: "p" } }),
  row("projects.recordWorktree", (c) => c.factory.projects.recordWorktree("p", "s", { path: "/w" }), "PUT api /v1/projects/p/chats/s/worktree", { body: { path: "/w" } }),
  row("projects.importGithub", (c) => c.factory.projects.importGithub({ repo: "o/r" }), "POST api /v1/projects/import-github", { body: { repo: "o/r" } }),
  row("projects.cloneResult", (c) => c.factory.projects.cloneResult("p", { ok: true }), "POST api /v1/projects/p/clone-result", { body: { ok: true } }),
  row("github.status", (c) => c.factory.github.status(), "GET api /v1/github/status"),
  row("github.repos", (c) => c.factory.github.repos("  web ", 2).catch(() => null), "GET api /v1/github/repos", { query: [["page", "2"], ["q", "web"]] }),
  row("github.repos blank", (c) => c.factory.github.repos("   ").catch(() => null), "GET api /v1/github/repos", { query: [["page", "1"]] }),
  row("github.pulls", (c) => c.factory.github.pulls("o", "r"), "GET api /v1/github/repos/o/r/pulls", { query: [["state", "open"]] }),
  row("github.pull", (c) => c.factory.github.pull("o", "r", 7), "GET api /v1/github/repos/o/r/pulls/7"),
  // The service refuses a pull request without head and base; what was sent is what counts here.
  row("github.createPull", (c) => c.factory.github.createPull("o", "r", { title: "T" }).catch(() => null), "POST api /v1/github/repos/o/r/pulls", { body: { title: "T" } }),
  row("github.mergePull", (c) => c.factory.github.mergePull("o", "r", 7).catch(() => null), "PUT api /v1/github/repos/o/r/pulls/7/merge", { body: {} }),
  row("github.ci", (c) => c.factory.github.ci("o", "r", "main"), "GET api /v1/github/repos/o/r/ci", { query: [["ref", "main"]] }),
  row("github.credential", (c) => c.factory.github.credential("https://x/y.git"), "POST api /v1/github/git-credential", { body: { url: "https://x/y.git" } }),
  row("github.meters", (c) => c.factory.github.meters(), "GET api /v1/usage/meters"),
  row("coding.models", (c) => c.factory.coding.models(), "GET edge /u/ambrel-cloud/coding-models"),
  row("coding.context", (c) => c.factory.coding.context("s"), "GET edge /u/ambrel-cloud/sessions/s/context"),
  row("coding.paste", (c) => c.factory.coding.paste("txt"), "POST edge /u/ambrel-cloud/paste", { body: { text: "txt", name: "paste" } }),
  row("factory.cloudOp", (c) => c.factory.cloudOp("ls", { dir: "." }).catch(() => null), "POST edge /u/ambrel-cloud/factory/op", { body: { op: "ls", dir: "." } }),

  row("swarm.runs", (c) => c.swarm.runs("s", { noWake: true }), `GET edge ${W}/runs`, { query: [["session", "s"]], headers: { [NO_WAKE_HEADER]: "1" } }),
  row("swarm.run", (c) => c.swarm.run(ID), `GET edge ${W}/runs/${ENC}`),
  row("swarm.asks", (c) => c.swarm.asks(), `GET edge ${W}/asks`, { headers: { [NO_WAKE_HEADER]: "1" } }),
  row("swarm.stopRun", (c) => c.swarm.stopRun("r"), `POST edge ${W}/runs/r/stop`, { body: {} }),
  row("swarm.stopMember", (c) => c.swarm.stopMember("r", "m"), `POST edge ${W}/runs/r/members/m/stop`, { body: {} }),
  row("swarm.steer", (c) => c.swarm.steer("r", "m", "go"), `POST edge ${W}/runs/r/members/m/steer`, { body: { text: "go" } }),
  row("swarm.answer", (c) => c.swarm.answer("r", "q", "yes"), `POST edge ${W}/runs/r/answer`, { body: { message_id: "q", text: "yes" } }),
  row("swarm.send", (c) => c.swarm.send("r", "m", "hi"), `POST edge ${W}/runs/r/messages`, { body: { to: "m", text: "hi" } }),
  row("swarm.approve", (c) => c.swarm.approve("r", "q", "once", "y".repeat(2_100)), `POST edge ${W}/runs/r/approvals`, {
    body: { request_id: "q", choice: "once", reason: "y".repeat(2_000) },
  }),
  row("swarm.resume", (c) => c.swarm.resume("r"), `POST edge ${W}/runs/r/resume`, { body: {} }),
  row("swarm.setBudget", (c) => c.swarm.setBudget("r", 2.5), `PATCH edge ${W}/runs/r`, { body: { budget_usd: 2.5 } }),
  row("swarm.watchSession", (c) => c.swarm.watchSession("s"), `POST edge ${W}/sessions/s/watch`, { body: {} }),
  row("swarm.unwatchSession", (c) => c.swarm.unwatchSession("s"), `DELETE edge ${W}/sessions/s/watch`),
  row("swarm.transcript", (c) => c.swarm.transcript("r", "m", { after: "c9" }), `GET edge ${W}/members/m/transcript`, { query: [["run", "r"], ["after", "c9"]] }),
  row("swarm.transcript first", (c) => c.swarm.transcript("r", "m", { after: "" }), `GET edge ${W}/members/m/transcript`, { query: [["run", "r"]] }),
];

describe("each time, agent, shop, coding and swarm method sends", () => {
  it.each(rows.map((r) => [r.name, r] as const))("%s", async (_name, r) => {
    const { seen, request } = await sentBy(svc, client, r.call);
    expect(seen).toEqual(expected(r.sent));
    if (r.sent.headers) expect(request.headers).toMatchObject(r.sent.headers);
  });
});

describe("answers the time and agent methods bend", () => {
  it("events: a bare list has no occurrences; an object keeps them", async () => {
    svc.generic.put("api", "/v1/calendar/events", [{ id: "e" }]);
    expect(await client.time.events({ from: "a", to: "b" })).toEqual({ events: [{ id: "e" }] });
    svc.generic.put("api", "/v1/calendar/events", { events: [{ id: "f" }], occurrences: [{ id: "f", at: 1 }] });
    expect(await client.time.events()).toEqual({ events: [{ id: "f" }], occurrences: [{ id: "f", at: 1 }] });
  });

  it.each([
    ["a list", [1, 2], [1, 2]],
    ["its member", { todos: [3] }, [3]],
    ["neither", { todos: "no" }, []],
  ] as const)("list results take %s", async (_name, answer, want) => {
    svc.generic.put("api", "/v1/todos", answer);
    expect(await client.time.todos()).toEqual(want);
  });
});

describe("the swarm", () => {
  it("asks while the instance sleeps answers asleep, without waking it", async () => {
    svc.generic.script({ path: `${W}/asks`, status: 503, code: "asleep", message: "Sleeping", times: 1 });
    expect(await client.swarm.asks()).toEqual({ asks: [], asleep: true });
    const [ask] = svc.generic.taken(`${W}/asks`);
    expect(ask?.headers[NO_WAKE_HEADER]).toBe("1");
    expect(svc.generic.taken().map((r) => r.path)).toEqual([`${W}/asks`]);

    svc.generic.script({ path: `${W}/asks`, status: 409, code: "asleep", times: 1 });
    expect(await client.swarm.asks()).toEqual({ asks: [], asleep: true });
    svc.generic.script({ path: `${W}/asks`, status: 404, times: 1 });
    expect(await client.swarm.asks()).toEqual({ asks: [] });
    svc.generic.script({ path: `${W}/asks`, status: 503, code: "overloaded", times: 1 });
    await expect(client.swarm.asks()).rejects.toMatchObject({ status: 503 });
  });

  it("asks drops duplicates and entries without a request id", async () => {
    svc.generic.put("edge", `${W}/asks`, {
      asks: [{ request_id: "q1", session_id: "s", text: "a" }, { request_id: "q1", text: "dup" }, { text: "none" }, { request_id: "q2", path: "x" }],
    });
    expect(await client.swarm.asks()).toEqual({
      asks: [
        { request_id: "q1", session_id: "s", text: "a", path: [] },
        { request_id: "q2", session_id: null, path: [] },
      ],
    });
  });

  it("snapshots fall back to the listed run when its snapshot fails; runs is [] on 404", async () => {
    svc.generic.put("edge", `${W}/runs`, { runs: [{ id: "r1" }, { id: "r2" }] });
    svc.generic.put("edge", `${W}/runs/r1`, { run: { id: "r1", state: "running" }, members: [{ id: "m" }] });
    svc.generic.script({ path: `${W}/runs/r2`, status: 500, times: 1 });
    expect(await client.swarm.snapshots("s")).toEqual([
      { run: { id: "r1", state: "running" }, members: [{ id: "m" }], board: [], messages: [] },
      { run: { id: "r2" }, members: [], board: [], messages: [] },
    ]);
    svc.generic.script({ path: `${W}/runs`, status: 404, times: 1 });
    expect(await client.swarm.runs("s")).toEqual([]);
  });

  it("snapshots read the chat's runs whole, ready to fold into the view state", async () => {
    const ask = { request_id: "q1", member_id: "m1", command: "make", choices: ["once", "deny"] };
    svc.swarm.seed({
      session: "s",
      run: { id: "run_a", title: "Build", status: "running", created_at: 1_800_000_000 },
      members: [{ id: "m1", goal: "Compile", status: "success", depth: 2 }],
      messages: [{ id: 1, from_id: "m1", to_id: "user", kind: "question", body: "Which target?" }],
      approvals: [ask],
    });
    svc.swarm.seed({ session: "s", run: { id: "run_b", status: "cancelled" } });
    svc.swarm.seed({ session: "other", run: { id: "run_c" } });

    const first = foldSnapshots(emptySwarmState(), await client.swarm.snapshots("s"), 1_800_000_100_000);
    expect(Object.keys(first.runs)).toEqual(["run_a", "run_b"]);
    expect(first.runs.run_a).toMatchObject({ title: "Build", status: "running", createdAt: 1_800_000_000_000, loaded: true });
    expect(first.runs.run_a!.members.m1).toMatchObject({ goal: "Compile", status: "done", depth: 1 });
    expect(first.runs.run_a!.approvals.map((a) => a.request_id)).toEqual(["q1"]);
    expect(first.runs.run_b).toMatchObject({ status: "stopped", finishedAt: 1_800_000_100_000 });

    // The approval was answered on another device meanwhile.
    svc.swarm.seed({ session: "s", run: { id: "run_a", status: "running" }, approvals: [] });
    const second = foldSnapshots(first, await client.swarm.snapshots("s"), 1_800_000_200_000);
    expect(second.runs.run_a!.approvals).toEqual([]);
    expect(second.runs.run_a!.resolved.q1).toMatchObject({ state: "elsewhere" });
    expect(second.runs.run_a!.members.m1!.goal).toBe("Compile");
  });

  it("transcript reads a member's chat after a cursor, normalised, and never wakes a sleeping instance when told not to", async () => {
    svc.swarm.pageSize = 2;
    svc.swarm.seed({
      session: "s",
      run: { id: "run_a" },
      members: [{ id: "m1", status: "running" }],
      transcripts: { m1: [1, 2, 3].map((id) => ({ id, role: id === 1 ? "user" : "assistant", content: `row ${id}`, timestamp: 1_800_000_000 + id })) },
    });
    const first = await client.swarm.transcript("run_a", "m1");
    expect(first).toMatchObject({ cursor: "2", status: "running" });
    expect(first.messages).toEqual([
      { id: 1, role: "user", content: "row 1", timestamp: 1_800_000_001_000 },
      { id: 2, role: "assistant", content: "row 2", timestamp: 1_800_000_002_000 },
    ]);
    const next = await client.swarm.transcript("run_a", "m1", { after: first.cursor });
    expect(next.messages.map((m) => m.id)).toEqual([3]);
    expect(next.cursor).toBe("3");

    svc.swarm.asleep = true;
    await expect(client.swarm.transcript("run_a", "m1", { after: "3", noWake: true })).rejects.toMatchObject({ status: 503, code: "asleep" });
    expect(svc.swarm).toMatchObject({ asleep: true, wakes: 0 });
    expect(svc.generic.taken(`${W}/members`).at(-1)?.headers[NO_WAKE_HEADER]).toBe("1");
    expect((await client.swarm.transcript("run_a", "m1", { after: "3" })).messages).toEqual([]);
    expect(svc.swarm).toMatchObject({ asleep: false, wakes: 1 });
  });
});

describe("the coding bridge", () => {
  let bridge: RunningBridge;
  beforeAll(async () => {
    bridge = await startCodingBridge();
  });
  afterAll(() => bridge.close());
  beforeEach(() => {
    bridge.requests.length = 0;
  });

  const bridged = () => {
    client.factory.setBridge({ url: `${bridge.url}/`, token: bridge.token });
    return client.factory;
  };

  it("without a bridge: ping is false and every call fails no_computer without touching the network", async () => {
    const f = client.factory;
    expect(f.bridged).toBe(false);
    expect(await f.ping()).toBe(false);
    await expect(f.op("ls")).rejects.toMatchObject({ code: "no_computer", message: "No computer is connected. Open Quarn on the computer that has this project." });
    for (const call of [() => f.coderRun({}, () => {}), () => f.coderApprove("r", "i", "allow"), () => f.coderCancel("r")]) {
      await expect(call()).rejects.toMatchObject({ code: "no_computer", message: "No computer is connected." });
    }
    expect(bridge.requests).toEqual([]);
  });

  it("takes only an address on this computer", () => {
    for (const url of ["http://example.com:9000", "http://10.0.0.2:9000", "http://127.0.0.1.evil.test", "http://user:pw@127.0.0.1:1", "file:///tmp/x"]) {
      expect(() => client.factory.setBridge({ url, token: "t" })).toThrow(FactoryError);
      expect(client.factory.bridged).toBe(false);
    }
    for (const url of ["http://127.0.0.1:9000", "http://localhost:9000/", "http://[::1]:9000"]) {
      client.factory.setBridge({ url, token: "t" });
      expect(client.factory.bridged).toBe(true);
    }
  });

  it("ops go to the bridge with its token, outside the client's pipeline", async () => {
    const f = bridged();
    expect(await f.ping()).toBe(true);
    expect(await f.op("ls", { dir: "src" })).toEqual({ op: "ls", params: { dir: "src" } });
    expect(bridge.requests.map((r) => [r.method, r.path, r.authorization, r.body])).toEqual([
      ["GET", "/ping", `Bearer ${bridge.token}`, undefined],
      ["POST", "/op", `Bearer ${bridge.token}`, { op: "ls", dir: "src" }],
    ]);
    expect(svc.generic.taken()).toEqual([]);
  });

  it.each([
    ["an error answer", { status: 400, error: { code: "bad_path", message: "No such folder" } }, "bad_path", "No such folder"],
    ["a bare failure", { status: 500, error: {} }, "error", "That did not work."],
    ["a failed result", { result: { error: "git is missing" } }, "op_failed", "git is missing"],
  ] as const)("an op with %s fails with its code", async (_name, answer, code, message) => {
    bridge.answerOp("x", answer);
    await expect(bridged().op("x")).rejects.toMatchObject({ code, message });
  });

  it("a wrong token is refused, and an unreachable bridge is offline", async () => {
    client.factory.setBridge({ url: bridge.url, token: "wrong" });
    await expect(client.factory.op("ls")).rejects.toMatchObject({ code: "unauthorized" });
    expect(await client.factory.ping()).toBe(false);

    const gone = await startCodingBridge();
    await gone.close();
    client.factory.setBridge({ url: gone.url, token: gone.token });
    await expect(client.factory.op("ls")).rejects.toMatchObject({ code: "offline" });
  });

  it("a coding run streams its blocks to onEvent and ends with the bridge.done result", async () => {
    const events: unknown[] = [];
    bridge.runBlocks = [
      `data: ${JSON.stringify({ type: "coder.started", run_id: "r1" })}`,
      "data: {broken",
      JSON.stringify({ type: "coder.text", text: "hi" }),
      `data: ${JSON.stringify({ type: "bridge.done", result: { ok: true } })}`,
      `data: ${JSON.stringify({ type: "after.done" })}`,
    ];
    expect(await bridged().coderRun({ prompt: "fix" }, (e) => events.push(e))).toEqual({ ok: true });
    expect(events).toEqual([
      { type: "coder.started", run_id: "r1" },
      { type: "coder.text", text: "hi" },
    ]);
    expect(bridge.requests.at(-1)).toMatchObject({ path: "/coder/run", body: { prompt: "fix" }, authorization: `Bearer ${bridge.token}` });

    bridge.runBlocks = [`data: ${JSON.stringify({ type: "coder.text", text: "cut off" })}`];
    expect(await bridged().coderRun({}, () => {})).toEqual({});
  });

  it("a run's events arrive while it still streams, as when it waits for an approval", async () => {
    let release!: () => void;
    bridge.holdRun = new Promise((resolve) => (release = resolve));
    bridge.runBlocks = [
      `data: ${JSON.stringify({ type: "approval.request", id: "a1" })}`,
      `data: ${JSON.stringify({ type: "bridge.done", result: { outcome: "completed" } })}`,
    ];
    const events: unknown[] = [];
    const done = bridged().coderRun({}, (e) => events.push(e));
    await vi.waitFor(() => expect(events).toEqual([{ type: "approval.request", id: "a1" }]));
    release();
    expect(await done).toEqual({ outcome: "completed" });
    bridge.holdRun = null;
  });

  it("a refused run fails run_failed with the bridge's message", async () => {
    bridge.failRun = { status: 409, body: { error: { message: "A run is already going." } } };
    await expect(bridged().coderRun({}, () => {})).rejects.toMatchObject({ code: "run_failed", message: "A run is already going." });
    bridge.failRun = { status: 500, body: "" };
    await expect(bridged().coderRun({}, () => {})).rejects.toMatchObject({ code: "run_failed", message: "The coding agent could not start." });
    bridge.failRun = null;
  });

  it("approve and cancel send the run's ids", async () => {
    const f = bridged();
    expect(await f.coderApprove("r1", "a1", "allow")).toEqual({ ok: true });
    await f.coderCancel("r1");
    expect(bridge.requests.map((r) => [r.path, r.body])).toEqual([
      ["/coder/approve", { run_id: "r1", id: "a1", decision: "allow" }],
      ["/coder/cancel", { run_id: "r1" }],
    ]);
  });

  it("a refused answer or cancel fails with the bridge's reason, not a silent success", async () => {
    const f = bridged();
    bridge.refuseControl = { status: 404, body: { error: { code: "not_found", message: "That run has ended." } } };
    await expect(f.coderCancel("r1")).rejects.toMatchObject({ code: "not_found", message: "That run has ended." });
    await expect(f.coderApprove("r1", "a1", "allow_once")).rejects.toMatchObject({ code: "not_found", message: "That run has ended." });
    bridge.refuseControl = { status: 500, body: "" };
    await expect(f.coderCancel("r1")).rejects.toMatchObject({ code: "error", message: "That did not work." });
    bridge.refuseControl = null;
  });

  it("cloud ops fail with the service's code or a fallback, and opOn picks the side", async () => {
    svc.generic.script({ path: "/u/ambrel-cloud/factory/op", body: { result: { files: 2 } }, times: 1 });
    expect(await client.factory.opOn(true, "ls")).toEqual({ files: 2 });
    svc.generic.script({ path: "/u/ambrel-cloud/factory/op", status: 502, code: "cloud_down", message: "Down", times: 1 });
    await expect(client.factory.cloudOp("ls")).rejects.toMatchObject({ code: "cloud_down", message: "Down" });
    svc.generic.script({ path: "/u/ambrel-cloud/factory/op", body: { result: { error: "no repo" } }, times: 1 });
    await expect(client.factory.cloudOp("ls")).rejects.toMatchObject({ code: "op_failed", message: "no repo" });
    expect(await bridged().opOn(false, "ls")).toEqual({ op: "ls", params: {} });
  });
});

answeredByRealRoutes(rows);
