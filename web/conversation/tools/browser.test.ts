import { describe, expect, it } from "vitest";
import { browserLabel, isBrowserTool, maskTyped, parseBrowserTool, pastTense, readScript, scriptLabel } from "./browser";
import { describeToolCall } from "./describe";
import { browserFrames } from "./frames";
import { stepSummary } from "./localise";

describe("parseBrowserTool", () => {
  it.each([
    ["browser_click", { ref: "@e12", selector: "#buy" }, { kind: "click", where: "cloud", ref: "e12", selector: "#buy" }],
    ["user_browser_type", { text: "hi", submit: true, browser: "safari" }, { kind: "type", where: "user", browser: "safari", text: "hi", submit: true }],
    ["browser.navigate", { action: "back" }, { kind: "back", where: "user" }],
    ["mcp_pw_browser_get_text", {}, { kind: "read", where: "cloud" }],
    ["browser_get_images", {}, { kind: "images" }],
    ["browser_hover", {}, { kind: "other" }],
    ["browser_scroll", { dy: 300 }, { direction: "down" }],
    ["browser_scroll", { dy: -1 }, { direction: "up" }],
    ["browser_scroll", { direction: "left", dy: 5 }, { direction: "left" }],
    ["browser_select", { label: "Large" }, { value: "Large" }],
    ["browser_click", { x: 10, y: Number.NaN, submit: "true" }, { x: 10, y: null, submit: false }],
  ])("%s %j", (name, args, want) => {
    expect(parseBrowserTool(name, args)).toMatchObject(want);
  });

  it("is null for other tools", () => {
    expect(parseBrowserTool("web_search", {})).toBeNull();
    expect(parseBrowserTool("my_browser_click", {})).toBeNull();
  });

  it.each([
    ["browser_click", true],
    ["user_browser_open", true],
    ["mcp__playwright__Browser_Navigate", true],
    ["browser.navigate", false],
    ["web_browser_click", false],
  ])("isBrowserTool(%s) is %s", (name, want) => {
    expect(isBrowserTool(name)).toBe(want);
  });
});

describe("script steps", () => {
  it.each([
    ["# Open the cart\nawait page.goto('https://shop.example/cart')", { kind: "navigate", url: "https://shop.example/cart" }],
    ["new_tab(url=\"https://a.example\")\nclick('#x')", { kind: "open", url: "https://a.example" }],
    ["go_back()", { kind: "back" }],
    ["page.reload()", { kind: "reload" }],
    ["click_at(120, 48)", { kind: "click", x: 120, y: 48 }],
    ["click(text='Sign in')", { kind: "click", text: "Sign in", selector: null }],
    ["fill('#email', 'ada@example.com')", { kind: "type", selector: "#email", text: "ada@example.com" }],
    ["type_text(\"it's, fine\")", { kind: "type", text: "it's, fine" }],
    ["page.keyboard.press('Enter')", { kind: "press", key: "Enter" }],
    ["scroll_up()", { kind: "scroll", direction: "up" }],
    ["scroll(dy=-400)", { kind: "scroll", direction: "up" }],
    ["capture_screenshot()", { kind: "screenshot" }],
    ["wait_for_selector('#done')", { kind: "wait" }],
    ["wait_for_load()\nprint(get_text())", { kind: "read" }],
    ["# goto('https://ignored.example')\nx = 1", { kind: "other" }],
    // "text(" inside a longer name is not a call of its own.
    ["context(1)", { kind: "other" }],
  ])("%s", (code, want) => {
    expect(readScript(code)).toMatchObject(want);
  });

  it.each([
    ["Checking the delivery times…", "#x\ngo()", "Checking the delivery times"],
    ["exec(…)", "# Adding the shoes to the cart...\nclick('#add')", "Adding the shoes to the cart"],
    [null, "click('#add')", null],
    ["  ", "#   \n# second", "second"],
  ])("label from preview %j and code %j", (preview, code, want) => {
    expect(scriptLabel(code, preview)).toBe(want);
  });

  it("shows a script step with its own words, and with the kind's words without any", () => {
    expect(describeToolCall("browser_exec", { code: "# Filling in the address\nfill('#a','1 Main St')" })).toMatchObject({
      category: "browser",
      running: "Filling in the address",
      done: "Filled in the address",
      script: true,
    });
    expect(describeToolCall("user_browser_exec", { code: "goto('https://www.maps.example/x')" })).toMatchObject({
      running: "Opening",
      target: "maps.example",
      script: true,
    });
  });
});

describe("pastTense", () => {
  it.each([
    ["Opening the booking page", "Opened the booking page"],
    ["checking prices", "checked prices"],
    ["Filling the form", "Filled in the form"],
    ["Filling in the form", "Filled in the form"],
    ["Paying, then leaving", "Paid, then leaving"],
    ["Reading", "Read"],
    ["Singing a song", "Singing a song"],
    ["Bookings open", "Bookings open"],
  ])("%s → %s", (label, want) => {
    expect(pastTense(label)).toBe(want);
  });
});

describe("typed secrets", () => {
  it.each([
    ["4111 1111 1111 1234", null, "•••• 1234"],
    ["4111-1111-1111-1234", "#card", "•••• 1234"],
    ["5500005555555559", null, "•••• 5559"],
    ["hello world", "input[name=password]", "••••••••"],
    ["123456", "#otp-code", "••••••••"],
    ["anything", "#OneTimeCode", "••••••••"],
    ["Tr0ub4dor", null, "••••••••"],
    ["correct-horse9", null, "••••••••"],
    ["Ab1!", null, "Ab1!"],
    ["good morning team", "#message", "good morning team"],
    ["lowercaseonly", null, "lowercaseonly"],
    ["12 34", null, "12 34"],
  ])("%s into %s", (text, selector, want) => {
    expect(maskTyped(text, selector)).toBe(want);
  });

  const SECRET = "Sup3r$ecret";
  const calls: [string, Record<string, unknown>, string | null][] = [
    ["browser_type", { text: SECRET }, null],
    ["user_browser_type", { text: "my old pin 4321", selector: "#pin" }, null],
    ["browser_type", { ref: "e3", text: SECRET }, SECRET],
    ["browser_exec", { code: `fill('#password', '${SECRET}')` }, null],
    ["browser_exec", { code: `type_text("${SECRET}")` }, "type_text(…)"],
  ];

  it.each(calls)("no label of %s %j shows what was typed", (name, args, preview) => {
    const typed = String(args.text ?? SECRET);
    for (const d of [describeToolCall(name, args, preview), stepSummary(name, args, preview)]) {
      expect(JSON.stringify(d)).not.toContain(typed);
    }
    const [frame] = browserFrames([{ id: "t1", name, args, preview, status: "done", startedAt: 1 }]);
    expect(frame?.target ?? "").not.toContain(typed);
  });

  it("shows the masked text in quotes", () => {
    expect(describeToolCall("browser_type", { text: "4111 1111 1111 1234" }).target).toBe("“•••• 1234”");
    expect(describeToolCall("browser_type", { text: "Good morning, everyone in the team!" }).target).toBe("“Good morning, everyone in the t…”");
  });
});

describe("browser words", () => {
  it.each([
    ["browser_open", {}, { running: "Opening", target: "a page" }],
    ["browser_click", { selector: "button.primary-checkout-button-large-x" }, { running: "Clicking", target: "button.primary-checkout-button-…" }],
    ["browser_click", { ref: "e1", selector: "#buy" }, { running: "Clicking" }],
    ["browser_press", { key: "Enter" }, { done: "Pressed", target: "Enter" }],
    ["browser_select", { value: "XL" }, { done: "Chose", target: "“XL”" }],
    ["browser_scroll", { dy: -3 }, { done: "Scrolled", target: "up" }],
    ["browser_wait", {}, { running: "Waiting for the page", done: "Page ready" }],
    ["browser_flap", {}, { running: "Using the browser" }],
  ])("%s %j", (name, args, want) => {
    const d = describeToolCall(name, args);
    expect(d).toMatchObject(want);
    if (!("target" in want)) expect(d).not.toHaveProperty("target");
  });

  it.each([
    [{ where: "cloud", browser: "chrome" }, "Quarn’s browser"],
    [{ where: "user", browser: null }, "Your Chrome"],
    [{ where: "user", browser: "Chrome" }, "Your Chrome"],
    [{ where: "user", browser: "safari" }, "Your Safari"],
    [{ where: "user", browser: "Arc" }, "Arc"],
  ] as const)("browserLabel %j", (step, want) => {
    expect(browserLabel(step)).toBe(want);
  });
});
