import { describe, expect, it } from "vitest";
import { cardActionText, parseCardAction } from "./actionText";
import type { CardSpec } from "./format";
import { cardActions, cardAnswerSummary, cardDefaultValues, cardMissingFields } from "./values";

const spec: CardSpec = {
  schema: "quarn-ui/1",
  title: "Set up",
  summary: "Set up the meeting",
  body: [
    { type: "choice", id: "room", options: [{ id: "a", label: "Room A" }, { id: "b", label: "Room B" }], value: "a" },
    { type: "checklist", id: "todo", items: [{ id: "x", label: "X" }, { id: "y", label: "Y" }, { id: "z", label: "Z" }], value: ["x"] },
    { type: "calendar_slots", id: "slot", slots: [{ id: "s1", day: "Tue", time: "10:00" }, { id: "s2", day: "Wed", time: "14:00" }] },
    {
      type: "form",
      id: "f",
      fields: [
        { id: "name", label: "Name", kind: "text", required: true, maxLength: 5 },
        { id: "people", label: "People", kind: "stepper", min: 2, max: 10 },
        { id: "volume", label: "Volume", kind: "slider", max: 10 },
        { id: "stars", label: "Stars", kind: "rating" },
        { id: "kind", label: "Kind", kind: "select", options: [{ id: "online", label: "Online" }] },
        { id: "tags", label: "Tags", kind: "multiselect", options: [{ id: "t1", label: "T1" }] },
        { id: "notify", label: "Notify", kind: "toggle", required: true },
        { id: "notes", label: "Notes", kind: "longtext" },
      ],
    },
    {
      type: "diff",
      id: "merge",
      file: "src/app.ts",
      hunks: [
        { id: "h1", ours: [], theirs: [], choice: "ours" },
        { id: "h2", ours: [], theirs: [], choice: "edit", lines: ["merged"] },
        { id: "h3", ours: [], theirs: [] },
      ],
    },
    { type: "buttons", actions: [{ id: "book", label: "Book" }, { id: "go", label: "Dup" }] },
  ],
  actions: [{ id: "go", label: "Go", style: "primary" }],
};

describe("card values", () => {
  it("starts from the values the card gives", () => {
    expect(cardDefaultValues(spec)).toEqual({
      room: "a",
      todo: ["x"],
      people: 2,
      volume: 0,
      merge: { h1: "ours", h2: { choice: "edit", lines: ["merged"] } },
    });
  });

  it("lists the card's actions before those of buttons nodes, once per id", () => {
    expect(cardActions(spec).map((a) => a.id)).toEqual(["go", "book"]);
  });

  it.each([
    [{}, { slot: "required", name: "required" }],
    [{ slot: "s1", name: "Ann" }, {}],
    [{ slot: "s1", name: "Annabel" }, { name: "tooLong" }],
    [{ slot: "s1", name: "Ann", people: "many" }, { people: "number" }],
    [{ slot: "s1", name: "Ann", people: "12", volume: -1 }, { people: "max" }],
    [{ slot: "s1", name: "Ann", people: 1 }, { people: "min" }],
    [{ slot: "s1", name: "Ann", stars: 0 }, { stars: "min" }],
    [{ slot: "s1", name: "Ann", stars: 6 }, { stars: "max" }],
    [{ slot: "s1", name: "Ann", kind: "offline", tags: ["t1", "t9"] }, { kind: "option", tags: "option" }],
    [{ slot: "s1", name: "Ann", notes: "n".repeat(2001) }, { notes: "tooLong" }],
    [{ slot: "s1", name: "   " }, { name: "required" }],
  ])("missing fields for %j", (values, expected) => {
    expect(cardMissingFields(spec, values)).toEqual(expected);
  });
});

describe("card action text", () => {
  it("round-trips through the chat", () => {
    const text = cardActionText({ card_id: "card_1", version: 3, action_id: "go", label: 'Say "hi"\nnow', values: { room: "b", n: 2 } });
    expect(text).toBe(`[card card_1 v3] user pressed "Say 'hi''now" (go) with {"room":"b","n":2}`);
    expect(parseCardAction(text)).toEqual({
      type: "ui_action",
      card_id: "card_1",
      version: 3,
      action_id: "go",
      label: "Say 'hi''now",
      values: { room: "b", n: 2 },
    });
  });

  it("cuts long labels and replaces values that are too long", () => {
    const text = cardActionText({ card_id: "c", version: 1, action_id: "a", label: "x".repeat(80), values: { big: "y".repeat(7000) } });
    expect(text).toBe(`[card c v1] user pressed "${"x".repeat(60)}" (a) with {"truncated":true}`);
    expect(cardActionText({ card_id: "c", version: 1, action_id: "a", label: "Go", values: {} })).toBe('[card c v1] user pressed "Go" (a)');
  });

  it.each([
    ['[card c v1] user pressed "Go" (a)', true],
    ['[card pending:x v123456] user pressed "" (a.b:c-d)', true],
    ['[card c v1234567] user pressed "Go" (a)', false],
    ['[card c v1] user pressed "Go" (a) with [1]', false],
    ['[card c v1] user pressed "Go" (a) with {bad json}', false],
    ['[card c d v1] user pressed "Go" (a)', false],
    ['[card c v1] user pressed "Go" (a) ', false],
    ["I pressed Go", false],
  ])("parseCardAction(%s) recognises it: %s", (text, ok) => {
    expect(parseCardAction(text) !== null).toBe(ok);
  });
});

describe("cardAnswerSummary", () => {
  it.each([
    ["two values at most", { action_id: "go", label: "Go", values: { todo: ["x", "y"], room: "b", name: "Ann" } }, "Go · 2/3 · Room B"],
    ["the pressed node's labels alone", { action_id: "pick", label: "Pick", values: { todo: ["x"], slot: "s2" } }, "Wed 14:00"],
    ["a diff with one choice", { action_id: "go", label: "Save", values: { merge: { h1: "theirs", h2: "theirs" } } }, "Save · src/app.ts: Keep theirs"],
    ["a diff with mixed choices", { action_id: "go", label: "Save", values: { merge: { h1: "ours", h2: { choice: "edit", lines: [] } } } }, "Save · src/app.ts: 2 resolved"],
    ["plain texts and numbers", { action_id: "go", label: "Send", values: { name: "Ann", people: 4, notify: true } }, "Send · Ann · 4"],
    ["no values", { action_id: "go", label: "Go", values: {} }, "Go"],
  ])("%s", (_name, action, expected) => {
    const withAction: CardSpec = {
      ...spec,
      body: spec.body.map((n) => (n.type === "calendar_slots" ? { ...n, action: "pick" } : n)),
    };
    expect(cardAnswerSummary(action, withAction)).toBe(expected);
  });

  it("stays within 120 characters", () => {
    const summary = cardAnswerSummary({ action_id: "go", label: "Go", values: { name: "n".repeat(300) } }, spec);
    expect([...summary].length).toBe(120);
    expect(summary.endsWith("…")).toBe(true);
  });
});
