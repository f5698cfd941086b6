// A stand-in for the local helper's coding bridge: a loopback HTTP server that checks its bearer
// token, answers operations and streams coding runs as blank-line separated blocks.

import { randomBytes, timingSafeEqual } from "node:crypto";
import { createServer, type IncomingMessage, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";

export interface BridgeRequest {
  method: string;
  path: string;
  authorization: string | null;
  body: unknown;
}

/** What an operation answers: a result, or a failure with a status and an error body. */
export type OpAnswer = { result: unknown } | { status: number; error: { code?: string; message?: string } };

export interface CodingBridgeOptions {
  token?: string;
  /** Loopback by default. */
  host?: string;
}

export interface RunningBridge {
  url: string;
  token: string;
  readonly requests: BridgeRequest[];
  /** How an operation answers from now on (by default it echoes {op, params}). */
  answerOp(name: string, answer: OpAnswer): void;
  /** The blocks of the next coding runs, each written as its own chunk. */
  runBlocks: string[];
  /** Status and body of the next run instead of the stream. */
  failRun: { status: number; body: unknown } | null;
  /** Status and body of the next answers to approve and cancel, instead of {ok: true}. */
  refuseControl: { status: number; body: unknown } | null;
  /** When set, a run stops after its first block until this settles (a run waiting for an answer). */
  holdRun: Promise<void> | null;
  close(): Promise<void>;
}

const DEFAULT_BLOCKS = [
  `data: ${JSON.stringify({ type: "coder.started", run_id: "run-1" })}`,
  `data: ${JSON.stringify({ type: "coder.text", text: "Looking at the project." })}`,
  `data: ${JSON.stringify({ type: "bridge.done", result: { ok: true, run_id: "run-1" } })}`,
];

function sameSecret(given: string, secret: string): boolean {
  const a = Buffer.from(given);
  const b = Buffer.from(secret);
  return a.length === b.length && timingSafeEqual(a, b);
}

async function readBody(req: IncomingMessage): Promise<unknown> {
  const chunks: Buffer[] = [];
  for await (const chunk of req) chunks.push(chunk as Buffer);
  const text = Buffer.concat(chunks).toString("utf8");
  if (text === "") return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

const json = (res: ServerResponse, status: number, body: unknown) => {
  res.writeHead(status, { "content-type": "application/json" });
  res.end(JSON.stringify(body));
};

export async function startCodingBridge(options: CodingBridgeOptions = {}): Promise<RunningBridge> {
  const token = options.token ?? randomBytes(18).toString("base64url");
  const host = options.host ?? "127.0.0.1";
  const ops = new Map<string, OpAnswer>();
  const bridge: Omit<RunningBridge, "url" | "close"> = {
    token,
    requests: [],
    answerOp: (name, answer) => void ops.set(name, answer),
    runBlocks: DEFAULT_BLOCKS,
    failRun: null,
    refuseControl: null,
    holdRun: null,
  };

  const server = createServer((req, res) => {
    void (async () => {
      const path = new URL(req.url ?? "/", "http://bridge").pathname;
      const body = await readBody(req);
      const authorization = req.headers.authorization ?? null;
      bridge.requests.push({ method: req.method ?? "GET", path, authorization, body });
      if (!sameSecret(authorization ?? "", `Bearer ${token}`)) return json(res, 401, { error: { code: "unauthorized", message: "Wrong bridge token" } });

      const route = `${req.method} ${path}`;
      if (route === "GET /ping") return json(res, 200, { ok: true });
      if (route === "POST /op") {
        const { op, ...params } = (body ?? {}) as { op?: string };
        const answer = ops.get(String(op)) ?? { result: { op, params } };
        return "result" in answer ? json(res, 200, { result: answer.result }) : json(res, answer.status, { error: answer.error });
      }
      if (route === "POST /coder/run") {
        if (bridge.failRun) return json(res, bridge.failRun.status, bridge.failRun.body);
        res.writeHead(200, { "content-type": "text/event-stream", "cache-control": "no-store" });
        for (const [i, block] of bridge.runBlocks.entries()) {
          if (i === 1 && bridge.holdRun) await bridge.holdRun;
          res.write(`${block}\n\n`);
          await new Promise((resolve) => setTimeout(resolve, 2));
        }
        return res.end();
      }
      if (route === "POST /coder/approve" || route === "POST /coder/cancel")
        return bridge.refuseControl ? json(res, bridge.refuseControl.status, bridge.refuseControl.body) : json(res, 200, { ok: true });
      return json(res, 404, { error: { code: "not_found", message: "Not found" } });
    })().catch(() => res.destroy());
  });
  await new Promise<void>((resolve, reject) => {
    server.once("error", reject);
    server.listen(0, host, () => resolve());
  });
  const port = (server.address() as AddressInfo).port;
  return Object.assign(bridge, {
    url: `http://${host.includes(":") ? `[${host}]` : host}:${port}`,
    close: () =>
      new Promise<void>((resolve) => {
        server.close(() => resolve());
        server.closeAllConnections();
      }),
  });
}
