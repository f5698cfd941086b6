import { describe, expect, it } from "vitest";
import type { AmbrelClient } from "../../core/client";
import { withSignedInClient, type RunningService } from "../../core/client/methods/test-kit";
import { agentLabel, osLabel, pairComputerByCode, pairRequestSummary } from "./pairing";

describe("what a pairing request says", () => {
  it.each([
    ["macOS 14.5", "macOS 14.5"],
    ["mac", "macOS"],
    ["Darwin", "macOS"],
    ["Windows 10.0.22631", "Windows 11"],
    ["windows 10.0.19045", "Windows 10"],
    ["Windows 8", "Windows 8"],
    ["windows", "Windows"],
    ["win32", "Windows"],
    ["win32 10.0.22631", "Windows 11"],
    ["Windows_NT 10.0.19045", "Windows 10"],
    ["linux 6.1", "Linux"],
    ["ChromeOS", "ChromeOS"],
  ])("os %s", (os, want) => {
    expect(osLabel(os)).toBe(want);
  });

  it.each([
    ["quarn-cli/2.1.0", "Quarn command line"],
    ["ambrel-node/1.0 (linux)", "Quarn AI app"],
    ["Mozilla/5.0 (X11) AppleWebKit/537.36 Chrome/126.0.1 Safari/537.36 Edg/126.0.2", "Edge 126.0.2"],
    ["Mozilla/5.0 (Macintosh) AppleWebKit/605 (KHTML) Version/17.4 Safari/605.1.15", "Safari 17.4"],
    ["Mozilla/5.0 (X11; rv:128.0) Gecko/20100101 Firefox/128.0", "Firefox 128.0"],
    ["curl/8.5.0", "curl/8.5.0"],
    ["my\u0007 tool", "my tool"],
  ])("agent %s", (agent, want) => {
    expect(agentLabel(agent)).toBe(want);
  });

  it("summarises the request", () => {
    expect(
      pairRequestSummary({ name: "Ada’s PC", os: "Windows 10.0.22000", platform: "windows", requester: { ip: " 203.0.113.9 ", agent: "quarn-app/3" } }),
    ).toEqual({ name: "Ada’s PC", os: "Windows 11", kind: "computer", from: "203.0.113.9 · Quarn AI app" });
    expect(pairRequestSummary({ name: "Firefox", os: "linux", platform: "browser" })).toEqual({ name: "Firefox", os: "Linux", kind: "browser", from: "" });
  });
});

describe("pairComputerByCode", () => {
  let svc: RunningService;
  let client: AmbrelClient;
  withSignedInClient((s, c) => {
    svc = s;
    client = c;
  });
  const info = { name: "Studio", os: "macOS 15.1", platform: "macos", requester: { ip: "198.51.100.4", agent: "quarn-app/1" } };
  const sent = () => svc.generic.taken("/v1/nodes/pair").map((r) => `${r.method} ${r.path} ${JSON.stringify(r.body ?? r.query)}`);

  it("asks the user, then approves", async () => {
    svc.generic.script({ path: "/v1/nodes/pair/info", body: info });
    svc.generic.script({ path: "/v1/nodes/pair/approve", body: { name: "Studio Mac", deviceId: "d-1" } });
    const asked: unknown[] = [];
    const out = await pairComputerByCode(client, "AB-12", { ask: (s) => (asked.push(s), true) });
    expect(asked).toEqual([{ name: "Studio", os: "macOS 15.1", kind: "computer", from: "198.51.100.4 · Quarn AI app" }]);
    expect(out).toEqual({ status: "approved", name: "Studio Mac", deviceId: "d-1" });
    expect(sent()).toEqual(['GET /v1/nodes/pair/info [["code","AB-12"]]', 'POST /v1/nodes/pair/approve {"code":"AB-12"}']);
  });

  it("refuses when the user declines, even if the refusal fails", async () => {
    svc.generic.script({ path: "/v1/nodes/pair/info", body: info });
    svc.generic.script({ path: "/v1/nodes/pair/deny", status: 500, code: "internal", message: "down" });
    expect(await pairComputerByCode(client, "AB-12", { ask: async () => false })).toEqual({ status: "declined" });
    expect(sent()).toEqual(['GET /v1/nodes/pair/info [["code","AB-12"]]', 'POST /v1/nodes/pair/deny {"code":"AB-12"}']);
  });

  it("does not ask again once confirmed", async () => {
    svc.generic.script({ path: "/v1/nodes/pair/info", body: info });
    const out = await pairComputerByCode(client, "ZZ", { confirmed: true, ask: () => Promise.reject(new Error("asked")) });
    expect(out).toMatchObject({ status: "approved", name: "Studio" });
  });
});
