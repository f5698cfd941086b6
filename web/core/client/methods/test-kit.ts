// Test support for the method tables: a local service with the generic store, a signed-in
// client, and the requests as the service received them.

import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { AmbrelClient } from "../client";
import { AmbrelApiError } from "../errors";
import { Keyring, pageClient, signIn, startLocalService, type RunningService } from "../test/support";
import type { RecordedRequest } from "../../../../tests/fakes/service/src/index";

export type { RunningService };

export interface Sent {
  method: string;
  origin: "api" | "edge";
  path: string;
  query?: [string, string][];
  body?: unknown;
  /** Whether the request carried the client's access token (the default), or none. */
  auth?: boolean;
  headers?: Record<string, string>;
}

export interface Row {
  name: string;
  call: (client: AmbrelClient) => Promise<unknown>;
  sent: Sent;
}

export const startGenericService = () => startLocalService({ generic: true });

/** One service with the generic store for the file, and a fresh signed-in client before each test. */
export function withSignedInClient(onEach: (svc: RunningService, client: AmbrelClient) => void): void {
  let svc: RunningService;
  let client: AmbrelClient | undefined;
  beforeAll(async () => {
    svc = await startGenericService();
  });
  afterAll(() => svc.close());
  beforeEach(async () => {
    svc.generic.reset();
    svc.swarm.reset();
    // A table row may put the instance to sleep; the next one finds it running.
    svc.instance.control({ reset: true });
    svc.control.clearForced();
    client?.dispose();
    client = await signedInClient(svc);
    onEach(svc, client);
  });
}

/** A signed-in client; `inits` (when given) collects what its fetch was asked to send. */
export async function signedInClient(svc: RunningService, inits?: RequestInit[]): Promise<AmbrelClient> {
  const fetch = inits ? (input: RequestInfo | URL, init?: RequestInit) => (inits.push(init ?? {}), globalThis.fetch(input, init)) : undefined;
  const client = pageClient(svc, { store: new Keyring(0).store(), ...(fetch ? { fetch } : {}) });
  await signIn(client);
  svc.generic.clear();
  return client;
}

/** The one request a call sent, in the shape rows describe it. */
export async function sentBy(svc: RunningService, client: AmbrelClient, call: Row["call"]): Promise<{ seen: Sent; request: RecordedRequest }> {
  svc.generic.clear();
  const token = await client.accessToken();
  await call(client);
  const requests = svc.generic.taken();
  if (requests.length !== 1) throw new Error(`expected one request, got ${requests.map((r) => `${r.method} ${r.path}`).join(", ") || "none"}`);
  const request = requests[0] as RecordedRequest;
  const seen: Sent = { method: request.method, origin: request.origin, path: request.path, query: request.query, auth: request.authorization === `Bearer ${token}` };
  if (request.body !== undefined) seen.body = request.body;
  if (request.authorization !== null && !seen.auth) throw new Error(`unexpected authorization ${request.authorization}`);
  return { seen, request };
}

/** What a row expects, with the defaults filled in. */
export function expected(sent: Sent): Sent {
  const rest: Sent = { ...sent };
  delete rest.headers;
  return { query: [], auth: true, ...rest };
}

/** A row from "METHOD origin /path" and what else the request carries. */
export function row(name: string, call: Row["call"], line: string, extra: Partial<Sent> = {}): Row {
  const [method, origin, path] = line.split(" ") as [string, "api" | "edge", string];
  return { name, call, sent: { method, origin, path, ...extra } };
}


/**
 * Each row's request as the local service answers it without its generic store, as `make run`
 * runs it: the real route's answer (an error of its own included) or a 404 for a route it lacks,
 * never a method its route lacks (405), a failure of its own (5xx) or an answer the client cannot
 * read.
 */
export function answeredByRealRoutes(rows: Row[]): void {
  describe("the local service's own routes answer each method", () => {
    let svc: RunningService;
    let client: AmbrelClient | undefined;
    beforeAll(async () => {
      svc = await startLocalService({});
    });
    afterAll(() => svc.close());
    beforeEach(async () => {
      // A row may put the instance to sleep; the next one finds it running.
      svc.instance.control({ reset: true });
      client?.dispose();
      client = await signedInClient(svc);
    });
    it.each(rows.map((row) => [row.name, row] as const))("%s", async (_name, row) => {
      const outcome = await row.call(client!).then(
        () => "answered",
        (err: unknown) => (err instanceof AmbrelApiError ? (err.status === 405 || err.status >= 500 ? `HTTP ${err.status}` : "refused") : `unreadable: ${String(err)}`),
      );
      expect(outcome, `${row.sent.method} ${row.sent.path}`).toMatch(/^(answered|refused)$/);
    });
  });
}
