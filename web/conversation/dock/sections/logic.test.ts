import { describe, expect, it } from "vitest";
import type { BrowserStep } from "../../tools";
import {
  activitySteps,
  browserActions,
  chatOwnsTabs,
  checkAddress,
  clampIndex,
  dataUrlLabel,
  DEFAULT_FOCUS,
  dockCategory,
  elapsedText,
  hashedPoint,
  isSearchHost,
  maskSecretLike,
  notesKey,
  notesTarget,
  panelLayout,
  REFUSING_HOST_COUNT,
  safeLink,
  sheetCloses,
  sheetOffset,
  typedShown,
  watchFrame,
  writeNotes,
  type FrameClock,
  type FrameState,
} from "./logic";
import type { ChatMessage } from "../../chat-model/types";

const step = (kind: BrowserStep["kind"], more: Partial<BrowserStep> = {}): { action: BrowserStep } => ({
  action: { kind, where: "cloud", browser: null, url: null, tab: null, ref: null, selector: null, x: null, y: null, text: null, key: null, direction: null, value: null, submit: false, ...more },
});

describe("panel layout", () => {
  it.each([
    [1_200, 760, { mode: "column", width: 520 }],
    [1_200, 400, { mode: "column", width: 400 }],
    [1_024, 440, { mode: "column", width: 344 }],
    [1_600, 760, { mode: "column", width: 760 }],
    [1_023, 440, { mode: "sheet" }],
    [900, 440, { mode: "sheet" }],
  ])("window %i px, stored %i → %o", (w, stored, want) => {
    expect(panelLayout(w, stored)).toEqual(want);
  });

  it.each([
    // 1,100 px with the sidebar: the page and the panel share about 760 px; no column leaves the chat 480.
    [1_100, 440, 764, { mode: "sheet" }],
    [1_280, 440, 944, { mode: "column", width: 440 }],
    [1_280, 760, 900, { mode: "column", width: 420 }],
    [1_100, 440, 1_100, { mode: "column", width: 420 }],
  ])("window %i px, stored %i, room %i → %o: the chat keeps 480 px", (w, stored, room, want) => {
    expect(panelLayout(w, stored, room)).toEqual(want);
  });

  it("closes the sheet on a long drag or a flick, not a slow short one", () => {
    expect(sheetCloses(161, 1000, 2000)).toBe(true);
    expect(sheetCloses(100, 300, 2000)).toBe(true); // 28 % of 300 is 84
    expect(sheetCloses(30, 1000, 40)).toBe(true); // 0.75 px/ms
    expect(sheetCloses(20, 1000, 10)).toBe(false); // fast but under 24 px
    expect(sheetCloses(100, 1000, 1000)).toBe(false);
    expect(sheetOffset(25)).toBe(25);
    expect(sheetOffset(-25)).toBe(-10);
  });
});

it("shows the agent's live tabs with a chat whose steps visited their site, that streamed while they were open, or when handed over", () => {
  const turns = [{ id: "a", index: 1, prompt: "", streaming: false, frames: [{ callId: "c", url: "https://shop.example/login", title: null, image: null, action: null }] }] as never;
  const tab = (url: string, extra = {}) => ({ id: url, url, ...extra });
  expect(chatOwnsTabs([tab("https://shop.example/cart")], turns)).toBe(true);
  expect(chatOwnsTabs([tab("https://news.example/")], turns)).toBe(false);
  expect(chatOwnsTabs([tab("https://shop.example/", { closed: true })], turns)).toBe(false);
  expect(chatOwnsTabs([tab("https://bank.example/", { handoff: { message: "Sign in" } })], [])).toBe(true);
  expect(chatOwnsTabs([tab("https://flights.example/")], turns, new Set(["https://flights.example/"]))).toBe(true);
});

describe("replay pointer", () => {
  it("maps frame coordinates and remembers the element", () => {
    const points = browserActions([step("click", { x: 640, y: 400, ref: "e1" }), step("type", { ref: "e1", text: "hi" }), step("click", { x: 5000, y: -10 })]);
    expect(points[0]).toEqual({ x: 0.5, y: 0.5 });
    expect(points[1]).toEqual({ x: 0.5, y: 0.5 });
    expect(points[2]).toEqual({ x: 1, y: 0 });
  });

  it("forgets elements on navigation but keeps the last point", () => {
    const points = browserActions([step("click", { x: 128, y: 80, ref: "e1" }), step("navigate", { url: "https://a.example" }), step("click", { ref: "e1" })]);
    expect(points[1]).toEqual({ x: 0.1, y: 0.1 });
    expect(points[2]).toEqual(hashedPoint("e1"));
  });

  it("hashes unknown elements into the content area; a bare press stays; nothing known is the default", () => {
    const p = hashedPoint("#login");
    expect(p.x).toBeGreaterThanOrEqual(0.34);
    expect(p.x).toBeLessThan(0.66);
    expect(p.y).toBeGreaterThanOrEqual(0.4);
    expect(p.y).toBeLessThan(0.62);
    expect(browserActions([step("click", { selector: "#login" })])[0]).toEqual(p);
    expect(browserActions([step("click", { x: 0, y: 0 }), step("press", { key: "Enter" })])[1]).toEqual({ x: 0, y: 0 });
    expect(browserActions([step("click")])[0]).toEqual(DEFAULT_FOCUS);
  });

  it("never shows a typed password", () => {
    expect(typedShown(step("type", { text: "hunter2!Secret", selector: "input[type=password]" }))).not.toContain("hunter2");
    expect(typedShown(step("type", { text: "4111 1111 1111 1111" }))).toBe("•••• 1111");
    expect(clampIndex(9, 3)).toBe(2);
    expect(clampIndex(-1, 3)).toBe(0);
  });
});

describe("notes", () => {
  it("keys by scope, and needs a started chat for this chat's notes", () => {
    expect(notesKey("chat", "s_1")).toBe("ferolt:notes:chat:s_1");
    expect(notesTarget("chat", null)).toEqual({ scope: "global", key: "ferolt:notes:global:global" });
    expect(notesTarget("chat", "s_1").key).toBe("ferolt:notes:chat:s_1");
  });

  it("removes the key when the text is emptied, and reports a refusing storage", () => {
    const store = new Map<string, string>();
    const storage = { setItem: (k: string, v: string) => void store.set(k, v), removeItem: (k: string) => void store.delete(k) };
    expect(writeNotes(storage, "k", "hello")).toBe(true);
    expect(store.get("k")).toBe("hello");
    writeNotes(storage, "k", "  ");
    expect(store.has("k")).toBe(false);
    expect(writeNotes({ setItem: () => { throw new Error("full"); }, removeItem: () => {} }, "k", "x")).toBe(false);
  });
});

describe("web addresses", () => {
  it.each([
    ["example.com", "https://example.com/"],
    ["http://example.com/a?b=1", "http://example.com/a?b=1"],
    ["localhost:3000", "https://localhost:3000/"],
    ["http://localhost:8080/x", "http://localhost:8080/x"],
    ["example", null],
    ["javascript:alert(1)", null],
    ["data:text/html,<b>x</b>", null],
    ["file:///etc/passwd", null],
    ["ftp://example.com", null],
    ["two words.com", null],
    ["", null],
  ])("%s → %s", (text, want) => {
    const got = checkAddress(text);
    expect(got.ok ? got.url : null).toBe(want);
  });

  it("refuses the app's own origin", () => {
    expect(checkAddress("https://app.example.org/app", "https://app.example.org")).toEqual({ ok: false, reason: "own" });
    expect(safeLink("javascript:alert(1)")).toBeNull();
    expect(safeLink("https://example.com/a")).toBe("https://example.com/a");
  });

  it("knows 21 refusing hosts, with subdomains and country domains", () => {
    expect(REFUSING_HOST_COUNT).toBe(21);
    for (const url of ["https://www.google.co.uk/search?q=x", "https://amazon.de", "https://m.youtube.com/watch", "https://github.com/a/b"]) expect(isSearchHost(url)).toBe(true);
    for (const url of ["https://example.com", "https://notgithub.com", "https://google.example.com"]) expect(isSearchHost(url)).toBe(false);
  });
});

describe("frame watch", () => {
  const manual = () => {
    let now = 0;
    const timers = new Map<number, { at: number; fn: () => void }>();
    let next = 1;
    const clock: FrameClock = {
      setTimeout: (fn, ms) => (timers.set(next, { at: now + ms, fn }), next++),
      clearTimeout: (h) => void timers.delete(h as number),
    };
    const advance = (ms: number) => {
      now += ms;
      for (const [id, t] of [...timers]) {
        if (t.at > now) continue;
        timers.delete(id);
        t.fn();
      }
    };
    return { clock, advance };
  };

  it("is blocked after 10 s without loading", () => {
    const { clock, advance } = manual();
    const seen: FrameState[] = [];
    const w = watchFrame("https://slow.example", (s) => seen.push(s), { clock });
    advance(9_999);
    expect(w.state()).toBe("loading");
    advance(1);
    expect(w.state()).toBe("blocked");
    expect(seen).toEqual(["blocked"]);
  });

  it("stays loaded once loaded; a violation for its origin blocks it; others do not", () => {
    const { clock, advance } = manual();
    const a = watchFrame("https://ok.example/page", () => {}, { clock });
    a.loaded();
    advance(20_000);
    expect(a.state()).toBe("loaded");
    const b = watchFrame("https://csp.example/page", () => {}, { clock });
    b.violation("https://other.example/");
    expect(b.state()).toBe("loading");
    b.violation("https://csp.example/x");
    expect(b.state()).toBe("blocked");
  });

  it("is blocked at once for refusing hosts and where frames show no sites", () => {
    expect(watchFrame("https://github.com", () => {}).state()).toBe("blocked");
    expect(watchFrame("https://example.com", () => {}, { framesAllowed: false }).state()).toBe("blocked");
  });
});

describe("activity", () => {
  it("groups steps by turn with their categories, skipping turns without steps", () => {
    const call = (id: string, name: string, args: Record<string, unknown>) => ({ id, name, args, preview: null, status: "done" as const, startedAt: 0, endedAt: 1, textOffset: 0 });
    const messages = [
      { id: "u1", role: "user", content: "first", tools: [], status: "done" },
      { id: "a1", role: "assistant", content: "", tools: [call("c1", "browser_navigate", { url: "https://example.com" }), call("c2", "bash", { command: "ls" })], status: "done" },
      { id: "u2", role: "user", content: "second", tools: [], status: "done" },
      { id: "a2", role: "assistant", content: "ok", tools: [], status: "done" },
    ] as unknown as ChatMessage[];
    const turns = activitySteps(messages);
    expect(turns).toHaveLength(1);
    expect(turns[0]!.index).toBe(1);
    expect(turns[0]!.prompt).toBe("first");
    expect(turns[0]!.steps.map((s) => s.call.id)).toEqual(["c1", "c2"]);
    expect(turns[0]!.steps[0]!.category).toBe("browser");
    expect(dockCategory("file")).toBe("files");
    expect(dockCategory("made-up")).toBe("other");
  });

  it.each([
    [50, "0s"],
    [4_250, "+4.2s"],
    [42_900, "+42s"],
    [125_000, "+2m 05s"],
  ])("elapsed %i ms reads %s", (ms, want) => expect(elapsedText(ms)).toBe(want));

  it("shortens data URLs and long values, and masks secret-looking text", () => {
    expect(dataUrlLabel(`data:image/png;base64,${"A".repeat(200)}`)).toMatch(/^image\/png · /);
    expect(dataUrlLabel("x".repeat(700))).toHaveLength(601);
    expect(maskSecretLike('card 4111-1111-1111-1234 and {"password": "hunter2"}')).toBe('card •••• 1234 and {"password": "••••••••"}');
  });
});
