// The side panel numbers a chat's turns the same while they stream and once the chat is reopened:
// the reopened chat loads only the latest page of its history, and a steer shows as a user row
// live but may be hidden or folded in when read back, so counting rows cannot agree.

import { describe, expect, it, vi } from "vitest";
import { ManualClock } from "../../core/live/test/clock";
import { normaliseStreamEvent } from "../../core/live";
import type { StreamEvent } from "../chat-model";
import { activitySteps, turnFrames } from "../dock/sections/logic";
import { ChatController, type ChatClient, type ChatView } from "./controller";

type Msg = Record<string, unknown>;
const PAGE = 200;
const T0 = 1_700_000_000_000;

const ev = (event: string, data: Record<string, unknown>): StreamEvent => normaliseStreamEvent({ event, data: JSON.stringify(data) });
const call = (id: string, name: string, args: Record<string, unknown>) => ({ id, type: "function", function: { name, arguments: JSON.stringify(args) } });

/**
 * A chat "s1" on a small service with `earlier` finished turns (every 10th one browsed), each with
 * its run, as the service keeps them; a send browses twice, and a steer can come in between.
 */
function service(earlier: number) {
  const messages: Msg[] = [];
  const runs: Msg[] = [];
  let at = T0;
  let steerWith: ((text: string, runId: string) => void) | null = null;
  for (let i = 1; i <= earlier; i++) {
    const text = `question ${i}`;
    messages.push({ id: `u${i}`, role: "user", content: text, timestamp: at / 1000 });
    runs.push({ id: `r${i}`, state: "completed", userText: text, startedAt: at + 200 });
    if (i % 10 === 0) {
      messages.push({ id: `a${i}`, role: "assistant", content: "", tool_calls: [call(`c${i}`, "browser_navigate", { url: `https://shop.example/${i}` })], timestamp: at / 1000 + 1 });
      messages.push({ id: `t${i}`, role: "tool", tool_call_id: `c${i}`, content: "{}", timestamp: at / 1000 + 2 });
    }
    messages.push({ id: `b${i}`, role: "assistant", content: `answer ${i}`, timestamp: at / 1000 + 3 });
    at += 60_000;
  }
  const client = {
    history: vi.fn(async () => ({ messages: messages.slice(-PAGE), runs: [...runs], changes: [], more: messages.length > PAGE })),
    messagesPage: vi.fn(async () => ({ rows: messages.slice(-PAGE), more: messages.length > PAGE })),
    sessionApprovals: vi.fn(async () => []),
    sessionState: vi.fn(async () => ({ activeRunId: null, runState: "idle" })),
    sessionChanges: vi.fn(async () => []),
    attach: vi.fn(async () => {}),
    chat: vi.fn(async (_id: string, text: string, onEvent: (e: StreamEvent) => void, _s: AbortSignal, _f: string[], _m: unknown, opts: { onAccepted(): void }) => {
      opts.onAccepted();
      const n = runs.length + 1;
      const runId = `r${n}`;
      const start = at + 200;
      let seq = 0;
      const emit = (event: string, data: Record<string, unknown>) => onEvent(ev(event, { run_id: runId, seq: ++seq, ...data }));
      messages.push({ id: `u${n}`, role: "user", content: text, timestamp: at / 1000 });
      runs.push({ id: runId, state: "running", userText: text, startedAt: start });
      emit("run.started", { user_message: text, ts: start });
      const browse = (k: number) => {
        const id = `c${n}-${k}`;
        emit("tool.started", { tool_name: "browser_navigate", tool_call_id: id, args: { url: `https://shop.example/${n}/${k}` } });
        emit("tool.completed", { tool_name: "browser_navigate", tool_call_id: id, result: "{}" });
        messages.push({ id: `a${n}-${k}`, role: "assistant", content: "", tool_calls: [call(id, "browser_navigate", { url: `https://shop.example/${n}/${k}` })], timestamp: at / 1000 + k });
        messages.push({ id: `t${n}-${k}`, role: "tool", tool_call_id: id, content: "{}", timestamp: at / 1000 + k });
      };
      browse(1);
      if (steerWith) {
        const steer = "also look at the sale";
        messages.push({ id: `s${n}`, role: "user", content: steer, display_kind: "steer", timestamp: at / 1000 + 2 });
        steerWith(steer, runId);
      }
      browse(3);
      emit("assistant.delta", { delta: "Done." });
      messages.push({ id: `b${n}`, role: "assistant", content: "Done.", timestamp: at / 1000 + 4 });
      emit("run.completed", {});
      runs[n - 1] = { ...runs[n - 1], state: "completed" };
      at += 60_000;
    }),
  };
  return {
    client: client as unknown as ChatClient,
    messages,
    /** The next send gets a steer from another device after its first step. */
    steerNextWith(c: ChatController) {
      steerWith = (text, runId) => {
        c.steered({ sessionId: "s1", text, runId });
        steerWith = null;
      };
    },
  };
}

const frames = { request: (fn: () => void) => setTimeout(fn, 0), cancel: (h: unknown) => clearTimeout(h as ReturnType<typeof setTimeout>) };
const settle = async () => {
  for (let i = 0; i < 5; i++) await new Promise((ok) => setTimeout(ok, 0));
};

async function opened(svc: ReturnType<typeof service>) {
  const c = new ChatController({ client: svc.client, timers: new ManualClock(T0), storage: null, frames });
  c.connect({ toast: () => {}, say: (key: string) => key } as Partial<ChatView> as ChatView);
  await c.open("s1");
  await settle();
  return c;
}

/** Each listed browser turn as "Turn <n>: <first address>", and the Activity section's turn numbers. */
function panel(c: ChatController) {
  const { rows, runs } = c.snapshot();
  return {
    browser: turnFrames(rows, runs).map((t) => `Turn ${t.index}: ${t.frames[0]?.url ?? ""}`),
    activity: activitySteps(rows, runs).map((t) => t.index),
  };
}

describe("turn numbers in the side panel", () => {
  it("are the service's, the same live and after reopening, past the first page and across a steer", async () => {
    const svc = service(120);
    expect(svc.messages.length).toBeGreaterThan(PAGE);
    const live = await opened(svc);
    svc.steerNextWith(live);
    await live.send("open the shop");
    await settle();
    await live.send("and the cart");
    await settle();
    const shown = panel(live);
    // The steer splits turn 121's answer in two; turn 122's steps are one answer.
    expect(shown.browser.slice(-5)).toEqual([
      "Turn 110: https://shop.example/110",
      "Turn 120: https://shop.example/120",
      "Turn 121: https://shop.example/121/1",
      "Turn 121: https://shop.example/121/3",
      "Turn 122: https://shop.example/122/1",
    ]);
    // The answer before the steer and the one after it are one turn in Activity.
    expect(shown.activity.slice(-3)).toEqual([120, 121, 122]);

    const reopened = panel(await opened(svc));
    const first = reopened.browser[0]!;
    expect(shown.browser.slice(shown.browser.indexOf(first))).toEqual(reopened.browser);
    expect(shown.activity.slice(shown.activity.indexOf(reopened.activity[0]!))).toEqual(reopened.activity);
  });

  it("count on from the last known run where a row has none", () => {
    const row = (id: string, role: "user" | "assistant", runId?: string) => ({
      id,
      role,
      content: id,
      status: "done" as const,
      ...(runId ? { runId } : {}),
      tools: role === "user" ? [] : [{ id: `c-${id}`, name: "browser_navigate", args: { url: `https://x.example/${id}` }, preview: null, status: "done" as const, startedAt: 0, endedAt: 1, textOffset: 0 }],
    });
    const rows = [row("u1", "user"), row("a1", "assistant", "r7"), row("u2", "user"), row("a2", "assistant"), row("u3", "user"), row("a3", "assistant", "gone")];
    expect(turnFrames(rows, ["r5", "r6", "r7"]).map((t) => t.index)).toEqual([3, 4, 5]);
    // Without the chat's runs the rows are counted, as for a chat the service keeps no runs of.
    expect(turnFrames(rows).map((t) => t.index)).toEqual([1, 2, 3]);
  });
});
