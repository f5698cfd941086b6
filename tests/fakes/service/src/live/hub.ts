// The live side of the service: sessions with their numbered event logs, the chat and session
// streams' scripted behaviour, watch leases, and the "/v1/connect" sockets.

import type { ServerResponse } from "node:http";
import { id, type State } from "../state";
import { SocketHub } from "./socket";
import { cut, sseText, writable, type SseFrame } from "./sse";
import type { Script } from "../agent/runner";

export interface LiveEvent {
  seq: number;
  event: string;
  /** An object (with its `seq`), or what a scripted run wrote as it is. */
  data: unknown;
}

export interface LiveSession {
  id: string;
  /** The owner; null: any signed-in user. */
  userId: string | null;
  events: LiveEvent[];
  /** The last number used before the log was emptied (the service restarted). */
  baseSeq: number;
  activeRunId: string | null;
  runStartSeq: number | null;
  /** Idempotency keys of sent messages → the run each started. */
  keys: Map<string, string>;
  followers: Set<ServerResponse>;
  /** What the chat list and the history show. */
  title: string | null;
  createdAt: number;
  lastActive: number;
  pinned: boolean;
  archived: boolean;
  /** The stored history: user, assistant and tool messages, and the records a scripted run stored as they are. */
  messages: unknown[];
  /** The runs of the chat, oldest first. */
  runs: RunRecord[];
  /** Approval requests of the chat's runs with their answers. */
  approvals: ApprovalRecord[];
}

export type StoredMessage = Record<string, unknown> & { id: string; role: "user" | "assistant" | "tool"; timestamp: number };

/** A stored record that is a message at all (a scripted run may store anything). */
export const isStoredMessage = (m: unknown): m is StoredMessage => typeof m === "object" && m !== null && !Array.isArray(m);

export interface RunRecord {
  id: string;
  state: "running" | "completed" | "failed" | "cancelled";
  userText: string;
  /** Milliseconds. */
  startedAt: number;
  endedAt?: number;
  error?: string;
  code?: string;
}

export interface ApprovalRecord {
  card: Record<string, unknown>;
  /** Seconds. */
  at: number;
  expired: boolean;
  answer: { choice: string; via: string | null; afterS: number | null } | null;
  /** What the user wrote with a refusal (a coding agent reads it as what to do instead). */
  reason?: string;
}

/** How the next chat stream answers. */
export interface ChatPlan {
  /** Raw pieces written as they are, instead of a run (they may split a line or a character anywhere). */
  chunks?: (string | Buffer)[];
  /** What follows the written part: "end" (default), "stall" (open and silent) or "abrupt" (connection cut). */
  then?: "end" | "stall" | "abrupt";
  /** With a run: how many of its events are written before "stall" (default 1) or "abrupt" (default 2). */
  upTo?: number;
  /** Pause between written pieces. */
  gapMs?: number;
  /** Accepts (answers the headers) only after this many milliseconds. */
  acceptAfterMs?: number;
  /** In-process: accepts only once this settles. */
  hold?: Promise<unknown>;
  /** The run plays this script instead of what the message asks for. */
  script?: Script;
}

/** How the next session stream answers. */
export interface FollowPlan {
  /** Written as given (ids too, so repeats and reorders are possible), instead of the log. */
  frames?: SseFrame[];
  /** Replays the log but cuts the connection after this many events. */
  dropAfter?: number;
  /** After `frames`: "live" (default: follow the log), "end", "stall", "abrupt" or "interrupted". */
  then?: "live" | "end" | "stall" | "abrupt" | "interrupted";
}

export interface ChatRecord {
  sessionId: string;
  body: Record<string, unknown>;
  accept: string | null;
  idempotencyKey: string | null;
}

export interface FollowRecord {
  sessionId: string;
  after: string | null;
  lastEventId: string | null;
}

export interface Lease {
  watchId: string;
  userId: string;
  runId: string;
  memberId: string;
  renewals: number;
}

export interface LeaseRecord {
  method: string;
  runId: string;
  memberId: string;
  watchId: string | null;
  noWake: boolean;
}

export class LiveHub {
  readonly sessions = new Map<string, LiveSession>();
  readonly sockets: SocketHub;
  readonly chats: ChatRecord[] = [];
  readonly follows: FollowRecord[] = [];
  readonly leases = new Map<string, Lease>();
  readonly leaseLog: LeaseRecord[] = [];
  leaseTtlSec = 20;
  /** How often a live session stream gets a comment line. */
  keepAliveMs = 15_000;
  private chatPlans: ChatPlan[] = [];
  private followPlans: FollowPlan[] = [];

  constructor(readonly state: State) {
    this.sockets = new SocketHub(state);
  }

  // ---- sessions -------------------------------------------------------------------------

  session(sessionId: string, userId: string | null = null): LiveSession {
    let s = this.sessions.get(sessionId);
    if (!s) {
      const now = this.state.now();
      s = {
        id: sessionId,
        userId,
        events: [],
        baseSeq: 0,
        activeRunId: null,
        runStartSeq: null,
        keys: new Map(),
        followers: new Set(),
        title: null,
        createdAt: now,
        lastActive: now,
        pinned: false,
        archived: false,
        messages: [],
        runs: [],
        approvals: [],
      };
      this.sessions.set(sessionId, s);
    }
    return s;
  }

  /** A session as a test sets it up; owned by the user with this address when given. */
  seed(sessionId: string, options: { email?: string; events?: { event: string; data?: Record<string, unknown> }[]; activeRunId?: string | null } = {}): LiveSession {
    const userId = options.email ? (this.state.userByEmail(options.email)?.id ?? null) : null;
    const s = this.session(sessionId, userId);
    for (const e of options.events ?? []) this.append(sessionId, e.event, e.data ?? {});
    if (options.activeRunId !== undefined) this.setRun(sessionId, options.activeRunId);
    return s;
  }

  lastSeq(s: LiveSession): number {
    return s.events.at(-1)?.seq ?? s.baseSeq;
  }

  /** Adds an event to the session's log and hands it to its followers; data that is no object is kept as it is. */
  append(sessionId: string, event: string, data: unknown): LiveEvent {
    const s = this.session(sessionId);
    const seq = this.lastSeq(s) + 1;
    const e: LiveEvent = { seq, event, data: isStoredMessage(data) ? { ...data, seq } : data };
    s.events.push(e);
    for (const res of s.followers) if (writable(res)) res.write(sseText({ id: e.seq, event: e.event, data: e.data }));
    return e;
  }

  setRun(sessionId: string, runId: string | null): void {
    const s = this.session(sessionId);
    s.activeRunId = runId;
    s.runStartSeq = runId ? this.lastSeq(s) + 1 : null;
  }

  /** Tells the session's followers to reconnect. */
  interrupt(sessionId: string): void {
    const s = this.sessions.get(sessionId);
    for (const res of s?.followers ?? []) {
      if (writable(res)) res.end(sseText({ event: "stream.interrupted", data: {} }));
    }
    s?.followers.clear();
  }

  /** Cuts the session's followers off without a word. */
  drop(sessionId: string): void {
    const s = this.sessions.get(sessionId);
    for (const res of s?.followers ?? []) cut(res);
    s?.followers.clear();
  }

  newRunId(): string {
    return "run_" + id("").slice(0, 12);
  }

  // ---- plans ----------------------------------------------------------------------------

  planChat(plan: ChatPlan): void {
    this.chatPlans.push(plan);
  }

  /** The next chat waits until the answered release is called. */
  holdChat(plan: Omit<ChatPlan, "hold"> = {}): () => void {
    let release!: () => void;
    const hold = new Promise<void>((resolve) => (release = resolve));
    this.planChat({ ...plan, hold });
    return release;
  }

  takeChatPlan(): ChatPlan {
    return this.chatPlans.shift() ?? {};
  }

  planFollow(plan: FollowPlan): void {
    this.followPlans.push(plan);
  }

  takeFollowPlan(): FollowPlan {
    return this.followPlans.shift() ?? {};
  }

  clearPlans(): void {
    this.chatPlans = [];
    this.followPlans = [];
  }

  // ---- whole -----------------------------------------------------------------------------

  snapshot() {
    return {
      sessions: [...this.sessions.values()].map((s) => ({
        id: s.id,
        activeRunId: s.activeRunId,
        lastSeq: this.lastSeq(s),
        events: s.events,
        followers: s.followers.size,
        messages: s.messages.map((m) => (isStoredMessage(m) ? { id: m.id, role: m.role, content: m.content } : m)),
      })),
      chats: this.chats,
      follows: this.follows,
      leases: [...this.leases.values()],
      leaseLog: this.leaseLog,
      sockets: this.sockets.snapshot(),
    };
  }

  close(): void {
    for (const s of this.sessions.values()) {
      for (const res of s.followers) res.destroy();
      s.followers.clear();
    }
    this.sockets.close();
  }
}

const hubs = new WeakMap<State, LiveHub>();

/** The live side of the service that owns this state. */
export function hubFor(state: State): LiveHub {
  let hub = hubs.get(state);
  if (!hub) hubs.set(state, (hub = new LiveHub(state)));
  return hub;
}
