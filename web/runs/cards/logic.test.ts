import { describe, expect, it } from "vitest";
import { cardDefaultValues, cardMissingFields, type CardSpec } from "../../core/schemas/cards";
import { actBlock, actionStyle, choiceLayout, commitGraphLanes, conflictChoice, conflictLines, edgePath, footerActions, mergeCardValues, trendOf, type CardValues } from "./logic";

const spec = (over: Partial<CardSpec> = {}): CardSpec => ({ schema: "quarn-ui/1", title: "T", summary: "S", body: [], ...over });

describe("mergeCardValues", () => {
  it("lays edits over the card's values, merging objects one level deep", () => {
    const base = { name: "Ada", sum: { h1: "ours", h2: "theirs" }, tags: ["a"] };
    const merged = mergeCardValues(base, { sum: { h2: { choice: "edit", lines: ["x"] } }, tags: ["b"], extra: 1 });
    expect(merged).toEqual({ name: "Ada", sum: { h1: "ours", h2: { choice: "edit", lines: ["x"] } }, tags: ["b"], extra: 1 });
    // An edit object replaces a value that was not an object, and the inputs are left alone.
    expect(mergeCardValues({ a: "x" }, { a: { b: 1 } })).toEqual({ a: { b: 1 } });
    expect(base.sum).toEqual({ h1: "ours", h2: "theirs" });
  });
});

describe("actions", () => {
  it("both style vocabularies map to one set", () => {
    expect([{ style: "primary" }, { style: "destructive" }, { style: "secondary" }, {}].map((a) => actionStyle(a as never))).toEqual(["primary", "destructive", "other", "other"]);
  });

  it("the footer leaves out actions a body node offers and puts destructive first, primary last", () => {
    const s = spec({
      body: [{ type: "row", title: "r", action: "open" }, { type: "buttons", actions: [{ id: "inline", label: "Inline" }] }],
      actions: [
        { id: "go", label: "Go", style: "primary" },
        { id: "open", label: "Open" },
        { id: "later", label: "Later", style: "secondary" },
        { id: "drop", label: "Drop", style: "destructive", hold: true, consent: "Gone for good" },
        { id: "inline", label: "Inline" },
        { id: "more", label: "More" },
      ],
    });
    expect(footerActions(s).map((a) => a.id)).toEqual(["drop", "later", "more", "go"]);
  });

  it("a press is refused for each reason the card or the chat gives", () => {
    const s = spec({ actions: [{ id: "go", label: "Go" }, { id: "off", label: "Off", disabled: true }] });
    const base = { spec: s, actionId: "go", cardId: "card_1", version: 2, busy: false, pendingVersion: undefined as number | undefined, stale: false };
    const cases: [Partial<typeof base>, string | null][] = [
      [{}, null],
      [{ actionId: "nope" }, "unknown"],
      [{ actionId: "off" }, "disabled"],
      [{ busy: true }, "busy"],
      [{ pendingVersion: 2 }, "waiting"],
      [{ pendingVersion: 1 }, null],
      [{ spec: { ...s, done: true } }, "done"],
      [{ cardId: "pending:call_1" }, "unsent"],
      [{ stale: true }, "stale"],
    ];
    for (const [over, want] of cases) expect(actBlock({ ...base, ...over }), JSON.stringify(over)).toBe(want);
  });
});

describe("choiceLayout", () => {
  const opts = (...labels: string[]) => labels.map((label, i) => ({ id: `o${i}`, label }));
  it.each([
    ["three short options", { options: opts("City", "Beach", "Hills") }, "segmented"],
    ["a fourth option", { options: opts("City", "Beach", "Hills", "Lake") }, "rows"],
    ["a label over 18 characters", { options: opts("City", "A very long label here") }, "rows"],
    ["an option with a detail", { options: [{ id: "a", label: "A", detail: "more" }, { id: "b", label: "B" }] }, "rows"],
    ["a multiple choice", { multi: true, options: opts("A", "B") }, "rows"],
  ])("%s", (_, node, want) => {
    expect(choiceLayout({ type: "choice", id: "c", ...node })).toBe(want);
  });
});

describe("conflicts", () => {
  const hunk = { id: "h1", ours: ["a", "b"], theirs: ["c"], choice: "theirs" };
  it("the user's choice wins over the card's, the card's over none", () => {
    expect(conflictChoice(hunk, undefined)).toBe("theirs");
    expect(conflictChoice(hunk, "both")).toBe("both");
    expect(conflictChoice({ id: "h2", ours: [], theirs: [] }, "bogus")).toBeNull();
    expect(conflictChoice({ id: "h3", choice: "edit", lines: ["z"] }, undefined)).toEqual({ choice: "edit", lines: ["z"] });
  });

  it("each choice keeps its lines, marked by origin", () => {
    const text = (p: Parameters<typeof conflictLines>[1]) => conflictLines(hunk, p).map((l) => `${l.origin}:${l.text}`);
    expect(text("ours")).toEqual(["ours:a", "ours:b"]);
    expect(text("theirs")).toEqual(["theirs:c"]);
    expect(text("both")).toEqual(["ours:a", "ours:b", "theirs:c"]);
    expect(text({ choice: "edit", lines: ["x"] })).toEqual(["edit:x"]);
    expect(text({ choice: "edit", lines: [] })).toEqual([]);
    expect(text(null)).toEqual([]);
  });
});

describe("commitGraphLanes", () => {
  const graph = {
    branches: [{ name: "main" }, { name: "feature" }],
    commits: [
      { id: "a1", branch: 0, message: "base" },
      { id: "b1", branch: 1, message: "feature work", parents: ["a1"] },
      { id: "a2", branch: 0, message: "main work", parents: ["a1"] },
      { id: "m1", branch: 0, message: "merge", parents: ["a2", "b1"], pending: true },
    ],
  };

  it("columns follow the order, lanes the branches; a branch-off bends at its start, a merge at its end", () => {
    const { commits, edges } = commitGraphLanes(graph);
    expect(commits.map((c) => [c.id, c.col, c.lane, c.pending])).toEqual([
      ["a1", 0, 0, false],
      ["b1", 1, 1, false],
      ["a2", 2, 0, false],
      ["m1", 3, 0, true],
    ]);
    expect(edges.map((e) => `${e.from}>${e.to}:${e.bend}`)).toEqual(["a1>b1:start", "a1>a2:null", "a2>m1:null", "b1>m1:end"]);
  });

  it("a start bend turns within the first column, an end bend within the last", () => {
    const { edges } = commitGraphLanes(graph);
    const x = (c: number) => 10 + c * 20;
    const y = (l: number) => 10 + l * 20;
    expect(edgePath(edges[0]!, x, y)).toBe("M10 10C20 10 20 30 30 30L30 30");
    expect(edgePath(edges[3]!, x, y)).toBe("M30 30L50 30C60 30 60 10 70 10");
  });
});

describe("trendOf", () => {
  it.each([
    ["+12%", "up"],
    ["-3", "down"],
    ["−3", "down"],
    ["–3", "down"],
    ["3%", "flat"],
    ["", "flat"],
  ])("%s is %s", (delta, want) => expect(trendOf(delta)).toBe(want));
});

describe("card values keyed by the agent's ids", () => {
  it("finds nothing for ids that are built-in names, and keeps a __proto__ id as a value", () => {
    const spec = { schema: "quarn-ui/1", title: "t", body: [{ type: "form", id: "f", fields: [{ id: "constructor", kind: "text" }, { id: "toString", kind: "text", required: true }, { id: "__proto__", kind: "text", value: "kept" }] }] } as unknown as CardSpec;
    const values = mergeCardValues(cardDefaultValues(spec), JSON.parse('{"__proto__": "edited", "valueOf": "x"}') as CardValues);
    expect(values.constructor).toBeUndefined();
    expect(values.__proto__).toBe("edited");
    expect(Object.keys(cardMissingFields(spec, values))).toEqual(["toString"]);
  });
});
