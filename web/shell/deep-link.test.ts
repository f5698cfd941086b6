import { describe, expect, it } from "vitest";
import { parseDeepLink, type DeepLink } from "./deep-link";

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
