// The `factory` sub-object: coding projects, the code host, the cloud computer, and the coding
// bridge to this computer's helper.

import type { ClientCore } from "../core";
import { AmbrelApiError } from "../errors";
import { get, query, seg, send, type Json } from "./shared";
import { isPlainObject } from "../../guards";

export class FactoryError extends Error {
  constructor(
    readonly code: string,
    message: string,
  ) {
    super(message);
    this.name = "FactoryError";
  }
}

export interface BridgeAddress {
  url: string;
  token: string;
}

const NO_COMPUTER = "No computer is connected. Open Quarn on the computer that has this project.";
const NO_COMPUTER_SHORT = "No computer is connected.";
const OFFLINE = "This computer is not reachable right now.";
const FAILED = "That did not work.";
const CLOUD_SILENT = "The Quarn cloud computer did not answer. Try again in a moment.";
const RUN_NOT_STARTED = "The coding agent could not start.";

const LOOPBACK_HOSTS = new Set(["127.0.0.1", "[::1]", "localhost"]);

/**
 * Whether an address is on this computer. The bridge gets the helper's token with every request,
 * so it must never be sent anywhere else.
 */
export function isLoopbackUrl(url: string): boolean {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return false;
  }
  if (parsed.protocol !== "http:" && parsed.protocol !== "https:") return false;
  if (parsed.username || parsed.password) return false;
  return LOOPBACK_HOSTS.has(parsed.hostname) || /^127(\.\d{1,3}){3}$/.test(parsed.hostname);
}

const isAbort = (err: unknown) => err instanceof DOMException && err.name === "AbortError";

function errorOf(body: unknown): { code?: unknown; message?: unknown } | null {
  if (!isPlainObject(body) || body.error === undefined || body.error === null || body.error === false) return null;
  return isPlainObject(body.error) ? body.error : { message: typeof body.error === "string" ? body.error : undefined };
}

/** One server-sent block's JSON object ("data:" lines joined), or null. */
function eventOf(block: string): Record<string, unknown> | null {
  const data = block
    .split("\n")
    .map((line) => line.replace(/^data: ?/, ""))
    .join("\n")
    .trim();
  if (!data) return null;
  try {
    const event: unknown = JSON.parse(data);
    return isPlainObject(event) ? event : null;
  } catch {
    return null;
  }
}

const opResult = (result: unknown) => {
  if (isPlainObject(result) && typeof result.error === "string") throw new FactoryError("op_failed", result.error);
  return result;
};

export function factoryOf(client: ClientCore) {
  let bridge: BridgeAddress | null = null;

  const call = async (path: string, body: unknown, signal?: AbortSignal | null): Promise<Response> => {
    const b = bridge as BridgeAddress;
    const init: RequestInit = {
      method: "POST",
      headers: { authorization: `Bearer ${b.token}`, "content-type": "application/json" },
      body: JSON.stringify(body),
      // A redirect could carry the token away from this computer.
      redirect: "error",
    };
    if (signal) init.signal = signal;
    return client.fetch(b.url + path, init);
  };
  const readJson = async (res: Response): Promise<unknown> => {
    const text = await res.text().catch(() => "");
    try {
      return text ? JSON.parse(text) : undefined;
    } catch {
      return undefined;
    }
  };
  const needBridge = (message: string) => {
    if (!bridge) throw new FactoryError("no_computer", message);
  };
  /** The failure a bridge answer carries (its status or its error body), or null. */
  const failureOf = (res: Response, body: unknown): FactoryError | null => {
    const error = errorOf(body);
    if (res.ok && !error) return null;
    return new FactoryError(
      typeof error?.code === "string" && error.code ? error.code : "error",
      typeof error?.message === "string" && error.message ? error.message : FAILED,
    );
  };
  /** An answer to a running coding agent (approve, cancel): a refusal is an error the page shows. */
  const control = async (path: string, body: Json): Promise<unknown> => {
    needBridge(NO_COMPUTER_SHORT);
    let res: Response;
    try {
      res = await call(path, body);
    } catch {
      throw new FactoryError("offline", OFFLINE);
    }
    const answer = await readJson(res);
    const failure = failureOf(res, answer);
    if (failure) throw failure;
    return answer;
  };

  const api = (path: string) => get(client, "api", path);
  const post = (path: string, body: unknown = {}) => send(client, "POST", "api", path, body);
  const P = "/v1/projects";
  const repo = (owner: string, name: string) => `/v1/github/repos/${seg(owner)}/${seg(name)}`;

  const factory = {
    projects: {
      list: (archived = false) => api(archived ? `${P}?archived=1` : P),
      create: (fields: Json) => post(P, fields),
      get: (id: string) => api(`${P}/${seg(id)}`),
      patch: (id: string, p: Json) => send(client, "PATCH", "api", `${P}/${seg(id)}`, p),
      remove: (id: string) => send(client, "DELETE", "api", `${P}/${seg(id)}`),
      addRepo: (id: string, r: Json) => post(`${P}/${seg(id)}/repos`, r),
      removeRepo: (id: string, repoId: string) => send(client, "DELETE", "api", `${P}/${seg(id)}/repos/${seg(repoId)}`),
      memory: (id: string) => api(`${P}/${seg(id)}/memory`),
      putMemory: (id: string, text: string, expectedVersion?: number | null) =>
        send(client, "PUT", "api", `${P}/${seg(id)}/memory`, { text, expectedVersion }),
      detectMemory: (id: string, text: string) => post(`${P}/${seg(id)}/memory/detect`, { text }),
      approvals: (id: string) => api(`${P}/${seg(id)}/approvals`),
      addApproval: (id: string, rule: Json) => post(`${P}/${seg(id)}/approvals`, rule),
      removeApproval: (id: string, ruleId: string) => send(client, "DELETE", "api", `${P}/${seg(id)}/approvals/${seg(ruleId)}`),
      chats: (id: string) => api(`${P}/${seg(id)}/chats`),
      setSessionProject: (sessionId: string, body: Json) => send(client, "PUT", "api", `/v1/sessions/${seg(sessionId)}/project`, body),
      recordWorktree: (id: string, sessionId: string, body: Json) =>
        send(client, "PUT", "api", `${P}/${seg(id)}/chats/${seg(sessionId)}/worktree`, body),
      importGithub: (body: Json) => post(`${P}/import-github`, body),
      cloneResult: (id: string, body: Json) => post(`${P}/${seg(id)}/clone-result`, body),
    },
    github: {
      status: () => api("/v1/github/status"),
      repos: (q?: string | null, page = 1) => api(`/v1/github/repos${query({ page, q: q?.trim() })}`),
      pulls: (owner: string, name: string, state = "open") => api(`${repo(owner, name)}/pulls${query({ state })}`),
      pull: (owner: string, name: string, number: number) => api(`${repo(owner, name)}/pulls/${seg(number)}`),
      createPull: (owner: string, name: string, body: Json) => post(`${repo(owner, name)}/pulls`, body),
      mergePull: (owner: string, name: string, number: number) => send(client, "PUT", "api", `${repo(owner, name)}/pulls/${seg(number)}/merge`, {}),
      ci: (owner: string, name: string, ref: string) => api(`${repo(owner, name)}/ci${query({ ref })}`),
      credential: (url: string) => post("/v1/github/git-credential", { url }),
      meters: () => api("/v1/usage/meters"),
    },
    coding: {
      models: () => get(client, "edge", "/u/ambrel-cloud/coding-models"),
      context: (sessionId: string) => get(client, "edge", `/u/ambrel-cloud/sessions/${seg(sessionId)}/context`),
      paste: (text: string, name = "paste") => send(client, "POST", "edge", "/u/ambrel-cloud/paste", { text, name }),
      /** The coding agents of the user's computers as the service knows them. */
      agents: () => api("/v1/coding/agents"),
      usage: (project?: string | null) => api(`/v1/coding/usage${query({ project })}`),
      connect: (agent: string) => post(`/v1/coding/agents/${seg(agent)}/connect`, {}),
      setKey: (agent: string, key: string) => send(client, "PUT", "api", `/v1/coding/agents/${seg(agent)}/key`, { key }),
      clearKey: (agent: string) => send(client, "DELETE", "api", `/v1/coding/agents/${seg(agent)}/key`),
      check: (agent: string) => post(`/v1/coding/agents/${seg(agent)}/check`, {}),
      setEnabled: (agent: string, enabled: boolean) => send(client, "PATCH", "api", `/v1/coding/agents/${seg(agent)}`, { enabled }),
    },

    // ---- the coding bridge ---------------------------------------------------------------
    /** Remembers the helper's bridge; only an address on this computer is taken. */
    setBridge(next: BridgeAddress | null): void {
      if (next && !isLoopbackUrl(next.url)) {
        bridge = null;
        throw new FactoryError("not_local", "The coding bridge must be on this computer.");
      }
      bridge = next ? { url: next.url.replace(/\/+$/, ""), token: next.token } : null;
    },
    get bridged(): boolean {
      return bridge !== null;
    },
    async ping(): Promise<boolean> {
      if (!bridge) return false;
      try {
        const res = await client.fetch(`${bridge.url}/ping`, {
          method: "GET",
          headers: { authorization: `Bearer ${bridge.token}`, "content-type": "application/json" },
          redirect: "error",
        });
        await res.body?.cancel().catch(() => {});
        return res.ok;
      } catch {
        return false;
      }
    },
    async op(name: string, params: Json = {}, signal?: AbortSignal | null): Promise<unknown> {
      needBridge(NO_COMPUTER);
      let res: Response;
      try {
        res = await call("/op", { op: name, ...params }, signal);
      } catch (err) {
        if (isAbort(err)) throw err;
        throw new FactoryError("offline", OFFLINE);
      }
      const body = await readJson(res);
      const failure = failureOf(res, body);
      if (failure) throw failure;
      return opResult(isPlainObject(body) ? body.result : undefined);
    },
    async cloudOp(name: string, params: Json = {}, signal?: AbortSignal | null): Promise<unknown> {
      let body: unknown;
      try {
        body = await send(client, "POST", "edge", "/u/ambrel-cloud/factory/op", { op: name, ...params }, signal ? { signal } : {});
      } catch (err) {
        if (isAbort(err)) throw err;
        const e = err instanceof AmbrelApiError ? err : null;
        throw new FactoryError(e?.code || "error", e?.message || CLOUD_SILENT);
      }
      return opResult(isPlainObject(body) ? body.result : undefined);
    },
    opOn(cloud: boolean, name: string, params: Json = {}, signal?: AbortSignal | null): Promise<unknown> {
      return cloud ? factory.cloudOp(name, params, signal) : factory.op(name, params, signal);
    },
    async coderRun(request: Json, onEvent: (event: Json) => void, signal?: AbortSignal | null): Promise<unknown> {
      needBridge(NO_COMPUTER_SHORT);
      const res = await call("/coder/run", request, signal);
      if (!res.ok || !res.body) {
        const error = errorOf(await readJson(res));
        throw new FactoryError("run_failed", typeof error?.message === "string" && error.message ? error.message : RUN_NOT_STARTED);
      }
      // Events are handed on as they arrive: a run stops to wait for an approval, and the page
      // must see the question before the stream ends.
      const reader = res.body.pipeThrough(new TextDecoderStream()).getReader();
      let pending = "";
      try {
        for (;;) {
          const { value, done } = await reader.read();
          pending += done ? "\n\n" : value.replace(/\r\n/g, "\n");
          let end: number;
          while ((end = pending.indexOf("\n\n")) >= 0) {
            const block = pending.slice(0, end);
            pending = pending.slice(end + 2);
            const event = eventOf(block);
            if (!event) continue;
            if (event.type === "bridge.done") return event.result ?? {};
            onEvent(event);
          }
          if (done) return {};
        }
      } finally {
        void reader.cancel().catch(() => {});
      }
    },
    coderApprove(runId: string, id: string, decision: string): Promise<unknown> {
      return control("/coder/approve", { run_id: runId, id, decision });
    },
    coderCancel(runId: string): Promise<unknown> {
      return control("/coder/cancel", { run_id: runId });
    },
  };
  return factory;
}

export type FactoryApi = ReturnType<typeof factoryOf>;
