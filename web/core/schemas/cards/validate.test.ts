import { describe, expect, it } from "vitest";
import type { CardIssue } from "./format";
import { validateCardSpec } from "./validate";

const card = (body: unknown[], extra: Record<string, unknown> = {}) => ({
  schema: "quarn-ui/1",
  title: "Trip options",
  summary: "Three hotels in Lisbon",
  body,
  ...extra,
});

const codes = (issues: CardIssue[]) => issues.map((i) => [i.code, i.path]);

describe("validateCardSpec", () => {
  it("accepts a card that uses many node kinds", () => {
    const spec = card(
      [
        { type: "text", md: "Here are **three** options." },
        {
          type: "section",
          title: "Hotels",
          children: [
            { type: "row", title: "Hotel A", detail: "Near the river", value: "€120", icon: "home", action: "book" },
            { type: "keyvalue", items: [{ k: "Check-in", v: "3 pm" }] },
            { type: "table", columns: ["Name", "Price"], rows: [["A", 120], ["B", "€90"]] },
          ],
        },
        { type: "image", src: "https://example.com/a.png", alt: "Lobby" },
        { type: "image", src: "quarn-file:photos/lobby-1.png", alt: "Lobby" },
        { type: "choice", id: "pick", options: [{ id: "a", label: "A" }, { id: "b", label: "B" }], value: "a" },
        {
          type: "form",
          id: "details",
          fields: [
            { id: "name", label: "Name", kind: "text", required: true },
            { id: "nights", label: "Nights", kind: "slider", min: 1, max: 14, value: 3 },
            { id: "room", label: "Room", kind: "segmented", options: [{ id: "s", label: "Single" }, { id: "d", label: "Double" }] },
          ],
        },
        { type: "tabs", tabs: [{ id: "t1", label: "Map", children: [{ type: "divider" }] }, { id: "t2", label: "List" }], value: "t1" },
        { type: "graph", graph: { version: 1, type: "bar", labels: ["A", "B"], series: [{ values: [120, 90] }] } },
        { type: "buttons", actions: [{ id: "book", label: "Book A", style: "primary" }] },
      ],
      { glyph: "calendar", tone: "working", state: "Comparing", actions: [{ id: "cancel", label: "Cancel trip", style: "destructive", hold: true, consent: "This cancels the bookings." }] },
    );
    expect(validateCardSpec(spec)).toEqual([]);
  });

  it("measures the size in UTF-8 bytes and reports only too_big past 32,768", () => {
    const bytes = (v: unknown) => new TextEncoder().encode(JSON.stringify(v)).length;
    // "é" takes two bytes in UTF-8; the blank title would be an issue of its own.
    const sized = (total: number) => {
      const pad = total - bytes(card([{ type: "text", md: "" }], { title: "" }));
      return card([{ type: "text", md: "é".repeat(Math.floor(pad / 2)) + "x".repeat(pad % 2) }], { title: "" });
    };
    expect(bytes(sized(32768))).toBe(32768);
    expect(codes(validateCardSpec(sized(32768)))).toEqual([["bad_value", "title"], ["text_too_long", "body[0].md"]]);
    expect(validateCardSpec(sized(32769))).toEqual([
      { code: "too_big", path: "", message: "spec is 32769 bytes; the limit is 32768. Put long content in a file and link it." },
    ]);
  });

  it("reports the first 20 of 25 problems, in document order", () => {
    const body = Array.from({ length: 25 }, () => ({ type: "text" }));
    const issues = validateCardSpec(card(body));
    expect(issues).toHaveLength(20);
    expect(issues.map((i) => i.path)).toEqual(Array.from({ length: 20 }, (_, i) => `body[${i}].md`));
  });

  it.each([
    ["not JSON", { schema: "quarn-ui/1", n: 1n }, [["bad_value", ""]]],
    ["not an object", ["quarn-ui/1"], [["bad_schema", ""]]],
    ["wrong schema", card([{ type: "divider" }], { schema: "quarn-ui/2" }), [["bad_schema", "schema"]]],
    ["no summary", card([{ type: "divider" }], { summary: undefined }), [["missing_summary", "summary"]]],
    ["two-line summary", card([{ type: "divider" }], { summary: "a\nb" }), [["bad_value", "summary"]]],
    ["no body", card([]), [["bad_value", "body"]]],
    ["blank title and bad glyph", card([{ type: "divider" }], { title: "  ", glyph: "rocket" }), [["bad_value", "title"], ["bad_value", "glyph"]]],
    ["long title", card([{ type: "divider" }], { title: "t".repeat(121) }), [["text_too_long", "title"]]],
  ])("card fields: %s", (_name, spec, expected) => {
    expect(codes(validateCardSpec(spec))).toEqual(expected);
  });

  it.each([
    ["unknown type", { type: "carousel" }, [["unknown_type", "body[0].type"]]],
    ["node not an object", "hello", [["bad_value", "body[0]"]]],
    ["text too long", { type: "text", md: "x".repeat(2001) }, [["text_too_long", "body[0].md"]]],
    ["51 list items", { type: "list", items: Array(51).fill("x") }, [["too_many", "body[0].items"]]],
    ["list item not text", { type: "list", items: ["a", 3] }, [["bad_value", "body[0].items[1]"]]],
    ["choice without id", { type: "choice", options: [{ id: "a", label: "A" }, { id: "b", label: "B" }] }, [["bad_value", "body[0].id"]]],
    ["choice with one option", { type: "choice", id: "c", options: [{ id: "a", label: "A" }] }, [["bad_value", "body[0].options"]]],
    ["choice value not an option", { type: "choice", id: "c", options: [{ id: "a", label: "A" }, { id: "b", label: "B" }], value: "z" }, [["bad_value", "body[0].value"]]],
    ["reserved id", { type: "text", id: "$card", md: "x" }, [["bad_value", "body[0].id"]]],
    ["bad id characters", { type: "text", id: "a b", md: "x" }, [["bad_value", "body[0].id"]]],
    ["http image", { type: "image", src: "http://example.com/a.png", alt: "a" }, [["bad_url", "body[0].src"]]],
    ["image with credentials", { type: "image", src: "https://u:p@example.com/a.png", alt: "a" }, [["bad_url", "body[0].src"]]],
    ["file reference climbing out", { type: "image", src: "quarn-file:../secrets", alt: "a" }, [["bad_url", "body[0].src"]]],
    ["link to a file reference", { type: "link", url: "quarn-file:a.pdf", title: "A" }, [["bad_url", "body[0].url"]]],
    ["row short of a cell", { type: "table", columns: ["a", "b"], rows: [["1"]] }, [["bad_value", "body[0].rows[0]"]]],
    ["seven columns", { type: "table", columns: Array(7).fill("c"), rows: [] }, [["too_many", "body[0].columns"]]],
    ["compare without action", { type: "compare", id: "c", options: [{ id: "a", title: "A" }, { id: "b", title: "B" }] }, [["bad_value", "body[0].action"]]],
    [
      "two recommended options",
      { type: "compare", id: "c", action: "x", options: [{ id: "a", title: "A", recommended: true }, { id: "b", title: "B", recommended: true }] },
      [["bad_value", "body[0].options"], ["bad_ref", "body[0].action"]],
    ],
    ["slider without a range", { type: "form", id: "f", fields: [{ id: "s", label: "S", kind: "slider", min: 5, max: 5 }] }, [["bad_value", "body[0].fields[0]"]]],
    ["rating of 12 stars", { type: "form", id: "f", fields: [{ id: "r", label: "R", kind: "rating", max: 12 }] }, [["bad_value", "body[0].fields[0].max"]]],
    ["select value not an option", { type: "form", id: "f", fields: [{ id: "s", label: "S", kind: "select", options: [{ id: "a", label: "A" }], value: "b" }] }, [["bad_value", "body[0].fields[0].value"]]],
    ["field id reusing a node id", { type: "form", id: "f", fields: [{ id: "f", label: "S", kind: "text" }] }, [["duplicate_id", "body[0].fields[0].id"]]],
    ["one tab", { type: "tabs", tabs: [{ id: "a", label: "A" }] }, [["bad_value", "body[0].tabs"]]],
    ["meter over its max", { type: "meter", label: "Disk", value: 120 }, [["bad_value", "body[0].value"]]],
    ["hunk of 201 lines", { type: "diff", id: "d", file: "a.ts", hunks: [{ id: "h", ours: Array(201).fill(""), theirs: [] }] }, [["too_many", "body[0].hunks[0].ours"]]],
    ["commit with a later parent", { type: "commit_graph", branches: [{ name: "main" }], commits: [{ id: "abc1", branch: 0, message: "m", parents: ["abc2"] }, { id: "abc2", branch: 0, message: "n" }] }, [["bad_value", "body[0].commits[0].parents"]]],
    ["chart of negative pie", { type: "graph", graph: { version: 1, type: "pie", series: [{ values: [-1, 2] }] } }, [["bad_value", "body[0].graph.series[0].values"]]],
  ])("nodes: %s", (_name, node, expected) => {
    expect(codes(validateCardSpec(card([node])))).toEqual(expected);
  });

  it("reports duplicate node ids where the second one appears", () => {
    const issues = validateCardSpec(card([{ type: "text", id: "a", md: "x" }, { type: "section", children: [{ type: "divider", id: "a" }] }]));
    expect(codes(issues)).toEqual([["duplicate_id", "body[1].children[0].id"]]);
  });

  it("allows four levels of nesting and refuses a fifth", () => {
    const nest = (levels: number): Record<string, unknown> =>
      levels === 0 ? { type: "text", md: "leaf" } : { type: "section", children: [nest(levels - 1)] };
    expect(validateCardSpec(card([nest(4)]))).toEqual([]);
    const path = `body[0]${".children[0]".repeat(4)}`;
    expect(codes(validateCardSpec(card([nest(5)])))).toEqual([["too_deep", path]]);
    // Tabs, accordions and columns count as levels too.
    const mixed = {
      type: "tabs",
      tabs: [
        { id: "a", label: "A", children: [{ type: "accordion", items: [{ title: "x", children: [{ type: "columns", columns: [{ children: [nest(2)] }, {}] }] }] }] },
        { id: "b", label: "B" },
      ],
    };
    expect(codes(validateCardSpec(card([mixed])))).toEqual([
      ["too_deep", "body[0].tabs[0].children[0].items[0].children[0].columns[0].children[0].children[0]"],
    ]);
  });

  it("stops checking nodes after the 200th and says so once", () => {
    expect(validateCardSpec(card(Array(200).fill({ type: "divider" })))).toEqual([]);
    const body = [...Array(201).fill({ type: "divider" }), { type: "bogus" }, { type: "text" }];
    expect(codes(validateCardSpec(card(body)))).toEqual([["too_many_nodes", "body[200]"]]);
    // Nodes inside containers count.
    const nested = [{ type: "section", children: Array(199).fill({ type: "divider" }) }, { type: "divider" }, { type: "text" }];
    expect(codes(validateCardSpec(card(nested)))).toEqual([["too_many_nodes", "body[1]"]]);
  });

  it("checks action references against the card's and the buttons nodes' actions", () => {
    const issues = validateCardSpec(
      card(
        [
          { type: "row", title: "A", action: "open" },
          { type: "row", title: "B", action: "missing" },
          { type: "calendar_slots", id: "when", slots: [{ id: "s1", day: "Mon", time: "9:00" }], action: "pick" },
          { type: "buttons", actions: [{ id: "pick", label: "Pick" }] },
        ],
        { actions: [{ id: "open", label: "Open" }] },
      ),
    );
    expect(issues).toEqual([
      {
        code: "bad_ref",
        path: "body[1].action",
        message: 'action "missing" is not defined; add it to actions (of the card or a buttons node)',
      },
    ]);
  });

  it.each([
    ["destructive without hold", [{ id: "del", label: "Delete", style: "destructive" }], [["destructive_needs_hold", "actions[0]"]]],
    ["hold without consent", [{ id: "del", label: "Delete", style: "destructive", hold: true }], [["bad_value", "actions[0].consent"]]],
    ["two enabled primaries", [{ id: "a", label: "A", style: "primary" }, { id: "b", label: "B", style: "primary" }], [["multiple_primary", "actions[1]"]]],
    ["a disabled second primary", [{ id: "a", label: "A", style: "primary" }, { id: "b", label: "B", style: "primary", disabled: true }], []],
    ["five actions", ["a", "b", "c", "d", "e"].map((id) => ({ id, label: id })), [["too_many", "actions"]]],
    ["a repeated id", [{ id: "a", label: "A" }, { id: "a", label: "B" }], [["duplicate_id", "actions[1].id"]]],
    ["approval labels", [{ id: "a", label: "Approve" }, { id: "b", label: "Don’t allow." }], [["use_prebuilt", "actions[0].label"], ["use_prebuilt", "actions[1].label"]]],
  ])("actions: %s", (_name, actions, expected) => {
    expect(codes(validateCardSpec(card([{ type: "divider" }], { actions })))).toEqual(expected);
  });

  it.each([
    ["Permission required to continue", true],
    ["Approval needed: deploy", true],
    ["Allow Quarn to read your calendar", true],
    ["Quiz: French verbs", true],
    ["Flashcards for chapter 3", true],
    ["Practice test", true],
    ["Deployment checklist", false],
    ["Allowance tracker", false],
  ])("title %s → use_prebuilt %s", (title, prebuilt) => {
    const issues = validateCardSpec(card([{ type: "divider" }], { title }));
    expect(issues.some((i) => i.code === "use_prebuilt" && i.path === "title")).toBe(prebuilt);
  });
});
