// A generic in-memory store behind the routes that have no handler of their own, and a log of
// every request as it arrived, so tests can check what a client method sent.

import type { Ctx, Origin, Reply } from "../http";
import { HttpError } from "../http";
import type { State } from "../state";
import { authenticate } from "../routes/auth";
import type { Env, Route } from "../routes/types";

export interface RecordedRequest {
  origin: Origin;
  method: string;
  path: string;
  /** Query parameters in the order sent. */
  query: [string, string][];
  /** The parsed JSON body, the text of any other body, or undefined when there was none. */
  body: unknown;
  authorization: string | null;
  headers: Record<string, string>;
}

export interface ScriptedAnswer {
  origin?: Origin;
  /** Any method when absent. */
  method?: string;
  path: string;
  status?: number;
  /** The answer (sent as JSON), or an error body built from `code` and `message` for 4xx/5xx. */
  body?: unknown;
  code?: string;
  message?: string;
  /** How many requests get it; every one when absent. */
  times?: number;
}

type Doc = Record<string, unknown>;
const isDoc = (v: unknown): v is Doc => typeof v === "object" && v !== null && !Array.isArray(v);

async function bodyOf(ctx: Ctx): Promise<unknown> {
  const raw = (await ctx.body()).toString("utf8");
  if (raw === "") return undefined;
  try {
    return JSON.parse(raw);
  } catch {
    return raw;
  }
}

export class GenericStore {
  /** Off by default: unknown paths then stay 404 and nothing is recorded. */
  enabled = false;
  /** Whether requests are logged while enabled (a long local run turns it off). */
  recording = true;
  readonly requests: RecordedRequest[] = [];
  private readonly docs = new Map<string, unknown>();
  private scripts: (ScriptedAnswer & { left: number })[] = [];

  /** Answers matching requests this way until `times` runs out (or `reset`). */
  script(answer: ScriptedAnswer): void {
    this.scripts.push({ ...answer, left: answer.times ?? Number.POSITIVE_INFINITY });
  }

  /** Stores a document that GET on its path answers. */
  put(origin: Origin, path: string, value: unknown): void {
    this.docs.set(`${origin} ${path}`, value);
  }

  get(origin: Origin, path: string): unknown {
    return this.docs.get(`${origin} ${path}`);
  }

  /** The requests recorded since the last `clear`, optionally only those to paths starting with a prefix. */
  taken(prefix = ""): RecordedRequest[] {
    return this.requests.filter((r) => r.path.startsWith(prefix));
  }

  clear(): void {
    this.requests.length = 0;
  }

  reset(): void {
    this.clear();
    this.docs.clear();
    this.scripts = [];
  }

  /** Whether a test put an answer here: a stored document (for reads) or a script. */
  covers(ctx: Ctx): boolean {
    if ((ctx.method === "GET" || ctx.method === "HEAD") && this.docs.has(`${ctx.origin} ${ctx.path}`)) return true;
    return this.scripts.some((s) => s.left > 0 && this.scriptMatches(s, ctx));
  }

  /** The stored documents, for a saved copy of the store. */
  documents(): [string, unknown][] {
    return [...this.docs];
  }

  restore(documents: [string, unknown][]): void {
    for (const [key, value] of documents) this.docs.set(key, value);
  }

  async record(ctx: Ctx): Promise<void> {
    if (!this.recording) return;
    const body = await bodyOf(ctx);
    const headers: Record<string, string> = {};
    for (const [name, value] of Object.entries(ctx.req.headers)) if (typeof value === "string") headers[name] = value;
    this.requests.push({
      origin: ctx.origin,
      method: ctx.method,
      path: ctx.path,
      query: [...ctx.url.searchParams.entries()],
      body,
      authorization: ctx.header("authorization") ?? null,
      headers,
    });
  }

  /** The answer to a request no other route took. */
  async handle(ctx: Ctx, env: Env): Promise<Reply> {
    // A token that is sent must be good, so refreshes work as against the real routes.
    const authorization = ctx.header("authorization");
    if (authorization) authenticate(env, authorization);

    const scripted = this.takeScript(ctx);
    if (scripted) return scripted;

    const key = `${ctx.origin} ${ctx.path}`;
    const body = await bodyOf(ctx);
    switch (ctx.method) {
      case "GET":
      case "HEAD":
        return { json: this.docs.get(key) ?? {} };
      case "PUT":
        this.docs.set(key, body ?? {});
        return { json: body ?? {} };
      case "PATCH": {
        const before = this.docs.get(key);
        const merged = isDoc(before) && isDoc(body) ? { ...before, ...body } : (body ?? {});
        this.docs.set(key, merged);
        return { json: merged };
      }
      case "DELETE":
        this.docs.delete(key);
        return { status: 204 };
      default:
        return { json: isDoc(body) ? { ok: true, ...body } : { ok: true } };
    }
  }

  private scriptMatches(s: ScriptedAnswer, ctx: Ctx): boolean {
    return (!s.origin || s.origin === ctx.origin) && (!s.method || s.method.toUpperCase() === ctx.method) && s.path === ctx.path;
  }

  private takeScript(ctx: Ctx): Reply | null {
    const index = this.scripts.findIndex((s) => s.left > 0 && this.scriptMatches(s, ctx));
    if (index < 0) return null;
    const s = this.scripts[index] as ScriptedAnswer & { left: number };
    if (--s.left <= 0) this.scripts.splice(index, 1);
    const status = s.status ?? 200;
    if (status >= 400 && s.body === undefined) {
      throw new HttpError(status, s.code ?? `http_${status}`, s.message ?? "Scripted failure");
    }
    return { status, json: s.body };
  }
}

const stores = new WeakMap<State, GenericStore>();

/**
 * The generic store's answer in place of a route's own: when the store is on and a test put an
 * answer for this request there, or the route has nothing of its own to answer with. Null: the
 * route answers itself.
 */
export function genericInstead(ctx: Ctx, env: Env, own: boolean): Promise<Reply> | null {
  const generic = genericFor(env.state);
  if (!generic.enabled || (own && !generic.covers(ctx))) return null;
  return generic.handle(ctx, env);
}

export function genericFor(state: State): GenericStore {
  let store = stores.get(state);
  if (!store) stores.set(state, (store = new GenericStore()));
  return store;
}

/**
 * Routes that leave a request to the generic store (when it is on) if a test put an answer there
 * for that path, or if they refuse it with a status `leaves` picks (by default only a 404: they
 * have nothing of their own for it).
 */
export function deferToGeneric(routes: Route[], leaves: (status: number) => boolean = (status) => status === 404): Route[] {
  return routes.map((r) => ({
    ...r,
    handle: async (ctx, env, who) => {
      const generic = genericFor(env.state);
      if (generic.enabled && generic.covers(ctx)) return generic.handle(ctx, env);
      try {
        return await r.handle(ctx, env, who);
      } catch (err) {
        if (generic.enabled && err instanceof HttpError && leaves(err.status)) return generic.handle(ctx, env);
        throw err;
      }
    },
  }));
}
