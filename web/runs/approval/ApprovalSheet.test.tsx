// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fail, recordingBridge } from "../../core/host/testing";
import approval from "../../locales/en/app/approval.json";
import kit from "../../locales/en/app/kit.json";
import learn from "../../locales/en/app/learn.json";
import { testDom } from "../../test/dom";
import ApprovalSheet from "./ApprovalSheet";
import { cut, detailRows, mismatched, secondsLeft, toApproval, type DesktopApproval } from "./sheet";

const messages = { app: { approval, kit, learn } };
const NOW_S = 1_800_000_000;
const request = (patch: Partial<DesktopApproval> = {}): DesktopApproval => ({ id: 7, ts: NOW_S, timeout_s: 60, summary: "Open Mail", ...patch });

beforeEach(() => vi.useFakeTimers({ now: NOW_S * 1000 }));
afterEach(() => vi.useRealTimers());
const dom = testDom({ messages });

async function mount(current: unknown, consent: boolean | null = false, answers: Record<string, unknown> = {}) {
  const desk = recordingBridge({ approval_current: current as never, ...(answers as Record<string, never>) });
  dom.render(<ApprovalSheet bridge={desk.bridge} consent={consent} />);
  // The lazy locale and the first read settle.
  await dom.tick();
  return desk;
}

const $ = (sel: string) => dom.container.querySelector<HTMLElement>(sel);
const view = () => ({
  state: $("[data-approval-sheet]")?.dataset.approvalSheet,
  summary: $("[data-summary]")?.textContent ?? null,
  timer: $("[data-timer]")?.textContent ?? null,
  empty: $("[data-empty]")?.textContent ?? null,
});
const decisions = (desk: ReturnType<typeof recordingBridge>) => desk.calls.filter((c) => c.command === "approval_decide").map((c) => c.args);
const key = (k: string, repeat = false) =>
  act(async () => void document.dispatchEvent(new KeyboardEvent("keydown", { key: k, repeat, bubbles: true })));
const later = dom.tick;

describe("ApprovalSheet", () => {
  it.each([
    ["first request", [request()], { state: "showing", summary: "Open Mail", timer: "1:00 left", empty: null }],
    [
      "a resent copy updates in place",
      [request(), { ...request(), summary: "Open Mail now" }],
      { state: "showing", summary: "Open Mail now", timer: "1:00 left", empty: null },
    ],
    ["none left", [request(), null], { state: "idle", summary: null, timer: null, empty: "Nothing is waiting." }],
    ["a payload without an id", [{ summary: "x" }], { state: "idle", summary: null, timer: null, empty: "Nothing is waiting." }],
  ])("%s", async (_, events, expected) => {
    const desk = await mount(null);
    for (const e of events) act(() => desk.emit("approval-current", e));
    expect(view()).toEqual(expected);
  });

  it("keeps the Escape guard of a showing across a resent copy, and starts it again for a new one", async () => {
    const desk = await mount(request());
    await key("Escape"); // too soon after it appeared
    await later(300);
    act(() => desk.emit("approval-current", { ...request(), summary: "changed" }));
    await later(150);
    await key("Escape", true); // a held key
    expect(decisions(desk)).toEqual([]);
    await key("Escape");
    expect(decisions(desk)).toEqual([{ id: 7, allow: false, always: false }]);

    act(() => desk.emit("approval-current", request({ id: 8, ts: NOW_S + 1 })));
    await key("Escape");
    expect(decisions(desk)).toHaveLength(1);
  });

  it("counts down, marks the last ten seconds, and hides a time beyond the timeout", async () => {
    await mount(request({ timeout_s: 15 }));
    expect($("[data-timer]")?.textContent).toBe("0:15 left");
    await later(5_000);
    expect($("[data-timer]")?.dataset.low).toBe("true");
    dom.unmount();
    await mount(request({ ts: NOW_S + 30, timeout_s: 15 })); // a clock ahead of ours
    expect($("[data-timer]")).toBeNull();
  });

  it("shows a failure as an alert and brings the buttons back; a cancelled answer quietly", async () => {
    let answer: () => never = fail("That request is gone.");
    const desk = await mount(request(), true, { approval_decide: () => answer() });
    const allow = () => dom.container.querySelector<HTMLButtonElement>("[data-action=allow]")!;
    await act(async () => allow().click());
    expect($("[role=alert]")?.textContent).toBe("That request is gone.");
    expect(allow().disabled).toBe(false);

    answer = fail("cancelled");
    await act(async () => allow().click());
    expect($("[role=alert]")).toBeNull();
    expect($("[data-cancelled]")?.textContent).toBe("Not confirmed on this device, so nothing was allowed.");
    expect(decisions(desk)).toEqual([
      { id: 7, allow: true, always: false },
      { id: 7, allow: true, always: false },
    ]);
  });

  it("stays busy after a sent answer until the desktop sends the next", async () => {
    const desk = await mount(request({ grant: "session", app: "Mail" }), true);
    const always = dom.button("Always allow Mail")!;
    await act(async () => always.click());
    expect(decisions(desk)).toEqual([{ id: 7, allow: true, always: true }]);
    expect([...dom.container.querySelectorAll("button")].every((b) => b.disabled)).toBe(true);
    act(() => desk.emit("approval-current", request({ id: 9 })));
    expect($("[data-action=deny]")).toHaveProperty("disabled", false);
  });

  it.each([
    [true, "Allowing asks for your fingerprint, Windows Hello or password. Nothing happens until you do.", "BUTTON"],
    [false, "Allowing takes a press and hold here. Nothing happens until you do.", "hold"],
    [null, "Allowing takes a press and hold here. Nothing happens until you do.", "hold"],
  ])("with a consent verifier %s the foot and Allow match how an allow is confirmed", async (consent, foot, allow) => {
    await mount(request(), consent);
    expect($("[data-foot]")?.textContent).toBe(foot);
    const button = $("[data-action=allow], [data-action-id=allow]")!;
    expect(button.dataset.phase ? "hold" : button.tagName).toBe(allow);
  });

  it("disables both allows when the text to type does not match the request", async () => {
    await mount(request({ summary: "Type hi", text_preview: "hello", text_length: 5, grant: "session" }), true);
    expect($("[data-mismatch]")?.textContent).toBe("The details above do not match the request text. Do not allow this.");
    const disabled = [...dom.container.querySelectorAll("button")].map((b) => [b.textContent, b.disabled]);
    expect(disabled).toEqual([
      ["Deny", false],
      ["Always allow this app", true],
      ["Allow", true],
    ]);
  });
});

describe("the request's details", () => {
  it.each([
    ["app with its identifier", { app: "Mail", bundle_id: "com.mail" }, [["app", "Mail (com.mail)"]]],
    ["the same name twice", { app: "Mail", bundle_id: "Mail" }, [["app", "Mail"]]],
    ["identifier alone", { bundle_id: "com.mail" }, [["app", "com.mail"]]],
    ["role and label", { role: "button", label: "Send" }, [["element", "button: Send"]]],
    ["label alone, cut", { label: "x".repeat(130) }, [["element", "x".repeat(119) + "…"]]],
    ["text with a preview", { text_preview: "hi", text_length: 2 }, [["text", "2 characters: “hi”"]]],
    ["text without one", { text_length: 1 }, [["text", "1 character"]]],
  ])("%s", (_, patch, rows) => {
    const got = detailRows(request(patch), (n) => `${n} ${n === 1 ? "character" : "characters"}`);
    expect(got.map((r) => [r.kind, r.value])).toEqual(rows);
  });

  it.each([
    ["preview in the summary", { summary: "Type hi", text_preview: "hi", text_length: 2 }, false],
    ["preview not in the summary", { summary: "Type ho", text_preview: "hi" }, true],
    ["longer than it claims, in code points", { summary: "Type 😀😀", text_preview: "😀😀", text_length: 1 }, true],
    ["emoji counted as one each", { summary: "Type 😀😀", text_preview: "😀😀", text_length: 2 }, false],
    ["no preview", { summary: "x", text_length: 0 }, false],
  ])("mismatch: %s", (_, patch, bad) => expect(mismatched(request(patch))).toBe(bad));

  it("cuts, reads and times", () => {
    expect(cut("abcdef", 4)).toBe("abc…");
    expect(cut("abcd", 4)).toBe("abcd");
    expect(toApproval({ id: "a", ts: "1", summary: 3 })).toEqual({ id: "a", ts: null, timeout_s: null, summary: "" });
    expect(secondsLeft(request(), NOW_S * 1000 + 59_500)).toBe(1);
    expect(secondsLeft(request(), NOW_S * 1000 + 60_000)).toBeNull();
  });
});
