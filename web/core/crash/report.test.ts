import { describe, expect, it } from "vitest";
import {
  browserFromUserAgent,
  buildCrashReport,
  CRASH_NOTE_MAX,
  crashEnv,
  crashMailLink,
  crashNote,
  crashPathPattern,
  crashReportText,
  newReportId,
  osFromUserAgent,
  redactSecrets,
} from "./report";

describe("redactSecrets", () => {
  it.each([
    ["Authorization: Bearer abc.def-123456", "Authorization: [hidden] [hidden]"],
    ["sent Bearer abcdefgh1234 then", "sent Bearer [hidden] then"],
    ["Bearer short", "Bearer short"],
    ["jwt eyJhbGciOi.eyJzdWIiOiIx.c2lnbmF0dXJl end", "jwt [hidden] end"],
    ["key sk_live_abcdefghijkl1234 used", "key [hidden] used"],
    ["ghp_0123456789abcdefXYZ and AKIAIOSFODNN7EXAMPLE", "[hidden] and [hidden]"],
    ["sk-ab short", "sk-ab short"],
    ['password="hunter 2" ok', "password=[hidden] ok"],
    ["API_KEY = abc123 rest", "API_KEY = [hidden] rest"],
    ["session-id:'s 1' x", "session-id:[hidden] x"],
    ["Cookie: a=b; c=d", "Cookie: [hidden] c=d"],
    ["author: Ann", "author: Ann"],
    ["run --token abc123 --verbose", "run --token [hidden] --verbose"],
    ["run --api-key=abc123", "run --api-key=[hidden]"],
    ["hash 0123456789abcdef0123456789abcdef!", "hash [hidden]!"],
    ["blob " + "A".repeat(20) + "+/" + "b".repeat(20) + "==", "blob [hidden]"],
    ["card 4111 1111 1111 1111.", "card [hidden]."],
    ["card 4111-1111-1111-1111", "card [hidden]"],
    ["id 123456789012 stays", "id 123456789012 stays"],
    ["https://x.test/cb?code=abc&state=1&sig=zz#f", "https://x.test/cb?code=[hidden]&state=1&sig=[hidden]#f"],
    ["nothing secret here", "nothing secret here"],
  ])("%s", (input, output) => expect(redactSecrets(input)).toBe(output));
});

describe("crash note", () => {
  const stackOf = (n: number, first = "Error: boom") =>
    [first, ...Array.from({ length: n }, (_, i) => `    at f${i} (https://app.test/a.js?v=${i}#x:1:${i})`)].join("\n");

  it("names the boundary, keeps 14 lines of each stack without queries, less a first line repeating the message", () => {
    const components = Array.from({ length: 40 }, (_, i) => `    in Part${i}`).join("\n");
    const note = crashNote({ message: "boom", stack: stackOf(40) }, "route:/app", components);
    const lines = note.split("\n");
    expect(lines[0]).toBe("Screen crashed (route:/app): boom");
    expect(lines[1]).toBe("");
    expect(lines[2]).toBe("Stack:");
    expect(lines.slice(3, 16)).toEqual(Array.from({ length: 13 }, (_, i) => `at f${i} (https://app.test/a.js)`));
    expect(lines[16]).toBe("");
    expect(lines[17]).toBe("Component stack:");
    expect(lines.slice(18)).toEqual(Array.from({ length: 14 }, (_, i) => `in Part${i}`));
  });

  it("never exceeds its limit, dropping whole lines first", () => {
    const long = "x".repeat(300) + " ";
    const stack = Array.from({ length: 40 }, (_, i) => `${long}${i}`).join("\n");
    const note = crashNote({ message: "m", stack }, "app", stack);
    expect(note.length).toBeLessThanOrEqual(CRASH_NOTE_MAX);
    expect(note.endsWith("\n")).toBe(false);
    // The message itself is cut to 400 characters on the first line.
    expect(crashNote({ message: "y ".repeat(3000) }, "app")).toHaveLength("Screen crashed (app): ".length + 400);
  });

  it("keeps the word Authorization and nothing of a bearer token", () => {
    const note = crashNote({ message: "fetch failed: Authorization: Bearer tok_0123456789abcdef", stack: "" }, "app");
    expect(note).toContain("Authorization:");
    expect(note).not.toContain("0123456789");
  });
});

describe("report", () => {
  it("ids are rep_ and 16 digits or lower-case letters", () => {
    const ids = new Set(Array.from({ length: 50 }, () => newReportId()));
    expect(ids.size).toBe(50);
    for (const id of ids) expect(id).toMatch(/^rep_[0-9a-z]{16}$/);
    // Bytes of 252 and above are skipped rather than folded onto the first characters.
    let call = 0;
    const random = (b: Uint8Array) => b.fill(call++ === 0 ? 255 : 37);
    expect(newReportId(random)).toBe("rep_1111111111111111");
  });

  it("describes its setting, and its text and mail link hide secrets", () => {
    const ua = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 Safari/605.1.15";
    const env = crashEnv({
      host: { kind: "desktop", platform: "linux", version: "1.2.3", device: { platform: "linux" } },
      userAgent: ua,
      language: "de-DE",
      online: false,
      path: "/app/w/0123456789abcdef?token=x",
    });
    expect(env).toEqual({
      appVersion: "1.2.3",
      platform: "linux",
      shell: "desktop",
      device: "Safari 18.0",
      osVersion: "Linux",
      locale: "de-DE",
      online: false,
      screen: "/app/w/:id",
      signedIn: false,
      instanceStatus: null,
    });
    expect(crashEnv({ host: null, userAgent: "", language: null, online: true, path: "" })).toMatchObject({
      appVersion: "dev",
      shell: "unknown",
      locale: null,
      screen: "/",
    });
    const report = buildCrashReport("Screen crashed (app): password=abc", env, new Date("2025-01-02T03:04:05Z"), "rep_0123456789abcdef");
    expect(crashReportText(report)).toBe(
      [
        "Screen crashed (app): password=[hidden]",
        "",
        "— Details —",
        "App: Quarn AI 1.2.3 (desktop, linux)",
        "Browser: Safari 18.0 · Linux",
        "Language: de-DE",
        "Online: no",
        "Page: /app/w/:id",
        "Time: 2025-01-02T03:04:05.000Z",
        "Report: rep_0123456789abcdef",
      ].join("\n"),
    );
    const long = buildCrashReport("no secret. ".repeat(190), env, new Date(0), "rep_0123456789abcdef");
    const body = decodeURIComponent(crashMailLink(long).split("&body=")[1]!);
    expect(crashMailLink(long)).toMatch(/^mailto:[^?]+\?subject=Quarn%20AI%20crash%20report&body=/);
    expect(Array.from(body)).toHaveLength(1500);
    expect(body.endsWith("…")).toBe(true);
  });

  it.each([
    ["/app/w/1f2e3d4c", "/app/w/:id"],
    ["/app/agents/agent_abcdefghijklmnop", "/app/agents/:id"],
    ["/app/calendar/2025", "/app/calendar/:id"],
    ["/app/settings?tab=a#b", "/app/settings"],
    ["/app/chat-12", "/app/chat-12"],
    ["", "/"],
  ])("path %s groups as %s", (path, pattern) => expect(crashPathPattern(path)).toBe(pattern));

  it.each([
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36 Edg/120.0.2210.91", "Edge 120", "Windows 10+"],
    ["Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0", "Firefox 121", "Linux"],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/119.0 Safari/537.36", "Chrome 119", "macOS 10.15.7"],
    ["Mozilla/5.0 (iPhone; CPU iPhone OS 17_2 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.2 Mobile/15E148 Safari/604.1", "Safari 17.2", "iOS 17.2"],
    ["Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Mobile Safari/537.36", "Chrome 120", "Android 14"],
    ["Mozilla/5.0 (X11; CrOS x86_64 14541.0.0) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/118.0 Safari/537.36", "Chrome 118", "ChromeOS"],
    ["curl/8.0", "Browser", "Unknown"],
  ])("user agent %#", (ua, browser, os) => {
    expect(browserFromUserAgent(ua)).toBe(browser);
    expect(osFromUserAgent(ua)).toBe(os);
  });
});
