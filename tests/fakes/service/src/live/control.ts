// Control actions of the live side, reached as "live/<action>" on the control endpoint:
//   chat        {chunks?, encoding?: "base64", then?: "end"|"stall"|"abrupt", upTo?, gapMs?, acceptAfterMs?,
//               events?, history?}: how the next chat stream answers (raw pieces, the echo run cut
//               short, or a run scripted as the control action "agent" scripts one)
//   follow      {frames?, dropAfter?, then?: "live"|"end"|"stall"|"abrupt"|"interrupted"}: the next session stream
//   clear-plans drops the plans not used yet
//   session     {id, email?, events?: [{event, data}], activeRunId?}: sets up a session and its log
//   append      {sessionId, event, data}: logs an event and hands it to the session's followers
//   run         {sessionId, activeRunId}: the session's active run (null: none)
//   interrupt   {sessionId}: followers get "stream.interrupted";  drop {sessionId}: followers are cut off
//   lease-ttl   {ttlSec}: the lifetime answered for watch leases
//   publish     {kind, body, seq?}: an account event on every socket (seq as given, else the next number)
//   raw-frame   {text}: a text frame as it is;  instance {status}: the instance status on every socket
//   silence     {on}: nothing is sent, not even pongs;  close {code, reason?};  terminate (no close frame)
//   refuse      {times}: the next handshakes are refused before the socket opens (0: none any more)
//   state       sessions, recorded chats and follows, leases, sockets (tokens shown by length only)

import { HttpError } from "../http";
import { scriptOf } from "../agent/control";
import type { ChatPlan, FollowPlan, LiveHub } from "./hub";

const str = (v: unknown) => (typeof v === "string" ? v : undefined);
const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : undefined);

function need(v: string | undefined, name: string): string {
  if (!v) throw new HttpError(400, "invalid", `${name} is required`);
  return v;
}

/** Chunks arrive as texts, or base64 with `encoding: "base64"` (to split inside a character). */
function pieces(body: Record<string, unknown>): (string | Buffer)[] | undefined {
  if (!Array.isArray(body.chunks)) return undefined;
  const base64 = body.encoding === "base64";
  return body.chunks.map((c) => (base64 ? Buffer.from(String(c), "base64") : String(c)));
}

export function liveControlAction(hub: LiveHub, action: string, body: Record<string, unknown> | null): unknown {
  const b = body ?? {};
  switch (action) {
    case "chat": {
      const { events: _events, history: _history, ...rest } = b;
      const plan: ChatPlan = { ...(rest as ChatPlan), chunks: pieces(b), script: scriptOf(b) };
      delete plan.hold;
      hub.planChat(plan);
      return { ok: true };
    }
    case "follow":
      hub.planFollow(b as FollowPlan);
      return { ok: true };
    case "clear-plans":
      hub.clearPlans();
      return { ok: true };
    case "session": {
      const s = hub.seed(need(str(b.id), "id"), {
        email: str(b.email),
        events: Array.isArray(b.events) ? (b.events as { event: string; data?: Record<string, unknown> }[]) : [],
        activeRunId: b.activeRunId === null ? null : str(b.activeRunId),
      });
      return { id: s.id, lastSeq: hub.lastSeq(s) };
    }
    case "append":
      return hub.append(need(str(b.sessionId), "sessionId"), need(str(b.event), "event"), (b.data ?? {}) as Record<string, unknown>);
    case "run":
      hub.setRun(need(str(b.sessionId), "sessionId"), str(b.activeRunId) ?? null);
      return { ok: true };
    case "interrupt":
      hub.interrupt(need(str(b.sessionId), "sessionId"));
      return { ok: true };
    case "drop":
      hub.drop(need(str(b.sessionId), "sessionId"));
      return { ok: true };
    case "lease-ttl":
      hub.leaseTtlSec = num(b.ttlSec) ?? 20;
      return { ok: true };
    case "publish":
      return { seq: hub.sockets.publish(need(str(b.kind), "kind"), b.body, num(b.seq)) };
    case "raw-frame":
      hub.sockets.sendRaw(need(str(b.text), "text"));
      return { ok: true };
    case "instance":
      hub.sockets.setInstance(need(str(b.status), "status"));
      return { ok: true };
    case "silence":
      hub.sockets.silent = b.on !== false;
      return { ok: true };
    case "close":
      hub.sockets.closeAll(num(b.code) ?? 1000, str(b.reason));
      return { ok: true };
    case "terminate":
      hub.sockets.terminateAll();
      return { ok: true };
    case "refuse":
      hub.sockets.refuse(num(b.times) ?? 1);
      return { ok: true };
    case "state":
      return hub.snapshot();
    default:
      throw new HttpError(404, "not_found", `No control action "live/${action}"`);
  }
}
