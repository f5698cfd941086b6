// The event-stream parser and reader: every case must come out the same however the bytes are split.

import { describe, expect, it } from "vitest";
import { readEventStream } from "./reader";
import { SseParser, parseSse, type ServerSentEvent } from "./sse";

const CASES: [string, string, ServerSentEvent[]][] = [
  ["no space after the colon", "data:x\n\n", [{ event: "message", data: "x" }]],
  ["only one leading space removed", "data:  x\n\n", [{ event: "message", data: " x" }]],
  ["an event without data lines", "event: ping\nid: 3\n\n", []],
  ["CRLF line ends", "event: a\r\ndata: 1\r\n\r\n", [{ event: "a", data: "1" }]],
  ["multi-line data", "data: {\"a\":\ndata: 1}\n\n", [{ event: "message", data: '{"a":\n1}' }]],
  ["comments", ": keep-alive\ndata: y\n:\n\n", [{ event: "message", data: "y" }]],
  [
    "ids belong to their event only",
    "id: 7\nevent: e\ndata: a\n\ndata: b\n\n",
    [{ event: "e", data: "a", id: "7" }, { event: "message", data: "b" }],
  ],
  ["a field without a colon has an empty value", "data\ndata\n\n", [{ event: "message", data: "\n" }]],
  ["unknown fields ignored", "retry: 10\nfoo: bar\ndata: q\n\n", [{ event: "message", data: "q" }]],
  ["a colon inside the value", "data: a: b\n\n", [{ event: "message", data: "a: b" }]],
  ["a lone CR does not end a line", "data: a\rb\n\n", [{ event: "message", data: "a\rb" }]],
  ["an unfinished last event is not dispatched", "data: done\n\ndata: cut", [{ event: "message", data: "done" }]],
];

/** The events of the text fed in three pieces, for every pair of cut points. */
function splitEverywhere(text: string): ServerSentEvent[][] {
  const results: ServerSentEvent[][] = [];
  for (let i = 0; i <= text.length; i++) {
    for (let j = i; j <= text.length; j++) {
      const parser = new SseParser();
      results.push([...parser.push(text.slice(0, i)), ...parser.push(text.slice(i, j)), ...parser.push(text.slice(j))]);
    }
  }
  return results;
}

describe("the parser", () => {
  it.each(CASES)("%s", (_name, text, expected) => {
    expect(parseSse(text)).toEqual(expected);
    for (const got of splitEverywhere(text)) expect(got).toEqual(expected);
  });

  it("a long line arriving a character at a time is one event", () => {
    const data = "x".repeat(5_000);
    const parser = new SseParser();
    const got = [...`event: e\r\ndata: ${data}\r\n\r\n`].flatMap((ch) => parser.push(ch));
    expect(got).toEqual([{ event: "e", data }]);
  });
});

function byteStream(bytes: Uint8Array, cuts: number[]): Response {
  const pieces: Uint8Array[] = [];
  let from = 0;
  for (const cut of [...cuts, bytes.length]) {
    pieces.push(bytes.slice(from, cut));
    from = cut;
  }
  return new Response(
    new ReadableStream<Uint8Array>({
      start(controller) {
        for (const piece of pieces) controller.enqueue(piece);
        controller.close();
      },
    }),
  );
}

describe("the reader", () => {
  const text = "id: 1\r\nevent: assistant.delta\r\ndata: {\"delta\":\"héllo 🌍\"}\r\n\r\n: ping\n\ndata: ✓\n\n";
  const bytes = new TextEncoder().encode(text);
  const expected = [
    { event: "assistant.delta", data: '{"delta":"héllo 🌍"}', id: "1" },
    { event: "message", data: "✓" },
  ];

  it("gives the same events whatever byte a piece ends on, inside a character too", async () => {
    for (let cut = 1; cut < bytes.length; cut++) {
      const events: ServerSentEvent[] = [];
      let chunks = 0;
      await readEventStream(byteStream(bytes, [cut]), (e) => events.push(e), { onChunk: () => chunks++ });
      expect(events, `cut at byte ${cut}`).toEqual(expected);
      expect(chunks).toBe(2);
    }
  });

  it("reads an answer without a readable body whole, once", async () => {
    const res = { body: null, text: async () => text } as unknown as Response;
    const events: ServerSentEvent[] = [];
    let chunks = 0;
    await readEventStream(res, (e) => events.push(e), { onChunk: () => chunks++ });
    expect(events).toEqual(expected);
    expect(chunks).toBe(1);
  });

  it("cancels the body when the signal aborts", async () => {
    let cancelled = false;
    const res = new Response(
      new ReadableStream<Uint8Array>({
        start(controller) {
          controller.enqueue(new TextEncoder().encode("data: 1\n\n"));
        },
        cancel() {
          cancelled = true;
        },
      }),
    );
    const controller = new AbortController();
    const events: ServerSentEvent[] = [];
    const reading = readEventStream(
      res,
      (e) => {
        events.push(e);
        controller.abort();
      },
      { signal: controller.signal },
    );
    await expect(reading).rejects.toThrow();
    expect(events).toHaveLength(1);
    expect(cancelled).toBe(true);
  });
});
