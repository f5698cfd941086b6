// The `swarm` sub-object: multi-agent runs on the cloud instance.

import type { ClientCore, RequestOptions } from "../core";
import { unwatchLease, watchLease, watchLoop, type WatchLoopOptions } from "../../live/leases";
import { answered, listOf, query, seg, send, type Json } from "./shared";
import type { SwarmSnapshot } from "../../schemas/swarm";
import { normaliseTranscript, type TranscriptPage } from "../../schemas/swarm-transcript";
import { isPlainObject } from "../../guards";

const W = "/u/ambrel-cloud/swarm";
const REASON_MAX = 2_000;

export interface SwarmRequestOptions {
  noWake?: boolean;
  signal?: AbortSignal | null;
}

export interface RunSnapshot extends SwarmSnapshot {
  members: unknown[];
  board: unknown[];
  messages: unknown[];
}

/** Parts of a full snapshot that only some answers carry; passed on when present. */
const EXTRAS = ["notices", "approvals", "screens", "stale"] as const;

export interface SwarmAsk {
  request_id: string;
  session_id: string | null;
  path: unknown[];
  [key: string]: unknown;
}

const pass = (options: SwarmRequestOptions = {}): RequestOptions => {
  const out: RequestOptions = {};
  if (options.noWake) out.noWake = true;
  if (options.signal) out.signal = options.signal;
  return out;
};

/** The instance is asleep: reads wait for it to wake instead of waking it. */
export const isAsleep = (err: unknown) => answered(err, 503, 409) && (err as { code?: string }).code === "asleep";

export function swarmOf(client: ClientCore) {
  const post = (path: string, body: unknown = {}) => send(client, "POST", "edge", `${W}${path}`, body);
  const swarm = {
    async runs(sessionId: string, options?: SwarmRequestOptions): Promise<unknown[]> {
      try {
        return listOf(await client.request("edge", `${W}/runs${query({ session: sessionId })}`, pass(options)), "runs");
      } catch (err) {
        if (answered(err, 404)) return [];
        throw err;
      }
    },
    async run(runId: string, options?: SwarmRequestOptions): Promise<RunSnapshot> {
      const answer = await client.request<Json>("edge", `${W}/runs/${seg(runId)}`, pass(options));
      const snapshot: RunSnapshot = {
        run: answer?.run,
        members: listOf(answer, "members"),
        board: listOf(answer, "board"),
        messages: listOf(answer, "messages"),
      };
      for (const key of EXTRAS) if (answer?.[key] !== undefined && answer[key] !== null) Object.assign(snapshot, { [key]: answer[key] });
      return snapshot;
    },
    async snapshots(sessionId: string, options?: SwarmRequestOptions): Promise<RunSnapshot[]> {
      const runs = await swarm.runs(sessionId, options);
      return Promise.all(
        runs.map(async (listed) => {
          const id = isPlainObject(listed) ? (listed.id ?? listed.run_id) : undefined;
          try {
            if (typeof id !== "string") throw new Error("A listed run without an id.");
            return await swarm.run(id, options);
          } catch {
            return { run: listed, members: [], board: [], messages: [] };
          }
        }),
      );
    },
    async asks(options: SwarmRequestOptions = {}): Promise<{ asks: SwarmAsk[]; asleep?: true }> {
      let answer: unknown;
      try {
        answer = await client.request("edge", `${W}/asks`, { ...pass(options), noWake: true });
      } catch (err) {
        // A sleeping instance is left asleep: nothing is waiting on it.
        if (isAsleep(err)) return { asks: [], asleep: true };
        if (answered(err, 404)) return { asks: [] };
        throw err;
      }
      const seen = new Set<string>();
      const asks: SwarmAsk[] = [];
      for (const a of Array.isArray(answer) ? answer : listOf(answer, "asks")) {
        if (!isPlainObject(a) || typeof a.request_id !== "string" || a.request_id === "" || seen.has(a.request_id)) continue;
        const sessionId = typeof a.session_id === "string" && a.session_id !== "" ? a.session_id : null;
        seen.add(a.request_id);
        asks.push({ ...a, request_id: a.request_id, session_id: sessionId, path: Array.isArray(a.path) ? a.path : [] });
      }
      return { asks };
    },
    stopRun: (runId: string) => post(`/runs/${seg(runId)}/stop`),
    stopMember: (runId: string, memberId: string) => post(`/runs/${seg(runId)}/members/${seg(memberId)}/stop`),
    steer: (runId: string, memberId: string, text: string) => post(`/runs/${seg(runId)}/members/${seg(memberId)}/steer`, { text }),
    answer: (runId: string, messageId: string, text: string) => post(`/runs/${seg(runId)}/answer`, { message_id: messageId, text }),
    send: (runId: string, to: string, text: string) => post(`/runs/${seg(runId)}/messages`, { to, text }),
    approve(runId: string, requestId: string, choice: string, reason?: string | null) {
      const body: Json = { request_id: requestId, choice };
      if (reason) body.reason = [...reason].slice(0, REASON_MAX).join("");
      return post(`/runs/${seg(runId)}/approvals`, body);
    },
    resume: (runId: string) => post(`/runs/${seg(runId)}/resume`),
    setBudget: (runId: string, usd: number) => send(client, "PATCH", "edge", `${W}/runs/${seg(runId)}`, { budget_usd: usd }),
    watchSession: (sessionId: string) => post(`/sessions/${seg(sessionId)}/watch`),
    unwatchSession: (sessionId: string) => send(client, "DELETE", "edge", `${W}/sessions/${seg(sessionId)}/watch`),
    async transcript(runId: string, memberId: string, options: SwarmRequestOptions & { after?: string | null } = {}): Promise<TranscriptPage> {
      const after = typeof options.after === "string" && options.after !== "" ? options.after : null;
      return normaliseTranscript(await client.request("edge", `${W}/members/${seg(memberId)}/transcript${query({ run: runId, after })}`, pass(options)));
    },
    watch: (runId: string, memberId: string, watchId?: string | null) => watchLease(client, runId, memberId, watchId),
    unwatch: (runId: string, memberId: string, watchId?: string | null) => unwatchLease(client, runId, memberId, watchId),
    watchLoop: (runId: string, memberId: string, options?: WatchLoopOptions) => watchLoop(client, runId, memberId, options),
  };
  return swarm;
}

export type SwarmApi = ReturnType<typeof swarmOf>;
