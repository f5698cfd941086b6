// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { CommandError, invoke, invokeRaw, listen } from "./bridge";

type Seen = { url: string; method?: string; headers: Record<string, string>; body: unknown };

function desktop(status: number, type: string, body: BodyInit | null) {
  const seen: Seen[] = [];
  vi.stubGlobal("fetch", async (url: string, init: RequestInit) => {
    seen.push({ url, method: init.method, headers: init.headers as Record<string, string>, body: init.body });
    return new Response(body, { status, headers: { "content-type": type } });
  });
  return seen;
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("bridge wire format", () => {
  it("posts named arguments as JSON to the command's address", async () => {
    const seen = desktop(200, "application/json", '{"version":"1"}');
    expect(await invoke("plugin:http|fetch", { a: 1 })).toEqual({ version: "1" });
    expect(seen).toEqual([
      { url: "ipc://localhost/plugin%3Ahttp%7Cfetch", method: "POST", headers: { "Content-Type": "application/json" }, body: '{"a":1}' },
    ]);
  });

  it.each<[string, string, BodyInit | null, unknown]>([
    ["an empty answer", "application/json", "", null],
    ["null", "application/json", "null", null],
    ["raw bytes", "application/octet-stream", new Uint8Array([1, 2, 255]), new Uint8Array([1, 2, 255])],
  ])("reads %s", async (_what, type, body, want) => {
    desktop(200, type, body);
    expect(await invoke("x")).toEqual(want);
  });

  it("rejects with the command's error text", async () => {
    desktop(400, "text/plain", "That file is larger than 64 MB.");
    const err = await invoke("read_picked", { path: "/x" }).catch((e: unknown) => e);
    expect(err).toBeInstanceOf(CommandError);
    expect(err).toMatchObject({ message: "That file is larger than 64 MB.", command: "read_picked" });
    expect(String(err)).toBe("That file is larger than 64 MB.");
  });

  it("sends raw bytes with the caller's headers", async () => {
    const seen = desktop(200, "application/json", "null");
    const bytes = new Uint8Array([9, 8]);
    await invokeRaw("save_file", bytes, { "x-save-path": "%2Fa" });
    expect(seen[0]).toEqual({
      url: "ipc://localhost/save_file",
      method: "POST",
      headers: { "x-save-path": "%2Fa", "Content-Type": "application/octet-stream" },
      body: bytes,
    });
  });

  it("sends a Blob as its bytes, never as a Blob body", async () => {
    const seen = desktop(200, "application/json", "null");
    await invokeRaw("save_file", new Blob([new Uint8Array([1, 2, 3])]), { "x-save-path": "%2Fa" });
    const body = seen[0]?.body;
    expect(body).toBeInstanceOf(ArrayBuffer);
    expect([...new Uint8Array(body as ArrayBuffer)]).toEqual([1, 2, 3]);
  });
});

describe("bridge events", () => {
  it("hands each listener the payload only, whoever sent the event, until it unlistens", async () => {
    const a = vi.fn();
    const b = vi.fn(() => {
      throw new Error("listener bug");
    });
    const offA = await listen("visibility", a);
    const offB = await listen("visibility", b);
    const quiet = vi.spyOn(console, "error").mockImplementation(() => {});
    window.__quarnIpc!.dispatch("visibility", true);
    window.__quarnIpc!.dispatch("visibility", { x: 1 }, { source: "page", window: "win-2" });
    window.__quarnIpc!.dispatch("other", 1);
    offA();
    window.__quarnIpc!.dispatch("visibility", false);
    offB();
    quiet.mockRestore();
    expect(a.mock.calls).toEqual([[true], [{ x: 1 }]]);
    expect(b).toHaveBeenCalledTimes(3);
  });

  it("is in place before its promise settles", () => {
    const fn = vi.fn();
    void listen("deep-link", fn);
    window.__quarnIpc!.dispatch("deep-link", "quarn://open");
    expect(fn).toHaveBeenCalledWith("quarn://open");
  });
});
