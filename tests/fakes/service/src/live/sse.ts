// Writing server-sent events.

import type { ServerResponse } from "node:http";

export interface SseFrame {
  id?: string | number;
  /** "message" when absent. */
  event?: string;
  /** An object is sent as JSON; a text as it is (split into data lines at "\n"). */
  data: unknown;
}

export function sseText(frame: SseFrame): string {
  let out = "";
  if (frame.id !== undefined) out += `id: ${frame.id}\n`;
  if (frame.event !== undefined) out += `event: ${frame.event}\n`;
  const data = typeof frame.data === "string" ? frame.data : JSON.stringify(frame.data);
  for (const line of data.split("\n")) out += `data: ${line}\n`;
  return out + "\n";
}

export function openEventStream(res: ServerResponse, headers: Record<string, string>): void {
  res.writeHead(200, {
    ...headers,
    "content-type": "text/event-stream; charset=utf-8",
    "cache-control": "no-store",
    "x-accel-buffering": "no",
  });
  res.flushHeaders();
}

/** Whether the response can still take data. */
export const writable = (res: ServerResponse) => !res.destroyed && !res.writableEnded;

/** Cuts the connection without ending the stream, as a dropped network does (what was written still arrives). */
export function cut(res: ServerResponse): void {
  const socket = res.socket;
  if (socket) socket.destroySoon();
  else res.destroy();
}

export const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
