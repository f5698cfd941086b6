// @vitest-environment jsdom
import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import kit from "../../locales/en/app/kit.json";
import modals from "../../locales/en/app/modals.json";
import { testDom } from "../../test/dom";
import { CredentialDialog, SITE_SIGNIN_KEY, type CredentialClient } from "./CredentialDialog";
import { CredentialQueue, HANDLED_KEY, HANDLED_MAX, handledIds, type CredentialRequest } from "../../core/session/credentials";
import { passwordChecks } from "./password";
import { extensionConnected, savedSites } from "./site-login-help";
import { buildProblemReport, problemDetailsText, problemMailLink } from "./report";

const ENV = {
  host: { kind: "desktop", platform: "linux", version: "26.1.0", device: { platform: "linux" } },
  userAgent: "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 Safari/537.36",
  language: "en-GB",
  online: true,
  path: "/app/w/0123456789abcdef0123",
};
const AT = new Date("2026-12-14T10:00:00Z");

describe("problem report details", () => {
  it("lists the note and one fact a line, the instance when known", () => {
    const report = buildProblemReport({ ...ENV, note: "  The list froze  ", instanceStatus: "running" }, AT, "rep_abc");
    expect(problemDetailsText(report)).toBe(
      [
        "The list froze",
        "",
        "— Details —",
        "App: Quarn AI 26.1.0 (desktop)",
        "Browser: Chrome 131 · Linux",
        "Language: en-GB",
        "Online: yes",
        "Page: /app/w/:id",
        "Quarn: running",
        "Time: 2026-12-14T10:00:00.000Z",
        "Report: rep_abc",
      ].join("\n"),
    );
  });

  it("says when there is no note and leaves out what is not known", () => {
    const text = problemDetailsText(buildProblemReport({ ...ENV, language: null, online: false, note: " " }, AT, "rep_abc"));
    expect(text.split("\n").slice(0, 3)).toEqual(["(no description)", "", "— Details —"]);
    expect(text).toContain("Online: no");
    expect(text).not.toMatch(/Language:|Quarn:/);
  });

  it("hides secrets in the note", () => {
    const text = problemDetailsText(buildProblemReport({ ...ENV, note: "it said token=abcdef123456" }, AT, "rep_abc"));
    expect(text.split("\n")[0]).toBe("it said token=[hidden]");
  });

  it("mails the details with its subject, cut to 1,500 characters", () => {
    const long = buildProblemReport({ ...ENV, note: "é".repeat(3000) }, AT, "rep_abc");
    const link = new URL(problemMailLink(long));
    expect(link.searchParams.get("subject")).toBe("Quarn AI problem report");
    expect(problemMailLink(long)).toContain("subject=Quarn%20AI%20problem%20report&");
    const body = link.searchParams.get("body")!;
    expect(Array.from(body)).toHaveLength(1500);
    expect(body.endsWith("é…")).toBe(true);
  });
});

describe("a site login's help", () => {
  it.each([
    ["a connected Chrome extension", { connections: [{ id: "gmail", connected: true }, { id: "chrome", connected: true }] }, true],
    ["Safari's, as a plain list", [{ id: "safari", connected: true }], true],
    ["one that needs connecting again", [{ id: "chrome", connected: true, needsReconnect: true }], false],
    ["none connected", [{ id: "chrome", connected: false }], false],
    ["no answer", null, false],
  ])("knows the browser extension from %s", (_what, answer, on) => {
    expect(extensionConnected(answer)).toBe(on);
  });

  it("suggests each saved site once", () => {
    expect(savedSites({ logins: [{ site: "github.com" }, { domain: "nytimes.com" }, { site: "github.com" }, { id: "x" }, "bad"] })).toEqual(["github.com", "nytimes.com"]);
  });
});

describe("passwordChecks", () => {
  it.each([
    ["", false, false],
    ["abcdefgh", true, false],
    ["abc1", false, true],
    ["abcdefg1", true, true],
    ["abcdefg!", true, true],
    ["12345678", true, false],
    ["pässwörd ", true, false],
    ["日本語のパスワード1", true, true],
  ])("%j: length %s, mix %s", (pw, length, mix) => expect(passwordChecks(pw)).toEqual({ length, mix }));
});

const request = (id: string, extra: Partial<CredentialRequest> = {}) => ({ id, service: "Acme", kind: "api_key", fields: [{ name: "key", label: "API key", secret: true }], status: "pending", ...extra });

describe("CredentialQueue", () => {
  beforeEach(() => localStorage.clear());

  it("keeps answered requests out, also when the service lists them again after a reload", () => {
    const queue = new CredentialQueue();
    queue.load([request("a"), request("b"), request("c", { status: "fulfilled" }), { nope: 1 }]);
    expect(queue.get().map((r) => r.id)).toEqual(["a", "b"]);
    queue.resolve("a");
    expect(queue.get().map((r) => r.id)).toEqual(["b"]);
    const reloaded = new CredentialQueue();
    reloaded.load([request("a"), request("b")]);
    expect(reloaded.get().map((r) => r.id)).toEqual(["b"]);
    // The same pending event again changes nothing.
    reloaded.apply(request("a"));
    reloaded.apply(request("b"));
    expect(reloaded.get().map((r) => r.id)).toEqual(["b"]);
  });

  it("takes a request out and forgets it when an event says it is no longer pending", () => {
    const queue = new CredentialQueue();
    queue.resolve("a");
    queue.apply(request("b"));
    queue.apply({ ...request("a"), status: "declined" });
    queue.apply({ ...request("b"), status: "fulfilled" });
    expect(queue.get()).toEqual([]);
    expect(handledIds()).toEqual([]);
    queue.apply(request("a"));
    expect(queue.get().map((r) => r.id)).toEqual(["a"]);
  });

  it("remembers the last 100 answers and survives a broken record", () => {
    const queue = new CredentialQueue();
    for (let i = 0; i < HANDLED_MAX + 5; i++) queue.resolve(`r${i}`);
    expect(handledIds()).toHaveLength(HANDLED_MAX);
    expect(handledIds()[0]).toBe("r5");
    localStorage.setItem(HANDLED_KEY, "{broken");
    expect(handledIds()).toEqual([]);
  });
});

describe("CredentialDialog", () => {
  const dom = testDom({ messages: { app: { kit, modals } } });
  beforeEach(() => sessionStorage.clear());

  const client = (): CredentialClient & { calls: unknown[][] } => {
    const calls: unknown[][] = [];
    return {
      calls,
      fulfilCredential: async (...a) => void calls.push(["fulfil", ...a]),
      declineCredential: async (...a) => void calls.push(["decline", ...a]),
      socialCredential: async (...a) => void calls.push(["social", ...a]),
    };
  };
  const render = (queue: CredentialRequest[], c: CredentialClient, log: string[]) =>
    dom.render(
      <CredentialDialog queue={queue} client={c} onResolved={(id) => log.push(`resolved ${id}`)} toast={(text) => log.push(text)} navigate={(p) => log.push(`go ${p}`)} />,
    );
  const type = (label: string, value: string) =>
    dom.type([...document.querySelectorAll("label")].find((l) => l.textContent === label)!.control as HTMLInputElement, value);
  const press = (text: string) => act(async () => dom.button(text)!.click());

  it("saves the filled fields to the vault once all are filled, and says how many wait", async () => {
    const c = client();
    const log: string[] = [];
    render([request("a") as CredentialRequest, request("b") as CredentialRequest], c, log);
    expect(document.querySelector("h2")?.textContent).toBe("Acme needs your details");
    expect(document.body.textContent).toContain("1 more request waiting");
    const save = dom.button("Save securely")!;
    expect(save.disabled).toBe(true);
    type("API key", "sk-123");
    expect(save.disabled).toBe(false);
    await press("Save securely");
    expect(c.calls).toEqual([["fulfil", "a", { key: "sk-123" }]]);
    expect(log).toEqual(["resolved a", "Saved to your vault for Acme"]);
  });

  it("hands a typed site's social sign-in to the chat: the site is sent, the ask left behind, the app opened", async () => {
    const c = client();
    const log: string[] = [];
    const site = { ...request("s"), kind: "site_login", origin: null, fields: [], social: ["google"] } as CredentialRequest;
    render([site], c, log);
    type("Site", "https://www.shop.example/login");
    expect(document.querySelector("h2")?.textContent).toBe("Save your login for shop.example");
    await press("Continue with Google");
    expect(c.calls).toEqual([["social", "s", "google", "shop.example"]]);
    expect(log).toEqual(["resolved s", "Sign in to shop.example in the browser view, then tap Done", "go /app"]);
    const left = JSON.parse(sessionStorage.getItem(SITE_SIGNIN_KEY)!);
    expect(left).toMatchObject({ site: "shop.example", provider: "google", ask: "Open shop.example in the browser and hand the page to me so I can sign in myself." });
  });

  it("does not send a site the request gave", async () => {
    const c = client();
    const log: string[] = [];
    render([{ ...request("s"), kind: "site_login", origin: "https://shop.example", fields: [], social: ["apple"] } as CredentialRequest], c, log);
    await press("Continue with Apple");
    expect(c.calls).toEqual([["social", "s", "apple", undefined]]);
    expect(JSON.parse(sessionStorage.getItem(SITE_SIGNIN_KEY)!).ask).toBeUndefined();
    expect(log).not.toContain("go /app");
  });

  it("shows the service's refusal and keeps the request", async () => {
    const log: string[] = [];
    const failing = { ...client(), declineCredential: vi.fn().mockRejectedValue(new Error("The request has expired.")) };
    render([request("a") as CredentialRequest], failing, log);
    await press("Decline");
    expect(document.querySelector('[role="alert"]')?.textContent).toContain("The request has expired.");
    expect(log).toEqual([]);
  });
});
