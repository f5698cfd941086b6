// Small HTTP plumbing: route patterns, request context, replies and the service's error bodies.

import type { IncomingMessage, ServerResponse } from "node:http";

export type Origin = "api" | "edge";

/** The largest request body read; upload chunks stay well below it. */
export const MAX_BODY_BYTES = 32 * 1024 * 1024;

export interface Reply {
  status?: number;
  json?: unknown;
  body?: Buffer | string;
  headers?: Record<string, string>;
}

/** A failure answered as {error: {code, message, details}} plus any extra top-level members. */
export class HttpError extends Error {
  constructor(
    readonly status: number,
    readonly code: string,
    message: string,
    readonly details?: Record<string, unknown>,
    readonly headers?: Record<string, string>,
    readonly extra?: Record<string, unknown>,
    /** Members added to the error object itself (e.g. `guidance`). */
    readonly errorExtra?: Record<string, unknown>,
  ) {
    super(message);
  }
}

export const invalid = (fields: string[], message = "Invalid request") =>
  new HttpError(400, "invalid", message, { fields: fields.map((path) => ({ path })) });
export const unauthorized = (message: string) => new HttpError(401, "unauthorized", message);
export const notFound = (message = "Not found") => new HttpError(404, "not_found", message);

export function errorReply(err: HttpError): Reply {
  const error: Record<string, unknown> = { code: err.code, message: err.message };
  if (err.details) error.details = err.details;
  if (err.errorExtra) Object.assign(error, err.errorExtra);
  return { status: err.status, json: { error, ...err.extra }, headers: err.headers };
}

export class Ctx {
  readonly method: string;
  readonly url: URL;
  params: Record<string, string> = {};
  private raw: Promise<Buffer> | null = null;

  constructor(
    readonly req: IncomingMessage,
    readonly origin: Origin,
  ) {
    this.method = (req.method ?? "GET").toUpperCase();
    this.url = new URL(req.url ?? "/", "http://local");
  }

  get path(): string {
    return this.url.pathname;
  }

  header(name: string): string | undefined {
    const v = this.req.headers[name.toLowerCase()];
    return Array.isArray(v) ? v[0] : v;
  }

  body(): Promise<Buffer> {
    this.raw ??= new Promise<Buffer>((resolve, reject) => {
      const chunks: Buffer[] = [];
      let size = 0;
      this.req.on("data", (chunk: Buffer) => {
        size += chunk.length;
        if (size > MAX_BODY_BYTES) {
          reject(new HttpError(413, "too_large", "Request body too large"));
          this.req.destroy();
          return;
        }
        chunks.push(chunk);
      });
      this.req.on("end", () => resolve(Buffer.concat(chunks)));
      this.req.on("error", reject);
    });
    return this.raw;
  }

  /** The JSON object body; anything else is a 400. */
  async json(): Promise<Record<string, unknown>> {
    const text = (await this.body()).toString("utf8");
    if (text === "") return {};
    try {
      const value: unknown = JSON.parse(text);
      if (value && typeof value === "object" && !Array.isArray(value)) return value as Record<string, unknown>;
    } catch {
      // answered below
    }
    throw new HttpError(400, "invalid", "Body must be a JSON object");
  }
}

/** Matches "/a/:id/b" against a path; answers the parameters or null. A trailing "*" matches any rest. */
export function matchPattern(pattern: string, path: string): Record<string, string> | null {
  if (pattern.endsWith("*")) return path.startsWith(pattern.slice(0, -1)) ? {} : null;
  const want = pattern.split("/");
  const got = path.split("/");
  if (want.length !== got.length) return null;
  const params: Record<string, string> = {};
  for (let i = 0; i < want.length; i++) {
    const w = want[i] as string;
    const g = got[i] as string;
    if (w.startsWith(":")) {
      if (g === "") return null;
      try {
        params[w.slice(1)] = decodeURIComponent(g);
      } catch {
        return null;
      }
    } else if (w !== g) return null;
  }
  return params;
}

export function send(res: ServerResponse, reply: Reply, extraHeaders: Record<string, string> = {}): void {
  const status = reply.status ?? (reply.json === undefined && reply.body === undefined ? 204 : 200);
  const headers: Record<string, string> = { "cache-control": "no-store", ...extraHeaders, ...reply.headers };
  let body: Buffer | string | undefined = reply.body;
  if (reply.json !== undefined) {
    body = JSON.stringify(reply.json);
    headers["content-type"] ??= "application/json";
  }
  if (status === 204 || status === 304) body = undefined;
  res.writeHead(status, headers);
  res.end(body);
}

/** CORS headers that admit a request sent with credentials: the calling page's origin named, not "*". */
export function credentialed(ctx: Ctx): Record<string, string> {
  const origin = ctx.header("origin");
  return origin ? { "access-control-allow-origin": origin, "access-control-allow-credentials": "true", vary: "origin" } : {};
}
