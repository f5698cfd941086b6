import { describe, expect, it } from "vitest";
import type { AmbrelClient } from "../../core/client";
import { withSignedInClient, type RunningService } from "../../core/client/methods/test-kit";
import { AmbrelApiError } from "../../core/client/errors";
import { createTranslator } from "../../core/i18n/translator";
import lib from "../../locales/en/app/lib.json";
import { agentLabel, osLabel, pairCodeFromUrl, pairComputerByCode, pairConfirmRequest, pairErrorText, pairRequestSummary, requesterLabel } from "./pairing";

const t = createTranslator("en", { app: { lib } }, "app.lib.pairConfirm");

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

  it.each([
    [{ ip: " 203.0.113.9 ", agent: "quarn-cli/2" }, "203.0.113.9 · Quarn command line"],
    [{ ip: "", agent: "Mozilla/5.0 (X11) Chrome/126.0.1 Safari/537.36" }, "Chrome 126.0.1"],
    [{ ip: "9".repeat(80) }, "9".repeat(64)],
    [{ agent: "x".repeat(60) }, "x".repeat(48)],
    [null, ""],
  ])("requester %o", (requester, want) => {
    expect(requesterLabel(requester)).toBe(want);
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

describe("the confirmation", () => {
  it("names the request and where it came from, with Cancel first", () => {
    const summary = pairRequestSummary({ name: "Studio", os: "macOS 15.1", platform: "computer", requester: { ip: "198.51.100.4", agent: "quarn-app/1" } });
    expect(pairConfirmRequest(summary, t)).toEqual({
      title: "Allow the computer “Studio” (macOS 15.1) to use your Quarn AI?",
      body: "Only continue if you just started this on your own computer.\n\nRequested from 198.51.100.4 · Quarn AI app.",
      confirmLabel: "Allow",
      danger: true,
    });
    expect(pairConfirmRequest({ ...summary, kind: "browser", from: "" }, t).body).toBe("Only continue if you just started this on your own browser.");
  });

  it.each([
    [new AmbrelApiError({ status: 404, code: "invalid_code", message: "gone" }), "That code didn't work. Check it and try again."],
    [new AmbrelApiError({ status: 400, code: "invalid_request", message: "bad" }), "That code didn't work. Check it and try again."],
    [new AmbrelApiError({ status: 429, code: "rate_limited", message: "Too many tries. Wait a minute." }), "Too many tries. Wait a minute."],
  ])("failure %s", (err, text) => {
    expect(pairErrorText(err, t)).toBe(text);
  });
});

describe("pairing codes in the address", () => {
  it.each([
    ["/app/devices", "pair=ABCD-2345", "ABCD-2345"],
    ["/app/connections/", "pair=abcd", "abcd"],
    ["/app/devices", "pair=abc", null],
    ["/app/devices", "pair=" + "A".repeat(25), null],
    ["/app/devices", "pair=AB%20CD", null],
    ["/app/settings", "pair=ABCD-2345", null],
  ])("%s?%s", (path, query, code) => {
    expect(pairCodeFromUrl(path, new URLSearchParams(query), new Set())).toBe(code);
  });

  it("hands a code out once per page life", () => {
    const taken = new Set<string>();
    const query = new URLSearchParams("pair=ABCD-2345");
    expect(pairCodeFromUrl("/app/devices", query, taken)).toBe("ABCD-2345");
    expect(pairCodeFromUrl("/app/devices", query, taken)).toBeNull();
  });
});
