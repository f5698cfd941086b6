// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { mayAutoSend, parseDeepLink, quickAskPath, type DeepLink } from "./deep-link";

const path = (p: string): DeepLink => ({ kind: "path", path: p });

describe("parseDeepLink", () => {
  it.each<[string, DeepLink | null]>([
    ["quarn://auth?exchange=x", { kind: "auth", url: "quarn://auth?exchange=x" }],
    ["ferolt://auth/callback/?error=denied", { kind: "auth", url: "ferolt://auth/callback/?error=denied" }],
    ["quarn:auth/callback?exchange=x", { kind: "auth", url: "quarn:auth/callback?exchange=x" }],
    ["quarn://auth/other?exchange=x", null],
    ["quarn://auth?code=x", null],
    ["ferolt://connect-computer", { kind: "pair" }],
    ["quarn://Connect-Computer/", { kind: "pair" }],
    ["quarn://workspace/abc", path("/app/w/abc")],
    ["quarn:workspace/abc", path("/app/w/abc")],
    ["quarn://w/", path("/app")],
    ["quarn://w/a%2Fb", path("/app")],
    ["quarn://w/" + "a".repeat(129), path("/app")],
    ["ferolt://calendar", path("/app/calendar")],
    ["ferolt://CHAT", path("/app")],
    ["ferolt://computer", path("/app/devices")],
    ["ferolt://memory", path("/app/settings")],
    ["ferolt://today", path("/app/tasks")],
    ["ferolt://automations", path("/app/automations")],
    ["ferolt://connections?auto=codex", path("/app/connections?auto=codex")],
    ["ferolt://connections?auto=other", path("/app/connections")],
    ["ferolt://chat?q=hello&session=bad id", path("/app?q=hello")],
    ["ferolt://open?q=%20%20&session=s_1", path("/app?s=s_1")],
    ["quarn://chat?q=a b&session=c1&send=1", path("/app?q=a+b&s=c1")],
    ["quarn://nowhere", null],
    ["quarn://constructor", null],
    ["https://quarn.test/app", null],
    ["not a url", null],
    ["quarn://chat?q=" + "x".repeat(8200), null],
  ])("%s", (link, want) => {
    expect(parseDeepLink(link)).toEqual(want);
  });

  it("keeps the first 4,000 characters of a question", () => {
    const q = "😀".repeat(4001);
    const got = parseDeepLink("quarn://chat?q=" + q) as { path: string };
    expect(new URLSearchParams(got.path.slice(got.path.indexOf("?"))).get("q")).toBe("😀".repeat(4000));
  });
});

describe("the Quick Ask hand-off", () => {
  const query = (path: string) => new URLSearchParams(path.slice(path.indexOf("?")));

  it("only the latest hand-off's own address may send by itself", () => {
    // A link cannot bring send=1 along, and an address that merely carries it cannot send.
    expect((parseDeepLink("quarn://chat?q=hi&send=1&qn=x") as { path: string }).path).toBe("/app?q=hi");
    expect(mayAutoSend(new URLSearchParams("q=hi&send=1&qn="))).toBe(false);

    const first = quickAskPath("x".repeat(5000));
    const q = query(first);
    expect(q.get("q")).toBe("x".repeat(4000));
    expect(q.get("qn")).toMatch(/^[A-Za-z0-9_-]{32}$/);
    expect(mayAutoSend(q)).toBe(true);
    expect(mayAutoSend(new URLSearchParams({ q: "x", send: "0", qn: q.get("qn")! }))).toBe(false);
    expect(mayAutoSend(new URLSearchParams({ q: "x", send: "1", qn: "guess" }))).toBe(false);

    const second = query(quickAskPath("again"));
    expect(second.get("qn")).not.toBe(q.get("qn"));
    expect(mayAutoSend(q)).toBe(false);
    expect(mayAutoSend(second)).toBe(true);
    // The published nonce cannot be changed in place.
    expect(Object.isFrozen(window.__feroltQuickAsk)).toBe(true);
    expect(() => {
      (window.__feroltQuickAsk as { nonce: string }).nonce = "mine";
    }).toThrow();
  });
});
