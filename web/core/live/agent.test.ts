// The local service's agent as the platform client sees it: each kind of answer its words
// choose, approvals answered through the run route, stopping, steering, and a second page
// following a run that was started elsewhere.

import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { looksLikeChart } from "../schemas/charts";
import type { StreamEvent } from "./normalise";
import { DEMO_USER, liveClient, startLocalService, type RunningService } from "./test/support";

let svc: RunningService;
beforeAll(async () => {
  svc = await startLocalService();
});
afterAll(() => svc.close());
afterEach(() => {
  svc.agent.settings.slowMs = 250;
});

let next = 0;
const fresh = () => `agent-${++next}`;
const types = (events: StreamEvent[]) => events.map((e) => e.type);
const textOf = (events: StreamEvent[]) => events.map((e) => e.delta ?? "").join("");
const runIdOf = (events: StreamEvent[]) => (events[0]?.raw as { run_id: string }).run_id;

/** A signed-in page and a new chat. */
const page = async () => ({ client: await liveClient(svc), session: fresh() });

async function send(message: string, onEvent: (e: StreamEvent, events: StreamEvent[], chat: Awaited<ReturnType<typeof page>>) => void = () => {}) {
  const chat = await page();
  const events: StreamEvent[] = [];
  await chat.client.chat(chat.session, message, (e) => (events.push(e), onEvent(e, events, chat)));
  return { ...chat, events };
}

describe("the agent's answers", () => {
  it("echoes a plain message in deltas and keeps the turn in the chat's history", async () => {
    const { client, session, events } = await send("hello there");
    expect(types(events)).toEqual(["run.started", "assistant.delta", "assistant.delta", "assistant.delta", "run.completed"]);
    expect(textOf(events)).toBe("You said: hello there");
    expect(events.at(-1)?.raw).toMatchObject({ final_response: "You said: hello there" });

    const history = await client.history(session);
    expect(history.messages).toMatchObject([
      { role: "user", content: "hello there" },
      { role: "assistant", content: "You said: hello there", finish_reason: "stop" },
    ]);
    expect(history.runs).toMatchObject([{ id: runIdOf(events), state: "completed", userText: "hello there" }]);
    expect(await client.sessionState(session)).toMatchObject({ activeRunId: null, runState: "idle", pendingApprovals: [] });
  });

  it.each([
    ["a tool step", "count with a tool", ["tool.started", "tool.progress", "tool.completed"], /has 4 words and 17 characters/],
    ["a plan", "make a plan", ["plan.updated", "plan.updated", "plan.updated", "plan.updated"], /All three steps are done/],
    ["a failure", "please fail", ["tool.started", "tool.failed", "run.failed"], /fetch a web page/],
    ["the list of words", "HELP!", [], /\*\*approve\*\*: a command that waits for your OK/],
  ])("shows %s", async (_name, message, steps, text) => {
    const { events } = await send(message);
    expect(types(events).filter((t) => t !== "assistant.delta")).toEqual(["run.started", ...steps, ...(steps.at(-1) === "run.failed" ? [] : ["run.completed"])]);
    expect(textOf(events)).toMatch(text);
  });

  it("names tools and fails with a code and a reason", async () => {
    const tool = (await send("tool")).events.filter((e) => e.type === "tool.started" || e.type === "tool.completed");
    expect(tool.map((e) => e.name)).toEqual(["count_words", "count_words"]);
    expect(JSON.parse((tool[1]?.raw as { result: string }).result)).toEqual({ ok: true, words: 1, characters: 4 });

    const failed = (await send("fail")).events.at(-1);
    expect(failed?.raw).toMatchObject({ code: "agent_error", error: "This answer failed on purpose: your message asked for a failure." });
  });

  it("writes a long Markdown answer with code, math and a chart made from the message", async () => {
    const { events } = await send("markdown for three words");
    const text = textOf(events);
    expect(text).toContain("| markdown | 8 |");
    expect(text).toContain("```python");
    expect(text).toMatch(/\$\$\n\\bar\{n\} = /);
    const chart = JSON.parse(/```chart\n([\s\S]*?)\n```/.exec(text)?.[1] ?? "null");
    expect(looksLikeChart(chart)).toBe(true);
    expect(chart.series[0].values).toEqual([8, 3, 5, 5]);
    expect(events.filter((e) => e.type === "assistant.delta").length).toBeGreaterThan(50);
  });

  it("plays several kinds in one answer in a fixed order", async () => {
    const { events } = await send("tool then plan");
    const firsts = types(events).filter((t, i, all) => t !== "assistant.delta" && all.indexOf(t) === i);
    expect(firsts).toEqual(["run.started", "plan.updated", "tool.started", "tool.progress", "tool.completed", "run.completed"]);
  });
});

describe("an approval request", () => {
  it.each([
    ["once", ["approval.responded", "tool.started", "tool.completed", "run.completed"], /Done: the command printed your message/],
    ["deny", ["approval.responded", "run.completed"], /You said no, so I didn't run it/],
  ])("answered %s lets the run go on", async (choice, after, text) => {
    let answered: Promise<unknown> | null = null;
    let state: unknown = null;
    const { client, session, events } = await send("approve this", (e, _all, { client, session }) => {
      if (e.type !== "approval.request" || !e.approval) return;
      const { runId, requestId, generation } = e.approval;
      answered = (async () => {
        state = await client.sessionState(session);
        return client.answerApproval(runId, choice, requestId, generation);
      })();
    });
    expect(await answered).toEqual({ ok: true });
    const request = events.find((e) => e.type === "approval.request");
    expect(request?.approval).toMatchObject({ command: "echo 'approve this'", choices: ["once", "session", "always", "deny"], generation: 1 });
    expect(state).toMatchObject({ runState: "waiting_for_approval", pendingApprovals: [{ request_id: request?.approval?.requestId }] });
    const rest = types(events.slice(events.indexOf(request!) + 1)).filter((t) => t !== "assistant.delta");
    expect(rest).toEqual(after);
    expect(events.find((e) => e.type === "approval.responded")).toMatchObject({ choice, requestId: request?.approval?.requestId });
    expect(textOf(events)).toMatch(text);

    // A second answer is told the first; the chat's approval history keeps it.
    const again = await client.answerApproval(request!.approval!.runId, "always", request!.approval!.requestId, 1);
    expect(again).toMatchObject({ ok: false, answered: { choice } });
    expect(await client.sessionApprovals(session)).toMatchObject([{ approval: { requestId: request?.approval?.requestId }, answer: { choice } }]);
  });
});

describe("a slow answer", () => {
  it("takes a steer, then stops on request; a second stop is refused", async () => {
    svc.agent.settings.slowMs = 15;
    let runId = "";
    let steps: Promise<[boolean, boolean]> | null = null;
    const { client, session, events } = await send("go slow", (e, all, { client }) => {
      if (e.type === "run.started") runId = (e.raw as { run_id: string }).run_id;
      if (e.type === "assistant.delta" && all.filter((x) => x.type === "assistant.delta").length === 3) {
        steps = (async () => {
          const steered = await client.steerRun(runId, "left, please");
          await vi.waitFor(() => expect(textOf(all)).toContain("You added: “left, please”. Noted."));
          return [steered, await client.stopRun(runId)];
        })();
      }
    });
    expect(await steps).toEqual([true, true]);
    expect(events.at(-1)?.type).toBe("run.cancelled");
    expect(await client.stopRun(runId)).toBe(false);
    expect(await client.steerRun(runId, "too late")).toBe(false);

    const history = await client.history(session);
    expect(history.runs).toMatchObject([{ id: runId, state: "cancelled" }]);
    // The steer stands in the history where the run read it, between the answer's two parts.
    const stored = history.messages as { role: string; content: string }[];
    const at = stored.findIndex((m) => m.role === "user" && m.content === "left, please");
    expect(at).toBeGreaterThan(0);
    expect(stored[at - 1]!.role).toBe("assistant");
    expect(stored[at - 1]!.content + stored.at(-1)!.content).toBe(textOf(events));
  });
});

describe("a run started from the control endpoint", () => {
  const control = async (action: string, body: unknown) => {
    const res = await fetch(`${svc.controlUrl}/${action}`, { method: "POST", headers: { "x-control-token": svc.controlToken }, body: JSON.stringify(body) });
    return { status: res.status, body: (await res.json()) as Record<string, unknown> };
  };

  it("is followed from the start by a page that attaches, and ends with the run", async () => {
    svc.agent.settings.slowMs = 15;
    const session = fresh();
    const started = await control("agent", { sessionId: session, message: "slow words", email: DEMO_USER.email });
    const runId = started.body.runId as string;
    expect(started.body).toMatchObject({ runId: expect.stringMatching(/^run_/), sessionId: session });
    expect((await control("agent", { sessionId: session, message: "again" })).status).toBe(409);

    const client = await liveClient(svc);
    const state = (await client.sessionState(session)) as { activeRunId: string; runStartSeq: number };
    expect(state).toMatchObject({ activeRunId: runId, runStartSeq: 1 });
    const events: StreamEvent[] = [];
    const following = client.attach(session, (e) => events.push(e), { watchRun: runId, after: state.runStartSeq - 1, kicks: null });
    await vi.waitFor(() => expect(events.length).toBeGreaterThan(3));
    expect(await client.stopRun(runId)).toBe(true);
    await following;
    expect(events[0]).toMatchObject({ type: "run.started", seq: 1 });
    expect(events.at(-1)).toMatchObject({ type: "run.cancelled" });
    expect(events.map((e) => e.seq)).toEqual(events.map((_, i) => i + 1));
    expect((await client.sessions()).find((s) => s.id === session)).toMatchObject({ title: "slow words", run_state: "idle" });
  });

  it("plays the paths it is given, with the failure code it is given", async () => {
    const session = fresh();
    const client = await liveClient(svc);
    const events: StreamEvent[] = [];
    const started = await control("agent", { sessionId: session, message: "anything", email: DEMO_USER.email, paths: ["fail"], failCode: "context_full" });
    await client.attach(session, (e) => events.push(e), { after: 0, kicks: null, watchRun: started.body.runId as string });
    expect(types(events).filter((t) => t !== "assistant.delta")).toEqual(["run.started", "tool.started", "tool.failed", "run.failed"]);
    expect(events.at(-1)).toMatchObject({ raw: { code: "context_full" } });
  });
});
