// The local agent's runs: each plays the paths its message asks for, writes every event to the
// session's numbered log (so a reload can follow it) and to the chat streams listening, keeps
// the chat's history, waits for approvals, and ends completed, failed or cancelled.

import type { ServerResponse } from "node:http";
import { id, type State } from "../state";
import { answerTimersFor } from "../timer/index";
import { hubFor, isStoredMessage, type ApprovalRecord, type LiveHub, type LiveSession, type RunRecord, type StoredMessage } from "../live/hub";
import { cut, sseText, writable } from "../live/sse";
import { storeSamples } from "../files/routes";
import { auditFor } from "../audit/index";
import { PATH_PLAYS, RunFailure, echoText, pathsOf, pieces, type PathName, type ToolOutcome, type ToolStep, type Turn } from "./paths";

export interface AgentSettings {
  /** Pause before each delta (0: as fast as the stream takes them). */
  paceMs: number;
  /** Pause between the words of a slow answer. */
  slowMs: number;
  /** How often an open chat stream gets a comment line while nothing else is sent. */
  keepAliveMs: number;
  /** How long an approval request waits before it expires (and counts as declined). */
  approvalTimeoutMs: number;
}

export const DEFAULT_AGENT_SETTINGS: AgentSettings = { paceMs: 0, slowMs: 250, keepAliveMs: 15_000, approvalTimeoutMs: 600_000 };

/** A chat stream taking a run's events. */
export interface Listener {
  res: ServerResponse;
  /** How many events it gets before `then` (default: all). */
  shown?: number;
  /** After `shown` events: "stall" halts the run with the stream open and silent; "abrupt" cuts the connection. */
  then?: "end" | "stall" | "abrupt";
}

/** An approval request a scripted run makes and waits on, as the "approval" path does. */
export interface ScriptAsk {
  /** The request's id (made up when not given), so a test can write it elsewhere in the run. */
  request_id?: string;
  command?: string;
  description?: string;
}

/** One step of a scripted run: an event with its data, or an approval request it waits on. */
export type ScriptStep = { event: string; data?: unknown } | { ask: ScriptAsk };

/** What a scripted run plays instead of the paths a message chooses. */
export interface Script {
  /**
   * Written in order after "run.started". An object's data gets the run id (unless it names one);
   * any other data (a list, a number, null, a text) is written as it is, a text as raw data lines.
   */
  steps: ScriptStep[];
  /** Stored as this run's part of the chat's history, as they are, in place of what it would store. */
  history: unknown[];
}

export interface StartOptions {
  session: LiveSession;
  userId: string;
  message: string;
  /** The sent message's idempotency key. */
  key?: string | null;
  /** The paths to play instead of those the message's words choose. */
  paths?: PathName[];
  /** The code of an ordered failure (default "agent_error"). */
  failCode?: string;
  listener?: Listener;
  /** Pause after each event. */
  gapMs?: number;
  /** The message of a stopped turn this run continues (`message` is then the resume note). */
  resumeOf?: string;
  /** The files sent with the message, kept with it in the history as its attachments block. */
  files?: { id: string; name: string }[];
  /** Told once the run has ended, however it ended. */
  onEnd?: (run: Run) => void;
  /** Events to play instead of paths. */
  script?: Script;
}

/** The block the history keeps under a message for the files sent with it. */
export function attachmentsBlock(files: readonly { id: string; name: string }[]): string {
  if (files.length === 0) return "";
  return `\n\n<attachments>\n${files.map((f) => `- ${f.name} | uploads/${f.name} | ambrel-file:${f.id}`).join("\n")}\n</attachments>`;
}

export type RunState = "running" | "waiting_for_approval" | "completed" | "failed" | "cancelled";

/** Thrown inside a run that was stopped. */
class Stopped extends Error {}

const seconds = (ms: number) => ms / 1000;
export const ORIGIN = { kind: "cloud", deviceId: null, name: "Quarn cloud", os: null };

interface Pending {
  card: Record<string, unknown>;
  record: ApprovalRecord;
  answer(choice: string): void;
}

interface OpenListener extends Required<Listener> {
  written: number;
}

export class Run {
  readonly id = "run_" + id("").slice(0, 12);
  readonly record: RunRecord;
  state: RunState = "running";
  pending: Pending | null = null;
  readonly steers: string[] = [];
  private readonly listeners = new Set<OpenListener>();
  private readonly abort = new AbortController();
  private readonly stopped: Promise<never>;
  private frozen = false;
  /** The service is closing: the run ends without further events. */
  private halted = false;
  private text = "";
  private unsaid = "";
  private readonly keepAlive: NodeJS.Timeout;

  constructor(
    private readonly agent: Agent,
    readonly session: LiveSession,
    readonly userId: string,
    readonly message: string,
    readonly paths: PathName[],
    private readonly failCode: string,
    private readonly gapMs: number,
    /** The stopped turn's message, when this run continues it. */
    private readonly resumeOf: string | null = null,
    /** The message's attachments block, kept with it in the history. */
    private readonly attached = "",
    private readonly script: Script | null = null,
  ) {
    this.record = { id: this.id, state: "running", userText: message, startedAt: agent.state.now() };
    this.stopped = new Promise<never>((_, reject) => this.abort.signal.addEventListener("abort", () => reject(new Stopped())));
    this.stopped.catch(() => {});
    this.keepAlive = setInterval(() => {
      for (const l of this.listeners) if (writable(l.res)) l.res.write(": keep-alive\n\n");
    }, agent.settings.keepAliveMs);
    this.keepAlive.unref();
  }

  get live(): boolean {
    return this.state === "running" || this.state === "waiting_for_approval";
  }

  listen(listener: Listener): void {
    const l: OpenListener = { shown: Number.POSITIVE_INFINITY, then: "end", ...listener, written: 0 };
    this.listeners.add(l);
    l.res.on("close", () => this.listeners.delete(l));
  }

  stop(): void {
    this.abort.abort();
  }

  /** Ends the run quietly as the service closes; its record says it was cut short. */
  halt(): void {
    this.halted = true;
    this.abort.abort();
  }

  // ---- what paths use --------------------------------------------------------------------

  private turn(): Turn {
    return {
      message: this.resumeOf ?? this.message,
      failCode: this.failCode,
      slowMs: this.agent.settings.slowMs,
      say: (text, options) => this.say(text, options?.pieceMs),
      tool: (name, args, outcome, progress) => this.tool(name, args, outcome, progress),
      startTool: (name, args) => this.startTool(name, args),
      plan: (todos) => this.emit("plan.updated", { todos }),
      ask: (card) => this.ask(card),
      lastReason: () => this.session.approvals.filter((a) => a.card.run_id === this.id).at(-1)?.reason ?? null,
      emit: (event, data) => this.emit(event, data),
      pause: (ms) => this.pause(ms),
      where: { state: this.agent.state, sessionId: this.session.id, userId: this.userId, runId: this.id },
      files: () => {
        const user = this.agent.state.users.get(this.userId);
        return user ? storeSamples(this.agent.state, user, this.session.id) : [];
      },
      account: () => ({ state: this.agent.state, userId: this.userId }),
    };
  }

  private async say(text: string | string[], pieceMs?: number): Promise<void> {
    for (const piece of typeof text === "string" ? pieces(text) : text) {
      const steer = this.steers.shift();
      if (steer !== undefined) await this.readSteer(steer);
      await this.pause(pieceMs ?? this.agent.settings.paceMs);
      await this.delta(piece);
    }
  }

  /**
   * A steer read mid-answer joins the history as the user's message, between the answer's parts,
   * marked as a steer: it went into this run and started no turn of its own.
   */
  private async readSteer(steer: string): Promise<void> {
    if (this.unsaid !== "") this.store({ role: "assistant", content: this.unsaid });
    this.unsaid = "";
    this.store({ role: "user", content: steer, display_kind: "steer" });
    await this.delta(`You added: “${steer}”. Noted.\n\n`);
  }

  private async delta(piece: string): Promise<void> {
    await this.emit("assistant.delta", { delta: piece });
    this.text += piece;
    this.unsaid += piece;
  }

  private async tool(name: string, args: Record<string, unknown>, outcome: ToolOutcome, progress?: string): Promise<void> {
    const step = await this.startTool(name, args);
    await this.pause(this.agent.settings.paceMs * 10);
    if (progress) await this.emit("tool.progress", { tool_call_id: step.callId, tool_name: name, percent: 50, message: progress });
    await this.pause(this.agent.settings.paceMs * 10);
    await step.finish(outcome);
  }

  /** A step started now and finished later, kept in the chat's history as a tool call and its result. */
  private async startTool(name: string, args: Record<string, unknown>): Promise<ToolStep> {
    const callId = "call_" + id("").slice(0, 10);
    await this.emit("tool.started", { tool_call_id: callId, tool_name: name, args });
    this.store({ role: "assistant", content: this.unsaid, tool_calls: [{ id: callId, type: "function", function: { name, arguments: JSON.stringify(args) } }] });
    this.unsaid = "";
    const finish = async (outcome: ToolOutcome) => {
      // A text result goes as it is (wrapped output, say); anything else as its JSON.
      const result = typeof outcome.result === "string" ? outcome.result : JSON.stringify(outcome.result ?? { ok: false, error: outcome.error });
      if (outcome.error === undefined) await this.emit("tool.completed", { tool_call_id: callId, tool_name: name, result });
      else await this.emit("tool.failed", { tool_call_id: callId, tool_name: name, error: outcome.error, result });
      this.store({ role: "tool", tool_call_id: callId, content: result });
    };
    return { callId, finish };
  }

  private async ask(card: { command: string; description: string; requestId?: string; extra?: Record<string, unknown> }): Promise<string> {
    const requestId = card.requestId ?? "req_" + id("").slice(0, 10);
    const request = {
      ...card.extra,
      request_id: requestId,
      command: card.command,
      description: card.description,
      choices: ["once", "session", "always", "deny"],
      execution_generation: 1,
    };
    const record: ApprovalRecord = { card: { run_id: this.id, ...request }, at: seconds(this.agent.state.now()), expired: false, answer: null };
    this.session.approvals.push(record);
    let answer!: (choice: string) => void;
    const answered = new Promise<string>((resolve) => (answer = resolve));
    this.pending = { card: record.card, record, answer };
    this.state = "waiting_for_approval";
    await this.emit("approval.request", request);
    this.agent.announce(this);
    const timer = setTimeout(() => answer("expired"), this.agent.settings.approvalTimeoutMs);
    timer.unref();
    // The chat's answer timer answers "once" for the user when it runs out.
    const dropCountdown = answerTimersFor(this.agent.state).start(this.session.id, requestId, () => answer("timer"));
    let choice: string;
    try {
      choice = await Promise.race([answered, this.stopped]);
    } finally {
      dropCountdown();
      clearTimeout(timer);
      this.pending = null;
      this.state = "running";
      // A request left open by a stop can no longer be answered.
      if (this.abort.signal.aborted) record.expired = true;
    }
    if (choice === "expired") {
      record.expired = true;
      await this.emit("approval.expired", { request_id: requestId });
      return "deny";
    }
    const afterS = Math.round(seconds(this.agent.state.now()) - record.at);
    if (choice === "timer") {
      record.answer = { choice: "once", via: "timer", afterS };
      await this.emit("approval.responded", { request_id: requestId, choice: "once", via: "timer", after_s: afterS });
      this.agent.announce(this);
      return "once";
    }
    record.answer = { choice, via: null, afterS };
    await this.emit("approval.responded", { request_id: requestId, choice });
    this.agent.announce(this);
    return choice;
  }

  // ---- events and history ----------------------------------------------------------------

  /** Waits while the run is halted by a stalled stream; throws once the run was stopped. */
  private async checkpoint(): Promise<void> {
    if (this.abort.signal.aborted) throw new Stopped();
    if (this.frozen) await this.stopped;
  }

  private async pause(ms: number): Promise<void> {
    await this.checkpoint();
    if (ms <= 0) return;
    let timer: NodeJS.Timeout | undefined;
    try {
      await Promise.race([new Promise((resolve) => (timer = setTimeout(resolve, ms))), this.stopped]);
    } finally {
      clearTimeout(timer);
    }
  }

  private async emit(event: string, data: unknown): Promise<void> {
    await this.checkpoint();
    this.write(event, data);
    await this.pause(this.gapMs);
  }

  /** Whether the chat still exists (it may be deleted while the run ends). */
  get kept(): boolean {
    return this.agent.hub.sessions.get(this.session.id) === this.session;
  }

  /** Logs the event and hands it to the listening streams. */
  private write(event: string, data: unknown): void {
    const payload = isStoredMessage(data) ? { run_id: this.id, ...data } : data;
    const frame = sseText({ event, data: this.kept ? this.agent.hub.append(this.session.id, event, payload).data : payload });
    for (const l of [...this.listeners]) {
      if (!writable(l.res)) {
        this.listeners.delete(l);
        continue;
      }
      l.res.write(frame);
      if (++l.written < l.shown) continue;
      this.listeners.delete(l);
      if (l.then === "abrupt") cut(l.res);
      else if (l.then === "stall") this.frozen = true;
      else l.res.end();
    }
  }

  private store(message: Omit<StoredMessage, "id" | "timestamp">): void {
    this.session.messages.push({ id: "msg_" + id("").slice(0, 12), timestamp: seconds(this.agent.state.now()), ...message } as StoredMessage);
  }

  async drive(): Promise<void> {
    this.store({ role: "user", content: this.message + this.attached });
    try {
      await this.emit("run.started", { user_message: this.message + this.attached, ts: this.record.startedAt });
      if (this.script) await this.play(this.script.steps);
      else {
        if (this.resumeOf !== null) await this.say("Picking up where I left off. ");
        if (this.paths.length === 0) await this.say(echoText(this.resumeOf ?? this.message));
        for (const path of this.paths) await PATH_PLAYS[path](this.turn());
      }
      this.end("completed");
      this.write("run.completed", { final_response: this.text });
    } catch (err) {
      if (err instanceof Stopped) {
        if (this.halted) return this.end("failed", "instance_restarted", "The local service stopped during this answer.");
        this.end("cancelled");
        this.write("run.cancelled", {});
      } else {
        const failure = err instanceof RunFailure ? err : new RunFailure("agent_error", err instanceof Error ? err.message : String(err));
        this.end("failed", failure.code, failure.message);
        this.write("error", { code: failure.code, error: failure.message, resumable: false });
      }
    } finally {
      clearInterval(this.keepAlive);
      for (const l of this.listeners) if (writable(l.res)) l.res.end();
      this.listeners.clear();
      this.agent.finished(this);
    }
  }

  private async play(steps: ScriptStep[]): Promise<void> {
    for (const step of steps) {
      await this.pause(this.agent.settings.paceMs);
      if ("ask" in step) await this.ask({ command: step.ask.command ?? "echo scripted", description: step.ask.description ?? "Run a scripted command", requestId: step.ask.request_id });
      else await this.emit(step.event, step.data ?? {});
    }
  }

  private end(state: "completed" | "failed" | "cancelled", code?: string, error?: string): void {
    this.state = state;
    if (this.script) this.session.messages.push(...this.script.history);
    else if (this.unsaid !== "" || state === "completed") this.store({ role: "assistant", content: this.unsaid, ...(state === "completed" ? { finish_reason: "stop" } : {}) });
    this.unsaid = "";
    Object.assign(this.record, { state, endedAt: this.agent.state.now() }, code ? { code, error } : {});
  }
}

export class Agent {
  readonly settings: AgentSettings = { ...DEFAULT_AGENT_SETTINGS };
  /** Runs going on, by id. */
  readonly runs = new Map<string, Run>();
  private readonly endWatchers = new Map<Run, (run: Run) => void>();

  constructor(
    readonly state: State,
    readonly hub: LiveHub,
  ) {}

  /** Starts a run in the session; the message's words choose what it plays unless `paths` is given. */
  start(options: StartOptions): Run {
    const s = options.session;
    // A continued turn plays what its message asked for, without the slow part and the failure.
    const paths = options.paths ?? (options.resumeOf !== undefined ? pathsOf(options.resumeOf).filter((p) => p !== "slow" && p !== "fail") : pathsOf(options.message));
    const run = new Run(this, s, options.userId, options.message, paths, options.failCode ?? "agent_error", options.gapMs ?? 0, options.resumeOf ?? null, attachmentsBlock(options.files ?? []), options.script ?? null);
    this.runs.set(run.id, run);
    if (options.onEnd) this.endWatchers.set(run, options.onEnd);
    if (options.key) s.keys.set(options.key, run.id);
    s.runs.push(run.record);
    s.title ??= [...options.message.replace(/\s+/g, " ").trim()].slice(0, 60).join("") || null;
    s.lastActive = this.state.now();
    // The account's log names the chat, not what was asked in it.
    auditFor(this.state).record(options.userId, "agent.answered_in_a_chat", { actor: "agent", target: s.title, meta: { sessionId: s.id, runId: run.id } });
    this.hub.setRun(s.id, run.id);
    if (options.listener) run.listen(options.listener);
    this.announce(run);
    void run.drive();
    return run;
  }

  /** Where a run id leads: the run going on, or the record of one that ended, with its chat. */
  find(runId: string): { run: Run | null; record: RunRecord; session: LiveSession } | null {
    const run = this.runs.get(runId);
    if (run) return { run, record: run.record, session: run.session };
    for (const s of this.hub.sessions.values()) {
      const record = s.runs.find((r) => r.id === runId);
      if (record) return { run: null, record, session: s };
    }
    return null;
  }

  /** "running", "waiting_for_approval" or "idle". */
  runStateOf(s: LiveSession): "running" | "waiting_for_approval" | "idle" {
    const run = s.activeRunId ? this.runs.get(s.activeRunId) : undefined;
    if (run) return run.state === "waiting_for_approval" ? "waiting_for_approval" : "running";
    return s.activeRunId ? "running" : "idle";
  }

  /** The approval requests of the session's run that wait for an answer, as the stream sent them. */
  pendingApprovals(s: LiveSession): Record<string, unknown>[] {
    const run = s.activeRunId ? this.runs.get(s.activeRunId) : undefined;
    return run?.pending ? [run.pending.card] : [];
  }

  /** Tells the owner's sockets how the chat's run stands. */
  announce(run: Run): void {
    const s = run.session;
    if (!run.kept) return;
    const runState = run.live ? (run.state === "waiting_for_approval" ? "waiting_for_approval" : "running") : run.state;
    this.hub.sockets.publishTo(run.userId, "session.activity", {
      sessionId: s.id,
      runId: run.id,
      runState,
      lastSeq: this.hub.lastSeq(s),
      title: s.title,
      origin: ORIGIN,
      lastActive: seconds(s.lastActive),
      devices: [],
    });
    this.state.changed();
  }

  /** Internal: a run ended. */
  finished(run: Run): void {
    this.runs.delete(run.id);
    const s = run.session;
    if (run.kept && s.activeRunId === run.id) this.hub.setRun(s.id, null);
    s.lastActive = this.state.now();
    this.announce(run);
    const watcher = this.endWatchers.get(run);
    this.endWatchers.delete(run);
    watcher?.(run);
  }

  /** Ends every run as the service closes. */
  close(): void {
    for (const run of this.runs.values()) run.halt();
  }
}

const agents = new WeakMap<State, Agent>();

/** The agent of the service that owns this state. */
export function agentFor(state: State): Agent {
  let agent = agents.get(state);
  if (!agent) agents.set(state, (agent = new Agent(state, hubFor(state))));
  return agent;
}
