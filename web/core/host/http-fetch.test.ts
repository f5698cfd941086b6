import { describe, expect, it } from "vitest";
import { createHttpFetch } from "./http-fetch";
import { fail, recordingBridge, type Answer } from "./testing";

function deferred<T>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

/** The desktop's HTTP service: request 1, body 2, the body served as the given answers. */
function fakeHttp(head: { status: number; url?: string; headers?: [string, string][] }, chunks: number[][] = [[1]], over: Record<string, Answer> = {}) {
  const reads = [...chunks];
  const rec = recordingBridge({
    "plugin:http|fetch": 1,
    "plugin:http|fetch_send": { statusText: "", url: "https://api.test/final", headers: [], ...head, rid: 2 },
    "plugin:http|fetch_read_body": () => new Uint8Array(reads.shift() ?? [1]),
    ...over,
  });
  const commands = () => rec.calls.map((c) => c.command.replace("plugin:http|", ""));
  return { ...rec, fetch: createHttpFetch(rec.bridge), commands };
}

async function readAll(res: Response): Promise<number[][]> {
  const out: number[][] = [];
  const reader = res.body!.getReader();
  for (;;) {
    const { done, value } = await reader.read();
    if (done) return out;
    out.push([...value]);
  }
}

describe("fetch through the desktop", () => {
  it("streams the body chunk by chunk and answers the desktop's status, URL and headers", async () => {
    const http = fakeHttp(
      { status: 201, url: "https://api.test/final", headers: [["content-type", "text/plain"], ["x-a", "1"]] },
      [[104, 105, 0], [0], [33, 0], [1]],
    );
    const res = await http.fetch("https://api.test/start", { headers: { Accept: "text/plain" } });
    expect([res.status, res.ok, res.url, res.headers.get("x-a"), res.headers.get("content-type")]).toEqual([
      201,
      true,
      "https://api.test/final",
      "1",
      "text/plain",
    ]);
    expect(http.calls[0]!.args).toEqual({
      clientConfig: { method: "GET", url: "https://api.test/start", headers: [["accept", "text/plain"]], data: null },
    });
    expect(await readAll(res)).toEqual([[104, 105], [33]]); // the empty chunk is skipped, not an end
    expect(http.commands()).toEqual(["fetch", "fetch_send", "fetch_read_body", "fetch_read_body", "fetch_read_body", "fetch_read_body"]);
  });

  it("ends on the flag even when the last answer carries data", async () => {
    const http = fakeHttp({ status: 200 }, [[123, 125, 1]]);
    expect(await (await http.fetch("https://api.test/")).text()).toBe("{}");
  });

  it("sends a body raw, with the request settings in a header", async () => {
    const http = fakeHttp({ status: 200 });
    await http.fetch("https://api.test/up", {
      method: "POST",
      body: "héllo",
      headers: { "content-type": "text/plain" },
      connectTimeout: 5000,
      maxRedirections: 3,
    });
    const { bytes, headers } = http.calls[0]!.args as { bytes: Uint8Array; headers: Record<string, string> };
    expect(http.calls[0]!.command).toBe("plugin:http|fetch");
    expect(new TextDecoder().decode(bytes)).toBe("héllo");
    expect(JSON.parse(decodeURIComponent(headers["x-http-client-config"]!))).toEqual({
      method: "POST",
      url: "https://api.test/up",
      headers: [["content-type", "text/plain"]],
      maxRedirections: 3,
      connectTimeout: 5000,
    });
  });

  it("asks the desktop not to follow redirects when the caller handles them", async () => {
    const http = fakeHttp({ status: 302, headers: [["location", "/next"]] });
    const res = await http.fetch("https://api.test/", { redirect: "manual" });
    expect(res.status).toBe(302);
    expect((http.calls[0]!.args.clientConfig as { maxRedirections?: number }).maxRedirections).toBe(0);
  });

  it.each([101, 103, 204, 205, 304])("gives no body for status %i and frees the desktop's body", async (status) => {
    const http = fakeHttp({ status });
    const res = await http.fetch("https://api.test/");
    expect(res.status).toBe(status);
    expect(res.body).toBeNull();
    await settle();
    expect(http.commands()).toEqual(["fetch", "fetch_send", "fetch_cancel_body"]);
  });

  it("fails with the desktop's text as a network error", async () => {
    const http = fakeHttp({ status: 200 }, [], { "plugin:http|fetch_send": fail("url not allowed on the configured scope: https://evil.test/") });
    const err = await http.fetch("https://evil.test/").catch((e: unknown) => e);
    expect(err).toBeInstanceOf(TypeError);
    expect((err as Error).message).toBe("url not allowed on the configured scope: https://evil.test/");
  });

  it("frees the body when the reader cancels", async () => {
    const http = fakeHttp({ status: 200 }, [[1, 2, 0], [3, 0], [1]]);
    const reader = (await http.fetch("https://api.test/")).body!.getReader();
    await reader.read();
    await reader.cancel();
    await settle();
    expect(http.commands().slice(-1)).toEqual(["fetch_cancel_body"]);
    expect(http.calls.filter((c) => c.command.endsWith("fetch_cancel_body"))).toEqual([
      { command: "plugin:http|fetch_cancel_body", args: { rid: 2 } },
    ]);
  });
});

describe("aborting a fetch through the desktop", () => {
  const isCancelled = (e: unknown) => e instanceof DOMException && e.name === "AbortError" && e.message === "Request cancelled";

  it("sends nothing when the signal is already aborted", async () => {
    const http = fakeHttp({ status: 200 });
    const err = await http.fetch("https://api.test/", { signal: AbortSignal.abort() }).catch((e: unknown) => e);
    expect(isCancelled(err)).toBe(true);
    expect(http.calls).toEqual([]);
  });

  it("cancels a request whose id arrives after the abort", async () => {
    const id = deferred<number>();
    const http = fakeHttp({ status: 200 }, [], { "plugin:http|fetch": () => id.promise });
    const ctl = new AbortController();
    const pending = http.fetch("https://api.test/", { signal: ctl.signal }).catch((e: unknown) => e);
    await settle();
    ctl.abort();
    expect(isCancelled(await pending)).toBe(true);
    id.resolve(7);
    await settle();
    expect(http.calls.slice(1)).toEqual([{ command: "plugin:http|fetch_cancel", args: { rid: 7 } }]);
  });

  it("cancels the request while it waits for the answer, and the body that comes anyway", async () => {
    const head = deferred<unknown>();
    const http = fakeHttp({ status: 200 }, [], { "plugin:http|fetch_send": () => head.promise });
    const ctl = new AbortController();
    const pending = http.fetch("https://api.test/", { signal: ctl.signal }).catch((e: unknown) => e);
    await settle();
    ctl.abort();
    expect(isCancelled(await pending)).toBe(true);
    head.resolve({ status: 200, url: "https://api.test/", headers: [], rid: 9 });
    await settle();
    expect(http.calls.slice(2)).toEqual([
      { command: "plugin:http|fetch_cancel", args: { rid: 1 } },
      { command: "plugin:http|fetch_cancel_body", args: { rid: 9 } },
    ]);
  });

  it("fails the body stream and cancels the body when aborted mid-stream", async () => {
    const chunk = deferred<Uint8Array>();
    let reads = 0;
    const http = fakeHttp({ status: 200 }, [], {
      "plugin:http|fetch_read_body": () => (++reads === 1 ? new Uint8Array([5, 0]) : chunk.promise),
    });
    const ctl = new AbortController();
    const reader = (await http.fetch("https://api.test/", { signal: ctl.signal })).body!.getReader();
    expect([...(await reader.read()).value!]).toEqual([5]);
    const next = reader.read().catch((e: unknown) => e);
    await settle();
    ctl.abort();
    expect(isCancelled(await next)).toBe(true);
    chunk.resolve(new Uint8Array([6, 0])); // a chunk in flight is dropped, no further read follows
    await settle();
    expect(http.commands()).toEqual(["fetch", "fetch_send", "fetch_read_body", "fetch_read_body", "fetch_cancel_body"]);
  });
});
