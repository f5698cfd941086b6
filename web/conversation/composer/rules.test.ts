import { describe, expect, it } from "vitest";
import { blockedBy, boxHeight, buttonLook, keyAction, type KeyInput } from "./rules";

const key = (k: string, extra: Partial<KeyInput> = {}): KeyInput => ({ key: k, shiftKey: false, ctrlKey: false, metaKey: false, altKey: false, composing: false, ...extra });
const ctx = { empty: false, streaming: false, hasSuggestion: false, hasLastMessage: false };

describe("send rules", () => {
  it.each([
    ["blank text, nothing attached", { text: "  ", items: [], streaming: false }, "empty"],
    ["text", { text: "hi", items: [], streaming: false }, null],
    ["a file alone", { text: "", items: [{ status: "done" as const }], streaming: false }, null],
    ["a file still uploading", { text: "hi", items: [{ status: "uploading" as const }], streaming: false }, "uploading"],
    ["a failed file, even with another uploading", { text: "hi", items: [{ status: "uploading" as const }, { status: "error" as const }], streaming: false }, "failedFiles"],
    ["files while a turn runs", { text: "hi", items: [{ status: "done" as const }], streaming: true }, "filesWhileBusy"],
    ["text while a turn runs", { text: "hi", items: [], streaming: true }, null],
  ])("%s", (_, state, want) => {
    expect(blockedBy(state)).toBe(want);
  });

  it("says the instance is starting while files wait for it", () => {
    expect(blockedBy({ text: "", items: [{ status: "uploading" }], streaming: false }, false)).toBe("waking");
  });

  it("shows stop only while a turn runs with nothing typed, and not during the hold", () => {
    expect(buttonLook({ streaming: true, text: "", holding: false })).toBe("stop");
    expect(buttonLook({ streaming: true, text: "", holding: true })).toBe("send");
    expect(buttonLook({ streaming: true, text: "more", holding: false })).toBe("send");
    expect(buttonLook({ streaming: false, text: "", holding: false })).toBe("send");
  });
});

describe("keys", () => {
  it.each([
    ["Enter sends", key("Enter"), ctx, "send"],
    ["Enter while composing a word does nothing", key("Enter", { composing: true }), ctx, null],
    ["Shift+Enter is a new line", key("Enter", { shiftKey: true }), ctx, null],
    ["Ctrl+Enter while a turn runs sends now", key("Enter", { ctrlKey: true }), { ...ctx, streaming: true }, "sendNow"],
    ["Cmd+Enter while a turn runs sends now", key("Enter", { metaKey: true }), { ...ctx, streaming: true }, "sendNow"],
    ["Ctrl+Enter otherwise just sends", key("Enter", { ctrlKey: true }), ctx, "send"],
    ["Esc while a turn runs stops", key("Escape"), { ...ctx, streaming: true }, "stop"],
    ["Esc otherwise is left alone", key("Escape"), ctx, null],
    ["Tab fills the suggestion into an empty box", key("Tab"), { ...ctx, empty: true, hasSuggestion: true }, "suggest"],
    ["Tab not while a turn runs", key("Tab"), { ...ctx, empty: true, hasSuggestion: true, streaming: true }, null],
    ["Shift+Tab moves the focus", key("Tab", { shiftKey: true }), { ...ctx, empty: true, hasSuggestion: true }, null],
    ["Arrow Up in an empty box recalls", key("ArrowUp"), { ...ctx, empty: true, hasLastMessage: true }, "recall"],
    ["Arrow Up with text moves the caret", key("ArrowUp"), { ...ctx, hasLastMessage: true }, null],
    ["Arrow Up while composing", key("ArrowUp", { composing: true }), { ...ctx, empty: true, hasLastMessage: true }, null],
    ["Arrow Up does not recall in helper-target mode", key("ArrowUp"), { ...ctx, empty: true, hasLastMessage: true, helperTarget: true }, null],
    ["Arrow Down in an empty box goes into the helper list", key("ArrowDown"), { ...ctx, empty: true, hasHelpers: true }, "helpers"],
    ["Arrow Down without helpers moves the caret", key("ArrowDown"), { ...ctx, empty: true }, null],
    ["Arrow Down with text moves the caret", key("ArrowDown"), { ...ctx, hasHelpers: true }, null],
    ["Shift+Arrow Down selects", key("ArrowDown", { shiftKey: true }), { ...ctx, empty: true, hasHelpers: true }, null],
    ["Esc in helper-target mode with an empty box leaves the helper, even while a turn runs", key("Escape"), { ...ctx, empty: true, streaming: true, helperTarget: true }, "leaveHelper"],
    ["Esc in helper-target mode with text still stops the turn", key("Escape"), { ...ctx, streaming: true, helperTarget: true }, "stop"],
  ] as const)("%s", (_, k, c, want) => {
    expect(keyAction(k, c)).toBe(want);
  });
});

it("the box grows from 44 px to the smaller of 40 % of the window and 360 px", () => {
  expect(boxHeight(20, 800)).toBe(44);
  expect(boxHeight(200, 800)).toBe(200);
  expect(boxHeight(500, 800)).toBe(320);
  expect(boxHeight(500, 1200)).toBe(360);
});
