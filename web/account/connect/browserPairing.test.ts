import { describe, expect, it } from "vitest";
import { pairingCode, requesterKind, requesterName } from "./browserPairing";

describe("the browser pairing page's code", () => {
  it.each([
    ["abcd-2345", "ABCD-2345"],
    [" ABCD2345 ", "ABCD-2345"],
    ["wxyz-9999", "WXYZ-9999"],
    // 0 and 1 are never in a code (they read as O and I), so these are refused without asking.
    ["ABCD-1234", null],
    ["ABCD-O0O0", null],
    ["ABC-2345", null],
    ["ABCD--2345", null],
    ["ABCD-2345&x", null],
    ["", null],
  ])("%j reads as %j", (given, code) => {
    expect(pairingCode(given)).toBe(code);
  });
});

describe("who the page says is asking", () => {
  const chrome = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 Safari/537.36";
  it.each([
    [{ platform: "browser", name: "Ada's Chrome", browser: "chrome" }, "chrome", "Ada's Chrome"],
    [{ platform: "browser", name: "", browser: "safari" }, "safari", "Safari"],
    [{ platform: "browser", requester: { agent: chrome } }, "chrome", "Chrome"],
    [{ platform: "browser", browser: "firefox" }, "browser", "Firefox"],
    [{ platform: "computer", name: "Studio" }, "computer", "Studio"],
    [{ platform: "computer" }, "computer", ""],
    [null, "computer", ""],
  ])("%j is a %s named %j", (info, kind, name) => {
    expect(requesterKind(info)).toBe(kind);
    expect(requesterName(info)).toBe(name);
  });
});
