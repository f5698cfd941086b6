// Tool names, actions and arguments as a hostile agent may write them: every description is
// made of texts, never of an object's built-in members, and nothing throws.
import { describe, expect, it } from "vitest";
import { describeToolCall } from "./describe";
import { stepSummary } from "./localise";
import { browserFrames, type FrameCall } from "./frames";
import { parseBrowserTool } from "./browser";
import { host } from "./text";

const PROTO = ["constructor", "__proto__", "toString", "valueOf", "hasOwnProperty", "__defineGetter__"];
const PREFIXES = ["", "mcp_x_", "browser_", "user_browser_", "browser.", "calendar_"];
const SHAPES: unknown[] = [[], null, 0, 1e20, "text", true, [1, "a"], { length: 3 }];

/** Every text member of a description, as the views show them. */
const texts = (d: object) => Object.values(d).filter((v) => typeof v === "string") as string[];

function expectPlain(d: ReturnType<typeof describeToolCall>) {
  for (const key of ["running", "done", "icon", "category"] as const) expect(typeof d[key]).toBe("string");
  for (const text of texts(d)) expect(text).not.toMatch(/native code|\[object /);
}

describe("hostile tool calls", () => {
  it.each(PREFIXES.flatMap((p) => PROTO.map((n) => p + n)))("a tool named %s is described with texts", (name) => {
    expectPlain(describeToolCall(name, {}, null));
    expectPlain(stepSummary(name, {}, null));
  });

  it.each(PROTO)("the action, service or platform %s picks no built-in member", (word) => {
    for (const [name, args] of [
      ["agent_manage", { action: word }],
      ["connected_api", { service: word }],
      ["send_message", { service: word, platform: word }],
      [`${word}_send`, {}],
      ["maps", { action: word }],
      ["computer_use", { action: word }],
      ["cronjob_manage", { action: word }],
      ["browser_navigate", { action: word, url: "https://example.com" }],
    ] as const) {
      const d = describeToolCall(name, args, null);
      expectPlain(d);
      expect(d.running).not.toMatch(/function/);
    }
  });

  it("arguments of the wrong shape read as absent", () => {
    for (const name of ["terminal", "web_fetch", "browser_type", "browser_exec", "send_message", "ui_show", "request_credential", "share_file", "computer_use"]) {
      for (const value of SHAPES) {
        expectPlain(describeToolCall(name, { url: value, command: value, text: value, code: value, to: value, card: value, site: value, urls: value, action: value }, null));
      }
    }
  });

  it("browser steps with addresses that are not URLs keep them as text", () => {
    const calls: FrameCall[] = ["not a url", "", "http://", "//evil/x", "https://["].map((url, i) => ({
      id: `c${i}`,
      name: "browser_navigate",
      args: { url },
      status: "done",
      startedAt: i,
      result: { json: { url, title: 5 } },
    }));
    const frames = browserFrames(calls);
    expect(frames.map((f) => f.url)).toEqual(["not a url", "not a url", "http://", "//evil/x", "https://["]);
    expect(frames.every((f) => f.title === null)).toBe(true);
    expect(host("https://[")).toBe("https://[");
    expect(host("not a url")).toBe("not a url");
    expect(parseBrowserTool("browser_constructor", null)?.kind).toBe("other");
  });
});
