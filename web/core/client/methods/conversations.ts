// Conversations (sessions) and their runs, approvals, changes, timers and models.

import type { ClientCore } from "../core";
import { AmbrelApiError } from "../errors";
import { withRunId } from "../../live/chat";
import { APPROVAL_CHOICES, normaliseStreamEvent, type ApprovalChoice, type ApprovalRequest } from "../../live/normalise";
import { answered, get, listOf, query, seg, send, stateOf, toSeconds, type Json } from "./shared";
import { isPlainObject } from "../../guards";
import { readHistoryMessages, readRunRecord } from "../../schemas/history";

const SESSIONS = "/u/api/sessions";
const CLOUD = "/u/ambrel-cloud/sessions";
const RUNS = "/u/v1/runs";
const HELPER_CACHE_MAX = 200;
const TOOL_OUTPUT_CACHE_MAX = 64;
const REASON_MAX = 2_000;
const HELPER_PREFIX = /^\s*RUN CONTEXT \(run /;
export const HISTORY_REDIRECTED_MESSAGE = "This chat's history could not be loaded right now. Try again in a moment.";

export interface ChatListEntry {
  id: string;
  title: string | null;
  last_active: number | null;
  background?: true;
  [key: string]: unknown;
}

export interface SessionDevice {
  id: string;
  name: string;
  os: string;
  online: boolean;
  state: "disconnected" | "connected";
  isDefault: boolean;
  lastUsedAt: number | null;
}

export interface MessagesPage {
  rows: unknown[];
  more: boolean;
}

export interface ApprovalHistoryEntry {
  approval: ApprovalRequest;
  at: number;
  expired: boolean;
  answer: { choice: string; via: string | null; afterS: number | null } | null;
}

export interface ChangeRecord {
  id: string;
  startedAt: number;
  files: unknown[];
  userText: string;
  state: "undone" | "applied";
  undoable: boolean;
  truncated: boolean;
  [key: string]: unknown;
}

export type ChangeOutcome =
  | { ok: true; ids: string[]; files: string[] }
  | { ok: false; code: "conflict" | "changed_since" | "busy" | "not_found" | "error"; message: string; later?: string[]; files?: string[] };

export interface ApprovalAnswer {
  ok: boolean;
  answered?: { choice: ApprovalChoice; via: "timer" | "auto" | null; afterS: number | null };
}

interface SessionsState {
  background: Set<string>;
  helpers: Map<string, boolean>;
  toolOutputs: Map<string, Promise<string>>;
}
const states = new WeakMap<ClientCore, SessionsState>();
const stateFor = (client: ClientCore) =>
  stateOf(states, client, () => ({ background: new Set<string>(), helpers: new Map(), toolOutputs: new Map() }));

const text = (v: unknown): v is string => typeof v === "string";
const texts = (v: unknown): string[] => (Array.isArray(v) ? v.filter(text) : []);
const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);

/** Removes the service's out-of-band marks from a title or snippet. */
export function cleanText(value: string): string {
  return value
    .replace(/\[\/?OUT-OF-BAND USER MESSAGE[^\]\n]*(\]|$)/gm, "")
    .replace(/\n{3,}/g, "\n\n")
    .trim();
}
const cleanTitle = (v: unknown): string | null => {
  if (!text(v)) return null;
  const cleaned = cleanText(v);
  return cleaned === "" ? null : cleaned;
};

function sessionDevice(v: unknown): SessionDevice | null {
  if (!isPlainObject(v) || !text(v.id)) return null;
  return {
    id: v.id,
    name: text(v.name) && v.name !== "" ? v.name : "Computer",
    os: text(v.os) ? v.os : "",
    online: v.online !== false,
    state: v.state === "disconnected" ? "disconnected" : "connected",
    isDefault: v.isDefault === true,
    lastUsedAt: num(v.lastUsedAt),
  };
}

/** An account API control session as a chat list entry. */
export function controlEntry(v: Json): ChatListEntry {
  const entry: ChatListEntry = {
    id: String(v.id),
    title: text(v.title) && v.title !== "" ? v.title : null,
    devices: Array.isArray(v.devices) ? v.devices.map(sessionDevice).filter((d) => d !== null) : [],
    workspace: isPlainObject(v.workspace) ? v.workspace : null,
    run_state: v.run_state,
    run_id: v.run_id,
    last_seq: v.last_seq,
    last_active: toSeconds(v.last_active),
  };
  if (isPlainObject(v.origin)) entry.origin = v.origin;
  if (v.background === true) entry.background = true;
  return entry;
}

function instanceEntries(answer: unknown): Json[] {
  if (Array.isArray(answer)) return answer.filter(isPlainObject);
  for (const key of ["sessions", "items", "data"]) {
    const list = listOf(answer, key);
    if (list.length || (isPlainObject(answer) && Array.isArray(answer[key]))) return list.filter(isPlainObject);
  }
  return [];
}

const hasId = (e: Json) => (text(e.id) && e.id !== "") || typeof e.id === "number";
const cleaned = (e: Json): ChatListEntry => ({ ...e, id: String(e.id), title: cleanTitle(e.title), last_active: toSeconds(e.last_active) });

/** A "run_active" refusal carries the active run's id; any other error is left as it is. */
function withActiveRun(err: unknown): unknown {
  return err instanceof AmbrelApiError && err.code === "run_active" ? withRunId(err) : err;
}

function changeRecord(v: unknown): ChangeRecord | null {
  if (!isPlainObject(v) || !text(v.id) || typeof v.startedAt !== "number" || !Array.isArray(v.files)) return null;
  return {
    ...v,
    id: v.id,
    startedAt: v.startedAt,
    files: v.files,
    userText: text(v.userText) ? v.userText : "",
    state: v.state === "undone" ? "undone" : "applied",
    undoable: v.undoable !== false,
    truncated: v.truncated === true,
  };
}

function changeFailure(err: unknown): ChangeOutcome {
  if (!(err instanceof AmbrelApiError)) return { ok: false, code: "error", message: err instanceof Error ? err.message : String(err) };
  const error = isPlainObject(err.body) && isPlainObject(err.body.error) ? err.body.error : {};
  const base = { message: err.message };
  if (err.status === 409 && err.code === "conflict") return { ok: false, code: "conflict", ...base, later: texts(error.later), files: texts(error.files) };
  if (err.status === 409 && err.code === "changed_since") return { ok: false, code: "changed_since", ...base, files: texts(error.files) };
  if (err.status === 409 && err.code === "busy") return { ok: false, code: "busy", ...base };
  if (err.status === 404) return { ok: false, code: "not_found", ...base };
  return { ok: false, code: "error", ...base };
}

async function changeOutcome(client: ClientCore, path: string, body: Json, list: "undone" | "redone"): Promise<ChangeOutcome> {
  try {
    const answer = await send<Json>(client, "POST", "edge", path, body);
    return { ok: true, ids: texts(answer?.[list]), files: texts(answer?.files) };
  } catch (err) {
    return changeFailure(err);
  }
}

/** A tool output as text to show: text stays, anything else is pretty JSON. */
function displayOutput(answer: unknown): string {
  const content = isPlainObject(answer) && "content" in answer ? answer.content : answer;
  if (typeof content === "string") return content;
  if (content === undefined || content === null) return "";
  return JSON.stringify(content, null, 2);
}

async function isHelperSession(client: ClientCore, id: string, rows: unknown[]): Promise<boolean> {
  const cache = stateFor(client).helpers;
  const known = cache.get(id);
  if (known !== undefined) return known;
  const firstUser = rows.find((r) => isPlainObject(r) && r.role === "user") as Json | undefined;
  const content = firstUser && (text(firstUser.content) ? firstUser.content : text(firstUser.text) ? firstUser.text : "");
  let helper = typeof content === "string" && HELPER_PREFIX.test(content);
  if (!helper) {
    try {
      const session = await conversationMethods.session.call(client, id);
      helper = isPlainObject(session) && session.source === "subagent";
    } catch {
      // Unknown: treated as the user's own chat, and asked again next time.
      return false;
    }
  }
  if (cache.size >= HELPER_CACHE_MAX) cache.clear();
  cache.set(id, helper);
  return helper;
}

export const conversationMethods = {
  // ---- the chat list ---------------------------------------------------------------------
  async instanceSessions(this: ClientCore, limit = 50): Promise<Json[]> {
    return instanceEntries(await get(this, "edge", `${SESSIONS}${query({ limit })}`));
  },
  async controlSessions(this: ClientCore, limit = 50, device?: string | null, workspace?: string | null): Promise<ChatListEntry[]> {
    const n = Math.min(500, Math.max(1, Math.floor(limit) || 1));
    const answer = await get<Json>(this, "api", `/v1/sessions${query({ limit: n, device, workspace })}`);
    const state = stateFor(this);
    state.background = new Set(texts(answer?.background));
    return listOf(answer, "sessions")
      .filter((s): s is Json => isPlainObject(s) && text(s.id))
      .map(controlEntry);
  },
  async sessions(this: ClientCore, limit = 50): Promise<ChatListEntry[]> {
    const [instance, control] = await Promise.allSettled([
      conversationMethods.instanceSessions.call(this, limit),
      conversationMethods.controlSessions.call(this, limit),
    ]);
    if (instance.status === "rejected" && control.status === "rejected") throw instance.reason;
    const fromControl = control.status === "fulfilled" ? control.value : [];
    let list: ChatListEntry[];
    if (instance.status === "rejected") {
      list = fromControl.map(cleaned);
    } else {
      const byId = new Map(fromControl.map((e) => [e.id, e]));
      list = instance.value.filter(hasId).map((raw) => {
        const entry = cleaned(raw);
        const other = byId.get(entry.id);
        if (!other) return entry;
        byId.delete(entry.id);
        const times = [entry.last_active, other.last_active].filter((t): t is number => t !== null);
        return {
          ...entry,
          ...other,
          title: entry.title ?? cleanTitle(other.title),
          last_active: times.length ? Math.max(...times) : null,
        };
      });
      for (const rest of byId.values()) list.push(cleaned(rest));
    }
    const background = stateFor(this).background;
    for (const entry of list) if (background.has(entry.id)) entry.background = true;
    return list
      .map((entry, index) => ({ entry, index }))
      .sort((a, b) => (b.entry.last_active ?? 0) - (a.entry.last_active ?? 0) || a.index - b.index)
      .map(({ entry }) => entry);
  },
  async searchSessions(this: ClientCore, q: string, limit = 20) {
    const answer = await get(this, "edge", `${SESSIONS}/search${query({ q, limit })}`);
    const items = Array.isArray(answer) ? answer : listOf(answer, "results").length ? listOf(answer, "results") : instanceEntries(answer);
    return items
      .filter((e): e is Json => isPlainObject(e) && text(e.session_id) && e.session_id !== "")
      .map((e) => ({
        sessionId: e.session_id as string,
        title: cleanTitle(e.title),
        snippet: text(e.snippet) ? cleanText(e.snippet) : "",
        role: e.role === "user" || e.role === "assistant" ? e.role : null,
        lastActive: toSeconds(e.last_active),
      }));
  },

  // ---- one session -----------------------------------------------------------------------
  async session(this: ClientCore, id: string) {
    const answer = await get<Json>(this, "edge", `${SESSIONS}/${seg(id)}`);
    return isPlainObject(answer) && isPlainObject(answer.session) ? answer.session : answer;
  },
  async createSession(this: ClientCore, title?: string | null) {
    const answer = await send<Json>(this, "POST", "edge", SESSIONS, title ? { title } : {});
    return isPlainObject(answer) && isPlainObject(answer.session) ? answer.session : answer;
  },
  deleteSession(this: ClientCore, id: string, { keepalive = false } = {}) {
    // Kept alive so a delete sent while the page closes still reaches the instance.
    return send(this, "DELETE", "edge", `${SESSIONS}/${seg(id)}`, undefined, keepalive ? { keepalive } : {});
  },
  async pinSession(this: ClientCore, id: string, pinned: boolean) {
    const answer = await send<Json>(this, "PATCH", "edge", `${SESSIONS}/${seg(id)}`, { pinned });
    return isPlainObject(answer) && isPlainObject(answer.session) ? answer.session : answer;
  },
  async archiveSession(this: ClientCore, id: string, archived: boolean) {
    const answer = await send<Json>(this, "PATCH", "edge", `${SESSIONS}/${seg(id)}`, { archived });
    return isPlainObject(answer) && isPlainObject(answer.session) ? answer.session : answer;
  },
  async renameSession(this: ClientCore, id: string, title: string) {
    const answer = await send<Json>(this, "PATCH", "edge", `${SESSIONS}/${seg(id)}`, { title });
    return isPlainObject(answer) && isPlainObject(answer.session) ? answer.session : answer;
  },
  async archivedSessions(this: ClientCore) {
    const answer = await get(this, "edge", "/u/ambrel-cloud/sessions/archived");
    return listOf(answer, "sessions")
      .filter((s): s is Json => isPlainObject(s) && text(s.id))
      .map((s) => ({ ...s, title: cleanTitle(s.title) }));
  },
  sessionState(this: ClientCore, id: string) {
    return get<Json>(this, "edge", `${CLOUD}/${seg(id)}/state`);
  },
  async messages(this: ClientCore, id: string) {
    return (await conversationMethods.messagesPage.call(this, id)).rows;
  },
  async messagesPage(this: ClientCore, id: string, { limit, offset }: { limit?: number | null; offset?: number | null } = {}): Promise<MessagesPage> {
    const q = query({ inline_images: "false", include_compacted: "true", limit, order: limit ? "latest" : null, offset });
    const answer = await get(this, "edge", `${SESSIONS}/${seg(id)}/messages${q}`);
    let rows: unknown[] = [];
    if (Array.isArray(answer)) rows = answer;
    else for (const key of ["data", "messages", "items"]) if (isPlainObject(answer) && Array.isArray(answer[key])) { rows = answer[key] as unknown[]; break; }
    if (isPlainObject(answer) && text(answer.session_id) && answer.session_id !== id && (await isHelperSession(this, answer.session_id, rows))) {
      // The instance answered with a helper's transcript in place of this chat's.
      throw new AmbrelApiError({ status: 409, code: "history_redirected", message: HISTORY_REDIRECTED_MESSAGE });
    }
    const pagination = isPlainObject(answer) && isPlainObject(answer.pagination) ? answer.pagination : {};
    const total = num(pagination.total);
    const pageLimit = num(pagination.limit);
    // Paging counts what the service keeps; the page hands on only the records that are messages.
    const more = total !== null ? (offset ?? 0) + rows.length < total : pageLimit !== null && rows.length >= pageLimit;
    return { rows: readHistoryMessages(rows), more };
  },
  async sessionRuns(this: ClientCore, id: string): Promise<unknown[]> {
    try {
      return listOf(await get(this, "edge", `${CLOUD}/${seg(id)}/runs`), "runs").filter((run) => readRunRecord(run) !== null);
    } catch {
      return [];
    }
  },
  async history(this: ClientCore, id: string, { limit, changes = false }: { limit?: number | null; changes?: boolean } = {}) {
    const [page, runs, changeList] = await Promise.all([
      conversationMethods.messagesPage.call(this, id, { limit }),
      conversationMethods.sessionRuns.call(this, id),
      changes ? conversationMethods.sessionChanges.call(this, id) : Promise.resolve([] as ChangeRecord[]),
    ]);
    return { messages: page.rows, runs, changes: changeList, more: page.more };
  },
  toolOutput(this: ClientCore, { sessionId, messageId }: { sessionId: string; messageId: string }): Promise<string> {
    const cache = stateFor(this).toolOutputs;
    const key = `${sessionId}\n${messageId}`;
    const known = cache.get(key);
    if (known) {
      // Most recently used last, so the oldest goes first.
      cache.delete(key);
      cache.set(key, known);
      return known;
    }
    const loading = get(this, "edge", `${CLOUD}/${seg(sessionId)}/tool-output/${seg(messageId)}`).then(displayOutput);
    cache.set(key, loading);
    if (cache.size > TOOL_OUTPUT_CACHE_MAX) cache.delete(cache.keys().next().value as string);
    loading.catch(() => {
      if (cache.get(key) === loading) cache.delete(key);
    });
    return loading;
  },
  async sendMessage(this: ClientCore, id: string, message: string, { attachments, metadata }: { attachments?: unknown[] | null; metadata?: Json | null } = {}) {
    const body: Json = { message };
    if (attachments && attachments.length) body.attachments = attachments;
    if (metadata && Object.keys(metadata).length) body.metadata = metadata;
    try {
      return await send(this, "POST", "edge", `${CLOUD}/${seg(id)}/messages`, body);
    } catch (err) {
      throw withActiveRun(err);
    }
  },
  async resumeSession(this: ClientCore, id: string) {
    try {
      return await send(this, "POST", "edge", `${CLOUD}/${seg(id)}/resume`, {});
    } catch (err) {
      throw withActiveRun(err);
    }
  },
  setSessionOrigin(this: ClientCore, id: string, origin: unknown) {
    return send(this, "PUT", "edge", `${CLOUD}/${seg(id)}/meta`, { origin });
  },
  inheritSession(this: ClientCore, id: string, from: string) {
    return send(this, "PUT", "api", `/v1/sessions/${seg(id)}/inherit`, { from });
  },
  rewindSession(this: ClientCore, id: string, messageId: string | number) {
    return send(this, "POST", "edge", `${CLOUD}/${seg(id)}/rewind`, { message_id: messageId });
  },
  async branchSession(this: ClientCore, id: string, messageId: string | number, options?: string | { title?: string | null; through?: boolean }) {
    const { title, through } = typeof options === "string" ? { title: options, through: false } : (options ?? {});
    const body: Json = { message_id: messageId };
    if (title) body.title = title;
    if (through) body.through = true;
    const answer = await send<Json>(this, "POST", "edge", `${CLOUD}/${seg(id)}/branch`, body);
    return { session: answer?.session, text: text(answer?.text) ? answer.text : "" };
  },
  sessionDevices(this: ClientCore, id: string) {
    return get(this, "edge", `${CLOUD}/${seg(id)}/devices`);
  },
  connectSessionDevice(this: ClientCore, id: string, deviceId: string, options: { default?: boolean } = {}) {
    return send(this, "PUT", "edge", `${CLOUD}/${seg(id)}/devices/${seg(deviceId)}`, options.default === undefined ? {} : { default: options.default });
  },
  disconnectSessionDevice(this: ClientCore, id: string, deviceId: string) {
    return send(this, "DELETE", "edge", `${CLOUD}/${seg(id)}/devices/${seg(deviceId)}`);
  },
  async backgroundProcesses(this: ClientCore) {
    return processes(await get(this, "edge", "/u/ambrel-cloud/background"), "processes");
  },
  async backgroundTasks(this: ClientCore) {
    const answer = await get(this, "edge", "/u/ambrel-cloud/background");
    return { running: processes(answer, "processes"), finished: processes(answer, "finished") };
  },
  stopBackgroundProcess(this: ClientCore, id: string) {
    return send(this, "POST", "edge", `/u/ambrel-cloud/background/${seg(id)}/stop`, {});
  },

  // ---- runs and approvals ----------------------------------------------------------------
  async stopRun(this: ClientCore, runId: string): Promise<boolean> {
    try {
      await send(this, "POST", "edge", `${RUNS}/${seg(runId)}/stop`, {});
      return true;
    } catch (err) {
      if (answered(err, 409)) return false;
      throw err;
    }
  },
  async steerRun(this: ClientCore, runId: string, steer: string): Promise<boolean> {
    try {
      await send(this, "POST", "edge", `${RUNS}/${seg(runId)}/steer`, { text: steer });
      return true;
    } catch (err) {
      if (answered(err, 409, 404)) return false;
      throw err;
    }
  },
  async interruptRun(this: ClientCore, runId: string): Promise<boolean | null> {
    try {
      await send(this, "POST", "edge", `${RUNS}/${seg(runId)}/interrupt`, {});
      return true;
    } catch (err) {
      if (answered(err, 409)) return false;
      // An instance without interrupts answers 404 or 405; a run that already ended says so.
      if (answered(err, 404, 405) && (err as AmbrelApiError).code !== "run_not_active") return null;
      throw err;
    }
  },
  async answerApproval(
    this: ClientCore,
    runId: string,
    choice: string,
    requestId?: string | null,
    generation?: number | null,
    reason?: string | null,
  ): Promise<ApprovalAnswer> {
    let body: Json = { choice };
    if (requestId) {
      body = { choice, request_id: requestId };
      if (generation !== undefined && generation !== null) body.execution_generation = generation;
      if (reason) body.reason = [...reason].slice(0, REASON_MAX).join("");
    }
    try {
      await send(this, "POST", "edge", `${RUNS}/${seg(runId)}/approval`, body);
      return { ok: true };
    } catch (err) {
      if (!answered(err, 409)) throw err;
      const e = err as AmbrelApiError;
      const result: ApprovalAnswer = { ok: false };
      const d = { ...(isPlainObject(e.body) && isPlainObject(e.body.error) ? e.body.error : {}), ...e.details };
      if (e.code === "already_answered" && (APPROVAL_CHOICES as readonly unknown[]).includes(d.choice)) {
        result.answered = {
          choice: d.choice as ApprovalChoice,
          via: d.via === "timer" || d.via === "auto" ? d.via : null,
          afterS: num(d.afterS ?? d.after_s),
        };
      }
      return result;
    }
  },
  async respondApproval(this: ClientCore, runId: string, choice: string, requestId?: string | null, generation?: number | null): Promise<boolean> {
    return (await conversationMethods.answerApproval.call(this, runId, choice, requestId, generation)).ok;
  },
  async sessionApprovals(this: ClientCore, id: string): Promise<ApprovalHistoryEntry[]> {
    let answer: unknown;
    try {
      answer = await get(this, "edge", `${CLOUD}/${seg(id)}/approvals`);
    } catch {
      return [];
    }
    const out: ApprovalHistoryEntry[] = [];
    for (const entry of listOf(answer, "cards")) {
      if (!isPlainObject(entry) || !isPlainObject(entry.card) || typeof entry.at !== "number" || !Number.isFinite(entry.at)) continue;
      const event = normaliseStreamEvent({ event: "approval.request", data: JSON.stringify(entry.card) });
      const approval = (event as { approval?: ApprovalRequest }).approval;
      if (!approval?.requestId) continue;
      const a = isPlainObject(entry.answer) && text(entry.answer.choice) ? entry.answer : null;
      out.push({
        approval,
        at: entry.at < 1_000_000_000_000 ? entry.at * 1000 : entry.at,
        expired: entry.expired === true,
        answer: a ? { choice: a.choice as string, via: text(a.via) ? a.via : null, afterS: num(a.afterS) } : null,
      });
    }
    return out;
  },
  approvalState(this: ClientCore, sessionId?: string | null) {
    return get(this, "edge", `/u/ambrel-cloud/approvals${query({ session: sessionId })}`);
  },
  setSessionApprovalMode(this: ClientCore, id: string, mode: string) {
    return send(this, "PUT", "edge", `${CLOUD}/${seg(id)}/approval-mode`, { mode });
  },

  // ---- changes, timers, models and context -----------------------------------------------
  async sessionChanges(this: ClientCore, id: string): Promise<ChangeRecord[]> {
    try {
      const answer = await get(this, "edge", `${CLOUD}/${seg(id)}/changes`);
      return listOf(answer, "changes").map(changeRecord).filter((c) => c !== null);
    } catch {
      return [];
    }
  },
  changeDiff(this: ClientCore, id: string, changeId: string, path: string) {
    return get(this, "edge", `${CLOUD}/${seg(id)}/changes/${seg(changeId)}/diff${query({ path })}`);
  },
  undoChange(this: ClientCore, id: string, changeId: string, body: Json = {}) {
    return changeOutcome(this, `${CLOUD}/${seg(id)}/changes/${seg(changeId)}/undo`, body, "undone");
  },
  redoChange(this: ClientCore, id: string, changeId: string, body: Json = {}) {
    return changeOutcome(this, `${CLOUD}/${seg(id)}/changes/${seg(changeId)}/redo`, body, "redone");
  },
  answerTimer(this: ClientCore, id: string) {
    return get(this, "edge", `${CLOUD}/${seg(id)}/answer-timer`);
  },
  holdAnswerTimer(this: ClientCore, id: string, ids?: string[] | null, { mode }: { mode?: string | null } = {}) {
    const body: Json = { hold: true };
    if (ids && ids.length) body.ids = ids;
    if (mode) body.mode = mode;
    return send(this, "POST", "edge", `${CLOUD}/${seg(id)}/answer-timer`, body);
  },
  setAnswerTimer(this: ClientCore, id: string | null | undefined, settings: Json) {
    return send(this, "PUT", "edge", id ? `${CLOUD}/${seg(id)}/answer-timer` : "/u/ambrel-cloud/answer-timer", settings);
  },
  sessionModel(this: ClientCore, id?: string | null) {
    return get(this, "edge", id ? `${CLOUD}/${seg(id)}/model` : "/u/ambrel-cloud/model");
  },
  setSessionModel(this: ClientCore, id: string, tier: string) {
    return send(this, "PUT", "edge", `${CLOUD}/${seg(id)}/model`, { tier });
  },
  sessionContext(this: ClientCore, id: string) {
    return get(this, "edge", `${CLOUD}/${seg(id)}/context`, { noWake: true });
  },
  setSessionCompactionLimit(this: ClientCore, id: string, tokens: number) {
    return send(this, "PUT", "edge", `${CLOUD}/${seg(id)}/context`, { compact_at_tokens: tokens });
  },
};

function processes(answer: unknown, key: string): Json[] {
  return listOf(answer, key).filter((p): p is Json => isPlainObject(p) && text(p.id) && text(p.command));
}

export type ConversationMethods = typeof conversationMethods;
