import { describe, expect, it, vi } from "vitest";
import { normaliseServerInput, ServerError } from "./address";
import { discoverServer } from "./discover";

function codeOf(fn: () => unknown): string {
  try {
    fn();
  } catch (err) {
    expect(err).toBeInstanceOf(ServerError);
    return (err as ServerError).code;
  }
  return "ok";
}

describe("normaliseServerInput", () => {
  it.each([
    ["  my.server.example  ", { origin: "https://my.server.example", host: "my.server.example", insecure: false }],
    ["192.168.1.20:8080", { origin: "http://192.168.1.20:8080", host: "192.168.1.20:8080", insecure: true }],
    ["localhost:3000", { origin: "http://localhost:3000", host: "localhost:3000", insecure: true }],
    ["HTTPS://Srv.Example:443/base/", { origin: "https://srv.example", host: "srv.example", insecure: false }],
    ["https://srv.example:8443", { origin: "https://srv.example:8443", host: "srv.example:8443", insecure: false }],
    ["http://10.0.0.5", { origin: "http://10.0.0.5", host: "10.0.0.5", insecure: true }],
    ["[fd12::1]:9000", { origin: "http://[fd12::1]:9000", host: "[fd12::1]:9000", insecure: true }],
    ["[2001:db8::1]", { origin: "https://[2001:db8::1]", host: "[2001:db8::1]", insecure: false }],
    ["172.20.0.1", { origin: "http://172.20.0.1", host: "172.20.0.1", insecure: true }],
    ["172.32.0.1", { origin: "https://172.32.0.1", host: "172.32.0.1", insecure: false }],
  ])("reads %j", (text, want) => {
    expect(normaliseServerInput(text)).toEqual(want);
  });

  it.each([
    ["", "empty"],
    ["   ", "empty"],
    ["http://srv.example", "insecure"],
    ["http://172.32.0.1", "insecure"],
    ["quarn.ai", "official"],
    ["https://api.Quarn.AI", "official"],
    ["ftp://srv.example", "invalid"],
    ["wss://srv.example", "invalid"],
    ["https://user@srv.example", "invalid"],
    ["https://srv.example/?q=1", "invalid"],
    ["https://srv.example/#x", "invalid"],
    ["https://srv.example/a/../b", "invalid"],
    ["https://-bad.example", "invalid"],
    ["https://srv.example:0", "invalid"],
    ["https://srv.example:65536", "invalid"],
    ["https://256.1.1.1", "invalid"],
    ["https://01.2.3.4", "invalid"],
    ["https://1.2.3", "invalid"],
    ["https://srv.0x10", "invalid"],
    ["https://sp ace.example", "invalid"],
    ["https://" + "a".repeat(300) + ".example", "invalid"],
    ["https://[zz::1]", "invalid"],
  ])("refuses %j as %s", (text, code) => {
    expect(codeOf(() => normaliseServerInput(text))).toBe(code);
  });
});

const GOOD = {
  service: "quarn",
  edition: "self-hosted",
  apiUrl: "https://api.srv.example/v1/",
  edgeUrl: "wss://edge.srv.example",
  webUrl: "https://srv.example",
  version: "1.2.3",
  needsSetup: true,
};

function serving(body: unknown, init: { status?: number; url?: string; redirected?: boolean } = {}) {
  return vi.fn(async (input: RequestInfo | URL) => {
    const res = new Response(typeof body === "string" ? body : JSON.stringify(body), { status: init.status ?? 200 });
    Object.defineProperty(res, "url", { value: init.url ?? String(input) });
    if (init.redirected) Object.defineProperty(res, "redirected", { value: true });
    return res;
  });
}

async function discoveryCode(origin: string, fetchFn: ReturnType<typeof vi.fn>): Promise<string> {
  try {
    await discoverServer(origin, fetchFn as never);
    return "ok";
  } catch (err) {
    expect(err).toBeInstanceOf(ServerError);
    return (err as ServerError).code;
  }
}

describe("discoverServer", () => {
  it("asks for the document without credentials or redirects and normalises what it names", async () => {
    const fetchFn = serving({ ...GOOD, version: "v".repeat(60) });
    const server = await discoverServer("https://srv.example", fetchFn);
    const [url, init] = fetchFn.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe("https://srv.example/.well-known/quarn.json");
    expect(init).toMatchObject({ redirect: "manual", credentials: "omit", cache: "no-store", referrerPolicy: "no-referrer" });
    expect(server).toEqual({
      origin: "https://srv.example",
      apiUrl: "https://api.srv.example/v1",
      edgeUrl: "https://edge.srv.example",
      webUrl: "https://srv.example",
      edition: "self-hosted",
      version: "v".repeat(40),
      needsSetup: true,
      otherHosts: [],
      insecure: false,
    });
  });

  it("lists the other hosts a server uses, once each", async () => {
    const doc = { ...GOOD, apiUrl: "https://api.other.example", edgeUrl: "wss://api.other.example/edge", webUrl: "https://cdn.example" };
    const server = await discoverServer("https://srv.example", serving(doc));
    expect(server.otherHosts).toEqual(["api.other.example", "cdn.example"]);
  });

  it("lets a local server use plain addresses and says so", async () => {
    const doc = { ...GOOD, apiUrl: "http://127.0.0.1:8080/", edgeUrl: "ws://127.0.0.1:8080/live", webUrl: "http://localhost:8080", needsSetup: "yes", version: 3 };
    const server = await discoverServer("http://127.0.0.1:8080", serving(doc));
    expect(server).toMatchObject({ apiUrl: "http://127.0.0.1:8080", edgeUrl: "http://127.0.0.1:8080/live", insecure: true, needsSetup: false, version: "", otherHosts: ["localhost"] });
  });

  it.each([
    ["wrong service", "https://srv.example", serving({ ...GOOD, service: "other" }), "notQuarn"],
    ["unknown edition", "https://srv.example", serving({ ...GOOD, edition: "beta" }), "notQuarn"],
    ["not JSON", "https://srv.example", serving("<html>"), "notQuarn"],
    ["a JSON string", "https://srv.example", serving('"quarn"'), "notQuarn"],
    ["oversize", "https://srv.example", serving({ ...GOOD, pad: "x".repeat(16_400) }), "notQuarn"],
    ["404", "https://srv.example", serving("{}", { status: 404 }), "notQuarn"],
    ["502", "https://srv.example", serving("{}", { status: 502 }), "unreachable"],
    ["302", "https://srv.example", serving("", { status: 302 }), "redirected"],
    ["followed redirect", "https://srv.example", serving(GOOD, { redirected: true }), "redirected"],
    ["different final URL", "https://srv.example", serving(GOOD, { url: "https://evil.example/.well-known/quarn.json" }), "redirected"],
    ["ws edge under https", "https://srv.example", serving({ ...GOOD, edgeUrl: "ws://edge.srv.example" }), "badEndpoints"],
    ["plain API on the LAN named by a LAN origin", "http://192.168.0.2", serving({ ...GOOD, apiUrl: "http://192.168.0.3" }), "ok"],
    ["plain public API named by a LAN origin", "http://192.168.0.2", serving({ ...GOOD, apiUrl: "http://api.example" }), "badEndpoints"],
    ["plain public edge named by a LAN origin", "http://192.168.0.2", serving({ ...GOOD, edgeUrl: "ws://edge.example" }), "badEndpoints"],
    ["plain API named by an https origin", "https://srv.example", serving({ ...GOOD, apiUrl: "http://api.srv.example" }), "badEndpoints"],
    ["loopback API for a LAN origin", "http://192.168.0.2", serving({ ...GOOD, apiUrl: "http://127.0.0.1" }), "badEndpoints"],
    ["private API for a public origin", "https://srv.example", serving({ ...GOOD, apiUrl: "https://10.1.1.1" }), "badEndpoints"],
    ["API on the maker's domain", "https://srv.example", serving({ ...GOOD, apiUrl: "https://api.quarn.ai" }), "badEndpoints"],
    ["wss API", "https://srv.example", serving({ ...GOOD, apiUrl: "wss://api.srv.example" }), "badEndpoints"],
    ["API with a query", "https://srv.example", serving({ ...GOOD, apiUrl: "https://api.srv.example/?a=1" }), "badEndpoints"],
    ["missing web address", "https://srv.example", serving({ ...GOOD, webUrl: undefined }), "badEndpoints"],
  ])("%s", async (_name, origin, fetchFn, code) => {
    expect(await discoveryCode(origin, fetchFn)).toBe(code);
  });

  it("ends a network failure or a slow server as unreachable", async () => {
    expect(await discoveryCode("https://srv.example", vi.fn(async () => Promise.reject(new TypeError("offline"))))).toBe("unreachable");
    vi.useFakeTimers();
    try {
      const hang = vi.fn((_: unknown, init?: RequestInit) => new Promise<Response>((_r, reject) => init?.signal?.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError")))));
      const pending = discoveryCode("https://srv.example", hang);
      await vi.advanceTimersByTimeAsync(10_000);
      expect(await pending).toBe("unreachable");
    } finally {
      vi.useRealTimers();
    }
  });
});
