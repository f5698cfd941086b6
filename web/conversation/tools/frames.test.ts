import { describe, expect, it } from "vitest";
import { browserFrames, snapshotRefs, type FrameCall } from "./frames";
import { computerScreenshots, terminalResult, webSearchResults } from "./results";

let n = 0;
const call = (name: string, args: Record<string, unknown> | null, result?: FrameCall["result"], preview: string | null = null): FrameCall => ({
  id: `t${++n}`,
  callId: `c${n}`,
  name,
  args,
  preview,
  status: "done",
  startedAt: 1_000 + n,
  result: result ?? null,
});

const SNAPSHOT = [
  "- heading \"Checkout\" [ref=e1]",
  "  - button \"Place order\" [ref=@e2]",
  "  * \"Place order\" [ref=e3]",
  "- textbox [ref=e4] -> focused",
  `- link "${"very long link text ".repeat(4)}" [ref=e5]`,
  "- plain line without a reference",
].join("\n");

describe("browserFrames", () => {
  it("walks the steps, carrying address, title, picture and element names", () => {
    const calls = [
      call("browser_navigate", { url: "https://shop.example/" }, { json: { result: { url: "https://shop.example/home", title: "Shop" } } }),
      call("web_search", { query: "x" }),
      call("browser_snapshot", {}, { text: SNAPSHOT }),
      call("browser_click", { ref: "@e2" }, { images: ["data:image/png;base64,AAA", "https://img.example/shot.png"] }),
      call("user_browser_click", { ref: "e9" }, null, "the blue button"),
      call("browser_type", { selector: "search box", text: "socks" }, { screenshotPath: "/tmp/s1.png" }),
      call("browser_exec", { code: "print(page_info())" }, { json: { output: "{'url': 'https://shop.example/cart', \"title\": \"  — Cart\"}" } }, "Reading the cart"),
      call("browser_click", { selector: "#buy" }, { json: { output: "title: '!!!'" } }, "browser_click()"),
    ];
    const frames = browserFrames(calls);
    expect(frames.map((f) => [f.callId, f.action.kind, f.url, f.title, f.target])).toEqual([
      ["c1", "navigate", "https://shop.example/home", "Shop", null],
      ["c3", "snapshot", "https://shop.example/home", "Shop", null],
      ["c4", "click", "https://shop.example/home", "Shop", "button “Place order”"],
      ["c5", "click", "https://shop.example/home", "Shop", "“the blue button”"],
      ["c6", "type", "https://shop.example/home", "Shop", "search box"],
      ["c7", "read", "https://shop.example/cart", "Cart", null],
      ["c8", "click", "https://shop.example/cart", "Cart", null],
    ]);
    expect(frames.map((f) => [f.image, f.imagePath, f.imageCallId])).toEqual([
      [null, null, null],
      [null, null, null],
      ["https://img.example/shot.png", null, null],
      ["https://img.example/shot.png", null, null],
      [null, "/tmp/s1.png", "c6"],
      [null, "/tmp/s1.png", "c6"],
      [null, "/tmp/s1.png", "c6"],
    ]);
    expect(frames[0]).toMatchObject({ status: "done", at: calls[0]?.startedAt });
  });

  it("names elements of a snapshot", () => {
    expect(Object.fromEntries(snapshotRefs(SNAPSHOT))).toEqual({
      e1: "heading “Checkout”",
      e2: "button “Place order”",
      e3: "“Place order”",
      e4: "textbox",
      e5: `link “${"very long link text ".repeat(3).trim().slice(0, 55).trimEnd()}…”`,
    });
  });

  it("quotes a preview only when it says something", () => {
    const targets = browserFrames([
      call("browser_click", { ref: "e7" }, null, "@e7"),
      call("browser_click", { ref: "e7" }, null, "click(…)"),
      call("browser_click", { selector: "a[href='/x']" }, null, "Log in"),
      call("browser_select", { selector: "div > .size" }, null, "XL"),
    ]).map((f) => f.target);
    expect(targets).toEqual([null, null, "“Log in”", null]);
  });
});

describe("result readers", () => {
  it.each([
    [{ json: { stdout: "hi\n", stderr: "warn", exit_code: 0, duration_ms: 12, cwd: "/w" } }, { stdout: "hi\n", stderr: "warn", exitCode: 0, durationMs: 12, cwd: "/w" }],
    [{ json: { result: { output: "out", returncode: 2 } } }, { stdout: "out", stderr: "", exitCode: 2, durationMs: null, cwd: null }],
    [{ json: { exit_code: "1" } }, { stdout: "", stderr: "", exitCode: null, durationMs: null, cwd: null }],
    [{ json: { ok: true }, text: "plain" }, { stdout: "plain", stderr: "", exitCode: null, durationMs: null, cwd: null }],
    [{ json: { ok: true } }, null],
    [null, null],
  ])("terminalResult %j", (result, want) => {
    expect(terminalResult(result)).toEqual(want);
  });

  it("reads search hits from each answer shape, at most eight", () => {
    const hit = (i: number) => ({ url: `https://r${i}.example`, description: `d${i}` });
    expect(webSearchResults({ json: { results: [{ link: "https://a.example", title: "", snippet: "s" }, { title: "no url" }] } })).toEqual([
      { title: "https://a.example", url: "https://a.example", snippet: "s" },
    ]);
    expect(webSearchResults({ json: { data: { web: [{ url: "https://b.example", title: "B", content: "c" }] } } })).toEqual([
      { title: "B", url: "https://b.example", snippet: "c" },
    ]);
    expect(webSearchResults({ json: { data: Array.from({ length: 10 }, (_, i) => hit(i)) } })).toHaveLength(8);
    expect(webSearchResults({ text: "nothing" })).toEqual([]);
  });

  it("numbers computer-use screenshots by their step", () => {
    expect(
      computerScreenshots([
        { id: "a", name: "computer_use", result: { screenshotFile: "f_aaaaaaaaaaaaaaaaaaaa" } },
        { id: "b", name: "web_search" },
        { id: "c", name: "computer_use", result: null },
        { id: "d", callId: "cd", name: "mcp_x_computer_use", result: { screenshotFile: "f_bbbbbbbbbbbbbbbbbbbb" } },
      ]),
    ).toEqual([
      { callId: "a", fileId: "f_aaaaaaaaaaaaaaaaaaaa", step: 1 },
      { callId: "cd", fileId: "f_bbbbbbbbbbbbbbbbbbbb", step: 3 },
    ]);
  });
});
