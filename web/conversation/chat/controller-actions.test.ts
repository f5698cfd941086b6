import { describe, expect, it, vi } from "vitest";
import { AmbrelApiError } from "../../core/client/errors";
import { ManualClock } from "../../core/live/test/clock";
import type { ApprovalCard, StreamEvent } from "../chat-model";
import { CHANGES_AGAIN_MS, ChatController, type ChatClient, type ChatView } from "./controller";

type Stored = { id: string | number; role: string; content: string; timestamp: number };

/** A chat "s1" on a small service: its stored messages, what it was asked, and a plain answer to each send. */
function service(messages: Stored[], { active = null as string | null } = {}) {
  const state = { activeRunId: active, runState: active ? "running" : "idle" };
  const calls: string[] = [];
  const client = {
    timers: new ManualClock(0),
    history: vi.fn(async () => ({ messages: [...messages], runs: [], changes: [], more: false })),
    messages: vi.fn(async () => (calls.push("messages"), [...messages])),
    messagesPage: vi.fn(async () => ({ rows: [...messages], more: false })),
    sessionApprovals: vi.fn(async () => []),
    sessionState: vi.fn(async () => state),
    request: vi.fn(async () => state),
    attach: vi.fn(async () => {}),
    rewindSession: vi.fn(async (_chat: string, id: string | number) => {
      calls.push(`rewind ${id}`);
      const at = messages.findIndex((m) => m.id === id);
      messages.splice(at);
    }),
    chat: vi.fn(async (_id: string, text: string, onEvent: (e: StreamEvent) => void, _signal: AbortSignal, _files: string[], _meta: unknown, opts: { idempotencyKey: string; onAccepted(): void }) => {
      calls.push(`chat ${text} ${opts.idempotencyKey}`);
      opts.onAccepted();
      onEvent({ type: "run.started", raw: { run_id: "r1", seq: 1 } } as StreamEvent);
      onEvent({ type: "assistant.delta", delta: "ok", raw: { run_id: "r1", seq: 2 } } as unknown as StreamEvent);
      onEvent({ type: "run.completed", raw: { run_id: "r1", seq: 3 } } as StreamEvent);
    }),
    resumeSession: vi.fn(async () => ({ ok: true })),
    branchSession: vi.fn(async (_chat: string, id: string | number) => (calls.push(`branch ${id}`), { session: { id: "s2", title: "Trip 2" }, text: "" })),
    inheritSession: vi.fn(async () => (calls.push("inherit"), {})),
    approvalState: vi.fn(async () => ({ sessionMode: "auto" })),
    sessionModel: vi.fn(async () => ({ choice: null })),
    setSessionApprovalMode: vi.fn(async (_id: string, mode: string) => (calls.push(`mode ${mode}`), {})),
    setSessionModel: vi.fn(async () => (calls.push("model"), {})),
    sessionChanges: vi.fn(async () => []),
  };
  return { client: client as unknown as ChatClient, raw: client, calls, messages };
}

const frames = { request: (fn: () => void) => setTimeout(fn, 0), cancel: (h: unknown) => clearTimeout(h as ReturnType<typeof setTimeout>) };
const settle = async () => {
  for (let i = 0; i < 5; i++) await new Promise((ok) => setTimeout(ok, 0));
};

async function opened(svc: ReturnType<typeof service>) {
  const toasts: string[] = [];
  const forks: unknown[] = [];
  const c = new ChatController({ client: svc.client, timers: svc.raw.timers, storage: null, frames });
  const view: Partial<ChatView> = { toast: (text) => void toasts.push(text), say: (key) => `<${key}>`, forked: (f) => void forks.push(f) };
  c.connect(view as ChatView);
  await c.open("s1");
  await settle();
  return { c, toasts, forks };
}

const texts = (c: ChatController) => c.snapshot().rows.map((r) => `${r.role[0]}:${r.content}`);
const TURN: Stored[] = [
  { id: "m1", role: "user", content: "plan a trip", timestamp: 1 },
  { id: "m2", role: "assistant", content: "where to?", timestamp: 2 },
  { id: "m3", role: "user", content: "Rome", timestamp: 3 },
  { id: "m4", role: "assistant", content: "nice", timestamp: 4 },
];

describe("the turn's file changes", () => {
  it("are read when a turn ends and once more 2.5 s later, for the chat still open", async () => {
    const svc = service([...TURN]);
    const { c } = await opened(svc);
    const reads = svc.raw.sessionChanges;
    reads.mockClear();
    await c.send("and Milan");
    await settle();
    expect(reads).toHaveBeenCalledTimes(1);
    await svc.raw.timers.advance(CHANGES_AGAIN_MS);
    await settle();
    expect(reads).toHaveBeenCalledTimes(2);
  });
});

describe("a run's end", () => {
  it("joins the stored rows to the shown ones: earlier pages and answered approvals stay", async () => {
    const svc = service([...TURN]);
    // The chat opens on its latest page; the page before holds the first turn.
    svc.raw.history.mockImplementation(async () => ({ messages: TURN.slice(2), runs: [], changes: [], more: true }));
    svc.raw.messagesPage.mockImplementation(async () => ({ rows: TURN.slice(0, 2), more: false }));
    const { c } = await opened(svc);
    await c.loadEarlier();
    expect(texts(c)).toEqual(["u:plan a trip", "a:where to?", "u:Rome", "a:nice"]);
    // The stored rows show more than the live ones (turns sent from elsewhere meanwhile).
    const stored = (id: number, role: string, content: string): Stored => ({ id: `m${id}`, role, content, timestamp: id });
    const after = [...TURN.slice(2), stored(5, "user", "go"), stored(6, "assistant", "ok"), stored(7, "user", "and"), stored(8, "assistant", "more"), stored(9, "user", "again"), stored(10, "assistant", "sure")];
    svc.raw.history.mockImplementation(async () => ({ messages: after, runs: [], changes: [], more: true }));
    const card = { runId: "r1", requestId: "q1", command: "echo hi", description: "", choices: ["once"], generation: 1 };
    svc.raw.sessionApprovals.mockImplementation(async () => [{ approval: card, at: 10_000_000_000_000, expired: false, answer: { choice: "once", via: null, afterS: 2 } }] as never);
    await c.send("go");
    await settle();
    expect(texts(c)).toEqual(["u:plan a trip", "a:where to?", "u:Rome", "a:nice", "u:go", "a:ok", "u:and", "a:more", "u:again", "a:sure"]);
    expect(c.snapshot().rows.flatMap((r) => r.approvals ?? []).map((a) => `${a.requestId} ${a.state}`)).toEqual(["q1 approved"]);
  });
});

describe("edit and send again", () => {
  it("rewinds to the message's stored id, drops the rows from it and sends the new text", async () => {
    const svc = service([...TURN]);
    const { c } = await opened(svc);
    await c.edit("m3", "Paris");
    await settle();
    expect(svc.calls.filter((x) => !x.startsWith("messages"))).toEqual([expect.stringMatching(/^rewind m3$/), expect.stringMatching(/^chat Paris /)]);
    expect(texts(c)).toEqual(["u:plan a trip", "a:where to?", "u:Paris", "a:ok"]);
  });

  it("a message whose id cannot be found changes nothing and says so", async () => {
    const svc = service([...TURN]);
    const { c, toasts } = await opened(svc);
    svc.messages.splice(2, 2, { id: "m9", role: "user", content: "Berlin", timestamp: 3 });
    await c.edit("m3", "Paris");
    expect(toasts).toEqual(["<cantChange>"]);
    expect(svc.raw.rewindSession).not.toHaveBeenCalled();
    expect(texts(c)).toEqual(["u:plan a trip", "a:where to?", "u:Rome", "a:nice"]);
  });

  it("a refused rewind says why and sends nothing", async () => {
    const svc = service([...TURN]);
    const { c, toasts } = await opened(svc);
    svc.raw.rewindSession.mockRejectedValueOnce(new AmbrelApiError({ status: 409, code: "helpers_running", message: "busy" }));
    await c.edit("m3", "Paris");
    expect(toasts).toEqual(["<helpersRunning>"]);
    expect(svc.raw.chat).not.toHaveBeenCalled();
  });
});

describe("Try again", () => {
  it("follows a run that is already going instead of sending", async () => {
    const svc = service([...TURN]);
    const { c } = await opened(svc);
    (svc.raw.sessionState as ReturnType<typeof vi.fn>).mockResolvedValueOnce({ activeRunId: "r9", runState: "running" });
    c.retry("m4");
    await settle();
    expect(svc.raw.chat).not.toHaveBeenCalled();
    expect(svc.raw.rewindSession).not.toHaveBeenCalled();
  });

  it("asks a turn that ran anew from its message", async () => {
    const svc = service([...TURN]);
    const { c } = await opened(svc);
    c.retry("m4");
    await settle();
    expect(svc.calls.filter((x) => !x.startsWith("messages"))).toEqual(["rewind m3", expect.stringMatching(/^chat Rome /)]);
    expect(texts(c)).toEqual(["u:plan a trip", "a:where to?", "u:Rome", "a:ok"]);
  });

  it("an unconfirmed send the service never got goes again under its key; one it answered is just shown", async () => {
    const svc = service(TURN.slice(0, 2));
    const { c } = await opened(svc);
    svc.raw.chat.mockRejectedValueOnce(new TypeError("Failed to fetch"));
    await c.send("Rome");
    await settle();
    const failed = c.snapshot().rows.at(-1)!;
    expect(failed).toMatchObject({ status: "error", unconfirmed: true });
    const key = c.snapshot().rows.at(-2)!.idemKey;
    c.retry(failed.id);
    await settle();
    const sends = () => svc.raw.chat.mock.calls.map((call) => `${call[1]} ${call[6].idempotencyKey}`);
    expect(sends()).toEqual([`Rome ${key}`, `Rome ${key}`]);
    expect(texts(c)).toEqual(["u:plan a trip", "a:where to?", "u:Rome", "a:ok"]);

    // The next lost send did reach the service and got its answer: Try again only shows it.
    svc.raw.chat.mockRejectedValueOnce(new TypeError("Failed to fetch"));
    await c.send("Milan");
    await settle();
    svc.messages.push({ id: "m7", role: "user", content: "Milan", timestamp: 7 }, { id: "m8", role: "assistant", content: "stored answer", timestamp: 8 });
    c.retry(c.snapshot().rows.at(-1)!.id);
    await settle();
    expect(sends().filter((x) => x.startsWith("Milan"))).toHaveLength(1);
    expect(texts(c).slice(-2)).toEqual(["u:Milan", "a:stored answer"]);
  });
});

describe("answering a card", () => {
  it("asks for the user's presence only when the answer has something to confirm", async () => {
    const svc = service([]);
    const confirmPresence = vi.fn(async () => false);
    const c = new ChatController({ client: svc.client, timers: svc.raw.timers, storage: null, frames });
    c.connect({ toast: () => {}, confirmPresence } as unknown as ChatView);
    const card = { request_id: "q1", state: "pending" } as unknown as ApprovalCard;
    await c.answer("row", card, "auto");
    expect(confirmPresence).not.toHaveBeenCalled();
    await c.answer("row", { ...card, autoKey: "send_email" }, "auto");
    await c.answer("row", card, "deny");
    expect(confirmPresence).toHaveBeenCalledTimes(1);
  });
});

describe("continue and fork", () => {
  it("Continue shows the row resumed and follows; a failure puts the row back and says so", async () => {
    const svc = service([...TURN]);
    const { c, toasts } = await opened(svc);
    c.continueTurn("m4");
    expect(c.snapshot().rows.at(-1)).toMatchObject({ resumed: true });
    await settle();
    expect(svc.raw.resumeSession).toHaveBeenCalledWith("s1");

    svc.raw.resumeSession.mockRejectedValueOnce(new AmbrelApiError({ status: 500, code: "internal", message: "boom" }));
    const before = c.snapshot().rows.at(-1);
    c.continueTurn(before!.id);
    await settle();
    expect(c.snapshot().rows.at(-1)).toBe(before);
    expect(toasts).toEqual(["<wentWrong>"]);
  });

  it("Fork branches through the answer's message, brings the chat's choices along and hands the new chat to the page", async () => {
    const svc = service([...TURN]);
    const { c, forks } = await opened(svc);
    c.fork("m2");
    await settle();
    expect(svc.raw.branchSession).toHaveBeenCalledWith("s1", "m1", { through: true });
    expect(svc.calls).toEqual(expect.arrayContaining(["inherit", "mode auto"]));
    expect(svc.calls).not.toContain("model");
    expect(forks).toEqual([{ id: "s2", title: "Trip 2", from: "s1" }]);
  });
});
