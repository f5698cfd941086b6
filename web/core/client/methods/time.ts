// The `time` (calendar, to-dos, automations, undoable changes), `agents` (personal agents) and
// `shopify` (connected shops) sub-objects of the client.

import type { ClientCore } from "../core";
import { get, query, seg, send, type Json, type QueryValue } from "./shared";
import { isPlainObject } from "../../guards";

/** The answer when it is a list, else its member `key` when that is a list, else []. */
export function listOrMember<T = unknown>(answer: unknown, key: string): T[] {
  if (Array.isArray(answer)) return answer as T[];
  const value = isPlainObject(answer) ? answer[key] : undefined;
  return Array.isArray(value) ? (value as T[]) : [];
}

export interface EventsQuery {
  from?: string | null;
  to?: string | null;
  calendars?: string[] | null;
  q?: string | null;
  includeAi?: boolean;
}

export function timeOf(client: ClientCore) {
  const api = <T = unknown>(path: string) => get<T>(client, "api", path);
  const post = (path: string, body: unknown = {}) => send(client, "POST", "api", path, body);
  const patch = (path: string, body: unknown) => send(client, "PATCH", "api", path, body);
  const del = (path: string) => send(client, "DELETE", "api", path);
  return {
    // ---- calendar ------------------------------------------------------------------------
    calendarStatus: () => api("/v1/calendar/status"),
    calendars: async () => listOrMember(await api("/v1/calendar/calendars"), "calendars"),
    updateCalendar: (id: string, p: Json) => patch(`/v1/calendar/calendars/${seg(id)}`, p),
    async events({ from, to, calendars, q, includeAi }: EventsQuery = {}) {
      const answer = await api(
        `/v1/calendar/events${query({ from, to, calendars: calendars?.length ? calendars.join(",") : null, q, include: includeAi ? "ai" : null })}`,
      );
      const out: { events: unknown[]; occurrences?: unknown } = { events: listOrMember(answer, "events") };
      if (isPlainObject(answer) && answer.occurrences !== undefined) out.occurrences = answer.occurrences;
      return out;
    },
    event: (id: string) => api(`/v1/calendar/events/${seg(id)}`),
    createEvent: (fields: Json) => post("/v1/calendar/events", fields),
    updateEvent: (id: string, p: Json, scope = "this") => patch(`/v1/calendar/events/${seg(id)}${query({ scope })}`, { ...p, scope }),
    deleteEvent: (id: string, scope = "this", notifyGuests?: boolean | null) =>
      del(`/v1/calendar/events/${seg(id)}${query({ scope, notifyGuests })}`),
    rsvp: (id: string, response: string, extra: Json = {}) => post(`/v1/calendar/events/${seg(id)}/rsvp`, { response, ...extra }),
    findTime: async (request: Json) => listOrMember(await post("/v1/calendar/find-time", request), "slots"),
    sync: () => post("/v1/calendar/sync", {}),
    parse: (text: string, tz: string, now: string | number) => post("/v1/calendar/parse", { text, tz, now }),
    updateSettings: (p: Json) => patch("/v1/calendar/settings", p),

    // ---- to-dos --------------------------------------------------------------------------
    todos: async ({ view, listId, date }: { view?: string | null; listId?: string | null; date?: string | null } = {}) =>
      listOrMember(await api(`/v1/todos${query({ view, listId, date })}`), "todos"),
    createTodo: (fields: Json) => post("/v1/todos", fields),
    updateTodo: (id: string, p: Json) => patch(`/v1/todos/${seg(id)}`, p),
    deleteTodo: (id: string) => del(`/v1/todos/${seg(id)}`),
    reorderTodo: (id: string, position: Json) => post("/v1/todos/reorder", { id, ...position }),
    runTodo: (id: string) => post(`/v1/todos/${seg(id)}/run`, {}),
    todoLists: async () => listOrMember(await api("/v1/todo-lists"), "lists"),
    createTodoList: (fields: Json) => post("/v1/todo-lists", fields),
    updateTodoList: (id: string, p: Json) => patch(`/v1/todo-lists/${seg(id)}`, p),
    todoSuggestions: async () => listOrMember(await api("/v1/todos/suggestions"), "suggestions"),
    acceptTodoSuggestion: (id: string) => post(`/v1/todos/suggestions/${seg(id)}/accept`, {}),
    dismissTodoSuggestion: (id: string) => post(`/v1/todos/suggestions/${seg(id)}/dismiss`, {}),
    planDay: (date: string, todoIds: string[]) => post("/v1/todos/plan-day", { date, todoIds }),

    // ---- automations and changes ---------------------------------------------------------
    automations: async ({ agentId }: { agentId?: string | null } = {}) => listOrMember(await api(`/v1/automations${query({ agentId })}`), "automations"),
    automation: (id: string) => api(`/v1/automations/${seg(id)}`),
    createAutomation: (fields: Json) => post("/v1/automations", fields),
    updateAutomation: (id: string, p: Json) => patch(`/v1/automations/${seg(id)}`, p),
    deleteAutomation: (id: string) => del(`/v1/automations/${seg(id)}`),
    rotateAutomationWebhook: (id: string) => post(`/v1/automations/${seg(id)}/webhook/rotate`, {}),
    pauseAutomation: (id: string) => post(`/v1/automations/${seg(id)}/pause`, {}),
    resumeAutomation: (id: string) => post(`/v1/automations/${seg(id)}/resume`, {}),
    runAutomation: (id: string) => post(`/v1/automations/${seg(id)}/run`, {}),
    cancelAutomation: (id: string) => post(`/v1/automations/${seg(id)}/cancel`, {}),
    cancelAutomationRun: (id: string, runId: string) => post(`/v1/automations/${seg(id)}/runs/${seg(runId)}/cancel`, {}),
    testAutomation: (id: string, trigger?: unknown) => post(`/v1/automations/${seg(id)}/test`, trigger === undefined || trigger === null ? {} : { trigger }),
    automationRuns: async (id: string, limit = 50) => listOrMember(await api(`/v1/automations/${seg(id)}/runs${query({ limit })}`), "runs"),
    occurrences: async (from: string, to: string) => listOrMember(await api(`/v1/automations/occurrences${query({ from, to })}`), "occurrences"),
    signal: (signal: Json) => post("/v1/automations/signal", signal),
    changes: async (entity?: string | null) => listOrMember(await api(`/v1/changes${query({ entity })}`), "changes"),
    undo: (changeId: string) => post(`/v1/changes/${seg(changeId)}/undo`, {}),
  };
}

export function agentsOf(client: ClientCore) {
  const A = "/v1/user-agents";
  const post = (path: string, body: unknown = {}) => send(client, "POST", "api", path, body);
  return {
    list: async () => listOrMember(await get(client, "api", A), "agents"),
    get: (id: string) => get(client, "api", `${A}/${seg(id)}`),
    create: (fields: Json) => post(A, fields),
    update: (id: string, p: Json) => send(client, "PATCH", "api", `${A}/${seg(id)}`, p),
    remove: (id: string) => send(client, "DELETE", "api", `${A}/${seg(id)}`),
    pause: (id: string) => post(`${A}/${seg(id)}/pause`),
    resume: (id: string) => post(`${A}/${seg(id)}/resume`),
    stop: (id: string) => post(`${A}/${seg(id)}/stop`),
    wake: (id: string, message?: string | null) => post(`${A}/${seg(id)}/run`, message ? { message } : {}),
    activity: async (id: string, limit = 50) => listOrMember(await get(client, "api", `${A}/${seg(id)}/activity${query({ limit })}`), "activity"),
    needsYou: async () => listOrMember(await get(client, "api", "/v1/needs-you"), "items"),
  };
}

export function shopifyOf(client: ClientCore) {
  const B = "/v1/shopify";
  const api = (path: string) => get(client, "api", `${B}${path}`);
  const post = (path: string, body?: unknown) => send(client, "POST", "api", `${B}${path}`, body);
  return {
    config: () => api("/config"),
    stores: () => api("/stores"),
    connectStart: (shop: string) => post("/connect/start", { shop }),
    connectToken: (fields: Json) => post("/connect/token", fields),
    checkStore: (id: string) => post(`/stores/${seg(id)}/check`),
    patchStore: (id: string, p: Json) => send(client, "PATCH", "api", `${B}/stores/${seg(id)}`, p),
    disconnectStore: (id: string) => send(client, "DELETE", "api", `${B}/stores/${seg(id)}`),
    approvals: (status = "pending") => api(`/approvals${query({ status })}`),
    decideApproval: (id: string, approve: boolean) => post(`/approvals/${seg(id)}/decide`, { approve }),
    changes: ({ storeId, limit, before }: { storeId?: string | null; limit?: number | null; before?: QueryValue } = {}) =>
      api(`/changes${query({ storeId, limit, before })}`),
    restoreChange: (id: string, body: Json = {}) => post(`/changes/${seg(id)}/restore`, body),
    agents: (storeId: string) => api(`/stores/${seg(storeId)}/agents`),
    createAgent: (storeId: string, fields: Json) => post(`/stores/${seg(storeId)}/agents`, fields),
    revokeAgent: (id: string) => send(client, "DELETE", "api", `${B}/agents/${seg(id)}`),
    codingTasks: (storeId?: string | null) => api(`/coding-tasks${query({ storeId })}`),
    cancelCodingTask: (id: string) => post(`/coding-tasks/${seg(id)}/cancel`),
  };
}

export type TimeApi = ReturnType<typeof timeOf>;
export type AgentsApi = ReturnType<typeof agentsOf>;
export type ShopifyApi = ReturnType<typeof shopifyOf>;
